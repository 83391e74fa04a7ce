// Settings file reading and writing, and the start-at-login entry.
#include "host/ayarlar.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;
using host::ayarlar::Ayarlar;

namespace {

// Initialised before any test body runs, so the key store is chosen ahead of its first use. The
// first test asserts the result, since a failure here could not be reported by itself.
const bool kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

using destek::oku;

}  // namespace

TEST(Ayarlar, OkumaKurallari) {
  ASSERT_TRUE(kuruldu);
  // The default for onay is false. A row that contains "onay": true and still expects v thus
  // proves that one bad value discards the whole file, not just its own key.
  const Ayarlar v;
  Ayarlar onayli;
  onayli.onay = true;
  Ayarlar uc;
  // Shorter than the 6 that saving enforces, and the lifetime is the largest 32-bit value.
  // Expecting both unchanged shows that reading checks types and range of the integer but does not
  // clamp.
  uc.sifre_uzunlugu = 3;
  uc.sifre_omru_dk = 4294967295u;
  uc.pano = false;
  struct Durum {
    std::string metin;
    Ayarlar beklenen;
  };
  // The rows probe both sides of a limit: 4294967295 is read, while 4294967296 no longer fits 32
  // bits and fails the file. Likewise 6.0 is refused though it is a whole number, because it is
  // written as a fraction.
  const Durum durumlar[] = {
      // Whole-file failures: every default.
      {"", v},
      {"null", v},
      {"\"onay\"", v},
      {"[]", v},
      {"{", v},
      {"{\"onay\": true} x", v},
      {"{\"onay\": true}{}", v},
      {"{\"onay\": true, \"onay\": true}", v},
      {"{\"onay\": true, \"pano\": true, \"pano\": false}", v},
      {"{\"onay\": true, \"x\": {\"a\": 1, \"a\": 2}}", v},
      {"{\"onay\": \"true\"}", v},
      {"{\"onay\": null}", v},
      {"{\"onay\": 1}", v},
      {"{\"onay\": true, \"sifre_uzunlugu\": \"8\"}", v},
      {"{\"onay\": true, \"sifre_uzunlugu\": -1}", v},
      {"{\"onay\": true, \"sifre_uzunlugu\": 6.5}", v},
      {"{\"onay\": true, \"sifre_uzunlugu\": 6.0}", v},
      {"{\"onay\": true, \"sifre_omru_dk\": 4294967296}", v},
      {"{\"onay\": true, \"sifre_omru_dk\": -1}", v},
      {"{\"onay\": true, \"sifre_omru_dk\": 1e2}", v},
      {"{\"onay\": true} // yorum", v},
      {"{\"onay\": true, \"ad\": \"\xff\"}", v},
      // Key by key: missing ones default, unknown ones ignored, values as read.
      {"{}", v},
      {"  {\"onay\": true}\n", onayli},
      {"{\"onay\": true, \"bilinmeyen\": [1, {\"b\": null}]}", onayli},
      {"{\"sifre_uzunlugu\": 3, \"sifre_omru_dk\": 4294967295, \"pano\": false}", uc},
  };
  // EXPECT lets the remaining rows run after a failure, and the printed text tells which row it
  // was.
  for (const auto& d : durumlar) EXPECT_EQ(host::ayarlar::metinden(d.metin), d.beklenen) << d.metin;
}

TEST(Ayarlar, KayitMetniVeSinirlar) {
  destek::GeciciEv ev;
  // Nothing has been saved yet: a missing file reads as the defaults and is not an error.
  EXPECT_EQ(host::ayarlar::oku(), Ayarlar{});
  ASSERT_TRUE(host::ayarlar::kaydet(Ayarlar{}));
  const auto yol = sistem::veri_klasoru() / "ayarlar.json";
  // Compares the exact text, so key order, indentation and the absence of a final newline are all
  // fixed by this test.
  EXPECT_EQ(oku(yol),
            "{\n"
            "  \"sifre_uzunlugu\": 6,\n"
            "  \"oturumdan_sonra_yenile\": true,\n"
            "  \"sifre_omru_dk\": 60,\n"
            "  \"onay\": false,\n"
            "  \"pano\": true,\n"
            "  \"dosya\": true,\n"
            "  \"yetki_istenebilir\": true,\n"
            "  \"yerel_ag\": true,\n"
            "  \"hesapla_sifresiz\": true\n"
            "}");
  // Each pair is the length given and the length stored. Saving clamps to 6 through 12, so 3
  // becomes 6 and 40 becomes 12, while 9 and both ends stay as they are.
  for (const auto& [verilen, yazilan] : {std::pair{3u, 6u}, {40u, 12u}, {9u, 9u}, {6u, 6u}, {12u, 12u}}) {
    Ayarlar a;
    a.sifre_uzunlugu = verilen;
    // Zero and false differ from the defaults of 60 and true, so reading them back shows that they
    // are stored as real values and not taken for missing ones.
    a.sifre_omru_dk = 0;
    a.yerel_ag = false;
    ASSERT_TRUE(host::ayarlar::kaydet(a));
    const auto okunan = host::ayarlar::oku();
    EXPECT_EQ(okunan.sifre_uzunlugu, yazilan) << verilen;
    EXPECT_EQ(okunan.sifre_omru_dk, 0u);
    EXPECT_FALSE(okunan.yerel_ag);
  }
  // The file is read as it is: a short length stays short until it is used.
  std::ofstream(yol) << "{\"sifre_uzunlugu\": 3}";
  EXPECT_EQ(host::ayarlar::oku().sifre_uzunlugu, 3u);
}

