// `pelovard --port P` opens the main window on a private Xvfb with its host running in
// the same process: the window's own screenshot is 1200 × 760 in the stored theme, and
// the host's UDP port is bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "destek/arka_surec.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "gorsel/png.hpp"

namespace {

std::optional<pelovard::gorsel::Resim> resim_bekle(const std::filesystem::path& yol) {
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < son) {
    // The picture is renamed into place whole, so a file that exists is complete.
    if (std::filesystem::exists(yol)) {
      std::ifstream f(yol, std::ios::binary);
      const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
      return pelovard::gorsel::png_coz(b);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::uint32_t piksel(const pelovard::gorsel::Resim& r, std::uint32_t x, std::uint32_t y) {
  const auto* p = &r.rgba[(static_cast<std::size_t>(y) * r.en + x) * 4];
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

}  // namespace

TEST(AnaPencereX11, EkranGoruntusuVeHostPortu) {
  if (!destek::program_var("Xvfb") || !destek::program_var("ss")) GTEST_SKIP() << "Xvfb ya da ss yok";
  struct Durum {
    const char* tema;  // "tema.txt", or none
    std::uint32_t zemin, sekme_yolu;
  };
  const Durum durumlar[] = {{nullptr, 0xFFFFFF, 0xEEF0F4}, {"koyu", 0x0B1020, 0x141B2D}};
  for (const auto& d : durumlar) {
    destek::Xvfb x("1600x1000x24");
    ASSERT_TRUE(x.hazir());
    destek::PelovardEvi ev;
    if (d.tema) ev.yaz("tema.txt", d.tema);
    const auto resim_yolu = ev.dizin / "a.png";
    const auto port = std::to_string(20000 + (getpid() * 13 + (d.tema ? 1 : 0)) % 20000);
    destek::ArkaSurec p(ev.komut({"--port", port, "--sunucu-yok"}, {"DISPLAY=" + x.ad(), "PELOVARD_YEREL_YOK=1",
                                                                    "PELOVARD_ARAYUZ_KAYDET=" + resim_yolu.string()}));
    const auto r = resim_bekle(resim_yolu);
    ASSERT_TRUE(r) << "ekran görüntüsü yazılmadı";
    EXPECT_EQ(r->en, 1200u);
    EXPECT_EQ(r->boy, 760u);
    EXPECT_EQ(piksel(*r, 600, 500), d.zemin);     // the page background
    EXPECT_EQ(piksel(*r, 600, 20), d.sekme_yolu);  // the top bar's tab track
    // The host started with the window: its UDP port is bound by now (the screenshot
    // comes 30 frames after the host's start-up returned).
    const auto ss = destek::calistir({"ss", "-Hnuln", "sport", "=", ":" + port});
    EXPECT_NE(ss.cikti.find(":" + port), std::string::npos) << ss.cikti;
  }
}
