// The account record "hesap.json" and the protected device token, with a data key.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/gorunen_ad.hpp"
#include "hesap/hesap.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;
using namespace pelovard::hesap;

namespace {

// Runs while the program starts, before any test can ask for the key. An initializer cannot fail a
// test, so the result is kept for the tests to assert.
const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('7'));

// The member "fazla" belongs to no known field: reading must tolerate it, and the stored text must
// still contain it.
constexpr const char* belge = R"({"firmaId":"f1","firma":"Firma","kullanici":{"ad":"Ayşe","eposta":"a@b.c"},"cihaz":"00ff","fazla":1})";

using destek::oku;
// Writes into an existing file in place, which keeps its inode and mode. A replacement by the code
// under test can thus be told apart from this.
void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}
struct stat durum(const fs::path& p) {
  // Zeroed first, so a missing file shows mode 0 and fails a comparison instead of giving leftover
  // values.
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st;
}

// "dp1:" of a protected form made under another computer's key.
std::string baska_bilgisayarin_jetonu() {
  std::array<std::uint8_t, 32> k{};
  k.fill(0x55);
  // The layout is a 4-byte mark, a 12-byte nonce and then the ciphertext. The encryption below
  // reads the nonce from this same string at offset 4, so the stored nonce is the one used.
  std::string korunmus = "PVM1" + std::string(12, '\x07');
  const std::string acik = "jeton";
  // 16 bytes more than the plain text for the authentication tag: 5 + 16 = 21.
  std::string sifreli(acik.size() + 16, '\0');
  unsigned long long n = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sifreli.data()), &n,
                                            reinterpret_cast<const unsigned char*>(acik.data()), acik.size(), nullptr,
                                            0, nullptr, reinterpret_cast<const unsigned char*>(korunmus.data() + 4),
                                            k.data());
  // The view refers to a temporary string, which lives until the end of this statement and so
  // outlasts the encoding.
  return "dp1:" + kodlama::base64_yaz(std::string_view(korunmus + sifreli));
}

TEST(HesapKaydi, KaydetBicimiVeIzinleri) {
  ASSERT_TRUE(anahtar_kuruldu);
  destek::GeciciVeri ev;
  const auto yol = ev.veri() / "hesap.json";
  // An old file with the wider mode 0644 is put in place first. The mode 0600 found later can then
  // not be inherited from it, and the saved inode number shows whether the file was replaced.
  yaz(yol, "eski");
  ::chmod(yol.c_str(), 0644);
  const auto eski_dugum = durum(yol).st_ino;

  const auto h = hesap::kaydet({"düz-jeton", belge, "imza\"metni"});
  ASSERT_TRUE(h) << h.error().mesaj;
  // The returned record holds the plain token; only the file holds the protected form.
  EXPECT_EQ(h->jeton, "düz-jeton");
  EXPECT_EQ(h->belge.firma, "Firma");
  const std::string metin = oku(yol);
  // Two-space pretty form, members in this order, no final line break.
  const std::string bas = "{\n  \"jeton\": \"dp1:";
  ASSERT_EQ(metin.substr(0, bas.size()), bas) << metin;
  // The protected token is skipped by looking for its end, and everything after it is compared
  // exactly. The document is stored as a JSON string, with its quotes escaped, not as a nested
  // object.
  const auto jeton_sonu = metin.find("\",\n  \"belge\": ");
  ASSERT_NE(jeton_sonu, std::string::npos);
  EXPECT_EQ(metin.substr(jeton_sonu), "\",\n  \"belge\": " + nlohmann::json(belge).dump() +
                                          ",\n  \"imza\": \"imza\\\"metni\"\n}");
  EXPECT_FALSE(metin.find("düz-jeton") != std::string::npos);
  // Replaced by rename (a new file), readable by its owner only.
  EXPECT_EQ(durum(yol).st_mode & 07777, 0600);
  EXPECT_NE(durum(yol).st_ino, eski_dugum);
  // The new file is the directory's only entry, so no temporary file stays behind after saving.
  EXPECT_EQ(std::distance(fs::directory_iterator(ev.veri()), fs::directory_iterator()), 1);

  // The qualified name is needed here: plain oku means the file reader from destek, whose using
  // declaration hides the one in hesap.
  const auto geri = hesap::oku();
  ASSERT_TRUE(geri);
  EXPECT_EQ(geri->jeton, "düz-jeton");
  // The document comes back byte for byte, including the member that was not understood.
  EXPECT_EQ(geri->belge_metni, belge);
  EXPECT_EQ(geri->imza, "imza\"metni");
  EXPECT_EQ(geri->belge.kullanici, (hesap::Kullanici{"Ayşe", "a@b.c"}));

  // Without a token the member is null.
  ASSERT_TRUE(hesap::kaydet({std::nullopt, belge, "i"}));
  EXPECT_EQ(oku(yol).substr(0, 20), "{\n  \"jeton\": null,\n ");
  EXPECT_EQ(hesap::oku()->jeton, std::nullopt);
}

