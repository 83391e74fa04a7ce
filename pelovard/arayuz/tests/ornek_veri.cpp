// Sample mode without a window: the sample company book, the keywords of
// PELOVARD_ORNEK and the theme of PELOVARD_TEMA, and that drawing each sample screen
// starts nothing that would reach the network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/ornek_veri.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "destek/basliksiz_arayuz.hpp"
#include "destek/gecici_ev.hpp"

using namespace pelovard::arayuz;
using DRenk = pelovard::defter::Renk;
using pelovard::defter::Tur;
namespace pen = pelovard::arayuz::pencereler;

namespace {

// A headless window whose outside actions only count themselves, so a test can tell that drawing
// started a scan or a viewer. `ev` and `h` are declared before `a` because the window is built on
// their folder and kit, and members are destroyed in reverse order, so `a` goes first. The
// callbacks hold `this`: an object must stay where it was constructed.
struct OrnekPencere {
  destek::GeciciEv ev;
  Basliksiz h;
  int taramalar = 0, viewer = 0;
  std::unique_ptr<Arayuz> a;

  OrnekPencere() {
    Dis dis;
    dis.tara = [this](Postaci, std::optional<std::uint32_t>) { ++taramalar; };
    // Nothing is ever sent through the `Postaci`, so a session here does not report itself
    // connected; a test that needs that applies the message by hand.
    dis.goruntuleyici = [this](std::uint64_t, const std::string&, const std::string&,
                               Postaci) -> cekirdek::Sonuc<void> {
      ++viewer;
      return {};
    };
    dis.pano = [](const std::string&) {};
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
  }
  // Draws one frame and drops its result; a test that needs the drawn texts calls `h.kare` itself.
  void kare() {
    h.kare([this](Kit& k) { a->ui(k); });
  }
};

// The result points into `d.kayitlar`, so it holds only while that book lives unchanged; an
// unknown id gives null.
const pelovard::defter::Kayit* bul(const pelovard::defter::Defter& d, std::string_view id) {
  for (const auto& k : d.kayitlar)
    if (k.id == id) return &k;
  return nullptr;
}

// PELOVARD_TEMA for one test, removed again at its end.
struct Tema {
  // Null and "" are different cases: null removes the variable, "" sets it to an empty value.
  explicit Tema(const char* deger) {
    if (deger)
      ::setenv("PELOVARD_TEMA", deger, 1);
    else
      ::unsetenv("PELOVARD_TEMA");
  }
  // Runs also when an ASSERT leaves the test early, so the theme does not leak into later tests of
  // the process. A value set before the test is not put back.
  ~Tema() { ::unsetenv("PELOVARD_TEMA"); }
};

}  // namespace

