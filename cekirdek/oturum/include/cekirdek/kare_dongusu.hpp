// The host's capture-and-encode thread and the datagram form of a frame.
//
// One operating-system thread per session captures the selected screen, encodes it
// as tile updates or H.264, and hands every frame to the session through a queue of
// one. It follows the rate controller's target, keeps at most about one round
// trip's worth of data in flight, gives up frames unacknowledged for too long, and
// moves to H.264 when the rate stays low (below 800 kbit/s for 1 s) and back to
// tiles when it recovers (1500 kbit/s or more for 5 s).
//
// Locks: the capturer's mutex is held across one `yakala`; the send state's only
// for short sections, never while capturing, encoding or waiting on the queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "cekirdek/girdi.hpp"
#include "cekirdek/girdi_ani.hpp"
#include "cekirdek/gonderim.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/yakalama.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::oturum {

// The host's one capturer, shared by the capture thread and the control handler.
struct OrtakYakalayici {
  std::mutex kilit;
  std::unique_ptr<yakalama::Yakalayici> yakalayici;
};

// The host's one input applier, shared by the session's input streams and the
// screen list, and the note of when it last applied a key (`HostAyari::girdi_ani`).
struct OrtakGirdi {
  std::mutex kilit;
  std::unique_ptr<girdi::GirdiUygulayici> uygulayici;
  std::shared_ptr<GirdiAni> ani = std::make_shared<GirdiAni>();
};

// The screen list for the viewer; also points the input applier at the selected
// screen (at none when the selection lies outside the list).
mesaj::KontrolTurleri::Ekranlar ekranlari_bildir(OrtakYakalayici& yakalayici, OrtakGirdi& girdi);

// One tile update ready to send: the picture size it describes and its bytes in the
// compact encoding.
struct KaroCiktisi {
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  Baytlar veri;
};

// The tile planner as the thread drives it; a fresh one per tile cycle. The
// session uses `karo_planlayicisi` (the host tile planner with the tile codec);
// tests may script their own.
class KaroPlanlayici {
 public:
  virtual ~KaroPlanlayici() = default;
  virtual void ekran(const yakalama::Ekran& ekran, Zaman simdi) = 0;
  // The next update within `butce` bytes, nothing when nothing changed, or the
  // error of encoding it.
  virtual Sonuc<std::optional<KaroCiktisi>> guncelleme(std::uint32_t sira, std::size_t butce, Zaman simdi) = 0;
  virtual void alindi(std::uint32_t sira) = 0;
  virtual void kayboldu(std::uint32_t sira, Zaman simdi) = 0;
  // Before the first picture: puts the memory for W×H pictures in place.
  virtual void hazirla(std::uint32_t /*genislik*/, std::uint32_t /*yukseklik*/) {}
};

// The host tile planner behind the interface above; updates come out in the
// compact encoding.
std::unique_ptr<KaroPlanlayici> karo_planlayicisi();

struct DonguGirdileri {
  GonderimPtr gonderim;
  std::shared_ptr<OrtakYakalayici> yakalayici;
  // Puts one frame into the session's queue of one, blocking while it is full;
  // false when the receiving side has closed.
  std::function<bool(KareOgesi&&)> kuyruk;
  std::uint32_t azami_kbit = 8000;
  bool karo = true;  // tile mode allowed
  // Time as the thread sees it (the wall clock stamps the frame header); tests
  // drive the thread with a clock of their own.
  std::shared_ptr<Saat> saat = gercek_saat();
  // A new, empty tile planner for each tile cycle.
  std::function<std::unique_ptr<KaroPlanlayici>()> karo_planlayici = karo_planlayicisi;
  // Reduces a picture by a factor before H.264 encoding.
  std::function<yakalama::Ekran(const yakalama::Ekran&, float)> kucult = yakalama::kucult;
  // Where trace lines go when PELOVARD_IZ is set; standard error when empty.
  std::function<void(std::string_view)> iz;
  // Sleeps out the rest of a frame interval, or less: the session passes the wait that
  // ends as soon as the host has applied input (`girdi_ani`), so that the picture that
  // shows it is not held back by the pace. Empty: the clock's own sleep.
  std::function<void(Sure)> girdiye_dek;
};

// The two sequence counters, kept across mode switches.
struct Sayaclar {
  std::uint32_t karo = 0;
  std::uint32_t h264 = 0;
};

enum class DonguSonu { dur = 0, karo = 1, h264 = 2 };

// The thread body: runs the cycles until one says stop; ends with the error of a
// cycle, if any.
Sonuc<void> kare_is_parcacigi(DonguGirdileri girdiler);

Sonuc<DonguSonu> karo_dongusu(DonguGirdileri& g, Sayaclar& sayac);
Sonuc<DonguSonu> h264_dongusu(DonguGirdileri& g, Sayaclar& sayac);

// The datagram form of a frame: header length (2 bytes, big-endian), the header in
// the compact encoding, the payload.
Sonuc<Baytlar> datagram_karesi(const mesaj::KareBasligi& baslik, std::span<const std::uint8_t> veri);
// Reads it back; nothing when it is too short or the header does not decode.
std::optional<std::pair<mesaj::KareBasligi, Baytlar>> datagram_coz(std::span<const std::uint8_t> datagram);

}  // namespace cekirdek::oturum
