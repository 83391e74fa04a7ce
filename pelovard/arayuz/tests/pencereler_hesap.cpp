// The account and host-side dialogs without a window: their enable rules and texts as
// tables, the countdown of a connection request, where worker results go, and each
// dialog driven by clicks and keys on what it drew.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "destek/gecici_ev.hpp"
#include "hesap/uzak_bag.hpp"
#include "host/onay.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;

namespace {

struct Masa {
  destek::GeciciEv ev;
  Basliksiz h;
  std::unique_ptr<Arayuz> a;
  KareSonucu son;

  Masa() {
    Dis dis;
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    dis.pano = [](const std::string&) {};
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
  }
  void ac(Pencere p) {
    a->pencere = std::move(p);
    kare();
    kare();
  }
  KareSonucu& kare() {
    son = h.kare([this](Kit& k) { a->ui(k); });
    return son;
  }
  const CizilenYazi* yazi(std::string_view metin) const {
    for (auto it = son.yazilar.rbegin(); it != son.yazilar.rend(); ++it) {
      if (it->metin == metin) return &*it;
    }
    return nullptr;
  }
  bool var(std::string_view metin) const { return yazi(metin) != nullptr; }
  bool iceren(std::string_view parca) const {
    for (const auto& y : son.yazilar) {
      if (y.metin.find(parca) != std::string::npos) return true;
    }
    return false;
  }
  void tikla(std::string_view metin, float dy = 0) {
    kare();
    const CizilenYazi* y = yazi(metin);
    ASSERT_TRUE(y) << "çizilmedi: " << metin;
    h.tikla({y->konum.x + 3, y->konum.y + 5 + dy}, [this](Kit& k) { a->ui(k); });
    kare();
  }
  void yaz(std::string_view metin) {
    h.yazi(metin);
    kare();
  }
  void tus(int kod) {
    h.tus(kod);
    kare();
    kare();
  }
  template <class T>
  T* acik() {
    return a->pencere ? std::get_if<T>(&*a->pencere) : nullptr;
  }
};

}  // namespace

TEST(HesapKurallari, EtkinlikTablolari) {
  struct Kod {
    const char* kod;
    bool gecerli;
  };
  for (const Kod& d : {Kod{"123456", true}, Kod{"12 34 56", true}, Kod{"a1b2c3d4e5f6", true}, Kod{"12345", false},
                       Kod{"1234567", false}, Kod{"١٢٣٤٥٦", false}, Kod{"", false}, Kod{"１２３４５６", false}}) {
    EXPECT_EQ(kod_gecerli(d.kod), d.gecerli) << d.kod;
  }
  EXPECT_EQ(kod_rakamlari("12 34-56"), "123456");

  EXPECT_TRUE(giris_etkin("a@b", "x"));
  EXPECT_FALSE(giris_etkin("ab", "x"));
  EXPECT_FALSE(giris_etkin("a@b", ""));
  EXPECT_TRUE(hesap_ac_etkin(" Ay ", "a@b"));
  EXPECT_TRUE(hesap_ac_etkin("Şü", "a@b"));      // two characters of four bytes
  EXPECT_FALSE(hesap_ac_etkin("  Ş  ", "a@b"));  // one character
  EXPECT_FALSE(hesap_ac_etkin("Ayşe", "ab"));

  EXPECT_FALSE(kalici_etkin("1234567"));
  EXPECT_TRUE(kalici_etkin("şşşşşşşş"));
  EXPECT_TRUE(kalici_etkin("        "));

  struct Takma {
    const char* ad;
    bool etkin;
  };
  for (const Takma& d : {Takma{"t@firma", false}, Takma{"to", true}, Takma{" to@x ", true}, Takma{"ş", true},
                         Takma{" t ", false}, Takma{"@firma", false}}) {
    EXPECT_EQ(takma_ad_etkin(d.ad), d.etkin) << d.ad;
  }
  EXPECT_EQ(takma_ad_gonderilecek("  IŞIK@Firma "), "işik@firma");

  Pencere::Paylasim p;
  struct Eposta {
    const char* eposta;
    bool etkin;
  };
  for (const Eposta& d : {Eposta{"a@bc", false}, Eposta{"  a@bc  ", false}, Eposta{"a@b.c", true},
                          Eposta{"  a@b.c\t", true}, Eposta{"abcdef", false}}) {
    p.eposta = d.eposta;
    EXPECT_EQ(paylas_etkin(p, true), d.etkin) << d.eposta;
  }
  // A computer to link needs its permanent password; a linked one never does.
  p.eposta = "a@b.c";
  p.kalici_sifre = "";
  EXPECT_FALSE(paylas_etkin(p, false));
  EXPECT_TRUE(paylas_etkin(p, true));
  p.kalici_sifre = "kalici-1";
  EXPECT_TRUE(paylas_etkin(p, false));
}

