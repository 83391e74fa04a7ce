// The device identity, names, pinned host keys and the number files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "cekirdek/sabitler.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/sistem.hpp"

namespace fs = std::filesystem;
using namespace pelovard;

namespace {

// No key store: identities are kept plain, as on a desktop without a keyring.
const bool kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

using destek::oku;

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // the next line reads it.
  std::ofstream(p, std::ios::binary) << icerik;
}

// A view, not a copy: `s` must hold at least 32 bytes and outlive its use. A temporary string
// lasts just long enough for the call it is passed to.
std::span<const std::uint8_t, 32> s32(const std::string& s) {
  return std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(s.data()), 32);
}

}  // namespace

TEST(Kimlik, DosyaYoksaYaDaBoyuYanlissaYeniKimlik) {
  ASSERT_TRUE(kuruldu);
  destek::GeciciEv ev;
  const auto yol = kimlik_dosyasi();
  const auto ilk = kimlik_yukle(yol);
  ASSERT_TRUE(ilk);
  const auto icerik = oku(yol);
  // The 4-byte "PVK1" tag and the 32-byte seed. The seed is plain because no key store can be
  // reached; encrypted it would add another 32 bytes.
  ASSERT_EQ(icerik.size(), 36u);
  EXPECT_EQ(icerik.substr(0, 4), "PVK1");
  const auto tekrar = kimlik_yukle(yol);
  ASSERT_TRUE(tekrar);
  EXPECT_EQ(tekrar->acik(), ilk->acik());
  // One byte too short, one too long, and empty. None carries a tag, so the loader sees the bytes
  // whole and has only their length to judge by.
  for (std::size_t boy : {31u, 33u, 0u}) {
    yaz(yol, std::string(boy, 'x'));
    const auto k = kimlik_yukle(yol);
    ASSERT_TRUE(k) << boy;
    EXPECT_NE(k->acik(), ilk->acik()) << boy;
    EXPECT_EQ(oku(yol).size(), 36u) << boy;
  }
}

TEST(Kimlik, EskiDuzKimlikAyniKalirEtiketlenir) {
  destek::GeciciEv ev;
  const std::string tohum(32, '\x42');
  // Exactly 32 untagged bytes are the older format. Loading must keep the seed, and with it the
  // identity, and only put the tag in front.
  yaz(kimlik_dosyasi(), tohum);
  const auto k = kimlik_yukle(kimlik_dosyasi());
  ASSERT_TRUE(k);
  EXPECT_EQ(k->acik(), cekirdek::kimlik::Kimlik::baytlardan(s32(tohum)).acik());
  EXPECT_EQ(oku(kimlik_dosyasi()), "PVK1" + tohum);
}

// Protected while a keyring was there, no keyring now: an error, never a new identity.
TEST(Kimlik, AnahtarsizCozulemeyenKimlikDegistirilmez) {
  destek::GeciciEv ev;
  // Both tags, then nonce, encrypted seed and authentication tag: the true size of a protected
  // identity, so the missing key is the reason for the failure.
  const std::string icerik = "PVK1PVM1" + std::string(12 + 32 + 16, '\x33');
  yaz(kimlik_dosyasi(), icerik);
  const auto k = kimlik_yukle(kimlik_dosyasi());
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().mesaj, "kimlik.bin okunamadı: Anahtar Zinciri'ne ulaşılamadı");
  EXPECT_EQ(oku(kimlik_dosyasi()), icerik);
  // With no number file, this falls through to loading the identity, whose failure becomes an
  // empty result. The file is compared again because this second path must not replace it either.
  EXPECT_EQ(numara::numara_bilgisi(), std::nullopt);
  EXPECT_EQ(oku(kimlik_dosyasi()), icerik);
}

TEST(Kimlik, YazilamayanKimlikHatadir) {
  destek::GeciciEv ev;
  // The missing folder makes the read report that there is no file, so a new identity is made, and
  // it is the write that fails.
  const auto r = kimlik_yukle(ev.dizin() / "olmayan" / "kimlik.bin");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mesaj.find("yazılamadı"), std::string::npos) << r.error().mesaj;
}

