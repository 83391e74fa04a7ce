// The host server end to end on loopback: a real server endpoint, the synthetic
// screen, a recording input applier, and viewers scripted in the test on top of the
// viewer half of the handshake.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/host_kapilari.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/pake.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sifre.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/co_assert.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using K = mesaj::KontrolTurleri;
using mesaj::Kontrol;

// What an admitted viewer may do, and who approves it, from the host's offer and the
// ticket's terms.
TEST(HostKarari, IzinlerVeOnay) {
  const OnaySor sor = [](std::string, std::uint32_t) { return asenkron::tek<bool>().second; };
  const struct {
    const char* ad;
    bool alma, pano, erisim, onay, bilet_onayi;  // what the host offers
    bool salt_izle, ticket_sor;                  // the ticket's terms
    OturumIzinleri izin;
    int sorucu;  // 0 none, 1 onay_sor, 2 bilet_onayi_sor
  } durumlar[] = {
      {"hepsi", true, true, true, false, false, false, false, {true, true, true, true}, 0},
      {"dosyasız", false, true, true, false, false, false, false, {true, false, true, false}, 0},
      {"erişimsiz", true, false, false, false, false, false, false, {true, true, false, false}, 0},
      {"salt izle", true, true, true, false, false, true, false, {}, 0},
      {"hiçbiri", false, false, false, false, false, false, false, {true, false, false, false}, 0},
      {"her zaman sor", true, true, true, true, true, false, true, {true, true, true, true}, 1},
      {"bilet sorar", true, true, true, false, true, false, true, {true, true, true, true}, 2},
      {"bilet sormaz", true, true, true, false, true, false, false, {true, true, true, true}, 0},
      {"bilet sorar, kanca yok", true, true, true, false, false, false, true, {true, true, true, true}, 0},
      {"salt izleyen onaylı", true, true, true, true, false, true, true, {}, 1},
  };
  for (const auto& d : durumlar) {
    HostAyari a;
    if (d.alma) a.alma_klasoru = "/tmp";
    if (d.pano) a.pano_kurucu = [] { return std::unique_ptr<pano::PanoErisim>(); };
    if (d.erisim)
      a.erisim = [](std::function<void()> f) -> MetinSonucu {
        f();
        return {};
      };
    if (d.onay) a.onay_sor = sor;
    if (d.bilet_onayi) a.bilet_onayi_sor = sor;
    HesapKabul k;
    k.salt_izle = d.salt_izle;
    k.sor = d.ticket_sor;
    EXPECT_EQ(oturum_izinleri(a, k), d.izin) << d.ad;
    const OnaySor* beklenen = d.sorucu == 1 ? &a.onay_sor : d.sorucu == 2 ? &a.bilet_onayi_sor : nullptr;
    EXPECT_EQ(onay_sorucusu(a, k), beklenen) << d.ad;
  }
}

constexpr std::uint32_t ekran_g = 64;
constexpr std::uint32_t ekran_y = 48;

struct GirdiKaydi {
  std::mutex m;
  std::vector<mesaj::Girdi> olaylar;
  int birakma = 0;
  std::atomic<int> cad = 0;  // Ctrl+Alt+Del presses
};

class KayitGirdi final : public girdi::GirdiUygulayici {
 public:
  explicit KayitGirdi(std::shared_ptr<GirdiKaydi> k) : k_(std::move(k)) {}
  void uygula(const mesaj::Girdi& g) override {
    std::lock_guard l(k_->m);
    k_->olaylar.push_back(g);
  }
  void ekran(std::optional<yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override { ++k_->cad; }
  void hepsini_birak() override {
    std::lock_guard l(k_->m);
    ++k_->birakma;
  }

 private:
  std::shared_ptr<GirdiKaydi> k_;
};

// One host on a loopback endpoint with short time bounds.
struct Host {
  asenkron::Calisma calisma{4};
  std::shared_ptr<const kimlik::Kimlik> kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  asenkron::Alici<HostOlayi> olaylar;
  std::shared_ptr<GirdiKaydi> girdi = std::make_shared<GirdiKaydi>();
  std::shared_ptr<HostSunucusu> sunucu;
  tasima::Uc uc;
  tasima::Adres adres;
  asenkron::Gorev<void> dinleyen;

  static HostSureleri kisa() {
    HostSureleri s;
    s.el_sikisma = 3s;
    s.ret_sonrasi = 1s;
    s.mesgul_okuma = 2s;
    s.onay = 300ms;
    return s;
  }

  // `ayar` gets the key, the password and the event queue filled in.
  explicit Host(HostAyari ayar = {}, HostSureleri sureler = kisa(), std::size_t ekran_sayisi = 1,
                std::uint32_t g_ = ekran_g, std::uint32_t y_ = ekran_y,
                std::unique_ptr<yakalama::Yakalayici> kaynak = nullptr,
                std::optional<std::uint64_t> gonderim_penceresi = std::nullopt) {
    if (!kaynak) kaynak = std::make_unique<yakalama::SentetikKaynak>(ekran_sayisi, 0, g_, y_);
    auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
    olaylar = std::move(a);
    ayar.ad = "host";
    ayar.kimlik = kimlik;
    ayar.olaylar = std::move(g);
    if (ayar.gecici_sifre->oku().empty()) ayar.gecici_sifre->yaz("gecici7");
    ayar.numara->store(123'456'789);
    sunucu = HostSunucusu::yeni(std::move(ayar), std::move(kaynak), std::make_unique<KayitGirdi>(girdi), sureler);
    calisma.calistir([](Host& h, std::optional<std::uint64_t> gp) -> asio::awaitable<void> {
      auto sa = tasima::sunucu_ayari(sabitler::alpn_oturum);
      // As the application's host: strangers get a handshake's worth until proven.
      sa->dogrulanmamis.emplace();
      if (gp) sa->tasima.gonderim_penceresi = *gp;
      auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*sa));
      h.uc = std::move(*u);
      h.adres = h.uc.yerel_adres();
      h.dinleyen = asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this, gonderim_penceresi));
  }
  ~Host() {
    uc.kapat();
    calisma.durdur();
  }

  template <class T>
  T calistir(asio::awaitable<T> is) {
    return calisma.calistir(std::move(is));
  }

  // Events so far, waiting up to `sure` for `n` of them.
  std::vector<HostOlayi> olaylari_al(std::size_t n = 0, std::chrono::milliseconds sure = 3s) {
    std::vector<HostOlayi> v;
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      auto o = olaylar.dene_al();
      if (o) {
        v.push_back(std::move(*o));
        continue;
      }
      if (v.size() >= n || std::chrono::steady_clock::now() > son) return v;
      std::this_thread::sleep_for(5ms);
    }
  }
  bool bosalmayi_bekle(std::chrono::milliseconds sure = 3s) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (sunucu->mesgul()) {
      if (std::chrono::steady_clock::now() > son) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
};

// A viewer's connection with its control stream.
struct Izleyici {
  tasima::Uc uc;
  tasima::Baglanti baglanti;
  tasima::CiftAkis kontrol;
};

asio::awaitable<Sonuc<Izleyici>> baglan(tasima::Adres adres, std::optional<tasima::IstemciAyari> ozel = std::nullopt) {
  Sonuc<tasima::Uc> uc = hata("yok");
  if (ozel) {
    asio::ip::udp::socket s(co_await asio::this_coro::executor, tasima::Adres(asio::ip::make_address("127.0.0.1"), 0));
    uc = co_await tasima::uc_ac(std::move(s), std::nullopt, std::move(*ozel));
  } else {
    uc = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
  }
  if (!uc) co_return hata(uc.error());
  auto b = co_await tasima::baglan(*uc, adres);
  if (!b) co_return hata(b.error());
  auto k = co_await b->cift_ac();
  if (!k) co_return hata(k.error());
  co_return Izleyici{std::move(*uc), std::move(*b), std::move(*k)};
}

IzleyiciGirdisi sifreyle(std::string sifre) {
  IzleyiciGirdisi g;
  g.sifre = std::move(sifre);
  g.ad = "izleyici";
  g.duzen = "tr";
  g.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  return g;
}

// The handshake and the decision as the viewer sees them.
struct Giris {
  Sonuc<IzleyiciSonucu> el = hata("yok");
  std::optional<K::Karar> karar;
  std::optional<std::uint32_t> onay_bekleniyor;
};

asio::awaitable<Giris> giris(Izleyici& iz, IzleyiciGirdisi g) {
  Giris s;
  s.el = co_await izleyici_el_sikismasi(iz.baglanti, iz.kontrol, g);
  if (!s.el) co_return s;
  for (;;) {
    auto m = co_await mesaj::oku<Kontrol>(iz.kontrol);
    if (!m) co_return s;
    if (const auto* o = std::get_if<K::OnayBekleniyor>(&*m)) {
      s.onay_bekleniyor = o->saniye;
      continue;
    }
    if (const auto* k = std::get_if<K::Karar>(&*m)) s.karar = *k;
    co_return s;
  }
}

