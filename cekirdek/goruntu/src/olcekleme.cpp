#include "cekirdek/olcekleme.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "is_parcaciklari.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace cekirdek::olcekleme {

Eksen Eksen::yeni(std::uint32_t n, std::uint32_t m) {
  Eksen e;
  if (n == 0 || m == 0) return e;
  const double r = static_cast<double>(n) / static_cast<double>(m);
  e.adim = r <= 1.0 ? 2 : static_cast<std::uint32_t>(std::ceil(r)) + 1;
  e.baslangic.resize(m);
  e.sayi.resize(m);
  e.agirliklar.assign(std::size_t{m} * e.adim, 0);
  std::vector<double> kapsam;
  std::vector<std::int64_t> ag;
  for (std::uint32_t q = 0; q < m; ++q) {
    std::uint32_t* w = e.agirliklar.data() + std::size_t{q} * e.adim;
    if (r <= 1.0) {
      const double p = std::clamp(r * (q + 0.5) - 0.5, 0.0, static_cast<double>(n - 1));
      const auto i0 = static_cast<std::uint32_t>(std::floor(p));
      const std::uint32_t i1 = std::min(i0 + 1, n - 1);
      const auto f = static_cast<std::uint32_t>(std::round((p - i0) * BIR));
      e.baslangic[q] = i0;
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
    const double b = std::min((q + 1) * r, static_cast<double>(n));
    const auto ilk = static_cast<std::uint32_t>(std::floor(a));
    const auto son = std::min(static_cast<std::uint32_t>(std::ceil(b)), n);
    kapsam.clear();
    double toplam = 0;
    for (std::uint32_t i = ilk; i < son; ++i) {
      const double k = std::max(std::min(b, i + 1.0) - std::max(a, static_cast<double>(i)), 0.0);
      kapsam.push_back(k);
      toplam += k;
    }
    std::int64_t toplam_agirlik = 0;
    std::size_t en_buyuk = 0;
    ag.assign(kapsam.size(), 0);
    for (std::size_t i = 0; i < kapsam.size(); ++i) {
      ag[i] = static_cast<std::int64_t>(std::round(kapsam[i] / toplam * BIR));
      toplam_agirlik += ag[i];
      if (ag[i] >= ag[en_buyuk]) en_buyuk = i;  // ties go to the last one
    }
    ag[en_buyuk] += static_cast<std::int64_t>(BIR) - toplam_agirlik;
    e.baslangic[q] = ilk;
    e.sayi[q] = static_cast<std::uint32_t>(ag.size());
    for (std::size_t i = 0; i < ag.size(); ++i) w[i] = static_cast<std::uint32_t>(ag[i]);
  }
  return e;
}

namespace {

// Intermediate pictures above this many pixels are not kept between calls.
constexpr std::size_t azami_ara = 3840 * 2160;

// The passes read every destination's taps as a fixed count N = min(adim, n):
// starts are pulled back so that N taps stay inside the source and the weights
// are shifted to match (zeros elsewhere). Fixed counts let the compiler unroll.
struct Cekirdek {
  std::vector<std::uint32_t> bas;
  std::vector<std::uint32_t> w;  // m × N
  std::uint32_t N = 0;
};

Cekirdek cekirdek_yap(const Eksen& e, std::uint32_t n) {
  Cekirdek c;
  const auto m = static_cast<std::uint32_t>(e.baslangic.size());
  c.N = std::min(e.adim, n);
  c.bas.resize(m);
  c.w.assign(std::size_t{m} * c.N, 0);
  for (std::uint32_t q = 0; q < m; ++q) {
    const std::uint32_t bas = std::min(e.baslangic[q], n - c.N);
    const std::uint32_t kay = e.baslangic[q] - bas;
    c.bas[q] = bas;
    const auto a = e.agirlik(q);
    for (std::size_t t = 0; t < a.size(); ++t) c.w[std::size_t{q} * c.N + kay + t] = a[t];
  }
  return c;
}

inline std::uint32_t birlestir(std::uint32_t m, std::uint32_t y, std::uint32_t k) {
  m = std::min<std::uint32_t>((m + 8192) >> 14, 255);
  y = std::min<std::uint32_t>((y + 8192) >> 14, 255);
  k = std::min<std::uint32_t>((k + 8192) >> 14, 255);
  return m | (y << 8) | (k << 16);
}

// Portable passes, also for rows too narrow for the paired taps. A weighted sum
// of one channel stays below 255·16384 + 8192 < 2^32.
void yatay_satir(const std::uint32_t* __restrict kaynak, std::uint32_t* __restrict hedef, std::uint32_t j0,
                 std::uint32_t j1, const Cekirdek& c) {
  for (std::uint32_t j = j0; j < j1; ++j) {
    const std::uint32_t* p = kaynak + c.bas[j];
    const std::uint32_t* w = c.w.data() + std::size_t{j} * c.N;
    std::uint32_t m = 0, y = 0, k = 0;
    for (std::uint32_t t = 0; t < c.N; ++t) {
      m += w[t] * (p[t] & 0xFF);
      y += w[t] * ((p[t] >> 8) & 0xFF);
      k += w[t] * ((p[t] >> 16) & 0xFF);
    }
    hedef[j - j0] = birlestir(m, y, k);
  }
}

// `ilk` is the first of the n rows, `adim` the distance between rows.
void dikey_satir(const std::uint32_t* __restrict ilk, std::uint32_t* __restrict hedef, std::uint32_t j,
                 std::uint32_t dw, std::size_t adim, const std::uint32_t* __restrict agirlik, std::uint32_t n) {
  for (; j < dw; ++j) {
    std::uint32_t m = 0, y = 0, k = 0;
    for (std::uint32_t t = 0; t < n; ++t) {
      const std::uint32_t px = ilk[t * adim + j];
      m += agirlik[t] * (px & 0xFF);
      y += agirlik[t] * ((px >> 8) & 0xFF);
      k += agirlik[t] * ((px >> 16) & 0xFF);
    }
    hedef[j] = birlestir(m, y, k);
  }
}

#ifdef __SSE2__
// Horizontal pass with taps taken in pairs: the two pixels' bytes are interleaved
// into 16-bit lanes (B0 B1 G0 G1 R0 R1 X0 X1) so that one multiply-add against the
// pair's weights gives the four channel sums. Weights (≤ 16384) fit in i16 and
// sums in i32. `cifte` holds, per destination, its taps' weight pairs replicated
// four times; `bas` keeps 2·cift taps inside the row.
struct CiftCekirdek {
  std::vector<std::uint32_t> bas;
  struct alignas(16) Dort {
    std::int32_t v[4];
  };
  std::vector<Dort> cifte;
  std::uint32_t cift = 0;
};

CiftCekirdek cift_yap(const Eksen& e, std::uint32_t n) {
  CiftCekirdek c;
  const auto m = static_cast<std::uint32_t>(e.baslangic.size());
  c.cift = (e.adim + 1) / 2;
  const std::uint32_t N = 2 * c.cift;
  c.bas.resize(m);
  c.cifte.resize(std::size_t{m} * c.cift);
  std::vector<std::int16_t> w(N);
  for (std::uint32_t q = 0; q < m; ++q) {
    const std::uint32_t bas = std::min(e.baslangic[q], n - N);
    const std::uint32_t kay = e.baslangic[q] - bas;
    c.bas[q] = bas;
    std::fill(w.begin(), w.end(), 0);
    const auto a = e.agirlik(q);
    for (std::size_t t = 0; t < a.size(); ++t) w[kay + t] = static_cast<std::int16_t>(a[t]);
    for (std::uint32_t k = 0; k < c.cift; ++k) {
      const std::int32_t ikili = static_cast<std::uint16_t>(w[2 * k]) | (static_cast<std::int32_t>(w[2 * k + 1]) << 16);
      c.cifte[std::size_t{q} * c.cift + k] = {{ikili, ikili, ikili, ikili}};
    }
  }
  return c;
}

void yatay_satir_sse(const std::uint32_t* __restrict kaynak, std::uint32_t* __restrict hedef, std::uint32_t j0,
                     std::uint32_t j1, const CiftCekirdek& c) {
  const __m128i sifir = _mm_setzero_si128();
  const __m128i yarim = _mm_set1_epi32(8192);
  const auto* w = c.cifte.data() + std::size_t{j0} * c.cift;
  for (std::uint32_t j = j0; j < j1; ++j) {
    const std::uint32_t* p = kaynak + c.bas[j];
    __m128i top = yarim;
    for (std::uint32_t k = 0; k < c.cift; ++k, ++w) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * k));
      const __m128i b = _mm_unpacklo_epi8(a, _mm_srli_si128(a, 4));
      top = _mm_add_epi32(
          top, _mm_madd_epi16(_mm_unpacklo_epi8(b, sifir), _mm_load_si128(reinterpret_cast<const __m128i*>(w->v))));
    }
    top = _mm_srai_epi32(top, 14);
    const __m128i s16 = _mm_packs_epi32(top, top);
    hedef[j - j0] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(s16, s16))) & 0x00FFFFFFu;
  }
}
#endif