TEST(Kimlik, YalnizAnaKimlikleImzalar) {
  destek::GeciciEv ev;
  const auto k = kimlik_yukle(kimlik_dosyasi());
  ASSERT_TRUE(k);
  const std::string mesaj = "istek gövdesi";
  const std::span<const std::uint8_t> m(reinterpret_cast<const std::uint8_t*>(mesaj.data()), mesaj.size());
  // The caller names the identity by its public key, and the signature has to verify under that
  // same key.
  const auto imza = kimlikle_imzala(k->acik(), m);
  ASSERT_TRUE(imza);
  EXPECT_TRUE(cekirdek::kimlik::imza_dogru(k->acik(), m, *imza));
  // A host's other identity (quick support) is never signed for.
  const auto baska = kimlik_yukle(sistem::veri_klasoru() / "kimlik-hizli.bin");
  ASSERT_TRUE(baska);
  // This identity exists in the same data folder, so the refusal comes from its not being the main
  // one.
  EXPECT_FALSE(kimlikle_imzala(baska->acik(), m));
}

TEST(Kimlik, BilgisayarAdi) {
  destek::GeciciEv ev;
  ::setenv("COMPUTERNAME", "", 1);
  ::setenv("HOSTNAME", "h", 1);
  // COMPUTERNAME is asked before HOSTNAME, and being set is enough: an empty value does not pass
  // the turn to the next source.
  EXPECT_EQ(bilgisayar_adi(), "") << "boş COMPUTERNAME olduğu gibi";
  ::unsetenv("COMPUTERNAME");
  EXPECT_EQ(bilgisayar_adi(), "h");
  ::setenv("HOSTNAME", "\xff", 1);  // not text: the next source
  // The zeroed buffer and the size less one guarantee a terminator, as `gethostname` may cut a
  // long name without adding one.
  char ad[256] = {};
  ASSERT_EQ(::gethostname(ad, sizeof ad - 1), 0);
  // Only the part before the first dot counts. Without a dot `find` gives `npos`, and `substr`
  // keeps the whole name.
  const std::string kisa = std::string(ad).substr(0, std::string(ad).find('.'));
  EXPECT_EQ(bilgisayar_adi(), kisa.empty() ? "bilgisayar" : kisa);
}

TEST(Kimlik, Indirilenler) {
  destek::GeciciEv ev;
  // USERPROFILE comes first, then HOME, then the temporary folder; the steps below take the
  // sources away in that order.
  EXPECT_EQ(indirilenler(), ev.dizin() / "Downloads" / "Pelo Vard");
  ::setenv("USERPROFILE", "/profil", 1);
  EXPECT_EQ(indirilenler(), fs::path("/profil/Downloads/Pelo Vard"));
  ::unsetenv("USERPROFILE");
  ::unsetenv("HOME");
  EXPECT_EQ(indirilenler(), fs::temp_directory_path() / "Downloads" / "Pelo Vard");
  // Asking for the path must not create the folder.
  EXPECT_FALSE(fs::exists(ev.dizin() / "Downloads"));
}

TEST(Kimlik, Sabitler) {
  destek::GeciciEv ev;
  std::string anahtar(32, '\0');
  // Bytes 0xA0 to 0xBF are all different, so a swapped or dropped byte would show, and all have
  // the top bit set, which exposes sign extension in the hex conversion.
  for (int i = 0; i < 32; ++i) anahtar[i] = static_cast<char>(0xA0 + i);
  EXPECT_EQ(sabit_anahtar("x"), std::nullopt);
  sabitle("  Ofis@FİRMA \n", s32(anahtar));
  const auto t = sabitler();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.begin()->first, "ofis@fi̇rma") << "tam Unicode küçültme: İ → i̇";
  EXPECT_EQ(t.begin()->second, "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
  // The lower case of İ is two code points, i and a combining dot above (U+0307), so the stored
  // name is longer than it looks.
  const auto bulunan = sabit_anahtar("ofis@fi̇rma");
  ASSERT_TRUE(bulunan);
  EXPECT_EQ(std::string(bulunan->begin(), bulunan->end()), anahtar);
  EXPECT_TRUE(sabit_anahtar("\tOFIS@Fİrma "));
  const auto metin = oku(sistem::veri_klasoru() / "bilinen-bilgisayarlar.json");
  // Compared as exact text, which also fixes the indentation and the absence of a final newline.
  EXPECT_EQ(metin, "{\n  \"ofis@fi̇rma\": \"a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf\"\n}");

  // Values that are not a 32-byte key in hex; upper-case digits are read.
  const std::string dosya = R"({"a": ")" + std::string(62, 'a') + R"(", "b": ")" + std::string(66, 'a') +
                            R"(", "c": ")" + std::string(63, 'a') + R"(g", "d": ")" + std::string(64, 'A') + R"("})";
  // The entries are 31 bytes, 33 bytes, the right length with a non-hex last digit, and a valid
  // key in capitals. The bad ones must not spoil the good one.
  yaz(sistem::veri_klasoru() / "bilinen-bilgisayarlar.json", dosya);
  EXPECT_EQ(sabit_anahtar("a"), std::nullopt);
  EXPECT_EQ(sabit_anahtar("b"), std::nullopt);
  EXPECT_EQ(sabit_anahtar("c"), std::nullopt);
  ASSERT_TRUE(sabit_anahtar("d"));
  EXPECT_EQ((*sabit_anahtar("d"))[0], 0xAA);
}

