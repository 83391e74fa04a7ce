// The host half of the tile codec: choosing a code per tile and writing updates.
#include "cekirdek/karo.hpp"

#include <turbojpeg.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cekirdek::karo {

void ZstdSikistiriciSil::operator()(ZSTD_CCtx_s* c) const noexcept {
  ZSTD_freeCCtx(c);
}
void ZstdAciciSil::operator()(ZSTD_DCtx_s* c) const noexcept {
  ZSTD_freeDCtx(c);
}

namespace {

struct JpegSil {
  void operator()(void* h) const noexcept { tjDestroy(h); }
};
using JpegKodlayici = std::unique_ptr<void, JpegSil>;

// Used for both the trial compression in `kodla` and the update stream, so the size measured for a
// tile comes from the same level as the stream it will join.
constexpr int zstd_seviyesi = 1;

// Per-thread codec state: creating a zstd context or a JPEG handle per tile would
// cost more than coding the tile.
struct IsParcacigiDurumu {
  // Serves `kodla` only to measure how small a tile gets; the compressed bytes are thrown away. It
  // may be null, and `kodla` then judges by the uncompressed size.
  ZstdSikistirici olcu{ZSTD_createCCtx()};
  JpegKodlayici jpeg{tjInitCompress()};
  Baytlar zstd_cikti = Baytlar(ZSTD_compressBound(3 * KARO * KARO));
  // Starts empty, grows in `jpeg_olustur` and is not shrunk. It holds the last JPEG coded on this
  // thread until the next call overwrites it.
  Baytlar jpeg_cikti;
  std::array<std::uint8_t, KARO * KARO> indeksler{};
  std::array<std::uint32_t, KARO * KARO> karo{};
};

// The state is built on a thread's first call and destroyed when that thread ends, so the
// reference must stay on the thread that asked for it.
IsParcacigiDurumu& durum() {
  thread_local IsParcacigiDurumu d;
  return d;
}

// Encodes into the thread's JPEG buffer and returns the byte count (0 on failure).
std::size_t jpeg_olustur(std::span<const std::uint32_t> p, std::uint32_t w, std::uint32_t h, int kalite) {
  auto& d = durum();
  if (!d.jpeg || w == 0 || h == 0 || p.size() < std::size_t{w} * h) return 0;
  const int ornekleme = kalite < JPEG_IYI_KALITE ? TJSAMP_420 : TJSAMP_444;
  const unsigned long sinir = tjBufSize(static_cast<int>(w), static_cast<int>(h), ornekleme);
  // TJFLAG_NOREALLOC forbids the library to grow the buffer, so it must hold the worst case for
  // this size and subsampling before the call.
  if (d.jpeg_cikti.size() < sinir) d.jpeg_cikti.resize(sinir);
  unsigned char* cikti = d.jpeg_cikti.data();
  unsigned long boyut = 0;
  // 0x00RRGGBB words are B, G, R, X bytes in memory.
  if (tjCompress2(d.jpeg.get(), reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(w),
                  static_cast<int>(w * 4), static_cast<int>(h), TJPF_BGRX, &cikti, &boyut, ornekleme, kalite,
                  TJFLAG_NOREALLOC) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(boyut);
}

// Only widths that divide 8 are used, so an index never straddles two bytes: 3 colours take 2
// bits, 5 take 4 and 17 take 8.
std::uint8_t bit_genisligi(std::size_t renk) {
  return renk <= 2 ? 1 : renk <= 4 ? 2 : renk <= 16 ? 4 : 8;
}

// Palette data: the colours as B, G, R, then the indices packed most significant bit first.
Baytlar palet_verisi(const std::uint32_t* palet, std::size_t renk, const std::uint8_t* indeks, std::size_t n,
                     std::uint8_t bit) {
  // Three bytes per colour, then the indices rounded up to whole bytes: 5 colours and 4096 pixels
  // at 4 bits give 15 + 2048 = 2063 bytes.
  Baytlar v(3 * renk + (n * bit + 7) / 8, 0);
  std::uint8_t* o = v.data();
  for (std::size_t i = 0; i < renk; ++i) {
    *o++ = static_cast<std::uint8_t>(palet[i]);
    *o++ = static_cast<std::uint8_t>(palet[i] >> 8);
    *o++ = static_cast<std::uint8_t>(palet[i] >> 16);
  }
  if (bit == 8) {
    std::memcpy(o, indeks, n);
    return v;
  }
  const std::size_t her_bayt = 8 / bit;
  const std::size_t tam = n / her_bayt;
  for (std::size_t b = 0; b < tam; ++b) {
    const std::uint8_t* s = indeks + b * her_bayt;
    // Each step pushes the earlier indices up, so the first one ends in the top bits: at 2 bits,
    // 1, 0, 3, 2 become 01 00 11 10, or 0x4E.
    std::uint8_t x = 0;
    for (std::size_t k = 0; k < her_bayt; ++k) x = static_cast<std::uint8_t>((x << bit) | s[k]);
    o[b] = x;
  }
  if (tam * her_bayt < n) {
    std::uint8_t x = 0;
    std::size_t k = 0;
    for (std::size_t i = tam * her_bayt; i < n; ++i, ++k) x = static_cast<std::uint8_t>((x << bit) | indeks[i]);
    // A partly filled last byte is shifted so that its indices also start at the top bit. With 10
    // pixels at 1 bit, two indices remain; if both are 1, x is 3 and is shifted by 6 to 0xC0.
    o[tam] = static_cast<std::uint8_t>(x << (bit * (her_bayt - k)));
  }
  return v;
}

// Planes of blue, green and red, each byte minus its left neighbour (the pixel
// above at a row start, 0 at the very first pixel).
Baytlar duzlemler(const std::uint32_t* p, std::uint32_t tw, std::uint32_t th) {
  const std::size_t n = std::size_t{tw} * th;
  Baytlar v(3 * n);
  std::uint8_t* m = v.data();
  std::uint8_t* y = m + n;
  std::uint8_t* k = y + n;
  for (std::uint32_t r = 0; r < th; ++r) {
    const std::uint32_t* s = p + std::size_t{r} * tw;
    const std::size_t i = std::size_t{r} * tw;
    const std::uint32_t ust = r == 0 ? 0 : s[-static_cast<std::ptrdiff_t>(tw)];
    // Only the low byte of the difference is kept, so it wraps modulo 256 and adding it back
    // modulo 256 restores the value: blue 3 after blue 250 is stored as 9. Borrows run upwards
    // only, so the colour bytes above need no masking first.
    m[i] = static_cast<std::uint8_t>(s[0] - ust);
    y[i] = static_cast<std::uint8_t>((s[0] >> 8) - (ust >> 8));
    k[i] = static_cast<std::uint8_t>((s[0] >> 16) - (ust >> 16));
    for (std::uint32_t c = 1; c < tw; ++c) {
      m[i + c] = static_cast<std::uint8_t>(s[c] - s[c - 1]);
      y[i + c] = static_cast<std::uint8_t>((s[c] >> 8) - (s[c - 1] >> 8));
      k[i + c] = static_cast<std::uint8_t>((s[c] >> 16) - (s[c - 1] >> 16));
    }
  }
  return v;
}

// Holds at most one idle context per thread: `bitir` puts it here and `yeni` takes it out. While a
// writer has it, the slot is empty, so a second writer on the same thread creates its own.
ZstdSikistirici& yedek_sikistirici() {
  thread_local ZstdSikistirici c;
  return c;
}

[[noreturn]] void zstd_kurulamadi() {
  std::fputs("zstd kurulamadı\n", stderr);
  std::abort();
}

}  // namespace

// Copies the bytes out of the thread's buffer, so the result outlives the next encoding. It is
// empty when `jpeg_olustur` fails.
Baytlar jpeg_kodla(std::span<const std::uint32_t> pikseller, std::uint32_t genislik, std::uint32_t yukseklik,
                   int kalite) {
  const std::size_t n = jpeg_olustur(pikseller, genislik, yukseklik, kalite);
  const auto& c = durum().jpeg_cikti;
  return Baytlar(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n));
}

