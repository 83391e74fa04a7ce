// The window's jobs against the account-service double: one answer per job, a
// failed book operation that reloads nothing (requests counted at the double), jobs
// without a book client that send nothing, the update jobs down to the install's own
// texts, and the online state of an entry.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "destek/defter_cifti.hpp"
#include "hesap/giris.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Tur;

namespace {

const cekirdek::kimlik::Kimlik& kimlik() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{4, 2});
  return k;
}

struct Pencere {
  Basliksiz h;
  std::unique_ptr<Arayuz> a;
  explicit Pencere(const std::filesystem::path& veri) {
    Dis dis;
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    dis.pano = [](const std::string&) {};
    a = std::make_unique<Arayuz>(h.kit(), veri, std::move(dis));
    a->acik = kimlik().acik();
  }
  // Applies messages until every job has ended and the channel is empty.
  void bitir(std::chrono::seconds sure = std::chrono::seconds(60)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      const bool bos = a->calisan_isler() == 0;
      a->mesajlari_al(h.kit());
      if (bos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "işler bitmedi";
  }
  void eylem(Eylem e) {
    a->eylemler.push_back(std::move(e));
    a->eylemleri_isle(h.kit());
  }
};

class DefterIsleri : public ::testing::Test {
 protected:
  void SetUp() override {
    fikstur = destek::defter_kur(ev.dizin() / "defter.json");
    cift.emplace(std::vector<std::string>{"--defter", (ev.dizin() / "defter.json").string()});
    cift->ortama_koy(ortam);
    const auto g = pelovard::hesap::giris("a@b.c", "pw", {kimlik().acik(), "masa-1", std::nullopt});
    ASSERT_TRUE(g) << g.error().mesaj;
  }
  std::size_t istek(const std::string& yol) {
    cift->bosalt(std::chrono::milliseconds(200));
    return cift->sayi(yol);
  }

  destek::GeciciVeri ev;
  nlohmann::json fikstur;
  std::optional<destek::HesapCifti> cift;
  destek::Ortam ortam;
};

}  // namespace

TEST_F(DefterIsleri, DefterIsiTekYanitVeHatadaYenidenYuklemeYok) {
  Pencere p(ev.veri());
  p.a->defteri_ac();
  ASSERT_TRUE(p.a->defter_istemcisi);
  EXPECT_TRUE(p.a->defter_mesgul);
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 1u);
  EXPECT_FALSE(p.a->defter_mesgul);
  ASSERT_TRUE(p.a->defter);
  EXPECT_FALSE(p.a->defter->kasa.acik);
  // A fresh client fetches once and opens the kept book again without a second fetch.
  EXPECT_EQ(istek("/api/vard/defter"), 1u);

  // A wrong vault password: the error is the answer and the book is not fetched again;
  // the window keeps showing the book it had.
  p.eylem(Eylem::KasaAc{"yanlış şifre"});
  EXPECT_TRUE(p.a->defter_mesgul);
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 2u);
  EXPECT_EQ(p.a->defter_hatasi, "Kasa şifresi yanlış");
  EXPECT_EQ(istek("/api/vard/defter"), 1u);
  ASSERT_TRUE(p.a->defter);

  // Two jobs in one frame run one after the other; the second answer is the last word.
  p.eylem(Eylem::KasaAc{fikstur["kasa_sifresi"].get<std::string>()});
  p.eylem(Eylem::KayitSil{"yok-kayit"});
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 4u);
  ASSERT_TRUE(p.a->defter);
  EXPECT_TRUE(p.a->defter->kasa.acik);
  EXPECT_FALSE(p.a->defter->kayitlar.empty());
  // The vault opened (one reload); deleting an unknown entry failed (no reload).
  EXPECT_EQ(istek("/api/vard/defter"), 2u);
  EXPECT_TRUE(p.a->defter_hatasi.has_value());

  // A branch deletion switches to the connect page whatever was shown.
  p.a->gorunum = Gorunum::Tum{};
  p.eylem(Eylem::GrupSil{"g-yok"});
  EXPECT_TRUE(std::holds_alternative<Gorunum::Baglan>(p.a->gorunum));
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 5u);
}

TEST_F(DefterIsleri, IstemcisizIsMesajGondermez) {
  Pencere p(ev.veri());
  p.eylem(Eylem::KayitSil{"x"});
  p.eylem(Eylem::KasaAc{"x"});
  p.eylem(Eylem::GrupAc{"x", "y"});
  p.eylem(Eylem::MdmYukle{});
  p.a->takma_ad_ver("ofis@firma");
  p.a->kisileri_yukle();
  EXPECT_FALSE(p.a->defter_mesgul);
  EXPECT_EQ(p.a->calisan_isler(), 0u);
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 0u);
  EXPECT_EQ(istek("/api/vard/defter"), 0u);
  // Signed out: my computers are cleared, nothing is asked.
  p.a->bilgisayarlarim.emplace();
  p.a->bilgisayarlarimi_yukle();
  EXPECT_FALSE(p.a->bilgisayarlarim);
}

