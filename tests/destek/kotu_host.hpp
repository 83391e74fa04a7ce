// A hostile host for viewer tests: a server endpoint on loopback that speaks our
// transport and session records (the host's own handshake code lets the viewer prove
// the password), and then misbehaves in one chosen way. One connection per run.
//
// `calistir` runs on the caller's runtime: it accepts the viewer, attacks, then sets
// `saldirdi` and waits for `kapat` (or the viewer's close) before it closes with
// "kesildi", as a host whose user ends the session would.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/cerceve.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"

namespace destek {

enum class Saldiri {
  // Before its proof: a hundred one-way and bidirectional streams of 1.25 MB, 5,000
  // datagrams, and then a hello frame of a whole MiB that is no hello.
  KanitlamadanSel,
  // After the proof, the same streams and datagrams.
  KanittanSonraSel,
  // Picture streams of the largest frame a picture may be, a hundred at a time, for
  // `sure`, sequence numbers with a gap first so that the reordering holds them.
  KareAkislari,
  // Pictures whose header claims a giant screen, on streams and in datagrams.
  DevKareBasligi,
  // A control frame that announces more than any frame may hold, then bytes for ever.
  SonsuzKontrol,
  // File-data streams that never end, for no offer the viewer accepted.
  SonsuzDosya,
  // Clipboard contents of almost a MiB each, back to back, for `sure`.
  PanoSeli,
};

struct KotuHostDurumu {
  std::atomic<bool> girdi{false};     // the viewer proved the password (or was let in)
  std::atomic<bool> saldirdi{false};  // the attack is over
  std::atomic<bool> kapat{false};     // the test read what it wanted: close now
  std::string notu;                   // what went wrong on this side, for the test's message
};

namespace kotu_host_detay {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using cekirdek::Baytlar;
using K = cekirdek::mesaj::KontrolTurleri;
namespace tasima = cekirdek::tasima;
namespace asenkron = cekirdek::asenkron;

// Writes on a new one-way stream `on`, then `y` `kez` times, unless the stream is
// stopped first.
inline asio::awaitable<void> tek_akis_yaz(tasima::Baglanti b, Baytlar on, const Baytlar& y, int kez) {
  auto a = co_await b.tek_ac();
  if (!a) co_return;
  if (!on.empty() && !co_await a->hepsini_yaz(on)) co_return;
  for (int i = 0; i < kez; ++i) {
    if (!co_await a->hepsini_yaz(y)) co_return;
  }
  (void)co_await a->bitir();
}

// A hundred one-way and a hundred bidirectional streams of 1.25 MB and 5,000 datagrams
// of 1000 bytes, all at once: what the viewer lets through is the test.
inline asio::awaitable<void> sel(tasima::Baglanti b) {
  const auto ex = co_await asio::this_coro::executor;
  const auto yuk = std::make_shared<const Baytlar>(1'250'000, 0x5A);
  asenkron::GorevGrubu g(ex);
  for (int i = 0; i < 100; ++i) g.baslat(tek_akis_yaz(b, {0x7F}, *yuk, 1));
  for (int i = 0; i < 100; ++i) {
    g.baslat([](tasima::Baglanti bag, std::shared_ptr<const Baytlar> y) -> asio::awaitable<void> {
      auto c = co_await bag.cift_ac();
      if (c) (void)co_await c->hepsini_yaz(*y);
    }(b, yuk));
  }
  const Baytlar datagram(1000, 0xA5);
  for (int i = 0; i < 5000; ++i) {
    (void)co_await b.datagram_gonder(datagram);
    if (i % 100 == 99) co_await asenkron::uyu(2ms);
  }
  // What the viewer never reads waits here for ever: the streams are given a moment
  // and then dropped with the connection.
  co_await asenkron::uyu(2s);
  g.hepsini_iptal();
  co_await g.hepsini_bekle();
}

// One picture stream: kind, header, length and `n` bytes.
inline Baytlar kare_onu(std::uint8_t tur, const cekirdek::mesaj::KareBasligi& baslik, std::uint32_t n) {
  Baytlar on{tur};
  const auto b = cekirdek::ikili::kodla(baslik);
  const auto u = cekirdek::cerceve::uzunluk_onu(static_cast<std::uint32_t>(b.size()));
  on.insert(on.end(), u.begin(), u.end());
  on.insert(on.end(), b.begin(), b.end());
  const auto v = cekirdek::cerceve::uzunluk_onu(n);
  on.insert(on.end(), v.begin(), v.end());
  return on;
}

inline std::uint64_t simdi_us() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Streams of 8 MiB tile pictures, a hundred at a time, until `sure` has passed.
inline asio::awaitable<void> kare_akislari(tasima::Baglanti b, std::chrono::milliseconds sure) {
  const auto ex = co_await asio::this_coro::executor;
  constexpr std::uint32_t en_buyuk = 8'388'608;
  const auto parca = std::make_shared<const Baytlar>(1 << 20, 0x33);
  const auto son = std::chrono::steady_clock::now() + sure;
  // The first sequence number never comes: the ones after it wait to be put in order.
  std::uint32_t sira = 1;
  while (std::chrono::steady_clock::now() < son && !b.kapanis_nedeni()) {
    asenkron::GorevGrubu g(ex);
    for (int i = 0; i < 100; ++i) {
      const cekirdek::mesaj::KareBasligi baslik{++sira, simdi_us(), 1920, 1080, false};
      g.baslat(tek_akis_yaz(b, kare_onu(3, baslik, en_buyuk), *parca, static_cast<int>(en_buyuk >> 20)));
    }
    auto bitti = g.hepsini_bekle();
    (void)co_await asenkron::zaman_asimi(
        std::chrono::duration_cast<std::chrono::milliseconds>(
            std::max(son - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{1ms})),
        std::move(bitti));
    g.hepsini_iptal();
    co_await g.hepsini_bekle();
  }
}

// Headers of a 65535 × 65535 screen, on streams (both kinds) and in datagrams.
inline asio::awaitable<void> dev_kare(tasima::Baglanti b) {
  const auto ex = co_await asio::this_coro::executor;
  asenkron::GorevGrubu g(ex);
  const Baytlar veri(64 * 1024, 0x11);
  for (std::uint32_t i = 0; i < 200; ++i) {
    const cekirdek::mesaj::KareBasligi baslik{i + 1, simdi_us(), 65535, 65535, true};
    g.baslat(tek_akis_yaz(b, kare_onu(i % 2 ? 3 : 1, baslik, static_cast<std::uint32_t>(veri.size())), veri, 1));
    const cekirdek::mesaj::KareBasligi dbaslik{1000 + i, simdi_us(), 65535, 65535, true};
    const Baytlar kucuk(900, 0x22);
    if (auto d = cekirdek::oturum::datagram_karesi(dbaslik, kucuk)) (void)co_await b.datagram_gonder(*d);
  }
  co_await g.hepsini_bekle();
}

// File-data streams that never end.
inline asio::awaitable<void> sonsuz_dosya(tasima::Baglanti b, std::chrono::milliseconds sure) {
  const auto ex = co_await asio::this_coro::executor;
  const Baytlar parca(1 << 20, 0x44);
  asenkron::GorevGrubu g(ex);
  for (int i = 0; i < 20; ++i) g.baslat(tek_akis_yaz(b, {2}, parca, 1 << 20));
  co_await asenkron::uyu(sure);
  g.hepsini_iptal();
  co_await g.hepsini_bekle();
}

// Clipboard texts just under the frame limit, back to back, until `sure` has passed.
inline asio::awaitable<void> pano_seli(tasima::CiftAkis& kontrol, tasima::Baglanti b, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  std::string metin(cekirdek::cerceve::azami_cerceve - 64, 'p');
  for (std::uint32_t i = 0; std::chrono::steady_clock::now() < son && !b.kapanis_nedeni(); ++i) {
    // Each one differs, as a real change of the clipboard would.
    metin[0] = static_cast<char>('a' + i % 26);
    metin[1] = static_cast<char>('a' + i / 26 % 26);
    const cekirdek::mesaj::Kontrol m = K::Pano{cekirdek::pano::PanoIcerik{cekirdek::pano::PanoIcerik::Metin{metin}}};
    if (!co_await cekirdek::mesaj::yaz(kontrol, m)) co_return;
  }
}

// A control frame announcing more than the frame limit, then bytes until it fails.
inline asio::awaitable<void> sonsuz_kontrol(tasima::CiftAkis& kontrol, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  const auto on = cekirdek::cerceve::uzunluk_onu(0x7FFF'FFFFu);
  if (!co_await kontrol.hepsini_yaz(on)) co_return;
  const Baytlar parca(64 * 1024, 0x55);
  while (std::chrono::steady_clock::now() < son) {
    if (!co_await kontrol.hepsini_yaz(parca)) co_return;
  }
}

inline asio::awaitable<void> bekle_ya_da_kapan(tasima::Baglanti b, KotuHostDurumu& d) {
  while (!d.kapat.load() && !b.kapanis_nedeni()) co_await asenkron::uyu(20ms);
}

}  // namespace kotu_host_detay

// Accepts one viewer on `uc`, lets it prove `sifre` (not for `KanitlamadanSel`), and
// attacks; then waits for the test and closes.
inline boost::asio::awaitable<void> kotu_host_calistir(cekirdek::tasima::Uc uc, std::string sifre, Saldiri saldiri,
                                                       std::chrono::milliseconds sure, KotuHostDurumu& d) {
  using namespace kotu_host_detay;
  namespace oturum = cekirdek::oturum;
  auto gelen = co_await uc.kabul();
  if (!gelen) {
    d.notu = "no viewer came";
    co_return;
  }
  auto bt = co_await gelen->tamamla();
  if (!bt) {
    d.notu = "TLS: " + bt.error().mesaj;
    co_return;
  }
  tasima::Baglanti b = *bt;
  auto kontrol = co_await b.cift_kabul();
  if (!kontrol) {
    d.notu = "no control stream";
    co_return;
  }
  auto merhaba = co_await cekirdek::mesaj::merhaba_oku(*kontrol, oturum::el_sikisma_cercevesi);
  if (!merhaba) {
    d.notu = "hello: " + merhaba.error().mesaj;
    co_return;
  }

  if (saldiri == Saldiri::KanitlamadanSel) {
    co_await sel(b);
    // Then a "hello" of a whole MiB that is not one: the viewer must end here.
    const auto on = cekirdek::cerceve::uzunluk_onu(cekirdek::cerceve::azami_cerceve);
    const Baytlar govde(cekirdek::cerceve::azami_cerceve, 0x66);
    if (co_await kontrol->hepsini_yaz(on)) (void)co_await kontrol->hepsini_yaz(govde);
    d.saldirdi = true;
    co_await bekle_ya_da_kapan(b, d);
    b.kapat(0, "kesildi");
    co_return;
  }

  oturum::HostAyari ayar;
  ayar.ad = "kötü host";
  ayar.kimlik = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  ayar.gecici_sifre->yaz(sifre);
  ayar.numara->store(123'456'789);
  oturum::OrtakSinir sinir;
  auto r = co_await oturum::host_dogrula(b, *kontrol, std::move(*merhaba), ayar, sinir);
  if (!r || !std::holds_alternative<oturum::Dogrulandi>(*r)) {
    d.notu = "the viewer did not prove the password";
    co_return;
  }
  const cekirdek::mesaj::Kontrol karar = K::Karar{true, std::nullopt, true, true, true};
  if (!co_await cekirdek::mesaj::yaz(*kontrol, karar)) {
    d.notu = "verdict not written";
    co_return;
  }
  d.girdi = true;

  switch (saldiri) {
    case Saldiri::KanitlamadanSel:
      break;
    case Saldiri::KanittanSonraSel:
      co_await sel(b);
      break;
    case Saldiri::KareAkislari:
      co_await kare_akislari(b, sure);
      break;
    case Saldiri::DevKareBasligi:
      co_await dev_kare(b);
      break;
    case Saldiri::SonsuzKontrol:
      co_await sonsuz_kontrol(*kontrol, sure);
      break;
    case Saldiri::SonsuzDosya:
      co_await sonsuz_dosya(b, sure);
      break;
    case Saldiri::PanoSeli:
      co_await pano_seli(*kontrol, b, sure);
      break;
  }
  d.saldirdi = true;
  co_await bekle_ya_da_kapan(b, d);
  b.kapat(0, "kesildi");
}

}  // namespace destek
