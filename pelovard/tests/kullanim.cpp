// The executable's answer to words it does not know.
#include <gtest/gtest.h>

#include "destek/surec.hpp"

namespace {
constexpr const char* kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";
}

TEST(Kullanim, TaninmayanSozcuk) {
  // Near misses of `host` (other case, a trailing space, an extra letter) pin exact matching,
  // without trimming or case folding.
  for (const char* sozcuk : {"HOST", "Host", "host ", "hosts", "pano-kapali", "yok"}) {
    const auto s = destek::calistir({PV_PELOVARD, sozcuk});
    EXPECT_EQ(s.durum, 0) << sozcuk;
    // Compared whole, so any change to the usage wording must be made here too.
    EXPECT_EQ(s.hata, kullanim) << sozcuk;
    EXPECT_EQ(s.cikti, "") << sozcuk;
  }
}
