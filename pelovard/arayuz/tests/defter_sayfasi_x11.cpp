// The address-book page in the real main window on a private Xvfb, driven with
// xdotool: a double click on an entry starts its viewer, a click on a row's star makes
// it a favourite (and writes the favourites file), and each page state is drawn and
// photographed (`PELOVARD_DEFTER_RESIMLERI=DIR` keeps the pictures).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Defter;
using pelovard::defter::Kayit;
using pelovard::defter::Tur;
using Saat = std::chrono::steady_clock;

namespace {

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
  d.kayitlar[0].icerik.sifre = "kalici-sifre";
  d.kayitlar[0].icerik.not_ = "Kasa bilgisayarı; gün sonunda kapatılır.";
  d.kayitlar[1].icerik.port = 3390;
  d.kayitlar[1].icerik.kullanici = "muhasebe";
  d.etiketler = {{"Sunucu", pelovard::defter::Renk::Mor},
                 {"Kritik", pelovard::defter::Renk::Kirmizi},
                 {"Ofis", pelovard::defter::Renk::Yesil}};
  return d;
}

// The window's application: the main window's state, plus work handed in by the test
// thread, and the texts of the last frame with their positions.
class Kabuk final : public pencere::Uygulama {
 public:
  std::unique_ptr<Arayuz> a;
  std::mutex m;
  std::vector<std::function<void(Arayuz&, Kit&)>> isler;
  std::vector<CizilenYazi> yazilar;
  std::atomic<std::uint64_t> kareler{0};
  std::atomic<bool> kapat{false};

  void kare(Kit& kit) override {
    {
      std::lock_guard k(m);
      for (auto& f : isler) f(*a, kit);
      isler.clear();
    }
    std::vector<CizilenYazi> y;
    kit.yazi_kaydi = &y;
    a->kare(kit);
    kit.yazi_kaydi = nullptr;
    {
      std::lock_guard k(m);
      yazilar = std::move(y);
    }
    kareler.fetch_add(1);
    if (kapat) kit.komut(Kapat{});
  }
  void yap(std::function<void(Arayuz&, Kit&)> f, const std::shared_ptr<Yenileyici>& y) {
    {
      std::lock_guard k(m);
      isler.push_back(std::move(f));
    }
    y->iste();
  }
  // The last place the text was drawn (the list is drawn after the side panels).
  std::optional<ImVec2> konum(std::string_view metin) {
    std::lock_guard k(m);
    std::optional<ImVec2> son;
    for (const auto& y : yazilar) {
      if (y.metin == metin) son = y.konum;
    }
    return son;
  }
};