#ifdef __SSE2__
// Vertical pass, four pixels at a time, rows taken in pairs the same way.
void dikey_satir_sse(const std::uint32_t* __restrict ilk, std::uint32_t* __restrict hedef, std::uint32_t dw,
                     std::size_t adim, const std::uint32_t* __restrict agirlik, std::uint32_t n) {
  const __m128i sifir = _mm_setzero_si128();
  const __m128i yarim = _mm_set1_epi32(8192);
  const __m128i maske = _mm_set1_epi32(0x00FFFFFF);
  std::uint32_t j = 0;
  for (; j + 4 <= dw; j += 4) {
    __m128i t0 = yarim, t1 = yarim, t2 = yarim, t3 = yarim;
    for (std::uint32_t t = 0; t < n; t += 2) {
      const std::uint32_t w1 = t + 1 < n ? agirlik[t + 1] : 0;
      const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(agirlik[t] | (w1 << 16)));
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ilk + t * adim + j));
      const __m128i b = t + 1 < n ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(ilk + (t + 1) * adim + j)) : sifir;
      const __m128i lo = _mm_unpacklo_epi8(a, b);  // pixels 0, 1 interleaved by byte
      const __m128i hi = _mm_unpackhi_epi8(a, b);  // pixels 2, 3
      t0 = _mm_add_epi32(t0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, sifir), w));
      t1 = _mm_add_epi32(t1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, sifir), w));
      t2 = _mm_add_epi32(t2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, sifir), w));
      t3 = _mm_add_epi32(t3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, sifir), w));
    }
    const __m128i a16 = _mm_packs_epi32(_mm_srai_epi32(t0, 14), _mm_srai_epi32(t1, 14));
    const __m128i b16 = _mm_packs_epi32(_mm_srai_epi32(t2, 14), _mm_srai_epi32(t3, 14));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hedef + j), _mm_and_si128(_mm_packus_epi16(a16, b16), maske));
  }
  dikey_satir(ilk, hedef, j, dw, adim, agirlik, n);
}
#endif