TEST(OrnekDefter, SubelerKayitlarEtiketler) {
  const auto d = ornek::defter();
  // ASSERT rather than EXPECT, since the fixed indexes up to 11 below need all twelve branches.
  ASSERT_EQ(d.gruplar.size(), 12u);
  EXPECT_EQ(d.gruplar[0].id, "g0");
  EXPECT_EQ(d.gruplar[0].ad, "Merkez Ofis");
  EXPECT_EQ(d.gruplar[6].ad, "Kadıköy Mağaza");
  EXPECT_EQ(d.gruplar[11].id, "g11");
  for (const auto& g : d.gruplar) EXPECT_FALSE(g.ozel) << g.id;
  ASSERT_EQ(d.kayitlar.size(), 60u);

  std::map<std::string, int> sube_sayisi;
  std::set<std::string> idler;
  for (const auto& k : d.kayitlar) {
    // An entry without a branch is counted under the empty key, which the expected table lacks, so
    // a single stray entry fails the map comparison below. The table's counts add up to the 60
    // entries asserted above.
    ++sube_sayisi[k.grup_id.value_or("")];
    // `insert` reports false for an id already seen, so a duplicate is named in the failure.
    EXPECT_TRUE(idler.insert(k.id).second) << k.id;
  }
  // (i mod 4) + 3 entries, seven in Kadıköy (7 till computers and 4 more).
  const std::map<std::string, int> beklenen = {{"g0", 3},  {"g1", 4}, {"g2", 5}, {"g3", 6}, {"g4", 3},  {"g5", 4},
                                               {"g6", 11}, {"g7", 6}, {"g8", 3}, {"g9", 4}, {"g10", 5}, {"g11", 6}};
  EXPECT_EQ(sube_sayisi, beklenen);

  struct Durum {
    const char* id;
    const char* ad;
    const char* adres;
    std::vector<std::string> etiketler;
  };
  // The rows tie three spellings of one position together: branch index and till number make the
  // id, and the address is 300 followed by both, padded to three digits. So `k11-6` has the
  // address "300 011 006" and a name ending in 06. The rows for `g6` also cover tills with a
  // second label.
  for (const Durum& c : std::vector<Durum>{
           {"k0-1", "MER-KASA-01", "300 000 001", {"Yazarkasa"}},
           {"k1-4", "ATA-KASA-04", "300 001 004", {"Yazarkasa"}},
           {"k2-5", "BAG-KASA-05", "300 002 005", {"Yazarkasa"}},
           {"k4-1", "BEY-KASA-01", "300 004 001", {"Yazarkasa"}},
           {"k6-2", "KAD-KASA-02", "300 006 002", {"Yazarkasa", "Arızalı"}},
           {"k6-4", "KAD-KASA-04", "300 006 004", {"Yazarkasa", "Bakımda"}},
           {"k6-7", "KAD-KASA-07", "300 006 007", {"Yazarkasa"}},
           {"k11-6", "TUZ-KASA-06", "300 011 006", {"Yazarkasa"}},
       }) {
    const auto* k = bul(d, c.id);
    ASSERT_NE(k, nullptr) << c.id;
    EXPECT_EQ(k->icerik.tur, Tur::Vard);
    EXPECT_EQ(k->icerik.ad, c.ad);
    EXPECT_EQ(k->icerik.adres, c.adres);
    EXPECT_EQ(k->icerik.etiketler, c.etiketler) << c.id;
    EXPECT_FALSE(k->icerik.port || k->icerik.kullanici || k->icerik.sifre || k->icerik.not_) << c.id;
  }
  // One past the last till of a branch: `g6` has tills 1 to 7 and `g0` has 1 to 3, so a count that
  // runs one too far shows up here.
  EXPECT_EQ(bul(d, "k6-8"), nullptr);
  EXPECT_EQ(bul(d, "k0-4"), nullptr);

  const auto* r1 = bul(d, "r1");
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->grup_id, "g6");
  EXPECT_EQ(r1->icerik.tur, Tur::Rdp);
  EXPECT_EQ(r1->icerik.port, 3389);
  EXPECT_EQ(r1->icerik.kullanici, "ANADOLU\\destek");
  EXPECT_EQ(bul(d, "s1")->icerik.adres, "admin@10.7.1.5");
  EXPECT_EQ(bul(d, "s2")->icerik.tur, Tur::Ssh);
  EXPECT_EQ(bul(d, "m1")->icerik.adres, "905 318 260");

  // The sample's own labels come after the default ones, in this order.
  auto etiketler = pelovard::defter::varsayilan_etiketler();
  etiketler.push_back({"Arızalı", DRenk::Kirmizi});
  etiketler.push_back({"Müdür", DRenk::Mor});
  etiketler.push_back({"Kamera", DRenk::Gri});
  EXPECT_EQ(d.etiketler, etiketler);
  EXPECT_EQ(d.kilitli, 0u);
  EXPECT_TRUE(d.kasa.kurulu && d.kasa.yonetebilir && d.kasa.acik);

  const auto durum = ornek::durumlar();
  // The keys are the addresses as plain numbers: "300 006 001" becomes 300006001. `at` throws for
  // a missing key, so an absent number fails the test instead of passing as false.
  EXPECT_TRUE(durum.at(300006001));
  EXPECT_FALSE(durum.at(300006004));
  EXPECT_TRUE(durum.at(300006005));
  EXPECT_TRUE(durum.at(905318260));
}

