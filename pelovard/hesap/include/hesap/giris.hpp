// Signing this computer in to the account service: e-mail and password, then a TOTP
// code or its set-up when the service asks, then activation of this device under the
// account, signed with the device key. The access and refresh tokens live only inside
// one call; what stays is the account record (hesap.hpp). Blocking; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"
#include "hesap/hesap.hpp"

namespace pelovard::hesap {

// The device signer: given the expected public key and a message, the Ed25519
// signature of the device identity, or nothing.
using Imzalayici = std::optional<cekirdek::kimlik::Imza> (*)(std::span<const std::uint8_t, 32> acik,
                                                             std::span<const std::uint8_t> mesaj);

// The device's side of an activation.
struct Cihaz {
  cekirdek::kimlik::AcikAnahtar acik{};
  std::string ad;                       // the computer's name
  std::optional<std::uint32_t> numara;  // this computer's number, when it has one
  Imzalayici imzalayici = nullptr;      // none: the activation goes out unsigned
};

// The outcome of one sign-in step.
struct GirisAdimi {
  // Signed in: the device is activated and the record stored.
  struct Tamam {
    Hesap hesap;
  };
  // A TOTP code is needed: send it with the ticket to kod_dogrula.
  struct Kod {
    std::string bilet;
  };
  // TOTP must be set up first: show the secret and the address, then send the first
  // code with the ticket to kurulum_dogrula.
  struct Kurulum {
    std::string bilet;
    std::string gizli;
    std::string adres;  // otpauth:// address
  };
  std::variant<Tamam, Kod, Kurulum> adim;
};

inline constexpr std::string_view giris_yapilamadi_metni = "Giriş yapılamadı";
inline constexpr std::string_view beklenmedik_yanit_metni = "Giriş yanıtı beklenmedik";
inline constexpr std::string_view kod_kabul_edilmedi_metni = "Doğrulama kodu kabul edilmedi";

cekirdek::Sonuc<GirisAdimi> giris(std::string_view eposta, std::string_view sifre, const Cihaz& cihaz);
cekirdek::Sonuc<Hesap> kod_dogrula(std::string_view bilet, std::string_view kod, const Cihaz& cihaz);
cekirdek::Sonuc<Hesap> kurulum_dogrula(std::string_view bilet, std::string_view kod, const Cihaz& cihaz);
// A parsed sign-in reply; shared by the steps above and by the social sign-in.
cekirdek::Sonuc<GirisAdimi> giris_yaniti(const json::Deger& yanit, const Cihaz& cihaz);
// A new account; success or the error text.
cekirdek::Sonuc<void> kayit(std::string_view ad, std::string_view eposta);

// The message the device signs for an activation.
std::string etkinlestirme_mesaji(std::string_view cihaz_id, std::string_view kullanici_id, std::int64_t zaman);

}  // namespace pelovard::hesap
