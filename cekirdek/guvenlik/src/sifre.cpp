/*
 * Maps 64-bit random draws onto a fixed alphabet without bias to make temporary passwords. The
 * draw source is a parameter: libsodium in normal use, listed numbers in tests. A separate counter
 * turns repeated failures into a timed lock, which a later query lifts once its time has passed.
 */
#include "cekirdek/sifre.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>

#include "sodyum.hpp"

namespace cekirdek::sifre {

namespace {
__extension__ using Genis = unsigned __int128;
}  // namespace

std::string gecici_sifre_kaynaktan(std::size_t uzunluk, const std::function<std::uint64_t()>& kaynak) {
  const std::size_t n = std::clamp(uzunluk, en_kisa_gecici_sifre, en_uzun_gecici_sifre);
  constexpr std::uint64_t k = gecici_sifre_alfabesi.size();
  // 2^64 mod k: low halves below this come from an over-represented slot.
  constexpr std::uint64_t esik = (0 - k) % k;
  std::string sifre;
  sifre.reserve(n);
  while (sifre.size() < n) {
    const Genis carpim = static_cast<Genis>(kaynak()) * k;
    // With 31 characters a draw of 1 gives product 31: low half 31 passes the bound 16, high half
    // 0 picks the first character.
    if (static_cast<std::uint64_t>(carpim) < esik) continue;
    sifre += gecici_sifre_alfabesi[static_cast<std::size_t>(carpim >> 64)];
  }
  return sifre;
}

std::string gecici_sifre_uzunlukta(std::size_t uzunluk) {
  detay::sodyum_hazirla();
  return gecici_sifre_kaynaktan(uzunluk, [] {
    std::uint64_t x;
    randombytes_buf(&x, sizeof x);
    return x;
  });
}

void DenemeSiniri::hata(Zaman simdi) {
  // Saturates: a count that wrapped to zero would silently lift the lock.
  if (hata_sayisi_ < std::numeric_limits<std::uint32_t>::max()) ++hata_sayisi_;
  // A failure while locked restarts the full period from simdi.
  if (hata_sayisi_ >= kilit_esigi) kilit_ = simdi + kilit_suresi;
}

std::optional<Sure> DenemeSiniri::izinli_mi(Zaman simdi) {
  if (!kilit_) return std::nullopt;
  if (simdi < *kilit_) return *kilit_ - simdi;
  kilit_.reset();
  hata_sayisi_ = 0;
  return std::nullopt;
}

}  // namespace cekirdek::sifre