TEST(Baslangic, BaslaticiMetniKacisli) {
  const auto m = host::ayarlar::baslatici_metni("/opt/A & B/<x>/\"q\" $HOME `k` 100%/a\\b/pelovard");
  ASSERT_TRUE(m);
  // Two layers of escaping meet here. A quote in the path is first escaped for the quoted
  // argument, then that backslash is doubled for the entry's string value, so the file holds two
  // backslashes and the quote. A backslash in the path becomes four, and a percent sign is
  // doubled. The C++ literal doubles backslashes once more.
  EXPECT_EQ(*m,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Pelo Vard\n"
            "Exec=\"/opt/A & B/<x>/\\\\\"q\\\\\" \\\\$HOME \\\\`k\\\\` 100%%/a\\\\\\\\b/pelovard\" --arka\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // The entry is read line by line, so a line break in the path would split Exec; no text is
  // produced at all.
  EXPECT_FALSE(host::ayarlar::baslatici_metni("/a\nb"));
  // Bytes that are not UTF-8 become U+FFFD.
  const auto bozuk = host::ayarlar::baslatici_metni("/a\xff/p");
  ASSERT_TRUE(bozuk);
  EXPECT_NE(bozuk->find("Exec=\"/a\xef\xbf\xbd/p\" --arka"), std::string::npos);
}

// The entry passes the desktop's own validator, also with a path full of characters
// that need escaping.
TEST(Baslangic, MasaustuDogrulayicisindanGecer) {
  // Skips on machines without the tool, so its absence is not counted as a failure.
  if (!destek::program_var("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate yok";
  destek::GeciciEv ev;
  for (const char* yol : {"/usr/bin/pelovard", "/opt/A & B/<x>/\"q\" $HOME `k` 100%/a\\b/pelovard", "/ev/ğüşiöç/p"}) {
    const auto m = host::ayarlar::baslatici_metni(yol);
    ASSERT_TRUE(m);
    const auto dosya = ev.dizin() / "io.pelovard.PeloVard.desktop";
    std::ofstream(dosya) << *m;
    const auto r = destek::calistir({"desktop-file-validate", dosya.string()});
    EXPECT_EQ(r.durum, 0) << yol << "\n" << r.cikti << r.hata;
    // The exit status alone is not enough, since a remark can be printed with status zero. Any
    // output fails the test too.
    EXPECT_EQ(r.cikti + r.hata, "") << yol;
  }
}

TEST(Baslangic, AcKapa) {
  destek::GeciciEv ev;
  const auto yol = ev.dizin() / ".config" / "autostart" / "io.pelovard.PeloVard.desktop";
  // With no XDG_CONFIG_HOME in force, the path falls back to .config under the home folder.
  EXPECT_EQ(host::ayarlar::mac_baslatici(), yol);
  EXPECT_FALSE(host::ayarlar::baslangicta_mi());
  ASSERT_TRUE(host::ayarlar::baslangic_ayarla(true));
  EXPECT_TRUE(host::ayarlar::baslangicta_mi());
  const auto metin = oku(yol);
  // The entry must start the program that is running, which here is the test binary itself. The
  // plain comparison holds as long as its path needs no escaping.
  const auto program = fs::read_symlink("/proc/self/exe").string();
  EXPECT_NE(metin.find("Exec=\"" + program + "\" --arka\n"), std::string::npos) << metin;
  ASSERT_TRUE(host::ayarlar::baslangic_ayarla(false));
  EXPECT_FALSE(host::ayarlar::baslangicta_mi());
  EXPECT_TRUE(host::ayarlar::baslangic_ayarla(false)) << "iki kez kapatmak da başarı";

  ::setenv("XDG_CONFIG_HOME", (ev.dizin() / "yapilandirma").c_str(), 1);
  EXPECT_EQ(host::ayarlar::mac_baslatici(), ev.dizin() / "yapilandirma" / "autostart" / "io.pelovard.PeloVard.desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // With neither variable set there is no folder to name. The query then answers false, while
  // turning the entry on or off reports an error.
  EXPECT_EQ(host::ayarlar::mac_baslatici(), std::nullopt);
  EXPECT_FALSE(host::ayarlar::baslangicta_mi());
  // Turning it off fails as well, unlike the repeated switch-off above, which succeeds because the
  // folder is known and the entry is merely gone.
  for (bool acik : {true, false}) {
    const auto r = host::ayarlar::baslangic_ayarla(acik);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, "Ev klasörü bulunamadı");
  }
}
