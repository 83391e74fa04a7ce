// The host side of remote sessions: accepts viewers, runs their handshakes side by
// side, admits the first to prove itself and answers the others as busy, runs the
// session of the admitted one, and renews the temporary password when its lifetime
// has passed. A stranger without the password is never "the viewer": the host is
// busy only from a proof to the end of that session, approval included, so a peer
// that connects and says nothing cannot keep the right password out.
//
// Threads: every operation runs as tasks on the runtime that calls `dinle` (or
// `aktaricidan`); the server builds none. The busy flag is the only admission lock,
// changed by one test-and-set after a proof and one store on exit. Mutex order:
// `son_yenileme` may be held while the temporary password is locked, never the
// reverse. The capturer and the input applier are locked only inside blocking work.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/girdi.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "cekirdek/tasima.hpp"
#include "cekirdek/yakalama.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::oturum {

using Sure = std::chrono::steady_clock::duration;

// The host's time bounds. Only tests change them.
struct HostSureleri {
  // The handshake of one viewer, from its connection to the decision; the local
  // user's approval is not counted. A right viewer needs a few round trips: a
  // stranger that says its hello and nothing more is not held longer. (The transport
  // closes any connection still unproven 10 s after its first packet.)
  Sure el_sikisma = std::chrono::seconds(8);
  // The viewer's control stream and hello, once the connection is up: a peer that
  // says nothing by then is dropped rather than kept for the whole handshake bound.
  Sure ilk_mesaj = std::chrono::seconds(5);
  // After a refusal the viewer closes; one that does not is closed by the host.
  Sure ret_sonrasi = std::chrono::seconds(5);
  // The busy reply's wait for the viewer's control stream and first message.
  Sure mesgul_okuma = std::chrono::seconds(10);
  // Between the busy reply and the close, so that the reply arrives first.
  Sure mesgul_kapanis = std::chrono::milliseconds(500);
  // The local user's answer (the viewer is told 30 s).
  Sure onay = std::chrono::seconds(32);
  // The viewer's arrival through the relay.
  Sure aktarici = std::chrono::seconds(15);
  // After a session proven with the temporary password is lost to the network, its
  // viewer (the same key, from the same address) may prove that password for this
  // long, though it was renewed: the viewer reconnects by itself for about 40 s after
  // it notices the loss, which the two sides may notice up to one idle time-out (15 s)
  // apart.
  Sure hosgoru = std::chrono::seconds(60);
};

// Handshakes that failed (strangers dropped, silent, refused by the transport) as the
// host's diagnostics: the first one as a line of its own, the rest as one line a minute
// with their count, as a crowd would otherwise write a line for each of its thousands
// of connections. Not thread-safe; each call gives the line to write, if any.
class RetOzeti {
 public:
  static constexpr auto aralik = std::chrono::minutes(1);
  std::optional<std::string> ekle(std::string_view neden, Zaman simdi);
  // The line due at `simdi` for what was counted, if a minute has passed.
  std::optional<std::string> zamani_geldi(Zaman simdi);

 private:
  std::uint64_t sayi_ = 0;
  std::string son_;
  std::optional<Zaman> son_satir_;
};

class HostSunucusu : public std::enable_shared_from_this<HostSunucusu> {
  struct Anahtar {
    explicit Anahtar() = default;
  };

 public:
  static std::shared_ptr<HostSunucusu> yeni(HostAyari ayar, std::unique_ptr<yakalama::Yakalayici> yakalayici,
                                            std::unique_ptr<girdi::GirdiUygulayici> girdi, HostSureleri sureler = {});
  HostSunucusu(Anahtar, HostAyari ayar, std::unique_ptr<yakalama::Yakalayici> yakalayici,
               std::unique_ptr<girdi::GirdiUygulayici> girdi, HostSureleri sureler);

