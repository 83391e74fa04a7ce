// Two file endpoints on a bare transport connection, without the sessions around
// them: one control stream each way (opened by the client, which writes a first
// message so the server can accept it), a control reader that hands every message to
// the endpoint, and a stream acceptor that hands file data streams to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_akis.hpp"
#include "cekirdek/dosya_ucu.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"

namespace destek {

struct DosyaTarafi {
  cekirdek::tasima::Baglanti baglanti;
  std::shared_ptr<cekirdek::oturum::DosyaUcu> uc;
  cekirdek::asenkron::Gorev<void> okuyucu, kabulcu;

  std::shared_ptr<cekirdek::dosya::AktarimDurumu> durum() const { return uc->aktarim(); }
  // Closes the connection and waits for the reader and the acceptor to end.
  boost::asio::awaitable<void> kapat() {
    baglanti.kapat(0, "bitti");
    co_await okuyucu.bekle();
    co_await kabulcu.bekle();
    uc->oturum_bitti();
  }
};

namespace dosya_cifti_detay {

inline boost::asio::awaitable<void> oku(cekirdek::tasima::AlAkisi al, std::shared_ptr<cekirdek::oturum::DosyaUcu> uc) {
  for (;;) {
    auto k = co_await cekirdek::mesaj::kontrol_oku(al);
    if (!k) co_return;
    auto mesaj = std::move(*k);
    (void)co_await uc->kontrol_isle(std::move(mesaj));
  }
}

inline boost::asio::awaitable<void> akis(cekirdek::tasima::AlAkisi a, std::shared_ptr<cekirdek::oturum::DosyaUcu> uc) {
  std::uint8_t tur = 0;
  if (!co_await a.tam_oku(std::span<std::uint8_t>(&tur, 1))) co_return;
  if (tur == cekirdek::dosya::dosya_akis_turu) co_await uc->akis_isle(std::move(a));
}

inline boost::asio::awaitable<void> kabul(cekirdek::tasima::Baglanti b,
                                          std::weak_ptr<cekirdek::oturum::DosyaUcu> zayif) {
  for (;;) {
    auto a = co_await b.tek_kabul();
    if (!a) co_return;
    auto uc = zayif.lock();
    if (!uc) co_return;
    (void)cekirdek::asenkron::baslat(cekirdek::oturum::serbest_yurutucu(co_await boost::asio::this_coro::executor),
                                     akis(std::move(*a), std::move(uc)));
  }
}

}  // namespace dosya_cifti_detay

// One side: its endpoint (receiving into `alma` when given, handing completed clipboard
// groups to `pano` when given, as with clipboard synchronisation on) and its two tasks.
inline boost::asio::awaitable<DosyaTarafi> dosya_tarafi(
    cekirdek::tasima::Baglanti b, cekirdek::tasima::CiftAkis kontrol, std::optional<std::filesystem::path> alma,
    std::shared_ptr<cekirdek::dosya::AktarimDurumu> durum = {},
    std::optional<cekirdek::asenkron::Gonderici<cekirdek::pano::PanoOlayi>> pano = std::nullopt) {
  namespace c = cekirdek;
  auto ex = co_await boost::asio::this_coro::executor;
  auto yazici = std::make_shared<c::asenkron::Kilit<c::tasima::GonderAkisi>>(std::move(kontrol.gonder));
  DosyaTarafi t;
  t.baglanti = b;
  t.uc = co_await c::oturum::DosyaUcu::durumla(b, yazici, std::move(alma), std::move(pano), std::move(durum));
  t.okuyucu = c::asenkron::baslat(ex, dosya_cifti_detay::oku(std::move(kontrol.al), t.uc));
  t.kabulcu = c::asenkron::baslat(ex, dosya_cifti_detay::kabul(b, t.uc));
  co_return t;
}

// The client's control stream, opened with a first message the server reads away.
inline boost::asio::awaitable<cekirdek::Sonuc<cekirdek::tasima::CiftAkis>> kontrol_ac(cekirdek::tasima::Baglanti b) {
  auto k = co_await b.cift_ac();
  if (!k) co_return k;
  const cekirdek::mesaj::Kontrol ilk = cekirdek::mesaj::Kontrol::AnahtarKareIste{};
  if (auto s = co_await cekirdek::mesaj::yaz(k->gonder, ilk); !s) co_return cekirdek::hata(s.error());
  co_return k;
}

inline boost::asio::awaitable<cekirdek::Sonuc<cekirdek::tasima::CiftAkis>> kontrol_kabul(cekirdek::tasima::Baglanti b) {
  auto k = co_await b.cift_kabul();
  if (!k) co_return k;
  auto ilk = co_await cekirdek::mesaj::oku<cekirdek::mesaj::Kontrol>(k->al);
  if (!ilk) co_return cekirdek::hata(ilk.error());
  co_return k;
}

// Polls `kosul` every 5 ms; false when `sure` passed first.
template <class F>
boost::asio::awaitable<bool> olana_dek(F kosul, std::chrono::milliseconds sure = std::chrono::seconds(20)) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) co_return false;
    co_await cekirdek::asenkron::uyu(std::chrono::milliseconds(5));
  }
  co_return true;
}

}  // namespace destek