TEST(OrnekDefter, KisaltmaVeAyarSekmesi) {
  // Turkish letters are reduced to plain capitals, anything that is not a letter is skipped, and
  // the first three are kept: "İç Çarşı" gives I, C, then Ç as C after the space. With fewer
  // letters the result is shorter, not padded, as "A1" shows.
  EXPECT_EQ(ornek::kisaltma("Şişli"), "SIS");
  EXPECT_EQ(ornek::kisaltma("İç Çarşı"), "ICC");
  EXPECT_EQ(ornek::kisaltma("Ğ Ö Ü"), "GOU");
  EXPECT_EQ(ornek::kisaltma("A1"), "A");
  EXPECT_EQ(ornek::ayar_sekmesi("ayarlar-3"), 3u);
  // The keyword may stand anywhere in the value, and the first one wins: 0 is taken here, not 5.
  EXPECT_EQ(ornek::ayar_sekmesi("x-ayarlar-0-ayarlar-5"), 0u);
  // Without a digit after the dash the answer is no section at all, not 0, because 0 is itself a
  // valid section.
  EXPECT_EQ(ornek::ayar_sekmesi("ayarlar-x"), std::nullopt);
  EXPECT_EQ(ornek::ayar_sekmesi("ayarlar-"), std::nullopt);
  EXPECT_EQ(ornek::ayar_sekmesi("ayarlar"), std::nullopt);
}