  // Accepts viewers on `uc` until the endpoint closes; the password timer runs as
  // long. Sessions already running go on.
  static boost::asio::awaitable<void> dinle(std::shared_ptr<HostSunucusu> sunucu, tasima::Uc uc);
  // One viewer announced by the rendezvous server's `Gelen`, through the relay or a
  // punched path, on an endpoint of its own; returns when that connection has ended.
  static boost::asio::awaitable<Sonuc<void>> aktaricidan(std::shared_ptr<HostSunucusu> sunucu, tasima::Adres adres,
                                                         std::uint64_t belirtec);
  // Answers `baglanti` as busy while a viewer is admitted, else starts its handshake;
  // the work runs as a task of its own on the caller's runtime, and this returns at once.
  static boost::asio::awaitable<void> kabul_et(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti baglanti);
  // Runs one connection to its end: the handshake, the admission (or the busy answer
  // when another viewer proved itself first) and the session; true when a session ran.
  static boost::asio::awaitable<Sonuc<bool>> baglanti(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti b);

  const HostAyari& ayar() const { return *ayar_; }
  const HostSureleri& sureler() const { return sureler_; }
  // A viewer is admitted: it proved itself and its session (or the approval) runs.
  bool mesgul() const { return mesgul_.load(); }
  // The temporary password the viewer with key `acik`, coming from `adres`, may still
  // prove after its session was lost to the network: until `sureler.hosgoru` has
  // passed or any viewer was admitted since. The handshake offers it only to a viewer
  // that proves it holds the key (`host_dogrula`).
  std::optional<std::string> hosgoru_sifresi(const kimlik::AcikAnahtar& acik, const tasima::Adres& adres);

  const std::shared_ptr<const HostAyari> ayar_;
  const std::shared_ptr<OrtakSinir> sinir = std::make_shared<OrtakSinir>();
  const std::shared_ptr<OrtakYakalayici> yakalayici = std::make_shared<OrtakYakalayici>();
  const std::shared_ptr<OrtakGirdi> girdi = std::make_shared<OrtakGirdi>();
  // A tile planner made ready while the host waits (sized for the selected screen),
  // taken by the next session's first tile cycle.
  struct HazirPlan {
    std::mutex kilit;
    std::unique_ptr<KaroPlanlayici> plan;
  };
  const std::shared_ptr<HazirPlan> hazir_plan = std::make_shared<HazirPlan>();

 private:
  static boost::asio::awaitable<void> omur_sayaci(std::shared_ptr<HostSunucusu> sunucu);
  void el_sikisma_dustu(const Hata& h);
  std::mutex ret_kilidi_;
  RetOzeti ret_ozeti_;
  const HostSureleri sureler_;
  std::atomic<bool> mesgul_{false};
  std::mutex son_yenileme_kilidi_;
  std::chrono::steady_clock::time_point son_yenileme_ = std::chrono::steady_clock::now();
  struct Hosgoru {
    kimlik::AcikAnahtar acik{};
    boost::asio::ip::address adres;
    std::string sifre;
    std::chrono::steady_clock::time_point son;
  };
  std::mutex hosgoru_kilidi_;
  std::optional<Hosgoru> hosgoru_;
};

// Refuses a viewer as busy: reads its first message, answers with a refusal, and
// closes the connection (code 0, "mesgul") `kapanis` later. `okuma` bounds the wait
// for the viewer's first message.
boost::asio::awaitable<Sonuc<void>> mesgul_yaniti(tasima::Baglanti baglanti, Sure okuma = HostSureleri{}.mesgul_okuma,
                                                  Sure kapanis = HostSureleri{}.mesgul_kapanis);
// The busy refusal on a control stream whose reading is done: the text, the end of
// our side, and the close (code 0, "mesgul") `kapanis` later.
boost::asio::awaitable<Sonuc<void>> mesgul_bildir(tasima::Baglanti baglanti, tasima::CiftAkis& akis, Sure kapanis);

// Makes and publishes a new temporary password (the `YeniSifre` event included).
void sifre_yenile(const HostAyari& ayar);

// The period of the password-lifetime timer: a quarter of the lifetime, within 50 ms..30 s.
Sure omur_araligi(Sure sifre_omru);

// Fired by the application when the host shuts down: every running host session
// ends with close code 2, "oturum".
asenkron::Bildirim& host_kapaniyor();

}  // namespace cekirdek::oturum
