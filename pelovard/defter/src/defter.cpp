/*
 * Holds the rules for book entries that need neither network nor keys: names of types and colours,
 * reading them from JSON, the display name of a branch, and shortening text to its bounds. Enum
 * values double as indexes into the name tables, for writing as well as reading.
 */
#include "defter/defter.hpp"

#include <array>
#include <cstdint>

#include <utf8.h>

namespace pelovard::defter {

namespace {

using cekirdek::Sonuc;
using json::Deger;

// The order is fixed by the enum: tur_adi indexes with the enum value and cesit_oku turns the
// index back into it. Reordering one side alone would swap types in stored entries.
constexpr std::array<std::string_view, 3> tur_adlari = {"Vard", "Rdp", "Ssh"};
constexpr std::array<std::string_view, 6> renk_adlari = {"Mavi", "Yesil", "Sari", "Kirmizi", "Mor", "Gri"};

// Matches the text exactly, case included, and returns the position in the table as the enum
// value. An unknown name is an error that lists the accepted ones.
template <class E, std::size_t N>
Sonuc<E> cesit_oku(const Deger& d, const std::array<std::string_view, N>& adlar) {
  if (!d.is_string()) return cekirdek::hata("invalid type: {}, expected a variant name", json::tur_adi(d));
  const auto& s = d.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (s == adlar[i]) return static_cast<E>(i);
  }
  std::string beklenen;
  for (std::size_t i = 0; i < N; ++i) beklenen += fmt::format("{}`{}`", i == 0 ? "" : ", ", adlar[i]);
  return cekirdek::hata("unknown variant `{}`, expected one of {}", s, beklenen);
}

}  // namespace

std::string_view tur_adi(Tur t) { return tur_adlari[static_cast<std::size_t>(t)]; }
std::string_view tur_kodu(Tur t) {
  switch (t) {
    case Tur::Rdp:
      return "RDP";
    case Tur::Ssh:
      return "SSH";
    case Tur::Vard:
      break;
  }
  return "PV";
}
std::string_view renk_adi(Renk r) { return renk_adlari[static_cast<std::size_t>(r)]; }
Sonuc<Tur> tur_oku(const Deger& d) { return cesit_oku<Tur>(d, tur_adlari); }
Sonuc<Renk> renk_oku(const Deger& d) { return cesit_oku<Renk>(d, renk_adlari); }

// No id, an unknown id and a branch whose name could not be opened all give the same "Şubesiz".
std::string Defter::grup_adi(const std::optional<std::string>& id) const {
  if (id) {
    for (const auto& g : gruplar) {
      if (g.id == *id) return g.ad ? *g.ad : "Şubesiz";
    }
  }
  return "Şubesiz";
}

// Cuts at a character boundary and marks the cut: "Ankara" with a limit of 4 characters becomes
// "Ank…". Both limits hold for the result, ellipsis included.
std::string sinirla(std::string metin, std::size_t karakter, std::size_t bayt) {
  // Text never has more characters than bytes, so a byte count within both limits needs no
  // decoding.
  if (metin.size() <= karakter && metin.size() <= bayt) return metin;
  constexpr std::string_view uc_nokta = "…";
  // Room for the ellipsis inside the bounds; invalid UTF-8 counts a byte a character.
  const std::size_t en_cok_karakter = karakter > 0 ? karakter - 1 : 0;
  const std::size_t en_cok_bayt = bayt > uc_nokta.size() ? bayt - uc_nokta.size() : 0;
  std::size_t i = 0, n = 0;
  while (i < metin.size() && n < en_cok_karakter) {
    auto it = metin.begin() + static_cast<std::ptrdiff_t>(i);
    std::size_t son = i + 1;
    try {
      utf8::next(it, metin.end());
      son = static_cast<std::size_t>(it - metin.begin());
    } catch (const utf8::exception&) {
    }
    if (son > en_cok_bayt) break;
    i = son;
    ++n;
  }
  // Text longer in bytes than the character limit can still fit: "şşş" is 6 bytes but 3
  // characters, and a limit of 4 returns it whole.
  if (i == metin.size()) return metin;
  metin.resize(i);
  if (karakter > 0 && bayt >= uc_nokta.size()) metin += uc_nokta;
  return metin;
}

// The password is left alone, since a shortened one would no longer work. The note is bounded by
// bytes only, the other texts by characters.
void sinirla(KayitIcerik& k) {
  k.ad = sinirla(std::move(k.ad), azami_ad);
  k.adres = sinirla(std::move(k.adres), azami_ad);
  if (k.kullanici) k.kullanici = sinirla(std::move(*k.kullanici), azami_ad);
  if (k.etiketler.size() > azami_etiket) k.etiketler.resize(azami_etiket);
  for (auto& e : k.etiketler) e = sinirla(std::move(e), azami_etiket_adi);
  if (k.not_) k.not_ = sinirla(std::move(*k.not_), SIZE_MAX, azami_not);
}

std::vector<Etiket> varsayilan_etiketler() {
  return {{"Yazarkasa", Renk::Mavi}, {"Sunucu", Renk::Gri}, {"Kritik", Renk::Kirmizi}, {"Bakımda", Renk::Sari}};
}

}  // namespace pelovard::defter

namespace pelovard::json {

// Reads a key stored as a two-element array, version first and key text second, such as [3, "…"].
// The key text is not decoded here.
cekirdek::Sonuc<defter::SurumluAnahtar> Cevirici<defter::SurumluAnahtar>::oku(const Deger& d) {
  if (!d.is_array()) return cekirdek::hata("invalid type: {}, expected a tuple of size 2", tur_adi(d));
  if (d.size() != 2) return cekirdek::hata("invalid length {}, expected a tuple of size 2", d.size());
  auto surum = deger_oku<std::int64_t>(d[0]);
  if (!surum) return cekirdek::hata("{} for field `0`", surum.error().mesaj);
  auto anahtar = deger_oku<std::string>(d[1]);
  if (!anahtar) return cekirdek::hata("{} for field `1`", anahtar.error().mesaj);
  return defter::SurumluAnahtar{*surum, std::move(*anahtar)};
}

}  // namespace pelovard::json
