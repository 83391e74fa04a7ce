// The executable's dispatch: which first word runs what, with which texts and statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"
#include "giris/komutlar.hpp"

namespace {
// Checks the command line at two levels: one table starts the real executable once per row and
// compares exit status, standard output and standard error, while the other tests call the parsing
// functions in-process. The usage text is held here as a second copy, so a change to the program's
// text needs the same change here. That copy is also the expected error output for every unknown
// first word. The link tests follow a link from raw text to a cleaned target, then to the complete
// start options.
constexpr const char* kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";
}

TEST(Kullanim, MetinTamOlarak) {
  EXPECT_EQ(pelovard::giris::kullanim, kullanim);
  // The size counts UTF-8 bytes, not characters: 11 + 54 + 54 for the three lines, with "ı" and
  // "ş" taking two bytes each.
  EXPECT_EQ(pelovard::giris::kullanim.size(), 119u);
}

TEST(Kullanim, YonlendirmeTablosu) {
  destek::GeciciEv ev;
  using A = std::vector<std::string>;
  struct Durum {
    A args;
    int durum;
    std::string cikti;
    std::string hata;
  };
  // The first word must match exactly, so a changed case or a stray space gives the usage text
  // with status 0. A recognised command that fails gives status 1 and a "Hata: " line. An invalid
  // byte is reported as such after "surum", but as the first word it is just another unknown word.
  const Durum durumlar[] = {
      {{"surum"}, 0, "1794833280\n", ""},
      {{"surum", "--fazla", "x"}, 0, "1794833280\n", ""},
      {{"version"}, 0, "pelovard 0.1.0 (1794833280)\n", ""},
      {{"--version", "x"}, 0, "pelovard 0.1.0 (1794833280)\n", ""},
      {{"kaldir"}, 1, "", "Hata: Kaldırma yalnız Windows'ta\n"},
      {{"hizmet"}, 1, "", "Hata: Hizmet yalnız Windows'ta\n"},
      {{"hizmet", "durum"}, 1, "", "Hata: Bu oturumda hizmete bağlanılamadı (kurulu: false)\n"},
      {{"hizmet", "yenile"}, 1, "", "Hata: Bu oturumda hizmete bağlanılamadı\n"},
      {{"hizmet", "kur"}, 1, "", "Hata: Hizmet yalnız Windows'ta\n"},
      {{"hizmet", "kur", "--veri", "/tmp/x"}, 1, "", "Hata: Hizmet yalnız Windows'ta\n"},
      {{"hizmet", "kaldir"}, 1, "", "Hata: Hizmet yalnız Windows'ta\n"},
      {{"hizmet", "baska"}, 1, "", "Hata: Hizmet yalnız Windows'ta\n"},
      {{"host", "--kalici-sifre-belirle", "kisa"}, 1, "", "Hata: Kalıcı şifre en az 8 karakter olmalı\n"},
      {{"baglan"}, 1, "", "Hata: kullanım: pelovard baglan <numara|ip> --sifre <şifre>\n"},
      {{"baglan", "123456789"}, 1, "", "Hata: --sifre gerekli\n"},
      {{"baglan", "123456789", "--sifre"}, 1, "", "Hata: --sifre gerekli\n"},
      {{"surum", "\xff"}, 1, "", "Hata: argüman UTF-8 metin değil\n"},
      // Not a mode: usage on standard error, status 0.
      {{"HOST"}, 0, "", kullanim},
      {{"Host"}, 0, "", kullanim},
      {{"host "}, 0, "", kullanim},
      {{" surum"}, 0, "", kullanim},
      {{"hosts"}, 0, "", kullanim},
      {{"Surum"}, 0, "", kullanim},
      {{"pano-kapali"}, 0, "", kullanim},
      {{"yok"}, 0, "", kullanim},
      {{""}, 0, "", kullanim},
      {{"\xff"}, 0, "", kullanim},
  };
  // The processes run side by side; each case is checked on its own.
  std::vector<std::future<destek::SurecSonucu>> sonuclar;
  for (const auto& d : durumlar) {
    A argv{PV_PELOVARD};
    argv.insert(argv.end(), d.args.begin(), d.args.end());
    // The explicit async policy starts each process at once; the default policy may defer the work
    // until get(). The lambda copies argv because the loop's own vector is gone before the thread
    // is done with it.
    sonuclar.push_back(std::async(std::launch::async, [argv] { return destek::calistir(argv); }));
  }
  for (std::size_t i = 0; i < std::size(durumlar); ++i) {
    const auto& d = durumlar[i];
    // Results are collected in table order, whichever process ends first, so index i pairs a row
    // with its own result. A future's get() may be called only once.
    const auto s = sonuclar[i].get();
    const auto ad = ::testing::PrintToString(d.args);
    EXPECT_EQ(s.durum, d.durum) << ad;
    EXPECT_EQ(s.cikti, d.cikti) << ad;
    EXPECT_EQ(s.hata, d.hata) << ad;
  }
}