// Tries the codes from cheapest to dearest: one colour, a palette of up to 256 colours, then
// lossless planes or JPEG. `p` must hold at least one pixel and tw * th in all, as 0x00RRGGBB: the
// value 0xFFFFFFFF marks empty hash slots and "no previous pixel" below. A JPEG result carries
// only its size, so the caller must still have the pixels.
KaroKodu kodla(std::span<const std::uint32_t> p, std::uint32_t tw, std::uint32_t th) {
  const std::size_t n = std::size_t{tw} * th;
  const std::uint32_t ilk = p[0];
  std::size_t i = 1;
  while (i < n && p[i] == ilk) ++i;
  if (i == n) return KaroKodu::Duz{ilk};

  auto& d = durum();
  // Palette attempt: open addressing on 1024 slots, golden-ratio hash, linear
  // probing; runs of one colour skip the lookup. The tile grid caps n at 4096;
  // larger pictures fall back to a buffer of their own.
  std::vector<std::uint8_t> buyuk;
  std::uint8_t* indeks = d.indeksler.data();
  if (n > d.indeksler.size()) {
    buyuk.resize(n);
    indeks = buyuk.data();
  }
  std::array<std::uint32_t, 1024> yuva;
  // Left unset on purpose of speed alone: an entry is read only after its slot in `yuva` matched a
  // colour, and both are written together.
  std::array<std::uint8_t, 1024> yuva_indeksi;
  yuva.fill(0xFFFFFFFFu);
  std::array<std::uint32_t, 256> palet;
  std::size_t renk = 0;
  std::uint32_t onceki = 0xFFFFFFFFu;
  std::uint8_t simdiki = 0;
  bool palet_olur = true;
  for (std::size_t k = 0; k < n && palet_olur; ++k) {
    const std::uint32_t px = p[k];
    if (px != onceki) {
      // The top 10 bits of the 32-bit product choose one of the 1024 slots: colour 1 gives
      // 0x9E3779B1 >> 22 = 632. At most 256 slots are ever filled, so probing always meets the
      // colour or an empty slot.
      std::uint32_t s = (px * 0x9E3779B1u) >> 22;
      for (;;) {
        if (yuva[s] == px) {
          simdiki = yuva_indeksi[s];
          break;
        }
        if (yuva[s] == 0xFFFFFFFFu) {
          // Only a 257th distinct colour ends the attempt; 256 colours still have indices 0 to
          // 255, which fit a byte.
          if (renk == 256) {
            palet_olur = false;
            break;
          }
          yuva[s] = px;
          yuva_indeksi[s] = static_cast<std::uint8_t>(renk);
          simdiki = static_cast<std::uint8_t>(renk);
          palet[renk++] = px;
          break;
        }
        s = (s + 1) & 1023;
      }
      onceki = px;
    }
    indeks[k] = simdiki;
  }
  if (palet_olur) {
    const std::uint8_t b = bit_genisligi(renk);
    return KaroKodu::Palet{b, static_cast<std::uint16_t>(renk), palet_verisi(palet.data(), renk, indeks, n, b)};
  }

  Baytlar duz = duzlemler(p.data(), tw, th);
  std::size_t s = duz.size();
  // The planes are compressed here just to learn their size. They are returned uncompressed,
  // because the writer compresses them again inside the update's common stream. If compression
  // fails, the plain size counts.
  if (d.olcu) {
    if (d.zstd_cikti.size() < ZSTD_compressBound(duz.size())) d.zstd_cikti.resize(ZSTD_compressBound(duz.size()));
    const std::size_t r = ZSTD_compressCCtx(d.olcu.get(), d.zstd_cikti.data(), d.zstd_cikti.size(), duz.data(),
                                            duz.size(), zstd_seviyesi);
    if (!ZSTD_isError(r)) s = r;
  }
  // Tiles that already compress to this size or less skip the JPEG trial and stay lossless. Above
  // it, JPEG has to be less than half the size: 9000 bytes against 4000 passes, against 4500 does
  // not.
  if (s > JPEG_DENEME_ESIGI) {
    const std::size_t j = jpeg_olustur(p, tw, th, JPEG_ILK_KALITE);
    if (s > 2 * j) return KaroKodu::Jpeg{j};
  }
  return KaroKodu::Kayipsiz{std::move(duz)};
}

