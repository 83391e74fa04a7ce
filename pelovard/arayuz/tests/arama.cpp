/*
 * Checks Turkish lowercasing (`kucuk`) and the address book search (`eslesir`) in two ways. Small
 * hand-written cases pin the rules a reader should know, and two wider tests run a Python script
 * that prints the expected answer for each BMP code point outside the surrogates. Those tests read
 * the script's output pair by pair, feed the same input to the C++ function and count the
 * differences. They are skipped where Python is not installed.
 */
#include "arayuz/gorunumler/arama.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <filesystem>
#include <sstream>

#include "destek/surec.hpp"

namespace pelovard::arayuz::gorunumler {
namespace {

TEST(TurkceKatlama, BuyukIlerVeSigma) {
  EXPECT_EQ(kucuk("IŞIK"), "ışık");
  EXPECT_EQ(kucuk("İSTANBUL"), "istanbul");
  EXPECT_EQ(kucuk("Iİ"), "ıi");
  // A capital sigma that ends a word becomes ς, not σ, so lowering has to look at the neighbouring
  // letters; the next case shows that a space ends the word too.
  EXPECT_EQ(kucuk("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(kucuk("ΟΔΟΣ ΟΔΟΣ"), "οδος οδος");
  // Neither byte is valid UTF-8 here: \xff never is, and \xc3 lacks its second byte. Each becomes
  // its own U+FFFD, written EF BF BD.
  EXPECT_EQ(kucuk(std::string_view("a\xff\xc3", 3)), "a\xef\xbf\xbd\xef\xbf\xbd");
}

defter::Kayit kayit(std::string ad, std::string adres = "", std::vector<std::string> etiketler = {}) {
  defter::Kayit k;
  k.id = "k";
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.etiketler = std::move(etiketler);
  return k;
}

// Every word of the search must be found. A number of one or two digits must equal a whole digit
// run of the name, leading zeros aside: "01" finds "KASA-1", but "1" does not find "KASA-11".
// Longer words match as substrings, so "001" needs those three characters, and "192" is found in
// the address where "12" is not.
TEST(DefterArama, Ornekler) {
  struct Durum {
    std::string_view arama;
    defter::Kayit kayit;
    std::string_view sube;
    bool beklenen;
  };
  const Durum durumlar[] = {
      {"", kayit("Kasa 1"), "Şubesiz", true},
      {" \t ", kayit("Kasa 1"), "Şubesiz", true},
      {"1", kayit("KDK-KASA-01"), "A", true},
      {"1", kayit("KDK-KASA-11"), "A", false},
      {"1", kayit("KDK-KASA-10"), "A", false},
      {"01", kayit("KDK-KASA-1"), "A", true},
      {"001", kayit("KDK-KASA-1"), "A", false},
      {"001", kayit("KDK-KASA-001"), "A", true},
      {"0", kayit("Kasa 00"), "A", true},
      {"0", kayit("Kasa 10"), "A", false},
      {"3", kayit("Depo 10 / 003"), "A", true},
      {"12", kayit("Sunucu", "192.168.1.12"), "A", false},
      {"192", kayit("Sunucu", "192.168.1.12"), "A", true},
      {"48215907", kayit("Kasa", "48 215 907"), "A", true},
      {"ankara KASA", kayit("Kasa 1"), "Ankara", true},
      {"kasa izmir", kayit("Kasa 1"), "Ankara", false},
      {"yedek", kayit("Kasa", "", {"Yedek"}), "A", true},
      {"IP", kayit("IP kamera"), "A", true},
      {"IP", kayit("ip kamera"), "A", false},
      {"şubesiz", kayit("Kasa"), "Şubesiz", true},
      {"5", kayit("Kasa"), "A", false},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(eslesir(d.arama, d.kayit, d.sube), d.beklenen) << d.arama << " / " << d.kayit.icerik.ad;
  }
}

}  // namespace
}  // namespace pelovard::arayuz::gorunumler

namespace pelovard::arayuz::gorunumler {

// Every BMP code point against Python's own mapping (str.lower after the two Turkish
// replacements), written by /usr/bin/python3 at test time.
TEST(TurkceKatlama, PythonIleHerBmpKarakteri) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 yok";
  // Both columns are hexadecimal, so a white-space character under test cannot break the splitting
  // by `>>` below. Surrogates are left out because they have no UTF-8 form. The six whole strings
  // at the end cover what single characters cannot, such as the final sigma.
  const char* betik =
      "import sys\n"
      "out = sys.stdout.buffer\n"
      "for c in range(0x10000):\n"
      "    if 0xD800 <= c <= 0xDFFF: continue\n"
      "    s = chr(c).replace('I', '\\u0131').replace('\\u0130', 'i').lower()\n"
      "    out.write(b'%x %s\\n' % (c, s.encode('utf-8').hex().encode()))\n"
      "for t in ['\\u039f\\u0394\\u039f\\u03a3', '\\u039f\\u0394\\u039f\\u03a3 \\u039f\\u0394\\u039f\\u03a3 x',\n"
      "          '\\u03a3', 'A\\u03a3B', 'I\\u0130\\u0130I\\u0307', 'KDK-KASA-\\u0130\\u0131']:\n"
      "    s = t.replace('I', '\\u0131').replace('\\u0130', 'i').lower()\n"
      "    out.write(b'%s %s\\n' % (t.encode('utf-8').hex().encode(), s.encode('utf-8').hex().encode()))\n";
  const auto s = destek::calistir({"/usr/bin/python3", "-c", betik});
  ASSERT_EQ(s.durum, 0);
  // Turns two digits at a time into one byte: "c4b1" gives C4 B1, the letter ı.
  auto hex_coz = [](std::string_view h) {
    std::string b;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) b += static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
    return b;
  };
  std::istringstream satirlar(s.cikti);
  std::string sol, sag;
  std::size_t sayi = 0, farkli = 0;
  while (satirlar >> sol >> sag) {
    std::string girdi;
    // The first 63488 lines name a code point by its number; the six after them give the input
    // itself as UTF-8 bytes.
    if (sayi < 0x10000 - 0x800) {
      const auto c = static_cast<UChar32>(std::stoul(sol, nullptr, 16));
      char b[4];
      std::int32_t k = 0;
      // The macro checks no bounds; a BMP character takes at most three of the four bytes. The
      // length is passed on explicitly, so U+0000 stays a one-byte string.
      U8_APPEND_UNSAFE(b, k, c);
      girdi.assign(b, static_cast<std::size_t>(k));
    } else {
      girdi = hex_coz(sol);
    }
    ++sayi;
    // Only a mismatch raises `farkli`, and only the first ten are printed, so a broad failure
    // stays readable.
    if (kucuk(girdi) != hex_coz(sag) && ++farkli <= 10) {
      ADD_FAILURE() << "U+" << sol << ": " << kucuk(girdi) << " != " << hex_coz(sag);
    }
  }
  // Output that stops early would end the loop quietly; the count catches that.
  EXPECT_EQ(sayi, 0x10000u - 0x800u + 6u);
  EXPECT_EQ(farkli, 0u);
}

// The search against a Python model of it over every BMP code point: a search text
// "KASA{c}DEPO" and an entry "Kasa Depo" in the branch "Şube", with White_Space as the
// Unicode property lists it (Python's own isspace differs from it).
TEST(DefterArama, PythonIleHerBmpKarakteri) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 yok";
  // A word passes if it is part of the lowered name, address, address without spaces and branch.
  // "kasaxdepo" is not, while "kasa" and "depo" both are, so the result shows whether the
  // character separates words.
  const char* betik =
      "import re, sys\n"
      "WS = set([*range(9, 14), 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F,\n"
      "          0x205F, 0x3000])\n"
      "def k(s): return s.replace('I', '\\u0131').replace('\\u0130', 'i').lower()\n"
      "def words(s):\n"
      "    out, cur = [], ''\n"
      "    for ch in s:\n"
      "        if ord(ch) in WS:\n"
      "            if cur: out.append(cur)\n"
      "            cur = ''\n"
      "        else: cur += ch\n"
      "    if cur: out.append(cur)\n"
      "    return out\n"
      "ad, adres, sube = 'Kasa Depo', '12 34', '\\u015eube'\n"
      "metin = k('%s %s %s %s %s' % (ad, adres, adres.replace(' ', ''), '', sube))\n"
      "nums = [p.lstrip('0') for p in re.split('[^0-9]', ad) if p]\n"
      "def match(q):\n"
      "    for w in words(k(q)):\n"
      "        if len(w) <= 2 and all('0' <= c <= '9' for c in w):\n"
      "            if w.lstrip('0') not in nums: return False\n"
      "        elif w not in metin: return False\n"
      "    return True\n"
      "out = sys.stdout.buffer\n"
      "for c in range(0x10000):\n"
      "    if 0xD800 <= c <= 0xDFFF: continue\n"
      "    out.write(b'%x %d\\n' % (c, match('KASA' + chr(c) + 'DEPO')))\n";
  const auto s = destek::calistir({"/usr/bin/python3", "-c", betik});
  ASSERT_EQ(s.durum, 0) << s.hata;
  // These values and the branch passed to `eslesir` must stay equal to the script's `ad`, `adres`
  // and `sube`, or the two sides answer different questions.
  defter::Kayit k;
  k.icerik.ad = "Kasa Depo";
  k.icerik.adres = "12 34";
  std::istringstream satirlar(s.cikti);
  std::string kod;
  int beklenen = 0;
  std::size_t sayi = 0, farkli = 0, eslesen = 0;
  while (satirlar >> kod >> beklenen) {
    const auto c = static_cast<UChar32>(std::stoul(kod, nullptr, 16));
    char b[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(b, n, c);
    const std::string arama = "KASA" + std::string(b, static_cast<std::size_t>(n)) + "DEPO";
    const bool sonuc = eslesir(arama, k, "Şube");
    ++sayi;
    eslesen += sonuc;
    if (sonuc != (beklenen != 0) && ++farkli <= 10) ADD_FAILURE() << "U+" << kod << ": " << sonuc;
  }
  EXPECT_EQ(sayi, 0x10000u - 0x800u);
  EXPECT_EQ(farkli, 0u);
  // The script's set holds 25 such characters. Without this floor, two sides that both refused
  // everything would agree and pass.
  EXPECT_GT(eslesen, 20u);  // the white-space characters split it into two words
}

}  // namespace pelovard::arayuz::gorunumler
