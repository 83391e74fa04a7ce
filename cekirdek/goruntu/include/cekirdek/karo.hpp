// The tile codec of screen pictures: 64×64 tiles sent as a solid colour, a palette,
// lossless planes or JPEG, batched with copy rectangles into one tile update, and
// the canvas that updates are applied to.
//
// Pixels are row-major 32-bit values 0x00RRGGBB (blue in bits 0–7); captured BGRA
// bytes become pixels by taking bytes 0, 1 and 2. Every update carries the data of
// its palette and lossless tiles in one zstd frame (`veri`) and its JPEG tiles in
// strips of up to 256 blocks, 64 pixels high (`jpegler`).
//
// `kodla`, `jpeg_kodla`, `jpeg_coz` and `GuncellemeYazici` may run on any thread;
// each thread keeps its own codec handles. A `Tuval` belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace cekirdek::karo {

inline constexpr std::uint32_t KARO = 64;  // tile side in pixels

// Limits the decoders enforce before allocating anything.
inline constexpr std::uint32_t AZAMI_GENISLIK = 7680;
inline constexpr std::uint32_t AZAMI_YUKSEKLIK = 4320;
inline constexpr std::uint32_t SERIT_AZAMI_BLOK = 256;
inline constexpr std::uint32_t JPEG_AZAMI_GENISLIK = KARO * SERIT_AZAMI_BLOK;  // 16384
inline constexpr std::uint32_t JPEG_AZAMI_YUKSEKLIK = KARO;
// Above this many compressed lossless bytes a tile is tried as JPEG.
inline constexpr std::size_t JPEG_DENEME_ESIGI = 2500;
inline constexpr int JPEG_ILK_KALITE = 70;
inline constexpr int JPEG_IYI_KALITE = 90;

// Copies the area at (kaynak_x, kaynak_y) to (hedef_x, hedef_y) within one picture.
struct Kopya {
  std::uint32_t kaynak_x = 0;
  std::uint32_t kaynak_y = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::uint32_t hedef_x = 0;
  std::uint32_t hedef_y = 0;
  CEKIRDEK_KAYIT(Kopya, kaynak_x, kaynak_y, genislik, yukseklik, hedef_x, hedef_y);
};

struct KaroTurleri {
  // The whole tile is one colour (readers use the low 24 bits).
  struct Duz {
    std::uint32_t renk = 0;
    CEKIRDEK_KAYIT(Duz, renk);
  };
  // 2..256 colours and indices of 1, 2, 4 or 8 bits, in `veri`.
  struct Palet {
    std::uint16_t renk_sayisi = 0;
    std::uint8_t bit = 0;
    CEKIRDEK_KAYIT(Palet, renk_sayisi, bit);
  };
  // Three predicted planes (blue, green, red) in `veri`.
  struct Kayipsiz {
    CEKIRDEK_KAYIT(Kayipsiz);
  };
  // Block `yuva` of strip `serit_no` in `jpegler`.
  struct Jpeg {
    std::uint16_t serit_no = 0;
    std::uint16_t yuva = 0;
    CEKIRDEK_KAYIT(Jpeg, serit_no, yuva);
  };
};

struct KaroTuru : KaroTurleri,
                  std::variant<KaroTurleri::Duz, KaroTurleri::Palet, KaroTurleri::Kayipsiz, KaroTurleri::Jpeg> {
  using variant::variant;
};

// Tile (x, y) covers columns 64x .. min(64x+64, W) and rows 64y .. min(64y+64, H).
struct Karo {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  KaroTuru tur;
  CEKIRDEK_KAYIT(Karo, x, y, tur);
};

// Everything that changed in one captured picture; copies apply before tiles.
struct KaroGuncelleme {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::vector<Kopya> kopyalar;
  std::vector<Karo> karolar;
  Baytlar veri;                  // one zstd frame, empty when no palette or lossless tile
  std::vector<Baytlar> jpegler;  // quality-70 strips first, then quality-90 ones
  CEKIRDEK_KAYIT(KaroGuncelleme, genislik, yukseklik, kopyalar, karolar, veri, jpegler);
};

// The code `kodla` chooses for one tile.
struct KaroKoduTurleri {
  struct Duz {
    std::uint32_t renk = 0;
  };
  struct Palet {
    std::uint8_t bit = 0;
    std::uint16_t renk_sayisi = 0;
    Baytlar veri;  // palette (B, G, R per entry) then packed indices
  };
  struct Kayipsiz {
    Baytlar veri;  // uncompressed planes
  };
  // Send as JPEG; `boyut` is the quality-70 size of the tile alone, an estimate.
  struct Jpeg {
    std::size_t boyut = 0;
  };
};
struct KaroKodu
    : KaroKoduTurleri,
      std::variant<KaroKoduTurleri::Duz, KaroKoduTurleri::Palet, KaroKoduTurleri::Kayipsiz, KaroKoduTurleri::Jpeg> {
  using variant::variant;
};

// Codes one tile of genislik × yukseklik ≥ 1 pixels.
KaroKodu kodla(std::span<const std::uint32_t> pikseller, std::uint32_t genislik, std::uint32_t yukseklik);