template <class T>
std::size_t say(const std::vector<HostOlayi>& v) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [](const auto& o) { return std::holds_alternative<T>(o); }));
}

// ---------------------------------------------------------------- handshake

TEST(HostOturum, ElSikismaTablosu) {
  struct Durum {
    std::string ad;
    std::function<void(HostAyari&)> kur;
    std::function<void(IzleyiciGirdisi&)> izleyici;
    std::uint32_t onceki_hata = 0;  // wrong passwords recorded before
    std::string beklenen;           // the viewer's error, empty for admission
    bool kalici = false;
    bool hesap = false;
    std::uint32_t sonraki_hata = 0;
    std::string baglandi_adi = "izleyici";
    std::optional<OturumSonu> son = std::nullopt;  // the refusal's kind, where it matters
  };
  auto bilet = [](IzleyiciGirdisi& g) { g.bilet = Bilet{"belge", "iyi"}; };
  auto bilet_kontrolu = [](HostAyari& a) {
    a.hesap_dogrula = [](const std::string& belge, const std::string& imza,
                         const kimlik::AcikAnahtar&) -> std::optional<HesapKabul> {
      if (belge != "belge" || imza != "iyi") return std::nullopt;
      return HesapKabul{"Hesap Sahibi", std::nullopt, false, false};
    };
  };
  const std::vector<Durum> durumlar = {
      {"gecici", {}, {}, 0, "", false, false, 0},
      {"kalici", [](HostAyari& a) { a.kalici_sifre->yaz("kalici-uzun"); },
       [](IzleyiciGirdisi& g) { g.sifre = "kalici-uzun"; }, 0, "", true, false, 0},
      {"yanlis", {}, [](IzleyiciGirdisi& g) { g.sifre = "yanlis"; }, 2, "Şifre yanlış", false, false, 3},
      {"kilitli", {}, {}, 5, "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin", false, false, 5},
      {"hizli_destek",
       [](HostAyari& a) { a.sifre_reddi = "Hızlı destekte şifre yok"; },
       {},
       0,
       "Hızlı destekte şifre yok",
       false,
       false,
       0},
      {"hesap", bilet_kontrolu, bilet, 0, "", false, true, 0, "Hesap Sahibi"},
      {"kotu_bilet", bilet_kontrolu,
       [](IzleyiciGirdisi& g) {
         g.bilet = Bilet{"belge", "kotu"};
       },
       0, std::string(el_metni::hesap_reddi), false, true, 0, "izleyici", OturumSonu::HesapReddedildi},
      // An empty password is never offered, not even to a host whose own password is
      // empty: with a ticket the host does not check, or with none, nothing is tried and
      // nothing counts against the host's limiter.
      {"bos_sifre_bos_kalici", [](HostAyari& a) { a.kalici_sifre->yaz(""); },
       [](IzleyiciGirdisi& g) { g.sifre.clear(); }, 1, std::string(el_metni::sifre_gerekli), false, false, 1,
       "izleyici", OturumSonu::SifreGerekli},
      {"bos_sifre_biletsiz_host", [](HostAyari& a) { a.kalici_sifre->yaz(""); },
       [&](IzleyiciGirdisi& g) {
         g.sifre.clear();
         bilet(g);
       },
       0, std::string(el_metni::sifre_gerekli), false, false, 0, "izleyici", OturumSonu::SifreGerekli},
      // A ticket meeting a host without ticket check takes the password path.
      {"biletsiz_host", {}, bilet, 0, "", false, false, 0},
      {"sorulacak_bilet_sorani_yok",
       [](HostAyari& a) {
         a.hesap_dogrula = [](const std::string&, const std::string&, const kimlik::AcikAnahtar&) {
           return std::optional(HesapKabul{"x", std::nullopt, false, true});
         };
       },
       bilet, 0, std::string(el_metni::hesap_reddi), false, true, 0},
      {"sunucu_anahtari_farkli",
       {},
       [](IzleyiciGirdisi& g) { g.sunucu_anahtari = kimlik::Kimlik::yeni().acik(); },
       0,
       std::string(el_metni::anahtar_uyusmuyor),
       false,
       false,
       0},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    HostAyari ayar;
    if (d.kur) d.kur(ayar);
    Host h(std::move(ayar));
    {
      std::lock_guard k(h.sunucu->sinir->kilit);
      for (std::uint32_t i = 0; i < d.onceki_hata; ++i) h.sunucu->sinir->sinir.hata(std::chrono::steady_clock::now());
    }
    auto g = sifreyle("gecici7");
    if (d.izleyici) d.izleyici(g);
    auto s = h.calistir([](Host& host, IzleyiciGirdisi gg) -> asio::awaitable<Giris> {
      auto iz = co_await baglan(host.adres);
      if (!iz) co_return Giris{hata(iz.error())};
      auto r = co_await giris(*iz, gg);
      iz->baglanti.kapat(0, "");
      co_return r;
    }(h, g));
    if (d.beklenen.empty()) {
      ASSERT_TRUE(s.el) << s.el.error().mesaj;
      EXPECT_EQ(s.el->kalici_sifreyle, d.kalici);
      EXPECT_EQ(s.el->hesapla, d.hesap);
      EXPECT_EQ(s.el->host.ad, "host");
      EXPECT_EQ(s.el->host.numara, 123'456'789u);
      EXPECT_EQ(s.el->host.acik, h.kimlik->acik());
      EXPECT_EQ(s.el->host_surumu, 3);
      ASSERT_TRUE(s.karar);
      EXPECT_TRUE(s.karar->kabul);
    } else {
      ASSERT_FALSE(s.el);
      EXPECT_EQ(s.el.error().mesaj, d.beklenen);
      if (d.son) {
        EXPECT_EQ(s.el.error().son, *d.son);
      }
    }
    // A viewer that proved itself was admitted and ends with Bitti, freeing the host; a
    // refused one was never admitted, so nothing ends for the application.
    auto olaylar = h.olaylari_al(d.beklenen.empty() ? 2 : 0);
    EXPECT_EQ(say<HostOlayi::Bitti>(olaylar), d.beklenen.empty() ? 1u : 0u);
    EXPECT_EQ(say<HostOlayi::Baglandi>(olaylar), d.beklenen.empty() ? 1u : 0u);
    for (const auto& o : olaylar) {
      if (const auto* b = std::get_if<HostOlayi::Baglandi>(&o)) {
        EXPECT_EQ(b->ad, d.baglandi_adi);
      }
    }
    EXPECT_TRUE(h.bosalmayi_bekle());
    std::lock_guard k(h.sunucu->sinir->kilit);
    // A session that started clears earlier failures.
    EXPECT_EQ(h.sunucu->sinir->sinir.hata_sayisi(), d.beklenen.empty() ? 0u : d.sonraki_hata);
  }
}

// A viewer whose proof is signed by a key other than its hello's is refused like a
// bad ticket; a host whose signature does not verify is refused by the viewer.
TEST(HostOturum, KotuImzalar) {
  HostAyari ayar;
  std::atomic<int> soruldu = 0;
  ayar.hesap_dogrula = [&](const std::string&, const std::string&, const kimlik::AcikAnahtar&) {
    ++soruldu;
    return std::optional(HesapKabul{"x", std::nullopt, false, false});
  };
  Host h(std::move(ayar));
  auto metin = h.calistir([](Host& host) -> asio::awaitable<std::string> {
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, "");
    const auto benim = kimlik::Kimlik::yeni();
    const auto baska = kimlik::Kimlik::yeni();
    const Kontrol m = K::Merhaba{1, "iz", benim.acik(), "tr", false, true};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_yaz(iz->kontrol, m, 3), "");
    auto hm = co_await mesaj::merhaba_oku(iz->kontrol);
    CO_ASSERT_TRUE_DONDUR(hm, "");
    const auto bag = tasima::baglanti_bagi(iz->baglanti);
    const auto imza = baska.imzala(kanit_mesaji(sabitler::hesap_kaniti_etiketi, bag));
    const Kontrol kanit = K::HesapKaniti{"b", "i", Baytlar(imza.begin(), imza.end())};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(iz->kontrol, kanit), "");
    auto k = co_await mesaj::oku<Kontrol>(iz->kontrol);
    CO_ASSERT_TRUE_DONDUR(k && std::holds_alternative<K::Karar>(*k), "");
    co_return ret_nedeni(std::get<K::Karar>(*k));
  }(h));
  EXPECT_EQ(metin, el_metni::hesap_reddi);
  EXPECT_EQ(soruldu.load(), 0);

  // The viewer's side against a host that signs with the wrong key.
  asenkron::Calisma c(2);
  auto sonuc = c.calistir([]() -> asio::awaitable<Sonuc<IzleyiciSonucu>> {
    auto sa = tasima::sunucu_ayari(sabitler::alpn_oturum);
    auto su = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*sa));
    auto host = [](tasima::Uc u) -> asio::awaitable<void> {
      auto b = co_await destek::bir_kabul(u);
      if (!b) co_return;
      auto k = co_await b->cift_kabul();
      if (!k) co_return;
      (void)co_await mesaj::merhaba_oku(*k);
      const auto benim = kimlik::Kimlik::yeni();
      const auto baska = kimlik::Kimlik::yeni();
      const Kontrol m = K::Merhaba{1, "h", benim.acik(), "x", false, true};
      (void)co_await mesaj::merhaba_yaz(*k, m, 3);
      (void)co_await mesaj::oku<Kontrol>(*k);
      const auto imza = baska.imzala(kanit_mesaji(sabitler::host_kaniti_etiketi, tasima::baglanti_bagi(*b)));
      const Kontrol hi = K::HostImzasi{Baytlar(imza.begin(), imza.end())};
      (void)co_await mesaj::yaz(*k, hi);
      (void)co_await b->kapanis();
    };
    auto g = asenkron::baslat(co_await asio::this_coro::executor, host(*su));
    asenkron::IptalBekcisi bekci(std::move(g));
    auto iz = co_await baglan(su->yerel_adres());
    if (!iz) co_return hata(iz.error());
    auto girdi = sifreyle("");
    girdi.bilet = Bilet{"b", "i"};
    auto r = co_await izleyici_el_sikismasi(iz->baglanti, iz->kontrol, girdi);
    iz->baglanti.kapat(0, "");
    co_return r;
  }());
  ASSERT_FALSE(sonuc);
  EXPECT_EQ(sonuc.error().mesaj, el_metni::kimlik_dogrulanamadi);
}

