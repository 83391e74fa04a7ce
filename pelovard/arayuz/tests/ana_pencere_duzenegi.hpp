// The main window on a private Xvfb, for the tests that drive it as a person would: the
// display, a temporary home, and the window opened on a state the test sets up. Its
// periodic refresh is an hour, so a frame a test waits for comes from what it did.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "arayuz/durum/arayuz.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

namespace pelovard::arayuz::test {

class AnaPencereX11 : public ::testing::Test {
 protected:
  // A test class with its own set-up calls this first and goes on only when
  // `hazir()` (a program missing skips the test).
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool"}) {
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    }
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    ortam_.koy("DISPLAY", x_->ad());
    std::filesystem::create_directories(ev_.veri());
  }
  bool hazir() const { return !IsSkipped() && !HasFatalFailure(); }

  // The outside world doing nothing: no clipboard, no local network.
  static Dis sessiz_dis() {
    Dis dis;
    dis.pano = [](const std::string&) {};
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    return dis;
  }

  // Opens the window in the light theme on a fresh state with this computer's number;
  // `ayarla` sets the rest before the first frame.
  bool pencereyi_ac(std::function<void(Arayuz&)> ayarla, Dis dis = sessiz_dis()) {
    // The window may build its state after this returns: the lambda keeps its own copies.
    return sahne_.ac([this, ayarla = std::move(ayarla), dis = std::move(dis)](
                         Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
      destek::PencereSahnesi::acik_tema(kit);
      auto a = std::make_unique<Arayuz>(kit, ev_.veri(), dis);
      a->tazeleme = 3600;
      a->numara = 481215907;
      if (ayarla) ayarla(*a);
      return a;
    });
  }

  std::unique_ptr<destek::Xvfb> x_;
  destek::Ortam ortam_;
  destek::GeciciEv ev_;
  destek::PencereSahnesi sahne_;
};

}  // namespace pelovard::arayuz::test
