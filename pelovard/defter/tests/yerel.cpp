// The local key store and the saved connection passwords, in a private home
// without a key store (the files then hold the plain form).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "defter/yerel.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;
using namespace pelovard::defter;
using platform::AnahtarDeposu;

namespace {

// Checks how a target's spelling becomes a lookup key, and how saved passwords and vault keys are
// kept in files of the private home. The key store is chosen during static initialisation, before
// any test runs, and is one that cannot be reached. Tests that touch the files first assert that
// this choice worked, then make their own temporary home.
const bool kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

// Returns the nine permission bits. If stat fails, the zeroed struct gives 0, so the caller's
// comparison fails as well.
unsigned kip(const fs::path& p) {
  struct stat s {};
  EXPECT_EQ(::stat(p.c_str(), &s), 0) << p;
  return s.st_mode & 0777;
}

TEST(DefterYerel, YerelAnahtarTablosu) {
  struct Durum {
    const char* hedef;
    const char* anahtar;
  };
  // Nine digits lose their spaces and dashes, but ten digits stay text with their spaces kept.
  // Other targets are trimmed and lower-cased by the general Unicode rules, not the Turkish ones:
  // "I" becomes "i", and "İ" becomes "i" plus a combining dot (CC 87).
  const Durum durumlar[] = {
      {"123 456 789", "123456789"},
      {" 123-456-789 ", "123456789"},
      {"123456789", "123456789"},
      {"1234 567 890", "1234 567 890"},
      {"  Sunucu.ŞİRKET.Example  ", "sunucu.\xC5\x9Fi\xCC\x87rket.example"},
      {"IŞIK", "işik"},
      {"012345678", "012345678"},
      {"\tAbc\n", "abc"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(yerel_anahtar(d.hedef), d.anahtar) << d.hedef;
}

TEST(DefterYerel, KayitliSifreler) {
  ASSERT_TRUE(kuruldu);
  destek::GeciciEv ev;
  EXPECT_TRUE(yerel_sifreler().empty());
  ASSERT_TRUE(yerel_sifre_yaz("  Sunucu.Example ", std::string("s1")));
  ASSERT_TRUE(yerel_sifre_yaz("123 456 789", std::string("s2")));
  const auto dosya = ev.veri() / "kayitli-sifreler.bin";
  // Just the owner may read or write the file.
  EXPECT_EQ(kip(dosya), 0600u);
  EXPECT_EQ(yerel_sifre("sunucu.example"), "s1");
  EXPECT_EQ(yerel_sifre("123456789"), "s2");
  // Reading normalises the target as writing does, so any spelling of the number finds the
  // password.
  EXPECT_EQ(yerel_sifre("123-456-789"), "s2");
  EXPECT_FALSE(yerel_sifre("başka"));

  // Replacing and removing; removing what is not there changes nothing.
  ASSERT_TRUE(yerel_sifre_yaz("SUNUCU.EXAMPLE", std::string("s3")));
  EXPECT_EQ(yerel_sifre("sunucu.example"), "s3");
  const auto once = yerel_sifreler();
  // A null password means removal.
  ASSERT_TRUE(yerel_sifre_yaz("yok", std::nullopt));
  EXPECT_EQ(yerel_sifreler(), once);
  ASSERT_TRUE(yerel_sifre_yaz("123456789", std::nullopt));
  ASSERT_TRUE(yerel_sifre_yaz("sunucu.example", std::nullopt));
  // Removing the last password leaves an empty record in place; yerel_sifreleri_sil is what
  // deletes the file.
  EXPECT_TRUE(fs::exists(dosya));
  EXPECT_TRUE(yerel_sifreler().empty());

  // A broken file reads as empty and is replaced by the next write.
  std::ofstream(dosya, std::ios::binary | std::ios::trunc) << "{bozuk";
  EXPECT_TRUE(yerel_sifreler().empty());
  ASSERT_TRUE(yerel_sifre_yaz("a", std::string("b")));
  EXPECT_EQ(yerel_sifreler(), (std::map<std::string, std::string>{{"a", "b"}}));
  yerel_sifreleri_sil();
  EXPECT_FALSE(fs::exists(dosya));
  // Deleting again with no file present must do no harm.
  yerel_sifreleri_sil();
}

TEST(DefterYerel, AnahtarDeposu) {
  ASSERT_TRUE(kuruldu);
  destek::GeciciEv ev;
  EXPECT_EQ(anahtarlar_oku("f1"), Anahtarlar{});

  Anahtarlar a;
  // 43 letters and one "=" are 44 base64 characters: 11 groups of 3 bytes less one for the
  // padding, so 32 bytes, the length b64_anahtar accepts below.
  a.firma = SurumluAnahtar{3, std::string(44, 'A').replace(43, 1, "=")};
  a.gruplar["g"] = {1, "QkJC"};
  anahtarlar_yaz("f1", a);
  // Writing also puts the company id into the caller's object, which lets the comparison after the
  // read hold.
  EXPECT_EQ(a.firma_id, "f1");
  const auto dosya = ev.veri() / "defter-anahtarlari.bin";
  EXPECT_EQ(kip(dosya), 0600u);
  EXPECT_EQ(anahtarlar_oku("f1"), a);
  // Another company's record reads as empty, and its write replaces the file.
  EXPECT_EQ(anahtarlar_oku("f2"), Anahtarlar{});
  Anahtarlar b;
  b.firma = SurumluAnahtar{1, "x"};
  anahtarlar_yaz("f2", b);
  // The file holds one company at a time, so writing f2 has dropped the keys of f1.
  EXPECT_EQ(anahtarlar_oku("f1"), Anahtarlar{});
  EXPECT_TRUE(anahtarlar_oku("f2").gruplar.empty());

  // Valid JSON of the wrong shape is treated like a missing record, not as an error.
  std::ofstream(dosya, std::ios::binary | std::ios::trunc) << "[]";
  EXPECT_EQ(anahtarlar_oku("f2"), Anahtarlar{});
  anahtarlari_unut();
  EXPECT_FALSE(fs::exists(dosya));
  anahtarlari_unut();

  EXPECT_TRUE(b64_anahtar(a.firma->second));
  EXPECT_FALSE(b64_anahtar("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="));  // 31 bytes
  EXPECT_FALSE(b64_anahtar(std::string(44, 'A')));  // 33 bytes
  EXPECT_FALSE(b64_anahtar("bozuk"));
}

}  // namespace