TEST(HostOturum, KilitMetniDakikalari) {
  EXPECT_EQ(kilit_metni(599s), "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin");
  EXPECT_EQ(kilit_metni(59s), "Çok fazla hatalı deneme; 1 dakika sonra yeniden deneyin");
  EXPECT_EQ(kilit_metni(600s), "Çok fazla hatalı deneme; 11 dakika sonra yeniden deneyin");
  const auto yem = yem_sifre();
  EXPECT_EQ(yem.size(), 32u);
  EXPECT_EQ(yem.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// A peer that stops inside its first message cannot hold the host: the handshake has a
// bound, and the next viewer gets in afterwards.
TEST(HostOturum, SessizEsMesgulTutamaz) {
  auto s = Host::kisa();
  s.el_sikisma = 300ms;
  Host h({}, s);
  auto r = h.calistir([](Host& host) -> asio::awaitable<Giris> {
    auto sessiz = co_await baglan(host.adres);  // opens the stream, says nothing
    CO_ASSERT_TRUE_DONDUR(sessiz, Giris{});
    const std::array<std::uint8_t, 1> bir = {0};
    (void)co_await sessiz->kontrol.hepsini_yaz(bir);
    // The host drops it when the bound has passed; then the door is free again.
    auto dusen = co_await asenkron::zaman_asimi(10s, sessiz->baglanti.kapanis());
    CO_ASSERT_TRUE_DONDUR(dusen, Giris{});
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, Giris{});
    auto g = sifreyle("gecici7");
    co_return co_await giris(*iz, std::move(g));
  }(h));
  ASSERT_TRUE(r.el) << r.el.error().mesaj;
  ASSERT_TRUE(r.karar);
  EXPECT_TRUE(r.karar->kabul);
}

// A peer that finishes TLS and opens nothing is dropped once the first-message bound
// has passed, well inside the handshake's own bound.
TEST(HostOturum, IlkMesajGelmezseBaglantiDusurulur) {
  auto s = Host::kisa();
  s.ilk_mesaj = 300ms;
  s.el_sikisma = 20s;
  Host h({}, s);
  auto n = h.calistir([](Host& host) -> asio::awaitable<std::optional<tasima::KapanisNedeni>> {
    auto uc = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
    CO_ASSERT_TRUE_DONDUR(uc, std::nullopt);
    auto b = co_await tasima::baglan(*uc, host.adres);
    CO_ASSERT_TRUE_DONDUR(b, std::nullopt);
    auto k = b->kapanis();
    auto r = co_await asenkron::zaman_asimi(10s, std::move(k));
    b->kapat(0, "");
    co_return r;
  }(h));
  ASSERT_TRUE(n) << "the silent peer was still connected after 10 s";
  EXPECT_TRUE(n->karsidan);
}

// Before the proof the host reads small frames only: a hello announcing a MiB ends the
// connection at once rather than having the host wait for (and hold) the MiB.
TEST(HostOturum, KanitOncesiBuyukCerceveReddedilir) {
  auto s = Host::kisa();
  s.ilk_mesaj = 20s;
  s.el_sikisma = 20s;
  Host h({}, s);
  auto n = h.calistir([](Host& host) -> asio::awaitable<std::optional<tasima::KapanisNedeni>> {
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, std::nullopt);
    const auto on = mesaj::uzunluk_onu(mesaj::azami_cerceve);
    CO_ASSERT_TRUE_DONDUR(co_await iz->kontrol.hepsini_yaz(on), std::nullopt);
    auto k = iz->baglanti.kapanis();
    auto r = co_await asenkron::zaman_asimi(5s, std::move(k));
    iz->baglanti.kapat(0, "");
    co_return r;
  }(h));
  ASSERT_TRUE(n) << "the host still waited for the frame after 5 s";
  EXPECT_TRUE(n->karsidan);
}

// A stranger whose handshake stops after the hellos does not keep the right viewer
// out: handshakes run side by side, and the busy answer is for admitted viewers only.
TEST(HostOturum, YarimElSikismaDogruSifreyiBekletmez) {
  Host h;
  auto r = h.calistir([](Host& host) -> asio::awaitable<Giris> {
    auto yabanci = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(yabanci, Giris{});
    const auto k = kimlik::Kimlik::yeni();
    const Kontrol m = K::Merhaba{1, "yabanci", k.acik(), "tr", false, false};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_yaz(yabanci->kontrol, m, 3), Giris{});
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_oku(yabanci->kontrol), Giris{});
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, Giris{});
    auto girdi = sifreyle("gecici7");
    auto g = co_await giris(*iz, std::move(girdi));
    iz->baglanti.kapat(0, "");
    yabanci->baglanti.kapat(0, "");
    co_return g;
  }(h));
  ASSERT_TRUE(r.el) << r.el.error().mesaj;
  ASSERT_TRUE(r.karar);
  EXPECT_TRUE(r.karar->kabul);
}

// Guesses whose candidates were chosen before the lock are weighed after it: with one
// wrong password left before the lock, four handshakes take their candidates, then
// confirm one after another. The first wrong one locks the host; the others, the right
// password among them, get the lock's text, and no further failure is counted.
TEST(HostOturum, AyniAndakiTahminlerKilidiAsamaz) {
  auto sureler = Host::kisa();
  sureler.el_sikisma = 20s;
  Host h({}, sureler);
  {
    std::lock_guard k(h.sunucu->sinir->kilit);
    for (std::uint32_t i = 0; i + 1 < sifre::DenemeSiniri::kilit_esigi; ++i)
      h.sunucu->sinir->sinir.hata(std::chrono::steady_clock::now());
  }
  struct Yarim {
    Izleyici iz;
    std::string sifre;
    pake::Tohum tohum{};
    std::vector<Baytlar> host_mesajlari;
  };
  auto metinler = h.calistir([](Host& host) -> asio::awaitable<std::vector<std::string>> {
    std::vector<Yarim> yarimlar;
    for (const char* sifre : {"yanlis1", "yanlis2", "yanlis3", "gecici7"}) {
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE_DONDUR(iz, std::vector<std::string>{});
      const auto k = kimlik::Kimlik::yeni();
      const Kontrol m = K::Merhaba{1, "tahmin", k.acik(), "tr", false, false};
      CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_yaz(iz->kontrol, m, 3), std::vector<std::string>{});
      CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_oku(iz->kontrol), std::vector<std::string>{});
      Yarim y{std::move(*iz), sifre};
      randombytes_buf(y.tohum.data(), y.tohum.size());
      const auto benim = pake::goruntuleyici_mesaji(y.sifre, y.tohum);
      const Kontrol ilk = K::PakeMesajlari{{Baytlar(benim.begin(), benim.end())}};
      CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(y.iz.kontrol, ilk), std::vector<std::string>{});
      auto cevap = co_await mesaj::oku<Kontrol>(y.iz.kontrol);
      CO_ASSERT_TRUE_DONDUR(cevap && std::holds_alternative<K::PakeMesajlari>(*cevap), std::vector<std::string>{});
      y.host_mesajlari = std::get<K::PakeMesajlari>(*cevap).mesajlar;
      yarimlar.push_back(std::move(y));
    }
    std::vector<std::string> sonuc;
    for (auto& y : yarimlar) {
      const auto bag = tasima::baglanti_bagi(y.iz.baglanti);
      auto yanit = pake::goruntuleyici_yaniti(y.sifre, y.tohum, y.host_mesajlari, bag);
      CO_ASSERT_TRUE_DONDUR(yanit, std::vector<std::string>{});
      const Kontrol onaylar = K::PakeOnaylari{yanit->onaylar};
      CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(y.iz.kontrol, onaylar), std::vector<std::string>{});
      auto host_onayi = co_await mesaj::oku<Kontrol>(y.iz.kontrol);
      CO_ASSERT_TRUE_DONDUR(host_onayi, std::vector<std::string>{});
      auto karar = co_await mesaj::oku<Kontrol>(y.iz.kontrol);
      if (karar && std::holds_alternative<K::Karar>(*karar)) {
        const auto& kr = std::get<K::Karar>(*karar);
        sonuc.push_back(kr.kabul ? "kabul" : ret_nedeni(kr));
      } else {
        sonuc.push_back(karar ? "başka mesaj" : karar.error().mesaj);
      }
      y.iz.baglanti.kapat(0, "");
    }
    co_return sonuc;
  }(h));
  const std::string kilit = "Çok fazla hatalı deneme; 10 dakika sonra yeniden deneyin";
  EXPECT_EQ(metinler, (std::vector<std::string>{std::string(el_metni::sifre_yanlis), kilit, kilit, kilit}));
  std::lock_guard k(h.sunucu->sinir->kilit);
  EXPECT_EQ(h.sunucu->sinir->sinir.hata_sayisi(), sifre::DenemeSiniri::kilit_esigi);
}

