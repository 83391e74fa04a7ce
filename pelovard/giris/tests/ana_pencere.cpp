// The rows of the dispatch that open the main window: no argument, a window flag first,
// a pelovard:// link. Without a display each reaches the window's start and fails there.
#include <gtest/gtest.h>

#include <future>

#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"

TEST(AnaPencereYonlendirme, EkransizAcilamadi) {
  destek::GeciciEv ev;
  using A = std::vector<std::string>;
  const A durumlar[] = {
      {},
      {"--port", "17071"},
      {"--hedef", "123456789"},
      {"--pano-kapali"},
      {"--arka", "--sunucu-yok"},
      {"pelovard://baglan/123 456 789/"},
      {"pelovard://"},
  };
  std::vector<std::future<destek::SurecSonucu>> sonuclar;
  for (const auto& args : durumlar) {
    A argv{"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "PELOVARD_YEREL_YOK=1", PV_PELOVARD};
    argv.insert(argv.end(), args.begin(), args.end());
    sonuclar.push_back(std::async(std::launch::async, [argv] { return destek::calistir(argv); }));
  }
  for (std::size_t i = 0; i < std::size(durumlar); ++i) {
    const auto s = sonuclar[i].get();
    const auto ad = ::testing::PrintToString(durumlar[i]);
    EXPECT_EQ(s.durum, 1) << ad;
    EXPECT_EQ(s.cikti, "") << ad;
    // The window's own line, then the entry point's.
    ASSERT_TRUE(s.hata.starts_with("Pelo Vard açılamadı: ")) << ad << ": " << s.hata;
    const auto neden = s.hata.substr(std::string_view("Pelo Vard açılamadı: ").size(),
                                     s.hata.find('\n') - std::string_view("Pelo Vard açılamadı: ").size());
    EXPECT_FALSE(neden.empty()) << ad;
    EXPECT_EQ(s.hata.substr(s.hata.find('\n') + 1), "Hata: " + neden + "\n") << ad;
  }
}
