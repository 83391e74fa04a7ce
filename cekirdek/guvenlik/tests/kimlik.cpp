/*
 * Checks Ed25519 identities and the nine-digit numbers derived from their public keys. Published
 * vectors fix seed, public key and signature, and the same verifier must refuse altered or wrongly
 * sized input. The number tests go from a 64-bit value to a number, from a public key to a number,
 * and between number and text in both directions. The hex helpers turn the vectors' text into
 * bytes.
 */
#include "cekirdek/kimlik.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <limits>
#include <string>
#include <vector>

using namespace cekirdek::kimlik;

namespace {

// Decodes hex text, such as "af82" to the bytes 0xaf and 0x82. With a null end pointer
// sodium_hex2bin fails unless it consumes the whole text, so a stray character in a vector fails
// the test. Empty text returns early, as for the first vector's message.
std::vector<std::uint8_t> onaltilik(std::string_view s) {
  if (s.empty()) return {};
  std::vector<std::uint8_t> b(s.size() / 2);
  std::size_t n = 0;
  EXPECT_EQ(sodium_hex2bin(b.data(), b.size(), s.data(), s.size(), nullptr, &n, nullptr), 0);
  b.resize(n);
  return b;
}

// Decodes into a fixed-size array. A literal of the wrong length is reported, and copying only the
// shorter of the two lengths keeps the copy inside both buffers; missing bytes stay zero.
template <std::size_t N>
std::array<std::uint8_t, N> dizi(std::string_view s) {
  const auto b = onaltilik(s);
  std::array<std::uint8_t, N> a{};
  EXPECT_EQ(b.size(), N);
  std::copy_n(b.begin(), std::min(N, b.size()), a.begin());
  return a;
}

// RFC 8032, section 7.1, tests 1 to 3.
struct Vektor {
  std::string_view tohum, acik, mesaj, imza;
};
constexpr Vektor rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
};

}  // namespace

// Ed25519 signing is deterministic: seed and message alone fix the signature, so it can be
// compared byte for byte with the published one.
TEST(Kimlik, Rfc8032Vektorleri) {
  for (const auto& v : rfc8032) {
    SCOPED_TRACE(v.acik);
    const auto k = Kimlik::baytlardan(dizi<32>(v.tohum));
    EXPECT_EQ(k.acik(), dizi<32>(v.acik));
    EXPECT_EQ(k.tohum(), dizi<32>(v.tohum));
    const auto mesaj = onaltilik(v.mesaj);
    const auto imza = k.imzala(mesaj);
    EXPECT_EQ(imza, dizi<64>(v.imza));
    EXPECT_TRUE(imza_dogru(k.acik(), mesaj, imza));
  }
}

TEST(Kimlik, ImzaDogruYalnizcaTamEslesmede) {
  const auto k = Kimlik::baytlardan(dizi<32>(rfc8032[2].tohum));
  const auto mesaj = onaltilik(rfc8032[2].mesaj);
  const std::vector<std::uint8_t> imza = onaltilik(rfc8032[2].imza);
  const std::vector<std::uint8_t> acik(k.acik().begin(), k.acik().end());
  ASSERT_TRUE(imza_dogru(acik, mesaj, imza));

  auto bozuk_mesaj = mesaj;
  // The message is the two bytes af 82; flipping the lowest bit of the second gives af 83.
  bozuk_mesaj[1] ^= 1;
  EXPECT_FALSE(imza_dogru(acik, bozuk_mesaj, imza));
  auto bozuk_imza = imza;
  bozuk_imza[10] ^= 0x80;
  EXPECT_FALSE(imza_dogru(acik, mesaj, bozuk_imza));
  // Lengths other than 64 and 32, including a valid signature with a byte appended.
  auto uzun_imza = imza;
  uzun_imza.push_back(0);
  EXPECT_FALSE(imza_dogru(acik, mesaj, uzun_imza));
  EXPECT_FALSE(imza_dogru(acik, mesaj, std::span(imza).first(63)));
  EXPECT_FALSE(imza_dogru(std::span(acik).first(31), mesaj, imza));
  EXPECT_FALSE(imza_dogru(acik, mesaj, {}));
  // Another key, and keys that do not decode or are of small order.
  EXPECT_FALSE(imza_dogru(dizi<32>(rfc8032[0].acik), mesaj, imza));
  std::array<std::uint8_t, 32> notr{};  // the identity point
  notr[0] = 1;
  EXPECT_FALSE(imza_dogru(notr, mesaj, imza));
  std::array<std::uint8_t, 32> sifir{};
  EXPECT_FALSE(imza_dogru(sifir, mesaj, imza));
}

// The seed is enough to rebuild an identity: building from a.tohum() twice gives a's public key
// both times, while two calls of yeni() must give different keys.
TEST(Kimlik, YeniVeBaytlardan) {
  const auto a = Kimlik::yeni();
  const auto b = Kimlik::yeni();
  EXPECT_NE(a.acik(), b.acik());
  const auto c = Kimlik::baytlardan(a.tohum());
  const auto d = Kimlik::baytlardan(a.tohum());
  EXPECT_EQ(c.acik(), a.acik());
  EXPECT_EQ(d.acik(), a.acik());
  // A moved identity still signs as before.
  Kimlik e = Kimlik::baytlardan(a.tohum());
  Kimlik f = std::move(e);
  const std::array<std::uint8_t, 3> m{1, 2, 3};
  EXPECT_EQ(f.imzala(m), a.imzala(m));
  EXPECT_TRUE(imza_dogru(a.acik(), m, f.imzala(m)));
}