// ---------------------------------------------------------------- admission

// The refusal text a viewer got: before its handshake, or as the host's decision after it.
std::string ret_metni(const Giris& g) {
  if (!g.el) return g.el.error().mesaj;
  return g.karar && !g.karar->kabul ? ret_nedeni(*g.karar) : std::string();
}

// Both handshakes run; the first to prove itself is admitted and the other hears busy.
TEST(HostOturum, IkiIzleyiciAyniAnda) {
  Host h;
  struct Sonuc2 {
    Giris a, b;
    std::optional<tasima::KapanisNedeni> neden;
  };
  auto s = h.calistir([](Host& host) -> asio::awaitable<Sonuc2> {
    auto a = co_await baglan(host.adres);
    auto b = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(a && b, Sonuc2{});
    using namespace asio::experimental::awaitable_operators;
    auto ia = sifreyle("gecici7");
    auto ib = sifreyle("gecici7");
    auto ga = giris(*a, std::move(ia));
    auto gb = giris(*b, std::move(ib));
    auto [ra, rb] = co_await (std::move(ga) && std::move(gb));
    Sonuc2 sn{std::move(ra), std::move(rb)};
    // The refused one is closed with "mesgul" a while after the reply, which it has
    // read by then (its text is checked below).
    auto& ret = sn.a.karar && sn.a.karar->kabul ? *b : *a;
    sn.neden = co_await asenkron::zaman_asimi(10s, ret.baglanti.kapanis());
    a->baglanti.kapat(0, "");
    b->baglanti.kapat(0, "");
    co_return sn;
  }(h));
  const auto kabul_mu = [](const Giris& g) { return g.el && g.karar && g.karar->kabul; };
  ASSERT_NE(kabul_mu(s.a), kabul_mu(s.b)) << "exactly one is admitted";
  const auto& ret = kabul_mu(s.a) ? s.b : s.a;
  EXPECT_EQ(ret_metni(ret), el_metni::mesgul);
  ASSERT_TRUE(s.neden);
  EXPECT_EQ(s.neden->neden, "mesgul");
  EXPECT_TRUE(s.neden->karsidan);
  // The busy reply never produces an event of its own.
  auto olaylar = h.olaylari_al(2);
  EXPECT_EQ(say<HostOlayi::Bitti>(olaylar), 1u);
  EXPECT_TRUE(h.bosalmayi_bekle());
}

TEST(HostOturum, OnayReddiVeZamanAsimi) {
  struct Durum {
    std::string ad;
    std::function<asenkron::TekAlici<bool>(std::vector<asenkron::TekGonderici<bool>>&)> cevap;
    std::string metin;
  };
  const std::vector<Durum> durumlar = {
      {"ret",
       [](auto&) {
         auto [g, a] = asenkron::tek<bool>();
         g.gonder(false);
         return std::move(a);
       },
       "Bilgisayardaki kullanıcı bağlantıyı reddetti"},
      {"zaman_asimi",
       [](auto& tutulan) {
         auto [g, a] = asenkron::tek<bool>();
         tutulan.push_back(std::move(g));
         return std::move(a);
       },
       "Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)"},
      {"birakilan",
       [](auto&) {
         auto [g, a] = asenkron::tek<bool>();
         return std::move(a);
       },
       "Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    std::vector<asenkron::TekGonderici<bool>> tutulan;
    std::vector<std::pair<std::string, std::uint32_t>> sorulan;
    HostAyari ayar;
    ayar.onay_sor = [&](std::string ad, std::uint32_t numara) {
      sorulan.emplace_back(ad, numara);
      return d.cevap(tutulan);
    };
    Host h(std::move(ayar));
    auto g = sifreyle("gecici7");
    g.numara = 111'222'333;
    auto s = h.calistir([](Host& host, IzleyiciGirdisi gg) -> asio::awaitable<Giris> {
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE_DONDUR(iz, Giris{});
      auto r = co_await giris(*iz, gg);
      iz->baglanti.kapat(0, "");
      co_return r;
    }(h, g));
    ASSERT_TRUE(s.el);
    EXPECT_EQ(s.onay_bekleniyor, std::optional<std::uint32_t>(30));
    ASSERT_TRUE(s.karar);
    EXPECT_FALSE(s.karar->kabul);
    EXPECT_EQ(s.karar->neden, d.metin);
    EXPECT_FALSE(s.karar->girdi_izni || s.karar->dosya || s.karar->pano);
    EXPECT_EQ(sorulan, (std::vector<std::pair<std::string, std::uint32_t>>{{"izleyici", 111'222'333}}));
    auto olaylar = h.olaylari_al(1);
    EXPECT_EQ(say<HostOlayi::Baglandi>(olaylar), 0u);
    EXPECT_EQ(say<HostOlayi::Bitti>(olaylar), 1u);
  }
}

// ---------------------------------------------------------------- password lifetime

TEST(HostOturum, OmurAraligi) {
  EXPECT_EQ(omur_araligi(10min), 30s);
  EXPECT_EQ(omur_araligi(1s), 250ms);
  EXPECT_EQ(omur_araligi(100ms), 50ms);
  EXPECT_EQ(omur_araligi(Sure::max()), 30s);
}

// While a session runs the password is not renewed; idle, it is once its lifetime
// has passed; and with renewal after sessions, a session renews it exactly once,
// before Bitti.
TEST(HostOturum, SifreOmru) {
  {
    HostAyari ayar;
    ayar.sifre_omru = 200ms;
    ayar.kalici_sifre->yaz("kalici-uzun");  // the temporary one keeps changing meanwhile
    Host h(std::move(ayar));
    auto ilk = h.olaylari_al(1, 2s);
    ASSERT_GE(say<HostOlayi::YeniSifre>(ilk), 1u);  // idle renewal
    const std::string sifre = "kalici-uzun";
    auto olaylar = h.calistir([](Host& host, std::string s) -> asio::awaitable<std::vector<HostOlayi>> {
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE_DONDUR(iz, std::vector<HostOlayi>{});
      auto g = sifreyle(s);
      auto r = co_await giris(*iz, std::move(g));
      CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, std::vector<HostOlayi>{});
      std::vector<HostOlayi> v;
      // Renewals before the admission do not count; none may come during the session.
      while (auto o = host.olaylar.dene_al()) {
        if (std::holds_alternative<HostOlayi::Baglandi>(*o)) v.push_back(std::move(*o));
      }
      co_await asenkron::uyu(700ms);
      while (auto o = host.olaylar.dene_al()) v.push_back(std::move(*o));
      iz->baglanti.kapat(0, "");
      co_return v;
    }(h, sifre));
    EXPECT_EQ(say<HostOlayi::YeniSifre>(olaylar), 0u);
    EXPECT_EQ(say<HostOlayi::Baglandi>(olaylar), 1u);
    auto sonra = h.olaylari_al(2, 2s);
    EXPECT_EQ(say<HostOlayi::Bitti>(sonra), 1u);
    EXPECT_GE(say<HostOlayi::YeniSifre>(sonra), 1u);
  }
  {
    HostAyari ayar;
    ayar.oturumdan_sonra_yenile = true;
    Host h(std::move(ayar));
    h.calistir([](Host& host) -> asio::awaitable<void> {
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE(iz);
      auto g = sifreyle("gecici7");
      auto r = co_await giris(*iz, std::move(g));
      CO_ASSERT_TRUE(r.karar && r.karar->kabul);
      const Kontrol bitir = K::Bitir{};
      (void)co_await mesaj::yaz(iz->kontrol, bitir);
      (void)co_await asenkron::zaman_asimi(3s, iz->baglanti.kapanis());
    }(h));
    auto olaylar = h.olaylari_al(3);
    std::this_thread::sleep_for(200ms);
    for (auto& o : h.olaylari_al()) olaylar.push_back(std::move(o));
    ASSERT_EQ(olaylar.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<HostOlayi::Baglandi>(olaylar[0]));
    ASSERT_TRUE(std::holds_alternative<HostOlayi::YeniSifre>(olaylar[1]));
    EXPECT_TRUE(std::holds_alternative<HostOlayi::Bitti>(olaylar[2]));
    EXPECT_EQ(std::get<HostOlayi::YeniSifre>(olaylar[1]).sifre, h.sunucu->ayar().gecici_sifre->oku());
    EXPECT_NE(h.sunucu->ayar().gecici_sifre->oku(), "gecici7");
  }
}

