// The kit's side of the frame schedule, headless: ImGui's pending work asks for the next
// frame (and a settled frame asks for nothing), a frame with a text size not baked yet
// is not to be shown, a key taken by a shortcut is hidden from later readers, and a live
// region draws into its own list, shown right after its window's list.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/tema.hpp"

using namespace pelovard::arayuz;

namespace {

// Frames of a painter until one asks for nothing at once; how many asked.
int isteyen_kareler(Basliksiz& b, const std::function<void(Kit&, int)>& ciz) {
  int n = 0;
  for (int kare = 0; kare < 10; ++kare) {
    b.bekle(1.0 / 60);
    const KareSonucu s = b.kare([&](Kit& k) { ciz(k, kare); });
    if (s.yeniden_sonra > 0.5) return n;
    ++n;
  }
  return n;
}

}  // namespace

// Each piece of ImGui work that shows only on a later frame asks for that frame, and
// once shown nothing more is asked for.
TEST(KareKurali, BekleyenIsSonrakiKareyiIster) {
  struct Durum {
    const char* ad;
    std::function<void(Kit&, int)> ciz;
    int en_az;  // frames that must ask
  };
  std::string alan;
  const Durum durumlar[] = {
      {"acilir pencere",
       [](Kit&, int kare) {
         if (kare == 0) ImGui::OpenPopup("p");
         if (ImGui::BeginPopup("p")) {
           ImGui::TextUnformatted("menü");
           ImGui::EndPopup();
         }
       },
       1},
      {"modal",
       [](Kit&, int kare) {
         if (kare == 0) ImGui::OpenPopup("m");
         if (ImGui::BeginPopupModal("m", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
           ImGui::TextUnformatted("pencere");
           ImGui::EndPopup();
         }
       },
       1},
      {"odak istegi",
       [&](Kit&, int kare) {
         if (kare == 0) ImGui::SetKeyboardFocusHere();
         ImGui::InputText("##alan", &alan);
       },
       2},
  };
  for (const Durum& d : durumlar) {
    Basliksiz b;
    b.kare([](Kit&) {});
    b.kare([](Kit&) {});
    EXPECT_GE(isteyen_kareler(b, d.ciz), d.en_az) << d.ad;
    // Settled: nothing at once.
    b.bekle(1.0 / 60);
    EXPECT_GT(b.kare([&](Kit& k) { d.ciz(k, 5); }).yeniden_sonra, 0.5) << d.ad;
  }
  // The focus request reached the field.
  Basliksiz b;
  bool etkin = false;
  for (int kare = 0; kare < 4; ++kare) {
    b.kare([&](Kit&) {
      if (kare == 0) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##alan", &alan);
      etkin = ImGui::IsItemActive();
    });
  }
  EXPECT_TRUE(etkin);
}

// A text size asked for the first time: that frame is not to be shown (drawn with a
// stand-in) and asks for the next, which has the size baked.
TEST(KareKurali, YeniBoyutluKareGosterilmez) {
  Basliksiz b;
  auto ciz = [](Kit&) { tema::yaz(tema::duz("SON BAĞLANTILAR", 10.5f), siyah); };
  const KareSonucu ilk = b.kare(ciz);
  EXPECT_TRUE(ilk.gosterilmez);
  EXPECT_EQ(ilk.yeniden_sonra, 0);
  EXPECT_FALSE(b.kare(ciz).gosterilmez);
}

// A key a shortcut took is not seen by what is drawn after, nor in the next frames
// while it is held.
TEST(KareKurali, TuketilenTusGorunmez) {
  Basliksiz b;
  b.kare([](Kit&) {});
  b.tus(GLFW_KEY_K);
  bool sonra_gordu = true;
  b.kare([&](Kit& k) {
    if (ImGui::IsKeyPressed(GLFW_KEY_K, false)) k.tus_tuket(GLFW_KEY_K);
    sonra_gordu = ImGui::IsKeyPressed(GLFW_KEY_K, false) || ImGui::IsKeyDown(GLFW_KEY_K);
  });
  EXPECT_FALSE(sonra_gordu);
  EXPECT_TRUE(b.kit().tuketildi(GLFW_KEY_K));
  b.kit().tus_birakildi(GLFW_KEY_K);
  EXPECT_FALSE(b.kit().tuketildi(GLFW_KEY_K));
}

// A live region: drawn now into its own list, placed right after its window's list,
// drawn again for a later moment alone, and its next change reported.
TEST(KareKurali, CanliBolge) {
  Basliksiz b;
  std::vector<double> saatler;
  auto ciz = [&](Kit& k) {
    ImGui::TextUnformatted("sayfa");
    k.canli({10, 10}, {30, 30}, [&](ImDrawList& boya, double saat) {
      saatler.push_back(saat);
      boya.AddRectFilled({10, 10}, {30, 30}, IM_COL32(255, 0, 0, 255));
      return 0.25;
    });
  };
  const KareSonucu s = b.kare(ciz);
  EXPECT_DOUBLE_EQ(s.canli_sonra, 0.25);
  EXPECT_LE(s.yeniden_sonra, 0.25);
  ASSERT_EQ(saatler.size(), 1u);
  ImDrawData* d = b.kit().cizim_verisi();
  ASSERT_NE(d, nullptr);
  const auto bolgeler = b.kit().canli_bolgeler();
  ASSERT_EQ(bolgeler.size(), 1u);
  int ev = -1, canli = -1;
  for (int i = 0; i < d->CmdListsCount; ++i) {
    if (d->CmdLists[i] == bolgeler[0].ev) ev = i;
    if (d->CmdLists[i] == bolgeler[0].liste) canli = i;
  }
  EXPECT_GE(ev, 0);
  EXPECT_EQ(canli, ev + 1);
  EXPECT_GT(bolgeler[0].liste->VtxBuffer.Size, 0);
  EXPECT_FLOAT_EQ(bolgeler[0].kutu.z, 30);
  EXPECT_DOUBLE_EQ(b.kit().canlilari_ciz(saatler[0] + 1), 0.25);
  ASSERT_EQ(saatler.size(), 2u);
  EXPECT_DOUBLE_EQ(saatler[1], saatler[0] + 1);
}

// Text pasted into a one-line field keeps its words apart: each line break or tab is one
// space (CRLF too), everything else stays as it is.
TEST(KareKurali, TekSatiraYapistirma) {
  const std::pair<const char*, const char*> durumlar[] = {
      {"Kasa\nŞişli", "Kasa Şişli"}, {"a\r\nb", "a b"},     {"a\rb", "a b"}, {"a\tb", "a b"},
      {"a\n\nb", "a  b"},            {"tek satır", "tek satır"}, {"\n", " "}, {"", ""},
  };
  for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(tek_satira(girdi), beklenen) << girdi;
}

// A modal's backdrop reaches its full strength in the frames that follow the opening,
// which ask for one another; then the window rests.
TEST(KareKurali, ModalArkaPlaniKendiKareleriyleKoyulasir) {
  Basliksiz b;
  auto ciz = [](Kit&, int kare) {
    if (kare == 0) ImGui::OpenPopup("m");
    if (ImGui::BeginPopupModal("m", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("pencere");
      ImGui::EndPopup();
    }
  };
  b.kare([](Kit&) {});
  int kare = 0;
  for (; kare < 40; ++kare) {
    b.bekle(1.0 / 60);
    if (b.kare([&](Kit& k) { ciz(k, kare); }).yeniden_sonra > 0.5) break;
  }
  EXPECT_LT(kare, 40) << "pencere durulmadı";
  EXPECT_EQ(GImGui->DimBgRatio, 1.0f) << "arka plan tam koyulaşmadan kareler durdu";
}
