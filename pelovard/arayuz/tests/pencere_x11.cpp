// The kit's window under a private Xvfb: size and size limits, icon and title, a
// repaint asked for from another thread, a dark screenshot, no display; a minimised
// window draws nothing; live regions change on screen without full frames; a text size
// baked for the first time is complete in the first frame shown with it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "arayuz/kit/ornek.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "arayuz/kit/tema.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

// Last: Xlib's macros stay out of the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace pelovard::arayuz;
using Saat = std::chrono::steady_clock;

namespace {

// An application whose frames a test watches and which closes when told.
class Izlenen final : public pencere::Uygulama {
 public:
  std::function<void(Kit&)> ciz;
  std::atomic<std::uint64_t> kareler{0};
  std::atomic<std::int64_t> son_kare_ns{0};
  std::atomic<bool> kapat{false};

  void kare(Kit& kit) override {
    if (ciz) ciz(kit);
    son_kare_ns = Saat::now().time_since_epoch().count();
    kareler.fetch_add(1);
    if (kapat) kit.komut(Kapat{});
  }
};

class PencereX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
  }

  // Runs the main window with `uygulama` on this thread; `is` runs beside it and
  // closes the window when it returns.
  void calistir(Izlenen*& uygulama, const std::function<void(Izlenen&, Kit&)>& kur,
                const std::function<void(Izlenen&, std::shared_ptr<Yenileyici>)>& is,
                pencere::PencereAyari ayar = pencere::ana_pencere_ayari()) {
    std::thread yan;
    std::shared_ptr<Yenileyici> y;
    auto s = pencere::calistir(ayar, [&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
      tema::yazi_tipleri(kit);
      tema::gorunum(kit);
      auto u = std::make_unique<Izlenen>();
      uygulama = u.get();
      if (kur) kur(*u, kit);
      y = kit.yenileyici();
      yan = std::thread([&, u = u.get(), y] {
        is(*u, y);
        u->kapat = true;
        y->iste();
      });
      return u;
    });
    if (yan.joinable()) yan.join();
    ASSERT_TRUE(s.has_value()) << s.error().mesaj;
    // After the window is gone a request is harmless.
    std::thread([y] { y->iste(); }).join();
  }

  // Waits until the window has drawn no frame for `sessiz` (start-up brings expose,
  // focus and the first appearance reading, each with a frame); the frame count then.
  static std::uint64_t durulmasini_bekle(Izlenen& u, std::chrono::milliseconds sessiz = std::chrono::milliseconds(500)) {
    const auto son = Saat::now() + std::chrono::seconds(30);
    std::uint64_t n = u.kareler;
    auto degisti = Saat::now();
    while (Saat::now() < son) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (u.kareler != n) {
        n = u.kareler;
        degisti = Saat::now();
      } else if (Saat::now() - degisti >= sessiz) {
        break;
      }
    }
    return n;
  }

  // Waits until the window has drawn at least `n` frames.
  static bool kare_bekle(Izlenen& u, std::uint64_t n, std::chrono::seconds sure = std::chrono::seconds(30)) {
    const auto son = Saat::now() + sure;
    while (u.kareler < n && Saat::now() < son) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return u.kareler >= n;
  }

  std::unique_ptr<destek::Xvfb> x_;
};

}  // namespace