// Someone else on the viewer's address who knows the old password and names the
// viewer's key in its hello (anyone may hear it), proving that key with nothing or with
// another key's signature. Returns how many password messages the host sent and how
// the attempt ended ("kabul" or the refusal's text).
enum class TaklitKaniti { Yok, BaskaAnahtar };
std::pair<std::size_t, std::string> taklitci_dener(Host& h, kimlik::AcikAnahtar kurban, TaklitKaniti kanit) {
  return h.calistir([](Host& host, kimlik::AcikAnahtar acik,
                       TaklitKaniti k) -> asio::awaitable<std::pair<std::size_t, std::string>> {
    const std::pair<std::size_t, std::string> bos{0, "akış"};
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, bos);
    const Kontrol m = K::Merhaba{1, "taklitçi", acik, "tr", false, false};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_yaz(iz->kontrol, m, 3), bos);
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::merhaba_oku(iz->kontrol), bos);
    const auto bag = tasima::baglanti_bagi(iz->baglanti);
    if (k == TaklitKaniti::BaskaAnahtar) {
      const auto imza = kimlik::Kimlik::yeni().imzala(kanit_mesaji(sabitler::izleyici_kaniti_etiketi, bag));
      const Kontrol kn = K::IzleyiciKaniti{Baytlar(imza.begin(), imza.end())};
      CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(iz->kontrol, kn), bos);
    }
    const std::string sifre = "gecici7";
    pake::Tohum tohum{};
    randombytes_buf(tohum.data(), tohum.size());
    const auto benim = pake::goruntuleyici_mesaji(sifre, tohum);
    const Kontrol ilk = K::PakeMesajlari{{Baytlar(benim.begin(), benim.end())}};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(iz->kontrol, ilk), bos);
    auto cevap = co_await mesaj::oku<Kontrol>(iz->kontrol);
    CO_ASSERT_TRUE_DONDUR(cevap && std::holds_alternative<K::PakeMesajlari>(*cevap), bos);
    const auto host_mesajlari = std::get<K::PakeMesajlari>(*cevap).mesajlar;
    auto yanit = pake::goruntuleyici_yaniti(sifre, tohum, host_mesajlari, bag);
    CO_ASSERT_TRUE_DONDUR(yanit, bos);
    const Kontrol onaylar = K::PakeOnaylari{yanit->onaylar};
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::yaz(iz->kontrol, onaylar), bos);
    CO_ASSERT_TRUE_DONDUR(co_await mesaj::oku<Kontrol>(iz->kontrol), bos);
    auto karar = co_await mesaj::oku<Kontrol>(iz->kontrol);
    std::string sonuc = "başka mesaj";
    if (karar && std::holds_alternative<K::Karar>(*karar)) {
      const auto& kr = std::get<K::Karar>(*karar);
      sonuc = kr.kabul ? "kabul" : ret_nedeni(kr);
    }
    iz->baglanti.kapat(0, "");
    co_return std::pair{host_mesajlari.size(), sonuc};
  }(h, kurban, kanit));
}

// A session proven with the temporary password and lost to the network: the host
// renews the password as after any session, yet that viewer (its key) may still prove
// the old one, once, for a while; another viewer never, nor the same one after a
// goodbye or once the while has passed.
TEST(HostOturum, KopanOturumunIzleyicisiEskiGeciciSifreyleDoner) {
  for (const bool sure_doldu : {false, true}) {
    SCOPED_TRACE(sure_doldu ? "süre doldu" : "süre içinde");
    HostAyari ayar;
    ayar.oturumdan_sonra_yenile = true;
    auto sureler = Host::kisa();
    sureler.hosgoru = sure_doldu ? 300ms : 60s;
    Host h(std::move(ayar), sureler);
    auto hat = destek::BozukHat::ac(h.adres, {.kayip = 0, .gecikme = {}, .oynama = {}});
    ASSERT_TRUE(hat) << hat.error().mesaj;
    auto kopan = tasima::istemci_ayari(sabitler::alpn_oturum);
    ASSERT_TRUE(kopan);
    kopan->tasima.bosta_kalma = 1000ms;  // both sides give the silent link up soon
    const auto anahtar = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    // The session, through a link that then carries nothing either way.
    h.calistir([](Host&, destek::BozukHat& bozuk, tasima::IstemciAyari a,
                  std::shared_ptr<const kimlik::Kimlik> k) -> asio::awaitable<void> {
      auto iz = co_await baglan(bozuk.adres(), std::move(a));
      CO_ASSERT_TRUE(iz);
      auto g = sifreyle("gecici7");
      g.kimlik = k;
      auto r = co_await giris(*iz, std::move(g));
      CO_ASSERT_TRUE(r.karar && r.karar->kabul);
      bozuk.kes(false, std::chrono::minutes(1));
      bozuk.kes(true, std::chrono::minutes(1));
      (void)co_await asenkron::zaman_asimi(20s, iz->baglanti.kapanis());
    }(h, **hat, std::move(*kopan), anahtar));
    auto olaylar = h.olaylari_al(3, 20s);
    ASSERT_EQ(say<HostOlayi::Bitti>(olaylar), 1u) << "the host did not see the session lost";
    ASSERT_EQ(say<HostOlayi::YeniSifre>(olaylar), 1u);
    ASSERT_NE(h.sunucu->ayar().gecici_sifre->oku(), "gecici7");
    ASSERT_TRUE(h.bosalmayi_bekle(5s));
    if (sure_doldu) std::this_thread::sleep_for(600ms);

    // One try with the old password, directly; the viewer's error, empty when admitted.
    // An admitted one ends with a goodbye.
    const auto dene = [&](std::shared_ptr<const kimlik::Kimlik> kim) {
      return h.calistir([](Host& host, std::shared_ptr<const kimlik::Kimlik> k) -> asio::awaitable<std::string> {
        auto iz = co_await baglan(host.adres);
        CO_ASSERT_TRUE_DONDUR(iz, "bağlanılamadı");
        auto g = sifreyle("gecici7");
        g.kimlik = std::move(k);
        auto r = co_await giris(*iz, std::move(g));
        if (!r.el) co_return r.el.error().mesaj;
        CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, "karar yok");
        const Kontrol bitir = K::Bitir{};
        (void)co_await mesaj::yaz(iz->kontrol, bitir);
        (void)co_await asenkron::zaman_asimi(3s, iz->baglanti.kapanis());
        co_return "";
      }(h, std::move(kim)));
    };
    EXPECT_EQ(dene(std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni())), "Şifre yanlış");
    // Naming the viewer's key is not holding it; and the host's three messages tell
    // nobody that a session just dropped.
    for (const auto k : {TaklitKaniti::Yok, TaklitKaniti::BaskaAnahtar}) {
      EXPECT_EQ(taklitci_dener(h, anahtar->acik(), k), (std::pair<std::size_t, std::string>{3, "Şifre yanlış"}));
    }
    EXPECT_EQ(dene(anahtar), sure_doldu ? "Şifre yanlış" : "");
    ASSERT_TRUE(h.bosalmayi_bekle(5s));
    // Spent, or over: the goodbye of the session it let in opens no new while.
    EXPECT_EQ(dene(anahtar), "Şifre yanlış");
    EXPECT_EQ(taklitci_dener(h, anahtar->acik(), TaklitKaniti::Yok).first, 3u);
  }
}

// ---------------------------------------------------------------- frames

struct Kare {
  std::uint8_t tur = 0;
  mesaj::KareBasligi baslik;
  Baytlar veri;
};

asio::awaitable<Sonuc<Kare>> kare_oku(tasima::AlAkisi& akis) {
  Kare k;
  std::array<std::uint8_t, 1> tur{};
  if (auto s = co_await akis.tam_oku(tur); !s) co_return hata(s.error());
  k.tur = tur[0];
  auto b = co_await mesaj::oku<mesaj::KareBasligi>(akis);
  if (!b) co_return hata(b.error());
  k.baslik = *b;
  auto v = co_await mesaj::cerceve_oku(akis);
  if (!v) co_return hata(v.error());
  k.veri = std::move(*v);
  co_return k;
}

