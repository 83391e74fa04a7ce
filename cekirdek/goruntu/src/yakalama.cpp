/*
 * Draws synthetic screen frames, lists and selects synthetic screens, and shrinks a finished
 * frame. A capture waits briefly, draws the picture for the current frame counter and selected
 * screen, then advances the counter, so successive frames differ by a moving white square.
 * Selecting a screen changes only the red level of later frames. Pixels are four bytes each, row
 * after row without gaps, with the top byte set to 0xFF wherever this code draws or scales.
 */
#include "cekirdek/yakalama.hpp"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "cekirdek/olcekleme.hpp"

namespace cekirdek::yakalama {

namespace {

constexpr std::chrono::milliseconds sentetik_bekleme{5};

// Single-precision side × factor, truncated the way a saturating float-to-integer
// cast does (negative and NaN give 0), then at least 16 and even.
std::uint32_t hedef_kenar(std::uint32_t kenar, float oran) {
  const float f = static_cast<float>(kenar) * oran;
  std::uint32_t n = 0;
  // Casting a float outside the target range is undefined, so values from 2^32 up are capped
  // first. NaN fails both comparisons and leaves 0.
  if (f >= 4294967296.0f) {
    n = std::numeric_limits<std::uint32_t>::max();
  } else if (f > 0.0f) {
    n = static_cast<std::uint32_t>(f);
  }
  // Clearing the low bit after the maximum cannot go below 16: a side of 35 at 0.5 gives 17.5,
  // then 17, then 16.
  return std::max<std::uint32_t>(n, 16) & ~1u;
}

}  // namespace

void iri_sayfa_iste(void* p, std::size_t bayt) {
#ifdef MADV_HUGEPAGE
  // Only the whole huge pages inside the range; the kernel ignores a refusal.
  constexpr std::uintptr_t iri = std::uintptr_t{2} << 20;
  // The start rounds up and the end down: 3 MiB beginning at address 1 MiB gives the single huge
  // page from 2 to 4 MiB.
  const auto bas = (reinterpret_cast<std::uintptr_t>(p) + iri - 1) & ~(iri - 1);
  const auto son = (reinterpret_cast<std::uintptr_t>(p) + bayt) & ~(iri - 1);
  if (p != nullptr && son > bas) madvise(reinterpret_cast<void*>(bas), son - bas, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bayt;
#endif
}

Ekran SentetikKaynak::resim() const {
  const std::uint32_t w = genislik_;
  const std::uint32_t h = yukseklik_;
  Ekran e;
  e.genislik = w;
  e.yukseklik = h;
  e.veri.resize(std::size_t{w} * h * 4);

  const auto kirmizi = static_cast<std::uint32_t>((secili_ * 60 + 90) % 256);
  std::vector<std::uint32_t> satir(w);
  for (std::uint32_t c = 0; c < w; ++c) {
    satir[c] = static_cast<std::uint32_t>(std::uint64_t{c} * 255 / w) | (kirmizi << 16) | 0xFF000000u;
  }
  std::vector<std::uint32_t> tampon(w);
  for (std::uint32_t r = 0; r < h; ++r) {
    const auto yesil = static_cast<std::uint32_t>(std::uint64_t{r} * 255 / h) << 8;
    for (std::uint32_t c = 0; c < w; ++c) tampon[c] = satir[c] | yesil;
    std::memcpy(e.veri.data() + std::size_t{r} * w * 4, tampon.data(), std::size_t{w} * 4);
  }

  const std::uint32_t s = std::max<std::uint32_t>(std::min(w, h) / 6, 8);
  const std::uint64_t n = sayac_;
  // Sizes below 9 are outside the contract; keep them from dividing by zero.
  const std::uint64_t x0 = w > s ? (7 * n) % (w - s) : 0;
  const std::uint64_t y0 = h > s ? (3 * n) % (h - s) : 0;
  const std::uint64_t x1 = std::min<std::uint64_t>(x0 + s, w);
  const std::uint64_t y1 = std::min<std::uint64_t>(y0 + s, h);
  for (std::uint64_t r = y0; r < y1; ++r) {
    std::memset(e.veri.data() + (r * w + x0) * 4, 0xFF, (x1 - x0) * 4);
  }
  return e;
}

Sonuc<std::optional<Ekran>> SentetikKaynak::yakala(std::chrono::milliseconds zaman_asimi) {
  // The wait is the shorter of the caller's timeout and 5 ms; a zero or negative timeout skips it.
  const auto bekleme = std::min(zaman_asimi, std::chrono::duration_cast<std::chrono::milliseconds>(sentetik_bekleme));
  if (bekleme > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(bekleme);
  Ekran e = resim();
  ++sayac_;
  return e;
}

std::vector<EkranBilgisi> SentetikKaynak::ekranlar() {
  std::vector<EkranBilgisi> liste;
  if (ekran_sayisi_ <= 1) return liste;
  for (std::size_t i = 0; i < ekran_sayisi_; ++i) {
    liste.push_back(EkranBilgisi{
        .ad = fmt::format("Ekran {}", i + 1),
        .x = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * genislik_),
        .y = 0,
        .genislik = genislik_,
        .yukseklik = yukseklik_,
        .ana = i == 0,
    });
  }
  return liste;
}

Sonuc<void> SentetikKaynak::sec(std::size_t sira) {
  // Checked before the assignment, so a refused index leaves the previous selection in force.
  if (sira >= ekran_sayisi_) return hata("böyle bir ekran yok");
  secili_ = sira;
  return {};
}

Ekran kucult(const Ekran& ekran, float oran) {
  const std::uint32_t w = hedef_kenar(ekran.genislik, oran);
  const std::uint32_t h = hedef_kenar(ekran.yukseklik, oran);
  // An unchanged size returns a plain copy, without the alpha step below.
  if (w == ekran.genislik && h == ekran.yukseklik) return ekran;

  std::vector<std::uint32_t> kaynak(ekran.veri.size() / 4);
  if (!kaynak.empty()) std::memcpy(kaynak.data(), ekran.veri.data(), kaynak.size() * 4);
  std::vector<std::uint32_t> sonuc = olcekleme::olcekle(kaynak, ekran.genislik, ekran.yukseklik, w, h);
  Ekran e;
  e.genislik = w;
  e.yukseklik = h;
  e.veri.resize(sonuc.size() * 4);
  for (auto& p : sonuc) p |= 0xFF000000u;
  if (!sonuc.empty()) std::memcpy(e.veri.data(), sonuc.data(), e.veri.size());
  return e;
}

}  // namespace cekirdek::yakalama
