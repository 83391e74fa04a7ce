// H.264 encoding of captured pictures on the host and decoding on the viewer.
//
// Both sides sit on OpenH264, which takes and gives I420 only; the colour
// conversions are libyuv's. A Kodlayici belongs to the capture thread and a Cozucu
// to the viewer's display pump: neither is safe for concurrent calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/yakalama.hpp"
#include "cekirdek/zaman.hpp"

class ISVCEncoder;
class ISVCDecoder;

namespace cekirdek::kodlama {

// The largest picture the encoder takes, landscape; portrait swaps the two.
inline constexpr std::uint32_t azami_uzun_kenar = 3840;
inline constexpr std::uint32_t azami_kisa_kenar = 2160;
// The bitrate ceiling the encoder is ever given, bit/s.
inline constexpr std::uint32_t azami_bit_hizi = 40'000'000;
// An instance younger than this is kept even when a setting could not be changed live.
inline constexpr std::chrono::seconds yeniden_kurma_araligi{5};

struct KodlayiciSilici {
  void operator()(ISVCEncoder* k) const;
};
struct CozucuSilici {
  void operator()(ISVCDecoder* c) const;
};
using KodlayiciPtr = std::unique_ptr<ISVCEncoder, KodlayiciSilici>;
using CozucuPtr = std::unique_ptr<ISVCDecoder, CozucuSilici>;

// A picture already in I420: three planes, each row `*_adim` bytes apart.
struct I420Resim {
  std::span<const std::uint8_t> y, u, v;
  std::uint32_t y_adim = 0;
  std::uint32_t uv_adim = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
};

struct Kodlanmis {
  Baytlar veri;  // Annex B byte stream; empty when the encoder skipped the picture
  bool anahtar = false;
};

// What a running instance is set to, read back from the library.
struct CanliAyarlar {
  int hedef_bit = 0;  // bit/s
  int azami_bit = 0;  // bit/s
  float kare_hizi = 0;
};

class Kodlayici {
 public:
  // `saat` gives the instants the rebuild rule compares; tests pass their own.
  explicit Kodlayici(std::shared_ptr<Saat> saat = gercek_saat());
  ~Kodlayici();
  Kodlayici(Kodlayici&&) noexcept;
  Kodlayici& operator=(Kodlayici&&) noexcept;

  static std::string_view ad() { return "OpenH264"; }

  // Encodes one picture, BGRA or in the I420 form of `Ekran`, at `kbit` kbit/s and
  // `fps` frames per second; a running encoder follows changes live. `anahtar` asks
  // for a key frame. Both forms of one picture give the same stream.
  Sonuc<Kodlanmis> kodla(const yakalama::Ekran& ekran, std::uint32_t kbit, std::uint8_t fps, bool anahtar);
  // The same for a picture in I420, which goes to the library as it is, without a copy.
  Sonuc<Kodlanmis> kodla(const I420Resim& resim, std::uint32_t kbit, std::uint8_t fps, bool anahtar);

  // The bitrate (kbit/s) and frame rate the instance runs at; 0 before the first call.
  std::uint32_t kbit() const { return kbit_; }
  std::uint8_t fps() const { return fps_; }
  // How many instances have been created so far (a rebuild creates one more).
  std::uint32_t ornek_sayisi() const { return ornek_sayisi_; }
  // The settings of the running instance; nothing before it was initialised.
  std::optional<CanliAyarlar> canli_ayarlar() const;

 private:
  Sonuc<void> olustur(std::uint32_t kbit, std::uint8_t fps);
  bool canli_degistir(std::uint32_t kbit, std::uint8_t fps);
  Sonuc<void> baslat(std::uint32_t genislik, std::uint32_t yukseklik);
  Sonuc<Kodlanmis> kodla_gecerli(const I420Resim& resim, std::uint32_t kbit, std::uint8_t fps, bool anahtar);

  std::shared_ptr<Saat> saat_;
  KodlayiciPtr ornek_;
  bool baslatildi_ = false;
  std::uint32_t genislik_ = 0;
  std::uint32_t yukseklik_ = 0;
  std::uint32_t kbit_ = 0;
  std::uint8_t fps_ = 0;
  Zaman olusturma_{};
  std::uint32_t ornek_sayisi_ = 0;
  std::vector<std::uint8_t> i420_;
};

// A decoded picture: 0x00RRGGBB words, row-major.
struct CozulmusKare {
  std::vector<std::uint32_t> pikseller;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
};

// No host sends more than the encoder takes; the decoder refuses anything bigger
// before it sizes its buffers.
inline constexpr std::uint32_t azami_cozulen_kenar = azami_uzun_kenar;
inline constexpr std::uint64_t azami_cozulen_alan = std::uint64_t{azami_uzun_kenar} * azami_kisa_kenar;

class Cozucu {
 public:
  static Sonuc<Cozucu> yeni();

  // Decodes the bytes of one frame; nothing when they complete no picture. After
  // an error the decoder stays usable (the next key frame recovers).
  Sonuc<std::optional<CozulmusKare>> coz(std::span<const std::uint8_t> veri);
  // Hands back the pixels of a picture no longer needed, so that the next picture
  // of the same size is written into them instead of fresh memory.
  void geri_ver(std::vector<std::uint32_t>&& pikseller) { yedek_ = std::move(pikseller); }
  // The last picture `coz` gave, converted again from the library's own copy, when no
  // `coz` call came after it; nothing otherwise. Spares keeping a copy of every picture
  // for the rare moment it is needed again.
  std::optional<CozulmusKare> son_resim();

 private:
  explicit Cozucu(CozucuPtr c) : cozucu_(std::move(c)) {}
  CozucuPtr cozucu_;
  std::vector<std::uint32_t> yedek_;
  // The planes of the last picture, owned by the library and untouched until the next
  // decoding call.
  struct Son {
    const std::uint8_t* duzlem[3];
    int adim[2];
    std::uint32_t genislik, yukseklik;
  };
  std::optional<Son> son_;
};

// Writes the 32-bit BGRX/BGRA pixels at `kaynak` (`adim` bytes from row to row;
// the fourth byte is ignored) into `hedef` as the I420 planes `Ekran::i420` holds,
// with the encoder's own conversion, in one pass over the source.
void i420_yap(const std::uint8_t* kaynak, std::size_t adim, std::uint32_t genislik, std::uint32_t yukseklik,
              Baytlar& hedef);

// True when the bytes hold an IDR slice.
bool anahtar_kare_mi(std::span<const std::uint8_t> veri);

}  // namespace cekirdek::kodlama