// After the decision: the screen list and privilege, then frames on streams of
// their own, each acknowledged; input events go the other way.
struct Oturum {
  std::vector<Kontrol> mesajlar;
  std::vector<Kare> kareler;
  std::vector<Baytlar> datagramlar;
  std::optional<tasima::KapanisNedeni> kapanis;
};

asio::awaitable<Oturum> oturum_calistir(Host& host, IzleyiciGirdisi g, std::size_t kare_sayisi) {
  Oturum o;
  auto iz = co_await baglan(host.adres);
  CO_ASSERT_TRUE_DONDUR(iz, o);
  auto r = co_await giris(*iz, g);
  CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, o);
  // Datagram copies, until the connection ends (never aborted mid-wait).
  auto datagramlar = std::make_shared<std::vector<Baytlar>>();
  auto toplayici =
      asenkron::baslat(co_await asio::this_coro::executor,
                       [](tasima::Baglanti b, std::shared_ptr<std::vector<Baytlar>> v) -> asio::awaitable<void> {
                         for (;;) {
                           auto d = co_await b.datagram_al();
                           if (!d) co_return;
                           v->push_back(std::move(*d));
                         }
                       }(iz->baglanti, datagramlar));
  for (int i = 0; i < 2; ++i) {
    auto m = co_await mesaj::oku<Kontrol>(iz->kontrol);
    CO_ASSERT_TRUE_DONDUR(m, o);
    o.mesajlar.push_back(std::move(*m));
  }
  // Input on a stream of its own.
  auto giden = co_await iz->baglanti.tek_ac();
  CO_ASSERT_TRUE_DONDUR(giden, o);
  const std::array<std::uint8_t, 1> tur = {0};
  (void)co_await giden->hepsini_yaz(tur);
  const mesaj::Girdi tus = mesaj::Girdi::Tus{0x1E, false, true};
  (void)co_await mesaj::yaz(*giden, tus);

  while (o.kareler.size() < kare_sayisi) {
    auto akis = co_await asenkron::zaman_asimi(5s, iz->baglanti.tek_kabul());
    if (!akis || !*akis) {
      const auto neden = iz->baglanti.kapanis_nedeni();
      ADD_FAILURE() << "no picture stream after " << o.kareler.size() << " pictures: "
                    << (!akis ? std::string("none in 5 s") : neden ? neden->metin() : (*akis).error().mesaj);
      co_return o;
    }
    auto k = co_await kare_oku(**akis);
    CO_ASSERT_TRUE_DONDUR(k, o);
    const Kontrol ack = K::KareAlindi{k->baslik.sira};
    (void)co_await mesaj::yaz(iz->kontrol, ack);
    o.kareler.push_back(std::move(*k));
  }
  co_await asenkron::uyu(100ms);
  const Kontrol bitir = K::Bitir{};
  (void)co_await mesaj::yaz(iz->kontrol, bitir);
  o.kapanis = co_await asenkron::zaman_asimi(3s, iz->baglanti.kapanis());
  iz->baglanti.kapat(0, "");
  (void)co_await toplayici.bekle();
  o.datagramlar = std::move(*datagramlar);
  co_return o;
}

// The synthetic picture a decoded one comes closest to, and the mean difference.
std::pair<std::uint32_t, double> en_yakin(const std::vector<std::uint32_t>& p, std::uint32_t g, std::uint32_t y) {
  std::pair<std::uint32_t, double> en{0, 1e9};
  for (std::uint32_t sayac = 0; sayac < 400; ++sayac) {
    const auto r = yakalama::SentetikKaynak(1, 0, g, y, sayac).resim();
    double fark = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
      for (int k = 0; k < 3; ++k)
        fark += std::abs(int((p[i] >> (8 * k)) & 0xFF) - int(r.veri[i * 4 + static_cast<std::size_t>(k)]));
    fark /= 3.0 * static_cast<double>(p.size());
    if (fark < en.second) en = {sayac, fark};
    if (fark == 0) break;
  }
  return en;
}

TEST(HostOturum, KaroKipiKareleriKaynaktanAyni) {
  unsetenv("PELOVARD_KARO");
  Host h;
  auto o = h.calistir(oturum_calistir(h, sifreyle("gecici7"), 12));
  ASSERT_EQ(o.kareler.size(), 12u);
  ASSERT_EQ(o.mesajlar.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<K::Ekranlar>(o.mesajlar[0]));
  EXPECT_EQ(o.mesajlar[1], Kontrol(K::Yetki{false}));
  karo::Tuval tuval;
  std::uint32_t onceki = 0;
  for (const auto& k : o.kareler) {
    EXPECT_EQ(k.tur, 3);
    EXPECT_NE(k.baslik.sira & karo_biti, 0u);
    EXPECT_GT(k.baslik.sira, onceki);
    onceki = k.baslik.sira;
    auto g = ikili::coz<karo::KaroGuncelleme>(k.veri);
    ASSERT_TRUE(g);
    ASSERT_TRUE(tuval.uygula(*g));
    const auto [sayac, fark] = en_yakin(tuval.pikseller, ekran_g, ekran_y);
    EXPECT_EQ(fark, 0.0) << "sayaç " << sayac;
  }
  // Small frames come a second time as datagrams, marked as tile updates.
  ASSERT_FALSE(o.datagramlar.empty());
  for (const auto& d : o.datagramlar) {
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d[0], 0xFF);
    EXPECT_EQ(d[1], 0xFF);
  }
  ASSERT_TRUE(o.kapanis);
  EXPECT_EQ(o.kapanis->neden, "bitti");
  auto olaylar = h.olaylari_al(2);
  EXPECT_EQ(say<HostOlayi::Bitti>(olaylar), 1u);
  EXPECT_TRUE(h.bosalmayi_bekle());
  std::lock_guard k(h.girdi->m);
  ASSERT_EQ(h.girdi->olaylar.size(), 1u);
  EXPECT_EQ(h.girdi->olaylar[0], mesaj::Girdi(mesaj::Girdi::Tus{0x1E, false, true}));
  EXPECT_EQ(h.girdi->birakma, 1);  // the end let go of what was held
}

// H.264 when the host is told so, and for a viewer announcing version 1.
TEST(HostOturum, H264KipiKareleriKaynagaYakin) {
  for (const bool eski_surum : {false, true}) {
    SCOPED_TRACE(eski_surum);
    auto g = sifreyle("gecici7");
    if (eski_surum) {
      unsetenv("PELOVARD_KARO");
      g.surum = 1;
    } else {
      setenv("PELOVARD_KARO", "0", 1);
    }
    Host h;
    auto o = h.calistir(oturum_calistir(h, g, 8));
    unsetenv("PELOVARD_KARO");
    ASSERT_EQ(o.kareler.size(), 8u);
    auto cozucu = kodlama::Cozucu::yeni();
    ASSERT_TRUE(cozucu);
    EXPECT_TRUE(o.kareler[0].baslik.anahtar_kare);
    int cozulen = 0;
    for (const auto& k : o.kareler) {
      EXPECT_EQ(k.tur, 1);
      EXPECT_EQ(k.baslik.sira & karo_biti, 0u);
      auto c = cozucu->coz(k.veri);
      ASSERT_TRUE(c);
      if (!*c) continue;
      ++cozulen;
      EXPECT_EQ((*c)->genislik, ekran_g);
      const auto [sayac, fark] = en_yakin((*c)->pikseller, (*c)->genislik, (*c)->yukseklik);
      EXPECT_LT(fark, 6.0) << "sayaç " << sayac;
    }
    EXPECT_GE(cozulen, 6);
  }
}

// A frame no longer in flight (never acknowledged, given up) has its stream reset at
// the next frame, so the viewer never receives the rest of it.
TEST(HostOturum, EskiKareAkisiSifirlanir) {
  auto ayar = tasima::istemci_ayari(sabitler::alpn_oturum);
  ASSERT_TRUE(ayar);
  ayar->tasima.akis_penceresi = 1024;  // a frame's stream stalls after 1 KiB
  Host h({}, Host::kisa(), 1, 640, 480);
  auto sonuc = h.calistir([](Host& host, tasima::IstemciAyari a) -> asio::awaitable<std::string> {
    auto iz = co_await baglan(host.adres, std::move(a));
    CO_ASSERT_TRUE_DONDUR(iz, "");
    auto g = sifreyle("gecici7");
    auto r = co_await giris(*iz, std::move(g));
    CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, "");
    // Nothing is acknowledged; the first frame is given up after about a second (more
    // when the machine is slow and the round trip grows).
    co_await asenkron::uyu(3s);
    auto akis = co_await asenkron::zaman_asimi(2s, iz->baglanti.tek_kabul());
    CO_ASSERT_TRUE_DONDUR(akis && *akis, "");
    auto k = co_await asenkron::zaman_asimi(3s, kare_oku(**akis));
    iz->baglanti.kapat(0, "");
    if (!k) co_return "okuma bitmedi";
    if (*k) co_return "kare tam geldi";
    co_return "sıfırlandı";
  }(h, std::move(*ayar)));
  EXPECT_EQ(sonuc, "sıfırlandı");
}

