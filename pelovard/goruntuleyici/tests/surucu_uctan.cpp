// The connection driver against real host sessions on loopback: the marker lines and
// window events of a connection, the end texts, and the reconnection rules (after a
// drop from an administrator host, after a granted elevation), with the window's
// queues handed from one attempt to the next.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>

#include <nlohmann/json.hpp>

#include "destek/hesap_cifti.hpp"
#include "destek/oturum_cifti.hpp"
#include "goruntuleyici/surucu.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace {

using namespace destek;
using namespace pelovard;
using namespace pelovard::goruntuleyici;
namespace gor = pelovard::goruntuleyici;
using O = gor::OlayTurleri;
namespace fs = std::filesystem;
using KT = gor::KomutTurleri;
using G = cekirdek::mesaj::GirdiTurleri;

constexpr std::string_view sifre = "246810";

// A host on a fixed loopback port, so that a "restarted" host is found where the old
// one was; identity, name and privilege level as the test needs them.
struct PortluHost {
  asenkron::Calisma calisma{3};
  std::shared_ptr<GirdiKaydi> girdi = std::make_shared<GirdiKaydi>();
  asenkron::Alici<HostOlayi> olaylar;
  std::shared_ptr<HostSunucusu> sunucu;
  tasima::Uc uc;

  // `kalici`: a permanent password beside the temporary one; `hesapla`: a ticket check
  // that refuses every ticket (an owner who allowed this user no account access).
  PortluHost(std::uint16_t port, std::shared_ptr<const kimlik::Kimlik> kimlik, std::string ad, bool yonetici,
             bool yukseltir = false, std::optional<std::string> kalici = std::nullopt, bool hesapla = false) {
    auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
    olaylar = std::move(a);
    HostAyari ayar;
    ayar.ad = std::move(ad);
    ayar.kimlik = std::move(kimlik);
    ayar.olaylar = std::move(g);
    ayar.yonetici = yonetici;
    if (yukseltir) ayar.yonetici_yeniden = [] { return MetinSonucu{}; };
    ayar.gecici_sifre->yaz(std::string(sifre));
    if (kalici) ayar.kalici_sifre->yaz(*kalici);
    if (hesapla) {
      ayar.hesap_dogrula = [](const std::string&, const std::string&, const kimlik::AcikAnahtar&) {
        return std::optional<HesapKabul>{};
      };
    }
    ayar.numara->store(987'654'321);
    sunucu = HostSunucusu::yeni(std::move(ayar), std::make_unique<DonanKaynak>(std::make_shared<DonanKaynak::Durum>()),
                                std::make_unique<KayitGirdi>(girdi), HostSureleri{});
    calisma.calistir([](PortluHost& h, std::uint16_t p) -> asio::awaitable<void> {
      auto s = tasima::sunucu_ayari(sabitler::alpn_oturum);
      auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), p), std::move(*s));
      if (!u) throw std::runtime_error(u.error().mesaj);
      h.uc = std::move(*u);
      asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(h.sunucu, h.uc));
    }(*this, port));
  }
  ~PortluHost() {
    uc.kapat();
    calisma.durdur();
  }
  std::uint16_t port() const { return uc.yerel_adres().port(); }
  std::vector<char32_t> karakterler() {
    std::lock_guard k(girdi->m);
    std::vector<char32_t> c;
    for (const auto& g : girdi->olaylar) {
      if (const auto* k2 = std::get_if<G::Karakter>(&g)) c.push_back(k2->karakter);
    }
    return c;
  }
  std::size_t baglanti_sayisi() {
    std::size_t n = 0;
    while (auto o = olaylar.dene_al()) n += std::holds_alternative<HostOlayiTurleri::Baglandi>(*o);
    return n;
  }
};

