// A real host and a real viewer session on loopback for end-to-end tests: the host
// server with a synthetic screen that can be frozen and a recording input applier, in
// a runtime of its own, and the viewer session in another, as in the two processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"

namespace destek {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;

inline constexpr std::uint32_t G = 320, Y = 240;

// The synthetic screen, which can be told to stop changing; the picture it then
// keeps is the one the viewer must end up with.
class DonanKaynak final : public yakalama::Yakalayici {
 public:
  struct Durum {
    std::mutex m;
    bool dondur = false;
    std::optional<yakalama::Ekran> donmus;
  };
  explicit DonanKaynak(std::shared_ptr<Durum> d) : d_(std::move(d)) {}
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds t) override {
    {
      std::lock_guard k(d_->m);
      if (d_->dondur && d_->donmus) return std::optional(*d_->donmus);
    }
    auto e = k_.yakala(t);
    std::lock_guard k(d_->m);
    if (d_->dondur && e && *e) d_->donmus = **e;
    return e;
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override { return k_.ekranlar(); }
  Sonuc<void> sec(std::size_t s) override { return k_.sec(s); }
  std::size_t secili() override { return k_.secili(); }

 private:
  yakalama::SentetikKaynak k_{1, 0, G, Y};
  std::shared_ptr<Durum> d_;
};

struct GirdiKaydi {
  std::mutex m;
  std::vector<mesaj::Girdi> olaylar;
};

class KayitGirdi final : public girdi::GirdiUygulayici {
 public:
  explicit KayitGirdi(std::shared_ptr<GirdiKaydi> k) : k_(std::move(k)) {}
  void uygula(const mesaj::Girdi& g) override {
    std::lock_guard l(k_->m);
    k_->olaylar.push_back(g);
  }
  void ekran(std::optional<yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}

 private:
  std::shared_ptr<GirdiKaydi> k_;
};

inline std::vector<std::uint32_t> piksel(const yakalama::Ekran& e) {
  std::vector<std::uint32_t> p(std::size_t{e.genislik} * e.yukseklik);
  for (std::size_t i = 0; i < p.size(); ++i) {
    p[i] = std::uint32_t{e.veri[4 * i]} | std::uint32_t{e.veri[4 * i + 1]} << 8 | std::uint32_t{e.veri[4 * i + 2]} << 16;
  }
  return p;
}

// One host on loopback, in its own runtime, with the synthetic screen.
struct Host {
  asenkron::Calisma calisma{3};
  std::shared_ptr<DonanKaynak::Durum> ekran = std::make_shared<DonanKaynak::Durum>();
  std::shared_ptr<GirdiKaydi> girdi = std::make_shared<GirdiKaydi>();
  asenkron::Alici<HostOlayi> olaylar;
  std::shared_ptr<HostSunucusu> sunucu;
  tasima::Uc uc;

  // `kaynak`: another screen than the synthetic one (which then cannot be frozen).
  explicit Host(HostAyari ayar = {}, HostSureleri sureler = {}, std::unique_ptr<yakalama::Yakalayici> kaynak = nullptr) {
    auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
    olaylar = std::move(a);
    ayar.ad = "uzak";
    ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    ayar.olaylar = std::move(g);
    ayar.gecici_sifre->yaz("246810");
    ayar.numara->store(987'654'321);
    if (!kaynak) kaynak = std::make_unique<DonanKaynak>(ekran);
    sunucu = HostSunucusu::yeni(std::move(ayar), std::move(kaynak), std::make_unique<KayitGirdi>(girdi), sureler);
    calisma.calistir([](Host& h) -> asio::awaitable<void> {
      auto s = tasima::sunucu_ayari(sabitler::alpn_oturum);
      auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*s));
      h.uc = std::move(*u);
      asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this));
  }
  ~Host() {
    uc.kapat();
    calisma.durdur();
  }
  tasima::Adres adres() const { return uc.yerel_adres(); }
  void dondur() {
    std::lock_guard k(ekran->m);
    ekran->dondur = true;
  }
  std::optional<std::vector<std::uint32_t>> donmus() {
    std::lock_guard k(ekran->m);
    if (!ekran->donmus) return std::nullopt;
    return piksel(*ekran->donmus);
  }
  bool olay_bekle(std::size_t tur, std::chrono::milliseconds sure = 5s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      auto o = olaylar.dene_al();
      if (o && o->index() == tur) return true;
      if (!o) std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

// The viewer in a runtime of its own, like the viewer process.
struct Izleyici {
  asenkron::Calisma calisma{3};
  std::optional<asenkron::Alici<GoruntuOlayi>> goruntu;
  asenkron::Gonderici<mesaj::Girdi> girdi;
  asenkron::TekAlici<KarsiTaraf> karsi;
  std::shared_ptr<detay::PompaSayaclari> sayac = std::make_shared<detay::PompaSayaclari>();
  asenkron::Gorev<Sonuc<void>> gorev;
  GoruntuOlayi son;  // the last picture the window took

  // Runs on the viewer's runtime before the session starts, e.g. to bring an endpoint
  // of its own (`secenek.uc`) made on that runtime.
  using Hazirlik = std::function<asio::awaitable<Sonuc<void>>(BaglanGirdileri&)>;

  // Without `cihaz` the viewer has a fresh device key.
  Izleyici(tasima::Adres adres, std::string sifre, BaglanSecenek sec = {},
           std::shared_ptr<const kimlik::Kimlik> cihaz = nullptr, Hazirlik hazirlik = nullptr) {
    if (!cihaz) cihaz = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(256);
    auto [tg, ta] = asenkron::tek<KarsiTaraf>();
    goruntu = std::move(ga);
    girdi = std::move(ig);
    karsi = std::move(ta);
    BaglanGirdileri g{std::move(sifre),
                      "izleyen",
                      "bilinmiyor",
                      adres,
                      std::move(cihaz),
                      std::move(sec),
                      std::move(gg),
                      std::move(ia),
                      std::move(tg)};
    gorev = asenkron::baslat(calisma.yurutucu(), [](BaglanGirdileri girdiler, Hazirlik h,
                                                    detay::Deneme d) -> asio::awaitable<Sonuc<void>> {
      if (h) {
        if (auto s = co_await h(girdiler); !s) co_return s;
      }
      co_return co_await detay::baglan_calistir(std::move(girdiler), std::move(d));
    }(std::move(g), std::move(hazirlik), detay::Deneme{.sayaclar = sayac}));
  }
  ~Izleyici() { calisma.durdur(); }

  // Takes pictures until `kosul` holds for the last one or `sure` has passed.
  bool bekle(const std::function<bool(const GoruntuOlayi&)>& kosul, std::chrono::milliseconds sure) {
    const auto son_an = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son_an) {
      auto r = goruntu->dene_al();
      if (!r) {
        if (r.error() == asenkron::AlHatasi::Kapali) return false;
        std::this_thread::sleep_for(5ms);
        continue;
      }
      son = std::move(*r);
      if (kosul(son)) return true;
    }
    return false;
  }
  Sonuc<void> sonuc() {
    return calisma.calistir([](Izleyici& v) -> asio::awaitable<Sonuc<void>> {
      auto r = co_await v.gorev.bekle();
      if (!r) co_return hata(r.error());
      co_return *r;
    }(*this));
  }
};

}  // namespace destek
