// The connection driver of the viewer process: one task that turns the typed target
// into a running viewer session and keeps it alive.
//
// Every attempt resolves the target afresh, fetches a connection ticket for a
// computer number when no password was given (a password given is the one used),
// creates the attempt's session queues, starts the pumps that bind
// the window's long-lived queues to them and runs the session. Once the host has
// accepted, the parent process reads "@baglandi", "@kalici" and "@yol" on standard
// output and the window hears of it; a session that ends for a reason the parent acts
// on (a refused password, a busy host, ...) says it with "@son" before the end.
// Without a password and without a ticket nothing is tried: the attempt ends at once
// with `OturumSonu::SifreGerekli` ("@son SifreGerekli"). After the session the driver
// reconnects when the host granted an elevation (1.5 s later, expecting the same host
// key) or after an unexpected drop of a session that stood (0.8 s later): a network that
// failed for a while is no reason to end, only a host that cut the session, withdrew its
// share or serves another viewer is. Failed reconnection attempts repeat 1 s apart up to
// a counter of 8; a refused password ends them at once. Otherwise it posts
// `Olay::Bitti` with the end text and ends.
//
// The driver talks to the window only through its event proxy and to the parent only
// through marker lines; it writes nothing else. The pumps of an attempt start only
// once its session can start, so a failed resolution consumes nothing of the window's
// queues. Files from the host are received in the per-user private folder
// (dosya_yol.hpp's `kisisel_klasor`); when it cannot be used, and after any other
// failure, the driver still ends with `Olay::Bitti` and its text.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/izleyici.hpp"
#include "goruntuleyici/hedef.hpp"
#include "goruntuleyici/pompalar.hpp"

namespace pelovard::goruntuleyici {

namespace surucu_metni {
inline constexpr std::string_view yonetici = "Yönetici yetkisiyle yeniden bağlanılıyor…";
inline constexpr std::string_view koptu = "Bağlantı koptu (Windows oturumu değişiyor olabilir); yeniden bağlanılıyor…";
// The same for a host at the user level, whose session did not change under it.
inline constexpr std::string_view ag_koptu = "Bağlantı koptu; yeniden bağlanılıyor…";
inline constexpr std::string_view yeniden_olmadi = "yeniden bağlanılamadı";
inline constexpr std::string_view kapatildi = "kapatıldı";
inline constexpr std::string_view alma_klasoru = "Alınan dosyalar için klasör açılamadı";
inline constexpr std::string_view beklenmeyen = "Beklenmeyen hata";
}  // namespace surucu_metni

struct SurucuGirdileri {
  goruntuleyici::OlayVekili vekil;
  std::string hedef;  // as typed
  std::string sifre;
  std::string duzen = "bilinmiyor";   // this computer's keyboard layout
  std::optional<std::string> sunucu;  // the rendezvous server chosen
  std::optional<std::uint32_t> kendi_numara;
  pompa::Ortak<cekirdek::mesaj::Girdi> girdiler;          // the window's input (256)
  pompa::Ortak<goruntuleyici::YuklemeIstegi> yuklemeler;  // the process's uploads
  pompa::Ortak<goruntuleyici::Komut> komutlar;            // the window's commands
  cekirdek::asenkron::Gonderici<goruntuleyici::YuklemeIstegi> yukleme_gonder;
  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim;
  std::shared_ptr<std::atomic<std::uint32_t>> gecikme_ms;
  // Whether a host is heard now: set when a session stands, kept by the session.
  std::shared_ptr<std::atomic<bool>> canli;
  std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik;
  cekirdek::asenkron::Gonderici<cekirdek::oturum::GoruntuOlayi> kareler;  // decoded pictures (2)
};

// What the driver uses of the outside, and its waits; tests replace them.
struct SurucuAyari {
  std::function<boost::asio::awaitable<cekirdek::Sonuc<CozulenHedef>>(std::string, std::optional<std::string>)>
      cozucu;  // empty: hedef_coz
  // Blocking ticket request; empty: the account client's.
  std::function<std::optional<std::pair<std::string, std::string>>(const cekirdek::kimlik::AcikAnahtar&, std::uint32_t)>
      bilet_al;
  SatirYazici yaz = standart_cikti;
  bool pano = true;  // the system clipboard for the session
  cekirdek::Sure yonetici_gecikmesi = std::chrono::milliseconds(1500);
  cekirdek::Sure kopma_gecikmesi = std::chrono::milliseconds(800);
  cekirdek::Sure deneme_araligi = std::chrono::seconds(1);
  cekirdek::Sure karsi_bekleme = std::chrono::seconds(4);  // on a reconnection attempt
  unsigned deneme_siniri = 8;
};

// Whether a ticket may be offered, and the host key the session then insists on. The
// account path hands the host the ticket, so the host must first be the one meant: its
// key must be known (pinned, from the alias service or the server, or named by the
// ticket itself). Without any, the ticket stays home and the password path runs.
struct BiletSecimi {
  std::optional<cekirdek::oturum::Bilet> bilet;
  std::optional<cekirdek::kimlik::AcikAnahtar> anahtar;
};
BiletSecimi bilet_sec(std::optional<cekirdek::kimlik::AcikAnahtar> beklenen,
                      std::optional<std::pair<std::string, std::string>> bilet);

// The parent's marker of why the session ended, "@son <kind>\n"; nothing for a reason
// without a kind (`OturumSonu::Diger`), whose text alone is the report.
std::optional<std::string> son_satiri(cekirdek::OturumSonu son);
// The kind a marker line names; nothing for any other line.
std::optional<cekirdek::OturumSonu> son_satirindan(std::string_view satir);

// Whether a drop may be followed by a reconnection: the host cut the session, withdrew
// its share or was busy are final.
bool kopma_yeniden_denenir(const cekirdek::Hata& h);

// The driver's rule for what follows an attempt, apart from its wiring.
namespace surucu_kurali {

// What one attempt came to.
enum class Son : std::uint8_t {
  Cozulemedi,  // the target did not resolve
  KarsiYok,    // the session ended before the host accepted
  Bitti,       // the host accepted, and the session has ended since
};
struct Deneme {
  Son son = Son::Bitti;
  bool yukseltildi = false;            // the host granted an elevation meanwhile
  bool yonetici = false;               // the host last reported the administrator level
  std::optional<cekirdek::Hata> hata;  // none: the session was closed cleanly
  bool veda = false;                   // the window ended the session (its goodbye went out)
};

// Between attempts: whether the driver is reconnecting, and how many attempts of this
// reconnection have failed.
struct Durum {
  bool yeniden = false;
  unsigned sayac = 0;
};

enum class Adim : std::uint8_t {
  Yukselt,  // reconnect to the raised host after `yonetici_gecikmesi`
  Kopma,    // reconnect after an unexpected drop, `kopma_gecikmesi` later
  Tekrar,   // try the reconnection again, `deneme_araligi` later
  Bitir,    // post `Olay::Bitti` with `metin`
};
struct Karar {
  Adim adim = Adim::Bitir;
  Durum durum;
  std::string metin;  // the end text, for `Bitir`
};

Karar sonraki(Durum durum, const Deneme& deneme, unsigned deneme_siniri);

}  // namespace surucu_kurali

boost::asio::awaitable<void> baglanti_surucusu(SurucuGirdileri girdiler, SurucuAyari ayar = {});

}  // namespace pelovard::goruntuleyici