// The name peers see: the display-name file when it says anything, else the signed-in
// user with the company, else the computer name.
TEST(HesapKaydi, GorunenAd) {
  ASSERT_TRUE(anahtar_kuruldu);
  destek::GeciciVeri ev;
  destek::Ortam ortam;
  // A fixed computer name makes the fallback the same on whatever machine the test runs.
  ortam.koy("COMPUTERNAME", "masa-1");
  EXPECT_EQ(gorunen_ad(), "masa-1");
  ASSERT_TRUE(hesap::kaydet({"j", belge, "i"}));
  EXPECT_EQ(gorunen_ad(), "Ayşe (Firma)");
  // A file with nothing but white space counts as saying nothing, so the account's name stays.
  yaz(gorunen_ad_dosyasi(), "  \n\t \r\n");
  EXPECT_EQ(gorunen_ad(), "Ayşe (Firma)");
  // White space is trimmed at both ends only; the space between the words stays.
  yaz(gorunen_ad_dosyasi(), "\n  Ayşe'nin dizüstü  \n");
  EXPECT_EQ(gorunen_ad(), "Ayşe'nin dizüstü");
  std::string uzun;
  // "ğ" takes two bytes in UTF-8, so this is 200 bytes. The limit of 60 counts characters: counted
  // in bytes it would leave only 30 letters.
  for (int i = 0; i < 100; ++i) uzun += "ğ";
  yaz(gorunen_ad_dosyasi(), uzun);
  EXPECT_EQ(gorunen_ad(), uzun.substr(0, 120)) << "60 karakter, 120 bayt";

  // A document that names nobody, and signing out: the computer name.
  fs::remove(gorunen_ad_dosyasi());
  // A null user and a missing one are treated alike. The company alone is not used as a name.
  for (const char* kullanicisiz : {R"({"firmaId":"f1","firma":"Firma","kullanici":null,"cihaz":"00ff"})",
                                   R"({"firmaId":"f1","firma":"Firma","cihaz":"00ff"})"}) {
    ASSERT_TRUE(hesap::kaydet({"j", kullanicisiz, "i"}));
    EXPECT_EQ(gorunen_ad(), "masa-1") << kullanicisiz;
  }
  // The loop ended with the computer name already showing. Signing in with a named user again
  // makes the next check depend on kaldir.
  ASSERT_TRUE(hesap::kaydet({"j", belge, "i"}));
  hesap::kaldir();
  EXPECT_EQ(gorunen_ad(), "masa-1");
}

// A viewer's set-up hands its identity over: the same name, and no identity is loaded or
// made for it (none exists here; asking for one would make it).
TEST(HesapKaydi, GorunenAdKimlikle) {
  ASSERT_TRUE(anahtar_kuruldu);
  destek::GeciciVeri ev;
  destek::Ortam ortam;
  ortam.koy("COMPUTERNAME", "masa-1");
  // Made in memory only, so an identity file found at the end would have come from gorunen_ad.
  const auto kimlik = cekirdek::kimlik::Kimlik::yeni();
  EXPECT_EQ(gorunen_ad(kimlik), "masa-1");
  ASSERT_TRUE(hesap::kaydet({"j", belge, "i"}));
  EXPECT_EQ(gorunen_ad(kimlik), "Ayşe (Firma)");
  yaz(gorunen_ad_dosyasi(), "Ayşe'nin dizüstü");
  EXPECT_EQ(gorunen_ad(kimlik), "Ayşe'nin dizüstü");
  EXPECT_FALSE(fs::exists(kimlik_dosyasi()));
}

