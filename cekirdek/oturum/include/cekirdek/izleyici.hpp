// The viewer side of one remote session: connect, authenticate, wait for the host's
// verdict, run the session's tasks and the display pump, close.
//
// `baglan_calistir` runs on the caller's multi-thread runtime and spawns its tasks
// there: control in, control out (with `komutlar`), input out (priority 10), the
// round-trip and liveness watch (with `gecikme_ms`, `canli`), the stream acceptor with one task per incoming
// stream, and the datagram reader. Frames reach the pump through a queue of 64; the
// pump runs on the calling task and offers pictures to `goruntu` without ever waiting.
// Every exit after the connection stands, early or not, stops the tasks it started,
// waits for them, and closes the connection with code 0 "bitti", so neither a task
// nor a busy host is left behind. The handshake is bounded (`el_sikisma_siniri`);
// the wait for the host's verdict is not, as the host bounds its user's approval.
//
// Control messages from this side all go through one `KontrolYazici`, one frame per
// lock. The window-size and round-trip cells are plain atomics.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum {

// The viewer's half of the handshake, from its hello to the host's verdict, may take
// this long; a host that stalls it must not hold the viewer.
inline constexpr std::chrono::seconds el_sikisma_siniri{30};

// The viewer's connection options; every field may stay empty.
struct BaglanSecenek {
  // Folder for files the host offers; without it every offer is refused.
  std::optional<std::string> alma_klasoru;
  // With a ticket the hello asks for the account path.
  std::optional<Bilet> bilet;
  // Delivery folder for offers marked for delivery.
  std::optional<std::string> teslim_klasoru;
  // Number to announce; else the one derived from the device key.
  std::optional<std::uint32_t> numara;
  // Commands from the window, each written as one control frame in order.
  std::optional<asenkron::Alici<mesaj::Kontrol>> komutlar;
  // Host messages the session does not handle itself (OnayBekleniyor, Ekranlar, …).
  std::optional<asenkron::Gonderici<mesaj::Kontrol>> olaylar;
  // Clipboard accessor factory; synchronisation runs only when the host allows it.
  std::shared_ptr<std::function<std::unique_ptr<pano::PanoErisim>()>> pano_kurucu;
  // An endpoint to connect from (a punched or relayed path); else a new one.
  std::optional<tasima::Uc> uc;
  // Transfer progress shared with the window.
  std::shared_ptr<dosya::AktarimDurumu> aktarim;
  // Uploads from the remote file manager: local paths and the target folder on the host.
  std::optional<asenkron::Alici<std::pair<std::vector<std::string>, std::string>>> dosya_istekleri;
  // Receives the round-trip time in milliseconds every 500 ms.
  std::shared_ptr<std::atomic<std::uint32_t>> gecikme_ms;
  // Every 500 ms: whether the host has been heard within `canli_siniri`; false once
  // the session has ended.
  std::shared_ptr<std::atomic<bool>> canli;
  // The usable window size, width << 32 | height; 0 until the window has measured itself.
  std::shared_ptr<std::atomic<std::uint64_t>> pencere_boyutu;
  // Protocol version to announce; else 3.
  std::optional<std::uint16_t> surum;
  // The host key the rendezvous server recorded; a different hello key is refused.
  std::optional<std::array<std::uint8_t, 32>> sunucu_anahtari;
};

// The host as the session learned it.
struct KarsiTaraf {
  std::string ad;
  std::string duzen;
  std::array<std::uint8_t, 32> acik{};
  std::uint32_t numara = 0;
  bool hizmet_mi = false;
  bool hesapla = false;     // the account path was taken
  bool kalici = false;      // the password matched the host's permanent password
  bool girdi_izni = false;  // from the host's verdict
  bool dosya = false;
  bool pano = false;
};

struct BaglanGirdileri {
  std::string sifre;
  std::string ad;     // this computer's display name
  std::string duzen;  // keyboard layout; "bilinmiyor" when unknown
  tasima::Adres adres;
  std::shared_ptr<const kimlik::Kimlik> kimlik;
  BaglanSecenek secenek;
  asenkron::Gonderici<GoruntuOlayi> goruntu;  // pictures for the window
  asenkron::Alici<mesaj::Girdi> girdi;        // input events from the window
  asenkron::TekGonderici<KarsiTaraf> karsi;   // filled once the host has accepted
};

// Nothing when the window went away (its `goruntu` receiver was dropped); every other
// end is an error with the text the user reads. Aborted once connected, it closes the
// connection before it ends. Without a password and without a ticket it opens no
// connection and ends with `sifre_gerekli_hatasi()` (el_sikisma.hpp).
boost::asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri girdiler);

// A live host is heard at least every 2 s (its keep-alive, or its answer to ours):
// longer silence means the link or the host is gone.
inline constexpr std::chrono::seconds canli_siniri{3};

// The text a session ends with when the host's control stream broke (a frame larger
// than any may be, a message that is not one, the stream ended) while the connection
// stood.
inline constexpr std::string_view kontrol_bozuk_metni = "Karşı bilgisayardan geçersiz veri geldi; bağlantı kesildi";

// The text a session ends with, from how its connection was closed: the reason of an
// application close (never its code), or what the network said of an unreachable peer.
Hata kapanis_hatasi(const tasima::Baglanti& baglanti);
Hata kapanis_hatasi(const std::optional<tasima::KapanisNedeni>& neden);
// The error a refusal by the host ends with: its text, and the kind when it is one of
// the host's own refusals (wrong password, busy).
Hata ret_hatasi(const std::optional<std::string>& neden);

// The window-size report, if one is due: the size when at least 640×480.
std::optional<mesaj::KontrolTurleri::GoruntuleyiciEkrani> pencere_raporu(std::uint64_t hucre);

namespace detay {
// What the display pump did, counted for tests and benchmarks.
struct PompaSayaclari {
  std::atomic<std::uint64_t> kare{0};  // frames taken from the frames queue, copies included
  std::atomic<std::uint64_t> bayt{0};  // their payload bytes
  std::atomic<std::uint64_t> alindi{0};
  std::atomic<std::uint64_t> kayip{0};
  std::atomic<std::uint64_t> anahtar_istegi{0};
};
// Test and benchmark seams: the decoder the session creates once the host has
// accepted, and the pump's counters.
struct Deneme {
  std::function<Sonuc<kodlama::Cozucu>()> cozucu = [] { return kodlama::Cozucu::yeni(); };
  std::shared_ptr<PompaSayaclari> sayaclar;
};
boost::asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri girdiler, Deneme deneme);
}  // namespace detay

}  // namespace cekirdek::oturum
