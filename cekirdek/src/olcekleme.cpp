/*
 * Resizes a picture of packed 32-bit pixels in two passes, first across the rows and then down the
 * columns. For each axis a table is built once that gives, for an output position, the first
 * source index, how many source pixels count and their fixed-point weights. Enlarging blends two
 * neighbours, shrinking averages the covered area. Both passes spread their rows over threads that
 * share the tables read-only and write separate rows. The second pass reads what the first wrote,
 * so the first must have finished completely.
 */
#include "cekirdek/olcekleme.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace cekirdek::olcekleme {

// Builds the table that maps n source positions to m output positions. The weights of one output
// position add up to BIR, so a flat colour keeps its value. A zero n or m gives back the
// default-constructed table.
Eksen Eksen::yeni(std::uint32_t n, std::uint32_t m) {
  Eksen e;
  if (n == 0 || m == 0) return e;
  const double r = static_cast<double>(n) / static_cast<double>(m);
  // Stride of the weight table. A span of length r can touch ceil(r) + 1 pixels when it starts
  // inside one: with 5 to 3, r is 1.67 and the middle span 1.67 to 3.33 touches pixels 1, 2 and 3.
  e.adim = r <= 1.0 ? 2 : static_cast<std::uint32_t>(std::ceil(r)) + 1;
  e.baslangic.resize(m);
  e.sayi.resize(m);
  e.agirliklar.assign(std::size_t{m} * e.adim, 0);
  std::vector<double> kapsam;
  for (std::uint32_t q = 0; q < m; ++q) {
    std::uint32_t* w = e.agirliklar.data() + std::size_t{q} * e.adim;
    if (r <= 1.0) {
      // Pixel centres are mapped, not edges. For 2 to 4, r is 0.5 and q = 1 gives 0.25: three
      // quarters of pixel 0 and one quarter of pixel 1. The clamp keeps positions beyond the outer
      // centres on the border pixel.
      const double p = std::clamp(r * (q + 0.5) - 0.5, 0.0, static_cast<double>(n - 1));
      const auto i0 = static_cast<std::uint32_t>(std::floor(p));
      const std::uint32_t i1 = std::min(i0 + 1, n - 1);
      const auto f = static_cast<std::uint32_t>(std::round((p - i0) * BIR));
      e.baslangic[q] = i0;
      // With no right neighbour or a zero fraction a single weight is enough, and the inner loops
      // then read one pixel.
      if (i1 != i0 && f != 0) {
        w[0] = BIR - f;
        w[1] = f;
        e.sayi[q] = 2;
      } else {
        w[0] = BIR;
        e.sayi[q] = 1;
      }
      continue;
    }
    const double a = q * r;
    // The floating-point product may land slightly above n, so the end is capped before it becomes
    // an index.
    const double b = std::min((q + 1) * r, static_cast<double>(n));
    const auto ilk = static_cast<std::uint32_t>(std::floor(a));
    const auto son = std::min(static_cast<std::uint32_t>(std::ceil(b)), n);
    kapsam.clear();
    double toplam = 0;
    for (std::uint32_t i = ilk; i < son; ++i) {
      // Length of the overlap between pixel i and the span a to b; rounding could make it slightly
      // negative, hence the floor at zero.
      const double k = std::max(std::min(b, i + 1.0) - std::max(a, static_cast<double>(i)), 0.0);
      kapsam.push_back(k);
      toplam += k;
    }
    std::int64_t toplam_agirlik = 0;
    std::size_t en_buyuk = 0;
    std::vector<std::int64_t> ag(kapsam.size());
    for (std::size_t i = 0; i < kapsam.size(); ++i) {
      ag[i] = static_cast<std::int64_t>(std::round(kapsam[i] / toplam * BIR));
      toplam_agirlik += ag[i];
      if (ag[i] >= ag[en_buyuk]) en_buyuk = i;  // ties go to the last one
    }
    // Rounding may miss BIR by a few units, and the largest weight absorbs the difference. For 5
    // to 2 with BIR at 16384, the shares 1, 1 and 0.5 round to 6554, 6554 and 3277, one too many,
    // so the second becomes 6553.
    ag[en_buyuk] += static_cast<std::int64_t>(BIR) - toplam_agirlik;
    e.baslangic[q] = ilk;
    e.sayi[q] = static_cast<std::uint32_t>(ag.size());
    for (std::size_t i = 0; i < ag.size(); ++i) w[i] = static_cast<std::uint32_t>(ag[i]);
  }
  return e;
}

