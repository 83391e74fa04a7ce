// The pages at the sizes a person meets: the window's first size, its minimum and a
// window made smaller still (640 × 480, which a display without a window manager or a
// small screen gives). Under a private Xvfb, resized with xdotool and used with clicks
// and the wheel: what a page holds is on screen or reached by scrolling, and nothing
// is dropped. PELOVARD_TEST_RESIMLERI=DIR keeps the pictures in DIR/pencere_boyutlari.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ana_pencere_duzenegi.hpp"
#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "host/ayarlar.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Defter;
using pelovard::defter::Kayit;
using pelovard::defter::Tur;
using namespace std::chrono_literals;

namespace {

constexpr auto boyut_bekleme = std::chrono::seconds(20);

// A company book with more branches than a low window's sidebar shows at once.
Defter subeli_defter() {
  Defter d;
  d.kasa = {true, true, true};
  for (int i = 0; i < 14; ++i) {
    const std::string id = "g" + std::to_string(i);
    d.gruplar.push_back({id, "Şube " + std::to_string(i + 1), 0, std::nullopt});
    Kayit k;
    k.id = "k" + std::to_string(i);
    k.icerik.ad = "KASA-" + std::to_string(i + 1);
    k.icerik.adres = "1234567" + std::to_string(10 + i);
    k.icerik.tur = Tur::Vard;
    k.grup_id = id;
    d.kayitlar.push_back(k);
  }
  return d;
}

struct PencereBoyutu {
  int en, boy;
};

class PencereBoyutlariX11 : public pelovard::arayuz::test::AnaPencereX11 {
 protected:
  void SetUp() override {
    AnaPencereX11::SetUp();
    if (!hazir()) return;
    ASSERT_TRUE(pencereyi_ac([](Arayuz& a) {
      a.hesap.emplace();
      a.defter = subeli_defter();
      ayar_sayfasi::yerel(a).guncellemeleri_denetle = [](Arayuz&) {};
      ayar_sayfasi::yerel(a).yeniden_ac = []() -> std::optional<std::string> { return std::nullopt; };
    }));
    sahne_.kareler_bekle(4);
    // In the screen's corner, so that the largest size fits on it.
    const auto tasi = destek::calistir({"xdotool", "windowmove", "--sync", sahne_.kimlik(), "0", "0"});
    ASSERT_EQ(tasi.durum, 0) << tasi.hata;
  }

  void boyutla(PencereBoyutu b) {
    ASSERT_EQ(destek::calistir({"xdotool", "windowsize", "--sync", sahne_.kimlik(), std::to_string(b.en),
                                std::to_string(b.boy)})
                  .durum,
              0);
    ASSERT_TRUE(sahne_.bekle(
        [b](Arayuz&) {
          const ImVec2 d = ImGui::GetIO().DisplaySize;
          return static_cast<int>(d.x) == b.en && static_cast<int>(d.y) == b.boy;
        },
        boyut_bekleme));
    boyut_ = b;
    sahne_.kareler_bekle(3);
  }

  // Where the last frame drew `metin`, when the whole of its first line lies in the
  // window below the top bar and the page's top margin.
  static constexpr float sayfa_ustu = 58 + 22;
  // `ilk`: its first place (a sidebar's item before the same name in the list).
  std::optional<ImVec2> gorunur(std::string_view metin, bool ilk = false, float yazi_boyu = 14) {
    const auto y = ilk ? sahne_.ilk_yer(metin, 3s) : sahne_.yer(metin, 3s);
    if (!y || y->x < 0 || y->y < sayfa_ustu || y->x + 4 > static_cast<float>(boyut_.en) ||
        y->y + yazi_boyu > static_cast<float>(boyut_.boy))
      return std::nullopt;
    return y;
  }