// ---------------------------------------------------------------- update writer

GuncellemeYazici GuncellemeYazici::yeni(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar) {
  GuncellemeYazici y;
  y.guncelleme_.genislik = genislik;
  y.guncelleme_.yukseklik = yukseklik;
  y.guncelleme_.kopyalar = std::move(kopyalar);
  // A finished writer leaves its context to the next one on the same thread:
  // a fresh context allocates and faults in its tables every frame.
  y.sikistirici_ = std::move(yedek_sikistirici());
  if (y.sikistirici_) {
    // Clears both an unfinished frame and the old parameters, which is why the level is set again
    // below for reused and new contexts alike.
    ZSTD_CCtx_reset(y.sikistirici_.get(), ZSTD_reset_session_and_parameters);
  } else {
    y.sikistirici_.reset(ZSTD_createCCtx());
  }
  if (!y.sikistirici_ ||
      ZSTD_isError(ZSTD_CCtx_setParameter(y.sikistirici_.get(), ZSTD_c_compressionLevel, zstd_seviyesi))) {
    zstd_kurulamadi();
  }
  return y;
}

// Appends `veri` to the single zstd frame that all tiles of the update share. `veri_boyu_` counts
// the bytes really written, while the vector is usually longer; `bitir` cuts it to that length.
// `son` is a ZSTD_EndDirective passed as an int.
void GuncellemeYazici::sikistir(std::span<const std::uint8_t> veri, int son) {
  auto& cikti = guncelleme_.veri;
  ZSTD_inBuffer girdi{veri.data(), veri.size(), 0};
  for (;;) {
    // Room for the worst case of this input plus a block header, grown geometrically
    // so that flushing after every tile does not reallocate every time.
    const std::size_t gerek = veri_boyu_ + ZSTD_compressBound(girdi.size - girdi.pos) + 64;
    if (cikti.size() < gerek) cikti.resize(std::max(gerek, cikti.size() * 2));
    ZSTD_outBuffer o{cikti.data(), cikti.size(), veri_boyu_};
    const std::size_t kalan = ZSTD_compressStream2(sikistirici_.get(), &o, &girdi, static_cast<ZSTD_EndDirective>(son));
    veri_boyu_ = o.pos;
    if (ZSTD_isError(kalan)) {
      if (son == ZSTD_e_end) veri_boyu_ = 0;  // a broken frame is dropped; the canvas then refuses the update
      return;
    }
    // A non-zero result means that zstd still holds output. The loop then makes room behind the
    // new `veri_boyu_` and calls again until the input is used up and everything is flushed.
    if (kalan == 0 && girdi.pos == girdi.size) return;
  }
}