// The viewer may stop a picture's stream half-way (it has the picture's datagram copy, or
// no room for it): that picture is missing, and the session goes on.
TEST(HostOturum, DurdurulanKareAkisiOturumuBitirmez) {
  unsetenv("PELOVARD_KARO");
  auto ayar = tasima::istemci_ayari(sabitler::alpn_oturum);
  ASSERT_TRUE(ayar);
  ayar->tasima.akis_penceresi = 1024;  // a picture's stream stalls after 1 KiB...
  // ...and the host's writer with it, holding at most 512 bytes unacknowledged.
  Host h({}, Host::kisa(), 1, 640, 480, nullptr, 512);
  auto sonuc = h.calistir([](Host& host, tasima::IstemciAyari a) -> asio::awaitable<std::string> {
    auto iz = co_await baglan(host.adres, std::move(a));
    CO_ASSERT_TRUE_DONDUR(iz, "");
    auto r = co_await giris(*iz, sifreyle("gecici7"));
    CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, "");
    auto ilk = co_await asenkron::zaman_asimi(5s, iz->baglanti.tek_kabul());
    CO_ASSERT_TRUE_DONDUR(ilk && *ilk, "");
    std::array<std::uint8_t, 1> tur{};
    const auto okundu = co_await (**ilk).tam_oku(tur);
    CO_ASSERT_TRUE_DONDUR(okundu, "");
    (void)co_await (**ilk).durdur(0);
    for (int i = 0; i < 2; ++i) {
      auto akis = co_await asenkron::zaman_asimi(5s, iz->baglanti.tek_kabul());
      if (!akis || !*akis) {
        const auto neden = iz->baglanti.kapanis_nedeni();
        co_return neden ? neden->metin() : std::string("kare akışı gelmedi");
      }
      auto k = co_await asenkron::zaman_asimi(5s, kare_oku(**akis));
      if (!k || !*k) co_return "kare tam gelmedi";
      const Kontrol ack = K::KareAlindi{(*k)->baslik.sira};
      (void)co_await mesaj::yaz(iz->kontrol, ack);
    }
    iz->baglanti.kapat(0, "");
    co_return "sürdü";
  }(h, std::move(*ayar)));
  EXPECT_EQ(sonuc, "sürdü");
}

// ---------------------------------------------------------------- control messages

// The synthetic screen whose layout changes after a few pictures: a second screen
// appears, as RandR would report it.
class DegisenKaynak final : public yakalama::Yakalayici {
 public:
  explicit DegisenKaynak(bool degisir = true) : degisir_(degisir) {}
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds z) override {
    ++cagri_;
    return ic_.yakala(z);
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override {
    return yakalama::SentetikKaynak(degisti() ? 2 : 1, 0, ekran_g, ekran_y).ekranlar();
  }
  Sonuc<void> sec(std::size_t sira) override {
    if (sira >= std::max<std::size_t>(ekranlar().size(), 1)) return hata("böyle bir ekran yok");
    return {};
  }
  std::size_t secili() override { return 0; }
  std::uint32_t ekran_surumu() override { return degisti() ? 1 : 0; }
  void goruntuleyici_ekrani(std::uint32_t g, std::uint32_t y) override { *boyut_ = {g, y}; }

  std::shared_ptr<std::pair<std::uint32_t, std::uint32_t>> boyut_ =
      std::make_shared<std::pair<std::uint32_t, std::uint32_t>>();

 private:
  bool degisti() const { return degisir_ && cagri_ > 5; }
  bool degisir_;
  yakalama::SentetikKaynak ic_{1, 0, ekran_g, ekran_y};
  std::uint32_t cagri_ = 0;
};

// A layout change during the session reaches the viewer as a new screen list.
TEST(HostOturum, EkranDegisikligiIzleyiciyeUlasir) {
  Host h({}, Host::kisa(), 1, ekran_g, ekran_y, std::make_unique<DegisenKaynak>());
  auto sayi = h.calistir([](Host& host) -> asio::awaitable<std::size_t> {
    auto iz = co_await baglan(host.adres);
    CO_ASSERT_TRUE_DONDUR(iz, 0);
    auto g = sifreyle("gecici7");
    auto r = co_await giris(*iz, std::move(g));
    CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, 0);
    auto kareler = [](tasima::Baglanti b, KontrolYazici y) -> asio::awaitable<void> {
      for (;;) {
        auto a = co_await b.tek_kabul();
        if (!a) co_return;
        auto k = co_await kare_oku(*a);
        if (!k) continue;
        const Kontrol ack = K::KareAlindi{k->baslik.sira};
        (void)co_await kontrol_yaz(y, ack);
      }
    };
    auto yazici = std::make_shared<asenkron::Kilit<tasima::GonderAkisi>>(std::move(iz->kontrol.gonder));
    asenkron::IptalBekcisi bekci(asenkron::baslat(co_await asio::this_coro::executor, kareler(iz->baglanti, yazici)));
    std::size_t son = 0;
    const auto bitis = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < bitis) {
      auto m = co_await asenkron::zaman_asimi(1s, mesaj::oku<Kontrol>(iz->kontrol.al));
      if (!m || !*m) continue;
      if (const auto* e = std::get_if<K::Ekranlar>(&**m)) {
        son = e->ekranlar.size();
        if (son == 2) break;
      }
    }
    iz->baglanti.kapat(0, "");
    co_return son;
  }(h));
  EXPECT_EQ(sayi, 2u);
}

// A source that writes down what the host asked of it, in order.
class KayitliKaynak final : public yakalama::Yakalayici {
 public:
  using Kayit = std::shared_ptr<std::pair<std::mutex, std::vector<std::string>>>;
  explicit KayitliKaynak(Kayit k) : k_(std::move(k)) {}
  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds z) override {
    yaz("yakala");
    return ic_.yakala(z);
  }
  std::vector<yakalama::EkranBilgisi> ekranlar() override { return ic_.ekranlar(); }
  Sonuc<void> sec(std::size_t sira) override { return ic_.sec(sira); }
  std::size_t secili() override { return ic_.secili(); }
  void hazirla() override { yaz("hazirla"); }

 private:
  void yaz(const char* ne) {
    std::lock_guard l(k_->first);
    if (k_->second.empty() || k_->second.back() != ne) k_->second.emplace_back(ne);
  }
  Kayit k_;
  yakalama::SentetikKaynak ic_{2, 0, ekran_g, ekran_y};
};