TEST(HesapKurallari, SifreYenilemeAdresi) {
  const std::string site = "https://hesap.ornek/";
  EXPECT_EQ(sifre_yenile_adresi(site, " a+b@c.com "), "https://hesap.ornek/sifremi-unuttum?eposta=a%2Bb@c.com");
  EXPECT_EQ(sifre_yenile_adresi(site, "ab.com"), "https://hesap.ornek/sifremi-unuttum");
  // Nothing the user typed can add a parameter, end the query or become a fragment.
  EXPECT_EQ(sifre_yenile_adresi(site, "a&x=1#y @c.com"),
            "https://hesap.ornek/sifremi-unuttum?eposta=a%26x%3D1%23y%20@c.com");
  EXPECT_EQ(sifre_yenile_adresi(site, "ş@c"), "https://hesap.ornek/sifremi-unuttum?eposta=%C5%9F@c");
}

TEST(HesapKurallari, QrVeGizliGruplari) {
  const auto q = qr_kodu("otpauth://totp/Pelo%20Vard:a%40b.c?secret=JBSWY3DPEHPK3PXP&issuer=Pelo%20Vard");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->moduller.size(), static_cast<std::size_t>(q->en * q->en));
  EXPECT_EQ((q->en - 17) % 4, 0);  // a version's side is 17 + 4 × version
  // The finder pattern's corner is dark; its inner ring is light.
  EXPECT_EQ(q->moduller[0], 1);
  EXPECT_EQ(q->moduller[static_cast<std::size_t>(q->en + 1)], 0);
  EXPECT_EQ(dortlu_gruplar("JBSWY3DPEHPK3PXP"), "JBSW Y3DP EHPK 3PXP");
  EXPECT_EQ(dortlu_gruplar("ABCDEF"), "ABCD EF");
}

TEST(HesapKurallari, KisiAyrintisi) {
  pelovard::hesap::paylasim::Kisi k{"1", "a@b.c", "Ayşe", "etkin", "tam", true, std::nullopt, std::nullopt};
  EXPECT_EQ(kisi_ayrintisi(k), "a@b.c · Erişebiliyor · Tam denetim · her bağlantıda sorulur");
  k = {"2", "a@b.c", std::nullopt, "bekliyor", "izleme", false, "okunmaz", 90};
  EXPECT_EQ(kisi_ayrintisi(k), "Davet bekliyor · Yalnız izleme · süreli");
  k.durum = "onay";
  k.sure_dk = 1440;
  EXPECT_EQ(kisi_ayrintisi(k), "E-posta onayınızı bekliyor · Yalnız izleme · 1 gün");
}

TEST(BaglantiIstegi, GeriSayimVeMetin) {
  struct D {
    double gecen;
    int kalan;
  };
  for (const D& d :
       {D{0, 30}, D{0.5, 29}, D{1, 29}, D{1.01, 28}, D{28.99, 1}, D{29, 1}, D{29.0001, 0}, D{40, 0}, D{-3, 30}}) {
    EXPECT_EQ(kalan_saniye(d.gecen), d.kalan) << d.gecen;
  }
  // The peer chose its name; the number is the one its key proved.
  EXPECT_EQ(istek_metni("Ali", 123456789), "Ali (123 456 789)");
  EXPECT_EQ(istek_metni("A\u202Eli\u2066\x1b[31m\n", 123456789), "Ali [31m (123 456 789)");
  EXPECT_EQ(istek_metni(" \u200F ", 123456789), "123 456 789");
  EXPECT_EQ(istek_metni("x\xff", 123456789), "x\uFFFD (123 456 789)");
}