// Every sample value: the shared data, then the view, selection, dialog and fields of
// its keywords; each screen is drawn and nothing reaches for the network.
TEST(OrnekVeri, AnahtarSozcukTablosu) {
  using Kontrol = std::function<void(Arayuz&)>;
  // One row per keyword. `kontrol` may be left empty when the view and the selection say
  // everything; the loop tests it first, since calling an empty `std::function` throws.
  struct Durum {
    const char* deger;
    Gorunum gorunum;
    std::optional<std::string> secili;
    Kontrol kontrol;
  };
  const std::vector<Durum> durumlar = {
      {"", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         EXPECT_FALSE(a.pencere);
         EXPECT_TRUE(a.arama.empty());
         EXPECT_TRUE(a.hedef.empty());
       }},
      {"sube", Gorunum::Sube{"g6"}, "k6-2", {}},
      {"sube-defter", Gorunum::Tum{}, "k6-1", {}},
      {"defter-ara", Gorunum::Tum{}, "k6-1", [](Arayuz& a) { EXPECT_EQ(a.arama, "kasa 3"); }},
      {"yaz", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         EXPECT_EQ(a.hedef, "kdk");
         EXPECT_TRUE(a.oneri_acik);
       }},
      {"gecmis", Gorunum::Gecmis{}, std::nullopt, {}},
      {"bagli", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         EXPECT_EQ(a.bagli_izleyici, (std::pair<std::string, std::uint32_t>{"DESTEK-PC", 614207835}));
         EXPECT_FALSE(a.ilk_gorulme);
       }},
      {"ekle", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         // A failed ASSERT returns from this lambda alone; the loop still draws the frames and
         // checks the counters for the row.
         ASSERT_TRUE(a.pencere);
         const auto* k = std::get_if<pen::Pencere::Kayit>(&*a.pencere);
         ASSERT_NE(k, nullptr);
         EXPECT_EQ(k->form.grup_id, "g6");
         EXPECT_FALSE(k->form.id);
         EXPECT_EQ(k->form.icerik.ad, "KDK-POS-SUNUCU");
         EXPECT_EQ(k->form.icerik.kullanici, "ANADOLU\\destek");
       }},
      {"giris", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         EXPECT_FALSE(a.hesap);
         const auto* g = std::get_if<pen::Pencere::Giris>(&*a.pencere);
         ASSERT_NE(g, nullptr);
         // `sosyal` is what separates this row from "giris-bekle": the same dialog, there waiting
         // on a provider.
         EXPECT_FALSE(g->sosyal);
         EXPECT_TRUE(g->eposta.empty() && g->sifre.empty());
       }},
      {"giris-bekle", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         const auto* g = std::get_if<pen::Pencere::Giris>(&*a.pencere);
         ASSERT_NE(g, nullptr);
         ASSERT_TRUE(g->sosyal);
         EXPECT_EQ(g->sosyal->saglayici, "Google");
       }},
      {"paylasim", Gorunum::Tum{}, std::nullopt,
       [](Arayuz& a) {
         ASSERT_TRUE(a.bilgisayarlarim);
         EXPECT_TRUE(a.bilgisayarlarim->paylasabilir);
         EXPECT_FALSE(a.bilgisayarlarim->yalniz_firma_ici);
         ASSERT_EQ(a.bilgisayarlarim->kendi.size(), 4u);
         EXPECT_TRUE(a.bilgisayarlarim->kendi[0].bu_bilgisayar);
         EXPECT_EQ(a.bilgisayarlarim->kendi[1].paylasim_sayisi, 2u);
         EXPECT_TRUE(a.bilgisayarlarim->kendi[3].uzak);
         ASSERT_EQ(a.bilgisayarlarim->paylasilanlar.size(), 2u);
         EXPECT_EQ(a.bilgisayarlarim->paylasilanlar[1].izin, "izleme");
         EXPECT_EQ(a.bilgisayarlarim->paylasilanlar[1].bitis, "2026-11-08T14:30:00.000Z");
         EXPECT_TRUE(a.durumlar.at(482915307));
         EXPECT_FALSE(a.pencere);
       }},
      {"paylasim-pencere-firma", Gorunum::Tum{}, std::nullopt,
       [](Arayuz& a) {
         EXPECT_TRUE(a.bilgisayarlarim->yalniz_firma_ici);
         const auto* p = std::get_if<pen::Pencere::Paylasim>(&*a.pencere);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->ad, "EV-PC");
         EXPECT_EQ(p->numara, 482915307u);
         EXPECT_TRUE(p->yalniz_firma_ici);
         ASSERT_TRUE(p->kisiler);
         ASSERT_EQ(p->kisiler->size(), 2u);
         EXPECT_EQ((*p->kisiler)[0].ad, "Davur Barvık");
         EXPECT_EQ((*p->kisiler)[1].ad, "Selpo Karvet");
         EXPECT_FALSE(p->eposta.empty());
         // The sample people's addresses stay in a domain reserved for examples, so no real
         // mailbox is shown.
         for (const auto& k : *p->kisiler) EXPECT_TRUE(k.eposta.ends_with("@example.com")) << k.eposta;
       }},
      {"paylasim-pencere-defter", Gorunum::Tum{}, "k6-1",
       [](Arayuz& a) {
         const auto* p = std::get_if<pen::Pencere::Paylasim>(&*a.pencere);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(p->ad, "TDLY");
         EXPECT_FALSE(p->eposta.empty());
         EXPECT_FALSE(p->yalniz_firma_ici);
       }},
      {"kilitli", Gorunum::Baglan{}, std::nullopt,
       [](Arayuz& a) {
         // A locked vault is still a set-up one, and the loop below expects the full 60 entries
         // here too.
         EXPECT_FALSE(a.defter->kasa.acik);
         EXPECT_TRUE(a.defter->kasa.kurulu);
       }},
  };
  for (const auto& c : durumlar) {
    SCOPED_TRACE(c.deger);
    // A new window for each keyword, so that a dialog, search text or selection from one row
    // cannot satisfy the next.
    OrnekPencere p;
    p.a->ornek_veri(p.h.kit(), c.deger);
    Arayuz& a = *p.a;
    ASSERT_TRUE(a.defter);
    EXPECT_EQ(a.defter->kayitlar.size(), 60u);
    EXPECT_EQ(a.sik_kullanilanlar, (SikKullanilanlar{"k6-1", "m1", "r1", "k11-1"}));
    ASSERT_EQ(a.yerel_ag.size(), 1u);
    EXPECT_EQ(a.yerel_ag[0].numara, 482915307u);
    EXPECT_EQ(a.yerel_ag[0].ad, "MUHASEBE-01");
    EXPECT_EQ(a.yerel_ag[0].adres.address().to_string(), "192.168.1.40");
    EXPECT_EQ(a.yerel_ag[0].adres.port(), 7070);
    // Checked before the first frame and again after the last: neither loading the sample nor
    // drawing it may create the client.
    EXPECT_FALSE(a.defter_istemcisi);
    EXPECT_FALSE(a.taraniyor);
    EXPECT_TRUE(a.gorunum == c.gorunum);
    EXPECT_EQ(a.secili, c.secili);
    if (c.kontrol) c.kontrol(a);
    // Several frames, because work may be started by a later frame than the first, once ImGui has
    // measured its windows.
    for (int i = 0; i < 3; ++i) p.kare();
    EXPECT_EQ(p.taramalar, 0);
    EXPECT_EQ(p.viewer, 0);
    EXPECT_EQ(a.calisan_isler(), 0u);
    EXPECT_FALSE(a.defter_istemcisi);
  }
}

