// The address-book page in the real main window on a private Xvfb, driven with
// xdotool: a double click on an entry starts its viewer, a click on a row's star makes
// it a favourite (and writes the favourites file), and each page state is drawn and
// photographed (`PELOVARD_TEST_RESIMLERI=DIR` keeps them in DIR/defter_sayfasi).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Defter;
using pelovard::defter::Kayit;
using pelovard::defter::Tur;

namespace {

// Packs flat arguments into the nested record. A null group leaves the entry outside any branch,
// tags default to none, and fields without a parameter (password, note, port, user) keep their
// defaults until defter() sets them.
Kayit kayit(std::string id, std::string ad, std::string adres, std::optional<std::string> grup, Tur tur,
            std::vector<std::string> etiketler = {}) {
  Kayit k;
  k.id = std::move(id);
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.tur = tur;
  k.icerik.etiketler = std::move(etiketler);
  k.grup_id = std::move(grup);
  return k;
}

// Builds the book that the page draws: k1 and k2 sit in g1, k3 and k4 in g2, k5 in no group, and
// g3 has neither a name nor entries. The tags on the entries use the same spelling as the names in
// the tag list below. The test body finds rows by these names and ids, so renaming one here means
// changing it there too.
Defter defter() {
  Defter d;
  d.kasa = {true, true, true};
  pelovard::defter::Grup g1{"g1", "Ankara Merkez", 0, std::nullopt};
  pelovard::defter::Grup g2{"g2", "İzmir Depo", 0, std::nullopt};
  pelovard::defter::Grup g3{"g3", std::nullopt, 0, pelovard::defter::Ozel{}};
  d.gruplar = {g1, g2, g3};
  d.kayitlar = {kayit("k1", "KDK-KASA-01", "123456789", "g1", Tur::Vard, {"Sunucu", "Kritik"}),
                kayit("k2", "Muhasebe", "10.0.0.2", "g1", Tur::Rdp, {"Ofis"}),
                kayit("k3", "Yedek sunucu", "backup.firma.lan", "g2", Tur::Ssh, {"Sunucu"}),
                kayit("k4", "Depo terminali", "234567891", "g2", Tur::Vard),
                kayit("k5", "Resepsiyon", "345678912", std::nullopt, Tur::Vard)};
  // These indices follow the order of the initializer above. Moving k1 from first place would give
  // its password to another entry, and the final check on the started viewer would fail.
  d.kayitlar[0].icerik.sifre = "kalici-sifre";
  d.kayitlar[0].icerik.not_ = "Kasa bilgisayarı; gün sonunda kapatılır.";
  d.kayitlar[1].icerik.port = 3390;
  d.kayitlar[1].icerik.kullanici = "muhasebe";
  d.etiketler = {{"Sunucu", pelovard::defter::Renk::Mor},
                 {"Kritik", pelovard::defter::Renk::Kirmizi},
                 {"Ofis", pelovard::defter::Renk::Yesil}};
  return d;
}

}  // namespace

