// What a host needs of a screen source.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cekirdek/ikili.hpp"
#include "cekirdek/karo.hpp"

namespace cekirdek::yakalama {

// One display as the host reports it, in points of the global display space whose
// origin is the main display's top-left corner.
struct EkranBilgisi {
  std::string ad;  // "Ekran {}" with the 1-based position in the list
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  bool ana = false;  // the main display
  CEKIRDEK_KAYIT(EkranBilgisi, ad, x, y, genislik, yukseklik, ana);
};

// Asks the system to back the bytes [p, p + bayt) with huge pages where it can; a
// hint that changes no content. Touching a new 1920×1080 picture then costs a few
// page faults instead of two thousand.
void iri_sayfa_iste(void* p, std::size_t bayt);

// Room for `n` elements in an empty `v`, in huge pages where the system has them.
template <class T>
void iri_ayir(std::vector<T>& v, std::size_t n) {
  if (v.capacity() >= n) return;
  v.reserve(n);
  iri_sayfa_iste(v.data(), n * sizeof(T));
}

// One captured picture: BGRA bytes row by row without gaps, or, from a source
// asked for I420 (`Yakalayici::i420_iste`), the encoder's planes converted straight
// from the source's own buffer: `veri` is then empty and `i420` holds the Y rows
// (genislik each), then U and V (ceil(genislik/2) × ceil(yukseklik/2) each).
struct Ekran {
  Baytlar veri;  // genislik × yukseklik × 4 bytes
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  Baytlar i420;
  // Where it may differ from the previous picture the same source delivered, when
  // the source knows (the system told it what changed); absent, anywhere.
  std::optional<std::vector<karo::Dikdortgen>> degisen;
};

// A screen source. Not safe for concurrent calls: the host reaches it through one
// mutex, and the capture thread holds that mutex across one `yakala`.
class Yakalayici {
 public:
  virtual ~Yakalayici() = default;

  // The newest picture of the selected screen; nothing when none arrived within
  // the time-out; an error when the source cannot be started.
  virtual Sonuc<std::optional<Ekran>> yakala(std::chrono::milliseconds zaman_asimi) = 0;
  // The displays in the order `sec` indexes; may be empty.
  virtual std::vector<EkranBilgisi> ekranlar() = 0;
  // Selects the screen to capture; an index past the list fails with "böyle bir ekran yok".
  virtual Sonuc<void> sec(std::size_t sira) = 0;
  virtual std::size_t secili() = 0;
  // A generation number of the screen layout; a change makes the session resend the list.
  virtual std::uint32_t ekran_surumu() { return 0; }
  // The next pictures include one of the screen as it is now, changed or not: a new
  // session starts from a whole picture even on a screen that stands still. Sources
  // that deliver every picture anyway need nothing.
  virtual void tazele() {}
  // Whether the consumer wants the next pictures in I420 (the H.264 encoder's
  // input) rather than BGRA. A source that cannot deliver I420 ignores it, so a
  // consumer takes both forms; one that can switches from its next grab on.
  virtual void i420_iste(bool /*i420*/) {}
  // The viewer's usable window size in pixels, at most 7680×4320.
  virtual void goruntuleyici_ekrani(std::uint32_t /*genislik*/, std::uint32_t /*yukseklik*/) {}
  // Hands back a picture the caller is done with, so that the source can fill its
  // memory again instead of allocating and writing a whole new picture.
  virtual void geri_ver(Ekran /*ekran*/) {}
  // Gets ready to capture while nobody is connected, so that a session's first
  // picture does not wait for the source to be built: opens what it can without
  // capturing anything and without asking the user. Capture itself starts with
  // the first `yakala`. A source that fails here tries again then.
  virtual void hazirla() {}
};

// The synthetic screen of headless hosts, tests and demos: a blue-green gradient
// tinted red by the selected screen, with a white square that jumps 7 pixels right
// and 3 down per picture. Width and height must be at least 9.
class SentetikKaynak final : public Yakalayici {
 public:
  SentetikKaynak(std::size_t ekran_sayisi, std::size_t secili, std::uint32_t genislik, std::uint32_t yukseklik,
                 std::uint32_t sayac = 0)
      : ekran_sayisi_(ekran_sayisi), secili_(secili), genislik_(genislik), yukseklik_(yukseklik), sayac_(sayac) {}

  // Waits min(time-out, 5 ms), then always returns a new picture.
  Sonuc<std::optional<Ekran>> yakala(std::chrono::milliseconds zaman_asimi) override;
  // Empty for zero or one screen; otherwise the screens side by side, the first main.
  std::vector<EkranBilgisi> ekranlar() override;
  Sonuc<void> sec(std::size_t sira) override;
  std::size_t secili() override { return secili_; }

  // Pictures produced so far (wraps at 2^32).
  std::uint32_t sayac() const { return sayac_; }
  // The picture `yakala` would produce next, without waiting or counting.
  Ekran resim() const;

 private:
  std::size_t ekran_sayisi_;
  std::size_t secili_;
  std::uint32_t genislik_;
  std::uint32_t yukseklik_;
  std::uint32_t sayac_;
};

// Resizes a picture by `oran` for the H.264 path: each side becomes
// trunc(side × oran), at least 16, rounded down to even; alpha ends up 255.
// A factor that keeps both sides gives a copy.
Ekran kucult(const Ekran& ekran, float oran);

}  // namespace cekirdek::yakalama
