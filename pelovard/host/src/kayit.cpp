/*
 * Keeps the host registered with the signalling server for as long as the task runs. Each round
 * resolves the server, holds one registration until it fails, publishes the offline state and
 * sleeps for a growing, randomised delay. While a registration lasts, its callbacks publish the
 * host's number and start a task for each announced viewer.
 */
#include "host/kayit.hpp"

#include <algorithm>
#include <cstdio>
#include <random>

#include <fmt/format.h>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/sinyal.hpp"
#include "temel/numara.hpp"
#include "temel/sistem.hpp"

namespace pelovard::host {

namespace asio = boost::asio;
using cekirdek::oturum::HostSunucusu;

// The stored delay doubles up to `azami` without the factor, so jitter does not build up: from a
// stored 4 s, factor 1.2 returns 4.8 s and leaves min(8 s, `azami`). A registration that had
// succeeded restarts from `ilk`.
Bekleme GeriCekilme::sonraki(bool kayitliydi, double carpan) {
  if (kayitliydi) sure_ = ilk;
  const auto bekle = Bekleme(static_cast<Bekleme::rep>(static_cast<double>(sure_.count()) * carpan));
  sure_ = std::min(sure_ * 2, azami);
  return bekle;
}

KayitSaati gercek_kayit_saati() {
  return {[](Bekleme b) { return cekirdek::asenkron::uyu(b); },
          [] {
            // One generator per thread needs no lock; the factor spreads the retries of many hosts
            // that lost the server together.
            thread_local std::mt19937_64 uretec{std::random_device{}()};
            return std::uniform_real_distribution<double>(0.8, 1.2)(uretec);
          }};
}

namespace {

asio::awaitable<void> aktaricidan(std::shared_ptr<HostSunucusu> host, cekirdek::sinyal::GelenIstek g) {
  auto r = co_await HostSunucusu::aktaricidan(std::move(host), g.aktarici, g.belirtec);
  if (!r) {
    const auto satir = fmt::format("aktarıcı: {}\n", r.error().mesaj);
    std::fwrite(satir.data(), 1, satir.size(), stderr);
  }
}

void yaz(Hucre<SunucuDurumu>& durum, SunucuDurumu d, const std::shared_ptr<cekirdek::asenkron::Bildirim>& degisti) {
  // Stored before the signal, so whoever wakes reads the new state.
  durum.yaz(std::move(d));
  if (degisti) degisti->bildir_biri();
}

// One attempt: the error that ended it.
asio::awaitable<cekirdek::Hata> bir_deneme(const std::string& sunucu, const std::shared_ptr<HostSunucusu>& host,
                                           const std::shared_ptr<Hucre<SunucuDurumu>>& durum,
                                           const std::shared_ptr<cekirdek::asenkron::Bildirim>& degisti,
                                           const std::weak_ptr<cekirdek::asenkron::GorevGrubu>& gelenler,
                                           numara::KimlikEki ek) {
  auto adres = co_await cekirdek::sinyal::sunucu_coz(sunucu);
  if (!adres) co_return adres.error();
  const auto& ayar = host->ayar();
  auto kayitli = [&ayar, durum, degisti, ek](const cekirdek::sinyal::HostKaydi& k) {
    ayar.numara->store(k.numara);
    numara::numarayi_paylas(k.numara, ek);
    numara::numarayi_yaz(k.numara, ek);
    yaz(*durum, std::pair(true, std::string("İnternetten bağlanılabilir")), degisti);
  };
  // Each announced viewer on a task of the owner's group: it outlives this attempt,
  // not the host.
  auto gelen = [gelenler, host](const cekirdek::sinyal::GelenIstek& g) {
    if (auto grup = gelenler.lock()) grup->baslat(aktaricidan(host, g));
  };
  co_return co_await cekirdek::sinyal::host_kaydi(*adres, *ayar.kimlik, ayar.ad, kayitli, gelen);
}

}  // namespace

asio::awaitable<void> sunucu_kaydi(std::string sunucu, std::shared_ptr<HostSunucusu> host,
                                   std::shared_ptr<Hucre<SunucuDurumu>> durum, KayitSaati saat,
                                   std::shared_ptr<cekirdek::asenkron::Bildirim> degisti,
                                   std::weak_ptr<cekirdek::asenkron::GorevGrubu> gelenler, numara::KimlikEki ek) {
  // Without an owner's group the viewers belong to this task and end with it.
  std::shared_ptr<cekirdek::asenkron::GorevGrubu> kendi;
  // True both for a group never given and for one already gone; `kendi` then keeps the replacement
  // alive in this coroutine's frame, since `gelenler` is weak.
  if (gelenler.expired()) {
    kendi = std::make_shared<cekirdek::asenkron::GorevGrubu>(co_await asio::this_coro::executor);
    gelenler = kendi;
  }
  GeriCekilme geri;
  for (;;) {
    const auto h = co_await bir_deneme(sunucu, host, durum, degisti, gelenler, ek);
    // Read before the overwrite below: true here means the attempt got registered, and reading
    // later would see false each time and never reset the delay.
    const auto once = durum->oku();
    const bool kayitliydi = once && once->first;
    yaz(*durum, std::pair(false, fmt::format("İnternet bağlantısı yok ({})", h.mesaj)), degisti);
    co_await saat.uyu(geri.sonraki(kayitliydi, saat.carpan()));
  }
}

}  // namespace pelovard::host