// Row chunks of one pass: max(16, ceil(rows / min(processors, 8))) rows each.
struct Parcalar {
  std::uint32_t satirlar, parca, sayi;
  explicit Parcalar(std::uint32_t n)
      : satirlar(n),
        parca(std::max(16u, (n + detay::islemci_sayisi(8) - 1) / detay::islemci_sayisi(8))),
        sayi((n + parca - 1) / parca) {}
  template <class F>
  void calistir(unsigned i, F&& is) const {
    if (i < sayi) is(i * parca, std::min(satirlar, (i + 1) * parca));
  }
};

// The kernels of one resize, kept per calling thread while the sizes stay: a
// viewer resizes every picture between the same two sizes.
struct Plan {
  std::uint32_t sw = 0, sh = 0, dw = 0, dh = 0;
  Cekirdek yatay;
  Cekirdek dikey;
#ifdef __SSE2__
  bool cift = false;
  CiftCekirdek yatay_cift;
#endif

  // Destination columns [j0, j1) of one source row.
  void yatay_satir_yap(const std::uint32_t* k, std::uint32_t* h, std::uint32_t j0, std::uint32_t j1) const {
#ifdef __SSE2__
    if (cift) {
      yatay_satir_sse(k, h, j0, j1, yatay_cift);
      return;
    }
#endif
    yatay_satir(k, h, j0, j1, yatay);
  }
  // Destination row i, `en` columns, from the narrowed rows `ara` (row r of the
  // source at ara + (r - ilk_satir) · adim).
  void dikey_satir_yap(const std::uint32_t* ara, std::uint32_t ilk_satir, std::size_t adim, std::uint32_t i,
                       std::uint32_t en, std::uint32_t* h) const {
    const std::uint32_t* k = ara + std::size_t{dikey.bas[i] - ilk_satir} * adim;
    const std::uint32_t* w = dikey.w.data() + std::size_t{i} * dikey.N;
#ifdef __SSE2__
    dikey_satir_sse(k, h, en, adim, w, dikey.N);
#else
    dikey_satir(k, h, 0, en, adim, w, dikey.N);
#endif
  }
};