TEST_F(PencereX11, BoyutEnAzBoyutBaslikVeSimge) {
  if (!destek::program_var("xprop") || !destek::program_var("xwininfo")) GTEST_SKIP() << "xprop ya da xwininfo yok";
  Izlenen* u = nullptr;
  destek::SurecSonucu ipucu, bilgi, simge;
  calistir(u, nullptr, [&](Izlenen& a, std::shared_ptr<Yenileyici>) {
    ASSERT_TRUE(kare_bekle(a, 1));
    ipucu = destek::calistir({"xprop", "-name", "Pelo Vard", "WM_NORMAL_HINTS", "WM_CLASS", "WM_NAME"});
    bilgi = destek::calistir({"xwininfo", "-name", "Pelo Vard"});
    simge = destek::calistir({"xprop", "-name", "Pelo Vard", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
  });
  EXPECT_NE(ipucu.cikti.find("program specified minimum size: 900 by 600"), std::string::npos) << ipucu.cikti;
  EXPECT_NE(ipucu.cikti.find("WM_CLASS(STRING) = \"Pelo Vard\", \"Pelo Vard\""), std::string::npos) << ipucu.cikti;
  EXPECT_NE(ipucu.cikti.find("\"Pelo Vard\""), std::string::npos);
  EXPECT_NE(bilgi.cikti.find("Width: 1200"), std::string::npos) << bilgi.cikti;
  EXPECT_NE(bilgi.cikti.find("Height: 760"), std::string::npos) << bilgi.cikti;
  EXPECT_EQ(simge.cikti.rfind("_NET_WM_ICON(CARDINAL) = 256, 256, ", 0), 0u) << simge.cikti.substr(0, 200);
}

// A request from another thread wakes an idle window: the next frame follows at once
// (a generous functional bound, not a speed figure). An idle window draws nothing: a
// stretch of 700 ms without a frame must come (the window system may still deliver a
// late expose or focus event on a loaded machine, hence a few tries; a window that
// kept drawing would never show one).
TEST_F(PencereX11, BaskaIsParcacigindanYenidenCizme) {
  Izlenen* u = nullptr;
  std::int64_t gecikme_ms = -1;
  bool bosta_sessiz = false;
  calistir(u, nullptr, [&](Izlenen& a, std::shared_ptr<Yenileyici> y) {
    ASSERT_TRUE(kare_bekle(a, 1));
    for (int deneme = 0; deneme < 5 && !bosta_sessiz; ++deneme) {
      const std::uint64_t once = durulmasini_bekle(a);
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      bosta_sessiz = a.kareler == once;
    }
    // The best of three requests: an overloaded machine may delay one wake-up, a
    // window that does not wake (or waits for a timer) misses all three.
    for (int deneme = 0; deneme < 3; ++deneme) {
      const std::uint64_t once = durulmasini_bekle(a, std::chrono::milliseconds(200));
      const auto t0 = Saat::now();
      y->iste();
      ASSERT_TRUE(kare_bekle(a, once + 1, std::chrono::seconds(5)));
      const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  Saat::time_point(Saat::duration(a.son_kare_ns.load())) - t0)
                                  .count();
      if (gecikme_ms < 0 || ms < gecikme_ms) gecikme_ms = ms;
    }
  });
  EXPECT_TRUE(bosta_sessiz);
  EXPECT_GE(gecikme_ms, 0);
  EXPECT_LT(gecikme_ms, 100);
}

namespace {

// The display of the environment, for what a window manager and a person's eyes do.
struct Ekran {
  Display* d = XOpenDisplay(nullptr);
  ~Ekran() {
    if (d) XCloseDisplay(d);
  }
  Window pencere() const {
    const auto ara = destek::calistir({"xdotool", "search", "--name", "^Pelo Vard$"});
    return static_cast<Window>(std::stoul(ara.cikti.empty() ? "0" : ara.cikti));
  }
  // What a window manager writes when it minimises a window or shows it again.
  void durum(Window w, long deger) const {
    const Atom a = XInternAtom(d, "WM_STATE", False);
    long v[2] = {deger, 0};
    XChangeProperty(d, w, a, a, 32, PropModeReplace, reinterpret_cast<unsigned char*>(v), 2);
    XSync(d, False);
  }
  unsigned long piksel(Window w, int x, int y) const {
    XImage* i = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!i) return 0;
    const unsigned long p = XGetPixel(i, 0, 0);
    XDestroyImage(i);
    return p & 0xFFFFFF;
  }
};

}  // namespace

