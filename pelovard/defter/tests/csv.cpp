// CSV import: separator choice, quoting, line ends, column names in two languages,
// kinds, ports, tags and the two error texts.
#include <gtest/gtest.h>

#include "defter/csv.hpp"

namespace {

using namespace pelovard::defter;

const std::string sutun_hatasi = "CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı";

std::vector<CsvSatiri> oku(std::string_view metin) {
  auto r = csv_oku(metin);
  EXPECT_TRUE(r) << metin << ": " << r.error().mesaj;
  return r ? *r : std::vector<CsvSatiri>{};
}

TEST(DefterCsv, LibreOfficeNoktaliVirgulVeBom) {
  // As a spreadsheet program saves it: byte-order mark, ';', quotes around cells
  // that hold the separator or a line break, capital Turkish letters in the header.
  const std::string metin =
      "\xEF\xBB\xBF" "AD;ADRES;ŞUBE;TÜR;Port;Kullanıcı;Etiketler\n"
      "Kasa 1;123 456 789;Merkez;;;;Yazarkasa\n"
      "\"Sunucu; eski\";10.0.0.5;\"Depo\";\" Uzak Masaüstü \";3389;yönetici;\"Sunucu | Kritik\"\n"
      "\"Çok\nsatırlı \"\"ad\"\"\";yedek.example;;SSH;+22;root;\n";
  const auto r = oku(metin);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].first, "Merkez");
  EXPECT_EQ(metne(r[0].second),
            R"({"tur":"Vard","ad":"Kasa 1","adres":"123 456 789","port":null,"kullanici":null,"etiketler":["Yazarkasa"],"sifre":null,"not":null})");
  EXPECT_EQ(r[1].first, "Depo");
  EXPECT_EQ(metne(r[1].second),
            R"({"tur":"Rdp","ad":"Sunucu; eski","adres":"10.0.0.5","port":3389,"kullanici":"yönetici","etiketler":["Sunucu","Kritik"],"sifre":null,"not":null})");
  EXPECT_EQ(r[2].first, "");
  EXPECT_EQ(r[2].second.ad, "Çok\nsatırlı \"ad\"");
  EXPECT_EQ(r[2].second.tur, Tur::Ssh);
  EXPECT_EQ(r[2].second.port, 22);
}

TEST(DefterCsv, AyiriciVeSatirSonlari) {
  // Two ';' and no ',' → ';'. One of each → ','.
  auto r = oku("Ad;Adres;Şube\r\na;1;g\r\n");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].first, "g");
  r = oku("Ad,Adres,Not;x\na;b,1;y\n");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].second.ad, "a;b");
  EXPECT_EQ(r[0].second.adres, "1;y");
  // CR alone, CRLF, blank lines and no final line end.
  r = oku("ad,adres\ra,1\r\n\r\n\nb,2\n\rc,3");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].second.adres, "3");
}