// The viewer process around the driver: the window's queues, a window that records
// every event, standard output as lines.
struct Surucu {
  asenkron::Calisma calisma{3};
  asenkron::Gonderici<mesaj::Girdi> girdi;
  asenkron::Gonderici<gor::Komut> komut;
  std::optional<asenkron::Alici<GoruntuOlayi>> kareler;
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> satirlar;
  std::vector<gor::Olay> olaylar;
  std::atomic<int> bilet_istegi{0};
  std::atomic<int> cozum{0};

  Surucu(std::string hedef, std::string parola, SurucuAyari a = {}) {
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(256);
    auto [kg, ka] = asenkron::sinirsiz_kanal<gor::Komut>();
    auto [yg, ya] = asenkron::sinirsiz_kanal<gor::YuklemeIstegi>();
    auto [pg, pa] = asenkron::kanal<GoruntuOlayi>(2);
    girdi = std::move(ig);
    komut = std::move(kg);
    kareler = std::move(pa);
    SurucuGirdileri g;
    g.vekil = [this](gor::Olay o) {
      if (std::holds_alternative<O::Kare>(o)) return true;
      std::lock_guard k(m);
      olaylar.push_back(std::move(o));
      cv.notify_all();
      return true;
    };
    g.hedef = std::move(hedef);
    g.sifre = std::move(parola);
    g.girdiler = goruntuleyici::pompa::ortak(std::move(ia));
    g.komutlar = goruntuleyici::pompa::ortak(std::move(ka));
    g.yuklemeler = goruntuleyici::pompa::ortak(std::move(ya));
    g.yukleme_gonder = yg;
    g.aktarim = std::make_shared<dosya::AktarimDurumu>();
    g.gecikme_ms = std::make_shared<std::atomic<std::uint32_t>>(0);
    g.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    g.kareler = std::move(pg);
    a.yaz = [this](std::string_view s) {
      std::lock_guard k(m);
      satirlar.emplace_back(s);
      cv.notify_all();
    };
    a.pano = false;
    // The test's service answers when it gives one; none otherwise. Every request counts.
    a.bilet_al = [this, hizmet = std::move(a.bilet_al)](const kimlik::AcikAnahtar& k, std::uint32_t n) {
      ++bilet_istegi;
      return hizmet ? hizmet(k, n) : std::optional<std::pair<std::string, std::string>>{};
    };
    asenkron::baslat(calisma.yurutucu(), baglanti_surucusu(std::move(g), std::move(a)));
  }
  ~Surucu() { calisma.durdur(); }

  template <class F>
  bool bekle(F kosul, std::chrono::seconds sure = 20s) {
    std::unique_lock k(m);
    return cv.wait_for(k, sure, [&] { return kosul(); });
  }
  std::size_t say(std::string_view onek) {
    std::size_t n = 0;
    for (const auto& s : satirlar) n += s.starts_with(onek);
    return n;
  }
  template <class T>
  std::size_t olay_say() {
    std::size_t n = 0;
    for (const auto& o : olaylar) n += std::holds_alternative<T>(o);
    return n;
  }
  std::optional<std::string> bitti() {
    for (const auto& o : olaylar) {
      if (const auto* b = std::get_if<O::Bitti>(&o)) return b->metin;
    }
    return std::nullopt;
  }
};

// Short waits between attempts keep the reconnection tests quick; the rules stay.
SurucuAyari hizli() {
  SurucuAyari a;
  a.yonetici_gecikmesi = 200ms;
  a.kopma_gecikmesi = 200ms;
  a.deneme_araligi = 100ms;
  return a;
}