template <class F>
bool bekle(F kosul, std::chrono::seconds sure = std::chrono::seconds(20)) {
  const auto son = Saat::now() + sure;
  while (Saat::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(DefterSayfasiX11, CiftTikBaglanirYildizVeDurumResimleri) {
  for (const char* p : {"Xvfb", "xdotool"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  std::filesystem::create_directories(ev.veri());
  const char* kalici = std::getenv("PELOVARD_DEFTER_RESIMLERI");
  const std::filesystem::path resimler = kalici ? std::filesystem::path(kalici) : ev.dizin() / "resimler";
  std::filesystem::create_directories(resimler);

  std::mutex bm;
  std::vector<std::string> baslatilan;
  Kabuk* kabuk = nullptr;
  std::shared_ptr<Yenileyici> yen;
  std::thread yan;
  std::atomic<bool> bitti{false};
  std::vector<std::string> hatalar;

  auto s = pencere::calistir(
      pencere::ana_pencere_ayari(), [&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
        tema::yazi_tipleri(kit);
        tema::gorunum(kit);
        kit.tercih = Tercih::Acik;
        auto u = std::make_unique<Kabuk>();
        Dis dis;
        dis.pano = [](const std::string&) {};
        dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
        dis.goruntuleyici = [&](std::uint64_t, const std::string& hedef, const std::string& sifre,
                                Postaci) -> cekirdek::Sonuc<void> {
          std::lock_guard k(bm);
          baslatilan.push_back(hedef + "|" + sifre);
          return {};
        };
        u->a = std::make_unique<Arayuz>(kit, ev.veri(), std::move(dis));
        u->a->hesap.emplace();
        u->a->defter = defter();
        u->a->gorunum = Gorunum::Tum{};
        u->a->numara = 481215907;
        u->a->durumlar = {{123456789, true}, {234567891, false}};
        u->a->son_baglantilar = {{"123456789", "KDK-KASA-01", 123456789, unix_simdi() - 7200, Tur::Vard}};
        pelovard::paylasim::Bilgisayarlarim b;
        b.paylasabilir = true;
        b.kendi = {{481215907, "Bu masa", true, 2, false}, {123456789, "KDK-KASA-01", false, 0, true}};
        b.paylasilanlar = {{"p1", 223456789, "Ali'nin dizüstü", "Ali Yılmaz", "izleme", true, std::nullopt}};
        u->a->bilgisayarlarim = b;
        kabuk = u.get();
        yen = kit.yenileyici();
        yan = std::thread([&, k = u.get(), y = kit.yenileyici()] {
          auto fotograf = [&](const std::string& ad) {
            std::atomic<bool> yazildi{false};
            k->yap(
                [&, ad](Arayuz&, Kit& kt) {
                  kt.komut(EkranGoruntusu{[&, ad](const Resim& r) {
                    (void)pelovard::gorsel::png_yaz(resimler / (ad + ".png"), r);
                    yazildi = true;
                  }});
                },
                y);
            if (!bekle([&] { return yazildi.load(); })) hatalar.push_back("resim yok: " + ad);
          };
          auto sonra = [&] {
            // A few frames, so that fonts asked for are baked and layouts settle.
            const auto n = k->kareler.load();
            for (int i = 0; i < 4; ++i) y->iste();
            bekle([&] { return k->kareler.load() >= n + 3; });
            for (int i = 0; i < 3; ++i) {
              y->iste();
              std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
          };
          const auto id = destek::calistir({"env", "DISPLAY=" + x.ad(), "timeout", "20", "xdotool", "search", "--sync",
                                            "--onlyvisible", "--name", "Pelo Vard"});
          std::string pencere_id = id.cikti.substr(0, id.cikti.find('\n'));
          sonra();
          fotograf("acik");
          // Double click on the entry with a stored password: its viewer starts.
          auto tikla = [&](ImVec2 p, const char* tekrar) {
            destek::calistir({"env", "DISPLAY=" + x.ad(), "xdotool", "mousemove", "--window", pencere_id,
                              std::to_string(static_cast<int>(p.x)), std::to_string(static_cast<int>(p.y)), "click",
                              "--repeat", tekrar, "--delay", "150", "1"});
          };
          if (const auto p = k->konum("KDK-KASA-01")) {
            // A loaded machine may draw the two presses in one frame, or too far apart
            // to be a double click, as a person's hand sometimes does: up to three tries.
            bool basladi = false;
            for (int deneme = 0; deneme < 3 && !basladi; ++deneme) {
              tikla({p->x + 10, p->y + 6}, "2");
              basladi = bekle([&] {
                std::lock_guard kl(bm);
                return !baslatilan.empty();
              });
            }
            if (!basladi) hatalar.push_back("çift tık bağlanmadı");
          } else {
            hatalar.push_back("KDK-KASA-01 çizilmedi");
          }
          // The star of "Depo terminali" (20 px inside the list's right edge).
          if (const auto p = k->konum("Depo terminali")) {
            tikla({1200 - 318 - 22 - 20, p->y + 15}, "1");
            if (!bekle([&] {
                  bool var = false;
                  k->yap([&](Arayuz& a, Kit&) { var = a.sik_kullanilanlar.contains("k4"); }, y);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  return var && std::filesystem::exists(ev.veri() / "sik-kullanilanlar.json");
                })) {
              hatalar.push_back("yıldız sık kullanılanlara eklemedi");
            }
          }
          sonra();
          fotograf("acik_secili");
          struct Hal {
            const char* ad;
            std::function<void(Arayuz&, Kit&)> kur;
          };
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
            k->yap(h.kur, y);
            sonra();
            fotograf(h.ad);
          }
          bitti = true;
          k->kapat = true;
          y->iste();
        });
        return u;
      });
  if (yan.joinable()) yan.join();
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
  EXPECT_TRUE(bitti.load());
  for (const auto& h : hatalar) ADD_FAILURE() << h;
  {
    std::lock_guard k(bm);
    ASSERT_FALSE(baslatilan.empty());
    EXPECT_EQ(baslatilan.front(), "123456789|kalici-sifre");
  }
  for (const char* ad : {"acik", "acik_secili", "koyu", "kilitli", "kurulum", "yukleniyor", "giris_yok"}) {
    EXPECT_TRUE(std::filesystem::exists(resimler / (std::string(ad) + ".png"))) << ad;
  }
}
