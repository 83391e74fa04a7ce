// WM_NAME's encoding of a window title: Latin-1 as STRING, anything else as UTF-8
// inside COMPOUND_TEXT's extended segment.
#include <gtest/gtest.h>

#include "platform/x11.hpp"

namespace {

using platform::x11::WmAdi;

TEST(PencereAdi, WmNameBicimi) {
  struct Durum {
    std::string_view baslik;
    WmAdi tur;
    std::string veri;
  };
  const Durum durumlar[] = {
      {"Pelo Vard", WmAdi::String, "Pelo Vard"},
      {"Ürün · é", WmAdi::String, "\xDCr\xFCn \xB7 \xE9"},
      {"", WmAdi::String, ""},
      {"Pelo Vard — ş", WmAdi::BilesikMetin, "\x1b%GPelo Vard — ş\x1b%@"},
      {"ı", WmAdi::BilesikMetin, "\x1b%Gı\x1b%@"},
      // A lead byte without its continuation is no Latin-1 character.
      {"a\xC3", WmAdi::BilesikMetin, "\x1b%Ga\xC3\x1b%@"},
  };
  for (const auto& d : durumlar) {
    const auto [tur, veri] = platform::x11::wm_name_bicimi(d.baslik);
    EXPECT_EQ(tur, d.tur) << d.baslik;
    EXPECT_EQ(veri, d.veri) << d.baslik;
  }
}

}  // namespace
