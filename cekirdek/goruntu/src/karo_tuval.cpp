// The viewer half of the tile codec: decoding JPEG strips and applying updates to
// a canvas. Everything here reads peer bytes, so sizes are checked before use.
#include "cekirdek/karo.hpp"

#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace cekirdek::karo {

namespace {

struct JpegSil {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};
using JpegAcici = std::unique_ptr<void, JpegSil>;

JpegAcici& jpeg_acici_yeri() {
  thread_local JpegAcici h;
  return h;
}

void* jpeg_acici() {
  auto& h = jpeg_acici_yeri();
  if (!h) h.reset(tjInitDecompress());
  return h.get();
}

// After any refused strip the handle is dropped: tables a damaged strip defined
// stay in it and would make the next sound strip fail.
void jpeg_acici_birak() {
  jpeg_acici_yeri().reset();
}

// The decoder's error text, then the handle is dropped.
Hata jpeg_hatasi(void* h) {
  Hata e{tjGetErrorStr2(h)};
  jpeg_acici_birak();
  return e;
}

struct Baslik {
  std::uint32_t genislik;
  std::uint32_t yukseklik;
};

// Reads a strip's size and refuses anything past the strip geometry.
Sonuc<Baslik> jpeg_basligi(void* h, std::span<const std::uint8_t> veri) {
  if (!h) return hata("JPEG çözücü kurulamadı");
  int w = 0, y = 0, ornekleme = 0, renk_uzayi = 0;
  if (tjDecompressHeader3(h, veri.data(), static_cast<unsigned long>(veri.size()), &w, &y, &ornekleme, &renk_uzayi) !=
      0) {
    return hata(jpeg_hatasi(h));
  }
  if (w <= 0 || y <= 0) {
    jpeg_acici_birak();
    return hata("JPEG başlığı yok");
  }
  if (static_cast<std::uint32_t>(w) > JPEG_AZAMI_GENISLIK ||
      static_cast<std::uint32_t>(y) > JPEG_AZAMI_YUKSEKLIK) {
    jpeg_acici_birak();
    return hata("JPEG çok büyük ({}×{})", w, y);
  }
  return Baslik{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(y)};
}

// Decodes a strip whose header has been checked into `r`, reusing its buffer.
Sonuc<void> jpeg_ac(void* h, std::span<const std::uint8_t> veri, Baslik b, JpegResim& r) {
  r.genislik = b.genislik;
  r.yukseklik = b.yukseklik;
  const std::size_t n = std::size_t{b.genislik} * b.yukseklik;
  // A reused buffer keeps at most twice what this strip needs.
  if (r.pikseller.capacity() / 2 > n) r.pikseller = std::vector<std::uint32_t>();
  r.pikseller.resize(n);
  // BGRX writes B, G, R, X bytes: 0x..RRGGBB words on little-endian. Warnings
  // (a truncated or damaged strip) count as failures; LIMITSCANS stops
  // progressive files built to burn time.
  if (tjDecompress2(h, veri.data(), static_cast<unsigned long>(veri.size()),
                    reinterpret_cast<unsigned char*>(r.pikseller.data()), static_cast<int>(b.genislik),
                    static_cast<int>(b.genislik * 4), static_cast<int>(b.yukseklik), TJPF_BGRX,
                    TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) != 0) {
    return hata(jpeg_hatasi(h));
  }
  for (auto& p : r.pikseller) p &= 0x00FFFFFFu;
  return {};
}

std::uint32_t tavan_karo(std::uint32_t n) {
  return (n + KARO - 1) / KARO;
}

}  // namespace

Sonuc<JpegResim> jpeg_coz(std::span<const std::uint8_t> veri) {
  void* h = jpeg_acici();
  auto b = jpeg_basligi(h, veri);
  if (!b) return hata(b.error());
  JpegResim r;
  if (auto s = jpeg_ac(h, veri, *b, r); !s) return hata(s.error());
  return r;
}

// ---------------------------------------------------------------- canvas