// The sign-in sample shows the window signed out for this run only: the account file
// on disk is neither read into the window nor touched.
TEST(OrnekVeri, GirisHesabiDiskteBirakir) {
  OrnekPencere p;
  // Signed in beforehand, so that the empty account below is the keyword's doing and not the
  // starting state.
  p.a->hesap.emplace();
  // Only the file's presence is compared here; `DegisikliklerBellekteKalir` compares its content.
  const auto once = std::filesystem::exists(p.ev.veri() / "hesap.json");
  p.a->ornek_veri(p.h.kit(), "giris");
  EXPECT_FALSE(p.a->hesap);
  EXPECT_EQ(std::filesystem::exists(p.ev.veri() / "hesap.json"), once);
}

TEST(OrnekVeri, TemaTercihi) {
  struct Durum {
    const char* tema;
    Tercih baslangic;
    Tercih beklenen;
  };
  // The two accepted values start from the opposite theme, so a change must be seen. "KOYU" starts
  // from `Acik` and stays there, which shows that case matters. An empty or unset variable leaves
  // the preference alone.
  for (const Durum& c : std::vector<Durum>{
           {"koyu", Tercih::Acik, Tercih::Koyu},
           {"acik", Tercih::Koyu, Tercih::Acik},
           {"KOYU", Tercih::Acik, Tercih::Acik},
           {"", Tercih::Koyu, Tercih::Koyu},
           {nullptr, Tercih::Sistem, Tercih::Sistem},
       }) {
    SCOPED_TRACE(c.tema ? c.tema : "(yok)");
    // Declared before the window, so the variable is in place when the window is built and is
    // removed only after the window is gone.
    Tema t(c.tema);
    OrnekPencere p;
    // Must come before `ornek_veri`, the call expected to override it.
    p.h.kit().tercih = c.baslangic;
    p.a->ornek_veri(p.h.kit(), "defter");
    EXPECT_EQ(p.h.kit().tercih, c.beklenen);
  }
}

namespace {

// Matches the whole text, not a part, and returns the first one drawn. The pointer goes into
// `k.yazilar`, so it dangles once that frame result is assigned anew.
const CizilenYazi* yazi(const KareSonucu& k, std::string_view metin) {
  for (const auto& y : k.yazilar)
    if (y.metin == metin) return &y;
  return nullptr;
}

}  // namespace