const Plan& plan_al(std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh) {
  thread_local Plan p;
  if (p.sw == sw && p.sh == sh && p.dw == dw && p.dh == dh) return p;
  p = Plan{};
  const Eksen yatay_eksen = Eksen::yeni(sw, dw);
  p.yatay = cekirdek_yap(yatay_eksen, sw);
#ifdef __SSE2__
  p.cift = 2 * ((yatay_eksen.adim + 1) / 2) <= sw;
  if (p.cift) p.yatay_cift = cift_yap(yatay_eksen, sw);
#endif
  p.dikey = cekirdek_yap(Eksen::yeni(sh, dh), sh);
  p.sw = sw, p.sh = sh, p.dw = dw, p.dh = dh;
  return p;
}

// The intermediate picture, kept per calling thread: allocating and clearing
// megabytes every frame costs as much as the pass itself. Oversized ones are let
// go after use (`birak`).
struct AraTampon {
  std::unique_ptr<std::uint32_t[]> tampon;
  std::size_t boy = 0;
  std::span<std::uint32_t> al(std::size_t gerek) {
    if (boy < gerek) {
      tampon = std::make_unique_for_overwrite<std::uint32_t[]>(gerek);
      boy = gerek;
    }
    return {tampon.get(), gerek};
  }
  void birak() {
    if (boy > azami_ara) {
      tampon.reset();
      boy = 0;
    }
  }
};

AraTampon& ara_tamponu() {
  thread_local AraTampon t;
  return t;
}

// The destination positions [ilk, son) whose taps reach source positions [a, b).
// Tap windows start at `bas[q]`, are N wide and their starts never decrease.
std::pair<std::uint32_t, std::uint32_t> etkilenen(const Cekirdek& c, std::uint32_t a, std::uint32_t b) {
  const auto ilk = std::partition_point(c.bas.begin(), c.bas.end(), [&](std::uint32_t s) { return s + c.N <= a; });
  const auto son = std::partition_point(ilk, c.bas.end(), [&](std::uint32_t s) { return s < b; });
  return {static_cast<std::uint32_t>(ilk - c.bas.begin()), static_cast<std::uint32_t>(son - c.bas.begin())};
}

// Destination columns [j0, j1) of rows [i0, i1) computed anew from the source.
void yenile(const Plan& plan, AraTampon& tampon, const std::uint32_t* kaynak, std::uint32_t sw,
            std::uint32_t* hedef, std::uint32_t dw, std::uint32_t j0, std::uint32_t j1, std::uint32_t i0,
            std::uint32_t i1) {
  // The source rows the destination rows read, narrowed to the columns in question.
  const std::uint32_t s0 = plan.dikey.bas[i0], s1 = plan.dikey.bas[i1 - 1] + plan.dikey.N;
  const std::uint32_t en = j1 - j0;
  const std::span<std::uint32_t> ara = tampon.al(std::size_t{en} * (s1 - s0));
  auto yatay_gecis = [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t y = s0 + bas; y < s0 + son; ++y)
      plan.yatay_satir_yap(kaynak + std::size_t{y} * sw, ara.data() + std::size_t{y - s0} * en, j0, j1);
  };
  auto dikey_gecis = [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t i = i0 + bas; i < i0 + son; ++i)
      plan.dikey_satir_yap(ara.data(), s0, en, i, en, hedef + std::size_t{i} * dw + j0);
  };
  if (std::uint64_t{en} * (i1 - i0) < 256 * 256) {
    yatay_gecis(0, s1 - s0);
    dikey_gecis(0, i1 - i0);
    return;
  }
  const Parcalar p1(s1 - s0), p2(i1 - i0);
  detay::ayri_paralel(
      std::max(p1.sayi, p2.sayi), [&](unsigned i) { p1.calistir(i, yatay_gecis); },
      [&](unsigned i) { p2.calistir(i, dikey_gecis); });
}

}  // namespace

