// A viewer whose standard output nobody reads any more (the main window that started it
// has closed): its marker lines go nowhere, but the session and its window go on, and
// closing the window still ends the process with status 0.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "destek/goruntuleyici_sureci.hpp"
#include "destek/goruntuleyici_x11.hpp"

namespace {

using namespace std::chrono_literals;

bool var(const std::vector<std::string>& v, std::string_view ad) {
  return std::find(v.begin(), v.end(), ad) != v.end();
}

class BaglanBoruX11 : public destek::GoruntuleyiciX11 {};

}  // namespace

TEST_F(BaglanBoruX11, OkunmayanCiktiOturumuBitirmez) {
  const auto g = baslat(host.sifre + "\n", {"--sifre-stdin"}, {}, false);

  // "@baglandi" is written as the session stands, and then the window hears of it.
  const auto son = std::chrono::steady_clock::now() + 60s;
  while (!var(destek::olay_kaydi(kayit()), "Baglandi") && std::chrono::steady_clock::now() < son) {
    if (const auto b = g->bitis(0ms)) FAIL() << "görüntüleyici bağlanınca bitti: " << *b;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(var(destek::olay_kaydi(kayit()), "Baglandi")) << g->hata();
  // "@yol" follows the marker line: the write into the closed pipe has been made by now.
  EXPECT_EQ(g->bitis(2s), std::nullopt) << "görüntüleyici okunmayan çıktıya yazınca bitti";

  // Closing the window ends the process as ever.
  const auto id = destek::pencere_bul("Pelo Vard");
  ASSERT_TRUE(id);
  ASSERT_NO_FATAL_FAILURE(destek::kapat_iste(ekran(), std::stoul(*id)));
  EXPECT_EQ(g->bitis(30s), 0);
}