// The host gets its capture and a tile planner for the selected screen ready as soon
// as it listens, before any viewer, and captures nothing until a viewer's session
// asks for pictures; that session's pictures come through the planner made ready.
TEST(HostOturum, YakalamaIzleyicidenOnceHazirlanir) {
  unsetenv("PELOVARD_KARO");
  auto kayit = std::make_shared<KayitliKaynak::Kayit::element_type>();
  const auto oku = [&kayit] {
    std::lock_guard l(kayit->first);
    return kayit->second;
  };
  Host h({}, Host::kisa(), 1, ekran_g, ekran_y, std::make_unique<KayitliKaynak>(kayit));
  const auto son = std::chrono::steady_clock::now() + 5s;
  const auto plan_var = [&h] {
    std::lock_guard l(h.sunucu->hazir_plan->kilit);
    return h.sunucu->hazir_plan->plan != nullptr;
  };
  while (!plan_var() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(plan_var());
  EXPECT_EQ(oku(), std::vector<std::string>{"hazirla"});
  auto o = h.calistir(oturum_calistir(h, sifreyle("gecici7"), 3));
  ASSERT_EQ(o.kareler.size(), 3u);
  EXPECT_EQ(oku(), (std::vector<std::string>{"hazirla", "yakala"}));
  EXPECT_FALSE(plan_var());
  karo::Tuval tuval;
  for (const auto& k : o.kareler) {
    auto g = ikili::coz<karo::KaroGuncelleme>(k.veri);
    ASSERT_TRUE(g);
    ASSERT_TRUE(tuval.uygula(*g));
    EXPECT_EQ(en_yakin(tuval.pikseller, ekran_g, ekran_y).second, 0.0);
  }
}

// Answers of the control handler, in a session entered with the temporary and one
// entered with the permanent password.
// A view-only viewer asks for elevation (the host would hand both passwords to its
// restarted self) and presses Ctrl+Alt+Del: neither happens, while a full session's
// do. A listing request after them is the marker that they were read.
TEST(HostOturum, SaltIzlemeYetkiVeCtrlAltDelYok) {
  for (const bool salt : {true, false}) {
    SCOPED_TRACE(salt ? "salt izleme" : "tam denetim");
    HostAyari ayar;
    auto yukseltme = std::make_shared<std::atomic<int>>(0);
    ayar.yonetici_yeniden = [yukseltme] {
      ++*yukseltme;
      return MetinSonucu{};
    };
    ayar.hesap_dogrula = [salt](const std::string&, const std::string&, const kimlik::AcikAnahtar&) {
      return std::optional(HesapKabul{"Paylaşılan", std::nullopt, salt, false});
    };
    Host h(std::move(ayar));
    auto cevaplar = h.calistir([](Host& host, bool s) -> asio::awaitable<std::vector<Kontrol>> {
      std::vector<Kontrol> v;
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE_DONDUR(iz, v);
      auto g = sifreyle("");
      g.bilet = Bilet{"belge", "imza"};
      auto r = co_await giris(*iz, std::move(g));
      CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, v);
      for (const Kontrol& m : {Kontrol(K::YetkiIste{}), Kontrol(K::CtrlAltDel{}), Kontrol(K::DizinIste{"/"})})
        (void)co_await mesaj::yaz(iz->kontrol, m);
      auto var = [&v]<class T>(T) {
        return std::any_of(v.begin(), v.end(), [](const Kontrol& k) { return std::holds_alternative<T>(k); });
      };
      while (!var(K::Dizin{}) || (!s && !var(K::YetkiYaniti{}))) {
        auto m = co_await asenkron::zaman_asimi(3s, mesaj::oku<Kontrol>(iz->kontrol));
        if (!m || !*m) break;
        v.push_back(std::move(**m));
      }
      // What the two spawned requests would do has had time to happen.
      if (s) co_await asenkron::uyu(300ms);
      iz->baglanti.kapat(0, "");
      co_return v;
    }(h, salt));
    const auto yanit = std::find_if(cevaplar.begin(), cevaplar.end(),
                                    [](const Kontrol& k) { return std::holds_alternative<K::YetkiYaniti>(k); });
    EXPECT_EQ(yanit != cevaplar.end(), !salt);
    EXPECT_EQ(yukseltme->load(), salt ? 0 : 1);
    const auto son = std::chrono::steady_clock::now() + 3s;
    while (!salt && h.girdi->cad == 0 && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(h.girdi->cad.load(), salt ? 0 : 1);
  }
}

TEST(HostOturum, KontrolMesajlari) {
  for (const bool kalici : {false, true}) {
    SCOPED_TRACE(kalici ? "kalıcı şifre" : "geçici şifre");
    HostAyari ayar;
    ayar.kalici_sifre->yaz("kalici-uzun");
    auto kaydedilen = std::make_shared<std::vector<std::string>>();
    ayar.uzak_bag_kaydet = [kaydedilen](const std::string& a, const std::string& b, const std::string& c) {
      *kaydedilen = {a, b, c};
      return MetinSonucu{};
    };
    auto kaynak = std::make_unique<DegisenKaynak>(false);
    const auto boyut = kaynak->boyut_;
    Host h(std::move(ayar), Host::kisa(), 1, ekran_g, ekran_y, std::move(kaynak));
    auto cevaplar = h.calistir([](Host& host, bool k) -> asio::awaitable<std::vector<Kontrol>> {
      std::vector<Kontrol> v;
      auto iz = co_await baglan(host.adres);
      CO_ASSERT_TRUE_DONDUR(iz, v);
      auto g = sifreyle(k ? "kalici-uzun" : "gecici7");
      auto r = co_await giris(*iz, std::move(g));
      CO_ASSERT_TRUE_DONDUR(r.karar && r.karar->kabul, v);
      for (int i = 0; i < 2; ++i) (void)co_await mesaj::oku<Kontrol>(iz->kontrol);  // screens, privilege
      const std::vector<Kontrol> istekler = {
          K::Karar{true, std::nullopt, true, true, true},           // ignored during a session
          K::Pano{pano::PanoIcerik{pano::PanoIcerik::Metin{"x"}}},  // no clipboard: dropped
          K::GoruntuleyiciEkrani{10000, 5000},
          K::UzakBagIste{std::string(512, 'm')},
          K::UzakBagIste{std::string(513, 'm')},
          K::UzakBagKaydet{"firma", "jeton", "sahip"},
          K::YetkiIste{},
          K::DizinIste{"/"},
          K::EkranSec{9},
      };
      for (const auto& m : istekler) (void)co_await mesaj::yaz(iz->kontrol, m);
      while (v.size() < 6) {
        auto m = co_await asenkron::zaman_asimi(3s, mesaj::oku<Kontrol>(iz->kontrol));
        if (!m || !*m) break;
        v.push_back(std::move(**m));
      }
      iz->baglanti.kapat(0, "");
      co_return v;
    }(h, kalici));
    ASSERT_EQ(cevaplar.size(), 6u);
    const std::string yalniz = "Bu bilgisayar yalnız kalıcı şifreyle hesaba bağlanabilir";
    std::map<std::size_t, std::vector<Kontrol>> turden;
    for (const auto& c : cevaplar) turden[c.index()].push_back(c);
    const auto& imzalar = turden[Kontrol(K::UzakBagImza{}).index()];
    ASSERT_EQ(imzalar.size(), 2u);
    const auto& i512 = std::get<K::UzakBagImza>(imzalar[0]);
    const auto& i513 = std::get<K::UzakBagImza>(imzalar[1]);
    const auto& sonuc = turden[Kontrol(K::UzakBagSonuc{}).index()];
    ASSERT_EQ(sonuc.size(), 1u);
    if (kalici) {
      ASSERT_TRUE(i512.imza);
      std::string mesaj = std::string(sabitler::uzak_bag_etiketi) + std::string(512, 'm') + ":";
      for (const auto b : h.kimlik->acik()) mesaj += fmt::format("{:02x}", b);
      EXPECT_TRUE(kimlik::imza_dogru(h.kimlik->acik(), Baytlar(mesaj.begin(), mesaj.end()), *i512.imza));
      EXPECT_EQ(i513.hata, std::optional<std::string>("geçersiz istek"));
      EXPECT_EQ(std::get<K::UzakBagSonuc>(sonuc[0]), (K::UzakBagSonuc{true, std::nullopt}));
      EXPECT_EQ(*kaydedilen, (std::vector<std::string>{"firma", "jeton", "sahip"}));
    } else {
      EXPECT_FALSE(i512.imza);
      EXPECT_EQ(i512.hata, yalniz);
      EXPECT_EQ(i513.hata, yalniz);
      EXPECT_EQ(std::get<K::UzakBagSonuc>(sonuc[0]), (K::UzakBagSonuc{false, yalniz}));
      EXPECT_TRUE(kaydedilen->empty());
    }
    const auto& yetki = turden[Kontrol(K::YetkiYaniti{}).index()];
    ASSERT_EQ(yetki.size(), 1u);
    EXPECT_EQ(std::get<K::YetkiYaniti>(yetki[0]),
              (K::YetkiYaniti{false, std::string("Bu sürüm yönetici yetkisi isteyemiyor")}));
    const auto& dizin = turden[Kontrol(K::Dizin{}).index()];
    ASSERT_EQ(dizin.size(), 1u);
    EXPECT_EQ(std::get<K::Dizin>(dizin[0]), (K::Dizin{"/", {}, std::string("Bu bilgisayarda dosya aktarımı kapalı")}));
    // An index the capturer refuses still gets the (unchanged) list.
    EXPECT_EQ(turden[Kontrol(K::Ekranlar{}).index()].size(), 1u);
    EXPECT_EQ(*boyut, (std::pair<std::uint32_t, std::uint32_t>{7680, 4320}));
  }
}

}  // namespace

namespace {

// A crowd's thousands of failed handshakes make one line at once and then one a
// minute with their count; a quiet minute writes nothing.
TEST(RetOzeti, DakikadaBirSatir) {
  RetOzeti o;
  const Zaman t0{};
  EXPECT_EQ(o.ekle("yer açıldı", t0), "oturum bitti: yer açıldı\n");
  for (int i = 0; i < 25'000; ++i) {
    ASSERT_FALSE(o.ekle("yer açıldı", t0 + std::chrono::milliseconds(i * 2)));
  }
  EXPECT_FALSE(o.zamani_geldi(t0 + 59s));
  EXPECT_EQ(o.zamani_geldi(t0 + 60s), "el sıkışmayı bitirmeyen bağlantı: 25000 (son: yer açıldı)\n");
  EXPECT_FALSE(o.zamani_geldi(t0 + 200s));
  // After a quiet minute the next one shows at once, and a minute is counted from it.
  EXPECT_EQ(o.ekle("süre doldu", t0 + 201s), "el sıkışmayı bitirmeyen bağlantı: 1 (son: süre doldu)\n");
  EXPECT_FALSE(o.ekle("yer açıldı", t0 + 230s));
  EXPECT_EQ(o.ekle("yer açıldı", t0 + 262s), "el sıkışmayı bitirmeyen bağlantı: 2 (son: yer açıldı)\n");
}

}  // namespace
