// The main window in a real window on a thread of its own, driven from the test's
// thread as a person would: work is queued for the GUI thread and done between two
// frames, the texts the last frame drew (with their places) are read back, and the
// pointer and keyboard go through xdotool on the display of the environment.
//
// A loaded machine draws slowly, so nothing here sleeps a fixed time to wait for the
// window: it waits for what the window shows. Presses are held long enough that a slow
// frame still sees them down. Header-only; for the window tests of pelovard/arayuz and
// the folders above it.
#pragma once

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "arayuz/kit/tema.hpp"
#include "destek/surec.hpp"

namespace destek {

// Where a window test keeps its pictures: `PELOVARD_TEST_RESIMLERI/<alt>` when that
// variable is set (made if missing), otherwise none.
inline std::optional<std::filesystem::path> test_resimleri(std::string_view alt) {
  const char* kok = std::getenv("PELOVARD_TEST_RESIMLERI");
  if (!kok || !*kok) return std::nullopt;
  const auto yol = std::filesystem::path(kok) / alt;
  std::error_code ec;
  std::filesystem::create_directories(yol, ec);
  return yol;
}

class PencereSahnesi {
 public:
  using Arayuz = pelovard::arayuz::Arayuz;
  using Kit = pelovard::arayuz::Kit;
  using Kurucu = std::function<cekirdek::Sonuc<std::unique_ptr<Arayuz>>(Kit&)>;
  using Is = std::function<void(Arayuz&, Kit&)>;
  using Saat = std::chrono::steady_clock;

  PencereSahnesi() = default;
  PencereSahnesi(const PencereSahnesi&) = delete;
  PencereSahnesi& operator=(const PencereSahnesi&) = delete;
  ~PencereSahnesi() { (void)kapat(); }

  // The light theme with the product's fonts, as the window starts without settings.
  static void acik_tema(Kit& kit) {
    pelovard::arayuz::tema::yazi_tipleri(kit);
    pelovard::arayuz::tema::gorunum(kit);
    kit.tercih = pelovard::arayuz::Tercih::Acik;
  }

  // By default the scene asks for a frame every 30 ms, so that what a test waits for
  // is drawn even where the window would not ask for it. Off (before `ac`), the window
  // draws only the frames it asks for itself: for tests of the frame schedule, which
  // then read what was drawn without waking the window (`yer`, `yok_bekle`).
  void surekli_cizim(bool acik) { surekli_ = acik; }