// JPEG of the pixels' RGB at `kalite`: 4:2:0 below 90, 4:4:4 from 90. An encoder
// failure gives what was produced, possibly nothing.
Baytlar jpeg_kodla(std::span<const std::uint32_t> pikseller, std::uint32_t genislik, std::uint32_t yukseklik,
                   int kalite);

struct JpegResim {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::vector<std::uint32_t> pikseller;
};

// Decodes one strip; anything over 16384×64 is refused before decoding.
Sonuc<JpegResim> jpeg_coz(std::span<const std::uint8_t> veri);

struct ZstdSikistiriciSil {
  void operator()(ZSTD_CCtx_s* c) const noexcept;
};
using ZstdSikistirici = std::unique_ptr<ZSTD_CCtx_s, ZstdSikistiriciSil>;
struct ZstdAciciSil {
  void operator()(ZSTD_DCtx_s* c) const noexcept;
};
using ZstdAcici = std::unique_ptr<ZSTD_DCtx_s, ZstdAciciSil>;

// Builds one update: tiles in the order added, palette and lossless data streamed
// into one zstd frame that is flushed after every tile (so its size is known for the
// planner's budget), JPEG tiles queued and encoded into strips by `bitir`.
class GuncellemeYazici {
 public:
  static GuncellemeYazici yeni(std::uint32_t genislik, std::uint32_t yukseklik, std::vector<Kopya> kopyalar);

  // Adds a tile coded as Duz, Palet or Kayipsiz. A Jpeg code is the caller's cue to
  // use `jpeg` with the pixels; here it is ignored.
  void ekle(std::uint16_t x, std::uint16_t y, const KaroKodu& kod);
  // Codes tile (x, y) of a picture of the update's size and adds it; JPEG tiles go
  // to the first pass.
  void karo_ekle(std::span<const std::uint32_t> resim, std::uint16_t x, std::uint16_t y);
  // Queues a JPEG tile of tw×th pixels, refined (quality 90) or first-pass (70).
  void jpeg(std::uint16_t x, std::uint16_t y, std::span<const std::uint32_t> pikseller, std::uint32_t tw,
            std::uint32_t th, bool iyilestirme, std::size_t tahmin);

  std::size_t karo_sayisi() const { return guncelleme_.karolar.size(); }
  std::size_t sikistirilmis() const { return veri_boyu_; }
  std::size_t jpeg_tahmini() const { return jpeg_tahmini_; }
  std::size_t kopya_sayisi() const { return guncelleme_.kopyalar.size(); }

  KaroGuncelleme bitir() &&;

 private:
  struct Blok {
    std::size_t karo;                      // position in karolar
    std::vector<std::uint32_t> pikseller;  // 64×64
  };

  void sikistir(std::span<const std::uint8_t> veri, int son);
  void seritler(std::vector<Blok>& bloklar, int kalite);

  KaroGuncelleme guncelleme_;
  ZstdSikistirici sikistirici_;
  std::size_t veri_boyu_ = 0;
  bool veri_var_ = false;
  std::vector<Blok> jpeg70_;
  std::vector<Blok> jpeg90_;
  std::size_t jpeg_tahmini_ = 0;
};

// A rectangle of the canvas, in pixels. Among a canvas's changes, `kaynak` marks a
// copy's target: where its pixels lay just before (a viewer may move what it derived
// from them rather than derive it anew).
struct Dikdortgen {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> kaynak = std::nullopt;
  bool operator==(const Dikdortgen&) const = default;
};

// The picture updates are applied to. Tiles are applied in two halves: a serial
// check that reads the peer's bytes (`karolari_oku`: every check that does not
// need tile pixels, decompression, strip decoding) and an apply on what it left
// (`karolari_yaz`), which writes the tiles and tells which rectangles changed.
class Tuval {
 public:
  std::vector<std::uint32_t> pikseller;  // genislik × yukseklik
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;

  // Resizes to the update, applies its copies, then its tiles. `degisen`, when
  // given, receives what changed: the whole canvas after a change of size, else
  // each copy's target (with its source), then each tile written.
  Sonuc<void> uygula(const KaroGuncelleme& g, std::vector<Dikdortgen>* degisen = nullptr);
  // Applies only the tiles of an update of the canvas's own size: both halves.
  Sonuc<void> karolari_uygula(const KaroGuncelleme& g);
  // Checks the tiles of an update of the canvas's own size against the canvas,
  // the strips and the data, decompresses the palette and lossless data and
  // decodes the strips in use. Writes no pixel.
  Sonuc<void> karolari_oku(const KaroGuncelleme& g);
  // Builds and writes the tiles of the update `karolari_oku` last accepted and
  // returns their rectangles, in order. A palette index past its palette, a
  // missing strip or a JPEG cell outside its strip ends it with the tiles before
  // it written. Given any other update it stays within the canvas and its buffers.
  Sonuc<std::vector<Dikdortgen>> karolari_yaz(const KaroGuncelleme& g);
  // Changes the size, rescaling the old picture by nearest neighbour.
  void boyutla(std::uint32_t w, std::uint32_t h);
  Sonuc<void> kopyala(const Kopya& k);

 private:
  ZstdAcici acici_;
  Baytlar acik_;                     // decompressed palette and lossless data, reused between updates
  std::size_t acik_boyu_ = 0;        // bytes of it the last accepted update filled
  std::vector<JpegResim> seritler_;  // decoded strips, reused between updates
};

}  // namespace cekirdek::karo
