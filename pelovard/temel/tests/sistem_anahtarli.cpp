// Secrets with a data key: the key store holds a usable key for the whole program.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;
using sistem::Baytlar;

namespace {

// Stored the way a person might have typed it: upper case with a line end.
constexpr const char* anahtar_hex = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F\n";

// Runs while the program's globals are initialised, so the store is in place before a test first
// asks for the key. The first test checks the flag, since nothing can be reported from here.
const bool kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::bellekte(anahtar_hex));

Baytlar b(std::string_view s) { return Baytlar(s.begin(), s.end()); }

using destek::oku;
using destek::yaz;
using destek::kip;

// A protected form made under another key, as a file copied from another computer.
std::string baska_anahtarla(std::string_view acik) {
  // Thirty-two bytes of 0x55, which cannot equal the stored key 00 to 1F.
  std::array<std::uint8_t, 32> k{};
  k.fill(0x55);
  // Tag and nonce come first, and the nonce is then handed to the cipher from this same string,
  // four bytes in. A fixed nonce is enough for test data.
  std::string cikti = "PVM1" + std::string(12, '\x07');
  // Sixteen bytes longer than the input because the cipher appends its authentication tag; a
  // shorter buffer would be written past its end.
  std::string sifreli(acik.size() + 16, '\0');
  unsigned long long n = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sifreli.data()), &n,
                                            reinterpret_cast<const unsigned char*>(acik.data()), acik.size(),
                                            nullptr, 0, nullptr,
                                            reinterpret_cast<const unsigned char*>(cikti.data() + 4), k.data());
  return cikti + sifreli;
}

}  // namespace

// The stored digits run 00, 01, 02 up to 1F, so byte i of the key must be i. That also shows that
// upper-case digits and the line end do not spoil the key.
TEST(SistemAnahtarli, AnahtarDepodakiMetindenGelir) {
  ASSERT_TRUE(kuruldu);
  const auto& k = sistem::veri_anahtari();
  ASSERT_TRUE(k);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ((*k)[i], i);
}

// The protected form is the tag (4 bytes), a nonce (12), the text at its own length, and the
// authentication tag (16). Empty input therefore still grows to 32 bytes and is distinguishable
// from no data.
TEST(SistemAnahtarli, KoruVeCoz) {
  for (const auto& girdi : {b(""), b("a"), b(std::string(1000, 'x'))}) {
    const auto k1 = sistem::koru(girdi);
    const auto k2 = sistem::koru(girdi);
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(k1->size(), 4 + 12 + girdi.size() + 16);
    EXPECT_EQ(std::string(k1->begin(), k1->begin() + 4), "PVM1");
    // Same key and same input: only a fresh nonce can make the two results differ.
    EXPECT_NE(*k1, *k2) << "her çağrıda yeni nonce";
    const auto c = sistem::coz(*k1);
    ASSERT_TRUE(c) << c.error().mesaj;
    EXPECT_EQ(*c, girdi);
  }
}

// What does not begin with the full `PVM1` tag is taken as plain data and returned unchanged.
// Behind the tag, 11 bytes cannot hold a nonce and give "bozuk veri"; 12 bytes of nonce with 15
// more, one short of an authentication tag, give the same error as a wrong key.
TEST(SistemAnahtarli, CozHatalari) {
  struct Durum {
    std::string veri;
    std::string beklenen;  // error text, or "=" for the input unchanged
  };
  auto bozulmus = *sistem::koru(b("gizli"));
  // Flips one bit in the authentication tag; the length stays right, so only the cipher's check
  // can notice.
  bozulmus.back() ^= 1;
  const Durum durumlar[] = {
      {"PVM", "="},
      {"", "="},
      {"ABCD" + std::string(40, 'x'), "="},
      {"PVM1" + std::string(11, 'n'), "bozuk veri"},
      {"PVM1" + std::string(12, 'n') + std::string(15, 'c'), "çözülemedi (başka bilgisayardan kopyalanmış olabilir)"},
      {std::string(bozulmus.begin(), bozulmus.end()), "çözülemedi (başka bilgisayardan kopyalanmış olabilir)"},
      {baska_anahtarla("gizli"), "çözülemedi (başka bilgisayardan kopyalanmış olabilir)"},
  };
  for (const auto& d : durumlar) {
    const auto r = sistem::coz(b(d.veri));
    if (d.beklenen == "=") {
      ASSERT_TRUE(r) << d.veri;
      EXPECT_EQ(*r, b(d.veri));
    } else {
      ASSERT_FALSE(r) << d.veri;
      EXPECT_EQ(r.error().mesaj, d.beklenen);
    }
  }
}