TEST(HesapKaydi, OkunamayanBelgeDosyayaDokunmaz) {
  destek::GeciciVeri ev;
  ASSERT_TRUE(hesap::kaydet({"j", belge, "i"}));
  const auto once = oku(ev.veri() / "hesap.json");
  // Texts that do not read as a document: an empty one, one without its members, one with a number
  // for cihaz, and an array.
  for (const char* kotu : {"", "{}", R"({"firmaId":"f","firma":"F","cihaz":1})", "[1]"}) {
    const auto r = hesap::kaydet({"j2", kotu, "i"});
    EXPECT_FALSE(r) << kotu;
    // The document is checked before anything is written, so a failed save keeps the earlier
    // sign-in, its token "j" included.
    EXPECT_EQ(oku(ev.veri() / "hesap.json"), once) << kotu;
  }
}

TEST(HesapKaydi, OkuHicHataVermez) {
  destek::GeciciVeri ev;
  EXPECT_FALSE(hesap::oku());
  hesap::kaldir();  // not signed in: nothing happens
  // The document as a quoted and escaped JSON string, ready to be pasted in as the value of belge.
  const std::string b = nlohmann::json(belge).dump();
  const std::string bos_kullanici = nlohmann::json(R"({"firmaId":"f","firma":"F","kullanici":null,"cihaz":"c"})").dump();
  struct Durum {
    std::string metin;
    bool hesap;
    std::optional<std::string> jeton;
  };
  // A protected token that cannot be opened costs only the token; the account is still read. Text
  // without "dp1:" is taken as a plain token, even when empty. An array gives the members in the
  // order jeton, belge, imza. A repeated or missing member, a wrong type, an unreadable document
  // or trailing text loses the whole record.
  const Durum durumlar[] = {
      {"{\"belge\":" + b + ",\"imza\":\"i\"}", true, std::nullopt},
      {"{\"jeton\":null,\"belge\":" + b + ",\"imza\":\"i\"}", true, std::nullopt},
      {"{\"jeton\":\"duz\",\"belge\":" + b + ",\"imza\":\"i\"}", true, "duz"},
      {"{\"jeton\":\"\",\"belge\":" + b + ",\"imza\":\"i\"}", true, ""},
      {"{\"jeton\":\"dp1:%%%\",\"belge\":" + b + ",\"imza\":\"i\"}", true, std::nullopt},
      {"{\"jeton\":\"" + baska_bilgisayarin_jetonu() + "\",\"belge\":" + b + ",\"imza\":\"i\"}", true, std::nullopt},
      {"[\"duz\"," + b + ",\"i\"]", true, "duz"},
      {"{\"jeton\":null,\"belge\":" + bos_kullanici + ",\"imza\":\"i\"}", true, std::nullopt},
      {"{\"jeton\":\"a\",\"jeton\":\"b\",\"belge\":" + b + ",\"imza\":\"i\"}", false, std::nullopt},
      {"{\"jeton\":\"a\",\"imza\":\"i\"}", false, std::nullopt},
      {"{\"jeton\":5,\"belge\":" + b + ",\"imza\":\"i\"}", false, std::nullopt},
      {"{\"jeton\":\"a\",\"belge\":\"{}\",\"imza\":\"i\"}", false, std::nullopt},
      {"{\"jeton\":\"a\",\"belge\":" + b + ",\"imza\":\"i\"} fazla", false, std::nullopt},
      {"bozuk", false, std::nullopt},
  };
  for (const auto& d : durumlar) {
    yaz(ev.veri() / "hesap.json", d.metin);
    const auto h = hesap::oku();
    EXPECT_EQ(h.has_value(), d.hesap) << d.metin;
    // Rows that expect no account have no token to compare.
    if (h) {
      EXPECT_EQ(h->jeton, d.jeton) << d.metin;
    }
  }
  // The last row left an unreadable file behind, and signing out removes that as well.
  hesap::kaldir();
  EXPECT_FALSE(fs::exists(ev.veri() / "hesap.json"));
}