std::string hedef(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

class SurucuTesti : public ::testing::Test {
 protected:
  GeciciVeri ev;
  std::shared_ptr<const kimlik::Kimlik> host_kimligi = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
};

// A host whose name carries a line break cannot forge a marker line; an address target
// asks for no ticket and pins nothing; the window hears of the connection in order and
// its input reaches the host.
TEST_F(SurucuTesti, AdresHedefiIsaretSatirlariVeOlaylar) {
  PortluHost h(0, host_kimligi, "uzak\n@baglandi 1 sahte\r@yol X", false);
  Surucu s(hedef(h.port()), std::string(sifre));
  ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::Hazir>() == 1; })) << s.bitti().value_or("");
  {
    std::lock_guard k(s.m);
    ASSERT_EQ(s.satirlar.size(), 2u);
    EXPECT_EQ(s.satirlar[0], "@baglandi 987654321 uzak @baglandi 1 sahte @yol X\n");
    EXPECT_EQ(s.satirlar[1], "@yol IP ile doğrudan\n");
    ASSERT_EQ(s.olaylar.size(), 3u);
    EXPECT_EQ(std::get<O::Baglandi>(s.olaylar[0]).numara, 987'654'321u);
    EXPECT_EQ(std::get<O::Yol>(s.olaylar[1]).yol, yol::ip);
    EXPECT_TRUE(std::get<O::Hazir>(s.olaylar[2]).dosyalar);
  }
  EXPECT_EQ(s.bilet_istegi, 0);
  EXPECT_TRUE(pelovard::sabitler().empty());

  ASSERT_TRUE(s.girdi.dene(mesaj::Girdi(G::Karakter{U'x'})));
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (h.karakterler().empty() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h.karakterler(), std::vector<char32_t>{U'x'});

  // Closing the window ends the session at the host, and the driver with it.
  ASSERT_TRUE(s.komut.dene(KT::Kapat{}));
  ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }));
  std::lock_guard k(s.m);
  EXPECT_EQ(s.olay_say<O::Durum>(), 0u);
}

TEST_F(SurucuTesti, YanlisSifreBaglantiyiBitirir) {
  PortluHost h(0, host_kimligi, "uzak", true);
  Surucu s(hedef(h.port()), "yanlis", hizli());
  ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }));
  std::lock_guard k(s.m);
  EXPECT_NE(s.bitti()->find("ifre yanlış"), std::string::npos) << *s.bitti();
  // No marker of an accepted session; only the end's kind, for the parent window.
  EXPECT_EQ(s.satirlar, std::vector<std::string>{"@son SifreYanlis\n"});
  EXPECT_EQ(s.olay_say<O::Durum>(), 0u);
}

// A password given is what the viewer uses, and without one only a ticket is offered:
// a number with a password never asks the service, even where a ticket would be issued
// and the host would refuse it; without a password an address, or a number the service
// gives no ticket for, is tried nowhere, not even at a host whose own password is empty.
TEST_F(SurucuTesti, SifreVarsaSifreYokkenYalnizBilet) {
  struct Durum {
    const char* ad;
    bool numarayla;  // else the address
    std::string parola;
    bool bilet_verilir;
    int bilet_istegi;
    bool baglanir;
  };
  const Durum durumlar[] = {
      {"numara, şifre, bilet reddedilir", true, std::string(sifre), true, 0, true},
      {"adres, boş şifre", false, "", true, 0, false},
      {"numara, boş şifre, bilet yok", true, "", false, 1, false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    PortluHost h(0, host_kimligi, "uzak", false, false, std::string(), true);
    auto a = hizli();
    if (d.numarayla) {
      a.cozucu = [port = h.port(), acik = host_kimligi->acik()](
                     std::string, std::optional<std::string>) -> asio::awaitable<Sonuc<CozulenHedef>> {
        co_return CozulenHedef{987'654'321u, tasima::Adres(asio::ip::make_address("127.0.0.1"), port), std::nullopt,
                               acik, yol::yerel};
      };
    }
    if (d.bilet_verilir) {
      a.bilet_al = [](const kimlik::AcikAnahtar&, std::uint32_t) {
        return std::optional(std::pair<std::string, std::string>{R"({"tur":"bilet"})", "imza"});
      };
    }
    Surucu s(d.numarayla ? "987 654 321" : hedef(h.port()), d.parola, std::move(a));
    if (d.baglanir) {
      ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::Hazir>() == 1; })) << s.bitti().value_or("");
      EXPECT_EQ(h.baglanti_sayisi(), 1u);
      ASSERT_TRUE(s.komut.dene(KT::Kapat{}));
    }
    ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }));
    std::lock_guard k(s.m);
    EXPECT_EQ(s.bilet_istegi, d.bilet_istegi);
    if (!d.baglanir) {
      EXPECT_EQ(*s.bitti(), cekirdek::oturum::el_metni::sifre_gerekli);
      EXPECT_TRUE(std::get<O::Bitti>(s.olaylar.back()).hata);
      EXPECT_EQ(s.satirlar, std::vector<std::string>{"@son SifreGerekli\n"});
      // The host, whose permanent password is empty, never admitted anyone.
      EXPECT_EQ(h.baglanti_sayisi(), 0u);
    }
  }
}