// Minimised, the window draws nothing and its own timers wait (the application asks
// for a frame every 50 ms); a request of another thread still runs a frame, and shown
// again the window draws at once.
TEST_F(PencereX11, SimgedeKareYok) {
  if (!destek::program_var("xdotool")) GTEST_SKIP() << "xdotool yok";
  Izlenen* u = nullptr;
  bool sessiz = false, dis_istek = false, geri = false;
  calistir(
      u, [](Izlenen& a, Kit&) { a.ciz = [](Kit& k) { k.yeniden_ciz(0.05); }; },
      [&](Izlenen& a, std::shared_ptr<Yenileyici> y) {
        ASSERT_TRUE(kare_bekle(a, 3));
        Ekran e;
        ASSERT_NE(e.d, nullptr);
        const Window w = e.pencere();
        ASSERT_NE(w, 0u);
        e.durum(w, IconicState);
        // The frames stop: a stretch of 700 ms without one comes (a few tries, as above).
        for (int deneme = 0; deneme < 5 && !sessiz; ++deneme) {
          const std::uint64_t once = a.kareler;
          std::this_thread::sleep_for(std::chrono::milliseconds(700));
          sessiz = a.kareler == once;
        }
        const std::uint64_t once = a.kareler;
        y->iste();
        dis_istek = kare_bekle(a, once + 1, std::chrono::seconds(10));
        e.durum(w, NormalState);
        geri = kare_bekle(a, a.kareler + 5, std::chrono::seconds(10));
      });
  EXPECT_TRUE(sessiz) << "simge durumunda kare çizildi";
  EXPECT_TRUE(dis_istek) << "başka iş parçacığının isteği kare çalıştırmadı";
  EXPECT_TRUE(geri) << "geri açılınca kare gelmedi";
}

// A live region changes on screen by itself: its pixels alternate while the
// application runs no frame at all.
TEST_F(PencereX11, CanliBolgeTekBasinaCizilir) {
  if (!destek::program_var("xdotool")) GTEST_SKIP() << "xdotool yok";
  Izlenen* u = nullptr;
  bool degisti = false;
  std::uint64_t kare_farki = 1;
  calistir(
      u,
      [](Izlenen& a, Kit&) {
        a.ciz = [](Kit& k) {
          ImGui::SetCursorScreenPos({100, 100});
          ImGui::Dummy({40, 40});
          k.canli({100, 100}, {140, 140}, [](ImDrawList& boya, double saat) {
            const bool kirmizi = std::fmod(saat, 0.4) < 0.2;
            boya.AddRectFilled({100, 100}, {140, 140}, kirmizi ? IM_COL32(255, 0, 0, 255) : IM_COL32(0, 0, 255, 255));
            return 0.0;
          });
        };
      },
      [&](Izlenen& a, std::shared_ptr<Yenileyici>) {
        ASSERT_TRUE(kare_bekle(a, 1));
        durulmasini_bekle(a);
        Ekran e;
        ASSERT_NE(e.d, nullptr);
        const Window w = e.pencere();
        const std::uint64_t once = a.kareler;
        const unsigned long ilk = e.piksel(w, 120, 120);
        const auto son = Saat::now() + std::chrono::seconds(10);
        while (!degisti && Saat::now() < son) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          const unsigned long p = e.piksel(w, 120, 120);
          degisti = p != ilk && (p == 0xFF0000 || p == 0x0000FF);
        }
        kare_farki = a.kareler - once;
      });
  EXPECT_TRUE(degisti) << "canlı bölge ekranda değişmedi";
  EXPECT_EQ(kare_farki, 0u) << "canlı bölge için tam kare çizildi";
}

