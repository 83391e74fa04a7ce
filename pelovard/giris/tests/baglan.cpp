// The viewer process's command line: target, password options and the password line
// read from standard input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <vector>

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
    const auto r = pelovard::giris::sifre_satiri_oku(g);
    ASSERT_TRUE(r) << d.girdi;
    EXPECT_EQ(*r, d.sifre) << d.girdi;
  }
  std::istringstream bozuk("p\xFFw\n");
  EXPECT_FALSE(pelovard::giris::sifre_satiri_oku(bozuk));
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
    const auto r = pelovard::giris::kimlik_satiri_oku(g);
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
  auto r = pelovard::giris::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, iki);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(r->sifre, "pw");
  ASSERT_TRUE(r->kimlik);
  EXPECT_EQ(r->kimlik->acik(), beklenen);
  std::istringstream eksik("pw\n");
  r = pelovard::giris::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, eksik);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "standart girdide cihaz kimliği yok");
  std::istringstream elle("pw\n" + hex + "\n");
  r = pelovard::giris::baglan_argumanlari({"baglan", "o@f", "--sifre-stdin"}, elle);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->kimlik);
  // Never from the command line: with `--sifre` nothing is read from standard input.
  std::istringstream bos(hex + "\n");
  r = pelovard::giris::baglan_argumanlari({"baglan", "o@f", "--sifre", "pw", "--kimlik-stdin"}, bos);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->kimlik);
}

// From a pipe as the main window writes it: the lines asked for, and only those, are
// taken from the descriptor (what follows stays there for its reader), the identity line
// after the password is not lost, and the buffer they passed through holds none of their
// bytes afterwards, whether they were taken or refused.
TEST(Baglan, StandartGirdiTamponuSilinir) {
  std::array<std::uint8_t, 32> tohum{};
  for (std::size_t i = 0; i < tohum.size(); ++i) tohum[i] = static_cast<std::uint8_t>(0xA0 + i);
  std::string hex;
  for (const auto b : tohum) hex += fmt::format("{:02x}", b);
  const auto acik = cekirdek::kimlik::Kimlik::baytlardan(tohum).acik();

  struct Durum {
    Argumanlar args;
    std::string yazilan;
    bool gecerli;
    bool kimlikli;
    std::string kalan;  // left in the pipe
  };
  const Durum durumlar[] = {
      {{"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, " gizli \n" + hex + "\nsonraki\n", true, true,
       "sonraki\n"},
      {{"baglan", "o@f", "--sifre-stdin"}, "gizli\n" + hex + "\n", true, false, hex + "\n"},
      {{"baglan", "o@f", "--sifre-stdin", "--kimlik-stdin"}, "gizli\n" + hex.substr(0, 60) + "\n" + hex + "\n", false,
       false, hex + "\n"},
      // Nothing is read for a password given on the command line.
      {{"baglan", "o@f", "--sifre", "gizli", "--kimlik-stdin"}, hex + "\n", true, false, hex + "\n"},
  };
  for (const auto& d : durumlar) {
    const auto ad = ::testing::PrintToString(d.args) + " " + d.yazilan.substr(0, 8);
    int boru[2];
    ASSERT_EQ(::pipe2(boru, O_CLOEXEC), 0);
    ASSERT_EQ(::write(boru[1], d.yazilan.data(), d.yazilan.size()), static_cast<ssize_t>(d.yazilan.size()));
    ::close(boru[1]);
    std::vector<char> tampon(4096, '#');
    const auto r = pelovard::giris::baglan_argumanlari(d.args, boru[0], tampon);
    EXPECT_TRUE(std::all_of(tampon.begin(), tampon.end(), [](char c) { return c == 0; })) << ad;
    std::string kalan(4096, '\0');
    const auto n = ::read(boru[0], kalan.data(), kalan.size());
    ::close(boru[0]);
    ASSERT_GE(n, 0);
    kalan.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(kalan, d.kalan) << ad;
    ASSERT_EQ(r.has_value(), d.gecerli) << ad;
    if (!r) continue;
    EXPECT_EQ(r->sifre, "gizli") << ad;
    ASSERT_EQ(r->kimlik.has_value(), d.kimlikli) << ad;
    if (d.kimlikli) {
      EXPECT_EQ(r->kimlik->acik(), acik) << ad;
    }
  }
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
    const auto r = pelovard::giris::baglan_argumanlari(d.args, g);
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