// A host that goes away is reached again once it is back, at either privilege level
// (the status says why only for an administrator host). A resolution that fails in
// between takes nothing out of the window's queues: the input typed while
// disconnected reaches the new session whole and in order.
// (Input typed while the old session is still dying may go down with it.)
class KopmaSonrasi : public SurucuTesti, public ::testing::WithParamInterface<bool> {};

TEST_P(KopmaSonrasi, HostDonunceYenidenBaglanilir) {
  const bool yonetici = GetParam();
  auto h = std::make_unique<PortluHost>(0, host_kimligi, "uzak", yonetici);
  const auto port = h->port();
  auto a = hizli();
  auto cagri = std::make_shared<std::atomic<int>>(0);
  a.cozucu = [cagri, port](std::string, std::optional<std::string>) -> asio::awaitable<Sonuc<CozulenHedef>> {
    if (++*cagri == 2) co_return hata("çözülemedi");
    co_return CozulenHedef{std::nullopt, tasima::Adres(asio::ip::make_address("127.0.0.1"), port), std::nullopt,
                           std::nullopt, yol::ip};
  };
  Surucu s(hedef(port), std::string(sifre), std::move(a));
  ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 1; })) << s.bitti().value_or("");
  // The host's privilege report comes with the session; give the pump a moment.
  ASSERT_TRUE(s.bekle([&] {
    for (const auto& o : s.olaylar) {
      if (const auto* y = std::get_if<O::YetkiDuzeyi>(&o); y && y->duzey == (yonetici ? 1 : 0)) return true;
    }
    return false;
  }));

  h.reset();
  // Typed once the old session is over: the attempt whose resolution fails next must
  // not take it.
  ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::Durum>() == 1; })) << s.bitti().value_or("");
  for (char32_t c : {U'b', U'c'}) ASSERT_TRUE(s.girdi.dene(mesaj::Girdi(G::Karakter{c})));
  h = std::make_unique<PortluHost>(port, host_kimligi, "uzak", yonetici);
  ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 2; })) << s.bitti().value_or("");
  ASSERT_TRUE(s.girdi.dene(mesaj::Girdi(G::Karakter{U'd'})));
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (h->karakterler().size() < 3 && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(h->karakterler(), (std::vector<char32_t>{U'b', U'c', U'd'}));
  EXPECT_GE(*cagri, 3);

  std::lock_guard k(s.m);
  EXPECT_EQ(std::get<O::Durum>(*std::find_if(s.olaylar.begin(), s.olaylar.end(),
                                             [](const auto& o) { return std::holds_alternative<O::Durum>(o); }))
                .metin,
            yonetici ? surucu_metni::koptu : surucu_metni::ag_koptu);
  EXPECT_EQ(s.say("@baglandi 987654321 uzak"), 2u);
  EXPECT_FALSE(s.bitti());
}