  // The wheel over a point: `yon` "4" up, "5" down, a dozen notches (to either end of a
  // list a low window cuts).
  void teker(ImVec2 nokta, const char* yon) {
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "--window", sahne_.kimlik(), std::to_string(static_cast<int>(nokta.x)),
                                  std::to_string(static_cast<int>(nokta.y)), "click", "--repeat", "3", yon})
                    .durum,
                0);
      sahne_.kareler_bekle(2);
    }
  }

  // The wheel over a point, towards `metin`, until it is on screen.
  std::optional<ImVec2> kaydirarak_bul(std::string_view metin, ImVec2 nokta, bool ilk = false) {
    for (int i = 0; i < 12; ++i) {
      if (const auto y = gorunur(metin, ilk)) return y;
      const auto y = ilk ? sahne_.ilk_yer(metin, 3s) : sahne_.yer(metin, 3s);
      const char* yon = y && y->y < sayfa_ustu ? "4" : "5";
      if (destek::calistir({"xdotool", "mousemove", "--window", sahne_.kimlik(), std::to_string(static_cast<int>(nokta.x)),
                            std::to_string(static_cast<int>(nokta.y)), "click", "--repeat", "3", yon})
              .durum != 0)
        return std::nullopt;
      sahne_.kareler_bekle(3);
    }
    return gorunur(metin, ilk);
  }

  void resim(const std::string& ad) {
    if (const auto k = destek::test_resimleri("pencere_boyutlari")) {
      sahne_.kareler_bekle(2);
      EXPECT_TRUE(sahne_.resim_yaz(*k / (ad + "-" + std::to_string(boyut_.en) + "x" + std::to_string(boyut_.boy) + ".png")));
    }
  }

  PencereBoyutu boyut_{1200, 760};
};

}  // namespace

// The settings page at each size: every section is reached from the list (the last one
// by scrolling the list where it is too low), the chosen section is on screen with its
// controls ("Yenile" opens its dialog), a long section scrolls down to the bottom of the
// window (no band kept empty below it), and the save banner shows both its buttons.
TEST_F(PencereBoyutlariX11, AyarSayfasiHerBoyutta) {
  sahne_.tikla("Ayarlar");
  for (const PencereBoyutu b : {PencereBoyutu{1200, 760}, PencereBoyutu{900, 600}, PencereBoyutu{640, 480}}) {
    boyutla(b);
    const std::string ne = std::to_string(b.en) + "×" + std::to_string(b.boy) + ": ";
    const auto liste = sahne_.ilk_yer("Bu bilgisayardaki Pelo Vard");
    ASSERT_TRUE(liste) << ne;

    const ImVec2 liste_ici{liste->x + 40, liste->y + 60};
    // "Kimlik" and its number's "Yenile".
    teker(liste_ici, "4");
    const auto kimlik = gorunur("Numara, görünen ad, takma ad");
    ASSERT_TRUE(kimlik) << ne << "\"Kimlik\" listede görünmedi";
    sahne_.tikla_noktaya({kimlik->x + 10, kimlik->y + 4});
    ASSERT_TRUE(sahne_.yer("Görünen ad", std::chrono::seconds(10))) << ne << "\"Kimlik\" açılmadı";
    resim("kimlik");
    const auto yenile = gorunur("Yenile");
    ASSERT_TRUE(yenile) << ne << "\"Yenile\" görünmüyor";
    sahne_.tikla_noktaya({yenile->x + 6, yenile->y + 5});
    EXPECT_TRUE(sahne_.bekle(
        [](Arayuz& a) { return a.pencere && std::holds_alternative<pencereler::Pencere::NumaraYenile>(*a.pencere); },
        boyut_bekleme))
        << ne << "\"Yenile\" pencereyi açmadı";
    sahne_.gui([](Arayuz& a) { a.pencere.reset(); });

    // The last section, scrolling the list to its end where the window is too low for it.
    teker(liste_ici, "5");
    const auto hakkinda = gorunur("Sürüm ve güvenlik kodu");
    ASSERT_TRUE(hakkinda) << ne << "\"Hakkında\" listede bulunamadı";
    sahne_.tikla_noktaya({hakkinda->x + 10, hakkinda->y + 4});
    EXPECT_TRUE(sahne_.yer("Güvenlik kodu", std::chrono::seconds(10))) << ne << "\"Hakkında\" açılmadı";
    EXPECT_TRUE(gorunur("Güvenlik kodu")) << ne << "\"Hakkında\" bölümü görünmüyor";
    resim("hakkinda");

    // "Güvenlik" scrolled to its end: its last row ends near the window's bottom.
    teker(liste_ici, "4");
    const auto guvenlik = gorunur("Şifreler ve bağlantı onayı");
    ASSERT_TRUE(guvenlik) << ne;
    sahne_.tikla_noktaya({guvenlik->x + 10, guvenlik->y + 4});
    ASSERT_TRUE(sahne_.yer("Geçici şifre", std::chrono::seconds(10))) << ne << "\"Güvenlik\" açılmadı";
    const auto sag = sahne_.yer("Geçici şifre");
    ASSERT_TRUE(sag) << ne;
    const auto son = kaydirarak_bul("Hesabımla şifresiz bağlanılabilsin", {sag->x + 40, sag->y});
    ASSERT_TRUE(son) << ne << "son satır kaydırarak da görünmedi";
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(destek::calistir({"xdotool", "click", "--repeat", "3", "5"}).durum, 0);
      sahne_.kareler_bekle(2);
    }
    resim("guvenlik_sonu");
    // The scrolled section reaches down to the page's bottom margin (10): no band is kept
    // empty under it while there is nothing to save.
    const float alt = sahne_.gui([](Arayuz&) {
      for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->WasActive && std::string_view(w->Name).find("ayar_kaydir") != std::string_view::npos) return w->Rect().Max.y;
      }
      return 0.0f;
    });
    EXPECT_GE(alt, static_cast<float>(b.boy) - 10 - 1) << ne << "bölümün altında boş bir şerit kaldı";

    // An edit (made here as the page's working copy) brings the save banner with both
    // buttons; "Vazgeç" takes it away.
    sahne_.gui([](Arayuz& a) {
      auto t = pelovard::host::ayarlar::oku();
      t.oturumdan_sonra_yenile = !t.oturumdan_sonra_yenile;
      a.ayar_taslagi = t;
    });
    sahne_.kareler_bekle(3);
    resim("kayit_seridi");
    EXPECT_TRUE(gorunur("Değişiklikleri kaydet")) << ne << "\"Değişiklikleri kaydet\" görünmüyor";
    const auto vazgec = gorunur("Vazgeç");
    ASSERT_TRUE(vazgec) << ne << "\"Vazgeç\" görünmüyor";
    sahne_.tikla_noktaya({vazgec->x + 6, vazgec->y + 5});
    EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return !a.ayar_taslagi; }, boyut_bekleme)) << ne << "\"Vazgeç\" işlemedi";
  }
}