TEST_F(DefterIsleri, KisilerVeMdmKilitAltinda) {
  Pencere p(ev.veri());
  p.a->defteri_ac();
  p.a->kisileri_yukle();
  p.a->mdm_yukle();
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 3u);
  EXPECT_EQ(istek("/api/vard/defter/kisiler"), 1u);
  EXPECT_EQ(istek("/api/vard/mdm"), 1u);
}

namespace {

pelovard::guncelleme::Surum surum(std::uint64_t yapi) {
  return {"9.9.9", yapi, 10, std::string(64, 'a'), "notlar"};
}

}  // namespace

// A download that fails keeps the version for a retry; an image that downloaded is
// installed by the self-update, whose refusal from a build tree comes back as the
// update's error; checks are refused while one runs or during a download.
TEST(IslerGuncelleme, IndirmeKurulumVeElleDenetim) {
  destek::GeciciVeri ev;
  destek::Ortam o;
  o.koy("PELOVARD_API", "http://127.0.0.1:9");
  Pencere p(ev.veri());

  p.a->guncelleme = Guncelleme::Yok{};
  p.a->guncellemeyi_indir();
  EXPECT_TRUE(std::holds_alternative<Guncelleme::Yok>(p.a->guncelleme));
  EXPECT_EQ(p.a->calisan_isler(), 0u);

  p.a->guncelleme = Guncelleme::Var{surum(cekirdek::sabitler::yapi_numarasi + 1)};
  p.a->guncellemeyi_indir();
  ASSERT_TRUE(std::holds_alternative<Guncelleme::Indiriliyor>(p.a->guncelleme));
  p.a->guncellemeleri_denetle();
  EXPECT_TRUE(std::holds_alternative<ElleDenetim::Yok>(p.a->elle_denetim));
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 1u);
  const auto* h = std::get_if<Guncelleme::Hata>(&p.a->guncelleme);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->metin.empty());
  EXPECT_EQ(h->surum, surum(cekirdek::sabitler::yapi_numarasi + 1));

  // The downloaded image goes to the installer with its record.
  const auto goruntu = ev.dizin() / "goruntu.tar.gz";
  std::ofstream(goruntu) << "x";
  p.a->guncelleme = Guncelleme::Indiriliyor{surum(cekirdek::sabitler::yapi_numarasi + 1),
                                            std::make_shared<std::atomic<std::uint64_t>>(0)};
  p.a->mesaj_uygula(Mesaj::GuncellemeIlerleme{goruntu}, p.h.kit());
  EXPECT_TRUE(std::holds_alternative<Guncelleme::Kuruluyor>(p.a->guncelleme));
  p.bitir();
  h = std::get_if<Guncelleme::Hata>(&p.a->guncelleme);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->metin, "Uygulama paketten çalışmıyor; yeni sürümü indirme sayfasından kurun");
  EXPECT_EQ(h->surum, std::nullopt);

  // A manual check: one at a time, its error kept for the settings page.
  p.a->guncellemeleri_denetle();
  EXPECT_TRUE(std::holds_alternative<ElleDenetim::Denetleniyor>(p.a->elle_denetim));
  p.a->guncellemeleri_denetle();
  EXPECT_EQ(p.a->calisan_isler(), 1u);
  p.bitir();
  EXPECT_TRUE(std::holds_alternative<ElleDenetim::Hata>(p.a->elle_denetim));
}

TEST(IslerHizmet, YalnizWindowsta) {
  destek::GeciciVeri ev;
  Pencere p(ev.veri());
  p.a->hizmet_kur_kaldir(true);
  p.a->hizmet_kur_kaldir(false);
  p.bitir();
  EXPECT_EQ(p.a->alinan_mesajlar, 2u);
}

TEST(IslerDurum, CevrimiciDurumu) {
  destek::GeciciVeri ev;
  Pencere p(ev.veri());
  const auto kayit = [](Tur tur, std::string adres) {
    pelovard::defter::KayitIcerik k;
    k.tur = tur;
    k.adres = std::move(adres);
    return k;
  };
  const auto vard = kayit(Tur::Vard, "123 456 789");
  EXPECT_EQ(p.a->durum(vard), std::nullopt);  // no presence answers yet
  p.a->durumlar = {{123456789, false}, {5, true}};
  EXPECT_EQ(p.a->durum(vard), false);
  EXPECT_EQ(p.a->durum(kayit(Tur::Vard, "987654321")), std::nullopt);
  EXPECT_EQ(p.a->durum(kayit(Tur::Rdp, "123456789")), std::nullopt);
  EXPECT_EQ(p.a->durum(kayit(Tur::Vard, "10.0.0.5")), std::nullopt);
  EXPECT_EQ(p.a->durum(kayit(Tur::Vard, "ofis@firma")), std::nullopt);
  // Seen on the local network: online, whatever the server said.
  cekirdek::kesif::Bulunan b;
  b.numara = 123456789;
  p.a->yerel_ag.push_back(b);
  EXPECT_EQ(p.a->durum(vard), true);
}
