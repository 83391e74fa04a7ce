// The compact encoding's primitives: widths, refusals and the text form.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "cekirdek/ikili.hpp"
#include "destek/hex.hpp"

using cekirdek::Baytlar;
using destek::hex;
namespace ikili = cekirdek::ikili;

namespace {

// A record with one member for each kind of value the format carries: unsigned and signed
// integers, a flag, a character, text, bytes, a list, a fixed array and an optional.
// KayitGidisDonus fills it, and its comparison of the decoded record covers them together.
struct Ornek {
  std::uint8_t a = 0;
  std::uint16_t b = 0;
  std::uint32_t c = 0;
  std::uint64_t d = 0;
  std::int16_t e = 0;
  std::int32_t f = 0;
  std::int64_t g = 0;
  bool h = false;
  char32_t i = U'x';
  std::string j;
  Baytlar k;
  std::vector<std::string> l;
  std::array<std::uint8_t, 3> m{};
  std::optional<std::uint32_t> n;
  CEKIRDEK_KAYIT(Ornek, a, b, c, d, e, f, g, h, i, j, k, l, m, n);
};

// Turns a decode into text for comparison. Input that is wrongly accepted yields "(çözüldü)", so
// it shows up as a plain mismatch and the error of a successful result is never read.
template <class T>
std::string hata_metni(const Baytlar& b) {
  auto s = ikili::coz<T>(b);
  return s ? std::string("(çözüldü)") : s.error().mesaj;
}

}  // namespace

TEST(Ikili, VarintGenislikSinirlari) {
  struct Durum {
    const char* girdi;
    std::optional<std::uint64_t> u16, u32, u64;  // nullopt: refused for that width
  };
  // Each byte carries seven bits, lowest group first, and its top bit says another follows. FF FF
  // 04 is 127 + 127*128 + 4*16384 = 81919, too big for 16 bits but fine for the wider types. Nine
  // bytes supply 63 bits, so a tenth may add just one more: 01 is accepted there and 02 refused.
  const Durum tablo[] = {
      {"00", 0, 0, 0},
      {"7F", 127, 127, 127},
      {"80 01", 128, 128, 128},
      {"FF FF 03", 65535, 65535, 65535},
      {"FF FF 04", std::nullopt, 81919, 81919},  // third byte of a u16 above 3
      {"80 80 80 00", std::nullopt, 0, 0},       // a u16 must end within 3 bytes
      {"FF FF FF FF 0F", std::nullopt, 4294967295u, 4294967295u},
      {"FF FF FF FF 10", std::nullopt, std::nullopt, 4563402751u},
      {"80 80 80 80 80 00", std::nullopt, std::nullopt, 0},
      {"FF FF FF FF FF FF FF FF FF 01", std::nullopt, std::nullopt, std::numeric_limits<std::uint64_t>::max()},
      {"FF FF FF FF FF FF FF FF FF 02", std::nullopt, std::nullopt, std::nullopt},
      {"80 80 80 80 80 80 80 80 80 80 00", std::nullopt, std::nullopt, std::nullopt},
      {"80", std::nullopt, std::nullopt, std::nullopt},  // unfinished
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& d : tablo) {
    const Baytlar b = hex(d.girdi);
    auto u16 = ikili::coz<std::uint16_t>(b);
    auto u32 = ikili::coz<std::uint32_t>(b);
    auto u64 = ikili::coz<std::uint64_t>(b);
    // A decoded value is widened to 64 bits and a refusal becomes nullopt, so one table type
    // serves the three widths.
    EXPECT_EQ(u16 ? std::optional<std::uint64_t>(*u16) : std::nullopt, d.u16) << d.girdi;
    EXPECT_EQ(u32 ? std::optional<std::uint64_t>(*u32) : std::nullopt, d.u32) << d.girdi;
    EXPECT_EQ(u64 ? std::optional<std::uint64_t>(*u64) : std::nullopt, d.u64) << d.girdi;
  }
}

TEST(Ikili, Zigzag) {
  struct Durum {
    std::int64_t deger;
    const char* bayt;
  };
  // Zigzag maps n >= 0 to 2n and n < 0 to -2n - 1, which keeps small negatives short. -64 becomes
  // 127 and fits in one byte; 64 becomes 128 and needs two.
  const Durum tablo[] = {{0, "00"}, {-1, "01"}, {1, "02"}, {-2, "03"}, {2, "04"}, {-64, "7F"}, {64, "80 01"}};
  for (const auto& d : tablo) {
    // The bytes depend on the value and not on the width of its type, so the three encodings must
    // agree.
    EXPECT_EQ(ikili::kodla(static_cast<std::int16_t>(d.deger)), hex(d.bayt)) << d.deger;
    EXPECT_EQ(ikili::kodla(static_cast<std::int32_t>(d.deger)), hex(d.bayt)) << d.deger;
    EXPECT_EQ(ikili::kodla(d.deger), hex(d.bayt)) << d.deger;
    EXPECT_EQ(ikili::coz<std::int64_t>(hex(d.bayt)), d.deger);
  }
  // The extremes use every bit of the unsigned form.
  EXPECT_EQ(ikili::kodla(std::int16_t{-32768}), hex("FF FF 03"));
  EXPECT_EQ(ikili::kodla(std::int16_t{32767}), hex("FE FF 03"));
  EXPECT_EQ(ikili::coz<std::int16_t>(hex("FF FF 03")), std::int16_t{-32768});
  // The unsigned value here is 4294967295; being odd it stands for a negative number, -(4294967295
  // + 1) / 2 = -2147483648.
  EXPECT_EQ(ikili::coz<std::int32_t>(hex("FF FF FF FF 0F")), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ikili::coz<std::int64_t>(hex("FE FF FF FF FF FF FF FF FF 01")), std::numeric_limits<std::int64_t>::max());
}

