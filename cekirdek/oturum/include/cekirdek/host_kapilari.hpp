// Where a host session meets the session's file endpoint and the clipboard
// synchronisation, which live in modules of their own. The session calls only
// what is declared here; `host_kapilari.cpp` maps it onto those modules.
//
// Threads: everything here is called on the session's runtime; `DosyaKapisi::listele`
// blocks and runs on the pool for blocking work.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_ucu.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pano.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum {

boost::asio::awaitable<Sonuc<void>> kontrol_yaz(const KontrolYazici& yazici, const mesaj::Kontrol& k);

// The session's file endpoint as the host session uses it.
class DosyaKapisi {
 public:
  virtual ~DosyaKapisi() = default;
  // Handles the six file messages; any other message comes back unchanged.
  virtual boost::asio::awaitable<std::optional<mesaj::Kontrol>> kontrol_isle(mesaj::Kontrol k) = 0;
  // One incoming file data stream whose kind byte has been read.
  virtual boost::asio::awaitable<void> akis_isle(tasima::AlAkisi akis) = 0;
  // Offers host paths the viewer asked for (`Indir`).
  virtual boost::asio::awaitable<void> yoneticiden_gonder(std::vector<std::string> yollar) = 0;
  // Offers local paths for a folder of the peer (the viewer's uploads).
  virtual boost::asio::awaitable<void> yukle(std::vector<std::string> yollar, std::string hedef) = 0;
  // The answer to `DizinIste`, listed through the endpoint's access hook. Blocks.
  virtual mesaj::KontrolTurleri::Dizin listele(const std::string& yol) = 0;
  // This side is about to ask the peer for these paths (`Indir`).
  virtual void indirme_istendi(const std::vector<std::string>& yollar) { (void)yollar; }
  // Offers files copied to the local clipboard (a clipboard group); an endpoint
  // without file transfer drops them.
  virtual boost::asio::awaitable<void> grup_gonder(std::vector<std::filesystem::path> yollar) {
    (void)yollar;
    co_return;
  }
};

// A running clipboard synchronisation of one session.
struct PanoKanali {
  // Hands the peer's content to the clipboard thread; false when it is gone.
  std::function<bool(pano::PanoIcerik)> geri;
  // What the file endpoint and the forwarder share with the clipboard thread; it owns
  // the thread, so the last copy's end stops and joins it.
  std::shared_ptr<void> ic;
  // Told once the thread has recorded what the clipboard held at the start.
  std::shared_ptr<asenkron::Bildirim> hazir;
};

// How long a session waits for that record before it goes on without it: the first
// opening of the display's clipboard can take a moment, and a copy made meanwhile
// would count as what was there before.
inline constexpr auto pano_hazir_siniri = std::chrono::seconds(2);

// Starts the clipboard thread with the host's factory; it stops once `dur` is set.
PanoKanali pano_baslat(const HostAyari& ayar, std::shared_ptr<std::atomic<bool>> dur);
// The same with any factory (the viewer's).
PanoKanali pano_baslat(pano::PanoKurucu kurucu, std::shared_ptr<std::atomic<bool>> dur);
// Where the file endpoint puts the paths of a completed clipboard group for the
// clipboard thread; nothing once that thread is gone.
std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_dosya_kanali(const PanoKanali& pano);

// The session's file endpoint: receives into `alma_klasoru` when present, hands
// completed clipboard groups to `pano` when present.
boost::asio::awaitable<std::shared_ptr<DosyaKapisi>> dosya_ucu(tasima::Baglanti baglanti, KontrolYazici yazici,
                                                               std::optional<std::filesystem::path> alma_klasoru,
                                                               const PanoKanali* pano,
                                                               const std::shared_ptr<dosya::AktarimDurumu>& aktarim);

// Gives the endpoint its access hook (remote listing, downloads and uploads follow)
// and the delivery folder of downloads. A viewer closes uploads into its folders.
boost::asio::awaitable<void> dosya_yoneticisi(DosyaKapisi& uc, ErisimKancasi erisim,
                                              std::optional<std::filesystem::path> teslim_klasoru = std::nullopt,
                                              Yukleme yukleme = Yukleme::Acik);

// The forwarder of local clipboard changes to the viewer; the session aborts it.
boost::asio::awaitable<void> pano_gonder(PanoKanali pano, KontrolYazici yazici, std::shared_ptr<DosyaKapisi> uc,
                                         bool dosya);

// The transfer status of a session: the application's when it gave one, else a new
// one; its transfer counters start at zero.
std::shared_ptr<dosya::AktarimDurumu> oturum_aktarimi(const std::shared_ptr<dosya::AktarimDurumu>& uygulamanin);

}  // namespace cekirdek::oturum
