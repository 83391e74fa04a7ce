// Local-network discovery between two network namespaces joined by a veth pair:
// the host's responder in one, the searching viewer in the other. Broadcasts go to
// 255.255.255.255 only inside these namespaces.
#include <gtest/gtest.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "cekirdek/kesif.hpp"
#include "cekirdek/sabitler.hpp"
#include "destek/ag_alani.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"

namespace {

using namespace cekirdek::kesif;
using namespace std::chrono_literals;
using boost::asio::ip::make_address;

const Adres yayin(make_address("255.255.255.255"), cekirdek::sabitler::kesif_portu);
const Adres host_adresi(make_address("10.77.0.1"), cekirdek::sabitler::kesif_portu);
// Long enough that a loaded machine still sees the answer; a search ends at the first one.
constexpr auto arama_suresi = 5000ms;

class Kesif : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ag.ekle("h") || !ag.ekle("v")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
    ASSERT_TRUE(ag.bagla("h", "vh", "10.77.0.1/24", "v", "vv", "10.77.0.2/24")) << ag.hata();
    // A default route lets 255.255.255.255 leave through the veth.
    ASSERT_TRUE(ag.icinde_ip("h", {"route", "add", "default", "dev", "vh"})) << ag.hata();
    ASSERT_TRUE(ag.icinde_ip("v", {"route", "add", "default", "dev", "vv"})) << ag.hata();
  }

  void TearDown() override {
    if (yanitlayici_) {
      io_.stop();
      yanitlayici_->get();
    }
  }

  // Starts the real responder inside the host's namespace.
  void yanitla_baslat(std::uint32_t numara, std::string ad, bool listeye_izin) {
    yanitlayici_ = ag.icinde("h", [this, numara, ad, listeye_izin] {
      boost::asio::co_spawn(io_, yanitla(numara, 7070, ad, takma_ad, listeye_izin),
                            [this](std::exception_ptr, cekirdek::Hata h) { bitis = h.mesaj; });
      io_.run();
    });
  }

  template <class F>
  auto viewer(F f) {
    return ag.icinde("v", std::move(f)).get();
  }

  destek::AgAlanlari ag;
  std::shared_ptr<TakmaAd> takma_ad = std::make_shared<TakmaAd>();
  std::string bitis;

 private:
  boost::asio::io_context io_;
  std::optional<std::future<void>> yanitlayici_;
};

TEST_F(Kesif, NumarayaVeTakmaAdaGoreArama) {
  takma_ad->ad = "ofis";
  yanitla_baslat(123456789, "a;b", false);
  const Bulunan beklenen{123456789, Adres(make_address("10.77.0.1"), 7070), "ab"};

  auto numarayla = viewer([] { return destek::bekle(ara_hedefe(123456789, yayin, arama_suresi)); });
  ASSERT_TRUE(numarayla) << numarayla.error().mesaj;
  EXPECT_EQ(*numarayla, beklenen);

  // The searching side trims and lower-cases what the user typed.
  auto adla = viewer([] { return destek::bekle(ara_ad_hedefe(" Ofis ", yayin, arama_suresi)); });
  ASSERT_TRUE(adla) << adla.error().mesaj;
  EXPECT_EQ(*adla, beklenen);

  // Another number and another alias find nothing when the window ends.
  auto baska = viewer([] { return destek::bekle(ara_hedefe(123456788, yayin, 1200ms)); });
  ASSERT_TRUE(baska);
  EXPECT_FALSE(*baska);
  auto baska_ad = viewer([] { return destek::bekle(ara_ad_hedefe("ev", yayin, 1200ms)); });
  ASSERT_TRUE(baska_ad);
  EXPECT_FALSE(*baska_ad);
}

// A name of 64 characters outside Latin script (four bytes each in UTF-8) makes an
// answer of well over 128 bytes; the searcher must still read it whole.
TEST_F(Kesif, UzunLatinOlmayanAdliCevapBulunur) {
  std::string ad;
  for (int i = 0; i < 70; ++i) ad += "\U0001D538";  // 𝔸, cut to 64 by the responder
  yanitla_baslat(123456789, ad, true);
  auto bulunan = viewer([] { return destek::bekle(ara_hedefe(123456789, yayin, arama_suresi)); });
  ASSERT_TRUE(bulunan) << bulunan.error().mesaj;
  ASSERT_TRUE(*bulunan) << "the long answer was not understood";
  EXPECT_EQ((*bulunan)->ad.size(), 64u * 4);
}