// `yeniden_yaz` tells the caller that the file is not in the best form available. With a key at
// hand that holds for both tagged plain files and untagged ones; only a protected body behind
// `PVK1` is left as it is.
TEST(SistemAnahtarli, GizliDosyaOkuma) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "x.bin";
  struct Durum {
    std::string icerik;
    std::string beklenen;
    bool yeniden_yaz;
  };
  const auto korunmus = *sistem::koru(b("tohum"));
  const Durum durumlar[] = {
      {"PVK1", "", true},                                              // plain secret file, key now there
      {"PVK1duz", "duz", true},
      {"eski düz", "eski düz", true},                                  // legacy file without the tag
      {"PV", "PV", true},
      {"PVK1" + std::string(korunmus.begin(), korunmus.end()), "tohum", false},
  };
  for (const auto& d : durumlar) {
    yaz(yol, d.icerik);
    const auto r = sistem::gizli_oku(yol);
    // Two layers: the outer one says whether reading worked, the inner one whether there was a
    // file at all.
    ASSERT_TRUE(r && *r) << d.icerik;
    EXPECT_EQ((*r)->veri, b(d.beklenen)) << d.icerik;
    EXPECT_EQ((*r)->yeniden_yaz, d.yeniden_yaz) << d.icerik;
  }
  fs::remove(yol);
  // A missing file is no error: the result succeeds and holds nothing.
  const auto yok = sistem::gizli_oku(yol);
  ASSERT_TRUE(yok);
  EXPECT_FALSE(*yok);
}

TEST(SistemAnahtarli, GizliYazKorurVe0600Yazar) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "g.bin";
  ASSERT_TRUE(sistem::gizli_yaz(yol, b("içerik")));
  const auto icerik = oku(yol);
  // Two tags in a row: `PVK1` marks the secret file, `PVM1` begins the protected body inside it.
  EXPECT_EQ(icerik.substr(0, 8), "PVK1PVM1");
  EXPECT_EQ(kip(yol), 0600u);
  EXPECT_EQ(kip(sistem::veri_klasoru()), 0700u);
  const auto r = sistem::gizli_oku(yol);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->veri, b("içerik"));
  EXPECT_FALSE((*r)->yeniden_yaz);
}

// One plain, one empty and one already protected file go through the same call. These files carry
// the protected form directly, without the `PVK1` file tag.
TEST(SistemAnahtarli, GocDuzDosyalariKorurKorunmuslaraDokunmaz) {
  destek::GeciciEv ev;
  const auto klasor = sistem::veri_klasoru();
  const auto korunmus = sistem::koru(b("zaten"));
  yaz(klasor / "kalici-sifre.bin", "düz şifre");
  yaz(klasor / "defter-anahtarlari.bin", "");
  yaz(klasor / "kayitli-sifreler.bin", std::string(korunmus->begin(), korunmus->end()));
  ::chmod((klasor / "kalici-sifre.bin").c_str(), 0644);
  sistem::duz_sirlari_koru();
  const auto sifre = oku(klasor / "kalici-sifre.bin");
  EXPECT_EQ(sifre.substr(0, 4), "PVM1");
  EXPECT_EQ(kip(klasor / "kalici-sifre.bin"), 0600u);
  EXPECT_EQ(sistem::kalici_sifre_oku(), "düz şifre");
  EXPECT_EQ(oku(klasor / "defter-anahtarlari.bin").size(), 4u + 12 + 16) << "boş dosya da korunur";
  // Protecting again would take a new nonce and change the bytes, so equality shows that the file
  // was skipped.
  EXPECT_EQ(oku(klasor / "kayitli-sifreler.bin"), std::string(korunmus->begin(), korunmus->end()));
}