// A pin table that cannot be read keeps every other pin: it is not written over.
TEST(Kimlik, OkunamayanSabitTablosunaDokunulmaz) {
  destek::GeciciEv ev;
  const auto yol = sistem::veri_klasoru() / "bilinen-bilgisayarlar.json";
  // A repeated target is refused too: which of its keys holds must not be left to chance.
  const std::string iki_kez = R"({"a": ")" + std::string(64, 'a') + R"(", "a": ")" + std::string(64, 'b') + R"("})";
  // Cut-off JSON, a wrong top-level type, a value that is not a string, and a repeated name: each
  // makes the whole table unreadable, not just one entry.
  for (const std::string& bozuk : {std::string("{\"a\": "), std::string("[]"), std::string("{\"a\": 5}"), iki_kez}) {
    yaz(yol, bozuk);
    EXPECT_TRUE(sabitler().empty()) << bozuk;
    EXPECT_EQ(sabit_anahtar("a"), std::nullopt) << bozuk;
    // Adding a pin means rewriting the table. From an unreadable one that would leave only the new
    // pin, so the file must stay as it was.
    sabitle("yeni", s32(std::string(32, 'k')));
    EXPECT_EQ(oku(yol), bozuk);
  }
}

TEST(Numara, SunucuSecimi) {
  destek::GeciciEv ev;
  using A = std::vector<std::string>;
  const std::string vars(cekirdek::sabitler::varsayilan_sunucu);
  struct Durum {
    A args;
    const char* ortam;  // PELOVARD_SUNUCU, nullptr = unset
    std::optional<std::string> beklenen;
  };
  // The rows cover precedence: the opt-out wins from either side, the first `--sunucu` beats later
  // ones and the environment, and one without a value is ignored. An empty value is kept as given,
  // and options match only in exact case.
  const Durum durumlar[] = {
      {{"host", "--sunucu", "a:1", "--sunucu-yok"}, "e", std::nullopt},
      {{"--sunucu-yok", "--sunucu", "a"}, nullptr, std::nullopt},
      {{"host", "--sunucu", "a:1", "--sunucu", "b"}, "e", "a:1"},
      {{"host", "--sunucu", ""}, "e", ""},
      {{"host", "--sunucu"}, "e", "e"},
      {{"host", "--sunucu"}, nullptr, vars},
      {{"host"}, "", ""},
      {{"host", "--SUNUCU-YOK"}, nullptr, vars},
      {{}, nullptr, vars},
  };
  for (const auto& d : durumlar) {
    // Setting an empty value differs from unsetting: the first yields an empty address, the second
    // the built-in default.
    if (d.ortam) ::setenv("PELOVARD_SUNUCU", d.ortam, 1);
    else ::unsetenv("PELOVARD_SUNUCU");
    EXPECT_EQ(numara::sunucu_secimi(d.args), d.beklenen) << ::testing::PrintToString(d.args);
  }
}

