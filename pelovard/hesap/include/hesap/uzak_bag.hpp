// Linking another computer to the account by proving its permanent password: the
// service issues a challenge, a short windowless viewer session to the computer has
// it sign the challenge with its device key, the service turns the signature into a
// device token for that computer, and the computer stores the token as its account
// link. The session is ended at once.
//
// `bagla` blocks its caller (a worker thread) and owns a runtime of its own for the
// call; every wait in it is bounded (see Sureler). Nothing is kept between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/tasima.hpp"
#include "hesap/paylasim.hpp"

namespace pelovard::hesap::uzak_baglama {

// The two refusals that ask for the permanent password carry a kind as well: `SifreGerekli`
// (a temporary password was given) and `SifreYanlis`.
inline constexpr std::string_view gecici_sifre_metni =
    "Bu şifre bilgisayarın geçici şifresi; paylaşmak için kalıcı (sabit) şifre gerekir.";
inline constexpr std::string_view kalici_hatali_metni =
    "Kalıcı şifre hatalı. Bilgisayarın kalıcı şifresini doğru yazın; adres defterindeki kayıtta yanlış kaldıysa "
    "orayı da düzeltin.";
inline constexpr std::string_view desteklemiyor_metni =
    "Bilgisayardaki Pelo Vard bu özelliği desteklemiyor; önce o bilgisayarı güncelleyin";
inline constexpr std::string_view reddetti_metni = "Bilgisayar bağlamayı reddetti";
inline constexpr std::string_view yanit_gelmedi_metni = "Bilgisayardan yanıt gelmedi";
inline constexpr std::string_view kaydedemedi_metni = "Bilgisayar bağı kaydedemedi";
inline constexpr std::string_view kanal_kapali_metni = "channel closed";

// Where the session to the computer goes, as target resolution found it.
struct Hedef {
  cekirdek::tasima::Adres adres;
  std::optional<cekirdek::tasima::Uc> uc;  // the endpoint to open the session from
  std::optional<cekirdek::kimlik::AcikAnahtar> anahtar;  // the key the rendezvous server recorded
};
// Resolves the computer's number text ("123 456 789") with the rendezvous server
// given; an error is the resolver's text.
using HedefCozucu = std::function<boost::asio::awaitable<cekirdek::Sonuc<Hedef>>(std::string hedef,
                                                                                 std::optional<std::string> sunucu)>;

struct Sureler {
  std::chrono::steady_clock::duration oturum = std::chrono::seconds(45);  // for the session to stand
  std::chrono::steady_clock::duration bitis = std::chrono::seconds(2);    // for it to end after that
  std::chrono::steady_clock::duration mesaj = std::chrono::seconds(15);   // per incoming control message
  std::chrono::steady_clock::duration bitir = std::chrono::milliseconds(300);  // after Bitir
};

// The application's own is `uzak_bag_ayari` of hedef.hpp; tests bring their own.
struct Ayar {
  HedefCozucu cozucu;                 // empty: the computer cannot be reached
  std::optional<std::string> sunucu;  // the rendezvous server
  Sureler sureler;
};

// Links computer `numara` whose permanent password is `sifre`, under the name `ad`.
// Success means the computer reported the link stored; an error is a user text.
cekirdek::Sonuc<void> bagla(paylasim::Acik acik, std::uint32_t numara, std::string_view sifre, std::string_view ad,
                            const Ayar& ayar);

}  // namespace pelovard::hesap::uzak_baglama
