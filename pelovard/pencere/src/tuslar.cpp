/*
 * Looks up a key's scan code or name by its Kod, and a Kod by its name, in three constant tables.
 * All three expand the same PV_TUSLAR list, so one index means the same key in each.
 */
#include "pencere/tuslar.hpp"

#include <array>

namespace pelovard::pencere::tuslar {

namespace {

// Flag table values: the plain make code, the E0-prefixed one, or no code at all.
enum Tur : std::uint8_t { TEK = 0, E0 = 1, YOK = 2 };

constexpr std::array<std::uint8_t, KOD_SAYISI> KODLAR = {
#define PV_TUS_KODU(ad, kod, tur) kod,
    PV_TUSLAR(PV_TUS_KODU)
#undef PV_TUS_KODU
};

constexpr std::array<std::uint8_t, KOD_SAYISI> TURLER = {
#define PV_TUS_TURU(ad, kod, tur) tur,
    PV_TUSLAR(PV_TUS_TURU)
#undef PV_TUS_TURU
};

constexpr std::array<std::string_view, KOD_SAYISI> ADLAR = {
#define PV_TUS_METNI(ad, kod, tur) #ad,
    PV_TUSLAR(PV_TUS_METNI)
#undef PV_TUS_METNI
};

}  // namespace

std::optional<TaramaKodu> tarama_kodu(Kod kod) {
  const auto i = static_cast<std::size_t>(kod);
  // The range test must come first: it keeps an out-of-range Kod from indexing TURLER.
  if (i >= KOD_SAYISI || TURLER[i] == YOK) return std::nullopt;
  return TaramaKodu{KODLAR[i], TURLER[i] == E0};
}

std::string_view kod_adi(Kod kod) {
  const auto i = static_cast<std::size_t>(kod);
  return i < KOD_SAYISI ? ADLAR[i] : std::string_view{};
}

std::optional<Kod> ad_ile(std::string_view ad) {
  // The match is exact, including case.
  for (std::size_t i = 0; i < KOD_SAYISI; ++i)
    if (ADLAR[i] == ad) return static_cast<Kod>(i);
  return std::nullopt;
}

}  // namespace pelovard::pencere::tuslar
