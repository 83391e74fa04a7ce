// The update-signing tool against OpenSSL, its command-line errors, and the checks a
// signed version record must pass before the program believes it.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "cekirdek/sabitler.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/hex.hpp"
#include "destek/surec.hpp"
#include "guncelleme/guncelleme.hpp"
#include "temel/kodlama_metin.hpp"

namespace {

namespace fs = std::filesystem;
using pelovard::guncelleme::Surum;

using destek::oku;
using destek::yaz;

std::string hex_yaz(std::string_view b) {
  return pelovard::kodlama::hex_yaz(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

// Each test gets its own temporary folder, removed afterwards. `sodium_init` gives 0 the first
// time and 1 when it has already run, so both pass and only a negative result stops the test.
class GuncellemeAraci : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sodium_init() >= 0, true); }
  void TearDown() override { fs::remove_all(dizin_); }

  // Callers give just the subcommand and its arguments; the path of the built program goes in
  // front as the first argument.
  destek::SurecSonucu pelovard(std::vector<std::string> a) {
    a.insert(a.begin(), PV_PELOVARD);
    return destek::calistir(a);
  }
  // What OpenSSL makes of the same raw seed: the key as PKCS #8 DER.
  fs::path openssl_anahtari(const fs::path& tohum) {
    const auto der = dizin_ / "anahtar.der";
    const auto onek = destek::hex("302e020100300506032b657004220420");
    // The tool's key file is the bare 32-byte seed, which OpenSSL can't load as it is, so the
    // fixed header is put before it. The result is written again on each call, to the same file.
    yaz(der, std::string(onek.begin(), onek.end()) + oku(tohum));
    return der;
  }

  fs::path dizin_ = destek::gecici_dizin();
  destek::GeciciVeri veri_;
};

