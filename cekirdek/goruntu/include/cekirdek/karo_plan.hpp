// The host's tile planner: for each captured picture, which tiles changed, which
// areas only scrolled, what to send within a byte budget (a tile that changed after
// standing still first, then oldest change first),
// when to refine JPEG tiles, and what to resend after a lost update.
//
// One planner belongs to the capture-and-encode thread. Each pass: report
// acknowledgements (`alindi`) and losses (`kayboldu`), hand in a new picture if
// one was captured (`ekran`), then ask for an update (`guncelleme`) with the next
// tile sequence number and a budget of at least 8192 bytes. `ekran` uses up to
// four short-lived threads for conversion and hashing, and scroll detection its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/karo.hpp"
#include "cekirdek/kaydirma.hpp"
#include "cekirdek/yakalama.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::karo_plan {

// A tile still JPEG-approximate this long after its last change is refined.
inline constexpr std::chrono::milliseconds IYILESTIRME_BEKLEMESI{300};
inline constexpr std::size_t AZAMI_GECMIS = 512;
// Scroll detection runs only when more tiles than this changed.
inline constexpr std::size_t KAYDIRMA_ESIGI = 5;
// A tile that changes after standing still this long goes out ahead of the tiles that
// keep changing: a small change beside a moving picture does not queue behind it.
inline constexpr std::chrono::milliseconds ONCELIK_SAKINLIGI{100};

// The 64-bit hash of tile (tx, ty) of a W×H picture.
std::uint64_t karo_ozeti(std::span<const std::uint32_t> pikseller, std::uint32_t W, std::uint32_t H, std::uint32_t tx,
                         std::uint32_t ty);

struct KaroDurumu {
  Zaman degisti{};                    // last change of the hash
  std::optional<Zaman> bekliyor;      // waiting to be sent since; absent when in step
  std::uint64_t ozet = 0;             // hash in the newest picture
  std::uint64_t gonderilen_ozet = 0;  // hash when last sent or found in step
  bool zorla = false;                 // send whatever the comparison says
  std::uint8_t jpeg_adimi = 0;        // viewer's copy: 0 exact, 1 JPEG q70, 2 JPEG q90
  bool oncelikli = false;             // changed after standing still; goes out first
};

struct Gonderilen {
  std::vector<std::uint32_t> karolar;
  std::vector<karo::Kopya> kopyalar;
  std::uint32_t sira = 0;
  bool alindi = false;
};

class KaroKodlayici {
 public:
  static KaroKodlayici yeni() { return {}; }

  // Puts the memory for W×H pictures in place ahead of the first picture of a new
  // planner, which then costs what a later one does; the first picture is still
  // taken as new everywhere, whatever its size.
  void hazirla(std::uint32_t W, std::uint32_t H);
  // Takes a new picture. Where it names what changed (`degisen`), the rest must
  // equal the picture handed in before it; the planner then looks only there.
  void ekran(const yakalama::Ekran& resim, Zaman simdi);
  // The next update, or nothing when nothing is waiting.
  std::optional<karo::KaroGuncelleme> guncelleme(std::uint32_t sira, std::size_t butce, Zaman simdi);
  void alindi(std::uint32_t sira);
  // The update was lost: its tiles and every copy destination since are resent.
  void kayboldu(std::uint32_t sira, Zaman simdi);

  // Indices of the tiles a pixel rectangle touches, row by row.
  static std::vector<std::uint32_t> dikdortgen_karolari(std::uint32_t W, std::size_t karo_sayisi, std::uint32_t x,
                                                        std::uint32_t y, std::uint32_t w, std::uint32_t h);

  const karo::Tuval& tuval() const { return tuval_; }
  const std::vector<KaroDurumu>& durumlar() const { return durumlar_; }
  const std::deque<Gonderilen>& gonderilenler() const { return gonderilenler_; }

 private:
  KaroKodlayici() = default;

  bool tuvalle_ayni(std::uint32_t indeks) const;
  // Writes the row signatures of tile (tx, ty) of picture `p` (of the canvas's size)
  // into `imzalar` and returns the tile's hash.
  std::uint64_t imzala(std::span<const std::uint32_t> p, std::vector<kaydirma::Imza>& imzalar, std::uint32_t tx,
                       std::uint32_t ty) const;
  // Brings the canvas's row signatures up to date.
  void eski_imzalari_tazele();
  // After copy `k` onto tiles `hedefler` of the canvas.
  void eski_imzalari_kaydir(const karo::Kopya& k, const std::vector<std::uint32_t>& hedefler);
  void karoyu_al(std::uint32_t indeks, std::uint32_t& tw, std::uint32_t& th);
  void hepsini_zorla(Zaman simdi);
  void boyutla(std::uint32_t W, std::uint32_t H);

  bool hazirlandi_ = false;  // sized by `hazirla`, no picture yet

  std::vector<std::uint32_t> kare_;
  karo::Tuval tuval_;
  std::vector<KaroDurumu> durumlar_;
  std::vector<karo::Kopya> kopyalar_;
  std::deque<Gonderilen> gonderilenler_;
  std::vector<std::uint32_t> tampon_;
  // Tiles found equal to the canvas with neither side changed since; they skip
  // the pixel comparison. Cleared by a change of the picture's tile, a copy onto
  // it, or sending it.
  std::vector<std::uint8_t> ayni_bilinen_;
  // Reused by `ekran`: changed-tile flags, the tiles to look at, and the hashes of
  // the changed tiles.
  std::vector<std::uint8_t> kirli_;
  std::vector<std::uint8_t> bakilacak_;
  std::vector<std::uint64_t> ozetler_;
  // Row signatures of each band of 64 columns (band s's rows at s·H …) of the
  // newest picture, kept for unchanged tiles, and of the canvas, valid for the
  // tiles marked in `eski_gecerli_`; written tiles lose theirs, copies move them.
  std::vector<kaydirma::Imza> yeni_imzalar_;
  std::vector<kaydirma::Imza> eski_imzalar_;
  std::vector<std::uint8_t> eski_gecerli_;
  std::vector<std::uint32_t> gecersizler_;
  std::uint32_t sutunlar_ = 0;
};

}  // namespace cekirdek::karo_plan
