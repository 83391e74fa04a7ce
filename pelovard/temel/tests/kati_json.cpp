// Strict reading of service and file texts: JSON, Base64 and hex.
#include <gtest/gtest.h>

#include "temel/kati_json.hpp"
#include "temel/kodlama_metin.hpp"

namespace {

using pelovard::json::Kayit;
using pelovard::json::oku;

// Lines and columns count from 1. A repeated key is reported at its closing quote: in
// `{"a":1,"a":2}` the second `a` is column 9 and the quote after it column 10. Text after a
// complete value is reported at its first character that is not white space.
TEST(KatiJson, HatalarSatirVeSutunuSoyler) {
  struct Durum {
    const char* metin;
    const char* hata;
  };
  const Durum durumlar[] = {
      {"", "at line 1 column 1"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 10"},
      {"{\n  \"x\": {\"b\": 1,\n  \"b\": 2}}", "duplicate field `b` at line 3 column 5"},
      {"{\"a\":1} x", "at line 1 column 9"},
      {"{\"a\":1}{}", "at line 1 column 8"},
      {"<html>", "at line 1 column 1"},
      {"[1,\n2,]", "at line 2 column 3"},
      {"\"\xff\"", "at line 1 column 2"},
  };
  for (const auto& d : durumlar) {
    const auto r = oku(d.metin);
    ASSERT_FALSE(r) << d.metin;
    EXPECT_NE(r.error().mesaj.find(d.hata), std::string::npos) << d.metin << " → " << r.error().mesaj;
  }
}

// 64 levels are read, 65 are not, whether arrays or objects; a reply of 16 MB of "["
// is refused without building a tree of it.
TEST(KatiJson, DerinlikSiniri) {
  // n opening brackets followed by n closing ones, so the innermost array is empty and still
  // counts as a level.
  const auto dizi = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // n objects, each the value of key `a` in the one around it, with the number 1 in the middle;
  // the number adds no level.
  const auto nesne = [](std::size_t n) {
    std::string m;
    for (std::size_t i = 0; i < n; ++i) m += "{\"a\":";
    return m + "1" + std::string(n, '}');
  };
  EXPECT_TRUE(oku(dizi(64)));
  EXPECT_TRUE(oku(nesne(63)));
  // The last text is 16,777,216 brackets with none closed. It must fail with the depth message, so
  // the limit has to act on the way down, before the missing end is noticed.
  for (const auto& metin : {dizi(65), nesne(65), std::string(16 << 20, '[')}) {
    const auto r = oku(metin);
    // Cut to 80 characters so that a failure does not print 16 MB.
    ASSERT_FALSE(r) << metin.substr(0, 80);
    EXPECT_NE(r.error().mesaj.find("nesting deeper than 64 at line 1 column "), std::string::npos)
        << r.error().mesaj;
  }
}

TEST(KatiJson, GecerliMetinler) {
  // The same key in two different objects is no repetition; white space around
  // the value is allowed.
  const auto r = oku(" {\"a\": {\"k\": 1}, \"b\": {\"k\": [1, {\"k\": null}]}}\n");
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ((*r)["b"]["k"][1]["k"], nullptr);
  // The comparison above shows a null value; this shows that the key itself is there.
  EXPECT_TRUE((*r)["b"]["k"][1].contains("k"));
  EXPECT_EQ(pelovard::json::sikistir(*r), "{\"a\":{\"k\":1},\"b\":{\"k\":[1,{\"k\":null}]}}");
}

TEST(KatiJson, KayitEksikIleBosuAyirir) {
  const auto d = *oku(R"({"ad": "x", "bos": null, "sayi": 4294967296, "eksi": -1, "kesir": 1.0, "m": true})");
  // Fields are asked for by their place in this list from here on: 0 is `ad`, 1 is `bos`, 2 is
  // `yok`, and so on. The last argument is the name used in type errors.
  const auto k = *Kayit::ac(d, {"ad", "bos", "yok", "sayi", "eksi", "kesir", "m"}, "struct T");
  EXPECT_EQ(*k.metin(0), "x");
  // A null member counts as present, an absent one does not; the two also give different errors
  // below.
  EXPECT_TRUE(k.var(1));
  EXPECT_FALSE(k.var(2));
  EXPECT_EQ(*k.secimli_metin(1), std::nullopt);
  EXPECT_EQ(k.metin(2).error().mesaj, "missing field `yok`");
  EXPECT_EQ(k.metin(1).error().mesaj, "invalid type: null, expected a string for field `bos`");
  // One past the largest u32 (4294967295), a negative number, and 1.0, which is refused for its
  // fractional form although its value is whole.
  for (std::size_t i : {3u, 4u, 5u}) EXPECT_FALSE(k.u32(i)) << i;
  // The second argument is used only for an absent field. The default here is the opposite of the
  // stored value, so true can come only from the text; a null in field 1 is an error and does not
  // fall back.
  EXPECT_EQ(*k.mantik(6, false), true);
  EXPECT_EQ(*k.mantik(2, true), true);
  EXPECT_FALSE(k.mantik(1, false));

  // With an array, position takes the place of the name. Two elements for three names leave the
  // third absent, but more elements than names are refused.
  const auto dizi = *oku(R"(["x", null])");
  const auto kd = *Kayit::ac(dizi, {"ad", "bos", "yok"}, "struct T");
  EXPECT_EQ(*kd.metin(0), "x");
  EXPECT_FALSE(kd.var(2));
  EXPECT_FALSE(Kayit::ac(*oku("[1,2,3,4]"), {"a", "b", "c"}, "struct T"));
  EXPECT_EQ(Kayit::ac(*oku("\"x\""), {"a"}, "struct T").error().mesaj,
            "invalid type: string \"x\", expected struct T");
}

TEST(KodlamaMetin, Base64Kati) {
  using pelovard::kodlama::base64_coz;
  EXPECT_EQ(pelovard::kodlama::base64_yaz(std::string_view("pelo")), "cGVsbw==");
  EXPECT_EQ(*base64_coz("cGVsbw=="), (cekirdek::Baytlar{'p', 'e', 'l', 'o'}));
  EXPECT_EQ(*base64_coz(""), cekirdek::Baytlar{});
  // Padding must be exact and foreign characters, even a line end, are refused. `cGVsbx==` fails
  // on its spare bits: `w` is 110000, whose last four bits are unused zeros, while `x` is 110001
  // and leaves a one there.
  for (const char* kotu : {"cGVsbw", "cGVsbw=", "cGVsbw===", "cGVsbx==", "cGVs bw==", "cGVsbw==\n", "cGV-bw==", "Zg"})
    EXPECT_FALSE(base64_coz(kotu)) << kotu;
  using pelovard::kodlama::base64url_coz;
  // The URL form has its own two characters and no padding. `-_8` is 111110 111111 111100: sixteen
  // bits make FB FF and the last two are zero. In `-_9` they are 01, so it is refused.
  EXPECT_EQ(*base64url_coz("-_8"), (cekirdek::Baytlar{0xFB, 0xFF}));
  for (const char* kotu : {"-_8=", "+/8", "-_9"}) EXPECT_FALSE(base64url_coz(kotu)) << kotu;
}

TEST(KodlamaMetin, Hex) {
  using pelovard::kodlama::hex_coz;
  const cekirdek::Baytlar b{0x00, 0xAB, 0xff};
  EXPECT_EQ(pelovard::kodlama::hex_yaz(b), "00abff");
  EXPECT_EQ(*hex_coz("00ABff"), b);
  for (const char* kotu : {"0", "0g", "00 ab", " 00", "00:ab"}) EXPECT_FALSE(hex_coz(kotu)) << kotu;
  // Six digits are three bytes; the fixed-size form wants exactly its own length and does not cut
  // the rest off.
  EXPECT_FALSE(pelovard::kodlama::hex_coz_sabit<2>("00abff"));
  EXPECT_TRUE(pelovard::kodlama::hex_coz_sabit<3>("00abff"));
}

}  // namespace
