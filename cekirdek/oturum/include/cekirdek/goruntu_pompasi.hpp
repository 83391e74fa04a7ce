// The viewer's display pump without its I/O: frames in, pictures and control
// messages out.
//
// The session's pump task feeds every arriving frame to `ekle`, then calls `isle`
// once per cycle; `isle` runs both reorderers, decodes H.264 frames and applies tile
// updates to the canvas, offers pictures to the window without waiting, and returns
// the control messages (acknowledgements, losses, key-frame requests) that the task
// then writes in order. One task owns a pump; nothing here blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "cekirdek/ikili.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/siralayici.hpp"

namespace cekirdek::oturum {

// Pixel memory a receiver hands back to the pump once a newer picture replaced
// it, for the pump to refill with only what changed. Any thread may hand back.
class PikselIadesi {
 public:
  // Keeps at most two.
  void ver(std::vector<std::uint32_t> pikseller);
  std::optional<std::vector<std::uint32_t>> al();

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint32_t>> yigin_;
};

// One picture for the window: 0x00RRGGBB, row-major, owned by the receiver.
struct GoruntuOlayi {
  std::vector<std::uint32_t> pikseller;
  std::uint64_t zaman = 0;  // host capture time of the frame, µs since the Unix epoch
  std::uint32_t sira = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  // What differs from the picture offered before it, when known: a receiver that
  // took every picture may redraw only these. Absent, the whole picture may differ.
  std::optional<std::vector<karo::Dikdortgen>> degisen;
  // Where to hand the pixels back when done with them; may be empty.
  std::shared_ptr<PikselIadesi> iade;
};

// One frame as the stream and datagram tasks hand it to the pump.
struct GelenKare {
  mesaj::KareBasligi baslik;
  Baytlar veri;
  bool datagram = false;  // arrived as a datagram copy, else on its own stream
  bool karo = false;      // a tile update, else H.264 data
  // The share of the session's picture budget its bytes hold, if any; given back
  // when the frame is handed on.
  std::shared_ptr<const void> pay;
};

// Memory for the first picture of the screen the host announced, made and touched
// before that picture arrives so that applying and handing it out fault no pages.
struct IlkBellek {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  std::vector<std::uint32_t> tuval;
  std::vector<std::uint32_t> resim;
};
// For a screen of `genislik`×`yukseklik` as announced, captured at even sizes;
// nothing when that is no size a tile update may have.
std::optional<IlkBellek> ilk_bellek(std::uint32_t genislik, std::uint32_t yukseklik);

// That memory made on a thread of its own from the moment the screen's size is known,
// so that the session reads on meanwhile (making it faults thousands of pages); the
// pump takes it before its first picture. Any thread may call.
class IlkBellekHazirligi {
 public:
  IlkBellekHazirligi();
  // Starts making memory for a screen of `genislik`×`yukseklik` as `ilk_bellek` would;
  // only the first call counts, and none after `al`.
  void baslat(std::uint32_t genislik, std::uint32_t yukseklik);
  // The memory asked for, waiting up to `sinir` while it is being made; once only.
  std::optional<IlkBellek> al(std::chrono::milliseconds sinir);

 private:
  struct Ic;
  std::shared_ptr<Ic> ic_;
};

// Offers a picture to the window; false when its queue is full (the picture is lost).
using GoruntuSun = std::function<bool(GoruntuOlayi)>;

class GoruntuPompasi {
 public:
  // `host_surumu` is the host's protocol version: from 3 on, the tile canvas starts
  // from the last H.264 picture when the host switches to tiles.
  GoruntuPompasi(kodlama::Cozucu cozucu, std::uint16_t host_surumu)
      : cozucu_(std::move(cozucu)), host_surumu_(host_surumu) {}

  void ekle(GelenKare kare, SiraZamani simdi);
  // One cycle: `bekleme` is how long a gap may stay open (twice the round trip plus
  // 300 ms). Returns the control messages to write, in order.
  std::vector<mesaj::Kontrol> isle(SiraSuresi bekleme, SiraZamani simdi, const GoruntuSun& sun);

  // Takes memory made for the first picture; ignored once a picture arrived.
  void hazirla(IlkBellek b);

  const karo::Tuval& tuval() const { return tuval_; }
  const Siralayici& siralayici() const { return h264_; }
  const KaroSiralayici& karo_siralayici() const { return karo_; }

 private:
  void h264_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti, const GoruntuSun& sun);
  void karo_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti);

  kodlama::Cozucu cozucu_;
  std::uint16_t host_surumu_;
  Siralayici h264_;
  KaroSiralayici karo_;
  karo::Tuval tuval_;
  std::uint64_t son_gosterilen_ = 0;
  // Hosts of version 3 or more: start the canvas from the last H.264 picture shown,
  // which the decoder still holds, or `son_h264_` when a later call took it there.
  bool tohumla_ = false;
  std::optional<kodlama::CozulmusKare> son_h264_;
  struct Bekleyen {
    std::uint32_t sira;
    std::uint64_t zaman;
  };
  std::optional<Bekleyen> bekleyen_karo_;  // a tile picture not yet taken by the window
  // The canvas's changes since the picture the window took last; absent when
  // that picture was not the canvas (none yet, an H.264 picture, a failed update).
  std::optional<std::vector<karo::Dikdortgen>> karo_degisen_;

  // The canvas as a tile picture for the window, in memory handed back when there
  // is some: only what changed since that memory was offered is copied.
  std::vector<std::uint32_t> karo_resmi();
  std::shared_ptr<PikselIadesi> iade_ = std::make_shared<PikselIadesi>();
  // The canvas's changes since the last tile picture taken (absent: unknown), what
  // each recent one changed (the newest last), their number, and the memory of the
  // recent ones with their numbers.
  std::optional<std::vector<karo::Dikdortgen>> tuval_kaydi_;
  std::deque<std::optional<std::vector<karo::Dikdortgen>>> gecmis_;
  std::uint64_t surum_ = 0;
  std::vector<std::pair<const std::uint32_t*, std::uint64_t>> verilen_;
};

}  // namespace cekirdek::oturum
