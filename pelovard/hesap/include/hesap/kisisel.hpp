// What speaks for this computer towards the account service when it is a host: the
// personal identity (read from "kisisel.json", else derived from the signed-in
// account) and the account link a company stored here by proving the permanent
// password ("uzak-bag.json", tied to that password by a fingerprint). A link whose
// password no longer fits is dropped at its next reading and reported once through
// "uzak-bag-dustu.json".
//
// Every reading fails closed and silently: an unreadable, unparsable or undecipherable
// file means "no identity" or "no link". All calls block (file reads, at most one
// request of 10 s); any thread may call them. Reports of a dropped link are made one
// at a time, so a notice is reported once even when several threads try.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "cekirdek/host_ayari.hpp"
#include "hesap/hesap.hpp"

namespace pelovard::hesap {

inline constexpr std::string_view kisisel_dosyasi = "kisisel.json";
inline constexpr std::string_view uzak_bag_dosyasi = "uzak-bag.json";
inline constexpr std::string_view uzak_bag_dustu_dosyasi = "uzak-bag-dustu.json";

// Limits of a link as the host accepts one from a viewer.
inline constexpr std::size_t azami_firma_id = 64;
inline constexpr std::size_t asgari_bag_jetonu = 20;
inline constexpr std::size_t azami_bag_jetonu = 200;
inline constexpr std::size_t azami_sahip = 80;  // characters

// Read as JSON {firmaId, cihaz, jeton, windowsKullanici} or the array of those values.
// KisiselKimlik is declared in hesap.hpp (Hesap::kisisel gives one).

// The account link; `jeton` plain in memory, protected on disk.
struct UzakBag {
  std::string firma_id;
  std::string cihaz;  // this computer's key, lower-case hex
  std::string jeton;
  std::string sahip;
  std::string parmak;  // kalici_parmak of the permanent password when linked
  bool operator==(const UzakBag&) const = default;
};

// The identity: "kisisel.json" (cached for the life of the process once read), else
// the signed-in account's (never cached). A "kisisel.json" whose token does not
// unprotect gives none, without looking at the account.
std::optional<KisiselKimlik> kisisel_kimlik(std::span<const std::uint8_t, 32> acik);

// Whether a personal session may go on: true or false from the service ("gecerli",
// or false for 401/403), nothing when it gave no usable answer.
std::optional<bool> kisisel_gecerli_kimlikle(std::string_view cihaz, std::string_view jeton,
                                             const cekirdek::oturum::KisiselOturum& oturum);

// Lower-case hex of SHA-256 over a fixed 25-byte label and the password.
std::string kalici_parmak(std::string_view sifre);

// Stores the link ("uzak-bag.json", compact, atomically, 0600; token protected).
cekirdek::Sonuc<void> uzak_bag_ayarla(const UzakBag& bag);

// The link when its fingerprint matches `kalici`; else the link is dropped (renamed
// to the notice, which the caller's owner reports with `uzak_bag_dustu_bildir`) and
// there is none.
std::optional<UzakBag> uzak_bag(const std::optional<std::string>& kalici);
// Whether the link file is there; whether a dropped link's notice waits to be reported.
bool uzak_bag_var();
bool uzak_bag_dustu_var();

// Reports a dropped link, if one waits; keeps the notice when the report fails.
void uzak_bag_dustu_bildir();

namespace detay {
// Forgets the identity cached from "kisisel.json" (tests).
void kisisel_onbellek_bosalt();
}  // namespace detay

}  // namespace pelovard::hesap