namespace {

// Blue and red travel in two 32-bit lanes of one 64-bit word, green on its own:
// a weighted sum of a channel stays below 255·16384 + 8192 < 2^32, so lanes never
// carry into each other.
inline std::uint64_t mavi_kirmizi(std::uint32_t p) {
  // Blue stays at bit 0 and red moves from bit 16 to bit 32, the bottom of the upper lane.
  return (p & 0xFFu) | (static_cast<std::uint64_t>(p & 0xFF0000u) << 16);
}

// Adds half a unit (8192) before the shift by 14 so the sums round to nearest, then packs the
// channels again. The top byte of the result is zero.
inline std::uint32_t birlestir(std::uint64_t mk, std::uint32_t y) {
  const std::uint32_t m = std::min<std::uint32_t>((static_cast<std::uint32_t>(mk) + 8192) >> 14, 255);
  const std::uint32_t k = std::min<std::uint32_t>((static_cast<std::uint32_t>(mk >> 32) + 8192) >> 14, 255);
  const std::uint32_t g = std::min<std::uint32_t>((y + 8192) >> 14, 255);
  return m | (g << 8) | (k << 16);
}

// Runs is(first row, end row) over `satirlar` rows in chunks of
// max(16, ceil(rows / min(processors, 8))), one thread per chunk; the caller's
// thread takes the first chunk itself.
template <class F>
void paralel(std::uint32_t satirlar, F&& is) {
  // hardware_concurrency may report 0 when the count is unknown; the outer max then leaves one
  // worker.
  const std::uint32_t islemci = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  const std::uint32_t parca = std::max(16u, (satirlar + islemci - 1) / islemci);
  std::vector<std::jthread> isciler;
  try {
    for (std::uint32_t bas = parca; bas < satirlar; bas += parca) {
      // The range is captured by value because bas changes on the next turn, while is can be a
      // reference: the jthreads join when isciler is destroyed, before this function returns. For
      // 100 rows and 8 processors a chunk is 16 rows, giving six threads plus the caller.
      isciler.emplace_back([&is, bas, son = std::min(satirlar, bas + parca)] { is(bas, son); });
    }
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "ölçekleme iş parçacığı başlatılamadı: %s\n", e.what());
    std::abort();
  }
  is(0u, std::min(satirlar, parca));
}

}  // namespace

std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                   std::uint32_t dw, std::uint32_t dh) {
  // Dividing the size by sw avoids the product sw * sh. Unusable input yields a zero-filled
  // picture of the requested size, which is empty if dw or dh is 0.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || kaynak.size() / sw < sh) {
    return std::vector<std::uint32_t>(std::size_t{dw} * dh, 0);
  }
  // Equal sizes need no filtering; pixels of the span past sw * sh are left out.
  if (sw == dw && sh == dh) return {kaynak.begin(), kaynak.begin() + std::size_t{sw} * sh};

  const Eksen yatay = Eksen::yeni(sw, dw);
  const Eksen dikey = Eksen::yeni(sh, dh);

  // Rows first, over the source height, so the vertical pass reads the narrowed picture.
  std::vector<std::uint32_t> ara(std::size_t{dw} * sh);
  paralel(sh, [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t y = bas; y < son; ++y) {
      const std::uint32_t* satir = kaynak.data() + std::size_t{y} * sw;
      std::uint32_t* hedef = ara.data() + std::size_t{y} * dw;
      for (std::uint32_t j = 0; j < dw; ++j) {
        const std::uint32_t* p = satir + yatay.baslangic[j];
        const std::uint32_t* w = yatay.agirliklar.data() + std::size_t{j} * yatay.adim;
        const std::uint32_t n = yatay.sayi[j];
        std::uint64_t mk = 0;
        std::uint32_t g = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
          // One multiplication weights blue and red together, since both lanes take the same
          // factor.
          mk += w[t] * mavi_kirmizi(p[t]);
          g += w[t] * ((p[t] >> 8) & 0xFFu);
        }
        hedef[j] = birlestir(mk, g);
      }
    }
  });

  std::vector<std::uint32_t> sonuc(std::size_t{dw} * dh);
  paralel(dh, [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t i = bas; i < son; ++i) {
      // First source row for this output row. The rows that follow are dw elements apart, because
      // ara already has the output width.
      const std::uint32_t* ilk = ara.data() + std::size_t{dikey.baslangic[i]} * dw;
      const std::uint32_t* w = dikey.agirliklar.data() + std::size_t{i} * dikey.adim;
      const std::uint32_t n = dikey.sayi[i];
      std::uint32_t* hedef = sonuc.data() + std::size_t{i} * dw;
      for (std::uint32_t j = 0; j < dw; ++j) {
        std::uint64_t mk = 0;
        std::uint32_t g = 0;
        for (std::uint32_t t = 0; t < n; ++t) {
          const std::uint32_t p = ilk[std::size_t{t} * dw + j];
          mk += w[t] * mavi_kirmizi(p);
          g += w[t] * ((p >> 8) & 0xFFu);
        }
        hedef[j] = birlestir(mk, g);
      }
    }
  });
  return sonuc;
}

}  // namespace cekirdek::olcekleme
