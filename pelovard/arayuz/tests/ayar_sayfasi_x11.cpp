// The settings page in a real window under a private Xvfb, driven with xdotool as a
// person would: choosing a password length and saving writes "ayarlar.json" and asks
// for the relaunch; the start-at-login toggle writes a valid autostart entry and
// removes it; every section is drawn in both themes (PELOVARD_AYAR_RESIMLERI=DIR
// keeps the pictures).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
namespace ayar = pelovard::arayuz::ayar_sayfasi;
using Saat = std::chrono::steady_clock;

namespace {

std::string dosya(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The main window's state on the settings page; the test thread reads the texts of
// the last frame and hands work to the GUI thread.
class AyarPenceresi final : public pencere::Uygulama {
 public:
  std::unique_ptr<Arayuz> a;
  std::atomic<int> yeniden{0};
  std::atomic<bool> kapat{false};

  void kare(Kit& kit) override {
    std::vector<std::function<void(Kit&)>> isler;
    {
      std::lock_guard k(m_);
      isler.swap(isler_);
    }
    for (auto& f : isler) f(kit);
    std::vector<CizilenYazi> yazilar;
    kit.yazi_kaydi = &yazilar;
    a->kare(kit);
    kit.yazi_kaydi = nullptr;
    std::lock_guard k(m_);
    yazilar_ = std::move(yazilar);
    ++kareler_;
    if (kapat) kit.komut(Kapat{});
  }

  // Runs `f` on the GUI thread at the next frame and waits for it.
  void yap(std::shared_ptr<Yenileyici> y, std::function<void(Kit&)> f) {
    auto bitti = std::make_shared<std::promise<void>>();
    auto gelecek = bitti->get_future();
    {
      std::lock_guard k(m_);
      isler_.push_back([f = std::move(f), bitti](Kit& kit) {
        f(kit);
        bitti->set_value();
      });
    }
    y->iste();
    gelecek.wait_for(std::chrono::seconds(20));
  }

  // Where the text was drawn, once a frame has drawn it.
  std::optional<ImVec2> bekle(std::string_view metin, std::chrono::seconds sure = std::chrono::seconds(20)) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      {
        std::lock_guard k(m_);
        for (const auto& y : yazilar_)
          if (y.metin == metin) return y.konum;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return std::nullopt;
  }
  bool yok_bekle(std::string_view metin) {
    const auto son = Saat::now() + std::chrono::seconds(20);
    while (Saat::now() < son) {
      {
        std::lock_guard k(m_);
        if (std::none_of(yazilar_.begin(), yazilar_.end(), [&](const CizilenYazi& y) { return y.metin == metin; }))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }
  std::uint64_t kareler() {
    std::lock_guard k(m_);
    return kareler_;
  }

 private:
  std::mutex m_;
  std::vector<CizilenYazi> yazilar_;
  std::vector<std::function<void(Kit&)>> isler_;
  std::uint64_t kareler_ = 0;
};

void tikla(const std::string& pencere_kimligi, ImVec2 p) {
  destek::calistir({"xdotool", "mousemove", "--window", pencere_kimligi, std::to_string(static_cast<int>(p.x)),
                    std::to_string(static_cast<int>(p.y))});
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  destek::calistir({"xdotool", "click", "1"});
}

template <class F>
bool bekle_ki(F kosul) {
  const auto son = Saat::now() + std::chrono::seconds(20);
  while (Saat::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

}  // namespace

TEST(AyarSayfasiX11, KaydetYenidenAcarBaslangicDosyasiGelipGider) {
  for (const char* p : {"Xvfb", "xdotool", "desktop-file-validate"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  const char* resim_klasoru = std::getenv("PELOVARD_AYAR_RESIMLERI");
  const auto baslatici = ev.dizin() / ".config" / "autostart" / "io.pelovard.PeloVard.desktop";

  AyarPenceresi* u = nullptr;
  std::shared_ptr<Yenileyici> y;
  std::thread yan;
  auto s = pencere::calistir(
      pencere::ana_pencere_ayari(), [&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
        tema::ana_pencere_baslangici(kit, ev.veri());
        auto p = std::make_unique<AyarPenceresi>();
        p->a = std::make_unique<Arayuz>(kit, ev.veri(), Dis{});
        p->a->gorunum = Gorunum::AyarSayfasi{};
        ayar::yerel(*p->a).yeniden_ac = [p = p.get()]() -> std::optional<std::string> {
          ++p->yeniden;
          return std::nullopt;
        };
        ayar::yerel(*p->a).guncellemeleri_denetle = [](Arayuz&) {};
        u = p.get();
        y = kit.yenileyici();
        yan = std::thread([&, u = p.get(), y] {
          const auto ara = destek::calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", "Pelo Vard"});
          const std::string kimlik = ara.cikti.substr(0, ara.cikti.find('\n'));
          auto son_adim = [&] {
            u->kapat = true;
            y->iste();
          };
          if (kimlik.empty()) {
            ADD_FAILURE() << "pencere bulunamadı";
            return son_adim();
          }

          // A password length of 10, then "Değişiklikleri kaydet".
          const auto on = u->bekle("10");
          if (!on) {
            ADD_FAILURE() << "seçenek çizilmedi";
            return son_adim();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          tikla(kimlik, {on->x + 3, on->y + 6});
          const auto kaydet = u->bekle("Değişiklikleri kaydet");
          EXPECT_TRUE(kaydet);
          if (kaydet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            tikla(kimlik, {kaydet->x + 4, kaydet->y + 6});
            EXPECT_TRUE(bekle_ki([&] { return u->yeniden.load() == 1; }));
            pelovard::ayarlar::Ayarlar beklenen;
            beklenen.sifre_uzunlugu = 10;
            EXPECT_EQ(dosya(ev.veri() / "ayarlar.json"), pelovard::ayarlar::metne(beklenen));
          }

          // Start at login: the toggle of the one row of "Başlangıç", at the card's right
          // end, centred on the row's two lines of text.
          // The page's subtitle, at the page's left edge ("Ayarlar" is a tab of the top bar too).
          const auto sol_ust = u->bekle("Bu bilgisayardaki Pelo Vard");
          const auto bolum = u->bekle("Başlangıç");
          if (!sol_ust || !bolum) {
            ADD_FAILURE() << "bölüm listesi çizilmedi";
            return son_adim();
          }
          tikla(kimlik, {bolum->x + 3, bolum->y + 6});
          const auto baslik = u->bekle("Oturum açılınca başlat");
          const auto aciklama = u->bekle("Oturum açınca Pelo Vard küçültülmüş başlar ve bağlantı kabul eder.");
          EXPECT_TRUE(baslik && aciklama);
          if (baslik && aciklama) {
            const ImVec2 anahtar{sol_ust->x + 280 + 760 - 16 - 20, (baslik->y + aciklama->y + 15) / 2};
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tikla(kimlik, anahtar);
            EXPECT_TRUE(bekle_ki([&] { return std::filesystem::exists(baslatici); }));
            const auto gecerli = destek::calistir({"desktop-file-validate", baslatici.string()});
            EXPECT_EQ(gecerli.durum, 0) << gecerli.cikti << gecerli.hata;
            EXPECT_NE(dosya(baslatici).find("--arka"), std::string::npos);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            tikla(kimlik, anahtar);
            EXPECT_TRUE(bekle_ki([&] { return !std::filesystem::exists(baslatici); }));
          }

          // Every section in both themes, signed in with an open book, with unsaved edits
          // and a company policy that holds approval on.
          const auto ortak = ev.dizin() / "ortak";
          std::filesystem::create_directories(ortak);
          std::ofstream(ortak / "mdm.json") << R"({"firmaId": "f", "onay": true})";
          u->yap(y, [&](Kit&) {
            ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
            pelovard::ayarlar::Ayarlar taslak;
            taslak.sifre_uzunlugu = 8;
            u->a->ayar_taslagi = taslak;
            pelovard::hesap::Hesap h;
            h.belge.firma = "Örnek A.Ş.";
            h.belge.kullanici = pelovard::hesap::Kullanici{"Ayşe Kaya", "ayse@ornek.com"};
            u->a->hesap = h;
            u->a->numara = 123456789;
            pelovard::defter::Defter d;
            d.kasa = {true, true, true};
            d.etiketler = {{"Ofis", pelovard::defter::Renk::Mavi}};
            u->a->defter = d;
          });
          for (const Tercih tercih : {Tercih::Acik, Tercih::Koyu}) {
            u->yap(y, [tercih](Kit& k) { k.tercih = tercih; });
            for (std::size_t i = 0; i < ayar::BOLUMLER.size(); ++i) {
              const auto b = u->bekle(ayar::BOLUMLER[i].baslik);
              if (!b) {
                ADD_FAILURE() << ayar::BOLUMLER[i].baslik;
                continue;
              }
              tikla(kimlik, {b->x + 3, b->y + 6});
              destek::calistir({"xdotool", "mousemove", "--window", kimlik, "1150", "740"});
              std::this_thread::sleep_for(std::chrono::milliseconds(250));
              std::optional<Resim> resim;
              u->yap(y, [&](Kit& k) {
                k.komut(EkranGoruntusu{[&resim](const Resim& r) { resim = r; }});
                k.yeniden_ciz(0);
              });
              EXPECT_TRUE(bekle_ki([&] {
                bool var = false;
                u->yap(y, [&](Kit&) { var = resim.has_value(); });
                return var;
              }));
              if (!resim) continue;
              // The divider beside the section list, in the theme's divider colour.
              const Renkler r = Renkler::yap(tercih == Tercih::Koyu);
              const auto ayrac_x = static_cast<std::uint32_t>(sol_ust->x + 256);
              const std::uint8_t* px = &resim->rgba[(static_cast<std::size_t>(600) * resim->en + ayrac_x) * 4];
              EXPECT_EQ((Renk{px[0], px[1], px[2], 255}), r.ayrac_rengi) << i;
              if (resim_klasoru) {
                (void)png_yaz(std::filesystem::path(resim_klasoru) /
                                  ((tercih == Tercih::Koyu ? "koyu-" : "acik-") + std::to_string(i) + ".png"),
                              *resim);
              }
            }
          }
          u->yap(y, [](Kit&) { ::unsetenv("PELOVARD_ORTAK"); });
          son_adim();
        });
        return p;
      });
  if (yan.joinable()) yan.join();
  ASSERT_TRUE(s.has_value()) << s.error().mesaj;
  (void)u;
}
