// Quick support: a company's build carries its support code in the executable's file
// name ("…Destek-XXXXXXXX…"). Started without arguments, it fetches the company's
// profile from the account service and opens the branded window (`pencere.hpp`).
//
// `kod` and `kod_adindan` are pure; `bilgi_al` blocks on the network (up to about 34 s
// when the service cannot be reached) and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gorsel/png.hpp"

namespace pelovard::hizli {

// The company's quick-support profile.
struct HizliBilgi {
  std::string kod;                   // eight characters, upper case
  std::string ad;                    // at most 60 characters
  std::optional<std::string> metin;  // at most 160 characters
  std::optional<gorsel::Resim> logo;
  bool yalniz_firma = true;  // only the company may connect: the password stays hidden
};

// The 8 characters right after the first "Destek-" in a file name, upper-cased, when
// all 8 are in the code alphabet (no 0, 1, I, L, O); characters after the eighth do not
// count. Nothing otherwise.
std::optional<std::string> kod_adindan(std::string_view dosya_adi);
// The code of the running executable's own file name (never a parent folder's).
std::optional<std::string> kod();

// The profile of `kod` from the account service; nothing when it cannot be had (three
// failed attempts 2 s apart, an error status, a reply that is not a profile).
std::optional<HizliBilgi> bilgi_al(const std::string& kod);

// The reply body's reading, apart from the logo: nothing unless it is a JSON object
// whose "ad" is a string. `logo_var` tells whether "logo" is the literal true.
struct ProfilOkuma {
  std::optional<HizliBilgi> bilgi;
  bool logo_var = false;
};
ProfilOkuma profil_oku(std::string_view govde, const std::string& kod);

// A logo's PNG bytes as a picture. The header's size is checked before anything is
// decoded, so a small file that declares an enormous picture costs nothing.
inline constexpr std::uint32_t logo_en_buyuk_kenar = 2048;
inline constexpr std::size_t logo_en_buyuk_bayt = 524'288;  // of the reply that is read
std::optional<gorsel::Resim> logo_coz(std::span<const std::uint8_t> png);

// The size a logo is drawn at: it fits a 72 × 72 square, proportions kept; small
// pictures are enlarged.
struct Boyut {
  float en = 0, boy = 0;
};
Boyut logo_boyutu(std::uint32_t en, std::uint32_t boy);

// "000 012 345" for 12345.
std::string numara_metni(std::uint32_t numara);

// The first character of the name upper-cased by the Unicode rules ("ß" → "SS");
// empty for an empty name.
std::string bas_harf(std::string_view ad);

}  // namespace pelovard::hizli
