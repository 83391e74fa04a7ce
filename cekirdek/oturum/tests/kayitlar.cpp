// Records nested in messages or carried on their own streams: screens, files,
// clipboard content and the rendezvous-server conversation.
#include <gtest/gtest.h>

#include "cekirdek/dosya.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pano.hpp"
#include "cekirdek/sinyal.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/bellek_akis.hpp"
#include "destek/hex.hpp"
#include "destek/surec.hpp"

using cekirdek::Baytlar;
using cekirdek::sinyal::Sinyal;
using destek::ekle;
using destek::hex;
namespace ikili = cekirdek::ikili;
namespace dosya = cekirdek::dosya;
namespace pano = cekirdek::pano;

// Pins the exact encoded bytes. A round trip alone would still pass if encoder and decoder changed
// together, so reordering fields or alternatives has to show up here.
TEST(Kayitlar, BaytOrnekleri) {
  const dosya::DosyaTeklifi teklif{1, 2, 1, 5, "a", 5, 0, false, false, std::nullopt};
  // Differs from the first offer only in its last field, so the two rows isolate the optional:
  // absent is 00, present is 01 followed by the value, here length 01 and 78 for "x".
  dosya::DosyaTeklifi hedefli = teklif;
  hedefli.hedef = "x";
  struct Durum {
    const char* ad;
    Baytlar sonuc, beklenen;
  };
  // Integers take seven bits per byte, lowest group first, with the top bit set while more follow:
  // 300 is 2 × 128 + 44, hence AC 02. The signed -1 becomes 01, strings and lists start with their
  // count, and a Sinyal starts with the number of its alternative, such as 03 for Bul.
  const Durum tablo[] = {
      {"EkranBilgisi", ikili::kodla(cekirdek::yakalama::EkranBilgisi{"Ekran 1", -1, 0, 300, 200, true}),
       ekle(hex("07"), ekle(Baytlar{'E', 'k', 'r', 'a', 'n', ' ', '1'}, hex("01 00 AC 02 C8 01 01")))},
      {"DosyaVeri", ikili::kodla(dosya::DosyaVeri{1000, 300}), hex("E8 07 AC 02")},
      {"DizinOgesi", ikili::kodla(dosya::DizinOgesi{"a", false, 5, 0}), hex("01 61 00 05 00")},
      {"DosyaTeklifi", ikili::kodla(teklif), hex("01 02 01 05 01 61 05 00 00 00 00")},
      {"DosyaTeklifi hedefli", ikili::kodla(hedefli), hex("01 02 01 05 01 61 05 00 00 00 01 01 78")},
      {"PanoIcerik", ikili::kodla(pano::PanoIcerik{pano::PanoIcerik::Metin{"abc"}}), hex("00 03 61 62 63")},
      {"Bul", ikili::kodla(Sinyal{Sinyal::Bul{123456789}}), hex("03 95 9A EF 3A")},
      {"Kayitli", ikili::kodla(Sinyal{Sinyal::Kayitli{123456789, 7071}}), hex("01 95 9A EF 3A 9F 37")},
      {"Durum", ikili::kodla(Sinyal{Sinyal::Durum{{123456789, 987654321}}}), hex("07 02 95 9A EF 3A B1 D1 F9 D6 03")},
      {"Durumlar", ikili::kodla(Sinyal{Sinyal::Durumlar{{true, false}}}), hex("08 02 01 00")},
      {"Gelen", ikili::kodla(Sinyal{Sinyal::Gelen{300}}), hex("02 AC 02")},
      {"Yok", ikili::kodla(Sinyal{Sinyal::Yok{"yok"}}), hex("05 03 79 6F 6B")},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.sonuc, d.beklenen) << d.ad;

  // Framed on a stream, a lookup is four length bytes and the record.
  destek::BellekAkis a;
  ASSERT_TRUE(destek::bekle(cekirdek::mesaj::yaz(a, Sinyal{Sinyal::Bul{123456789}})));
  // The length is big-endian and excludes itself: one byte for the alternative plus four for
  // 123456789 gives 5.
  EXPECT_EQ(a.veri, hex("00 00 00 05 03 95 9A EF 3A"));
  EXPECT_EQ(destek::bekle(cekirdek::mesaj::oku<Sinyal>(a)), Sinyal{Sinyal::Bul{123456789}});
}