void Tuval::boyutla(std::uint32_t w, std::uint32_t h) {
  if (w == genislik && h == yukseklik) return;
  std::vector<std::uint32_t> yeni(std::size_t{w} * h, 0);
  if (genislik && yukseklik && w && h) {
    std::vector<std::uint32_t> sutun(w);
    for (std::uint32_t j = 0; j < w; ++j) sutun[j] = static_cast<std::uint32_t>(std::uint64_t{j} * genislik / w);
    for (std::uint32_t i = 0; i < h; ++i) {
      const std::uint32_t* s = pikseller.data() + std::uint64_t{yukseklik} * i / h * genislik;
      std::uint32_t* o = yeni.data() + std::size_t{i} * w;
      for (std::uint32_t j = 0; j < w; ++j) o[j] = s[sutun[j]];
    }
  }
  pikseller = std::move(yeni);
  genislik = w;
  yukseklik = h;
}

Sonuc<void> Tuval::kopyala(const Kopya& k) {
  const std::uint64_t w = genislik, h = yukseklik;
  if (std::uint64_t{k.kaynak_x} + k.genislik > w || std::uint64_t{k.kaynak_y} + k.yukseklik > h ||
      std::uint64_t{k.hedef_x} + k.genislik > w || std::uint64_t{k.hedef_y} + k.yukseklik > h) {
    return hata("kopya ekran dışında");
  }
  if (k.yukseklik == 0 || k.genislik == 0) return {};
  auto satir = [&](std::uint32_t r) {
    std::memmove(pikseller.data() + (k.hedef_y + r) * w + k.hedef_x,
                 pikseller.data() + (k.kaynak_y + r) * w + k.kaynak_x, std::size_t{k.genislik} * 4);
  };
  // Overlapping rectangles: move rows away from the side they are moving towards.
  if (k.kaynak_y < k.hedef_y) {
    for (std::uint32_t r = k.yukseklik; r-- > 0;) satir(r);
  } else {
    for (std::uint32_t r = 0; r < k.yukseklik; ++r) satir(r);
  }
  return {};
}

Sonuc<void> Tuval::uygula(const KaroGuncelleme& g, std::vector<Dikdortgen>* degisen) {
  if (g.genislik < 1 || g.genislik > AZAMI_GENISLIK || g.yukseklik < 1 || g.yukseklik > AZAMI_YUKSEKLIK) {
    return hata("geçersiz ekran boyutu {}×{}", g.genislik, g.yukseklik);
  }
  const bool boyut_degisti = g.genislik != genislik || g.yukseklik != yukseklik;
  boyutla(g.genislik, g.yukseklik);
  for (const auto& k : g.kopyalar) {
    if (auto s = kopyala(k); !s) return s;
  }
  if (auto s = karolari_oku(g); !s) return s;
  auto yazilan = karolari_yaz(g);
  if (!yazilan) return hata(yazilan.error());
  if (degisen) {
    degisen->clear();
    if (boyut_degisti) {
      degisen->push_back({0, 0, genislik, yukseklik});
    } else {
      for (const auto& k : g.kopyalar) {
        if (k.genislik > 0 && k.yukseklik > 0)
          degisen->push_back({k.hedef_x, k.hedef_y, k.genislik, k.yukseklik, std::pair{k.kaynak_x, k.kaynak_y}});
      }
      degisen->insert(degisen->end(), yazilan->begin(), yazilan->end());
    }
  }
  return {};
}

Sonuc<void> Tuval::karolari_uygula(const KaroGuncelleme& g) {
  if (auto s = karolari_oku(g); !s) return s;
  auto yazilan = karolari_yaz(g);
  if (!yazilan) return hata(yazilan.error());
  return {};
}