// The entries built here hold no offset into the stream, so a tile's data and its entry must be
// appended in the same order. A solid colour travels in the entry itself and leaves the stream
// alone. A JPEG code matches no branch and adds nothing; such tiles go through `jpeg` with their
// pixels.
void GuncellemeYazici::ekle(std::uint16_t x, std::uint16_t y, const KaroKodu& kod) {
  std::visit(
      [&](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        if constexpr (std::same_as<T, KaroKodu::Duz>) {
          guncelleme_.karolar.push_back(Karo{x, y, KaroTuru::Duz{k.renk}});
        } else if constexpr (std::same_as<T, KaroKodu::Palet>) {
          sikistir(k.veri, ZSTD_e_flush);
          veri_var_ = true;
          guncelleme_.karolar.push_back(Karo{x, y, KaroTuru::Palet{k.renk_sayisi, k.bit}});
        } else if constexpr (std::same_as<T, KaroKodu::Kayipsiz>) {
          sikistir(k.veri, ZSTD_e_flush);
          veri_var_ = true;
          guncelleme_.karolar.push_back(Karo{x, y, KaroTuru::Kayipsiz{}});
        }
      },
      static_cast<const KaroKodu::variant&>(kod));
}

void GuncellemeYazici::karo_ekle(std::span<const std::uint32_t> resim, std::uint16_t x, std::uint16_t y) {
  const std::uint32_t w = guncelleme_.genislik;
  const std::uint32_t h = guncelleme_.yukseklik;
  const std::uint32_t x0 = std::uint32_t{x} * KARO;
  const std::uint32_t y0 = std::uint32_t{y} * KARO;
  // `x` and `y` count tiles, not pixels. With a width of 0 the first test already returns, so the
  // division is never by zero; dividing also avoids an overflow of w * h.
  if (x0 >= w || y0 >= h || resim.size() / w < h) return;
  const std::uint32_t tw = std::min(KARO, w - x0);
  const std::uint32_t th = std::min(KARO, h - y0);
  // The tile is packed with a row stride of `tw`, as `kodla` expects. In a picture 200 wide, tile
  // 3 starts at pixel 192 and has tw = 8.
  auto& karo = durum().karo;
  for (std::uint32_t r = 0; r < th; ++r) {
    std::memcpy(karo.data() + std::size_t{r} * tw, resim.data() + std::size_t{y0 + r} * w + x0, std::size_t{tw} * 4);
  }
  const std::span<const std::uint32_t> p(karo.data(), std::size_t{tw} * th);
  KaroKodu kod = kodla(p, tw, th);
  if (const auto* j = std::get_if<KaroKodu::Jpeg>(&kod)) {
    jpeg(x, y, p, tw, th, false, j->boyut);
  } else {
    ekle(x, y, kod);
  }
}

