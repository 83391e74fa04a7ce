// The session handshake on the control stream: hellos, the path choice, the
// password exchange with its candidates and decoys, the account proofs, and the
// texts either side ends with. Every proof is bound to the connection through the
// channel binding both ends export from TLS; peer certificates are never trusted.
//
// Both halves live here: `izleyici_el_sikismasi` (the viewer's, up to where it waits
// for the host's decision) and `host_dogrula` (the host's, up to the session or a
// refusal). Neither has a time limit of its own: the host bounds its half, the viewer
// session bounds its own.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sifre.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum {

namespace el_metni {
inline constexpr std::string_view beklenmeyen_ilk = "beklenmeyen ilk mesaj";
inline constexpr std::string_view beklenmeyen_mesaj = "beklenmeyen mesaj";
inline constexpr std::string_view beklenmeyen_yanit = "beklenmeyen yanıt";
inline constexpr std::string_view beklenmeyen_pake = "beklenmeyen el sıkışma mesajı";
inline constexpr std::string_view reddedildi = "bağlantı reddedildi";
inline constexpr std::string_view anahtar_uyusmuyor =
    "Karşı bilgisayarın anahtarı sunucudaki kayıtla uyuşmuyor; bağlantı kesildi";
inline constexpr std::string_view kimlik_dogrulanamadi = "Karşı bilgisayarın kimliği doğrulanamadı; bağlantı kesildi";
inline constexpr std::string_view sifre_yanlis_izleyici = "şifre yanlış";
inline constexpr std::string_view sifre_yanlis = "Şifre yanlış";
inline constexpr std::string_view hesap_reddi = "Hesabınız bu bilgisayara şifresiz bağlanamaz; şifreyle bağlanın";
inline constexpr std::string_view mesgul = "Bu bilgisayara şu an başka biri bağlı";
inline constexpr std::string_view sifre_gerekli = "Bu bilgisayara bağlanmak için şifre gerekli";
}  // namespace el_metni

// The largest frame the host reads from a viewer that has not proved itself. Hellos,
// tickets and password messages are a few KiB at most; a stranger must not make the
// host hold a MiB for each connection it opens.
inline constexpr std::uint32_t el_sikisma_cercevesi = 64 * 1024;

// "Çok fazla hatalı deneme; {} dakika sonra yeniden deneyin" with the whole minutes
// left, plus one.
std::string kilit_metni(std::chrono::steady_clock::duration kalan);

// A proof's signed message: the label followed by the 32-byte channel binding.
Baytlar kanit_mesaji(std::string_view etiket, std::span<const std::uint8_t, 32> bag);

// The account path is taken when the viewer holds a ticket and the host checks them.
inline bool hesap_yolu(const mesaj::KontrolTurleri::Merhaba& izleyici, const mesaj::KontrolTurleri::Merhaba& host) {
  return izleyici.hesapla && host.hesapla;
}

// A refusal's text: its reason, or "bağlantı reddedildi".
std::string ret_nedeni(const mesaj::KontrolTurleri::Karar& karar);

// The decoy used in place of an absent candidate: 32 lower-case hex digits.
std::string yem_sifre();

// ---------------------------------------------------------------- viewer

struct Bilet {
  std::string belge;
  std::string imza;
};

struct IzleyiciGirdisi {
  std::string sifre;
  std::string ad;
  std::string duzen;
  std::shared_ptr<const kimlik::Kimlik> kimlik;
  std::optional<std::uint32_t> numara;  // announced instead of the key's own number
  std::optional<std::uint16_t> surum;   // announced instead of 3
  std::optional<Bilet> bilet;
  std::optional<kimlik::AcikAnahtar> sunucu_anahtari;  // the host key the rendezvous server recorded
};

// What the viewer knows of the host once the handshake is done.
struct IzleyiciSonucu {
  mesaj::KontrolTurleri::Merhaba host;
  std::uint16_t host_surumu = 1;
  bool hesapla = false;          // the account path was taken
  bool kalici_sifreyle = false;  // the password matched the host's permanent one
};

// The viewer's end when it holds neither a password nor a ticket, or a ticket the
// host does not take: an empty password is never offered to a host, which could
// accept it and pass itself off as the computer meant.
Hata sifre_gerekli_hatasi();

// Runs the viewer's half on the control stream the caller opened (the first
// bidirectional stream). Ends where the host's decision is awaited. A refusal on the
// account path carries `OturumSonu::HesapReddedildi`; the password path with an
// empty password is not run (`sifre_gerekli_hatasi`).
boost::asio::awaitable<Sonuc<IzleyiciSonucu>> izleyici_el_sikismasi(const tasima::Baglanti& baglanti,
                                                                    tasima::CiftAkis& kontrol,
                                                                    const IzleyiciGirdisi& girdi);

// ---------------------------------------------------------------- host

// The wrong-password limiter common to every connection of a host.
struct OrtakSinir {
  std::mutex kilit;
  sifre::DenemeSiniri sinir;
};

// An authenticated viewer, handed on to the host session.
struct Dogrulandi {
  mesaj::KontrolTurleri::Merhaba izleyici;  // on the account path `ad` is the account holder's
  std::uint16_t surum = 1;
  std::optional<HesapKabul> kabul;
  bool kalici_sifreyle = false;
  // The temporary password the viewer proved: the current one, or the one a dropped
  // session of this viewer was proven with (`host_dogrula`'s `onceki_gecici`).
  std::optional<std::string> gecici_sifre;
};

// The viewer must be refused with this text (the host writes the `Karar`).
struct Reddet {
  std::string neden;
};

// The host's half from the viewer's hello (`merhaba`, already read from `kontrol`)
// up to the decision. An error is a broken stream or a message out of order. Several
// may run at once on one limiter: a guess is weighed and, when wrong, counted in one
// step, so guesses in flight together get no more tries than guesses in a row.
// `onceki_gecici`: a temporary password this viewer may still prove besides the
// current ones (the third candidate, which the viewer's answer takes like any other),
// offered only when the viewer signed the channel binding with the key of its hello
// (`IzleyiciKaniti`) before its password message; else a decoy stands in its place.
boost::asio::awaitable<Sonuc<std::variant<Dogrulandi, Reddet>>> host_dogrula(
    const tasima::Baglanti& baglanti, tasima::CiftAkis& kontrol, mesaj::Merhabalasma merhaba, const HostAyari& ayar,
    OrtakSinir& sinir, std::optional<std::string> onceki_gecici = std::nullopt);

}  // namespace cekirdek::oturum