namespace {

// What the tiles of one update say about a strip they use.
struct SeritKullanimi {
  std::uint32_t karo = 0;       // JPEG tiles naming the strip
  std::uint32_t yuva_ustu = 0;  // highest block used + 1
};

// Unpacks indices of B bits, most significant first, through the palette. Entries
// past the palette hold a marker with the top byte set, so one OR over the tile
// tells whether any index was out of range.
template <std::uint32_t B>
std::uint32_t indeks_ac(const std::uint8_t* ind, std::size_t n, const std::uint32_t* palet, std::uint32_t* o) {
  constexpr std::uint32_t her_bayt = 8 / B;
  constexpr std::uint32_t maske = (1u << B) - 1;
  std::uint32_t birlesik = 0;
  const std::size_t tam = n / her_bayt;
  for (std::size_t b = 0; b < tam; ++b) {
    const std::uint32_t x = ind[b];
    for (std::uint32_t k = 0; k < her_bayt; ++k) {
      const std::uint32_t p = palet[(x >> (8 - B - k * B)) & maske];
      birlesik |= p;
      o[b * her_bayt + k] = p;
    }
  }
  for (std::size_t k = tam * her_bayt; k < n; ++k) {
    const std::uint32_t kay = 8 - B - static_cast<std::uint32_t>(k % her_bayt) * B;
    const std::uint32_t p = palet[(ind[k / her_bayt] >> kay) & maske];
    birlesik |= p;
    o[k] = p;
  }
  return birlesik;
}

// Builds a palette tile into `o`; false on an index past the palette.
bool palet_coz(const std::uint8_t* v, std::uint32_t c, std::uint32_t bit, std::size_t n, std::uint32_t* o) {
  std::array<std::uint32_t, 256> palet;
  palet.fill(0xFF000000u);
  for (std::uint32_t i = 0; i < c; ++i) {
    palet[i] = v[3 * i] | (std::uint32_t{v[3 * i + 1]} << 8) | (std::uint32_t{v[3 * i + 2]} << 16);
  }
  const std::uint8_t* ind = v + 3 * c;
  std::uint32_t birlesik = 0;
  switch (bit) {
    case 1:
      birlesik = indeks_ac<1>(ind, n, palet.data(), o);
      break;
    case 2:
      birlesik = indeks_ac<2>(ind, n, palet.data(), o);
      break;
    case 4:
      birlesik = indeks_ac<4>(ind, n, palet.data(), o);
      break;
    default:
      birlesik = indeks_ac<8>(ind, n, palet.data(), o);
      break;
  }
  return (birlesik >> 24) == 0;
}

// Adds the planes back to their predictions.
void kayipsiz_coz(const std::uint8_t* v, std::uint32_t tw, std::uint32_t th, std::uint32_t* o) {
  const std::size_t n = std::size_t{tw} * th;
  const std::uint8_t* m = v;
  const std::uint8_t* y = v + n;
  const std::uint8_t* k = v + 2 * n;
  for (std::uint32_t r = 0; r < th; ++r) {
    const std::size_t i = std::size_t{r} * tw;
    std::uint8_t bm = 0, by = 0, bk = 0;
    if (r > 0) {
      const std::uint32_t ust = o[i - tw];
      bm = static_cast<std::uint8_t>(ust);
      by = static_cast<std::uint8_t>(ust >> 8);
      bk = static_cast<std::uint8_t>(ust >> 16);
    }
    for (std::uint32_t c = 0; c < tw; ++c) {
      bm = static_cast<std::uint8_t>(bm + m[i + c]);
      by = static_cast<std::uint8_t>(by + y[i + c]);
      bk = static_cast<std::uint8_t>(bk + k[i + c]);
      o[i + c] = bm | (std::uint32_t{by} << 8) | (std::uint32_t{bk} << 16);
    }
  }
}

}  // namespace

