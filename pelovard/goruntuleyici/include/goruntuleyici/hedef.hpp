// Target resolution: what the user typed (an address, a computer number or an alias)
// becomes the address to open the session to, the endpoint to open it from, the host
// key the host must prove, the host's number and the route the user is shown.
//
// The cheap routes go first: a literal address as it stands; the local network by
// broadcast; then the rendezvous server, whose relay gives a socket from which a
// direct path is punched or, failing that, the relay carries the session. Nothing is
// kept between calls: every call reads the pinned keys and the environment afresh and
// owns its sockets. Runs on the caller's task; blocking work goes to the runtime's pool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/kesif.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/tasima.hpp"

namespace pelovard::hesap::uzak_baglama {
struct Ayar;
}

namespace pelovard::goruntuleyici {

namespace yol {
inline constexpr std::string_view ip = "IP ile doğrudan";
inline constexpr std::string_view yerel = "Yerel ağ";
inline constexpr std::string_view dogrudan = "Doğrudan";
inline constexpr std::string_view aktarici = "Aktarıcı üzerinden";
}  // namespace yol

struct CozulenHedef {
  std::optional<std::uint32_t> numara;  // absent for a literal address
  cekirdek::tasima::Adres adres;        // where the session's connection goes
  // The endpoint on the relay-registered (and maybe punched) socket: the connection
  // must leave from it. Absent: the caller opens its own.
  std::optional<cekirdek::tasima::Uc> uc;
  std::optional<cekirdek::kimlik::AcikAnahtar> anahtar;  // the key the host must prove
  std::string_view yol;                                  // one of `yol::…`
};

// Writes one whole line (line feed included) where a parent process reads it.
using SatirYazici = std::function<void(std::string_view)>;
// Standard output, flushed per line; a failed write is ignored.
void standart_cikti(std::string_view satir);

// The local-network search and its environment, replaceable in tests.
struct CozumAyari {
  // Where discovery queries go.
  cekirdek::kesif::Adres yayin{boost::asio::ip::make_address("255.255.255.255"), 7071};
  std::chrono::milliseconds yerel_sure{1200};
  // Skip the local network; absent: whether PELOVARD_YEREL_YOK is set.
  std::optional<bool> yerel_yok;
  SatirYazici yaz = standart_cikti;
};

// The text when a pinned key (or the first session's key) and the host's disagree.
std::string kimlik_degisti(std::string_view hedef);

// A literal address: "a.b.c.d:p", "[v6]:p", or a bare address with port 7070.
std::optional<cekirdek::tasima::Adres> ip_hedefi(std::string_view hedef);

// What the user reads when a target is none of the three forms.
inline constexpr std::string_view gecersiz_hedef = "9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın";

// Whether the typed target (trimmed of white space) can name a computer at all: an IP
// address with or without a port, a computer number, or an alias "ad@firma" of
// letters, digits, "-", "." and "@". A text that begins with "-" is none of them.
// Anything else is refused before the network is asked about it.
bool hedef_gecerli(std::string_view hedef);

// `sunucu`: the rendezvous server text, or none (then a number not found on the local
// network fails with "{} yerel ağda bulunamadı").
boost::asio::awaitable<cekirdek::Sonuc<CozulenHedef>> hedef_coz(std::string hedef, std::optional<std::string> sunucu,
                                                                CozumAyari ayar = {});

// How the account link (uzak_bag.hpp) reaches the computer: this resolution, with the
// rendezvous server PELOVARD_SUNUCU or the built-in one names.
hesap::uzak_baglama::Ayar uzak_bag_ayari();

}  // namespace pelovard::goruntuleyici
