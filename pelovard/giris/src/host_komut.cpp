/*
 * Runs the host from the command line and, separately, a self-test of the video codec. The host
 * command either changes the stored permanent password and returns, or starts a host, prints its
 * details and stays in an event loop until the queue closes or a signal arrives. Host events reach
 * the loop through a channel, while the connected viewer and the server status sit in shared cells
 * that the coroutines read. The codec test sends synthetic pictures through encoder and decoder
 * and prints the measurements.
 */
#include "giris/host_komut.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/yakalama.hpp"
#include "host/host.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"

namespace pelovard::giris {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;

namespace {

// How long a stopping host waits for its session to end (it takes a few milliseconds).
constexpr auto durdurma_beklemesi = std::chrono::seconds(2);

// One line at a time: a parent reading through a pipe sees each line as it is written.
void yaz(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

bool var_mi(const Argumanlar& args, std::string_view ad) {
  return std::find(args.begin(), args.end(), ad) != args.end();
}

template <class T>
std::optional<T> sayi(std::string_view s) {
  // std::from_chars does not accept a leading plus, so one is removed here.
  if (s.starts_with('+')) s.remove_prefix(1);
  // A second sign is refused: "+7070" gives 7070, while "+", "++7" and "+-7" give nothing.
  if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  T v{};
  const auto [p, e] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number that fits T. "70x" leaves a character over, and "70000" is out
  // of range for a 16-bit port.
  if (e != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The line when a password lock ends, once its time has passed (a newer lock started
// meanwhile has its own).
asio::awaitable<void> kilit_sonu(std::chrono::seconds sure, std::shared_ptr<std::atomic<std::uint64_t>> kilit_no,
                                 std::uint64_t bu) {
  co_await asenkron::uyu(sure);
  if (kilit_no->load() == bu) yaz("Şifre kilidi kalktı; şifreyle yeniden bağlanılabilir\n");
}

// Prints the host's events until the queue closes, or until `son` holds for one.
asio::awaitable<void> olay_yazici(asenkron::Alici<HostOlayi>& olaylar,
                                  std::shared_ptr<host::Hucre<host::BagliIzleyici>> bagli,
                                  std::function<bool(const HostOlayi&)> son = {}) {
  asenkron::GorevGrubu kilitler(co_await asio::this_coro::executor);
  // Number of the newest lock, shared with the timers so that it lives as long as the last of
  // them. If lock 2 starts while timer 1 still sleeps, timer 1 wakes with 1, finds 2 and prints
  // nothing.
  auto kilit_no = std::make_shared<std::atomic<std::uint64_t>>(0);
  for (;;) {
    auto o = co_await olaylar.al();
    if (!o) co_return;
    // Decided before the event is handled but acted on after it, so the event that ends the loop
    // is still printed and still updates bagli.
    const bool bitir = son && son(*o);
    if (auto* r = std::get_if<HostOlayi::SifreReddedildi>(&*o)) {
      // Who tried, in their own words; never what they guessed.
      yaz(fmt::format("Yanlış şifre: {} ({})\n", tek_satir(r->ad, U'\uFFFD'), cekirdek::kimlik::numara_metni(r->numara)));
    } else if (auto* k = std::get_if<HostOlayi::KilitBasladi>(&*o)) {
      // Rounds up to whole minutes: 60 seconds shows 1, 61 shows 2.
      yaz(fmt::format("Çok fazla hatalı deneme: şifre denemeleri {} dakika kilitli\n", (k->sure.count() + 59) / 60));
      const std::uint64_t bu = ++*kilit_no;
      kilitler.baslat(kilit_sonu(k->sure, kilit_no, bu));
    } else if (auto* b = std::get_if<HostOlayi::Baglandi>(&*o)) {
      // host_dongusu reads this cell to tell whether a session must be waited for on stopping, so
      // it has to be set here and cleared when the session ends.
      bagli->yaz(std::pair(b->ad, b->numara));
      yaz(fmt::format("Bağlandı: {} ({})\n", tek_satir(b->ad, U'\uFFFD'), cekirdek::kimlik::numara_metni(b->numara)));
    } else if (std::holds_alternative<HostOlayi::Bitti>(*o)) {
      bagli->yaz(std::nullopt);
      yaz("Bağlantı bitti\n");
    } else if (auto* y = std::get_if<HostOlayi::YeniSifre>(&*o)) {
      yaz(fmt::format("Yeni şifre: {}\n", y->sifre));
    } else if (std::holds_alternative<HostOlayi::YoneticiOlarakYeniden>(*o)) {
      yaz("Yönetici yetkisiyle yeniden başlatılıyor…\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      // Ends the process on the spot: no destructors run and host() never reaches its own stop
      // call. The line above still gets out because yaz flushes after each write.
      std::_Exit(0);
    }
    if (bitir) co_return;
  }
}

// The signal that asks the host to stop, once it comes. The set is made before the
// host starts, so that a signal that comes early waits for this.
asio::awaitable<int> durdurma_sinyali(asio::signal_set& sinyaller) {
  const int n = co_await sinyaller.async_wait(asio::use_awaitable);
  co_return n;
}

// The rendezvous status as it changes, one line "İnternet: …" each time; `son` is the
// text shown last.
asio::awaitable<void> durum_yazici(std::shared_ptr<host::Hucre<host::SunucuDurumu>> durum,
                                   std::shared_ptr<asenkron::Bildirim> degisti, std::string son) {
  for (;;) {
    co_await degisti->bekle();
    const auto d = durum->oku();
    // The caller has already printed the starting text and passed it in as `son`, so a wake-up
    // without a new text prints nothing.
    if (!d || d->second == son) continue;
    son = d->second;
    yaz(fmt::format("İnternet: {}\n", son));
  }
}

// Runs the event printer and the status line until the event queue closes or Ctrl-C
// (or a TERM) asks the host to stop. Then a running session ends first, with its
// close sent, so that its viewer is told at once instead of waiting out its idle
// time-out; the line after it says why the host ended.
asio::awaitable<void> host_dongusu(asenkron::Alici<HostOlayi> olaylar, const host::HostBilgisi& bilgi,
                                   asio::signal_set& sinyaller, std::string gosterilen) {
  using namespace asio::experimental::awaitable_operators;
  auto yazici = olay_yazici(olaylar, bilgi.bagli);
  auto sinyal = durdurma_sinyali(sinyaller);
  auto durumlar = durum_yazici(bilgi.sunucu_durumu, bilgi.durum_degisti, std::move(gosterilen));
  // The first to finish cancels the other two. Index 0 means the event queue closed, and index 1
  // means a signal came and carries its number; the status printer loops without an end of its
  // own.
  const auto r = co_await (std::move(yazici) || std::move(sinyal) || std::move(durumlar));
  if (r.index() != 1) co_return;
  const int n = std::get<1>(r);
  // Sent before the wait below, since it is what asks the session to close.
  cekirdek::oturum::host_kapaniyor().bildir_hepsi();
  if (bilgi.bagli->oku()) {
    std::function<bool(const HostOlayi&)> son = [](const HostOlayi& o) {
      return std::holds_alternative<HostOlayi::Bitti>(o);
    };
    // The first printer was cancelled when the signal won, so a second one reads on from the same
    // queue until the session's end has been printed or the time limit passes.
    auto bitti = olay_yazici(olaylar, bilgi.bagli, std::move(son));
    (void)co_await asenkron::zaman_asimi(durdurma_beklemesi, std::move(bitti));
  }
  yaz(fmt::format("Host durduruldu ({})\n", n == SIGINT ? "Ctrl-C" : "SIGTERM"));
}

}  // namespace

// A missing or unreadable port falls back to 7070 without an error: "8080" gives 8080, while "abc"
// and "70000" give 7070.
std::uint16_t port_oku(const std::optional<std::string>& metin) {
  if (!metin) return 7070;
  const auto p = sayi<std::uint16_t>(*metin);
  return p.value_or(7070);
}

cekirdek::Sonuc<void> host(const Argumanlar& args) {
  // The two password options do their work and return before any host is started, so other options
  // given with them have no effect.
  if (auto s = arg(args, "--kalici-sifre-belirle")) {
    if (auto r = sistem::kalici_sifre_kaydet(*s); !r) return r;
    yaz("Kalıcı şifre kaydedildi\n");
    return {};
  }
  if (var_mi(args, "--kalici-sifre-sil")) {
    if (auto r = sistem::kalici_sifre_kaydet(std::nullopt); !r) return r;
    yaz("Kalıcı şifre silindi\n");
    return {};
  }
  std::optional<host::Devam> devam;
  if (auto d = arg(args, "--devam")) devam = host::devam_oku(*d);

  host::HostSecenek secenek;
  secenek.sunucu = numara::sunucu_secimi(args);
  secenek.port = port_oku(arg(args, "--port"));
  secenek.sinama = var_mi(args, "--sinama");
  secenek.sentetik = var_mi(args, "--sentetik");
  secenek.hizmet = var_mi(args, "--hizmet");
  secenek.pano = !var_mi(args, "--pano-kapali");
  secenek.arayuz = false;

  // Optional so that it can be constructed inside the try block, where a failure becomes an error
  // result, and still outlive that block.
  std::optional<asenkron::Calisma> ortam;
  try {
    ortam.emplace(asenkron::oturum_is_parcacigi);
  } catch (const std::exception& e) {
    return cekirdek::hata("{}", e.what());
  }
  asio::signal_set sinyaller(ortam->yurutucu(), SIGINT, SIGTERM);
  // The host gets the sending end and the loop below the receiving end; the loop also ends when
  // this queue closes.
  auto [gonderen, alan] = asenkron::sinirsiz_kanal<HostOlayi>();
  auto kes = std::make_shared<asenkron::Bildirim>();
  auto bilgi = host::baslat(*ortam, secenek, devam, std::move(gonderen), kes);
  if (!bilgi) return cekirdek::hata(bilgi.error());

  yaz("Pelo Vard 0.1.0\n");
  yaz(fmt::format("  Numara : {}\n", cekirdek::kimlik::numara_metni(bilgi->numara)));
  yaz(fmt::format("  Şifre  : {}\n", bilgi->gecici_sifre->oku()));
  if (bilgi->kalici_sifre->oku()) yaz("  Kalıcı şifre tanımlı (gözetimsiz erişim açık)\n");
  // No interface with an address: the computer is on no network, and says so.
  if (bilgi->adres)
    yaz(fmt::format("  Adres  : {}:{}\n", bilgi->adres->to_string(), bilgi->port));
  else
    yaz(fmt::format("  Adres  : ağ bağlantısı yok (port {})\n", bilgi->port));
  yaz(fmt::format("  Güvenlik kodu: {}\n", bilgi->guvenlik_kodu));
  if (bilgi->sinama) yaz("  Sınama kipi: fare ve klavye uygulanmaz\n");
  // Read once, so that the text printed here is the same one handed to the loop as already shown.
  const auto durum = bilgi->sunucu_durumu->oku();
  if (durum) yaz(fmt::format("  İnternet: {}\n", durum->second));
  yaz("Bağlantı bekleniyor…\n");

  // Blocks until the loop ends. The coroutine holds references to *bilgi and sinyaller, so both
  // must stay alive until this returns.
  ortam->calistir(host_dongusu(std::move(alan), *bilgi, sinyaller, durum ? durum->second : ""));
  (void)ortam->calistir(host::durdur(*bilgi));
  return {};
}

// Encodes and decodes synthetic pictures for a set time, then reports speed, size and how many
// frames came back. A missing or unreadable --sure means 5 seconds, and --kbit likewise 4000.
cekirdek::Sonuc<void> kodlayici_sina(const Argumanlar& args) {
  const auto sure_m = arg(args, "--sure");
  const std::uint64_t sure = sure_m ? sayi<std::uint64_t>(*sure_m).value_or(5) : 5;
  const auto kbit_m = arg(args, "--kbit");
  const std::uint32_t kbit = kbit_m ? sayi<std::uint32_t>(*kbit_m).value_or(4000) : 4000;

  cekirdek::yakalama::SentetikKaynak kaynak(1, 0, 1920, 1080);
  const auto ekranlar = kaynak.ekranlar();
  for (std::size_t i = 0; i < ekranlar.size(); ++i) {
    const auto& e = ekranlar[i];
    yaz(fmt::format("{} {}: {}x{} @ ({}, {}){}\n", i == kaynak.secili() ? "*" : " ", e.ad, e.genislik, e.yukseklik, e.x,
                    e.y, e.ana ? " birincil" : ""));
  }
  if (const auto ekran_m = arg(args, "--ekran")) {
    if (const auto n = sayi<std::size_t>(*ekran_m)) {
      // Screens are numbered from 1 on the command line: 2 selects index 1, and 0 is taken as 1.
      // Text that is no number leaves the selection alone.
      const std::size_t sira = *n == 0 ? 0 : *n - 1;
      // The single synthetic screen lists nothing but is screen 1.
      const std::size_t adet = std::max<std::size_t>(ekranlar.size(), 1);
      if (sira >= adet) return cekirdek::hata("böyle bir ekran yok");
      if (!ekranlar.empty()) {
        if (auto r = kaynak.sec(sira); !r) return r;
      }
    }
  }
  cekirdek::kodlama::Kodlayici kodlayici;
  auto cozucu = cekirdek::kodlama::Cozucu::yeni();
  if (!cozucu) return cekirdek::hata(cozucu.error());

  std::uint32_t kare = 0, anahtar = 0, cozulen = 0;
  std::uint64_t bayt = 0;
  std::chrono::steady_clock::duration kodlama_suresi{};
  // Keeps the last captured picture. When a capture brings nothing new, this one is encoded again,
  // so the encoder still has input.
  std::optional<cekirdek::yakalama::Ekran> son;
  const auto basla = std::chrono::steady_clock::now();
  const auto gecen = [&] { return std::chrono::steady_clock::now() - basla; };
  // Elapsed time is cut to whole seconds, so a limit of 5 keeps looping through 4.9 and stops at
  // 5.0. A limit of 0 encodes nothing and ends in the error at the bottom.
  while (static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(gecen()).count()) < sure) {
    auto y = kaynak.yakala(std::chrono::milliseconds(33));
    if (!y) return cekirdek::hata(y.error());
    if (*y) son = std::move(**y);
    if (!son) continue;
    const auto t0 = std::chrono::steady_clock::now();
    // The last argument stays true until a first non-empty frame has come out, because kare does
    // not count empty ones. The decoder needs a key frame to start from.
    auto k = kodlayici.kodla(*son, kbit, 30, kare == 0);
    if (!k) return cekirdek::hata(k.error());
    // Covers the encoder alone; capture and decoding are left out of the average.
    kodlama_suresi += std::chrono::steady_clock::now() - t0;
    if (k->veri.empty()) continue;
    ++kare;
    if (k->anahtar || cekirdek::kodlama::anahtar_kare_mi(k->veri)) ++anahtar;
    auto c = cozucu->coz(k->veri);
    if (!c) return cekirdek::hata(c.error());
    // The decoder may accept data without yielding a picture yet, which is no error but is not
    // counted.
    if (*c) ++cozulen;
    bayt += k->veri.size();
  }
  const double saniye = std::chrono::duration<double>(gecen()).count();
  // Avoids a division by zero when no frame was encoded.
  const double bolen = kare == 0 ? 1.0 : static_cast<double>(kare);
  const double ms = std::chrono::duration<double, std::milli>(kodlama_suresi).count() / bolen;
  yaz(fmt::format("Kodlayıcı: {} · {}\n", cekirdek::kodlama::Kodlayici::ad(),
                  son ? fmt::format("{}x{}", son->genislik, son->yukseklik) : std::string()));
  // Sizes use 1024 bytes to the KB, rates 1000 bits to the kbit: 2,500,000 bytes in 5 seconds is
  // 4000 kbit/s.
  yaz(
      fmt::format("{} kare ({:.1f}/sn) · kodlama ort. {:.1f} ms · ort. {:.1f} KB/kare · {:.0f} kbit/sn · anahtar {} · "
                  "çözülen {}\n",
                  kare, saniye > 0 ? kare / saniye : 0.0, ms, static_cast<double>(bayt) / 1024.0 / bolen,
                  saniye > 0 ? static_cast<double>(bayt) * 8.0 / 1000.0 / saniye : 0.0, anahtar, cozulen));
  // Up to two frames may be missing at the end: of 150 encoded, 148 decoded passes and 147 fails.
  // No decoded frame at all is a failure too.
  if (cozulen == 0 || kare > cozulen + 2) return cekirdek::hata("OpenH264 kareleri çözemedi ({}/{})", cozulen, kare);
  return {};
}

}  // namespace pelovard::giris