Sonuc<void> Tuval::karolari_oku(const KaroGuncelleme& g) {
  acik_boyu_ = 0;
  if (g.genislik != genislik || g.yukseklik != yukseklik) return hata("güncelleme tuvalle aynı boyutta değil");
  const std::uint32_t sutunlar = tavan_karo(genislik);
  const std::uint32_t satirlar = tavan_karo(yukseklik);
  if (g.karolar.size() > 2 * std::size_t{sutunlar} * satirlar) return hata("çok fazla karo");
  // Every strip must be used by some JPEG tile; more strips than tiles is refused
  // before anything is sized by their count.
  if (g.jpegler.size() > g.karolar.size()) return hata("fazla JPEG şeridi");

  // Checking pass: positions, palettes, the blob size and what each strip must hold.
  std::uint64_t beklenen = 0;
  std::size_t jpeg_karo = 0;
  std::vector<SeritKullanimi> kullanim(g.jpegler.size());
  for (const Karo& k : g.karolar) {
    if (k.x >= sutunlar || k.y >= satirlar) return hata("karo ekran dışında");
    const std::uint64_t n =
        std::uint64_t{std::min(KARO, genislik - k.x * KARO)} * std::min(KARO, yukseklik - k.y * KARO);
    if (const auto* p = std::get_if<KaroTuru::Palet>(&k.tur)) {
      if (p->renk_sayisi < 2 || p->renk_sayisi > 256 || (p->bit != 1 && p->bit != 2 && p->bit != 4 && p->bit != 8) ||
          (1u << p->bit) < p->renk_sayisi) {
        return hata("geçersiz palet");
      }
      beklenen += 3 * std::uint64_t{p->renk_sayisi} + (n * p->bit + 7) / 8;
    } else if (std::holds_alternative<KaroTuru::Kayipsiz>(k.tur)) {
      beklenen += 3 * n;
    } else if (const auto* j = std::get_if<KaroTuru::Jpeg>(&k.tur)) {
      ++jpeg_karo;
      if (j->serit_no < kullanim.size()) {
        auto& u = kullanim[j->serit_no];
        ++u.karo;
        u.yuva_ustu = std::max<std::uint32_t>(u.yuva_ustu, j->yuva + 1u);
      }
    }
  }
  if (g.jpegler.size() > jpeg_karo) return hata("fazla JPEG şeridi");

  if (beklenen > 0) {
    // At most 2·C·R tiles of 3·4096 bytes each: bounded by the canvas size.
    if (acik_.size() < beklenen) acik_.resize(beklenen);
    if (!acici_) acici_.reset(ZSTD_createDCtx());
    if (!acici_) return hata("zstd çözücü kurulamadı");
    // One-shot decompression writes straight into the buffer of the expected
    // size: no window of the frame's choosing is allocated, and data past it fails.
    const std::size_t r = ZSTD_decompressDCtx(acici_.get(), acik_.data(), beklenen, g.veri.data(), g.veri.size());
    if (ZSTD_isError(r)) return hata("{}", ZSTD_getErrorName(r));
    if (r < beklenen) return hata("kayıpsız veri eksik");
  }

  // Strips: only those in use are decoded, and none may be larger than the blocks
  // its tiles use need (a writer's strip has one block per tile, all of them used).
  void* jh = nullptr;
  if (seritler_.size() < g.jpegler.size()) seritler_.resize(g.jpegler.size());
  std::size_t cozulen = 0;  // strips before this one that are in use have been decoded
  auto seritler = [&]() -> Sonuc<void> {
    for (std::size_t& s = cozulen; s < g.jpegler.size(); ++s) {
      const auto& u = kullanim[s];
      if (u.karo == 0) continue;
      if (!jh) jh = jpeg_acici();
      auto b = jpeg_basligi(jh, g.jpegler[s]);
      if (!b) return hata(b.error());
      const std::uint64_t sinir = std::uint64_t{KARO} * std::min(u.karo, u.yuva_ustu);
      if (b->genislik > sinir) {
        jpeg_acici_birak();
        return hata("JPEG şeridi gereğinden büyük");
      }
      if (auto c = jpeg_ac(jh, g.jpegler[s], *b, seritler_[s]); !c) return hata(c.error());
    }
    return {};
  };
  const Sonuc<void> cozuldu = seritler();
  // Buffers of strips not decoded now are kept for later updates only while all
  // strip buffers together stay within what one update of this canvas can need;
  // otherwise a peer could leave a large strip in every slot, update after update.
  const std::size_t serit_siniri = 2 * std::size_t{sutunlar} * satirlar * KARO * KARO;
  std::size_t tutulan = 0;
  for (const auto& r : seritler_) tutulan += r.pikseller.capacity();
  if (tutulan > serit_siniri) {
    for (std::size_t i = 0; i < seritler_.size(); ++i) {
      if (i >= cozulen || kullanim[i].karo == 0) seritler_[i] = {};
    }
  }
  if (!cozuldu) return cozuldu;
  acik_boyu_ = beklenen;
  return {};
}

