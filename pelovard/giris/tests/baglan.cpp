// The viewer process's command line: target, password options and the password line
// read from standard input.
#include <array>
#include <cctype>
#include <sstream>

#include <fmt/format.h>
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

// The identity line the main window writes after the password: exactly the seed in
// hexadecimal, and the key it gives is the one the same seed gives; a viewer started
// by hand keeps asking the key store (no `--kimlik-stdin`: the line is not read).
TEST(Baglan, KimlikSatiri) {
  std::array<std::uint8_t, 32> tohum{};
  for (std::size_t i = 0; i < tohum.size(); ++i) tohum[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::string hex;
  for (const auto b : tohum) hex += fmt::format("{:02x}", b);
  const auto beklenen = cekirdek::kimlik::Kimlik::baytlardan(tohum).acik();

  struct Durum {
    std::string girdi;
    bool gecerli;
  };
  std::string buyuk = hex;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const Durum durumlar[] = {
      {hex + "\n", true},
      {hex, true},            // end of input without a line feed
      {hex + "\r\n", true},  // a "\r" before the line feed
      {buyuk + "\n", true},
      {"", false},            // nothing after the password
      {"\n", false},
      {hex.substr(0, 63) + "\n", false},
      {hex + "0\n", false},
      {" " + hex + "\n", false},
      {hex.substr(0, 62) + "zz\n", false},
      {hex.substr(0, 32) + "\n" + hex.substr(32) + "\n", false},
  };
  for (const auto& d : durumlar) {
    std::istringstream g(d.girdi);
    const auto r = pelovard::kimlik_satiri_oku(g);
    if (d.gecerli) {
      ASSERT_TRUE(r) << d.girdi;
      EXPECT_EQ(r->acik(), beklenen) << d.girdi;
    } else {
      ASSERT_FALSE(r) << d.girdi;
      EXPECT_EQ(r.error().mesaj, "standart girdide cihaz kimliği yok") << d.girdi;
    }
  }

  // Beside the password, from the window's flags only.
  std::istringstream iki(" pw \n" + hex + "\n");
  auto r = pelovard::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, iki);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(r->sifre, "pw");
  ASSERT_TRUE(r->kimlik);
  EXPECT_EQ(r->kimlik->acik(), beklenen);
  std::istringstream eksik("pw\n");
  r = pelovard::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, eksik);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "standart girdide cihaz kimliği yok");
  std::istringstream elle("pw\n" + hex + "\n");
  r = pelovard::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin"}, elle);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->kimlik);
  // Never from the command line: with `--sifre` nothing is read from standard input.
  std::istringstream bos(hex + "\n");
  r = pelovard::baglan_argumanlari({"baglan", "o@f", "--sifre", "pw", "--kimlik-stdin"}, bos);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->kimlik);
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