std::vector<std::uint32_t> olcekle(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                   std::uint32_t dw, std::uint32_t dh) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || kaynak.size() / sw < sh) {
    return std::vector<std::uint32_t>(std::size_t{dw} * dh, 0);
  }
  if (sw == dw && sh == dh) return {kaynak.begin(), kaynak.begin() + std::size_t{sw} * sh};

  const Plan& plan = plan_al(sw, sh, dw, dh);
  // Rows first, over the source height, so the vertical pass reads the narrowed picture.
  AraTampon& tampon = ara_tamponu();
  const std::span<std::uint32_t> ara = tampon.al(std::size_t{dw} * sh);
  auto yatay_gecis = [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t y = bas; y < son; ++y)
      plan.yatay_satir_yap(kaynak.data() + std::size_t{y} * sw, ara.data() + std::size_t{y} * dw, 0, dw);
  };
  std::vector<std::uint32_t> sonuc(std::size_t{dw} * dh);
  auto dikey_gecis = [&](std::uint32_t bas, std::uint32_t son) {
    for (std::uint32_t i = bas; i < son; ++i)
      plan.dikey_satir_yap(ara.data(), 0, dw, i, dw, sonuc.data() + std::size_t{i} * dw);
  };

  // One thread per chunk, the same threads for both passes: on some systems
  // starting a thread costs as much as a whole pass. The vertical pass starts when
  // every row of the intermediate picture has been written.
  const Parcalar p1(sh), p2(dh);
  detay::ayri_paralel(
      std::max(p1.sayi, p2.sayi), [&](unsigned i) { p1.calistir(i, yatay_gecis); },
      [&](unsigned i) { p2.calistir(i, dikey_gecis); });
  tampon.birak();
  return sonuc;
}

std::vector<Bolge> olcekle_bolgeler(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                    std::span<std::uint32_t> hedef, std::uint32_t dw, std::uint32_t dh,
                                    std::span<const Bolge> degisen) {
  std::vector<Bolge> yazilan;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || kaynak.size() / sw < sh || hedef.size() / dw < dh) return yazilan;
  // Many small rectangles that fill most of their bounds cost less as the bounds.
  std::vector<Bolge> bolgeler;
  std::uint64_t alan = 0;
  std::uint32_t x0 = sw, y0 = sh, x1 = 0, y1 = 0;
  for (const Bolge& b : degisen) {
    if (b.x >= sw || b.y >= sh || b.en == 0 || b.boy == 0) continue;
    const Bolge k{b.x, b.y, std::min(b.en, sw - b.x), std::min(b.boy, sh - b.y)};
    bolgeler.push_back(k);
    alan += std::uint64_t{k.en} * k.boy;
    x0 = std::min(x0, k.x), y0 = std::min(y0, k.y);
    x1 = std::max(x1, k.x + k.en), y1 = std::max(y1, k.y + k.boy);
  }
  if (bolgeler.empty()) return yazilan;
  if (bolgeler.size() > 64 || 2 * alan >= std::uint64_t{x1 - x0} * (y1 - y0)) bolgeler = {{x0, y0, x1 - x0, y1 - y0}};

  if (sw == dw && sh == dh) {
    for (const Bolge& b : bolgeler) {
      for (std::uint32_t y = b.y; y < b.y + b.boy; ++y)
        std::copy_n(kaynak.data() + std::size_t{y} * sw + b.x, b.en, hedef.data() + std::size_t{y} * dw + b.x);
      yazilan.push_back(b);
    }
    return yazilan;
  }

  const Plan& plan = plan_al(sw, sh, dw, dh);
  AraTampon& tampon = ara_tamponu();
  for (const Bolge& b : bolgeler) {
    const auto [j0, j1] = etkilenen(plan.yatay, b.x, b.x + b.en);
    const auto [i0, i1] = etkilenen(plan.dikey, b.y, b.y + b.boy);
    if (j0 >= j1 || i0 >= i1) continue;
    yenile(plan, tampon, kaynak.data(), sw, hedef.data(), dw, j0, j1, i0, i1);
    yazilan.push_back({j0, i0, j1 - j0, i1 - i0});
  }
  tampon.birak();
  return yazilan;
}