void GuncellemeYazici::jpeg(std::uint16_t x, std::uint16_t y, std::span<const std::uint32_t> p, std::uint32_t tw,
                            std::uint32_t th, bool iyilestirme, std::size_t tahmin) {
  // The index is taken before the entry is added below, so it names that entry. The pixels wait
  // here until `bitir`, when `seritler` codes them and replaces the entry's 0, 0 by the real
  // position.
  Blok b{guncelleme_.karolar.size(), std::vector<std::uint32_t>(KARO * KARO)};
  if (tw > 0 && th > 0 && p.size() >= std::size_t{tw} * th) {
    // Columns past the tile repeat its last column, rows past it its last row.
    for (std::uint32_t i = 0; i < KARO; ++i) {
      const std::uint32_t* s = p.data() + std::size_t{std::min(i, th - 1)} * tw;
      std::uint32_t* o = b.pikseller.data() + std::size_t{i} * KARO;
      for (std::uint32_t j = 0; j < KARO; ++j) o[j] = s[std::min(j, tw - 1)];
    }
  }
  (iyilestirme ? jpeg90_ : jpeg70_).push_back(std::move(b));
  guncelleme_.karolar.push_back(Karo{x, y, KaroTuru::Jpeg{0, 0}});
  jpeg_tahmini_ += tahmin;
}

void GuncellemeYazici::seritler(std::vector<Blok>& bloklar, int kalite) {
  std::vector<std::uint32_t> resim;
  for (std::size_t bas = 0; bas < bloklar.size(); bas += SERIT_AZAMI_BLOK) {
    // The last strip may be shorter: with a limit of 16, 40 blocks would make strips of 16, 16 and
    // 8.
    const std::size_t k = std::min<std::size_t>(SERIT_AZAMI_BLOK, bloklar.size() - bas);
    const std::size_t w = k * KARO;
    resim.resize(w * KARO);
    // The strip's index is the list's length before it is added. Both qualities share the list, so
    // the second call of `seritler` continues the numbering of the first.
    const auto serit = static_cast<std::uint16_t>(guncelleme_.jpegler.size());
    for (std::size_t j = 0; j < k; ++j) {
      const Blok& b = bloklar[bas + j];
      for (std::uint32_t r = 0; r < KARO; ++r) {
        std::memcpy(resim.data() + r * w + j * KARO, b.pikseller.data() + r * KARO, KARO * 4);
      }
      guncelleme_.karolar[b.karo].tur = KaroTuru::Jpeg{serit, static_cast<std::uint16_t>(j)};
    }
    guncelleme_.jpegler.push_back(jpeg_kodla(resim, static_cast<std::uint32_t>(w), KARO, kalite));
  }
}

KaroGuncelleme GuncellemeYazici::bitir() && {
  // Ending the frame writes its last bytes, so it must come before the vector is cut to
  // `veri_boyu_`.
  sikistir({}, ZSTD_e_end);
  guncelleme_.veri.resize(veri_boyu_);
  seritler(jpeg70_, JPEG_ILK_KALITE);
  seritler(jpeg90_, JPEG_IYI_KALITE);
  // Even a frame without content has a few bytes; an update with no palette or lossless tile
  // carries none.
  if (!veri_var_) guncelleme_.veri.clear();
  // If the slot is already taken by another writer's context, this one is freed with the writer.
  if (!yedek_sikistirici()) yedek_sikistirici() = std::move(sikistirici_);
  return std::move(guncelleme_);
}

}  // namespace cekirdek::karo
