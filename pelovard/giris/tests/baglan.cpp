// The viewer process's command line: target, password options and the password line
// read from standard input.
#include <sstream>

#include <gtest/gtest.h>

#include "giris/baglan.hpp"

namespace {

using pelovard::Argumanlar;

TEST(Baglan, SifreSatiri) {
  struct Durum {
    std::string girdi;
    std::string sifre;
  };
  const Durum durumlar[] = {
      {"pw\n", "pw"},
      {"  pw \r\n", "pw"},
      {"pw", "pw"},  // end of input without a line feed
      {"", ""},      // closed at once
      {"\n", ""},
      {"a b\nikinci satır\n", "a b"},            // only the first line, inner space kept
      {"\t\u00A0şifre\u3000\u2028\n", "şifre"},  // Unicode white space at both ends
      {"\u00A0\u00A0\n", ""},
      {"ş\u00A0ğ\n", "ş\u00A0ğ"},
  };
  for (const auto& d : durumlar) {
    std::istringstream g(d.girdi);
    const auto r = pelovard::sifre_satiri_oku(g);
    ASSERT_TRUE(r) << d.girdi;
    EXPECT_EQ(*r, d.sifre) << d.girdi;
  }
  std::istringstream bozuk("p\xFFw\n");
  EXPECT_FALSE(pelovard::sifre_satiri_oku(bozuk));
}

TEST(Baglan, Argumanlar) {
  struct Durum {
    Argumanlar args;
    std::string girdi;
    std::optional<std::pair<std::string, std::string>> beklenen;  // target, password
    std::string hata;
  };
  const Durum durumlar[] = {
      {{"baglan"}, "", std::nullopt, "kullanım: pelovard baglan <numara|ip> --sifre <şifre>"},
      {{"baglan", "1.2.3.4"}, "x\n", std::nullopt, "--sifre gerekli"},
      {{"baglan", "1.2.3.4", "--sifre"}, "", std::nullopt, "--sifre gerekli"},
      {{"baglan", "1.2.3.4", "--sifre", ""}, "", std::pair<std::string, std::string>{"1.2.3.4", ""}, ""},
      {{"baglan", " 123 456 789 ", "--sifre", " a "},
       "",
       std::pair<std::string, std::string>{" 123 456 789 ", " a "},
       ""},
      {{"baglan", "o@f", "--sifre", "a", "--sifre", "b"}, "", std::pair<std::string, std::string>{"o@f", "a"}, ""},
      // Standard input wins over --sifre, wherever the option stands.
      {{"baglan", "o@f", "--sifre", "a", "--sifre-stdin"},
       " s \n",
       std::pair<std::string, std::string>{"o@f", "s"},
       ""},
      {{"baglan", "o@f", "--sifre-stdin"}, "", std::pair<std::string, std::string>{"o@f", ""}, ""},
      {{"baglan", "o@f", "--SIFRE", "a"}, "", std::nullopt, "--sifre gerekli"},
      {{"baglan", "o@f", "--sifre-stdin"}, "\xC3\n", std::nullopt, "standart girdi geçerli UTF-8 metin değil"},
      // No target, or none that can name a computer: refused before anything is asked.
      {{"baglan", "--sifre-stdin", "o@f"}, "s", std::nullopt, "kullanım: pelovard baglan <numara|ip> --sifre <şifre>"},
      {{"baglan", "--sifre", "x"}, "", std::nullopt, "kullanım: pelovard baglan <numara|ip> --sifre <şifre>"},
      {{"baglan", "127.0.0.l:7070", "--sifre", "x"},
       "",
       std::nullopt,
       "9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın"},
      {{"baglan", "12345678", "--sifre", "x"},
       "",
       std::nullopt,
       "9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın"},
      {{"baglan", "-ofis@firma", "--sifre", "x"},
       "",
       std::nullopt,
       "9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın"},
  };
  for (const auto& d : durumlar) {
    std::istringstream g(d.girdi);
    const auto r = pelovard::baglan_argumanlari(d.args, g);
    const auto ad = ::testing::PrintToString(d.args);
    if (d.beklenen) {
      ASSERT_TRUE(r) << ad << ": " << r.error().mesaj;
      EXPECT_EQ(r->hedef, d.beklenen->first) << ad;
      EXPECT_EQ(r->sifre, d.beklenen->second) << ad;
    } else {
      ASSERT_FALSE(r) << ad;
      EXPECT_EQ(r.error().mesaj, d.hata) << ad;
    }
  }
}

}  // namespace