// A resize ends in a right picture, smaller and larger: the bars drawn along the top and
// the bottom edge of the window are on screen where the new size puts them, and the
// picture stays right once the frames have settled (nothing under the pointer changes).
TEST_F(PencereX11, BoyutDegisinceResimDogru) {
  if (!destek::program_var("xdotool")) GTEST_SKIP() << "xdotool yok";
  Izlenen* u = nullptr;
  struct Olcum {
    int en, boy;
    unsigned long ust, alt, orta;
  };
  std::vector<Olcum> olcumler;
  calistir(
      u,
      [](Izlenen& a, Kit&) {
        a.ciz = [](Kit&) {
          const ImVec2 b = ImGui::GetIO().DisplaySize;
          ImDrawList* boya = ImGui::GetForegroundDrawList();
          boya->AddRectFilled({0, 0}, {b.x, 20}, IM_COL32(255, 0, 0, 255));
          boya->AddRectFilled({0, b.y - 20}, {b.x, b.y}, IM_COL32(0, 0, 255, 255));
        };
      },
      [&](Izlenen& a, std::shared_ptr<Yenileyici>) {
        ASSERT_TRUE(kare_bekle(a, 1));
        durulmasini_bekle(a);
        Ekran e;
        ASSERT_NE(e.d, nullptr);
        const Window w = e.pencere();
        // In the screen's corner: a probed pixel must be on the screen (and 1500 × 900 fits).
        ASSERT_EQ(destek::calistir({"xdotool", "windowmove", "--sync", std::to_string(w), "0", "0"}).durum, 0);
        durulmasini_bekle(a);
        for (const auto& [en, boy] : {std::pair{900, 600}, std::pair{1500, 900}, std::pair{1200, 760}}) {
          ASSERT_EQ(destek::calistir({"xdotool", "windowsize", "--sync", std::to_string(w), std::to_string(en),
                                      std::to_string(boy)})
                        .durum,
                    0);
          durulmasini_bekle(a);
          olcumler.push_back({en, boy, e.piksel(w, en - 10, 10), e.piksel(w, en / 2, boy - 10),
                              e.piksel(w, en / 2, boy / 2)});
        }
      });
  ASSERT_EQ(olcumler.size(), 3u);
  for (const Olcum& o : olcumler) {
    EXPECT_EQ(o.ust, 0xFF0000u) << o.en << "×" << o.boy << ": üst kenar yerinde değil";
    EXPECT_EQ(o.alt, 0x0000FFu) << o.en << "×" << o.boy << ": alt kenar yerinde değil";
    EXPECT_NE(o.orta, 0x0000FFu) << o.en << "×" << o.boy << ": resim kaymış";
    EXPECT_NE(o.orta, 0xFF0000u) << o.en << "×" << o.boy << ": resim kaymış";
  }
}

