// Secrets without a key store, and how the data key is worked out of a store's answer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;
using platform::AnahtarDeposu;
using sistem::Baytlar;

namespace {

// Chosen while globals are initialised, before the tests run. The table test below hands its own
// store to `anahtar_bul` and does not depend on this choice.
const bool kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

Baytlar b(std::string_view s) { return Baytlar(s.begin(), s.end()); }

using destek::oku;
using destek::yaz;
using destek::kip;

}  // namespace

// A new key is made only when the store says clearly that there is no item. A failed lookup or an
// unusable item gives no key and no write, since overwriting could destroy the key that existing
// files need. White space around the digits is ignored, but there must be exactly 64 of them.
TEST(VeriAnahtari, DepoYanitlarindanAnahtar) {
  using D = AnahtarDeposu::Durum;
  const std::string kucuk(64, 'a');
  struct Durum {
    const char* ad;
    D okuma;
    std::string metin;
    bool yazilabilir;
    bool anahtar_var;
    // Attempts count, not successes: the row whose store cannot be written still expects 1, and no
    // key is returned for it.
    int yazma;  // writes to the store expected
  };
  const Durum durumlar[] = {
      {"küçük harf", D::var, kucuk, true, true, 0},
      {"büyük harf ve satır sonu", D::var, std::string(64, 'A') + "\n", true, true, 0},
      {"boşluklu", D::var, "  " + kucuk + "\t", true, true, 0},
      {"62 hane", D::var, std::string(62, 'a'), true, false, 0},
      {"66 hane", D::var, std::string(66, 'a'), true, false, 0},
      {"onaltılık olmayan", D::var, std::string(63, 'a') + "g", true, false, 0},
      {"boş", D::var, "", true, false, 0},
      {"öğe yok: yeni anahtar", D::yok, "", true, true, 1},
      {"öğe yok, yazılamıyor", D::yok, "", false, false, 1},
      {"depo hatası", D::hata, "", true, false, 0},
  };
  for (const auto& d : durumlar) {
    // Shared by the store and the test, so the test can read what was written, and a second store
    // can be opened on the same contents.
    auto durum = std::make_shared<destek::DepoDurumu>();
    durum->okuma = d.okuma;
    durum->metin = d.metin;
    durum->yazilabilir = d.yazilabilir;
    destek::BellekDeposu depo(durum);
    const auto k = sistem::anahtar_bul(depo);
    EXPECT_EQ(k.has_value(), d.anahtar_var) << d.ad;
    EXPECT_EQ(durum->yazma_sayisi, d.yazma) << d.ad << ": kullanılamayan öğe değiştirilmez";
    // `string_view` makes this a comparison of text; two `const char*` would be compared by
    // address.
    if (d.ad == std::string_view("büyük harf ve satır sonu")) {
      ASSERT_TRUE(k);
      for (auto x : *k) EXPECT_EQ(x, 0xAA);
    }
    if (d.okuma == D::yok && d.yazilabilir) {
      // The new key is stored as 64 lower-case hex digits and is the key returned.
      ASSERT_EQ(durum->metin.size(), 64u);
      EXPECT_EQ(durum->metin.find_first_not_of("0123456789abcdef"), std::string::npos);
      // A later start, in effect: had the new key not been kept, this lookup would not return the
      // same one.
      destek::BellekDeposu tekrar(durum);
      EXPECT_EQ(sistem::anahtar_bul(tekrar), k);
    }
  }
}

// Without a key, protecting returns its input and tokens get no prefix. Data already tagged `PVM1`
// is different: it is an error, because passing it on would present ciphertext as the secret.
TEST(SistemAnahtarsiz, KoruVeCozDokunmaz) {
  ASSERT_TRUE(kuruldu);
  EXPECT_FALSE(sistem::veri_anahtari());
  for (const auto& v : {b(""), b("abc"), b("PVK1x")}) {
    EXPECT_EQ(sistem::koru(v), v);
    EXPECT_EQ(sistem::coz(v), v);
  }
  const auto r = sistem::coz(b("PVM1" + std::string(40, 'x')));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Anahtar Zinciri'ne ulaşılamadı");
  EXPECT_EQ(sistem::jeton_koru("jeton"), "jeton");
  EXPECT_EQ(sistem::jeton_coz("dp1:" + std::string("UFZNMQ==")), std::nullopt);
}

TEST(SistemAnahtarsiz, GizliDosyalarDuzAma0600) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "g.bin";
  ASSERT_TRUE(sistem::gizli_yaz(yol, b("düz")));
  EXPECT_EQ(oku(yol), "PVK1düz");
  EXPECT_EQ(kip(yol), 0600u);
  auto r = sistem::gizli_oku(yol);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri, b("düz"));
  // What counts as the best form depends on the key: `PVK1` with plain bytes asks for a rewrite
  // when a key exists, but not here. An untagged file still does, as the tag can be added without
  // a key.
  EXPECT_FALSE((*r)->yeniden_yaz) << "anahtar yokken daha iyi biçim yok";
  yaz(yol, "PVK1");
  r = sistem::gizli_oku(yol);
  // The tag alone is a file with empty content, not a missing or damaged one.
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->veri.empty());
  EXPECT_FALSE((*r)->yeniden_yaz);
  yaz(yol, "etiketsiz");
  r = sistem::gizli_oku(yol);
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE((*r)->yeniden_yaz) << "etiketsiz eski dosya anahtarsız da yeniden yazılır";
  // Protected earlier, unreadable now: an error, not plain data.
  yaz(yol, "PVK1PVM1" + std::string(40, 'x'));
  r = sistem::gizli_oku(yol);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "g.bin okunamadı: Anahtar Zinciri'ne ulaşılamadı");
}