  // Opens "Pelo Vard" with the state `kurucu` makes on the GUI thread; false (with the
  // runner's error) when the window did not come up.
  bool ac(Kurucu kurucu, std::chrono::seconds sure = std::chrono::seconds(30)) {
    ortak_ = std::make_shared<Ortak>();
    ortak_->surekli = surekli_;
    pencere_ = std::async(std::launch::async, [o = ortak_, kurucu = std::move(kurucu)] {
      return pelovard::arayuz::pencere::calistir(
          pelovard::arayuz::pencere::ana_pencere_ayari(),
          [o, &kurucu](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pelovard::arayuz::pencere::Uygulama>> {
            auto a = kurucu(kit);
            if (!a) return std::unexpected(a.error());
            {
              std::lock_guard k(o->m);
              o->yenileyici = kit.yenileyici();
            }
            return std::make_unique<Uygulama>(std::move(*a), o);
          });
    });
    const auto ara =
        calistir({"timeout", std::to_string(sure.count()), "xdotool", "search", "--sync", "--name", "^Pelo Vard$"});
    kimlik_ = ara.cikti.substr(0, ara.cikti.find('\n'));
    if (ara.durum != 0 || kimlik_.empty()) {
      if (pencere_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        const auto s = pencere_.get();
        ADD_FAILURE() << "pencere açılmadı: " << (s ? std::string("kendiliğinden kapandı") : s.error().mesaj);
      } else {
        ADD_FAILURE() << "pencere bulunamadı: " << ara.hata;
      }
      return false;
    }
    return true;
  }

  // Closes the window and waits for its runner; its result (success when never opened).
  cekirdek::Sonuc<void> kapat() {
    if (!pencere_.valid()) return {};
    {
      std::lock_guard k(ortak_->m);
      ortak_->kapat = true;
    }
    uyandir();
    return pencere_.get();
  }

  // The X window's id, for xdotool.
  const std::string& kimlik() const { return kimlik_; }

  // `f(Arayuz&)` or `f(Arayuz&, Kit&)` on the GUI thread between two frames; its answer.
  template <class F>
  auto gui(F f) {
    constexpr bool kitli = std::is_invocable_v<F&, Arayuz&, Kit&>;
    using D = typename std::conditional_t<kitli, std::invoke_result<F&, Arayuz&, Kit&>,
                                          std::invoke_result<F&, Arayuz&>>::type;
    auto vaat = std::make_shared<std::promise<D>>();
    auto sonuc = vaat->get_future();
    {
      std::lock_guard k(ortak_->m);
      ortak_->isler.push_back([f = std::move(f), vaat](Arayuz& a, Kit& kit) mutable {
        if constexpr (std::is_void_v<D>) {
          if constexpr (kitli)
            f(a, kit);
          else
            f(a);
          vaat->set_value();
        } else {
          if constexpr (kitli)
            vaat->set_value(f(a, kit));
          else
            vaat->set_value(f(a));
        }
      });
    }
    uyandir();
    if (sonuc.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      throw std::runtime_error("pencere kare çizmiyor");
    return sonuc.get();
  }

  // Until `kosul` holds on the GUI thread.
  bool bekle(const std::function<bool(Arayuz&)>& kosul, std::chrono::seconds sure = std::chrono::seconds(60)) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      if (gui([&](Arayuz& a) { return kosul(a); })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Where the last frame drew `metin` (the last place wins: a dialog is drawn over the
  // page), waited for.
  std::optional<ImVec2> yer(std::string_view metin, std::chrono::seconds sure = std::chrono::seconds(30)) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      {
        std::lock_guard k(ortak_->m);
        for (auto it = ortak_->yazilar.rbegin(); it != ortak_->yazilar.rend(); ++it) {
          if (it->metin == metin) return it->konum;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return std::nullopt;
  }
  // Where the last frame first drew `metin` (a page's own text before the same words
  // elsewhere), waited for.
  std::optional<ImVec2> ilk_yer(std::string_view metin, std::chrono::seconds sure = std::chrono::seconds(30)) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      {
        std::lock_guard k(ortak_->m);
        for (const auto& y : ortak_->yazilar) {
          if (y.metin == metin) return y.konum;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return std::nullopt;
  }
  // Every place where the last frame drew `metin`, in drawing order.
  std::vector<ImVec2> yerler(std::string_view metin) {
    std::vector<ImVec2> v;
    std::lock_guard k(ortak_->m);
    for (const auto& y : ortak_->yazilar) {
      if (y.metin == metin) v.push_back(y.konum);
    }
    return v;
  }
  // Until a frame no longer draws `metin`.
  bool yok_bekle(std::string_view metin, std::chrono::seconds sure = std::chrono::seconds(20)) {
    const auto son = Saat::now() + sure;
    while (Saat::now() < son) {
      {
        std::lock_guard k(ortak_->m);
        if (std::none_of(ortak_->yazilar.begin(), ortak_->yazilar.end(),
                         [&](const pelovard::arayuz::CizilenYazi& y) { return y.metin == metin; }))
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  }

  // What the last frame had under the pointer: the hovered item (0: none) and whether
  // a tooltip was up; read without waking the window.
  struct Ustunde {
    ImGuiID oge = 0;
    bool ipucu = false;
  };
  Ustunde ustunde() {
    std::lock_guard k(ortak_->m);
    return ortak_->ustunde;
  }

  // Frames run so far (read without waking the window).
  std::uint64_t kare_sayisi() {
    std::lock_guard k(ortak_->m);
    return ortak_->kare;
  }

  // Until `n` more frames have been drawn (an auto-sized dialog settles its place a
  // frame late, fonts asked for are baked a frame later).
  void kareler_bekle(std::uint64_t n) {
    std::uint64_t ilk = 0;
    {
      std::lock_guard k(ortak_->m);
      ilk = ortak_->kare;
    }
    const auto son = Saat::now() + std::chrono::seconds(30);
    while (Saat::now() < son) {
      {
        std::lock_guard k(ortak_->m);
        if (ortak_->kare >= ilk + n) return;
      }
      uyandir();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // A click with the pointer on a drawn text (or `dy` below and `dx` right of it, where
  // its field is), once the frames have settled.
  void tikla(std::string_view metin, float dy = 0, float dx = 0) {
    kareler_bekle(3);
    const auto y = yer(metin);
    ASSERT_TRUE(y) << "çizilmedi: " << metin;
    tikla_noktaya({y->x + 3 + dx, y->y + 5 + dy});
  }
  // `kez` clicks at a point of the window (two: a double click, the presses 150 ms
  // apart), each press held so that a slow frame sees it.
  void tikla_noktaya(ImVec2 p, int kez = 1) {
    ASSERT_EQ(calistir({"xdotool", "mousemove", "--window", kimlik_, std::to_string(static_cast<int>(p.x)),
                        std::to_string(static_cast<int>(p.y))})
                  .durum,
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    if (kez == 1) {
      ASSERT_EQ(calistir({"xdotool", "mousedown", "1"}).durum, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(120));
      ASSERT_EQ(calistir({"xdotool", "mouseup", "1"}).durum, 0);
    } else {
      ASSERT_EQ(calistir({"xdotool", "click", "--repeat", std::to_string(kez), "--delay", "150", "1"}).durum, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // A click on the item `etiket` of the open pop-up (a menu item or selectable, whose
  // label the text record does not hold): the pointer walks down the pop-up, as an eye
  // runs down a menu, until the toolkit reports that item under it. False when no
  // pop-up is open or it has no such item.
  bool menude_tikla(std::string_view etiket) {
    kareler_bekle(3);
    struct Menu {
      ImVec2 bas, boy;
      ImGuiID id = 0, menu_id = 0;
    };
    const auto menu = gui([e = std::string(etiket)](Arayuz&) -> std::optional<Menu> {
      ImGuiContext& g = *ImGui::GetCurrentContext();
      if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
      const ImGuiWindow* w = g.OpenPopupStack.back().Window;
      // A selectable's id is its label's; a menu item's is that of an empty label under it.
      const ImGuiID id = ImHashStr(e.data(), e.size(), w->ID);
      return Menu{w->Pos, w->Size, id, ImHashStr("", 0, id)};
    });
    if (!menu) return false;
    for (float y = menu->bas.y + 3; y < menu->bas.y + menu->boy.y; y += 4) {
      const ImVec2 n{menu->bas.x + 24, y};
      if (calistir({"xdotool", "mousemove", "--window", kimlik_, std::to_string(static_cast<int>(n.x)),
                    std::to_string(static_cast<int>(n.y))})
              .durum != 0)
        return false;
      kareler_bekle(2);
      const bool ustte = gui([&](Arayuz&) {
        // Read between two frames: the last frame's hovered item.
        const ImGuiID h = ImGui::GetCurrentContext()->HoveredIdPreviousFrame;
        return h == menu->id || h == menu->menu_id;
      });
      if (ustte) {
        tikla_noktaya(n);
        return true;
      }
    }
    return false;
  }
  // The window over any other on the display (a viewer child's window opens on top).
  void one_al() { ASSERT_EQ(calistir({"xdotool", "windowraise", kimlik_}).durum, 0); }
  // A double click on a drawn text until `oldu` holds: a loaded machine may draw the two
  // presses in one frame, or too far apart to be a double click, as a person's hand
  // sometimes does; up to three tries.
  bool cift_tikla(std::string_view metin, const std::function<bool(Arayuz&)>& oldu, ImVec2 kayma = {10, 6}) {
    for (int deneme = 0; deneme < 3; ++deneme) {
      kareler_bekle(3);
      const auto y = yer(metin);
      if (!y) return false;
      tikla_noktaya({y->x + kayma.x, y->y + kayma.y}, 2);
      if (bekle(oldu, std::chrono::seconds(10))) return true;
    }
    return false;
  }
  // Text typed as keys (xdotool reads it in the locale's encoding), into `pencere` when
  // given.
  void yaz(const std::string& metin, const std::string& pencere = {}) {
    std::vector<std::string> a{"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "40"};
    if (!pencere.empty()) a.insert(a.end(), {"--window", pencere});
    a.push_back(metin);
    ASSERT_EQ(calistir(a).durum, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // One key (an xdotool name such as "Return" or "ctrl+l") held down ~350 ms: a press
  // and release within one slow frame would be lost.
  void tus(const std::string& ad) {
    ASSERT_EQ(calistir({"xdotool", "keydown", ad}).durum, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(calistir({"xdotool", "keyup", ad}).durum, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The next frame's picture (none when the window drew none within 20 s).
  std::optional<pelovard::gorsel::Resim> resim() {
    auto vaat = std::make_shared<std::promise<pelovard::gorsel::Resim>>();
    auto gelen = vaat->get_future();
    gui([vaat](Arayuz&, Kit& kit) {
      kit.komut(pelovard::arayuz::EkranGoruntusu{[vaat](const pelovard::gorsel::Resim& r) { vaat->set_value(r); }});
      kit.yeniden_ciz(0);
    });
    uyandir();
    if (gelen.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return std::nullopt;
    return gelen.get();
  }
  // The next frame's picture written as PNG; false when none came or it was not written.
  bool resim_yaz(const std::filesystem::path& yol) {
    const auto r = resim();
    return r && pelovard::arayuz::png_yaz(yol, *r).has_value();
  }

 private:
  struct Ortak {
    std::mutex m;
    std::vector<Is> isler;
    std::vector<pelovard::arayuz::CizilenYazi> yazilar;
    std::uint64_t kare = 0;
    Ustunde ustunde;
    bool kapat = false;
    bool surekli = true;
    std::shared_ptr<pelovard::arayuz::Yenileyici> yenileyici;
  };

  class Uygulama final : public pelovard::arayuz::pencere::Uygulama {
   public:
    Uygulama(std::unique_ptr<Arayuz> a, std::shared_ptr<Ortak> o) : a_(std::move(a)), o_(std::move(o)) {}
    void kare(Kit& kit) override {
      std::vector<Is> isler;
      {
        std::lock_guard k(o_->m);
        isler.swap(o_->isler);
        if (o_->kapat) kit.komut(pelovard::arayuz::Kapat{});
      }
      for (auto& f : isler) f(*a_, kit);
      std::vector<pelovard::arayuz::CizilenYazi> yazilar;
      kit.yazi_kaydi = &yazilar;
      a_->kare(kit);
      kit.yazi_kaydi = nullptr;
      if (o_->surekli) kit.yeniden_ciz(0.03);
      std::lock_guard k(o_->m);
      // A dialog's first frame only measures it: hidden and not yet centred, a click
      // aimed at its texts would land on the backdrop. The frame before stands.
      if (!olcum_karesi()) o_->yazilar = std::move(yazilar);
      o_->ustunde = {GImGui->HoveredId, ipucu_acik()};
      ++o_->kare;
    }

   private:
    static bool ipucu_acik() {
      for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip)) return true;
      }
      return false;
    }
    static bool olcum_karesi() {
      for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->Active && w->Hidden && (w->Flags & ImGuiWindowFlags_Popup)) return true;
      }
      return false;
    }
    std::unique_ptr<Arayuz> a_;
    std::shared_ptr<Ortak> o_;
  };

  void uyandir() {
    std::shared_ptr<pelovard::arayuz::Yenileyici> y;
    {
      std::lock_guard k(ortak_->m);
      y = ortak_->yenileyici;
    }
    if (y) y->iste();
  }

  std::shared_ptr<Ortak> ortak_ = std::make_shared<Ortak>();
  bool surekli_ = true;
  std::future<cekirdek::Sonuc<void>> pencere_;
  std::string kimlik_;
};

}  // namespace destek