TEST(BaglantiIstegi, SayarVeCevapsizKapanir) {
  Masa m;
  const auto an = AnSaat::now();
  m.ac(Pencere::BaglantiIstegi{"Ali (123 456 789)", an, 7});
  EXPECT_TRUE(m.iceren("Ali (123 456 789) bu bilgisayara bağlanmak istiyor."));
  // The last frame counted down from 30 by the time the frames took, which a loaded
  // machine stretches: any whole second between then and now.
  const auto gecen = std::chrono::duration_cast<std::chrono::seconds>(AnSaat::now() - an).count();
  bool sayac = false;
  for (auto n = std::max<std::int64_t>(29 - gecen, 0); n <= 30; ++n) {
    sayac = sayac || m.iceren("(" + std::to_string(n) + " sn)");
  }
  EXPECT_TRUE(sayac);
  EXPECT_LE(m.son.yeniden_sonra, 0.5);
  // A peer's text is shown without its direction overrides, whoever built it.
  m.ac(Pencere::BaglantiIstegi{"A\u202Eli", an, 7});
  EXPECT_TRUE(m.iceren("Ali bu bilgisayara"));
  // 29 s and a fraction later it is gone, unanswered (no host: nothing to answer).
  m.ac(Pencere::BaglantiIstegi{"Ali", AnSaat::now() - std::chrono::milliseconds(29'100), 7});
  EXPECT_FALSE(m.a->pencere);
  // 28 s into its 30, the request shows its last second and stays open. The two frames
  // take real time, which a loaded machine stretches past that second: a try whose frames
  // took a second or more says nothing, and the next one starts afresh.
  bool olculdu = false;
  for (int deneme = 0; deneme < 20 && !olculdu; ++deneme) {
    const auto once = AnSaat::now();
    m.ac(Pencere::BaglantiIstegi{"Ali", once - std::chrono::milliseconds(28'000), 7});
    olculdu = AnSaat::now() - once < std::chrono::seconds(1);
  }
  ASSERT_TRUE(olculdu) << "twenty tries of two frames each took a second or more";
  EXPECT_TRUE(m.a->pencere);
  EXPECT_TRUE(m.iceren("(1 sn)"));
}

TEST(BaglantiIstegi, YenisiEskisininYerineGecerGeriCekmeKimligineBakar) {
  Masa m;
  m.ac(Pencere::Kayit{KayitForm::yeni(std::nullopt, std::nullopt)});
  m.a->mesaj_uygula(Mesaj::OnayIstegi{1, "Ali (123 456 789)"}, m.h.kit());
  m.a->mesaj_uygula(Mesaj::OnayIstegi{2, "Veli (987 654 321)"}, m.h.kit());
  ASSERT_TRUE(m.acik<Pencere::BaglantiIstegi>());
  EXPECT_EQ(m.acik<Pencere::BaglantiIstegi>()->id, 2u);
  m.a->mesaj_uygula(Mesaj::OnayGeriAlindi{1}, m.h.kit());
  EXPECT_TRUE(m.acik<Pencere::BaglantiIstegi>());
  m.a->mesaj_uygula(Mesaj::OnayGeriAlindi{2}, m.h.kit());
  EXPECT_FALSE(m.a->pencere);
}

TEST(SifreliBaglan, BosSifreBaglanmazBosluklarOldugugibiGider) {
  Masa m;
  std::vector<std::string> sifreler;
  m.a->dis().goruntuleyici = [&](std::uint64_t, const std::string&, const std::string& s, Postaci) {
    sifreler.push_back(s);
    return cekirdek::Sonuc<void>{};
  };
  m.ac(Pencere::SifreliBaglan{"123 456 789", "", std::nullopt, true, true});
  EXPECT_TRUE(m.var("123 456 789"));  // the target is the title without a name
  m.tus(GLFW_KEY_ENTER);
  m.tikla("Bağlan");
  EXPECT_TRUE(sifreler.empty());
  ASSERT_TRUE(m.a->pencere);
  // Opened afresh, the field takes the focus on the first frame: typing goes into it.
  m.ac(Pencere::SifreliBaglan{"123 456 789", "", std::nullopt, true, true});
  m.yaz("  ");
  m.tus(GLFW_KEY_ENTER);
  ASSERT_EQ(sifreler.size(), 1u);
  EXPECT_EQ(sifreler[0], "  ");
  EXPECT_FALSE(m.a->pencere);
  ASSERT_EQ(m.a->oturumlar.size(), 1u);
  EXPECT_EQ(m.a->oturumlar[0].sifre, std::optional<std::string>("  "));
}

TEST(GirisPenceresi, EkranlarMesajlarlaDegisir) {
  Masa m;
  m.ac(Pencere::Giris{});
  EXPECT_TRUE(m.var("Giriş yap"));
  EXPECT_TRUE(m.var("Google ile devam et"));
  EXPECT_TRUE(m.var("ya da"));
  auto* g = m.acik<Pencere::Giris>();
  ASSERT_TRUE(g);
  g->mesgul = true;
  m.a->mesaj_uygula(Mesaj::KurulumGerekli{"bilet", "JBSWY3DPEHPK3PXP", "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"},
                    m.h.kit());
  m.kare();
  m.kare();
  EXPECT_TRUE(m.var("İki aşamalı doğrulamayı kurun"));
  EXPECT_TRUE(m.var("JBSW Y3DP EHPK 3PXP"));
  g = m.acik<Pencere::Giris>();
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->mesgul);
  // A wrong code keeps the screen with the error under the field.
  g->mesgul = true;
  m.a->mesaj_uygula(Mesaj::Giris{std::unexpected(std::string("Doğrulama kodu kabul edilmedi"))}, m.h.kit());
  m.kare();
  EXPECT_TRUE(m.var("Doğrulama kodu kabul edilmedi"));
  EXPECT_TRUE(m.var("İki aşamalı doğrulamayı kurun"));
  // Account creation and its confirmation screen.
  g = m.acik<Pencere::Giris>();
  *g = Pencere::Giris{};
  m.kare();
  m.tikla("Ücretsiz hesap açın");
  EXPECT_TRUE(m.var("Ücretsiz hesap açın"));
  g = m.acik<Pencere::Giris>();
  ASSERT_TRUE(g && g->hesap_ac);
  g->eposta = " a@b.c ";
  g->mesgul = true;
  m.a->mesaj_uygula(Mesaj::HesapAcildi{std::nullopt}, m.h.kit());
  m.kare();
  m.kare();
  EXPECT_TRUE(m.iceren("a@b.c adresine şifre oluşturma bağlantısı gönderdik."));
  m.tikla("Girişe dön");
  g = m.acik<Pencere::Giris>();
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->hesap_ac);
  EXPECT_EQ(g->eposta, " a@b.c ");
  // Messages for a dialog that is not open are dropped.
  m.a->pencere.reset();
  m.a->mesaj_uygula(Mesaj::KodGerekli{"b"}, m.h.kit());
  EXPECT_FALSE(m.a->pencere);
}

TEST(GirisPenceresi, TarayiciBeklemesindenVazgec) {
  Masa m;
  Pencere::Giris g;
  g.sosyal = SosyalGiris{"https://ornek/baslat", "Apple"};
  g.mesgul = true;
  auto iptal = g.sosyal->iptal;
  m.ac(g);
  EXPECT_TRUE(m.var("Apple ile giriş"));
  m.tikla("Vazgeç");
  auto* d = m.acik<Pencere::Giris>();
  ASSERT_TRUE(d);
  EXPECT_TRUE(iptal->load());
  EXPECT_FALSE(d->sosyal);
  EXPECT_FALSE(d->mesgul);
  m.kare();
  EXPECT_TRUE(m.var("Giriş yap"));
  // The waiting job's later error shows on the sign-in form.
  m.a->mesaj_uygula(Mesaj::Giris{std::unexpected(std::string("Tarayıcıda giriş tamamlanmadı; yeniden deneyin"))},
                    m.h.kit());
  m.kare();
  EXPECT_TRUE(m.var("Tarayıcıda giriş tamamlanmadı; yeniden deneyin"));
}

TEST(PaylasimPenceresi, AcilisKisilerVeSonuclar) {
  Masa m;
  m.a->eylemler.push_back(Eylem::KayitPaylas{"Kasa", std::nullopt, 123456789});
  m.kare();
  m.kare();
  auto* p = m.acik<Pencere::Paylasim>();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sure_dk, std::optional<std::uint32_t>(60));
  EXPECT_EQ(p->kalici_sifre, std::optional<std::string>(""));
  ASSERT_TRUE(p->kisiler);
  EXPECT_TRUE(m.var("Kasa paylaşımı"));
  EXPECT_TRUE(m.var("Henüz kimseyle paylaşılmıyor."));
  EXPECT_TRUE(m.iceren("Bu bilgisayar henüz hesabınıza bağlı değil."));
  p->yalniz_izleme = true;
  p->sure_dk = 180;
  m.kare();
  EXPECT_EQ(m.yazi("Ekranı görür; klavye, fare, dosya ve pano kapalı. Süre e-posta onayınızla başlar; dolunca "
                   "bağlanamaz, açık bağlantısı bir dakika içinde kapanır.") != nullptr,
            true);
  // The people of another computer do not land here; those of this one do.
  m.a->mesaj_uygula(Mesaj::PaylasimKisileri{1, std::vector<pelovard::hesap::paylasim::Kisi>{}}, m.h.kit());
  std::vector<pelovard::hesap::paylasim::Kisi> kisiler{
      {"k1", "veli@b.c", std::nullopt, "bekliyor", "tam", false, std::nullopt, std::nullopt}};
  m.a->mesaj_uygula(Mesaj::PaylasimKisileri{123456789, kisiler}, m.h.kit());
  m.kare();
  EXPECT_TRUE(m.var("veli@b.c"));
  EXPECT_TRUE(m.var("Geri al"));
  // A link error opens the password field, emptied.
  p = m.acik<Pencere::Paylasim>();
  p->kalici_sifre = "yanlis-sifre";
  p->mesgul = true;
  m.a->mesaj_uygula(
      Mesaj::PaylasimSonucu{123456789, std::unexpected(std::string(pelovard::hesap::uzak_baglama::kalici_hatali_metni)),
                            true},
      m.h.kit());
  p = m.acik<Pencere::Paylasim>();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->mesgul);
  EXPECT_TRUE(p->sifre_alani);
  EXPECT_EQ(p->kalici_sifre, std::optional<std::string>(""));
  ASSERT_TRUE(p->mesaj);
  EXPECT_TRUE(p->mesaj->second);
  // An own computer opens without limit and loads its people.
  m.a->eylemler.push_back(Eylem::KendiPcPaylas{"Ofis", 111222333});
  m.kare();
  p = m.acik<Pencere::Paylasim>();
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->sure_dk);
  EXPECT_FALSE(p->kisiler);
  EXPECT_FALSE(p->kalici_sifre);
}

TEST(BuBilgisayar, GorunenAdYazilirSilinirYazilamazsaGosterilir) {
  Masa m;
  const auto yol = m.ev.veri() / "gorunen-ad.txt";
  m.ac(Pencere::GorunenAd{"  Kasa Bilgisayarı  "});
  m.tikla("Kaydet");
  EXPECT_FALSE(m.a->pencere);
  std::ifstream f(yol);
  std::string icerik((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(icerik, "Kasa Bilgisayarı");
  m.ac(Pencere::GorunenAd{"   "});
  m.tikla("Kaydet");
  EXPECT_FALSE(std::filesystem::exists(yol));
  // A folder in the file's place: the write fails and the dialog says so.
  std::filesystem::create_directories(yol / "x");
  m.ac(Pencere::GorunenAd{"Yeni"});
  m.tikla("Kaydet");
  auto* g = m.acik<Pencere::GorunenAd>();
  ASSERT_TRUE(g);
  ASSERT_TRUE(g->hata);
  EXPECT_TRUE(m.iceren("Görünen ad kaydedilemedi"));
  // The field takes no more than 60 characters.
  std::string uzun;
  for (int i = 0; i < 70; ++i) uzun += "ş";
  EXPECT_EQ(ilk_karakterler(uzun, gorunen_ad_siniri).size(), 120u);
}

TEST(BuBilgisayar, KaliciSifreHostYokkenKapanirUyusmazlikSoylenir) {
  Masa m;
  m.ac(Pencere::KaliciSifre{});
  EXPECT_FALSE(m.a->pencere);
  m.a->host.emplace();
  m.a->host->kalici_sifre = std::make_shared<pelovard::host::Hucre<std::optional<std::string>>>();
  m.a->host->numara_hucresi = std::make_shared<std::atomic<std::uint32_t>>(0);
  m.a->host->gecici_sifre = std::make_shared<pelovard::host::Hucre<std::string>>("abc123");
  m.ac(Pencere::KaliciSifre{"12345678", "12345679", std::nullopt, false});
  EXPECT_FALSE(m.var("Kalıcı şifreyi kaldır"));
  m.tikla("Kaydet");
  EXPECT_TRUE(m.var("Şifreler aynı değil"));
  EXPECT_FALSE(m.a->host->kalici_sifre->oku());
}

TEST(BuBilgisayar, PencereHatasiIkisiniDegistirmez) {
  for (Pencere p : {Pencere{Pencere::NumaraYenile{}}, Pencere{Pencere::GorunenAd{"a"}}}) {
    const Pencere once = p;
    p.hata("x");
    if (auto* g = std::get_if<Pencere::GorunenAd>(&p)) {
      EXPECT_FALSE(g->hata);
    }
    EXPECT_EQ(p.index(), once.index());
  }
}