TEST(Kayitlar, GidisDonusVeRet) {
  std::array<std::uint8_t, 32> acik{};
  // One nonzero byte at the front makes a shifted or reversed array compare unequal, which all
  // zeros would hide.
  acik[0] = 0xEE;
  // Includes the edges of the ranges: 65535, an empty list, and 64-bit values with the top bit
  // set, which need ten bytes at seven bits each.
  const Sinyal tablo[] = {
      Sinyal::Kayit{acik, Baytlar(64, 3), "bilgisayar", "0.1.0"},
      Sinyal::Kayitli{999999999, 65535},
      Sinyal::Gelen{~0ull},
      Sinyal::Bul{1},
      Sinyal::Bulundu{1ull << 63, acik, "ad", 7071},
      Sinyal::Yok{"Bilgisayar çevrimdışı"},
      Sinyal::Hata{"reddedildi"},
      Sinyal::Durum{{}},
      Sinyal::Durumlar{{false, true, true}},
  };
  for (const auto& s : tablo) EXPECT_EQ(ikili::coz<Sinyal>(ikili::kodla(s)), s) << ikili::metin(s);
  // One past 08, the number Durumlar encodes to in the byte table.
  EXPECT_FALSE(ikili::coz<Sinyal>(hex("09")));
  // A list of one bool whose byte is 2; only 00 and 01 are accepted.
  EXPECT_FALSE(ikili::coz<Sinyal>(hex("08 01 02")));
  // A folder listing whose count claims more entries than bytes is refused before allocating.
  EXPECT_FALSE(ikili::coz<cekirdek::mesaj::Kontrol>(hex("18 00 FF FF FF FF 0F")));
}

// The text form varies by alternative: named fields print in braces, even a lone one as in Durum,
// while Yok, Hata and Durumlar print their bare value in parentheses. Quotes inside strings are
// escaped.
TEST(Kayitlar, SinyalMetinBicimi) {
  std::array<std::uint8_t, 32> acik{};
  const std::pair<Sinyal, const char*> tablo[] = {
      {Sinyal::Kayitli{5, 7071}, "Kayitli { numara: 5, aktarici: 7071 }"},
      {Sinyal::Yok{"yok"}, R"(Yok("yok"))"},
      {Sinyal::Hata{"a\"b"}, R"(Hata("a\"b"))"},
      {Sinyal::Durumlar{{true}}, "Durumlar([true])"},
      {Sinyal::Durum{{1, 2}}, "Durum { numaralar: [1, 2] }"},
      {Sinyal::Bulundu{3, acik, "x", 1},
       "Bulundu { belirtec: 3, acik: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
       "0, 0, 0, 0, 0], ad: \"x\", aktarici: 1 }"},
  };
  for (const auto& [s, m] : tablo) EXPECT_EQ(ikili::metin(s), m);
}

TEST(Kayitlar, PanoOzeti) {
  const pano::PanoIcerik metin{pano::PanoIcerik::Metin{"abc"}};
  const pano::PanoIcerik resim{pano::PanoIcerik::Resim{Baytlar{'a', 'b', 'c'}}};
  // SHA-256 of 6D 61 62 63, checked against an outside implementation.
  const auto dis = destek::calistir({"python3", "-c", "import hashlib;print(hashlib.sha256(b'mabc').hexdigest())"});
  // Needs python3 to be runnable; without its output there is nothing to compare with, so the test
  // stops here.
  ASSERT_EQ(dis.durum, 0) << dis.hata;
  const auto ozet = metin.ozet();
  std::string onaltilik;
  // Two digits per byte keep leading zeros: 5 must give "05" to match hexdigest.
  for (auto b : ozet) onaltilik += fmt::format("{:02x}", b);
  // The newline is the one Python's print appends.
  EXPECT_EQ(onaltilik + "\n", dis.cikti);
  // The same three bytes as an image must hash differently, so the kind of content has to enter
  // the digest, as the leading 6D does for text.
  EXPECT_NE(resim.ozet(), ozet);
}
