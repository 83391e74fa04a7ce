// Control messages, input events, the frame header and the stream framing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cekirdek/mesaj.hpp"
#include "destek/bellek_akis.hpp"
#include "destek/hex.hpp"
#include "destek/surec.hpp"

using cekirdek::Baytlar;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::KareBasligi;
using cekirdek::mesaj::Kontrol;
using destek::ekle;
using destek::hex;
namespace ikili = cekirdek::ikili;
namespace mesaj = cekirdek::mesaj;

namespace {

// Builds the expected wire form of a string: one length byte counting UTF-8 bytes, not characters,
// then the bytes. A single length byte matches the encoder up to 127 bytes, because longer lengths
// need a second byte, so keep the strings passed here short.
Baytlar dizgi(std::string_view s) {
  Baytlar b{static_cast<std::uint8_t>(s.size())};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// Fills 32 bytes with consecutive values starting at ilk, so anahtar(1) is 1 to 32. As
// neighbouring bytes differ, a shifted, reversed or cut key does not compare equal.
std::array<std::uint8_t, 32> anahtar(std::uint8_t ilk) {
  std::array<std::uint8_t, 32> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(ilk + i);
  return a;
}

// One message of every variant, each field away from its default so that a
// field dropped or swapped by the encoder shows up in the round trip.
std::vector<Kontrol> her_varyant() {
  using K = Kontrol;
  // kip stays unset here. The plain encoding of an offer does not carry it, so a value would be
  // lost in the round trip and the comparison would fail; the TeklifEki test covers it.
  cekirdek::dosya::DosyaTeklifi teklif{7, 99, 2, 1234, "klasör/a.txt", 1000, 1700000000, false, true, "/hedef"};
  // The order must follow the alternatives of Kontrol, because the round-trip test compares each
  // position with index(). A message added in the middle shifts the wire index of those after it.
  return {
      K::Merhaba{123456789, "Masaüstü", anahtar(1), "tr", true, true},
      K::HesapKaniti{"belge", "imza", Baytlar(64, 0xAB)},
      K::HostImzasi{Baytlar(64, 0xCD)},
      K::PakeMesajlari{{Baytlar(33, 1), Baytlar(33, 2)}},
      K::PakeOnaylari{{anahtar(3), std::array<std::uint8_t, 32>{}}},
      K::Karar{false, "Hayır", true, false, true},
      K::AnahtarKareIste{},
      K::KareAlindi{0x80000001u},
      K::Yedek{5, 6},
      K::YetkiIste{},
      K::YetkiYaniti{true, "neden"},
      K::Pano{cekirdek::pano::PanoIcerik::Resim{Baytlar{0x89, 'P', 'N', 'G'}}},
      K::Teklif{teklif},
      K::TeklifKabul{7, 4096},
      K::TeklifRed{8, "yer yok"},
      K::TeklifSonuc{9, false, "bozuk"},
      K::Bitir{},
      K::Ekranlar{{{"Ekran 1", -1920, 0, 1920, 1080, false}, {"Ekran 2", 0, 0, 2560, 1440, true}}, 1},
      K::EkranSec{2},
      K::CtrlAltDel{},
      K::Yetki{true},
      K::GrupOnayIste{11, 3, 300000000},
      K::GrupOnay{11},
      K::DizinIste{"/home"},
      K::Dizin{"/home", {{"a", false, 5, 0}, {"b", true, 0, 17}}, "izin yok"},
      K::Indir{{"/a", "/b c"}},
      K::OnayBekleniyor{30},
      K::UzakBagIste{"meydan"},
      K::UzakBagImza{Baytlar(64, 1), "hata"},
      K::UzakBagKaydet{"firma", "jeton", "sahip"},
      K::UzakBagSonuc{true, std::nullopt},
      K::GoruntuleyiciEkrani{7680, 4320},
      K::KareKayip{42},
      K::IzleyiciKaniti{Baytlar(64, 9)},
  };
}

// T is deduced from the argument, so the tests wrap an alternative in Kontrol or Girdi before
// passing it; the expected bytes then start with the index of the alternative.
template <class T>
Baytlar kod(const T& d) {
  return ikili::kodla(d);
}

}  // namespace

TEST(Kontrol, HerVaryantGidipGelir) {
  const auto mesajlar = her_varyant();
  // The size and the index() check in the loop belong together: 34 samples with sample i at index
  // i mean that indices 0 to 33 each appear exactly once.
  ASSERT_EQ(mesajlar.size(), 34u);
  for (std::size_t i = 0; i < mesajlar.size(); ++i) {
    const Baytlar b = kod(mesajlar[i]);
    ASSERT_EQ(mesajlar[i].index(), i);
    // Comparing one byte is enough because the index is a variable-length integer and values below
    // 128 take a single byte. The last index here is 33, sent as 21 hex.
    EXPECT_EQ(b.at(0), i) << "wire index of " << ikili::metin(mesajlar[i]);
    const auto geri = ikili::coz<Kontrol>(b);
    ASSERT_TRUE(geri) << i << ": " << geri.error().mesaj;
    EXPECT_EQ(*geri, mesajlar[i]) << ikili::metin(mesajlar[i]);
  }
}

TEST(Kontrol, BaytOrnekleri) {
  using K = Kontrol;
  // The sentence has 37 characters but 41 bytes, since ş, ğ and ı take two bytes each. 41 is below
  // 128, so the one-byte length of dizgi holds.
  const Baytlar mesgul = dizgi("Bu bilgisayara şu an başka biri bağlı");
  const auto a0 = anahtar(0);
  struct Durum {
    const char* ad;
    Baytlar sonuc, beklenen;
  };
  // Integers go out seven bits at a time, lowest first, with the high bit set while more follow:
  // 300 is 2 * 128 + 44, giving AC 02, while 127 still fits in 7F and 128 becomes 80 01. An
  // optional starts with 00 when absent or 01 when a value follows. Byte vectors and strings carry
  // a length, but the fixed 32-byte key in Merhaba does not.
  const Durum tablo[] = {
      {"KareAlindi 300", kod(Kontrol{K::KareAlindi{300}}), hex("07 AC 02")},
      {"KareAlindi 127", kod(Kontrol{K::KareAlindi{127}}), hex("07 7F")},
      {"KareAlindi 128", kod(Kontrol{K::KareAlindi{128}}), hex("07 80 01")},
      {"Karar kabul", kod(Kontrol{K::Karar{true, std::nullopt, true, true, true}}), hex("05 01 00 01 01 01")},
      {"Karar meşgul", kod(Kontrol{K::Karar{false, "Bu bilgisayara şu an başka biri bağlı", false, false, false}}),
       ekle(ekle(hex("05 00 01"), mesgul), hex("00 00 00"))},
      {"Merhaba", kod(Kontrol{K::Merhaba{123456789, "ab", a0, "tr", false, true}}),
       ekle(ekle(ekle(hex("00 95 9A EF 3A 02 61 62"), Baytlar(a0.begin(), a0.end())), dizgi("tr")), hex("00 01"))},
      {"UzakBagImza", kod(Kontrol{K::UzakBagImza{Baytlar{1, 2, 3}, std::nullopt}}), hex("1C 01 03 01 02 03 00")},
      {"AnahtarKareIste", kod(Kontrol{K::AnahtarKareIste{}}), hex("06")},
      {"KareKayip", kod(Kontrol{K::KareKayip{1}}), hex("20 01")},
      {"IzleyiciKaniti", kod(Kontrol{K::IzleyiciKaniti{Baytlar{7, 8}}}), hex("21 02 07 08")},
      {"Pano metin", kod(Kontrol{K::Pano{cekirdek::pano::PanoIcerik::Metin{"abc"}}}), hex("0B 00 03 61 62 63")},
  };
  for (const auto& d : tablo) EXPECT_EQ(d.sonuc, d.beklenen) << d.ad;
}

TEST(Kontrol, Reddedilenler) {
  struct Durum {
    const char* ad;
    const char* bayt;
  };
  // Each row breaks one rule. Index 33 exists, but its byte vector is missing; 80 01 decodes to
  // 128, beyond the variants. A bool or an optional's tag may be 0 or 1, so 2 is refused in both
  // places. The Merhaba row holds id 1, an empty name and then 3 of the 32 key bytes. FF can never
  // occur in UTF-8.
  const Durum tablo[] = {
      {"index 33", "21"},
      {"index 128", "80 01"},
      {"Karar kabul 2", "05 02 00 01 01 01"},
      {"Karar neden etiketi 2", "05 00 02"},
      {"Merhaba kesik anahtar", "00 01 00 01 02 03"},
      {"DizinIste geçersiz utf-8", "17 01 FF"},
      {"boş gövde", ""},
  };
  for (const auto& d : tablo) EXPECT_FALSE(ikili::coz<Kontrol>(hex(d.bayt))) << d.ad;
  // 22 hex is 34, the first index past the last alternative, and the message names it in decimal.
  // This row moves when a variant is appended.
  EXPECT_EQ(ikili::coz<Kontrol>(hex("22")).error().mesaj, "geçersiz varyant sırası: 34");
  // Bytes after a complete message are ignored.
  EXPECT_EQ(ikili::coz<Kontrol>(hex("07 AC 02 FF FF")), Kontrol{Kontrol::KareAlindi{300}});
}

TEST(Girdi, BaytOrnekleri) {
  using G = Girdi;
  struct Durum {
    Girdi girdi;
    const char* bayt;
  };
  // Signed values are zigzag coded before the seven-bit split: -1 becomes 1, 2 becomes 4, -3
  // becomes 5 and -32768 becomes 65535, which is FF FF 03. A mouse button is one raw byte, so 200
  // is C8 and not C8 01. A character travels as its UTF-8 bytes behind a length, three for the
  // euro sign and four for the emoji.
  const Durum tablo[] = {
      {G::Teker{-1, 2}, "02 01 04"},
      {G::Karakter{U'€'}, "04 03 E2 82 AC"},
      {G::FareKonum{65535, 0}, "00 FF FF 03 00"},
      {G::Teker{0, -3}, "02 00 05"},
      {G::Teker{-32768, 0}, "02 FF FF 03 00"},
      {G::Tus{0x38, true, true}, "03 38 01 01"},
      {G::Karakter{U'\U0001F600'}, "04 04 F0 9F 98 80"},
      {G::FareTus{200, false}, "01 C8 00"},
  };
  // Both directions are checked against the same bytes, so an encoder and decoder that were wrong
  // in the same way would still fail here.
  for (const auto& d : tablo) {
    EXPECT_EQ(kod(d.girdi), hex(d.bayt)) << ikili::metin(d.girdi);
    EXPECT_EQ(ikili::coz<Girdi>(hex(d.bayt)), d.girdi) << d.bayt;
  }
  // The first of two characters within the four bytes is taken.
  EXPECT_EQ(ikili::coz<Girdi>(hex("04 02 61 62")), Girdi{G::Karakter{U'a'}});
  // A character's length must be 1 to 4 and its bytes valid UTF-8, hence the refusal of 5, 0 and
  // FF. FF FF 04 decodes to 16383 + 4 * 16384 = 81919, which does not fit a 16-bit coordinate. The
  // last row has 2 where a bool belongs.
  for (const char* bozuk : {"05", "04 05 61 62 63 64 65", "04 00", "04 01 FF", "00 FF FF 04 00", "01 00 02"}) {
    EXPECT_FALSE(ikili::coz<Girdi>(hex(bozuk))) << bozuk;
  }
}

TEST(Girdi, MetinBicimi) {
  using G = Girdi;
  struct Durum {
    Girdi girdi;
    const char* metin;
  };
  const Durum tablo[] = {
      {G::FareKonum{100, 200}, "FareKonum { x: 100, y: 200 }"},
      {G::FareTus{1, true}, "FareTus { tus: 1, basili: true }"},
      {G::Teker{-3, 0}, "Teker { dx: -3, dy: 0 }"},
      {G::Tus{30, false, true}, "Tus { scancode: 30, genis: false, basili: true }"},
      {G::Karakter{U'a'}, "Karakter('a')"},
      {G::Karakter{U'\''}, R"(Karakter('\''))"},
      {G::Karakter{U'\\'}, R"(Karakter('\\'))"},
      {G::Karakter{U'\n'}, R"(Karakter('\n'))"},
      {G::Karakter{U'\x07'}, R"(Karakter('\u{7}'))"},
      {G::Karakter{U'ğ'}, "Karakter('ğ')"},
  };
  for (const auto& d : tablo) EXPECT_EQ(ikili::metin(d.girdi), d.metin);
}

TEST(KareBasligi, BaytOrnegi) {
  const KareBasligi k{1, 0, 1920, 1080, true};
  // The header is a plain record, so no variant index comes first. 1920 is 15 * 128 + 0, giving 80
  // 0F, and 1080 is 8 * 128 + 56, giving B8 08; the last byte is the bool, which is why 02 there
  // is refused below.
  EXPECT_EQ(kod(k), hex("01 00 80 0F B8 08 01"));
  EXPECT_EQ(ikili::coz<KareBasligi>(kod(k)), k);
  EXPECT_FALSE(ikili::coz<KareBasligi>(hex("01 00 80 0F B8 08 02")));
}

// ---------------------------------------------------------------- framing

namespace {

using destek::bekle;
using destek::BellekAkis;

// Puts a four-byte big-endian length in front of govde. The length is a separate argument and is
// not checked against the body, which lets a test announce more bytes than it supplies.
BellekAkis akis_govdeyle(const Baytlar& govde, std::uint32_t uzunluk) {
  BellekAkis a;
  a.veri = {static_cast<std::uint8_t>(uzunluk >> 24), static_cast<std::uint8_t>(uzunluk >> 16),
            static_cast<std::uint8_t>(uzunluk >> 8), static_cast<std::uint8_t>(uzunluk)};
  a.veri.insert(a.veri.end(), govde.begin(), govde.end());
  return a;
}

}  // namespace

TEST(Cerceve, YazVeOku) {
  BellekAkis a;
  ASSERT_TRUE(bekle(mesaj::yaz(a, Kontrol{Kontrol::KareAlindi{300}})));
  ASSERT_TRUE(bekle(mesaj::yaz(a, Girdi{Girdi::Teker{-1, 2}})));
  // The length counts the body without its own four bytes, so each frame here is 3 + 4 = 7 bytes.
  // Writing appends to veri while reading advances its own position, so the same stream then gives
  // both messages back in order.
  EXPECT_EQ(a.veri, hex("00 00 00 03 07 AC 02 00 00 00 03 02 01 04"));
  EXPECT_EQ(bekle(mesaj::oku<Kontrol>(a)), Kontrol{Kontrol::KareAlindi{300}});
  EXPECT_EQ(bekle(mesaj::oku<Girdi>(a)), (Girdi{Girdi::Teker{-1, 2}}));
  // A clean end between frames is an error too: callers stop at the first one.
  EXPECT_FALSE(bekle(mesaj::cerceve_oku(a)));
}

TEST(Cerceve, UzunlukSiniri) {
  {
    // The limit is inclusive: a body of exactly 1048576 bytes passes. cerceve_oku returns raw
    // bytes without decoding, so the filler value 7 need not form a message.
    BellekAkis a = akis_govdeyle(Baytlar(mesaj::azami_cerceve, 7), mesaj::azami_cerceve);
    const auto govde = bekle(mesaj::cerceve_oku(a));
    ASSERT_TRUE(govde);
    EXPECT_EQ(govde->size(), mesaj::azami_cerceve);
  }
  {
    // One byte over the limit must be refused from the length alone. Sixteen body bytes are
    // supplied so that a reader that went on would raise okunan above 4.
    BellekAkis a = akis_govdeyle(Baytlar(16, 0), mesaj::azami_cerceve + 1);
    const auto govde = bekle(mesaj::cerceve_oku(a));
    ASSERT_FALSE(govde);
    EXPECT_EQ(govde.error().mesaj, "çerçeve çok büyük (1048577 bayt)");
    EXPECT_EQ(a.okunan, 4u) << "no body byte may be read";
  }
  {
    // The largest 32-bit length must stay unsigned throughout: read as a signed value it would be
    // -1 and slip under the limit.
    BellekAkis a = akis_govdeyle({}, 0xFFFFFFFFu);
    EXPECT_EQ(bekle(mesaj::cerceve_oku(a)).error().mesaj, "çerçeve çok büyük (4294967295 bayt)");
  }
}

TEST(Cerceve, EksikVeBos) {
  {
    BellekAkis a = akis_govdeyle({}, 0);  // N = 0: an empty body, then no Kontrol in it
    // Copied before the first read, since reading uses the stream up. The copy shows that the
    // frame itself is valid and that the failure comes from decoding a Kontrol out of zero bytes.
    BellekAkis b = a;
    const auto govde = bekle(mesaj::cerceve_oku(a));
    ASSERT_TRUE(govde);
    EXPECT_TRUE(govde->empty());
    EXPECT_EQ(bekle(mesaj::oku<Kontrol>(b)).error().mesaj, ikili::hata_beklenmedik_son);
  }
  {
    BellekAkis a;
    a.veri = hex("00 00");  // ends inside the length
    EXPECT_FALSE(bekle(mesaj::cerceve_oku(a)));
  }
  {
    BellekAkis a = akis_govdeyle(hex("07 AC"), 3);  // ends inside the body
    EXPECT_FALSE(bekle(mesaj::cerceve_oku(a)));
  }
  {
    BellekAkis a;  // ends before any byte
    EXPECT_FALSE(bekle(mesaj::cerceve_oku(a)));
  }
  {
    BellekAkis a = akis_govdeyle(hex("07 AC 02 01 02 03"), 6);  // trailing bytes are ignored
    EXPECT_EQ(bekle(mesaj::oku<Kontrol>(a)), Kontrol{Kontrol::KareAlindi{300}});
  }
}

TEST(Cerceve, YazanSinirUygulamaz) {
  BellekAkis a;
  // The body is 1 index byte, 3 length bytes and 1048586 data bytes, 1048590 in total. yaz sends
  // it without complaint and the reading side refuses it, so a caller that must not break the
  // connection has to check the size before writing.
  const Kontrol buyuk{Kontrol::HostImzasi{Baytlar(mesaj::azami_cerceve + 10, 1)}};
  ASSERT_TRUE(bekle(mesaj::yaz(a, buyuk)));
  EXPECT_EQ(a.veri.size(), 4 + ikili::kodla(buyuk).size());
  EXPECT_EQ(bekle(mesaj::cerceve_oku(a)).error().mesaj,
            "çerçeve çok büyük (" + std::to_string(a.veri.size() - 4) + " bayt)");
}

TEST(Cerceve, MerhabaSurumu) {
  const Kontrol merhaba{Kontrol::Merhaba{1, "a", {}, "bilinmiyor", false, false}};
  const Baytlar govde = kod(merhaba);
  struct Durum {
    const char* ek;
    std::uint16_t surum;
  };
  // The version is a 16-bit integer after the message. Absent, cut short (80) or too large (FF FF
  // 04 is 81919), it counts as version 1 and the message is still delivered. FF FF 03 is 65535,
  // the highest value, and bytes after a complete version are ignored, so 02 FF FF gives 2.
  const Durum tablo[] = {
      {"", 1}, {"03", 3}, {"80", 1}, {"FF FF 03", 65535}, {"FF FF 04", 1}, {"02 FF FF", 2}, {"80 80 80 01", 1},
  };
  for (const auto& d : tablo) {
    const Baytlar g = ekle(govde, hex(d.ek));
    BellekAkis a = akis_govdeyle(g, static_cast<std::uint32_t>(g.size()));
    const auto m = bekle(mesaj::merhaba_oku(a));
    ASSERT_TRUE(m) << d.ek;
    EXPECT_EQ(m->mesaj, merhaba);
    EXPECT_EQ(m->surum, d.surum) << d.ek;
  }
  // The writer puts the appendix under the same length; a plain reader still sees a Kontrol.
  BellekAkis a;
  ASSERT_TRUE(bekle(mesaj::merhaba_yaz(a, merhaba, mesaj::protokol_surumu)));
  // The expected length is three zero bytes and one size byte, which works while the body stays
  // under 255 bytes. Here it is 49 bytes, plus one for the version.
  EXPECT_EQ(a.veri,
            ekle(ekle(hex("00 00 00"), Baytlar{static_cast<std::uint8_t>(govde.size() + 1)}), ekle(govde, hex("03"))));
  BellekAkis b = a;
  EXPECT_EQ(bekle(mesaj::merhaba_oku(a))->surum, 3);
  EXPECT_EQ(bekle(mesaj::oku<Kontrol>(b)), merhaba);
  // A broken message is an error, whatever follows it.
  BellekAkis c = akis_govdeyle(hex("21 03"), 2);
  EXPECT_FALSE(bekle(mesaj::merhaba_oku(c)));
}

// An offer's permission bits ride behind the message: a reader that knows nothing of
// them still reads the offer, and an offer from such a peer comes without them.
TEST(Cerceve, TeklifEki) {
  cekirdek::dosya::DosyaTeklifi teklif{7, 99, 2, 1234, "a.sh", 1000, 1700000000, false, false, std::nullopt};
  const Baytlar duz = kod(Kontrol{Kontrol::Teklif{teklif}});
  ASSERT_EQ(duz.back(), 0x00);  // `hedef` absent ends the record, as before
  // Octal 0755 is 493, or 3 * 128 + 109, hence the ED 03 expected below. The frame is compared
  // with duz, encoded before kip was set, which proves that the message part does not change.
  teklif.kip = 0755;
  BellekAkis a;
  ASSERT_TRUE(bekle(mesaj::teklif_yaz(a, teklif)));
  EXPECT_EQ(a.veri, ekle(ekle(hex("00 00 00"), Baytlar{static_cast<std::uint8_t>(duz.size() + 2)}),
                         ekle(duz, hex("ED 03"))));
  // Taken before kontrol_oku consumes the stream, so that both readers see the same frame.
  BellekAkis eski = a;
  const auto yeni = bekle(mesaj::kontrol_oku(a));
  ASSERT_TRUE(yeni);
  EXPECT_EQ(std::get<Kontrol::Teklif>(*yeni).teklif.kip, 0755u);
  const auto eski_okur = bekle(mesaj::oku<Kontrol>(eski));
  ASSERT_TRUE(eski_okur);
  EXPECT_EQ(std::get<Kontrol::Teklif>(*eski_okur).teklif.kip, std::nullopt);
  // Without an appendix, or with one that does not decode, the bits are absent.
  for (const char* ek : {"", "80", "FF FF FF FF FF FF"}) {
    const Baytlar g = ekle(duz, hex(ek));
    BellekAkis b = akis_govdeyle(g, static_cast<std::uint32_t>(g.size()));
    const auto m = bekle(mesaj::kontrol_oku(b));
    ASSERT_TRUE(m) << ek;
    EXPECT_EQ(std::get<Kontrol::Teklif>(*m).teklif.kip, std::nullopt) << ek;
  }
  // Any other message reads as before, trailing bytes and all.
  const Baytlar g = ekle(kod(Kontrol{Kontrol::KareAlindi{300}}), hex("ED 03"));
  BellekAkis c = akis_govdeyle(g, static_cast<std::uint32_t>(g.size()));
  EXPECT_EQ(bekle(mesaj::kontrol_oku(c)), Kontrol{Kontrol::KareAlindi{300}});
}
