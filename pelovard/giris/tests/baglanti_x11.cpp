// `pelovard pelovard://…` as a browser starts it, on a private Xvfb, each window in a
// network namespace of its own (its host takes the default port there): a link whose
// target reads like one of the window's flags sets no flag; its text is a target, which
// the window refuses with the target text's error, drawn in its picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "destek/arka_surec.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "gorsel/png.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The error notification's background in the light theme.
constexpr std::uint32_t hata_zemini = 0xFDECEA;

std::optional<pelovard::gorsel::Resim> resim_bekle(const fs::path& yol) {
  const auto son = std::chrono::steady_clock::now() + 90s;
  while (std::chrono::steady_clock::now() < son) {
    // The picture is renamed into place whole, so a file that exists is complete.
    if (fs::exists(yol)) {
      std::ifstream f(yol, std::ios::binary);
      const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
      return pelovard::gorsel::png_coz(b);
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

std::size_t say(const pelovard::gorsel::Resim& r, std::uint32_t renk) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < r.rgba.size(); i += 4) {
    n += ((std::uint32_t{r.rgba[i]} << 16) | (std::uint32_t{r.rgba[i + 1]} << 8) | r.rgba[i + 2]) == renk;
  }
  return n;
}

}  // namespace

TEST(BaglantiX11, BayrakGibiHedefBayrakOlmazReddedilir) {
  if (!destek::program_var("Xvfb") || !destek::program_var("unshare") || !destek::program_var("ip"))
    GTEST_SKIP() << "Xvfb, unshare ya da ip yok";
  if (destek::calistir({"unshare", "-rn", "true"}).durum != 0) GTEST_SKIP() << "ağ alanı kurulamadı";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  struct Durum {
    std::string baglanti;
    bool reddedilir;
  };
  const Durum durumlar[] = {
      {"pelovard://--sinama", true},   {"pelovard://--sentetik", true},    {"pelovard://--arka", true},
      {"pelovard://--pano-kapali", true}, {"pelovard://baglan/--sunucu-yok/", true}, {"pelovard://-ofis@firma", true},
      {"pelovard://", false},  // no target: nothing to refuse
  };
  struct Pencere {
    std::unique_ptr<destek::PelovardEvi> ev = std::make_unique<destek::PelovardEvi>();
    std::unique_ptr<destek::ArkaSurec> p;
  };
  std::vector<Pencere> pencereler;
  for (const auto& d : durumlar) {
    Pencere p;
    const auto resim = p.ev->dizin / "a.png";
    p.p = std::make_unique<destek::ArkaSurec>(
        p.ev->komut({d.baglanti},
                    {"DISPLAY=" + x.ad(), "PELOVARD_YEREL_YOK=1", "PELOVARD_SUNUCU=127.0.0.1:9",
                     "PELOVARD_API=http://127.0.0.1:9", "PELOVARD_ARAYUZ_KAYDET=" + resim.string()},
                    {"unshare", "-rn", "sh", "-c", "ip link set lo up && exec \"$@\"", "sh"}));
    pencereler.push_back(std::move(p));
  }
  for (std::size_t i = 0; i < std::size(durumlar); ++i) {
    const auto& d = durumlar[i];
    SCOPED_TRACE(d.baglanti);
    const auto r = resim_bekle(pencereler[i].ev->dizin / "a.png");
    ASSERT_TRUE(r) << "the window wrote no picture";
    // The refusal's banner stands over the page; without a target there is none.
    if (d.reddedilir) {
      EXPECT_GT(say(*r, hata_zemini), 10'000u);
    } else {
      EXPECT_EQ(say(*r, hata_zemini), 0u);
    }
  }
}