// The password is stored without any tag, and the spaces at both ends must survive the round trip.
TEST(SistemAnahtarsiz, KaliciSifreDuzYazilirVeOkunur) {
  destek::GeciciEv ev;
  ASSERT_TRUE(sistem::kalici_sifre_kaydet(" boşluklu şifre "));
  const auto yol = sistem::veri_klasoru() / "kalici-sifre.bin";
  EXPECT_EQ(oku(yol), " boşluklu şifre ");
  EXPECT_EQ(kip(yol), 0600u);
  EXPECT_EQ(sistem::kalici_sifre_oku(), " boşluklu şifre ");
  // FF and FE never occur in UTF-8, so the file is taken as holding no password.
  yaz(yol, "\xff\xfe geçersiz");
  EXPECT_EQ(sistem::kalici_sifre_oku(), std::nullopt);
}

// Contents and mode are handled separately: with no key the bytes stay plain, yet access is still
// narrowed from 0644 to 0600.
TEST(SistemAnahtarsiz, GocAnahtarsizIcerigeDokunmazAmaKipiDaraltir) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "kayitli-sifreler.bin";
  yaz(yol, "düz");
  ::chmod(yol.c_str(), 0644);
  sistem::duz_sirlari_koru();
  EXPECT_EQ(oku(yol), "düz");
  EXPECT_EQ(kip(yol), 0600u);
}

// An absolute XDG_DATA_HOME wins and gets `PeloVard` appended; a relative one is passed over for
// the usual folder. With neither variable set the current directory is used. Asking for the path
// also creates the folder.
TEST(SistemAnahtarsiz, VeriKlasoru) {
  destek::GeciciEv ev;
  EXPECT_EQ(sistem::veri_klasoru(), ev.veri());
  EXPECT_EQ(kip(ev.veri()), 0700u);
  ::setenv("XDG_DATA_HOME", (ev.dizin() / "veri").c_str(), 1);
  EXPECT_EQ(sistem::veri_klasoru(), ev.dizin() / "veri" / "PeloVard");
  ::setenv("XDG_DATA_HOME", "goreli", 1);  // not absolute: ignored
  EXPECT_EQ(sistem::veri_klasoru(), ev.veri());
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  const auto eski = fs::current_path();
  // The last fallback is relative, so the test moves into its temporary directory first to keep
  // the new folder there, and moves back afterwards for the tests that follow.
  fs::current_path(ev.dizin());
  EXPECT_EQ(sistem::veri_klasoru(), fs::path(".") / "PeloVard");
  EXPECT_TRUE(fs::is_directory(ev.dizin() / "PeloVard"));
  fs::current_path(eski);
}

TEST(SistemAnahtarsiz, YalnizWindowsYanitlari) {
  EXPECT_EQ(sistem::yonetici_olarak_baslat("x").error().mesaj, "Yönetici yetkisi isteme yalnız Windows'ta");
  EXPECT_EQ(sistem::yonetici_olarak_calistir_bekle({}).error().mesaj, "Yalnız Windows'ta");
}

// Only web pages are handed to the desktop; the address reaches xdg-open as its one
// argument.
TEST(SistemAnahtarsiz, TarayicidaAc) {
  destek::GeciciEv ev;
  const auto kutu = ev.dizin() / "bin";
  fs::create_directories(kutu);
  const auto kayit = ev.dizin() / "acilan";
  {
    std::ofstream f(kutu / "xdg-open");
    f << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << kayit.string() << ".yeni && mv " << kayit.string() << ".yeni "
      << kayit.string() << "\n";
  }
  fs::permissions(kutu / "xdg-open", fs::perms::owner_all);
  // Copied into a string because the pointer from `getenv` may not outlive the `setenv` that
  // follows.
  const std::string eski_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (kutu.string() + ":" + eski_path).c_str(), 1);
  // Near misses are included: a longer scheme name, a single slash, and a leading dash that a
  // program could take for an option.
  for (const char* red : {"file:///etc/passwd", "javascript:alert(1)", "", "-http://x", "ftp://a", "httpx://a",
                          "http:/tek-egik", "/home/x", "smb://sunucu/pay"}) {
    const auto r = sistem::tarayicida_ac(red);
    ASSERT_FALSE(r) << red;
    EXPECT_TRUE(r.error().mesaj.starts_with("Tarayıcı açılamadı: ")) << r.error().mesaj;
  }
  // Refusal must come before the launch: none of these addresses may have reached the script.
  EXPECT_FALSE(fs::exists(kayit));
  // The scheme is matched in any letter case. The space and `$(id)` must arrive untouched as one
  // argument, which the leading `1|` in the record shows; a shell in between would split or expand
  // them.
  ASSERT_TRUE(sistem::tarayicida_ac("HTTPS://örnek.com/a b?x=$(id)"));
  // The record may appear after the call returns, so wait up to 500 times 10 ms, 5 seconds in all.
  for (int i = 0; i < 500 && !fs::exists(kayit); ++i) ::usleep(10000);
  EXPECT_EQ(oku(kayit), "1|HTTPS://örnek.com/a b?x=$(id)|");
  ::setenv("PATH", eski_path.c_str(), 1);
}