// A frame that asks for a text size never baked before is not shown with a stand-in:
// the first picture with the text equals a later one.
TEST_F(PencereX11, YeniBoyutTamPisirilmisGosterilir) {
  Izlenen* u = nullptr;
  std::mutex m;
  std::vector<Resim> resimler;
  calistir(
      u,
      [&](Izlenen& a, Kit&) {
        a.ciz = [&, n = 0](Kit& k) mutable {
          ++n;
          if (n >= 3) {
            ImGui::SetCursorScreenPos({50, 50});
            tema::yaz(tema::duz("SON BAĞLANTILAR İĞŞ", 23.5f), siyah);
          }
          if (n == 3 || n == 12) {
            k.komut(EkranGoruntusu{[&](const Resim& r) {
              std::lock_guard kilit(m);
              resimler.push_back(r);
            }});
          }
          if (n < 12) k.yeniden_ciz(0);
        };
      },
      [&](Izlenen&, std::shared_ptr<Yenileyici>) {
        const auto son = Saat::now() + std::chrono::seconds(30);
        while (Saat::now() < son) {
          {
            std::lock_guard kilit(m);
            if (resimler.size() >= 2) return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  std::lock_guard kilit(m);
  ASSERT_EQ(resimler.size(), 2u);
  EXPECT_TRUE(resimler[0].rgba == resimler[1].rgba) << "ilk gösterilen karede yazı eksikti";
}

// A repaint asked for later comes at its time, not before.
TEST_F(PencereX11, ZamanliYenidenCizme) {
  Izlenen* u = nullptr;
  bool erken_yok = false;
  std::uint64_t sonra = 0;
  calistir(u, nullptr, [&](Izlenen& a, std::shared_ptr<Yenileyici> y) {
    ASSERT_TRUE(kare_bekle(a, 1));
    for (int deneme = 0; deneme < 5 && !erken_yok; ++deneme) {
      const std::uint64_t once = durulmasini_bekle(a);
      y->iste(std::chrono::milliseconds(800));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      erken_yok = a.kareler == once;
      kare_bekle(a, once + 1, std::chrono::seconds(5));
      sonra = a.kareler - once;
    }
  });
  EXPECT_TRUE(erken_yok);
  EXPECT_GE(sonra, 1u);
}

TEST_F(PencereX11, KoyuTemaEkranGoruntusu) {
  const std::filesystem::path klasor = destek::gecici_dizin();
  const auto yol = klasor / "ekran.png";
  Izlenen* u = nullptr;
  std::mutex m;
  std::optional<Resim> resim;
  calistir(
      u,
      [&](Izlenen& a, Kit& kit) {
        kit.tercih = Tercih::Koyu;
        a.ciz = [&, n = 0](Kit& k) mutable {
          ornek_kok_ciz(k);
          if (n == 0) k.doku("deneme", Resim{2, 2, {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}}, false);
          ImGui::GetForegroundDrawList()->AddImage(*k.doku("deneme"), {1000, 600}, {1040, 640});
          if (++n == 3) {
            k.komut(EkranGoruntusu{[&](const Resim& r) {
              std::lock_guard kilit(m);
              resim = r;
              (void)png_yaz(yol, r);
            }});
          }
          k.yeniden_ciz(0);
        };
      },
      [&](Izlenen&, std::shared_ptr<Yenileyici>) {
        const auto son = Saat::now() + std::chrono::seconds(30);
        while (Saat::now() < son) {
          {
            std::lock_guard kilit(m);
            if (resim) return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  std::lock_guard kilit(m);
  ASSERT_TRUE(resim.has_value());
  EXPECT_EQ(resim->en, 1200u);
  EXPECT_EQ(resim->boy, 760u);
  // The written PNG reads back as the same picture; the panel's dark background shows
  // away from the content.
  std::ifstream f(yol, std::ios::binary);
  const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  auto okunan = png_coz(png);
  ASSERT_TRUE(okunan.has_value()) << "the saved picture does not decode";
  EXPECT_EQ(okunan->rgba, resim->rgba);
  const std::size_t doku = (std::size_t{620} * resim->en + 1020) * 4;  // the uploaded texture
  EXPECT_EQ(resim->rgba[doku], 255);
  EXPECT_EQ(resim->rgba[doku + 1], 0);
  EXPECT_EQ(resim->rgba[doku + 2], 0);
  for (auto [x, y] : {std::pair{1100u, 700u}, std::pair{600u, 600u}}) {
    const std::size_t i = (std::size_t{y} * resim->en + x) * 4;
    EXPECT_EQ(resim->rgba[i + 0], 0x0B) << x << "," << y;
    EXPECT_EQ(resim->rgba[i + 1], 0x10) << x << "," << y;
    EXPECT_EQ(resim->rgba[i + 2], 0x20) << x << "," << y;
  }
  std::filesystem::remove_all(klasor);
}

// Under the system preference the window follows what gsettings reports.
TEST_F(PencereX11, SistemGorunumuKoyu) {
  const std::filesystem::path klasor = destek::gecici_dizin();
  const auto betik = klasor / "gsettings";
  std::ofstream(betik) << "#!/bin/sh\necho \"'prefer-dark'\"\n";
  std::filesystem::permissions(betik, std::filesystem::perms::owner_all);
  pencere::PencereAyari ayar = pencere::ana_pencere_ayari();
  ayar.gsettings = betik.string();
  Izlenen* u = nullptr;
  std::atomic<bool> koyu{false};
  calistir(
      u, [&](Izlenen& a, Kit& kit) {
        kit.tercih = Tercih::Sistem;
        a.ciz = [&](Kit& k) { koyu = k.koyu(); };
      },
      [&](Izlenen&, std::shared_ptr<Yenileyici>) {
        const auto son = Saat::now() + std::chrono::seconds(20);
        while (!koyu && Saat::now() < son) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      ayar);
  EXPECT_TRUE(koyu);
  std::filesystem::remove_all(klasor);
}

// No display: the window fails with its text on standard error and status 1.
TEST(PencereEkransiz, AcilamadiMetniVeDurumu) {
  const char* eski = std::getenv("DISPLAY");
  const std::string kayit = eski ? eski : "";
  unsetenv("DISPLAY");
  testing::internal::CaptureStderr();
  auto s = pencere::ana_pencereyi_calistir([](Kit&) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
    ADD_FAILURE() << "kurucu çağrılmamalı";
    return ornek_uygulama();
  });
  const std::string hata = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s.has_value());
  EXPECT_FALSE(s.error().mesaj.empty());
  EXPECT_EQ(hata, "Pelo Vard açılamadı: " + s.error().mesaj + "\n");

  const auto p = destek::calistir({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", PV_ARAYUZ_ORNEK});
  EXPECT_EQ(p.durum, 1);
  EXPECT_EQ(p.hata.rfind("Pelo Vard açılamadı: ", 0), 0u) << p.hata;
  if (eski) setenv("DISPLAY", kayit.c_str(), 1);
}

// A creation callback that fails: the window closes and its text is the error.
TEST_F(PencereX11, KurucuHatasi) {
  testing::internal::CaptureStderr();
  auto s = pencere::ana_pencereyi_calistir(
      [](Kit&) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> { return cekirdek::hata("çalıştırıcı kurulamadı"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Pelo Vard açılamadı: çalıştırıcı kurulamadı\n");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().mesaj, "çalıştırıcı kurulamadı");
}

// Where a window first shows: in the middle of the monitor the pointer is on.
TEST(IlkKonum, ImlecinMonitorununOrtasi) {
  using pencere::Dikdortgen;
  const std::vector<Dikdortgen> iki{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    std::vector<Dikdortgen> m;
    std::optional<std::pair<int, int>> imlec;
    int en, boy;
    std::optional<std::pair<int, int>> beklenen;
  } tablo[] = {
      {iki, std::pair{100, 100}, 1200, 760, std::pair{360, 160}},
      {iki, std::pair{2000, 900}, 1200, 760, std::pair{1920 + 40, 132}},
      {iki, std::pair{1919, 1079}, 420, 560, std::pair{750, 260}},
      // Off every monitor, or unknown: the first one.
      {iki, std::pair{5000, 5000}, 420, 560, std::pair{750, 260}},
      {iki, std::nullopt, 420, 560, std::pair{750, 260}},
      // Larger than its monitor: the top left corner stays on it.
      {iki, std::pair{2500, 10}, 1400, 1100, std::pair{1920, 0}},
      {{}, std::pair{1, 1}, 420, 560, std::nullopt},
  };
  for (const auto& d : tablo) EXPECT_EQ(pencere::ilk_konum(d.m, d.imlec, d.en, d.boy), d.beklenen);
}

// On a screen of two monitors with the pointer on the right one, the window opens in
// the middle of that one.
TEST_F(PencereX11, ImlecinEkranindaOrtadaAcilir) {
  for (const char* p : {"xrandr", "xdotool", "xwininfo"})
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  const auto sol = destek::calistir({"xrandr", "--setmonitor", "sol", "800/200x1000/250+0+0", "none"});
  const auto sag = destek::calistir({"xrandr", "--setmonitor", "sag", "800/200x1000/250+800+0", "none"});
  if (sol.durum != 0 || sag.durum != 0) GTEST_SKIP() << "sanal monitör tanımlanamadı: " << sol.hata << sag.hata;
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "1200", "500"}).durum, 0);
  Izlenen* u = nullptr;
  destek::SurecSonucu bilgi;
  calistir(
      u, nullptr,
      [&](Izlenen& a, std::shared_ptr<Yenileyici>) {
        ASSERT_TRUE(kare_bekle(a, 1));
        bilgi = destek::calistir({"xwininfo", "-name", "Örnek · Uzaktan destek"});
      },
      pencere::destek_penceresi_ayari("Örnek"));
  EXPECT_NE(bilgi.cikti.find("Absolute upper-left X:  990"), std::string::npos) << bilgi.cikti;
  EXPECT_NE(bilgi.cikti.find("Absolute upper-left Y:  220"), std::string::npos) << bilgi.cikti;
}