TEST(Kullanim, Arg) {
  using A = std::vector<std::string>;
  struct Durum {
    A args;
    const char* ad;
    // nullopt means the flag is absent or has nothing after it; an empty string is a value that
    // was given.
    std::optional<std::string> beklenen;
  };
  // The first occurrence wins, and the next word is taken as the value even if it looks like a
  // flag: "--port --sinama" yields "--sinama". The search includes index 0 and is case-sensitive.
  const Durum durumlar[] = {
      {{"host", "--port", "7070"}, "--port", "7070"},
      {{"host", "--port", "1", "--port", "2"}, "--port", "1"},
      {{"host", "--port", "--sinama"}, "--port", "--sinama"},
      {{"host", "--port", ""}, "--port", ""},
      {{"host", "--port"}, "--port", std::nullopt},
      {{"host", "--port", "--port"}, "--port", "--port"},
      {{"--port", "x"}, "--port", "x"},
      {{"host", "--PORT", "1"}, "--port", std::nullopt},
      {{}, "--port", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(pelovard::arg(d.args, d.ad), d.beklenen) << ::testing::PrintToString(d.args);
}

TEST(Kullanim, Baglantilar) {
  // Leading schemes go first, then leading "baglan/" parts, both repeatedly; a scheme after
  // "baglan/" only loses its slashes. Percent codes are not decoded: "%20" leaves "20". The limit
  // of 80 applies after filtering: 40 spaces and 85 letters give 80 letters, where cutting first
  // would leave 40.
  const std::pair<std::string, std::string> durumlar[] = {
      {"pelovard://baglan/123 456 789/", "123456789"},
      {"pelovard://", ""},
      {"pelovard://pelovard://baglan/baglan/ ofis@firma.com:7070 //", "ofis@firma.com:7070"},
      {"pelovard://baglan/a_b!c%20d?e=f#g", "abc20defg"},
      {"pelovard://Baglan/x", "Baglanx"},
      {"pelovard://baglan/pelovard://x", "pelovard:x"},
      {"pelovard://baglan/çğü-ış", "-"},
      {"pelovard://" + std::string(100, '7'), std::string(80, '7')},
      {"pelovard://" + std::string(40, ' ') + std::string(85, 'a'), std::string(80, 'a')},
  };
  for (const auto& [baglanti, hedef] : durumlar) {
    EXPECT_EQ(pelovard::giris::baglanti_hedefi(baglanti), hedef) << baglanti;
  }
}

// A link gives the window a target and nothing else, whatever its text: the flags are
// those of a start without any, and a target that reads like a flag stays a target
// (which the window then refuses).
TEST(Kullanim, BaglantidanBayrakGelmez) {
  ::unsetenv("PELOVARD_SUNUCU");
  // Read after the variable is unset, so this baseline holds the server choice of a start with
  // neither flags nor environment.
  const auto bos = pelovard::arayuz::bayraklari_oku({});
  for (const char* baglanti : {"pelovard://--sinama", "pelovard://--sentetik", "pelovard://--arka",
                               "pelovard://--pano-kapali", "pelovard://--sunucu-yok", "pelovard://baglan/--port",
                               "pelovard://--devam", "pelovard://--hedef"}) {
    const auto b = pelovard::giris::baglanti_baslangici(baglanti);
    const std::string metin(std::string_view(baglanti).substr(std::string_view("pelovard://").size()));
    // 7 is the length of "baglan/", so "baglan/--port" must give the target "--port"; the other
    // texts must come through unchanged.
    EXPECT_EQ(b.hedef, metin.starts_with("baglan/") ? metin.substr(7) : metin) << baglanti;
    EXPECT_EQ(b.secenek.sinama, false) << baglanti;
    EXPECT_EQ(b.secenek.sentetik, false) << baglanti;
    EXPECT_EQ(b.secenek.pano, true) << baglanti;
    EXPECT_EQ(b.secenek.sunucu, bos.secenek.sunucu) << baglanti;
    EXPECT_EQ(b.secenek.port, 7070) << baglanti;
    EXPECT_EQ(b.arka, false) << baglanti;
    EXPECT_FALSE(b.devam_yolu) << baglanti;
  }
}