INSTANTIATE_TEST_SUITE_P(Duzey, KopmaSonrasi, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Yonetici" : "Kullanici"; });

// A host that stays away: the attempts end at their limit with the last failure's
// text, and the window is told once.
TEST_F(SurucuTesti, DonmeyenHostDenemelerSonundaBiter) {
  auto h = std::make_unique<PortluHost>(0, host_kimligi, "uzak", false);
  auto a = hizli();
  a.karsi_bekleme = 300ms;
  Surucu s(hedef(h->port()), std::string(sifre), std::move(a));
  ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 1; })) << s.bitti().value_or("");
  std::this_thread::sleep_for(300ms);
  h.reset();
  ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }, 120s));
  std::lock_guard k(s.m);
  EXPECT_EQ(s.olay_say<O::Durum>(), 1u);
  EXPECT_EQ(s.olay_say<O::Bitti>(), 1u);
  EXPECT_EQ(s.say("@baglandi"), 1u);
  // The last attempt's own words, after what the driver tried.
  EXPECT_TRUE(s.bitti()->starts_with(surucu_metni::yeniden_olmadi)) << *s.bitti();
  EXPECT_TRUE(s.bitti()->ends_with("karşı tarafta bu portu dinleyen yok")) << *s.bitti();
}

// A host that vanished, and another computer answering on its address with the same
// password: the reconnection stops at the other key, at its first attempt, with the
// key-changed reason; the other computer never sees the password proved.
TEST_F(SurucuTesti, KopmaSonrasiBaskaHostaBaglanilmaz) {
  auto h = std::make_unique<PortluHost>(0, host_kimligi, "uzak", false);
  const auto port = h->port();
  Surucu s(hedef(port), std::string(sifre), hizli());
  ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 1; })) << s.bitti().value_or("");
  h.reset();
  ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::Durum>() == 1; })) << s.bitti().value_or("");
  h = std::make_unique<PortluHost>(port, std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()), "kotu-host",
                                   false);
  ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }, 60s));
  std::lock_guard k(s.m);
  EXPECT_EQ(*s.bitti(), kimlik_degisti(hedef(port)));
  EXPECT_EQ(s.say("@baglandi"), 1u);
  EXPECT_EQ(s.say("@baglandi 987654321 uzak"), 1u);
  EXPECT_EQ(h->baglanti_sayisi(), 0u);
}

// After a granted elevation the driver reconnects expecting the key of the host whose
// rights were raised: the same computer is reached again, another one never.
class YetkiSonrasi : public SurucuTesti, public ::testing::WithParamInterface<bool> {};

TEST_P(YetkiSonrasi, YenidenBaglanmaAyniAnahtariBekler) {
  const bool ayni = GetParam();
  auto h = std::make_unique<PortluHost>(0, host_kimligi, "uzak", false, true);
  const auto port = h->port();
  // An impostor never answers: its attempts need no long wait each.
  auto a = hizli();
  if (!ayni) a.karsi_bekleme = 1s;
  Surucu s(hedef(port), std::string(sifre), std::move(a));
  ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 1; })) << s.bitti().value_or("");
  ASSERT_TRUE(s.komut.dene(KT::YetkiIste{}));
  ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::YetkiYaniti>() == 1; }));

  // The host restarts with raised rights, as itself or as an impostor.
  h.reset();
  auto yeni = ayni ? host_kimligi : std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  h = std::make_unique<PortluHost>(port, yeni, "uzak", true, true);
  if (ayni) {
    ASSERT_TRUE(s.bekle([&] { return s.say("@yol") == 2; })) << s.bitti().value_or("");
    EXPECT_EQ(h->baglanti_sayisi(), 1u);
  } else {
    ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); }, 60s));
    EXPECT_EQ(*s.bitti(), kimlik_degisti(hedef(port)));
    EXPECT_EQ(s.say("@baglandi"), 1u);
    EXPECT_EQ(h->baglanti_sayisi(), 0u);
  }
  std::lock_guard k(s.m);
  ASSERT_GE(s.olay_say<O::Durum>(), 1u);
  EXPECT_EQ(
      std::get<O::YetkiYaniti>(*std::find_if(s.olaylar.begin(), s.olaylar.end(),
                                             [](const auto& o) { return std::holds_alternative<O::YetkiYaniti>(o); }))
          .verildi,
      true);
}