// What a person changes in sample mode stays in memory: a star from the row menu, a
// connection's recent record, the theme picked in the account menu and signing out
// write nothing into the data folder (nor remove the account file there). The locked
// sample book shows its vault card under the sample account, not the sign-in card.
TEST(OrnekVeri, DegisikliklerBellekteKalir) {
  OrnekPencere p;
  // The folder has to exist before the account file is written: an `ofstream` does not create
  // directories and would fail silently.
  std::filesystem::create_directories(p.ev.veri());
  const std::string hesap_dosyasi = "{\"gercek\": true}";
  { std::ofstream(p.ev.veri() / "hesap.json") << hesap_dosyasi; }
  p.a->ornek_veri(p.h.kit(), "defter,kilitli");
  const auto kare = [&] { return p.h.kare([&](Kit& k) { p.a->ui(k); }); };
  // Move, press and release each get a frame of their own, so ImGui sees them as separate steps.
  // The fourth frame shows what the click led to, and that one is returned.
  const auto tikla = [&](ImVec2 n, int dugme = 0) {
    p.h.fare(n);
    kare();
    p.h.dugme(dugme, true);
    kare();
    p.h.dugme(dugme, false);
    kare();
    return kare();
  };
  KareSonucu k = kare();
  k = kare();
  EXPECT_TRUE(yazi(k, "Adres defteri kilitli"));
  EXPECT_FALSE(yazi(k, "Giriş yap"));

  // Loaded again over the locked sample in the same window, which opens the book for the steps
  // that follow.
  p.a->ornek_veri(p.h.kit(), "defter");
  k = kare();
  k = kare();
  // A star from the row menu.
  const auto* satir = yazi(k, "MER-KASA-02");
  ASSERT_TRUE(satir);
  const auto ciz = [&](Kit& kt) { p.a->ui(kt); };
  // Button 1 is ImGui's right button. The click's result is dropped, so `k` and the `satir` read
  // from it stay valid.
  tikla({satir->konum.x + 5, satir->konum.y + 5}, 1);
  const auto ekle = destek::menu_ogesi(p.h, ciz, "Sık kullanılanlara ekle");
  ASSERT_TRUE(ekle) << "the row menu did not open";
  tikla(*ekle);
  EXPECT_TRUE(p.a->sik_kullanilanlar.contains("k0-2"));

  // A connection, reported connected by its child.
  p.a->kayda_baglan("k0-2");
  ASSERT_EQ(p.a->oturumlar.size(), 1u);
  // Stands in for the child's report, carrying the session's own id. 300000002 is the address of
  // `k0-2`: branch 0, till 2.
  p.a->mesaj_uygula(Mesaj::Baglandi{p.a->oturumlar[0].id, 300000002, "MER-KASA-02"}, p.h.kit());
  EXPECT_FALSE(p.a->son_baglantilar.empty());

  // The theme from the account menu (the sample account's initials open it).
  k = kare();
  const auto* avatar = yazi(k, "NA");
  ASSERT_TRUE(avatar);
  // Copied out because the next assignment to `k` frees the texts `avatar` points into, and the
  // place is needed again for signing out.
  const ImVec2 avatar_yeri{avatar->konum.x + 3, avatar->konum.y + 3};
  k = tikla(avatar_yeri);
  const auto* koyu = yazi(k, "Koyu");
  ASSERT_TRUE(koyu) << "the account menu did not open";
  tikla({koyu->konum.x + 3, koyu->konum.y + 3});
  EXPECT_EQ(p.h.kit().tercih, Tercih::Koyu);

  // Signing out of the sample account (the menu stays open after a theme is picked).
  auto cikis = destek::menu_ogesi(p.h, ciz, "Çıkış yap");
  // The initials are clicked again only when the item is not found, so an open menu is used as it
  // is.
  if (!cikis) {
    tikla(avatar_yeri);
    cikis = destek::menu_ogesi(p.h, ciz, "Çıkış yap");
  }
  ASSERT_TRUE(cikis) << "the account menu did not open";
  tikla(*cikis);
  EXPECT_FALSE(p.a->hesap);

  // The test itself put nothing but `hesap.json` into the folder, so any of these names would come
  // from the steps above.
  for (const char* ad : {"sik-kullanilanlar.json", "son-baglantilar.json", "tema.txt"}) {
    EXPECT_FALSE(std::filesystem::exists(p.ev.veri() / ad)) << ad;
  }
  // Comparing the content catches a rewrite as well as a removal: a missing file reads as an empty
  // string.
  std::ifstream f(p.ev.veri() / "hesap.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), hesap_dosyasi);
}