TEST_F(GuncellemeAraci, AnahtarOpensslinTurettigiAcikAnahtardir) {
  // Neither "yeni" nor "alt" exists yet, so this also shows that the tool makes missing parent
  // folders.
  const auto yol = dizin_ / "yeni" / "alt" / "guncelleme.anahtar";
  const auto ilk = pelovard({"guncelleme-anahtar", yol.string()});
  ASSERT_EQ(ilk.durum, 0) << ilk.hata;
  // The output is the public key: 32 bytes as 64 hex digits, and a line feed.
  ASSERT_EQ(ilk.cikti.size(), 65u);
  EXPECT_EQ(ilk.cikti.back(), '\n');
  struct stat st{};
  ASSERT_EQ(::stat(yol.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  const auto spki = dizin_ / "acik.der";
  const auto o = destek::calistir({"openssl", "pkey", "-inform", "DER", "-in", openssl_anahtari(yol).string(),
                                   "-pubout", "-outform", "DER", "-out", spki.string()});
  ASSERT_EQ(o.durum, 0) << o.hata;
  const std::string acik = oku(spki);
  // OpenSSL's public key file is a 12-byte header followed by the 32 key bytes, 44 in all. Cutting
  // off the first 12 leaves what the tool should have printed.
  ASSERT_EQ(acik.size(), 44u);
  EXPECT_EQ(ilk.cikti, hex_yaz(acik.substr(12)) + "\n");

  // A second run shows the same key and leaves the file as it was.
  const std::string tohum = oku(yol);
  const auto ikinci = pelovard({"guncelleme-anahtar", yol.string()});
  EXPECT_EQ(ikinci.durum, 0);
  EXPECT_EQ(ikinci.cikti, ilk.cikti);
  struct stat st2{};
  ASSERT_EQ(::stat(yol.c_str(), &st2), 0);
  EXPECT_EQ(oku(yol), tohum);
  // Equal contents alone would also be seen after a rewrite. The same inode rules out a
  // replacement by rename, and the unchanged modification time a write in place.
  EXPECT_EQ(st2.st_ino, st.st_ino);
  EXPECT_EQ(st2.st_mtim.tv_nsec, st.st_mtim.tv_nsec);
}

// Ed25519 signatures are deterministic: the same key and message give the same 64 bytes in any
// correct implementation. That is why the two outputs can be compared directly and not merely
// verified.
TEST_F(GuncellemeAraci, ImzaOpensslinImzasiylaBaytBaytAyni) {
  const auto anahtar = dizin_ / "anahtar";
  ASSERT_EQ(pelovard({"guncelleme-anahtar", anahtar.string()}).durum, 0);
  const auto imza_der = dizin_ / "imza.bin";
  // The exact bytes are signed: Turkish letters, the indentation and the final line feed.
  const std::vector<std::string> kayitlar = {
      "{\n  \"surum\": \"1.2.0 — güz\",\n  \"yapi\": 1794833281,\n  \"boyut\": 10,\n  \"sha256\": \"" +
          std::string(64, 'a') + "\",\n  \"notlar\": \"Düzeltmeler\"\n}\n",
      // Values the program refuses are still signed: the tool only needs a record.
      "[\"0\", 0, 0, \"kısa\"]",
  };
  for (const auto& metin : kayitlar) {
    const auto kayit = dizin_ / "surum.json";
    yaz(kayit, metin);
    const auto bizim = pelovard({"guncelleme-imzala", kayit.string(), anahtar.string()});
    ASSERT_EQ(bizim.durum, 0) << bizim.hata;
    // `-rawin` hands OpenSSL the message itself and not a ready-made digest, as the tool does with
    // the record file.
    const auto o = destek::calistir({"openssl", "pkeyutl", "-sign", "-rawin", "-keyform", "DER", "-inkey",
                                     openssl_anahtari(anahtar).string(), "-in", kayit.string(), "-out",
                                     imza_der.string()});
    ASSERT_EQ(o.durum, 0) << o.hata;
    const std::string ham = oku(imza_der);
    EXPECT_EQ(bizim.cikti, pelovard::kodlama::base64_yaz(ham) + "\n") << metin;
    // 64 signature bytes make 88 base64 characters including the padding, and the line feed is the
    // 89th.
    EXPECT_EQ(bizim.cikti.size(), 89u);
    EXPECT_EQ(pelovard({"guncelleme-imzala", kayit.string(), anahtar.string()}).cikti, bizim.cikti);
  }
}

TEST_F(GuncellemeAraci, KomutHatalari) {
  const auto anahtar = dizin_ / "anahtar";
  ASSERT_EQ(pelovard({"guncelleme-anahtar", anahtar.string()}).durum, 0);
  const auto kayit = dizin_ / "surum.json";
  yaz(kayit, R"({"surum":"1","yapi":2,"boyut":3,"sha256":"x"})");
  const auto kisa = dizin_ / "kisa";
  // One byte short and, below, one byte long: the two nearest sizes on either side of the required
  // 32.
  yaz(kisa, std::string(31, 'k'));
  const auto uzun = dizin_ / "uzun";
  yaz(uzun, std::string(33, 'u'));
  const auto bozuk = dizin_ / "bozuk.json";
  yaz(bozuk, R"({"surum":"1","yapi":2,"boyut":3})");
  const auto yinelenen = dizin_ / "yinelenen.json";
  yaz(yinelenen, R"({"surum":"1","yapi":2,"yapi":2,"boyut":3,"sha256":"x"})");
  const auto utf8_degil = dizin_ / "latin1.json";
  // 0xFC is "ü" in Latin-1 but can't occur in UTF-8, so the file fails as text before its fields
  // matter. The expected error therefore names the file and not the record.
  yaz(utf8_degil, "{\"surum\":\"g\xfcz\",\"yapi\":2,\"boyut\":3,\"sha256\":\"x\"}");
  const auto yok = dizin_ / "yok";

  struct Satir {
    std::vector<std::string> arg;
    std::string hata;  // the whole standard error, or its start when it ends in '*'
  };
  const std::vector<Satir> tablo = {
      {{"guncelleme-anahtar"}, "Hata: anahtar yolu gerekli\n"},
      {{"guncelleme-imzala"}, "Hata: kullanım: guncelleme-imzala <surum.json> <anahtar>\n"},
      {{"guncelleme-imzala", kayit.string()}, "Hata: kullanım: guncelleme-imzala <surum.json> <anahtar>\n"},
      {{"guncelleme-anahtar", kisa.string()}, "Hata: anahtar 32 bayt olmalı\n"},
      {{"guncelleme-anahtar", uzun.string()}, "Hata: anahtar 32 bayt olmalı\n"},
      {{"guncelleme-imzala", kayit.string(), uzun.string()}, "Hata: anahtar 32 bayt olmalı\n"},
      {{"guncelleme-imzala", bozuk.string(), anahtar.string()}, "Hata: sürüm bilgisi geçersiz\n"},
      {{"guncelleme-imzala", yinelenen.string(), anahtar.string()}, "Hata: sürüm bilgisi geçersiz\n"},
      {{"guncelleme-imzala", utf8_degil.string(), anahtar.string()}, "Hata: " + utf8_degil.string() + ": *"},
      {{"guncelleme-imzala", kayit.string(), yok.string()}, "Hata: " + yok.string() + ": No such file or directory\n"},
      {{"guncelleme-imzala", yok.string(), anahtar.string()}, "Hata: *"},
  };
  for (const auto& s : tablo) {
    const auto r = pelovard(s.arg);
    // Every row must end with status 1 and leave standard output empty, so a script that captures
    // the output never takes an error for a key or a signature.
    EXPECT_EQ(r.durum, 1) << s.arg.back();
    EXPECT_EQ(r.cikti, "") << s.arg.back();
    // The star isn't part of the message; it is cut off and the rest compared as a prefix, for
    // rows whose ending isn't fixed here.
    if (s.hata.ends_with('*')) {
      EXPECT_TRUE(r.hata.starts_with(s.hata.substr(0, s.hata.size() - 1))) << r.hata;
    } else {
      EXPECT_EQ(r.hata, s.hata);
    }
  }
  // Refused key files are left exactly as they were.
  EXPECT_EQ(oku(kisa), std::string(31, 'k'));
  EXPECT_EQ(oku(uzun), std::string(33, 'u'));
}

TEST_F(GuncellemeAraci, TohumBagUzerindenYaratilmaz) {
  // A link planted where the key should go: nothing is written where it points.
  const auto hedef = dizin_ / "baska" / "dosya";
  // The folder the link points to does exist, so a file could be created there. The refusal must
  // then come from the link itself and not from a missing folder.
  fs::create_directories(hedef.parent_path());
  const auto bag = dizin_ / "anahtar";
  fs::create_symlink(hedef, bag);
  auto r = pelovard::guncelleme::anahtar_uret(bag);
  EXPECT_FALSE(r);
  EXPECT_FALSE(fs::exists(hedef));

  // A folder in the way of the parent: the system's error, and no file.
  yaz(dizin_ / "dosya", "x");
  // The parent is a regular file here, so the path can't be walked and the key has nowhere to go.
  r = pelovard::guncelleme::anahtar_uret(dizin_ / "dosya" / "anahtar");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mesaj.find("Not a directory"), std::string::npos) << r.error().mesaj;
}

// ---- Verification of the signed record ---------------------------------------------

struct Anahtar {
  std::array<std::uint8_t, 32> acik{};
  std::array<std::uint8_t, 64> gizli{};
  // Makes a fresh random pair for each object, so two objects stand for two unrelated signers.
  // `sodium_init` has to run before the first one is built.
  Anahtar() { crypto_sign_keypair(acik.data(), gizli.data()); }
  std::string hex() const { return pelovard::kodlama::hex_yaz(acik); }
  // Signs exactly the bytes given, with nothing put before them, and returns the detached
  // signature as base64.
  std::string imzala(std::string_view m) const {
    std::array<std::uint8_t, 64> s{};
    crypto_sign_detached(s.data(), nullptr, reinterpret_cast<const std::uint8_t*>(m.data()), m.size(), gizli.data());
    return pelovard::kodlama::base64_yaz(s);
  }
};

// `belge` goes in as a string and not as nested JSON. The library escapes it, and the reader gets
// back the same bytes that were signed.
std::string yanit(std::string_view belge, std::string_view imza) {
  return nlohmann::json{{"belge", belge}, {"imza", imza}}.dump();
}

TEST(GuncellemeKaydi, ImzaVeKayitDenetimi) {
  ASSERT_GE(sodium_init(), 0);
  const Anahtar k;
  const Anahtar baska;
  const std::string ozet(64, 'c');
  const std::string belge = R"({"surum":"1.2.0","yapi":1794833281,"boyut":5,"sha256":")" + ozet + R"(","notlar":"n"})";
  const Surum beklenen{"1.2.0", 1794833281, 5, ozet, "n"};
  const std::string gecersiz(pelovard::guncelleme::imza_gecersiz_metni);

  struct Satir {
    const char* ad;
    std::string yanit;
    std::optional<Surum> kayit;  // else the error text
    std::string hata;
  };
  // Signs the text and wraps it in one step. Rows built this way carry a valid signature, so when
  // one is refused the cause lies in the record's contents.
  auto imzali = [&](const std::string& b) { return yanit(b, k.imzala(b)); };
  // The same values as `belge` with different spacing. Paired with the signature of the original
  // it must fail, which shows that the bytes are verified and not the parsed values.
  const std::string yeniden_dizili = "{\n  \"surum\": \"1.2.0\", \"yapi\": 1794833281, \"boyut\": 5, \"sha256\": \"" + ozet +
                                     "\", \"notlar\": \"n\"}";
  const std::string imza = k.imzala(belge);
  // The rows that pass cover differences that are tolerated, such as white space round the
  // signature, extra members and the array form. For the row without padding, the 88-character
  // signature loses its final "==" and 86 characters remain. Refused rows share one text, whether
  // the signature or a field is at fault.
  const std::vector<Satir> tablo = {
      {"doğru", imzali(belge), beklenen, ""},
      {"imza çevresinde boşluk ve satır sonu", yanit(belge, " \n" + imza + "\r\n "), beklenen, ""},
      {"fazla üyeler yok sayılır", R"({"x":1,"belge":)" + nlohmann::json(belge).dump() + R"(,"imza":")" + imza + "\"}",
       beklenen, ""},
      {"dizi biçimi, notlarsız", imzali(R"(["1.2.0",1794833281,5,")" + ozet + "\"]"),
       Surum{"1.2.0", 1794833281, 5, ozet, ""}, ""},
      {"büyük harfli özet de doğrulanır", imzali(R"({"surum":"1","yapi":1,"boyut":5,"sha256":")" + std::string(64, 'C') + "\"}"),
       Surum{"1", 1, 5, std::string(64, 'C'), ""}, ""},
      {"imzadan sonra yeniden dizilmiş", yanit(yeniden_dizili, imza), std::nullopt, gecersiz},
      {"başka anahtarla imzalı", yanit(belge, baska.imzala(belge)), std::nullopt, gecersiz},
      {"dolgusuz imza", yanit(belge, imza.substr(0, imza.size() - 2)), std::nullopt, gecersiz},
      {"imza yok", nlohmann::json{{"belge", belge}}.dump(), std::nullopt, gecersiz},
      {"belge metin değil", R"({"belge":{"surum":"1"},"imza":")" + imza + "\"}", std::nullopt, gecersiz},
      {"boyut 0", imzali(R"({"surum":"1","yapi":2,"boyut":0,"sha256":")" + ozet + "\"}"), std::nullopt, gecersiz},
      {"özet 63 karakter", imzali(R"({"surum":"1","yapi":2,"boyut":1,"sha256":")" + ozet.substr(1) + "\"}"),
       std::nullopt, gecersiz},
      {"yinelenen üye", imzali(R"({"surum":"1","yapi":2,"yapi":3,"boyut":1,"sha256":")" + ozet + "\"}"), std::nullopt,
       gecersiz},
      {"eksi yapı", imzali(R"({"surum":"1","yapi":-2,"boyut":1,"sha256":")" + ozet + "\"}"), std::nullopt, gecersiz},
      {"kesirli boyut", imzali(R"({"surum":"1","yapi":2,"boyut":1.0,"sha256":")" + ozet + "\"}"), std::nullopt,
       gecersiz},
      {"notlar null", imzali(R"({"surum":"1","yapi":2,"boyut":1,"sha256":")" + ozet + R"(","notlar":null})"),
       std::nullopt, gecersiz},
  };
  for (const auto& s : tablo) {
    const auto r = pelovard::guncelleme::imzali_kayit_oku(s.yanit, k.hex());
    if (s.kayit) {
      // A failed assertion leaves the test here, so the result is never dereferenced when it holds
      // an error.
      ASSERT_TRUE(r) << s.ad << ": " << r.error().mesaj;
      EXPECT_EQ(*r, *s.kayit) << s.ad;
    } else {
      ASSERT_FALSE(r) << s.ad;
      EXPECT_EQ(r.error().mesaj, s.hata) << s.ad;
    }
  }

  // A reply that is not JSON gives the reading error; an unusable key its own text.
  const auto html = pelovard::guncelleme::imzali_kayit_oku("<html>", k.hex());
  ASSERT_FALSE(html);
  EXPECT_NE(html.error().mesaj.find("at line 1 column 1"), std::string::npos) << html.error().mesaj;
  // The reply is correctly signed each time, so only the key can be the reason for refusal. The
  // first three are empty, not hex, and one byte short; the last two have the right length and
  // valid digits but are no usable public keys.
  for (const std::string& anahtar : {std::string(), std::string("zz") + k.hex().substr(2), k.hex().substr(2),
                                    std::string(64, '0') /* small order */,
                                    std::string("02") + std::string(62, '0') /* not on the curve */}) {
    const auto r = pelovard::guncelleme::imzali_kayit_oku(imzali(belge), anahtar);
    ASSERT_FALSE(r) << anahtar;
    EXPECT_EQ(r.error().mesaj, pelovard::guncelleme::anahtar_yok_metni) << anahtar;
  }
}

TEST(GuncellemeKaydi, YeniSurumKurali) {
  const auto bu = cekirdek::sabitler::yapi_numarasi;
  // Pins the build number the program was compiled with, so a change to that constant shows up
  // here by itself and not as a puzzling failure in the rows below.
  ASSERT_EQ(bu, 1794833280u);
  struct Satir {
    std::uint64_t yapi;
    bool yeni;
  };
  // Only a strictly greater number is new: 1794833281 is, while 1794833280 itself and 1794833279
  // are not. Zero and the largest 64-bit value check that the comparison doesn't wrap at either
  // end.
  for (const auto [yapi, yeni] : {Satir{bu, false}, Satir{bu + 1, true}, Satir{bu - 1, false}, Satir{0, false},
                                  Satir{std::numeric_limits<std::uint64_t>::max(), true}}) {
    EXPECT_EQ(pelovard::guncelleme::yeni_mi(Surum{"x", yapi, 1, std::string(64, 'a'), ""}, bu), yeni) << yapi;
  }
}

}  // namespace