// Saving nothing deletes the stored password, and may be repeated. Reading has no error of its
// own: a missing file and one protected under another key both come back as no password.
TEST(SistemAnahtarli, KaliciSifre) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "kalici-sifre.bin";
  // Seven characters, one too few; the refusal comes before anything is written, so no file
  // appears.
  const auto kisa = sistem::kalici_sifre_kaydet("1234567");
  ASSERT_FALSE(kisa);
  EXPECT_EQ(kisa.error().mesaj, "Kalıcı şifre en az 8 karakter olmalı");
  EXPECT_FALSE(fs::exists(yol));
  // Eight characters, eleven bytes.
  ASSERT_TRUE(sistem::kalici_sifre_kaydet("şşş12345"));
  EXPECT_EQ(oku(yol).substr(0, 4), "PVM1");
  EXPECT_EQ(kip(yol), 0600u);
  EXPECT_EQ(sistem::kalici_sifre_oku(), "şşş12345");
  ASSERT_TRUE(sistem::kalici_sifre_kaydet(std::nullopt));
  EXPECT_FALSE(fs::exists(yol));
  EXPECT_TRUE(sistem::kalici_sifre_kaydet(std::nullopt)) << "olmayan şifreyi silmek de başarı";
  EXPECT_EQ(sistem::kalici_sifre_oku(), std::nullopt);
  yaz(yol, baska_anahtarla("başkasının şifresi"));
  EXPECT_EQ(sistem::kalici_sifre_oku(), std::nullopt);
}

TEST(SistemAnahtarli, Jetonlar) {
  const auto j = sistem::jeton_koru("cihaz-jetonu");
  ASSERT_TRUE(j.starts_with("dp1:")) << j;
  EXPECT_NE(j, sistem::jeton_koru("cihaz-jetonu"));
  EXPECT_EQ(sistem::jeton_coz(j), "cihaz-jetonu");
  // A token without the `dp1:` prefix is passed through as it is, so tokens stored in plain form
  // stay usable. Once the prefix is there, failure gives no value and never the raw text.
  EXPECT_EQ(sistem::jeton_coz("eski-duz-jeton"), "eski-duz-jeton");
  EXPECT_EQ(sistem::jeton_coz(""), "");
  // Broken Base64 (no padding, foreign characters), plain bytes behind the prefix, a
  // damaged protected form.
  auto bozuk = j;
  // Index 10 lies behind the four-character prefix, so the prefix still matches. Choosing between
  // `A` and `B` guarantees a real change that is still valid Base64.
  bozuk[10] = bozuk[10] == 'A' ? 'B' : 'A';
  for (const std::string& s : {std::string("dp1:"), std::string("dp1:QUJD"), j.substr(0, j.size() - 1),
                               std::string("dp1:*****"), bozuk}) {
    EXPECT_EQ(sistem::jeton_coz(s), std::nullopt) << s;
  }
}

// An identity file protected under a key other than this computer's: an error, and the
// file stays byte for byte.
TEST(SistemAnahtarli, CozulemeyenKimlikDegistirilmez) {
  destek::GeciciEv ev;
  const auto yol = kimlik_dosyasi();
  const std::string icerik = "PVK1" + baska_anahtarla(std::string(32, 'k'));
  yaz(yol, icerik);
  const auto k = kimlik_yukle(yol);
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().mesaj, "kimlik.bin okunamadı: çözülemedi (başka bilgisayardan kopyalanmış olabilir)");
  EXPECT_EQ(oku(yol), icerik);
  // The first 32 bytes of the file text only fill the fixed-size argument; signing has to fail
  // because the identity cannot be loaded.
  EXPECT_FALSE(kimlikle_imzala(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(icerik.data()), 32),
                               std::span<const std::uint8_t>()));
  EXPECT_EQ(oku(yol), icerik);
}

// Loading has a side effect: a bare 32-byte seed is rewritten in protected form with mode 0600.
// The public key must match the one made straight from the seed, both on that first load and on
// the second, which reads the new form.
TEST(SistemAnahtarli, EskiDuzKimlikKorunarakYenidenYazilir) {
  destek::GeciciEv ev;
  const auto yol = kimlik_dosyasi();
  const std::string tohum(32, '\x11');
  yaz(yol, tohum);
  const auto k = kimlik_yukle(yol);
  ASSERT_TRUE(k);
  const auto beklenen = cekirdek::kimlik::Kimlik::baytlardan(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(tohum.data()), 32));
  EXPECT_EQ(k->acik(), beklenen.acik());
  EXPECT_EQ(oku(yol).substr(0, 8), "PVK1PVM1");
  EXPECT_EQ(kip(yol), 0600u);
  const auto tekrar = kimlik_yukle(yol);
  ASSERT_TRUE(tekrar);
  EXPECT_EQ(tekrar->acik(), beklenen.acik());
}