// Each query goes from a socket of its own and is followed by the number query from
// another socket: once that one is answered, the responder has handled the first.
TEST_F(Kesif, YanitlayiciYalnizcaKendiSorgularinaCevapVerir) {
  yanitla_baslat(123456789, "a;b", false);
  struct Durum {
    std::string sorgu;
    std::optional<std::string> takma;
    bool cevap;
  };
  const Durum durumlar[] = {
      {"PVRD?123456789", std::nullopt, true},
      {"PVRD?0123456789", std::nullopt, false},
      {"PVRD?123 456 789", std::nullopt, false},
      {"PVRD?123456789 ", std::nullopt, false},
      {"PVRD?*", std::nullopt, false},  // listing is off
      {"PVRD?**", std::nullopt, false},
      {"PVRD?@ofis", "ofis", true},
      {"PVRD?@Ofis", "ofis", false},
      {"PVRD?@ofi", "ofis", false},
      {"PVRD?@", std::nullopt, false},
      {"PVRD?@", "", false},  // an empty alias is no alias
      {"PVRD?@ofis", std::nullopt, false},
  };
  viewer([&] {
    const destek::UdpUc denetci(Adres(make_address("0.0.0.0"), 0));
    // The responder may still be starting: ask until it answers.
    std::optional<destek::UdpAlinan> ilk;
    for (int i = 0; i < 50 && !ilk; ++i) {
      denetci.gonder("PVRD?123456789", host_adresi);
      ilk = denetci.al(200ms);
    }
    ASSERT_TRUE(ilk) << "yanıtlayıcı cevap vermedi";
    EXPECT_EQ(std::string(ilk->veri.begin(), ilk->veri.end()), "PVRD!123456789;7070;ab");
    EXPECT_EQ(ilk->kimden, host_adresi);
    while (denetci.al(0ms)) {
    }

    for (const auto& d : durumlar) {
      SCOPED_TRACE(d.sorgu);
      {
        std::lock_guard k(takma_ad->kilit);
        takma_ad->ad = d.takma;
      }
      const destek::UdpUc soran(Adres(make_address("0.0.0.0"), 0));
      soran.gonder(d.sorgu, host_adresi);
      denetci.gonder("PVRD?123456789", host_adresi);
      ASSERT_TRUE(denetci.al());
      const auto cevap = soran.al(0ms);
      EXPECT_EQ(cevap.has_value(), d.cevap);
      if (cevap) {
        EXPECT_EQ(std::string(cevap->veri.begin(), cevap->veri.end()), "PVRD!123456789;7070;ab");
      }
    }
  });
}

TEST_F(Kesif, TaramaListeyeIzinVerenHostuBulur) {
  yanitla_baslat(555000111, "kutu", true);
  auto liste = viewer([] {
    // Scan until the responder is up; each scan lasts its full window.
    cekirdek::Sonuc<std::vector<Bulunan>> s;
    for (int i = 0; i < 5; ++i) {
      s = destek::bekle(tara_hedefe(yayin, 1500ms));
      if (!s || !s->empty()) break;
    }
    return s;
  });
  ASSERT_TRUE(liste) << liste.error().mesaj;
  EXPECT_EQ(*liste, (std::vector<Bulunan>{{555000111, Adres(make_address("10.77.0.1"), 7070), "kutu"}}));
}