TEST(DefterCsv, SutunlarVeSatirlar) {
  // Leftmost of "ad"/"isim"; Numara as the address; ragged rows; blank address skipped.
  const auto r = oku(
      "İd2 , isim , Ad , NUMARA , tags\n"
      "x, yok , A1 , 111\n"
      "x, yok , A2 ,    , t\n"
      "x, yok , A3 , 333 , a | b/ c ||| , fazla, hücre\n"
      ", , , \n");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].second.ad, "yok");
  EXPECT_EQ(r[0].second.adres, "111");
  EXPECT_TRUE(r[0].second.etiketler.empty());
  EXPECT_EQ(r[1].second.etiketler, (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_TRUE(oku("ad,adres\n").empty());
  EXPECT_TRUE(oku("ad,adres").empty());
}

TEST(DefterCsv, TurVePortTablosu) {
  struct Durum {
    const char* tur;
    const char* port;
    Tur beklenen_tur;
    std::optional<std::uint16_t> beklenen_port;
  };
  const Durum durumlar[] = {
      {"RDP", "3389", Tur::Rdp, 3389},      {" rdp ", "+22", Tur::Rdp, 22},
      {"Uzak Masaüstü", "70000", Tur::Rdp, std::nullopt},
      {"SSH", "-1", Tur::Ssh, std::nullopt}, {"telnet", "+", Tur::Vard, std::nullopt},
      {"", "22a", Tur::Vard, std::nullopt},  {"Vard", "", Tur::Vard, std::nullopt},
      {"ssh", "65535", Tur::Ssh, 65535},     {"ssh", "0", Tur::Ssh, 0},
  };
  for (const auto& d : durumlar) {
    const auto r = oku(std::string("ad,adres,type,port\nA,1,") + d.tur + "," + d.port + "\n");
    ASSERT_EQ(r.size(), 1u) << d.tur;
    EXPECT_EQ(r[0].second.tur, d.beklenen_tur) << d.tur;
    EXPECT_EQ(r[0].second.port, d.beklenen_port) << d.port;
  }
}

TEST(DefterCsv, Hatalar) {
  struct Durum {
    const char* metin;
    std::string hata;
  };
  const Durum durumlar[] = {
      {"", sutun_hatasi},
      {"\n\n", sutun_hatasi},
      {"ad,port\nA,1\n", sutun_hatasi},
      {"isim;ip;x\n", ""},
      {"ad,adres\nA,1\nB,2\n\"C,3\n", "4. satır: tırnak içindeki hücre kapanmadan dosya bitti"},
      {"ad,adres\n,\n\"C\"x,3\n", "3. satır: kapanan tırnaktan sonra beklenmeyen karakter"},
      {"\"ad,adres\n", "1. satır: tırnak içindeki hücre kapanmadan dosya bitti"},
  };
  for (const auto& d : durumlar) {
    const auto r = csv_oku(d.metin);
    if (d.hata.empty()) {
      EXPECT_TRUE(r) << d.metin;
      continue;
    }
    ASSERT_FALSE(r) << d.metin;
    EXPECT_EQ(r.error().mesaj, d.hata) << d.metin;
  }
}

// A spreadsheet's Turkish CSV in Windows-1254: every Turkish letter read as itself, the
// "şube" header found, and the reading reported; valid UTF-8 stays UTF-8 (also when it
// looks like code-page text), and UTF-16 is refused with its own sentence.
TEST(DefterCsv, TurkceWindowsKodlamasi) {
  // "Ad;Adres;Şube\nŞişli Kasa;123 456 789;Güneşli İğdır\nçğıöşü ÇĞİÖŞÜ;2;\n" in Windows-1254.
  const std::string cp1254 =
      "Ad;Adres;\xDEube\r\n\xDEi\xFEli Kasa;123 456 789;G\xFCne\xFEli \xDD\xF0" "d\xFDr\r\n"
      "\xE7\xF0\xFD\xF6\xFE\xFC \xC7\xD0\xDD\xD6\xDE\xDC;2;\r\n";
  CsvKodlamasi k = CsvKodlamasi::Utf8;
  auto r = csv_oku(cp1254, &k);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(k, CsvKodlamasi::Windows1254);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].second.ad, "Şişli Kasa");
  EXPECT_EQ((*r)[0].first, "Güneşli İğdır");
  EXPECT_EQ((*r)[1].second.ad, "çğıöşü ÇĞİÖŞÜ");
  EXPECT_EQ((*r)[1].first, "");

  // UTF-8 with a byte-order mark: read as it is.
  r = csv_oku("\xEF\xBB\xBF" "ad;adres;şube\nŞişli;1;Merkez\n", &k);
  ASSERT_TRUE(r);
  EXPECT_EQ(k, CsvKodlamasi::Utf8);
  EXPECT_EQ((*r)[0].second.ad, "Şişli");

  // UTF-16 in its three forms: a sentence, not the missing-columns message.
  const std::string le_bom("\xFF\xFE" "a\0d\0,\0a\0d\0r\0e\0s\0\n\0", 20);
  const std::string le("a\0d\0,\0a\0d\0r\0e\0s\0\n\0A\0,\0" "1\0", 24);
  const std::string be("\0a\0d\0,\0a\0d\0r\0e\0s\0\n\0A\0,\0" "1", 24);
  for (const std::string& m : {le_bom, le, be}) {
    const auto u = csv_oku(m);
    ASSERT_FALSE(u);
    EXPECT_NE(u.error().mesaj.find("UTF-16"), std::string::npos) << u.error().mesaj;
  }
}

// The row bound counts data rows: 100,000 of them import, one more is refused.
TEST(DefterCsv, SatirSiniri) {
  for (const std::size_t n : {azami_csv_satiri, azami_csv_satiri + 1}) {
    std::string m = "ad,adres\n";
    m.reserve(n * 8);
    for (std::size_t i = 0; i < n; ++i) m += "a,1\n";
    const auto r = csv_oku(m);
    if (n == azami_csv_satiri) {
      ASSERT_TRUE(r) << r.error().mesaj;
      EXPECT_EQ(r->size(), n);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().mesaj, "CSV'de 100000 satırdan fazlası var");
    }
  }
}

}  // namespace
