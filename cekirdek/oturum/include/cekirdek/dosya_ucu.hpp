// The file endpoint of one session, the same on host and viewer.
//
// Offers go out on the control stream (`Teklif`), each answered by `TeklifKabul`,
// `TeklifRed` or (for a folder) `TeklifSonuc`; an accepted file travels on a data
// stream of its own (dosya_akis.hpp) and the receiver closes it with `TeklifSonuc`.
// A clipboard group larger than 200 MiB is held until a user on either side confirms
// it (`GrupOnayIste`, `GrupOnay`, the `onay_bildirimi` of the transfer status). At
// most two data streams are sent at once.
//
// Incoming offers pass `AlmaIzni` first (alma_izni.hpp): a download only when this
// side asked for it (`indirme_istendi`), a clipboard group only while the clipboard
// is synchronised, and a large clipboard group only once this side's user confirmed
// it; its offers wait here, unanswered, until then (the latest such group only).
//
// Threads: every operation runs on the session's runtime. The session's tasks, each
// send task and each data-stream receiver hold a reference; the status task that
// waits for confirmations holds none and ends with the endpoint (or `oturum_bitti`),
// so a confirmation meant for a later session is never swallowed. `alici` and the
// control writer are asynchronous mutexes, the receiver's always released before the
// endpoint writes; the other fields sit behind plain mutexes held for a few steps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/alma_izni.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_alici.hpp"
#include "cekirdek/dosya_teklif.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pano.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum {

namespace fs = std::filesystem;

// The control stream's send half; every writer holds it for one whole message.
using KontrolYazici = std::shared_ptr<asenkron::Kilit<tasima::GonderAkisi>>;

inline constexpr std::size_t gonderim_izinleri = 2;
// Names of offers held for a confirmation, in bytes: a group of the walk's 100,000
// entries with long paths fits.
inline constexpr std::size_t en_cok_bekleyen_ad_bayti = 16 << 20;

// Whether the peer may write below a folder of its choice on this computer (an upload
// from its file manager). The host allows it under its access hook; a viewer never
// does, so a host cannot place files anywhere on the viewer's computer.
enum class Yukleme { Acik, Kapali };

class DosyaUcu : public std::enable_shared_from_this<DosyaUcu> {
 public:
  // Receives into `alma_klasoru` when given (otherwise refuses every offer); hands
  // completed clipboard groups to `pano_kanali` when given. Starts the status task on
  // the current runtime.
  static boost::asio::awaitable<std::shared_ptr<DosyaUcu>> durumla(
      tasima::Baglanti baglanti, KontrolYazici yazici, std::optional<fs::path> alma_klasoru,
      std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_kanali, std::shared_ptr<dosya::AktarimDurumu> aktarim);
  ~DosyaUcu();
  DosyaUcu(const DosyaUcu&) = delete;
  DosyaUcu& operator=(const DosyaUcu&) = delete;

  // The file manager's settings: the access hook of this endpoint (and, when uploads
  // are open, of the receiver) and the delivery folder of downloads.
  boost::asio::awaitable<void> dosya_yoneticisi(dosya::Erisim erisim, std::optional<fs::path> teslim_klasoru,
                                                Yukleme yukleme = Yukleme::Acik);
  dosya::Erisim erisim() const;

  // Handles Teklif, TeklifKabul, TeklifRed, TeklifSonuc, GrupOnayIste and GrupOnay;
  // every other message comes back for the caller's own dispatch.
  boost::asio::awaitable<std::optional<mesaj::Kontrol>> kontrol_isle(mesaj::Kontrol k);
  // Files copied to the clipboard.
  boost::asio::awaitable<void> grup_gonder(std::vector<fs::path> yollar);
  // This side is about to ask the peer for these paths (`Indir`): the group it sends
  // back may be received.
  void indirme_istendi(const std::vector<std::string>& yollar);
  // Files chosen in a file manager; `hedef` is a folder on the peer (an upload), none
  // for a download the peer asked for. Never waits for a confirmation.
  boost::asio::awaitable<void> yoneticiden_gonder(std::vector<fs::path> yollar, std::optional<std::string> hedef);
  // Sends the held group if its id is `grup`.
  boost::asio::awaitable<void> bekleyeni_gonder(std::uint64_t grup);
  // One incoming file data stream whose kind byte the caller has read.
  boost::asio::awaitable<void> akis_isle(tasima::AlAkisi akis);