std::vector<Bolge> olcekle_degisimler(std::span<const std::uint32_t> kaynak, std::uint32_t sw, std::uint32_t sh,
                                      std::span<std::uint32_t> hedef, std::uint32_t dw, std::uint32_t dh,
                                      std::span<const Degisim> degisimler) {
  std::vector<Bolge> yazilan;
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || kaynak.size() / sw < sh || hedef.size() / dw < dh) return yazilan;
  const Plan& plan = plan_al(sw, sh, dw, dh);
  const bool ayni = sw == dw && sh == dh;
  // Per destination row, the columns [bas, son) still to be computed anew.
  struct Aralik {
    std::uint32_t bas, son;
  };
  std::vector<Aralik> kirli(dh, Aralik{dw, 0});
  const auto kirlet = [&](std::uint32_t i0, std::uint32_t i1, std::uint32_t j0, std::uint32_t j1) {
    if (j0 >= j1) return;
    for (std::uint32_t i = i0; i < i1; ++i) kirli[i] = {std::min(kirli[i].bas, j0), std::max(kirli[i].son, j1)};
  };
  // The destination reach of a source rectangle already cut to the picture.
  const auto erisim = [&](const Bolge& b) {
    const auto [j0, j1] = etkilenen(plan.yatay, b.x, b.x + b.en);
    const auto [i0, i1] = etkilenen(plan.dikey, b.y, b.y + b.boy);
    return Bolge{j0, i0, j1 > j0 ? j1 - j0 : 0, i1 > i0 ? i1 - i0 : 0};
  };
  const auto ayni_agirlik = [&](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t N = plan.dikey.N;
    return std::equal(plan.dikey.w.begin() + std::ptrdiff_t{a} * N, plan.dikey.w.begin() + std::ptrdiff_t{a + 1} * N,
                      plan.dikey.w.begin() + std::ptrdiff_t{b} * N);
  };
  std::vector<Bolge> tasinan;
  std::vector<Aralik> onceki;
  std::vector<std::uint8_t> tasindi;
  for (const Degisim& d : degisimler) {
    const Bolge& b = d.alan;
    if (b.x >= sw || b.y >= sh || b.en == 0 || b.boy == 0) continue;
    const Bolge k{b.x, b.y, std::min(b.en, sw - b.x), std::min(b.boy, sh - b.y)};
    const Bolge e = erisim(k);
    if (e.en == 0 || e.boy == 0) continue;
    if (!d.kaynak || d.kaynak->first != k.x || d.kaynak->second >= sh || sh - d.kaynak->second < k.boy) {
      kirlet(e.y, e.y + e.boy, e.x, e.x + e.en);
      continue;
    }
    // A vertical copy by dy source rows: destination row i takes row i - dq's pixels
    // where its taps lie inside the copy's target and read, dy rows lower, the same
    // weights as row i - dq did (then those rows lay inside the copy's source).
    const std::int64_t dy = std::int64_t{k.y} - d.kaynak->second;
    const std::int64_t olcekli = dy * dh;
    std::int64_t dq = olcekli % sh == 0 ? olcekli / sh : 0;
    // Columns whose taps stay inside the copy.
    const auto ilk_j = std::partition_point(plan.yatay.bas.begin(), plan.yatay.bas.end(),
                                            [&](std::uint32_t s) { return s < k.x; }) -
                       plan.yatay.bas.begin();
    const auto son_j = std::partition_point(plan.yatay.bas.begin(), plan.yatay.bas.end(),
                                            [&](std::uint32_t s) { return s + plan.yatay.N <= k.x + k.en; }) -
                       plan.yatay.bas.begin();
    const auto mj0 = static_cast<std::uint32_t>(ilk_j), mj1 = static_cast<std::uint32_t>(std::max(ilk_j, son_j));
    if (dy == 0 || dq == 0 || mj0 >= mj1) {
      kirlet(e.y, e.y + e.boy, e.x, e.x + e.en);
      continue;
    }
    const auto tasinir = [&](std::uint32_t i) {
      const std::int64_t o = std::int64_t{i} - dq;
      if (o < 0 || o >= dh) return false;
      const std::uint32_t s = plan.dikey.bas[i];
      return s >= k.y && s + plan.dikey.N <= k.y + k.boy &&
             std::int64_t{plan.dikey.bas[static_cast<std::uint32_t>(o)]} + dy == s &&
             ayni_agirlik(i, static_cast<std::uint32_t>(o));
    };
    onceki = kirli;
    tasindi.assign(e.boy, 0);
    // Rows are moved away from the side they move towards, as the copy moved them.
    for (std::uint32_t n = 0; n < e.boy; ++n) {
      const std::uint32_t i = dq > 0 ? e.y + e.boy - 1 - n : e.y + n;
      if (!tasinir(i)) {
        kirlet(i, i + 1, e.x, e.x + e.en);
        continue;
      }
      const auto o = static_cast<std::uint32_t>(std::int64_t{i} - dq);
      std::memmove(hedef.data() + std::size_t{i} * dw + mj0, hedef.data() + std::size_t{o} * dw + mj0,
                   std::size_t{mj1 - mj0} * 4);
      tasindi[i - e.y] = 1;
      // What row i still had to compute outside the moved columns stays (taken
      // whole), what row o had inside them moves along, and the reach's columns the
      // move does not carry are computed anew.
      const Aralik kendi = onceki[i], gelen = onceki[o];
      kirli[i] = {dw, 0};
      if (kendi.bas < mj0 || kendi.son > mj1) kirlet(i, i + 1, kendi.bas, kendi.son);
      kirlet(i, i + 1, std::max(gelen.bas, mj0), std::min(gelen.son, mj1));
      if (e.x < mj0) kirlet(i, i + 1, e.x, mj0);
      if (e.x + e.en > mj1) kirlet(i, i + 1, mj1, e.x + e.en);
    }
    for (std::uint32_t n = 0; n < e.boy;) {
      if (!tasindi[n]) {
        ++n;
        continue;
      }
      std::uint32_t m = n + 1;
      while (m < e.boy && tasindi[m]) ++m;
      tasinan.push_back({mj0, e.y + n, mj1 - mj0, m - n});
      n = m;
    }
  }
  AraTampon& tampon = ara_tamponu();
  for (std::uint32_t i = 0; i < dh;) {
    if (kirli[i].bas >= kirli[i].son) {
      ++i;
      continue;
    }
    // Consecutive rows computed as one rectangle while its width does not grow much.
    std::uint32_t i1 = i + 1, j0 = kirli[i].bas, j1 = kirli[i].son;
    while (i1 < dh && kirli[i1].bas < kirli[i1].son) {
      const std::uint32_t a = std::min(j0, kirli[i1].bas), b = std::max(j1, kirli[i1].son);
      if (b - a > 2 * (j1 - j0) + 64) break;
      j0 = a, j1 = b, ++i1;
    }
    if (ayni) {
      for (std::uint32_t r = i; r < i1; ++r)
        std::copy_n(kaynak.data() + std::size_t{r} * sw + j0, j1 - j0, hedef.data() + std::size_t{r} * dw + j0);
    } else {
      yenile(plan, tampon, kaynak.data(), sw, hedef.data(), dw, j0, j1, i, i1);
    }
    yazilan.push_back({j0, i, j1 - j0, i1 - i});
    i = i1;
  }
  tampon.birak();
  yazilan.insert(yazilan.begin(), tasinan.begin(), tasinan.end());
  return yazilan;
}

}  // namespace cekirdek::olcekleme