TEST(Ikili, KayitGidisDonus) {
  Ornek o;
  o.a = 200;
  // Values at or near the limits of their types push the varints to full length: three bytes here,
  // ten for the 64-bit maximum in d.
  o.b = 65535;
  o.c = 4000000000u;
  o.d = std::numeric_limits<std::uint64_t>::max();
  o.e = -32768;
  o.f = std::numeric_limits<std::int32_t>::min();
  o.g = std::numeric_limits<std::int64_t>::min();
  o.h = true;
  o.i = U'\U0001F600';
  o.j = "çerçeve";
  o.k = {0, 1, 255};
  o.l = {"", "ğ", "abc"};
  o.m = {9, 8, 7};
  o.n = 77;
  const Baytlar b = ikili::kodla(o);
  EXPECT_EQ(ikili::coz<Ornek>(b), o);
  // Every strict prefix is an unexpected end, never a crash or a partial value.
  for (std::size_t n = 0; n < b.size(); ++n) {
    // Starts with empty input and stops one byte short of the whole, which is the one length that
    // decodes.
    EXPECT_EQ(hata_metni<Ornek>(Baytlar(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n))),
              ikili::hata_beklenmedik_son)
        << n;
  }
}

TEST(Ikili, Reddedilenler) {
  struct Durum {
    const char* ad;
    std::string sonuc;
    const char* beklenen;
  };
  // Each row decodes a different type, so the results are computed while the table is built. In
  // the text rows the first byte is the length: ED A0 80 would spell the surrogate U+D800, C0 80
  // is a two-byte zero, F4 90 80 80 would be U+110000. The giant list claims 2^63 - 1 elements
  // with one byte left, so the count must fail against the data instead of sizing an allocation.
  const Durum tablo[] = {
      {"bool 2", hata_metni<bool>(hex("02")), "geçersiz bool baytı: 2"},
      {"seçenek 2", hata_metni<std::optional<std::uint8_t>>(hex("02 00")), "geçersiz seçenek baytı: 2"},
      {"dizgide FF", hata_metni<std::string>(hex("01 FF")), "dizgide geçersiz utf-8"},
      {"vekil kod noktası", hata_metni<std::string>(hex("03 ED A0 80")), "dizgide geçersiz utf-8"},
      {"fazla uzun biçim", hata_metni<std::string>(hex("02 C0 80")), "dizgide geçersiz utf-8"},
      {"U+10FFFF üstü", hata_metni<std::string>(hex("04 F4 90 80 80")), "dizgide geçersiz utf-8"},
      {"yarım karakter", hata_metni<std::string>(hex("02 E2 82")), "dizgide geçersiz utf-8"},
      {"karakter uzunluğu 0", hata_metni<char32_t>(hex("00")), "geçersiz karakter uzunluğu: 0"},
      {"karakter uzunluğu 5", hata_metni<char32_t>(hex("05 61 62 63 64 65")), "geçersiz karakter uzunluğu: 5"},
      {"karakterde FF", hata_metni<char32_t>(hex("01 FF")), "geçersiz karakter"},
      {"uzunluk veriden büyük", hata_metni<Baytlar>(hex("05 01 02")), "beklenmedik veri sonu"},
      {"dev liste", hata_metni<std::vector<std::uint32_t>>(hex("FF FF FF FF FF FF FF FF 7F 00")),
       "beklenmedik veri sonu"},
      {"sabit dizi eksik", hata_metni<std::array<std::uint8_t, 32>>(Baytlar(31, 0)), "beklenmedik veri sonu"},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.sonuc, d.beklenen) << d.ad;
}

// A character travels as a length byte from 1 to 4 followed by its UTF-8 bytes. The surrogate
// 0xD800 is encoded as U+FFFD, the replacement character.
TEST(Ikili, Karakter) {
  EXPECT_EQ(ikili::kodla(U'a'), hex("01 61"));
  EXPECT_EQ(ikili::kodla(U'€'), hex("03 E2 82 AC"));
  // Two characters within the four bytes: the first one is taken.
  EXPECT_EQ(ikili::coz<char32_t>(hex("02 61 62")), U'a');
  EXPECT_EQ(ikili::coz<char32_t>(hex("04 F0 9F 98 80")), U'\U0001F600');
  // A value that is no scalar cannot be sent as itself.
  EXPECT_EQ(ikili::kodla(static_cast<char32_t>(0xD800)), hex("03 EF BF BD"));
}

TEST(Ikili, MetinBicimi) {
  struct Durum {
    std::string sonuc;
    const char* beklenen;
  };
  const Durum tablo[] = {
      {ikili::metin(std::string("a\"b'\\\n\x01")), R"("a\"b'\\\n\u{1}")"},
      {ikili::metin(U'\''), R"('\'')"},
      {ikili::metin(U'"'), R"('"')"},
      {ikili::metin(U'\t'), R"('\t')"},
      {ikili::metin(U'ş'), "'ş'"},
      {ikili::metin(std::optional<std::string>()), "None"},
      {ikili::metin(std::optional<std::string>("x")), R"(Some("x"))"},
      {ikili::metin(std::vector<bool>{true, false}), "[true, false]"},
      {ikili::metin(Baytlar{1, 2}), "[1, 2]"},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.sonuc, d.beklenen);
}