  // Ends the status task now; the session calls it when it ends.
  void oturum_bitti();

  const std::shared_ptr<dosya::AktarimDurumu>& aktarim() const { return aktarim_; }
  bool alabilir() const { return alici_.has_value(); }

 private:
  struct Anahtar {};

 public:
  DosyaUcu(Anahtar, tasima::Baglanti baglanti, KontrolYazici yazici, std::optional<fs::path> alma_klasoru,
           std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_kanali,
           std::shared_ptr<dosya::AktarimDurumu> aktarim);

 private:
  struct Giden {
    fs::path yol;
    std::uint64_t boyut = 0;
  };
  struct Bekleyen {
    std::uint64_t grup = 0;
    std::vector<dosya::Yollu> teklifler;
  };
  struct Ertelenen {
    std::uint64_t grup = 0;
    std::vector<dosya::DosyaTeklifi> teklifler;
    std::size_t bayt = 0;  // of their names
  };

  boost::asio::awaitable<void> yaz(const mesaj::Kontrol& k);
  boost::asio::awaitable<void> teklif_al(dosya::DosyaTeklifi t);
  // Keeps an offer of a large clipboard group until this side's user confirms it;
  // Red when too much already waits.
  AlmaIzni::Karar beklet(dosya::DosyaTeklifi t);
  // This side's user confirmed the peer's group: the offers held for it go on.
  boost::asio::awaitable<void> onaylandi(std::uint64_t grup);
  // The group completed here: its records in `izin_` go.
  void grup_bitti(std::uint64_t grup);
  // Makes (grup, teklifler) the held group, replacing any.
  void tut(std::uint64_t grup, std::vector<dosya::Yollu> teklifler);
  void panoya(std::vector<fs::path> yollar);
  static boost::asio::awaitable<void> gonderim(std::shared_ptr<DosyaUcu> uc, fs::path yol, std::uint64_t id,
                                               std::uint64_t konum, std::uint64_t boyut);
  boost::asio::awaitable<Sonuc<void>> gonderim_adimlari(const fs::path& yol, std::uint64_t id, std::uint64_t konum,
                                                        std::uint64_t boyut, std::optional<tasima::GonderAkisi>& akis);
  static boost::asio::awaitable<void> durum_gorevi(std::weak_ptr<DosyaUcu> uc,
                                                   std::shared_ptr<dosya::AktarimDurumu> aktarim);

  tasima::Baglanti baglanti_;
  KontrolYazici yazici_;
  std::optional<asenkron::Kilit<dosya::DosyaAlici>> alici_;
  std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_kanali_;
  std::shared_ptr<dosya::AktarimDurumu> aktarim_;
  mutable std::mutex giden_m_;
  std::map<std::uint64_t, Giden> gidenler_;
  mutable std::mutex bekleyen_m_;
  std::optional<Bekleyen> bekleyen_;
  asenkron::Semafor gonderim_izni_{gonderim_izinleri};
  mutable std::mutex erisim_m_;
  dosya::Erisim erisim_;
  std::mutex izin_m_;
  AlmaIzni izin_;
  std::optional<Ertelenen> ertelenen_;
  asenkron::Gorev<void> durum_;
};

// The runtime's executor beneath any strands of `ex`: a detached task spawned on it
// runs beside its spawner instead of taking turns with it.
boost::asio::any_io_executor serbest_yurutucu(const boost::asio::any_io_executor& ex);

// A group id and the first offer id of a new group: a random u64, and a random u32
// times 1000.
std::pair<std::uint64_t, std::uint64_t> grup_kimlikleri();

}  // namespace cekirdek::oturum