TEST(HesapKaydi, CihazJetonu) {
  destek::GeciciVeri ev;
  cekirdek::kimlik::AcikAnahtar acik{};
  acik[0] = 0xAB;
  EXPECT_FALSE(hesap::cihaz_jetonu(acik));
  ASSERT_TRUE(hesap::kaydet({std::nullopt, belge, "i"}));
  // Being signed in is not enough: an account without a token gives no pair either.
  EXPECT_FALSE(hesap::cihaz_jetonu(acik));
  ASSERT_TRUE(hesap::kaydet({"t", belge, "i"}));
  const auto c = hesap::cihaz_jetonu(acik);
  ASSERT_TRUE(c);
  // The first half is the key passed in, as 64 hex digits: "ab" and 31 zero bytes. It is not the
  // document's cihaz, which is "00ff".
  EXPECT_EQ(c->first, "ab" + std::string(62, '0'));
  EXPECT_EQ(c->second, "t");
  hesap::kaldir();
  EXPECT_FALSE(hesap::cihaz_jetonu(acik));
}

TEST(HesapKaydi, BaslangicGocu) {
  destek::GeciciVeri ev;
  const auto v = ev.veri();
  // The document "x" is not readable, yet the token must still be protected: this step looks at
  // the token and not at the document.
  yaz(v / "hesap.json", "{\n  \"jeton\": \"duz\",\n  \"belge\": \"x\",\n  \"imza\": \"i\"\n}");
  // Spaced and out of order on purpose, so that the rewriting into compact, sorted form can be
  // seen.
  yaz(v / "kisisel.json", R"({"z": [1, 2], "jeton": "k", "a": null})");
  // This file and the next two must stay as they are: a token already protected, one that is not a
  // string, and a file name that is not covered.
  yaz(v / "uzak-bag.json", R"({"jeton": "dp1:zaten"})");
  yaz(v / "uzak-bag-dustu.json", R"({"jeton": 5})");
  yaz(v / "baska.json", R"({"jeton": "dokunma"})");
  const auto dizi = "[\"duz\"]";
  hesap::duz_jetonlari_koru();

  const auto h = nlohmann::json::parse(oku(v / "hesap.json"));
  ASSERT_TRUE(h["jeton"].get<std::string>().starts_with("dp1:"));
  // The token is checked by opening it. The expected file text is then built around the token
  // actually found there.
  EXPECT_EQ(hesap::jeton_coz(h["jeton"].get<std::string>()), "duz");
  // Compact, members sorted by name, nothing else changed.
  EXPECT_EQ(oku(v / "hesap.json"), "{\"belge\":\"x\",\"imza\":\"i\",\"jeton\":" + h["jeton"].dump() + "}");
  EXPECT_EQ(durum(v / "hesap.json").st_mode & 07777, 0600);
  const auto k = nlohmann::json::parse(oku(v / "kisisel.json"));
  EXPECT_EQ(hesap::jeton_coz(k["jeton"].get<std::string>()), "k");
  EXPECT_EQ(oku(v / "kisisel.json"), "{\"a\":null,\"jeton\":" + k["jeton"].dump() + ",\"z\":[1,2]}");
  // The space after the colon survives, which shows that an unchanged file is not even rewritten.
  EXPECT_EQ(oku(v / "uzak-bag.json"), R"({"jeton": "dp1:zaten"})");
  EXPECT_EQ(oku(v / "uzak-bag-dustu.json"), R"({"jeton": 5})");
  EXPECT_EQ(oku(v / "baska.json"), R"({"jeton": "dokunma"})");

  // Valid JSON without members at the top has no token to protect and is left alone.
  yaz(v / "kisisel.json", dizi);
  hesap::duz_jetonlari_koru();
  EXPECT_EQ(oku(v / "kisisel.json"), dizi);
}

}  // namespace