TEST(Numara, KayitliNumara) {
  destek::GeciciEv ev;
  EXPECT_EQ(numara::kayitli_numara(), std::nullopt);
  // Whitespace is trimmed at the ends only, so "1 2" fails. 4294967295 is the largest 32-bit value
  // and the next number must be refused, not wrapped round.
  const std::pair<std::string, std::optional<std::uint32_t>> durumlar[] = {
      {" \n123456789\r\n", 123456789},
      {"+42", 42},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"abc", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& [icerik, beklenen] : durumlar) {
    yaz(numara::numara_dosyasi(), icerik);
    EXPECT_EQ(numara::kayitli_numara(), beklenen) << icerik;
  }
}

// A viewer may read the number file while the host replaces it: it sees the old
// number or the new one, never an empty or half-written file.
TEST(Numara, NumaraDosyasiButunDegisir) {
  destek::GeciciEv ev;
  numara::numarayi_yaz(111111111, numara::KimlikEki::yok);
  EXPECT_EQ(oku(numara::numara_dosyasi()), "111111111");
  std::atomic<bool> bitti{false};
  std::thread yazan([&] {
    // Odd rounds write 111111111. The last round is 399, so that is the number expected after the
    // join.
    for (int i = 0; i < 400; ++i) numara::numarayi_yaz(i % 2 ? 111111111 : 987654321, numara::KimlikEki::yok);
    bitti = true;
  });
  std::size_t okuma = 0, yanlis = 0;
  while (!bitti) {
    const auto n = numara::kayitli_numara();
    ++okuma;
    // An empty result differs from both numbers, so a read that finds the file missing, empty or
    // cut short is counted as wrong.
    if (n != 111111111u && n != 987654321u) ++yanlis;
  }
  yazan.join();
  EXPECT_EQ(yanlis, 0u) << "of " << okuma << " reads";
  EXPECT_EQ(numara::kayitli_numara(), 111111111u);
}

TEST(Numara, EkliAdlarVePaylasim) {
  destek::GeciciEv ev;
  // Two missing levels, so the check below would notice if even the parent were created.
  const auto ortak = ev.dizin() / "ortak" / "alt";
  ::setenv("PELOVARD_ORTAK", ortak.c_str(), 1);
  EXPECT_EQ(numara::numara_dosyasi(), ev.veri() / "numara.txt");
  // The shared folder is the administrator's to make.
  numara::numarayi_paylas(123456789, numara::KimlikEki::yok);
  EXPECT_FALSE(fs::exists(ortak));
  fs::create_directories(ortak);
  numara::numarayi_paylas(123456789, numara::KimlikEki::yok);
  EXPECT_EQ(oku(ortak / "numara.txt"), "123456789");
  // Removed so that the later check can tell whether the `hizli` call wrote it again.
  fs::remove(ortak / "numara.txt");

  EXPECT_EQ(numara::numara_dosyasi(numara::KimlikEki::hizli), ev.veri() / "numara-hizli.txt");
  EXPECT_EQ(numara::ekli_ad("kimlik.bin", numara::KimlikEki::hizli), "kimlik-hizli.bin");
  EXPECT_EQ(numara::takma_ad_dosyasi(), ev.veri() / "takma-ad.txt");
  numara::numarayi_paylas(123456789, numara::KimlikEki::hizli);
  EXPECT_FALSE(fs::exists(ortak / "numara.txt"));
  EXPECT_EQ(numara::ekli_ad("numara.txt", numara::KimlikEki::oturum), "numara-oturum.txt");
}

TEST(Numara, NumaraBilgisi) {
  destek::GeciciEv ev;
  // A fresh data folder: the identity is made and its number derived.
  const auto n = numara::numara_bilgisi();
  ASSERT_TRUE(fs::exists(ev.veri() / "kimlik.bin"));
  const auto k = kimlik_yukle(kimlik_dosyasi());
  ASSERT_TRUE(n && k);
  EXPECT_EQ(*n, cekirdek::kimlik::yerel_numara(k->acik()));
  // The stored number wins, and the plain identity name is used whatever the suffix.
  yaz(numara::numara_dosyasi(), "987654321");
  EXPECT_EQ(numara::numara_bilgisi(), 987654321u);
  fs::remove(numara::numara_dosyasi());
  // No number file exists for this suffix, so the number is derived, and from the main identity:
  // it equals the first result.
  EXPECT_EQ(numara::numara_bilgisi(numara::KimlikEki::hizli), n);
}