// The result is 100,000,000 plus the value modulo 900,000,000, so it has nine digits and no
// leading zero. For 1,799,999,999 the remainder is 899,999,999 and the number 999,999,999;
// 900,000,000 wraps to the smallest number.
TEST(Numara, DegerdenAraligaIndirgeme) {
  const std::pair<std::uint64_t, std::uint32_t> tablo[] = {
      {0, 100'000'000},
      {std::numeric_limits<std::uint64_t>::max(), 209'551'615},
      {899'999'999, 999'999'999},
      {900'000'000, 100'000'000},
      {1'799'999'999, 999'999'999},
  };
  for (const auto& [deger, numara] : tablo) EXPECT_EQ(numara_degerden(deger), numara) << deger;
}

TEST(Numara, YerelNumara) {
  // SHA-256 of the number label and the key, first 8 bytes big-endian, computed apart.
  EXPECT_EQ(yerel_numara(std::array<std::uint8_t, 32>{}), 481'999'878u);
  EXPECT_EQ(yerel_numara(dizi<32>(rfc8032[0].acik)), 948'201'651u);
  // Fresh keys must also land in the accepted range, and the spaced text of a number must parse
  // back to it.
  for (int i = 0; i < 50; ++i) {
    const auto n = yerel_numara(Kimlik::yeni().acik());
    EXPECT_GE(n, en_kucuk_numara);
    EXPECT_LE(n, azami_numara);
    EXPECT_EQ(numara_coz(numara_metni(n)), n);
  }
}

// Groups of three are counted from the right, so the first group may be shorter: 1234 becomes "1
// 234". Short values get no padding zeros.
TEST(Numara, Metni) {
  const std::pair<std::uint32_t, std::string_view> tablo[] = {
      {123'456'789, "123 456 789"},
      {100'000'000, "100 000 000"},
      {999'999'999, "999 999 999"},
      // Values a peer may announce outside the nine-digit range.
      {0, "0"},
      {42, "42"},
      {1'234, "1 234"},
      {12'345'678, "12 345 678"},
      {99'999'999, "99 999 999"},
      {1'000'000'000, "1 000 000 000"},
      {std::numeric_limits<std::uint32_t>::max(), "4 294 967 295"},
  };
  for (const auto& [numara, metin] : tablo) EXPECT_EQ(numara_metni(numara), metin) << numara;
}

// White space, Unicode included, is trimmed at both ends; between digits only plain spaces and
// hyphens are dropped; what remains must be nine ASCII digits without a leading zero. "0 123 456
// 78" has nine digits but starts with zero, so it gives nothing.
TEST(Numara, Coz) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> tablo[] = {
      {"123456789", 123'456'789},
      {"123 456 789", 123'456'789},
      {"  123 456 789  ", 123'456'789},
      {"123-456-789", 123'456'789},
      {"1 2 3 4 5 6 7 8 9", 123'456'789},
      {"1-2-3 456--789", 123'456'789},
      {"\t\n123456789\r\n", 123'456'789},
      {"\u00a0123 456 789\u3000", 123'456'789},  // no-break and ideographic spaces at the ends
      {"\u2028\u205f123456789\u0085\u1680", 123'456'789},
      {"100000000", 100'000'000},
      {"999-999-999", 999'999'999},
      {"012345678", std::nullopt},
      {"0 123 456 78", std::nullopt},
      {"12345678", std::nullopt},
      {"1234567890", std::nullopt},
      {"123_456_789", std::nullopt},
      {"123\t456\t789", std::nullopt},
      {"123\u00a0456789", std::nullopt},                                         // white space inside stays
      {"\uff11\uff12\uff13\uff14\uff15\uff16\uff17\uff18\uff19", std::nullopt},  // full-width digits
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\t \u3000", std::nullopt},
      {"- - -", std::nullopt},
      {"12345678a", std::nullopt},
      {"+12345678", std::nullopt},
      {"\xc0\xa0"
       "123456789",
       std::nullopt},                       // an overlong space is no white space
      {"123456789\xe2\x80", std::nullopt},  // truncated sequence at the end
  };
  for (const auto& [metin, beklenen] : tablo) EXPECT_EQ(numara_coz(metin), beklenen) << '"' << metin << '"';
}

// Twelve hex digits in three groups with two separators make 12 + 2 * 2 = 16 bytes of text.
TEST(Numara, ParmakIzi) {
  EXPECT_EQ(parmak_izi(std::array<std::uint8_t, 32>{}), "6668·7AAD·F862");
  const auto iz = parmak_izi(dizi<32>(rfc8032[0].acik));
  EXPECT_EQ(iz.size(), 12u + 2 * 2);  // "·" is two bytes in UTF-8
  EXPECT_NE(iz, "6668·7AAD·F862");
}