Sonuc<std::vector<Dikdortgen>> Tuval::karolari_yaz(const KaroGuncelleme& g) {
  // The reading half checked all of this for the update it accepted; these few
  // comparisons keep any other update within the canvas and the buffers.
  if (g.genislik != genislik || g.yukseklik != yukseklik) return hata("güncelleme tuvalle aynı boyutta değil");
  const std::uint32_t sutunlar = tavan_karo(genislik);
  const std::uint32_t satirlar = tavan_karo(yukseklik);

  // Each tile is built whole, then written row by row.
  std::vector<Dikdortgen> yazilan;
  yazilan.reserve(g.karolar.size());
  std::array<std::uint32_t, KARO * KARO> karo;
  std::size_t konum = 0;
  for (const Karo& k : g.karolar) {
    if (k.x >= sutunlar || k.y >= satirlar) return hata("karo ekran dışında");
    const std::uint32_t x0 = k.x * KARO;
    const std::uint32_t y0 = k.y * KARO;
    const std::uint32_t tw = std::min(KARO, genislik - x0);
    const std::uint32_t th = std::min(KARO, yukseklik - y0);
    const std::size_t n = std::size_t{tw} * th;
    std::uint32_t* hedef = pikseller.data() + std::size_t{y0} * genislik + x0;
    auto yaz = [&] {
      for (std::uint32_t r = 0; r < th; ++r) {
        std::memcpy(hedef + std::size_t{r} * genislik, karo.data() + std::size_t{r} * tw, std::size_t{tw} * 4);
      }
    };
    if (const auto* d = std::get_if<KaroTuru::Duz>(&k.tur)) {
      const std::uint32_t renk = d->renk & 0x00FFFFFFu;
      for (std::uint32_t r = 0; r < th; ++r) std::fill_n(hedef + std::size_t{r} * genislik, tw, renk);
    } else if (const auto* p = std::get_if<KaroTuru::Palet>(&k.tur)) {
      if (p->renk_sayisi > 256 || (p->bit != 1 && p->bit != 2 && p->bit != 4 && p->bit != 8)) {
        return hata("geçersiz palet");
      }
      const std::size_t boy = 3 * std::size_t{p->renk_sayisi} + (n * p->bit + 7) / 8;
      if (acik_boyu_ - konum < boy) return hata("kayıpsız veri eksik");
      if (!palet_coz(acik_.data() + konum, p->renk_sayisi, p->bit, n, karo.data())) return hata("palet dışı indeks");
      konum += boy;
      yaz();
    } else if (std::holds_alternative<KaroTuru::Kayipsiz>(k.tur)) {
      if (acik_boyu_ - konum < 3 * n) return hata("kayıpsız veri eksik");
      kayipsiz_coz(acik_.data() + konum, tw, th, karo.data());
      konum += 3 * n;
      yaz();
    } else if (const auto* j = std::get_if<KaroTuru::Jpeg>(&k.tur)) {
      if (j->serit_no >= g.jpegler.size() || j->serit_no >= seritler_.size()) return hata("JPEG şeridi yok");
      const JpegResim& s = seritler_[j->serit_no];
      if (s.yukseklik < th || s.genislik < std::size_t{j->yuva} * KARO + tw)
        return hata("JPEG hücresi şeridin dışında");
      for (std::uint32_t r = 0; r < th; ++r) {
        std::memcpy(hedef + std::size_t{r} * genislik,
                    s.pikseller.data() + std::size_t{r} * s.genislik + j->yuva * KARO, std::size_t{tw} * 4);
      }
    }
    yazilan.push_back({x0, y0, tw, th});
  }
  return yazilan;
}

}  // namespace cekirdek::karo