// Received files wait in the per-user private folder, whatever TMPDIR says: an unusable
// TMPDIR changes nothing, and a private folder that cannot be used ends the window with
// the reason instead of leaving it waiting.
TEST_F(SurucuTesti, AlmaKlasoruKisiselVeKullanilamazsaBiter) {
  const fs::path calisma = ev.dizin() / "calisma";
  fs::create_directories(calisma);
  fs::permissions(calisma, fs::perms::owner_all);
  Ortam o;
  o.koy("XDG_RUNTIME_DIR", calisma.string()).koy("TMPDIR", (ev.dizin() / "yok" / "tmp").string());
  {
    PortluHost h(0, host_kimligi, "uzak", false);
    Surucu s(hedef(h.port()), std::string(sifre));
    ASSERT_TRUE(s.bekle([&] { return s.olay_say<O::Hazir>() == 1 || s.bitti(); })) << "pencere bekliyor";
    EXPECT_FALSE(s.bitti()) << *s.bitti();
    struct stat st {};
    ASSERT_EQ(::lstat((calisma / "PeloVard").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  fs::remove(calisma / "PeloVard");
  std::ofstream(calisma / "PeloVard") << "bir dosya";
  PortluHost h(0, host_kimligi, "uzak", false);
  Surucu s(hedef(h.port()), std::string(sifre));
  ASSERT_TRUE(s.bekle([&] { return s.bitti().has_value(); })) << "pencere bekliyor";
  std::lock_guard k(s.m);
  EXPECT_EQ(*s.bitti(),
            fmt::format("{}: {} bir klasör değil", surucu_metni::alma_klasoru, (calisma / "PeloVard").string()));
  EXPECT_EQ(s.olay_say<O::Baglandi>(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Anahtar, YetkiSonrasi, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "AyniHost" : "BaskaHost"; });

// The account path only with a known host key: a ticket is offered when the route
// brought a key or the ticket names one, never blindly.
TEST(BiletSecimi, BeklenenAnahtarOlmadanBiletGitmez) {
  const kimlik::AcikAnahtar k1{1}, k2{2};
  const std::pair<std::string, std::string> sirket{R"({"tur":"bilet"})", "imza"};
  auto s = bilet_sec(std::nullopt, sirket);
  EXPECT_FALSE(s.bilet);
  EXPECT_FALSE(s.anahtar);
  s = bilet_sec(k1, sirket);
  EXPECT_TRUE(s.bilet);
  EXPECT_EQ(s.anahtar, k1);
  s = bilet_sec(k1, std::nullopt);
  EXPECT_FALSE(s.bilet);
  EXPECT_EQ(s.anahtar, k1);

  // A personal ticket names the computer's key; on a route without one that key is
  // the one the host must prove.
  nlohmann::json kisisel = {{"tur", "kisisel2"},
                            {"firmaId", "f"},
                            {"firma", "F"},
                            {"kullanici", {{"ad", "A"}, {"eposta", "a@b.c"}}},
                            {"bakan", std::string(64, '0')},
                            {"hedef", 1},
                            {"verildi", "2026-01-01T00:00:00Z"},
                            {"gecerli", "2026-01-01T00:05:00Z"},
                            {"hedefAcik", "02" + std::string(62, '0')}};
  s = bilet_sec(std::nullopt, std::pair{kisisel.dump(), std::string("imza")});
  EXPECT_TRUE(s.bilet);
  EXPECT_EQ(s.anahtar, k2);
  // The route's key stays the one checked, whatever the ticket says.
  s = bilet_sec(k1, std::pair{kisisel.dump(), std::string("imza")});
  EXPECT_EQ(s.anahtar, k1);
  kisisel["hedefAcik"] = "zz";
  s = bilet_sec(std::nullopt, std::pair{kisisel.dump(), std::string("imza")});
  EXPECT_FALSE(s.bilet);
}

TEST(BiletSecimi, KopmaKurallari) {
  using S = cekirdek::OturumSonu;
  EXPECT_TRUE(kopma_yeniden_denenir({"bağlantı koptu"}));
  // The kind decides, not the words: a text that merely mentions a cut is a drop.
  EXPECT_TRUE(kopma_yeniden_denenir({"Bağlantı karşı taraftan kesildi"}));
  EXPECT_FALSE(kopma_yeniden_denenir({"Bağlantı karşı taraftan kesildi", S::KarsiKesti}));
  EXPECT_FALSE(kopma_yeniden_denenir({"Paylaşım kaldırıldı; bağlantı kesildi", S::PaylasimKaldirildi}));
  EXPECT_FALSE(kopma_yeniden_denenir({"bağlantı kapandı", S::Mesgul}));
  // A host that broke the protocol would only be met again.
  EXPECT_FALSE(kopma_yeniden_denenir({"Karşı bilgisayardan geçersiz veri geldi; bağlantı kesildi", S::GecersizVeri}));
  EXPECT_TRUE(kopma_yeniden_denenir({"Şifre yanlış", S::SifreYanlis}));
}

// The end's kind crosses to the parent as one marker line; a reason without a kind
// writes none, and no other line reads as a kind.
TEST(SurucuKurali, SonSatiri) {
  using S = cekirdek::OturumSonu;
  for (const S son : {S::KarsiKesti, S::PaylasimKaldirildi, S::Mesgul, S::SifreYanlis, S::SifreGerekli,
                      S::HesapReddedildi}) {
    const auto satir = son_satiri(son);
    ASSERT_TRUE(satir && satir->starts_with("@son ") && satir->ends_with("\n"));
    EXPECT_EQ(son_satirindan(std::string_view(*satir).substr(0, satir->size() - 1)), son) << *satir;
  }
  EXPECT_EQ(son_satiri(S::SifreYanlis), "@son SifreYanlis\n");
  EXPECT_FALSE(son_satiri(S::Diger));
  for (const char* satir : {"@son Diger", "@son", "@son ", "@son sifreyanlis", "@son SifreYanlis ", "Hata: Şifre yanlış",
                            "@sonSifreYanlis"}) {
    EXPECT_FALSE(son_satirindan(satir)) << satir;
  }
}

// What follows an attempt, for every kind of end, privilege, elevation and count.
TEST(SurucuKurali, DenemeSonrasiAdim) {
  using namespace surucu_kurali;
  using S = cekirdek::OturumSonu;
  constexpr unsigned sinir = 8;
  const std::optional<cekirdek::Hata> temiz;
  const cekirdek::Hata koptu{"bağlantı koptu"};
  const cekirdek::Hata kesildi{"Bağlantı karşı taraftan kesildi", S::KarsiKesti};
  const cekirdek::Hata mesgul{"bağlantı kapandı", S::Mesgul};
  const cekirdek::Hata paylasim{"Paylaşım kaldırıldı; bağlantı kesildi", S::PaylasimKaldirildi};
  const cekirdek::Hata degisti{"kimliği değişti", S::AnahtarDegisti};
  const struct {
    const char* ad;
    Durum once;
    Deneme deneme;
    Adim adim;
    Durum sonra;
    std::string metin = {};
  } durumlar[] = {
      // First attempt, nothing to retry.
      {"ilk çözülemedi", {}, {Son::Cozulemedi, false, false, koptu}, Adim::Bitir, {}, "bağlantı koptu"},
      {"ilk reddedildi",
       {},
       {Son::KarsiYok, false, true, cekirdek::Hata{"Şifre yanlış"}},
       Adim::Bitir,
       {},
       "Şifre yanlış"},
      {"kullanıcı kapattı", {}, {Son::Bitti, false, true, temiz}, Adim::Bitir, {}, "kapatıldı"},
      // An unexpected drop reconnects, whatever the host's level.
      {"yönetici koptu", {}, {Son::Bitti, false, true, koptu}, Adim::Kopma, {true, 0}},
      {"kullanıcı koptu", {}, {Son::Bitti, false, false, koptu}, Adim::Kopma, {true, 0}},
      // The window's own goodbye ends it, whatever the close said.
      {"pencere kapattı", {}, {Son::Bitti, false, true, koptu, true}, Adim::Bitir, {}, "bağlantı koptu"},
      {"yönetici kesildi", {}, {Son::Bitti, false, true, kesildi}, Adim::Bitir, {}, kesildi.mesaj},
      {"yönetici meşgul", {}, {Son::Bitti, false, true, mesgul}, Adim::Bitir, {}, mesgul.mesaj},
      {"paylaşım kalktı", {}, {Son::Bitti, false, true, paylasim}, Adim::Bitir, {}, paylasim.mesaj},
      {"yeniden bağlanınca koptu", {true, 5}, {Son::Bitti, false, true, koptu}, Adim::Kopma, {true, 0}},
      // An elevation always reconnects, whatever the session's end, and keeps the count.
      {"yetki verildi", {}, {Son::Bitti, true, false, temiz}, Adim::Yukselt, {true, 0}},
      {"yetki kesilince", {}, {Son::Bitti, true, true, kesildi}, Adim::Yukselt, {true, 0}},
      {"yetki karşısız", {true, 3}, {Son::KarsiYok, true, false, koptu}, Adim::Yukselt, {true, 3}},
      // Reconnection attempts repeat until the counter reaches the limit.
      {"yeniden çözülemedi", {true, 0}, {Son::Cozulemedi, false, false, koptu}, Adim::Tekrar, {true, 1}},
      {"yeniden çözülemedi son", {true, 7}, {Son::Cozulemedi, false, false, koptu}, Adim::Tekrar, {true, 8}},
      {"yeniden çözülemedi bitti",
       {true, 8},
       {Son::Cozulemedi, false, false, koptu},
       Adim::Bitir,
       {},
       "bağlantı koptu"},
      {"yeniden yanıt yok",
       {true, 0},
       {Son::KarsiYok, false, true, cekirdek::Hata{"yeniden bağlanılamadı"}},
       Adim::Tekrar,
       {true, 1}},
      {"yeniden yanıt yok son",
       {true, 6},
       {Son::KarsiYok, false, true, cekirdek::Hata{"yeniden bağlanılamadı"}},
       Adim::Tekrar,
       {true, 7}},
      {"yeniden yanıt yok bitti",
       {true, 7},
       {Son::KarsiYok, false, true, cekirdek::Hata{"yeniden bağlanılamadı"}},
       Adim::Bitir,
       {},
       "yeniden bağlanılamadı"},
      {"yeniden kesildi", {true, 2}, {Son::KarsiYok, false, true, kesildi}, Adim::Tekrar, {true, 3}},
      // Another computer's key ends it at once, at resolution or in the handshake.
      {"yeniden başka anahtar", {true, 2}, {Son::KarsiYok, false, true, degisti}, Adim::Bitir, {}, degisti.mesaj},
      {"çözümde başka anahtar", {true, 0}, {Son::Cozulemedi, false, false, degisti}, Adim::Bitir, {}, degisti.mesaj},
      // The host may still hold the dropped session: busy is tried again.
      {"yeniden meşgul", {true, 2}, {Son::KarsiYok, false, false, mesgul}, Adim::Tekrar, {true, 3}},
      // A renewed password never gets a second wrong try.
      {"yeniden şifre yanlış",
       {true, 1},
       {Son::KarsiYok, false, false, cekirdek::Hata{"Şifre yanlış", S::SifreYanlis}},
       Adim::Bitir,
       {},
       "Şifre yanlış"},
  };
  for (const auto& d : durumlar) {
    const auto k = sonraki(d.once, d.deneme, sinir);
    EXPECT_EQ(k.adim, d.adim) << d.ad;
    EXPECT_EQ(k.durum.yeniden, d.sonra.yeniden) << d.ad;
    EXPECT_EQ(k.durum.sayac, d.sonra.sayac) << d.ad;
    EXPECT_EQ(k.metin, d.metin) << d.ad;
  }
}

}  // namespace
