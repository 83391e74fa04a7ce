// Keeping the two clipboards of a session in step.
//
// On each side one OS thread (`pano_baslat`, owned by the session's `PanoKanali`)
// polls the local clipboard every 400 ms through a `PanoErisim`, applies what the peer sent (back channel, read
// without waiting) and reports local changes on the event queue (unbounded, sent
// without waiting), so the thread never waits on the session. On the session's
// runtime `pano_gonder` turns those reports into `Kontrol::Pano` frames, written
// under the control writer's lock one frame at a time, or into clipboard file
// groups handed to the file endpoint on tasks of their own. Echoes are suppressed
// by content digests and, for file lists, by `DosyaIzleyici`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pano.hpp"

namespace cekirdek::pano {

// What is sent: text of 1 to 262,144 Unicode scalar values whose message also fits
// one frame (four-byte characters could push it past the frame limit, which the
// peer's reader refuses), and PNG files of 1 to 921,600 bytes.
inline constexpr std::size_t en_cok_metin_karakteri = 262'144;
inline constexpr std::size_t en_cok_png_bayti = 921'600;
inline constexpr auto yoklama_araligi = std::chrono::milliseconds(400);

bool gonderilir(const PanoIcerik& icerik);
// The body length of the `Kontrol::Pano` frame that carries `icerik`.
std::size_t pano_mesaji_boyu(const PanoIcerik& icerik);

using OlayGonderici = asenkron::Gonderici<PanoOlayi>;
using OlayAlici = asenkron::Alici<PanoOlayi>;

// The clipboard thread's state and one cycle of its loop, apart from the thread so
// that it can be driven step by step.
class PanoDongusu {
 public:
  PanoDongusu(std::unique_ptr<PanoErisim> erisim, OlayGonderici olaylar, OlayAlici geri);

  // Applies what the peer sent, then reports a new local file list or, failing
  // that, new content. False once the event queue is closed (the session is gone).
  bool tur();

 private:
  bool gonder(PanoOlayi olay);

  OlayGonderici olaylar_;
  OlayAlici geri_;
  // Declared after the queues: dropped first, so a closed queue means it is gone.
  std::unique_ptr<PanoErisim> erisim_;
  DosyaIzleyici izleyici_;
  std::optional<std::array<std::uint8_t, 32>> son_ozet_;
  bool baslangic_kayitli_ = false;
};

}  // namespace cekirdek::pano

namespace cekirdek::oturum {

// Starts the clipboard thread and returns it at once. The thread calls the factory
// (no accessor: it ends at once), then cycles every 400 ms until `dur` reads true at a
// cycle's start, the event queue closes or the thread is asked to stop; a stop request
// cuts the wait between cycles short, so dropping the thread joins it within one
// cycle. The accessor is dropped on it. `hazir`, when given, is told once the first
// cycle has recorded what the clipboard held at the start (or the thread ended before):
// a copy made after that is a change the peer hears of.
[[nodiscard]] std::jthread pano_baslat(pano::PanoKurucu kurucu, pano::OlayGonderici olaylar, pano::OlayAlici geri,
                                       std::shared_ptr<std::atomic<bool>> dur,
                                       std::shared_ptr<asenkron::Bildirim> hazir = nullptr);

namespace detay {

template <class Uc>
boost::asio::awaitable<void> grup_gonder(std::shared_ptr<Uc> uc, pano::Yollar yollar) {
  auto is = uc->grup_gonder(std::move(yollar));
  co_await std::move(is);
}

}  // namespace detay

// Forwards the clipboard thread's reports until its queue ends: content as one
// `Kontrol::Pano` frame under the control writer's lock (a write error ends the
// forwarder silently), file lists to `uc->grup_gonder` on a detached task when file
// transfer is on (dropped otherwise). `Yazici` is the control writer: an object whose
// `kilitle()` yields access to the control stream's sending half.
template <class Yazici, class Uc>
boost::asio::awaitable<void> pano_gonder(pano::OlayAlici olaylar, std::shared_ptr<Yazici> yazici,
                                         std::shared_ptr<Uc> uc, bool dosya) {
  for (;;) {
    auto olay = co_await olaylar.al();
    if (!olay) co_return;
    if (auto* d = std::get_if<pano::PanoOlayi::Dosyalar>(&*olay)) {
      if (!dosya || !uc) continue;
      auto is = detay::grup_gonder(uc, std::move(d->yollar));
      asenkron::baslat(co_await boost::asio::this_coro::executor, std::move(is));
      continue;
    }
    auto& icerik = std::get<pano::PanoOlayi::Icerik>(*olay).icerik;
    mesaj::Kontrol k{mesaj::Kontrol::Pano{std::move(icerik)}};
    const Baytlar govde = ikili::kodla(k);
    // The peer's reader would refuse it and give the control stream up.
    if (govde.size() > mesaj::azami_cerceve) continue;
    auto erisim = co_await yazici->kilitle();
    auto s = co_await mesaj::govde_yaz(*erisim, govde);
    if (!s) co_return;
  }
}

}  // namespace cekirdek::oturum