TEST(DefterSayfasiX11, CiftTikBaglanirYildizVeDurumResimleri) {
  // GTEST_SKIP returns from the test, so a machine without one of these tools reports a skip
  // before any display is started.
  for (const char* p : {"Xvfb", "xdotool"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  destek::Ortam ortam;
  ortam.koy("DISPLAY", x.ad());
  std::filesystem::create_directories(ev.veri());
  const auto resimler = destek::test_resimleri("defter_sayfasi").value_or(ev.dizin() / "resimler");
  std::filesystem::create_directories(resimler);

  // The viewer callback writes this list while the wait condition and the test body read it, so
  // each access takes the mutex. Both are declared before the scene, whose callback holds
  // references to them, and therefore outlive it.
  std::mutex bm;
  std::vector<std::string> baslatilan;
  destek::PencereSahnesi sahne;
  ASSERT_TRUE(sahne.ac([&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    destek::PencereSahnesi::acik_tema(kit);
    Dis dis;
    dis.pano = [](const std::string&) {};
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    // Stands in for the real viewer: it records "target|password" and reports success without
    // starting a process.
    dis.goruntuleyici = [&](std::uint64_t, const std::string& hedef, const std::string& sifre,
                            Postaci) -> cekirdek::Sonuc<void> {
      std::lock_guard k(bm);
      baslatilan.push_back(hedef + "|" + sifre);
      return {};
    };
    auto a = std::make_unique<Arayuz>(kit, ev.veri(), std::move(dis));
    a->hesap.emplace();
    a->defter = defter();
    a->gorunum = Gorunum::Tum{};
    a->numara = 481215907;
    // The numbers match entry addresses: k1 gets true, k4 gets false, and k5 (345678912) has no
    // state at all.
    a->durumlar = {{123456789, true}, {234567891, false}};
    // Two hours before now, counted from the current time so that the age stays the same whenever
    // the test runs.
    a->son_baglantilar = {{"123456789", "KDK-KASA-01", 123456789, unix_simdi() - 7200, Tur::Vard}};
    pelovard::hesap::paylasim::Bilgisayarlarim b;
    b.paylasabilir = true;
    b.kendi = {{481215907, "Bu masa", true, 2, false}, {123456789, "KDK-KASA-01", false, 0, true}};
    b.paylasilanlar = {{"p1", 223456789, "Ali'nin dizüstü", "Ali Yılmaz", "izleme", true, std::nullopt}};
    a->bilgisayarlarim = b;
    return a;
  }));
  // A few frames, so that fonts asked for are baked and layouts settle.
  auto fotograf = [&](const std::string& ad) {
    sahne.kareler_bekle(6);
    EXPECT_TRUE(sahne.resim_yaz(resimler / (ad + ".png"))) << "resim yok: " << ad;
  };
  fotograf("acik");

  // Double click on the entry with a stored password: its viewer starts.
  EXPECT_TRUE(sahne.cift_tikla("KDK-KASA-01", [&](Arayuz&) {
    std::lock_guard k(bm);
    return !baslatilan.empty();
  })) << "çift tık bağlanmadı";
  // The star of "Depo terminali" (20 px inside the list's right edge).
  const auto p = sahne.yer("Depo terminali");
  EXPECT_TRUE(p) << "Depo terminali çizilmedi";
  if (p) {
    // The x works out as 1200 - 318 - 22 = 860 for the list's edge, then 840 for the star; y is 15
    // px below the label's position. These are fixed numbers, so a change to the page's layout
    // must be carried over here.
    sahne.tikla_noktaya({1200 - 318 - 22 - 20, p->y + 15});
    EXPECT_TRUE(sahne.bekle(
        [&](Arayuz& a) {
          return a.sik_kullanilanlar.contains("k4") && std::filesystem::exists(ev.veri() / "sik-kullanilanlar.json");
        },
        std::chrono::seconds(20)))
        << "yıldız sık kullanılanlara eklemedi";
  }
  fotograf("acik_secili");

  struct Hal {
    const char* ad;
    std::function<void(Arayuz&, Kit&)> kur;
  };
  // The states run in order on one window and each builds on the last: the dark theme lasts
  // through "kilitli_sube" until "kilitli" resets theme and view. "yukleniyor" empties the book,
  // so steps that dereference it must come earlier, and "yuklenemedi" only clears the busy flag
  // over that empty book.
  const Hal haller[] = {
      {"koyu", [](Arayuz&, Kit& kt) { kt.tercih = Tercih::Koyu; }},
      {"kilitli_sube", [](Arayuz& a, Kit&) { a.gorunum = Gorunum::Sube{"g3"}; }},
      {"kilitli",
       [](Arayuz& a, Kit& kt) {
         kt.tercih = Tercih::Acik;
         a.gorunum = Gorunum::Tum{};
         a.defter->kasa = {true, true, false};
       }},
      {"kurulum",
       [](Arayuz& a, Kit&) {
         a.defter->kasa = {false, true, false};
       }},
      {"yukleniyor",
       [](Arayuz& a, Kit&) {
         a.defter.reset();
         a.defter_mesgul = true;
       }},
      {"yuklenemedi", [](Arayuz& a, Kit&) { a.defter_mesgul = false; }},
      {"giris_yok", [](Arayuz& a, Kit&) { a.hesap.reset(); }},
  };
  for (const auto& h : haller) {
    sahne.gui([&](Arayuz& a, Kit& kt) { h.kur(a, kt); });
    fotograf(h.ad);
  }
  const auto s = sahne.kapat();
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
  {
    std::lock_guard k(bm);
    ASSERT_FALSE(baslatilan.empty());
    // The expected text joins k1's address and stored password. Only the first recorded start is
    // compared.
    EXPECT_EQ(baslatilan.front(), "123456789|kalici-sifre");
  }
  for (const char* ad : {"acik", "acik_secili", "koyu", "kilitli", "kurulum", "yukleniyor", "giris_yok"}) {
    EXPECT_TRUE(std::filesystem::exists(resimler / (std::string(ad) + ".png"))) << ad;
  }
}
