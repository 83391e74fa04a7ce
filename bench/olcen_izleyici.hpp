// The viewer side of the whole-session benchmarks: a real viewer session against a host
// on loopback whose "window" takes every picture as it comes, and the measuring window
// around it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/kimlik.hpp"

namespace bench {

// Nearest-rank percentile (p in [0, 1]) of the samples; 0 for none.
inline double yuzdelik(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct IzleyiciOlcumu {
  double ilk_ms = -1;  // from the start of the connection to the first picture
  double sn = 0;       // length of the measured window
  std::size_t resim = 0;
  double resim_s = 0, bayt_s = 0;
  std::uint64_t kayip = 0, anahtar = 0;  // loss reports and key-frame requests in the window
  std::vector<double> gecikme;           // ms from the host's capture to the picture's arrival
  // Pictures and payload bytes of each slice of the window, when slices were asked for.
  struct Dilim {
    std::size_t resim = 0;
    std::uint64_t bayt = 0;
  };
  std::vector<Dilim> dilimler;
  std::string hata;
};

// Connects to 127.0.0.1:`port` with `sifre`, waits up to `ilk_sinir` for the first picture
// and one second more to settle, then measures for `sure`: `basla` runs just before the
// window opens and `bitir` just after it closes (for the caller's own processor counters).
// The session then ends as a closed window ends it. With `dilim`, the window is also
// counted in slices of that length (a session that slows down shows in the last ones).
inline IzleyiciOlcumu izleyici_olc(const std::string& sifre, std::uint16_t port, std::chrono::seconds ilk_sinir,
                                   std::chrono::seconds sure, const std::function<void()>& basla,
                                   const std::function<void()>& bitir,
                                   std::chrono::seconds dilim = std::chrono::seconds::zero()) {
  namespace asio = boost::asio;
  using namespace cekirdek;
  using namespace cekirdek::oturum;
  using Saat = std::chrono::steady_clock;
  const auto duvar_us = [] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  };

  IzleyiciOlcumu o;
  asenkron::Calisma c(4);
  auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
  auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(256);
  auto [tg, ta] = asenkron::tek<KarsiTaraf>();
  auto sayac = std::make_shared<detay::PompaSayaclari>();
  BaglanGirdileri g{sifre,
                    "bench",
                    "bilinmiyor",
                    tasima::Adres(asio::ip::make_address("127.0.0.1"), port),
                    std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()),
                    {},
                    std::move(gg),
                    std::move(ia),
                    std::move(tg)};
  const auto bas = Saat::now();
  auto gorev = asenkron::baslat(c.yurutucu(), detay::baglan_calistir(std::move(g), detay::Deneme{.sayaclar = sayac}));

  std::optional<Saat::time_point> ilk;
  const auto al = [&](Saat::time_point son, bool olc_mu) -> std::size_t {
    std::size_t n = 0;
    while (Saat::now() < son) {
      auto r = ga.dene_al();
      if (!r) {
        if (r.error() == asenkron::AlHatasi::Kapali) return n;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (!ilk) ilk = Saat::now();
      if (!olc_mu) continue;
      ++n;
      o.gecikme.push_back(static_cast<double>(static_cast<std::int64_t>(duvar_us() - r->zaman)) / 1000.0);
    }
    return n;
  };
  while (!ilk && Saat::now() < bas + ilk_sinir) al(Saat::now() + std::chrono::milliseconds(10), false);
  if (!ilk) {
    o.hata = "no picture within " + std::to_string(ilk_sinir.count()) + " s";
  } else {
    o.ilk_ms = std::chrono::duration<double, std::milli>(*ilk - bas).count();
    al(Saat::now() + std::chrono::seconds(1), false);
    basla();
    const auto b0 = sayac->bayt.load();
    const auto k0 = sayac->kayip.load();
    const auto a0 = sayac->anahtar_istegi.load();
    const auto t0 = Saat::now();
    if (dilim > std::chrono::seconds::zero()) {
      for (auto d0 = t0; d0 < t0 + sure; d0 += dilim) {
        const auto b = sayac->bayt.load();
        const auto n = al(std::min(d0 + dilim, t0 + sure), true);
        o.resim += n;
        o.dilimler.push_back({n, sayac->bayt.load() - b});
      }
    } else {
      o.resim = al(t0 + sure, true);
    }
    o.sn = std::chrono::duration<double>(Saat::now() - t0).count();
    bitir();
    o.resim_s = static_cast<double>(o.resim) / o.sn;
    o.bayt_s = static_cast<double>(sayac->bayt.load() - b0) / o.sn;
    o.kayip = sayac->kayip.load() - k0;
    o.anahtar = sayac->anahtar_istegi.load() - a0;
  }
  // The window goes; the session writes Bitir and ends.
  ga.kapat();
  auto s = c.calistir(gorev.bekle());
  if (o.hata.empty() && s && !*s) o.hata = s->error().mesaj;
  c.durdur();
  return o;
}

}  // namespace bench
