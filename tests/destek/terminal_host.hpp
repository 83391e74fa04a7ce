#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "destek/arka_surec.hpp"
#include "destek/pelovard_evi.hpp"

namespace destek {

// A terminal host (`pelovard host`) on the synthetic screen in test mode, without a
// display; its password, number and port from the banner.
struct TerminalHost {
  PelovardEvi b;
  std::unique_ptr<ArkaSurec> p;
  std::string sifre;
  std::string numara;  // as the banner shows it, in three groups
  std::uint16_t port = 0;

  // The name the host shows its peers (COMPUTERNAME comes first).
  std::string ad = "uzak";

  void baslat(std::vector<std::string> ek = {"--sunucu-yok"}, std::vector<std::string> on = {}) {
    std::vector<std::string> args{"host", "--sentetik", "--sinama", "--port", "0"};
    args.insert(args.end(), ek.begin(), ek.end());
    p = std::make_unique<ArkaSurec>(b.komut(args, {"COMPUTERNAME=" + ad}, std::move(on)));
    const auto a = afis_oku(*p);
    ASSERT_TRUE(a) << "host banner ended early";
    sifre = a->sifre;
    numara = a->numara_metni;
    port = a->port;
    ASSERT_FALSE(sifre.empty());
    ASSERT_NE(port, 0);
  }
  std::string adres() const { return fmt::format("127.0.0.1:{}", port); }
  // The next line that is not a renewed password.
  std::optional<std::string> satir(std::chrono::milliseconds sure = std::chrono::seconds(20)) {
    for (;;) {
      auto s = p->satir(sure);
      if (!s || !s->starts_with("Yeni şifre: ")) return s;
    }
  }
};

}  // namespace destek
