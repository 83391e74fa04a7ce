// Secrets under a real Secret Service: a private session bus with its own unlocked
// gnome-keyring, checked from outside with secret-tool and an independent
// ChaCha20-Poly1305 (python3-cryptography).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* sifre = "kalıcı şifre 1";

using destek::oku;
using destek::kip;

class Anahtarlik : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"dbus-run-session", "gnome-keyring-daemon", "secret-tool", "python3"}) {
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    }
    calisma_ = ev_.dizin() / "calisma";
    fs::create_directory(calisma_);
    fs::permissions(calisma_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", calisma_.c_str(), 1);
  }

  // Runs a shell snippet in a private session bus whose keyring (kept in this test's
  // home) is unlocked first; $ARAC and $PELOVARD name the programs under test.
  destek::SurecSonucu oturumda(const std::string& betik) {
    const std::string tam =
        "printf %s test-parolasi | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 97\n"
        "ARAC='" PV_SISTEM_ARACI "'; PELOVARD='" PV_PELOVARD "'\n" + betik;
    auto r = destek::calistir({"dbus-run-session", "--", "sh", "-c", tam});
    // Only the programs' own lines: the private bus daemon may complain about limits.
    std::istringstream satirlar(r.hata);
    std::string satir, kalan;
    while (std::getline(satirlar, satir)) {
      if (!satir.starts_with("dbus-daemon[")) kalan += satir + "\n";
    }
    r.hata = kalan;
    return r;
  }

  std::string anahtar() {
    const auto r = oturumda("secret-tool lookup service 'Pelo Vard' account veri-anahtari");
    EXPECT_EQ(r.durum, 0) << r.hata;
    return r.cikti;
  }

  // The plain text of a protected form, deciphered by python3-cryptography.
  destek::SurecSonucu disaridan_coz(const std::string& hex, const fs::path& dosya) {
    return destek::calistir({"python3", "-c",
                             "import sys\n"
                             "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                             "k = bytes.fromhex(sys.argv[1]); d = open(sys.argv[2], 'rb').read()\n"
                             "assert d[:4] == b'PVM1', d[:4]\n"
                             "sys.stdout.buffer.write(ChaCha20Poly1305(k).decrypt(d[4:16], d[16:], None))\n",
                             hex, dosya.string()});
  }

  destek::GeciciEv ev_;
  fs::path calisma_;
};

}  // namespace

TEST_F(Anahtarlik, KaliciSifreAnahtarlaKorunur) {
  const auto r = oturumda("\"$ARAC\" kalici-kaydet '" + std::string(sifre) + "'");
  ASSERT_EQ(r.durum, 0) << r.hata;
  const auto hex = anahtar();
  ASSERT_EQ(hex.size(), 64u) << hex;
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;

  const auto dosya = ev_.veri() / "kalici-sifre.bin";
  EXPECT_EQ(oku(dosya).substr(0, 4), "PVM1");
  EXPECT_EQ(kip(dosya), 0600u);
  EXPECT_EQ(kip(ev_.veri()), 0700u);
  const auto acik = disaridan_coz(hex, dosya);
  ASSERT_EQ(acik.durum, 0) << acik.hata;
  EXPECT_EQ(acik.cikti, sifre);

  // Another process of the same user reads it back with the same key.
  const auto geri = oturumda("\"$ARAC\" kalici-oku");
  ASSERT_EQ(geri.durum, 0) << geri.hata;
  EXPECT_EQ(geri.cikti, sifre);
  EXPECT_EQ(anahtar(), hex) << "anahtar bir kez üretilir";
}

// The entry point protects a plain secret at start-up, before any mode runs.
TEST_F(Anahtarlik, BaslangicDuzSirriKorur) {
  const auto dosya = ev_.veri() / "kalici-sifre.bin";
  fs::create_directories(ev_.veri());
  std::ofstream(dosya) << sifre;
  const auto r = oturumda("\"$PELOVARD\" surum");
  ASSERT_EQ(r.durum, 0) << r.hata;
  EXPECT_EQ(r.cikti, "1794833280\n");
  const auto acik = disaridan_coz(anahtar(), dosya);
  ASSERT_EQ(acik.durum, 0) << acik.hata;
  EXPECT_EQ(acik.cikti, sifre);
  EXPECT_EQ(kip(dosya), 0600u);
}

// The identity was protected under a key that is gone (keyring lost, or no bus now):
// loading fails with the reason and the file stays byte for byte.
TEST_F(Anahtarlik, AnahtariKaybolanKimlikDokunulmadanKalir) {
  const auto ilk = oturumda("\"$ARAC\" kimlik");
  ASSERT_EQ(ilk.durum, 0) << ilk.hata;
  const auto dosya = ev_.veri() / "kimlik.bin";
  const auto icerik = oku(dosya);
  ASSERT_EQ(icerik.substr(0, 8), "PVK1PVM1");
  const auto ayni = oturumda("\"$ARAC\" kimlik");
  EXPECT_EQ(ayni.cikti, ilk.cikti) << "aynı anahtarla aynı kimlik";

  const auto bussuz = destek::calistir({PV_SISTEM_ARACI, "kimlik"});
  EXPECT_EQ(bussuz.durum, 1);
  EXPECT_EQ(bussuz.hata, "Hata: kimlik.bin okunamadı: Anahtar Zinciri'ne ulaşılamadı\n");
  EXPECT_EQ(oku(dosya), icerik);

  fs::remove_all(ev_.dizin() / ".local" / "share" / "keyrings");
  const auto yeni_anahtarlik = oturumda("\"$ARAC\" kimlik");
  EXPECT_EQ(yeni_anahtarlik.durum, 1);
  EXPECT_EQ(yeni_anahtarlik.hata,
            "Hata: kimlik.bin okunamadı: çözülemedi (başka bilgisayardan kopyalanmış olabilir)\n");
  EXPECT_EQ(oku(dosya), icerik);
}

// No session bus at all: secrets are plain, private and still read.
TEST_F(Anahtarlik, BussuzDuzAmaOzel) {
  const auto r = destek::calistir({PV_SISTEM_ARACI, "kalici-kaydet", sifre});
  ASSERT_EQ(r.durum, 0) << r.hata;
  const auto dosya = ev_.veri() / "kalici-sifre.bin";
  EXPECT_EQ(oku(dosya), sifre);
  EXPECT_EQ(kip(dosya), 0600u);
  const auto geri = destek::calistir({PV_SISTEM_ARACI, "kalici-oku"});
  EXPECT_EQ(geri.durum, 0);
  EXPECT_EQ(geri.cikti, sifre);
}