// The address book at each size: the last branch of the sidebar is reached (scrolling it
// where the window is too low) and opens its view.
TEST_F(PencereBoyutlariX11, DefterSubeleriHerBoyutta) {
  sahne_.tikla("Adres defteri");
  for (const PencereBoyutu b : {PencereBoyutu{1200, 760}, PencereBoyutu{900, 600}, PencereBoyutu{640, 480}}) {
    boyutla(b);
    const std::string ne = std::to_string(b.en) + "×" + std::to_string(b.boy) + ": ";
    const auto tum = sahne_.ilk_yer("Tüm bilgisayarlar");
    ASSERT_TRUE(tum) << ne;
    resim("defter");
    // The sidebar scrolled to its end where the window is too low for it, then its
    // branches, just above this computer's card.
    teker({tum->x + 40, tum->y + 40}, "5");
    const auto kart = sahne_.ilk_yer("BU BİLGİSAYAR");
    ASSERT_TRUE(kart) << ne;
    teker({tum->x + 40, kart->y - 40}, "5");
    const auto son = gorunur("Şube 14", true);
    ASSERT_TRUE(son && son->y + 14 < kart->y - 10) << ne << "son şube kenar çubuğunda bulunamadı";
    sahne_.tikla_noktaya({son->x + 6, son->y + 5});
    EXPECT_TRUE(sahne_.bekle(
        [](Arayuz& a) {
          const auto* s = std::get_if<Gorunum::Sube>(&a.gorunum);
          return s && s->id == "g13";
        },
        boyut_bekleme))
        << ne << "son şubenin görünümü açılmadı";
    sahne_.gui([](Arayuz& a) { a.gorunum = Gorunum::Tum{}; });
    sahne_.kareler_bekle(3);
  }
}