// A hand-driven responder shows what the searching side keeps and what it drops.
TEST_F(Kesif, TaramaIlkCevabiTutarVeAdaGoreSiralar) {
  auto sahte = ag.icinde("h", [] {
    const destek::UdpUc u(Adres(make_address("0.0.0.0"), cekirdek::sabitler::kesif_portu));
    const auto sorgu = u.al();
    if (!sorgu || std::string(sorgu->veri.begin(), sorgu->veri.end()) != "PVRD?*") return false;
    const char* cevaplar[] = {"PVRD!2;7070;beta", "PVRD!1;7071;alfa",  "PVRD!2;9;beta-ikinci",
                              "PVRD!3",           "PVRD!4;1;\xff\xfe", "PVRD!5;1;alfabe"};
    for (const char* c : cevaplar) u.gonder(c, sorgu->kimden);
    return true;
  });
  auto liste = viewer([] { return destek::bekle(tara_hedefe(yayin, 1500ms)); });
  ASSERT_TRUE(sahte.get());
  ASSERT_TRUE(liste) << liste.error().mesaj;
  const auto a = make_address("10.77.0.1");
  EXPECT_EQ(*liste, (std::vector<Bulunan>{
                        {1, Adres(a, 7071), "alfa"}, {5, Adres(a, 1), "alfabe"}, {2, Adres(a, 7070), "beta"}}));
}

TEST_F(Kesif, AramaBaskaNumaraninCevabiniAtlarVeSorguyuYineler) {
  auto sahte = ag.icinde("h", [] {
    const destek::UdpUc u(Adres(make_address("0.0.0.0"), cekirdek::sabitler::kesif_portu));
    auto sorgu = u.al();
    if (!sorgu) return 0;
    u.gonder("PVRD!987654321;7070;baska", sorgu->kimden);
    u.gonder("PVRD?123456789", sorgu->kimden);  // not an answer
    int sorgular = 1;
    // Answer only once the query has come again.
    while ((sorgu = u.al()) && ++sorgular < 2) {
    }
    if (sorgu) u.gonder("PVRD!123456789;7000;dogru", sorgu->kimden);
    return sorgular;
  });
  auto bulunan = viewer([] { return destek::bekle(ara_hedefe(123456789, yayin, arama_suresi)); });
  EXPECT_GE(sahte.get(), 2);
  ASSERT_TRUE(bulunan) << bulunan.error().mesaj;
  ASSERT_TRUE(*bulunan);
  EXPECT_EQ(**bulunan, (Bulunan{123456789, Adres(make_address("10.77.0.1"), 7000), "dogru"}));
}

// A flood of queries from one address (as with a forged source) gets a burst of
// answers and then one per interval; another address is answered all the same.
TEST_F(Kesif, BirKaynagaCevaplarSinirli) {
  ASSERT_TRUE(ag.icinde_ip("v", {"addr", "add", "10.77.0.3/24", "dev", "vv"})) << ag.hata();
  yanitla_baslat(123456789, std::string(64, 'x'), true);
  const YanitSiniri sinir;
  viewer([&] {
    const destek::UdpUc soran(Adres(make_address("10.77.0.2"), 0));
    // The responder may still be starting: ask until it answers.
    std::optional<destek::UdpAlinan> ilk;
    for (int i = 0; i < 50 && !ilk; ++i) {
      soran.gonder("PVRD?*", host_adresi);
      ilk = soran.al(200ms);
    }
    ASSERT_TRUE(ilk) << "yanıtlayıcı cevap vermedi";
    const auto bas = std::chrono::steady_clock::now();
    constexpr int sorgu = 500;
    for (int i = 0; i < sorgu; ++i) soran.gonder("PVRD?*", host_adresi);
    int cevap = 1;
    while (soran.al(500ms)) ++cevap;
    const auto gecen = std::chrono::steady_clock::now() - bas;
    // The first answer, the burst, and one per interval since the burst began.
    const auto ust = 1 + static_cast<int>(sinir.yigin) + static_cast<int>(gecen / sinir.aralik) + 1;
    EXPECT_LE(cevap, ust) << sorgu << " queries";
    EXPECT_GE(cevap, static_cast<int>(sinir.yigin) / 2);

    const destek::UdpUc baska(Adres(make_address("10.77.0.3"), 0));
    baska.gonder("PVRD?*", host_adresi);
    EXPECT_TRUE(baska.al(2s)) << "another address was not answered";
  });
}

TEST_F(Kesif, YanitlayiciPortuDoluysaHatayaBiter) {
  auto sonuc = ag.icinde("h", [] {
    const destek::UdpUc dolu(Adres(make_address("0.0.0.0"), cekirdek::sabitler::kesif_portu));
    return destek::bekle(yanitla(1, 7070, "x", nullptr, true));
  });
  EXPECT_FALSE(sonuc.get().mesaj.empty());
}

}  // namespace
