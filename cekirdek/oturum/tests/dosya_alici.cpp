// Safe names, the receiver's places and groups, offers from paths, folder listing and
// the access hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "cekirdek/dosya_alici.hpp"
#include "cekirdek/dosya_teklif.hpp"
#include "cekirdek/dosya_yol.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::dosya;

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the next line of a test reads or stamps it. An existing file is cut to nothing first,
// which lets a test write the same path twice with different lengths. Errors are not reported
// here; they show up in the checks that follow.
void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

using destek::oku;

// Modification times a second apart, oldest first.
void zaman_ver(const fs::path& p, int saniye) {
  // The first entry is the access time and the second the modification time. With
  // AT_SYMLINK_NOFOLLOW a link would be stamped itself, not its target.
  const struct timespec t[2] = {{1'700'000'000 + saniye, 0}, {1'700'000'000 + saniye, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// GoogleTest builds a new fixture for each test, so tests in this class share no files. TearDown
// also runs after a failed ASSERT, so the tree goes even when a test stops early.
class Klasor : public ::testing::Test {
 protected:
  fs::path kok = destek::gecici_dizin();
  void TearDown() override { fs::remove_all(kok); }
};

// The time is a constant because parca_adi depends on it: two offers built here with the same
// arguments name the same partial file, and tests use that to find a file again without keeping
// the offer.
DosyaTeklifi dosya_teklifi(std::uint64_t id, std::string ad, std::uint64_t boyut, std::uint64_t grup = 0xab,
                           std::uint32_t adet = 1) {
  DosyaTeklifi t;
  t.id = id;
  t.grup = grup;
  t.grup_adedi = adet;
  t.ad = std::move(ad);
  t.boyut = boyut;
  t.zaman = 1'700'000'000;
  return t;
}

// ---------------------------------------------------------------- names

TEST(GuvenliAd, Tablo) {
  const std::string a200(200, 'a');
  const std::string s300(300, 'x');
  // Joined to itself in the table this makes 300 characters in 600 bytes. The 255-byte limit falls
  // in the middle of the 128th character, so 127 whole characters, 254 bytes, are kept.
  const std::string tr150 = [] {
    std::string s;
    for (int i = 0; i < 150; ++i) s += "ş";  // two bytes each
    return s;
  }();
  // Some literals are split after a hex escape because a following letter such as c or a would be
  // read as another hex digit. Replacement goes by character: U+0085 takes two bytes in UTF-8 but
  // gives one underscore, while each byte that is not valid UTF-8 gives its own U+FFFD. The con
  // and LPT3 rows are Windows device names, reserved there even with an extension.
  const struct {
    std::string girdi, beklenen;
  } tablo[] = {
      {"a:b?.txt", "a_b_.txt"},
      {"  ..gizli.. ", "gizli"},
      {"...", "dosya_"},
      {"", "dosya_"},
      {"con", "dosya_con"},
      {"con.txt", "dosya_con.txt"},
      {"LPT3.log", "dosya_LPT3.log"},
      {"COM5", "COM5"},
      {a200, std::string(180, 'a')},
      {s300, std::string(180, 'x')},
      {"..", "dosya_"},
      {"a\tb\x7f"
       "c\u0085d",
       "a_b_c_d"},
      {"Çalışma Dosyası.txt", "Çalışma Dosyası.txt"},
      {"\xff\xfe"
       "ad",
       "\uFFFD\uFFFD"
       "ad"},
      // 180 two-byte characters do not fit 255 bytes: cut on a character boundary.
      {tr150 + tr150, tr150.substr(0, 254)},
  };
  // Besides the exact result, each row must meet two rules that hold for any input: the name fits
  // the 255 bytes Linux file systems commonly allow, and it is valid UTF-8.
  for (const auto& s : tablo) {
    const auto g = guvenli_ad(s.girdi);
    EXPECT_EQ(g, s.beklenen) << s.girdi;
    EXPECT_LE(g.size(), 255U);
    EXPECT_TRUE(ikili::utf8_gecerli(g));
  }
}

TEST(GuvenliYol, Tablo) {
  // Builds p0/ to p39/, 40 parts with a slash at the end, to go past the depth limit checked
  // below.
  std::string kirk;
  for (int i = 0; i < 40; ++i) kirk += fmt::format("p{}/", i);
  // A backslash separates parts just like a slash. Empty parts and a single dot vanish, but a
  // double dot turns into dosya_ and does not climb, so the depth of the result shows each one
  // that was there.
  const struct {
    std::string girdi;
    fs::path beklenen;
  } tablo[] = {
      {"/etc/../x", "etc/dosya_/x"},
      {"a\\b//c/.", "a/b/c"},
      {"", "dosya_"},
      {"../../x", "dosya_/dosya_/x"},
      {"klasör/alt klasör/ş.txt", "klasör/alt klasör/ş.txt"},
  };
  for (const auto& s : tablo) EXPECT_EQ(guvenli_yol(s.girdi), s.beklenen) << s.girdi;
  const auto uzun = guvenli_yol(kirk);
  // Iterating a relative path yields one element per part, so this counts depth. Of the 40 parts
  // the first 32 stay, p0 to p31, and the tail is dropped.
  EXPECT_EQ(std::distance(uzun.begin(), uzun.end()), 32);
  EXPECT_EQ(uzun.filename(), "p31");
}

// Numbers start at 2 and go up until a free name is found. They go before the last extension only,
// so a.tar.gz becomes a.tar (2).gz, and a name whose only dot is the leading one counts as having
// no extension.
TEST_F(Klasor, BenzersizNumaralar) {
  yaz(kok / "x.txt", "1");
  EXPECT_EQ(benzersiz(kok / "x.txt"), kok / "x (2).txt");
  yaz(kok / "x (2).txt", "2");
  EXPECT_EQ(benzersiz(kok / "x.txt"), kok / "x (3).txt");
  yaz(kok / ".profil", "");
  EXPECT_EQ(benzersiz(kok / ".profil"), kok / ".profil (2)");
  yaz(kok / "a.tar.gz", "");
  EXPECT_EQ(benzersiz(kok / "a.tar.gz"), kok / "a.tar (2).gz");
  EXPECT_EQ(benzersiz(kok / "yok.txt"), kok / "yok.txt");
  // A dangling link is something: it is never written through.
  fs::create_symlink(kok / "hic", kok / "bag");
  EXPECT_EQ(benzersiz(kok / "bag"), kok / "bag (2)");
  // A name of 255 bytes still gets its number inside 255 bytes.
  const std::string uzun(251, 'u');
  // 251 letters and .txt fill the 255 bytes exactly. The number, a space and (2), needs 4 more, so
  // the stem has to shrink to 247: 247 + 4 + 4 = 255.
  yaz(kok / (uzun + ".txt"), "");
  const auto n = benzersiz(kok / (uzun + ".txt")).filename().native();
  EXPECT_EQ(n.size(), 255U);
  EXPECT_TRUE(n.ends_with(" (2).txt"));
}

// ---------------------------------------------------------------- receiver

TEST_F(Klasor, KaldigiYerdenKonum) {
  auto a = DosyaAlici::yeni(kok);
  auto t = dosya_teklifi(7, "belge.pdf", 1000);
  // Plays an earlier transfer that stopped after 400 of 1000 bytes. The file must stand under the
  // exact name parca_adi gives, since that is where the receiver looks.
  yaz(kok / ".parcalar" / parca_adi(t), std::string(400, 'p'));
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Kabul{400}));
  EXPECT_EQ(a.gelenler.at(7).parca_yolu, kok / ".parcalar" / parca_adi(t));
  // Now 1200 bytes are there for an offer of 1000. The position is capped at the offered size,
  // because a sender could not start beyond its end.
  yaz(kok / ".parcalar" / parca_adi(t), std::string(1200, 'p'));
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Kabul{1000}));
  // Another modification time is another file.
  t.zaman += 1;
  // The new time changes the partial file's name, nothing exists under it, and the transfer starts
  // from 0 instead of continuing with bytes of an older version.
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Kabul{0}));
  EXPECT_EQ(parca_adi(t).size(), 64U + 5U);
}

TEST_F(Klasor, ParcaYerineBagKonmussaIzlenmez) {
  auto a = DosyaAlici::yeni(kok / "al");
  auto t = dosya_teklifi(1, "x", 100);
  // The link's target has exactly the offered size, so following the link would answer 100. The
  // expected 0 shows that it was not taken for a partial file.
  yaz(kok / "dis", std::string(100, 'd'));
  fs::create_directories(kok / "al" / ".parcalar");
  fs::create_symlink(kok / "dis", kok / "al" / ".parcalar" / parca_adi(t));
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Kabul{0}));
}

// An offer with its own target needs the access hook, and none is set here. The refusal must leave
// no trace: no entry in gelenler and no target folder.
TEST_F(Klasor, HedefKancasizReddedilir) {
  auto a = DosyaAlici::yeni(kok);
  auto t = dosya_teklifi(1, "x", 5);
  t.hedef = (kok / "yukle").string();
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Red{"Bu tarafta dosya yöneticisiyle yükleme kapalı"}));
  EXPECT_TRUE(a.gelenler.empty());
  EXPECT_FALSE(fs::exists(kok / "yukle"));
}

TEST_F(Klasor, GrupTamamlanmaSirasi) {
  auto a = DosyaAlici::yeni(kok);
  // The group has three members. An offered folder carries no data, so teklif creates it, answers
  // Tamam and counts it as the first of the three; the two bitti calls below supply the others.
  auto b = dosya_teklifi(10, "B", 0, 0x1f, 3);
  b.klasor = true;
  EXPECT_EQ(a.teklif(b), TeklifCevabi(TeklifCevabi::Tamam{}));
  EXPECT_TRUE(fs::is_directory(kok / "1f" / "B"));
  auto a1 = dosya_teklifi(11, "A/1", 3, 0x1f, 3);
  auto a2 = dosya_teklifi(12, "A/2", 3, 0x1f, 3);
  EXPECT_EQ(a.bitti(a1), std::nullopt);
  const auto son = a.bitti(a2);
  ASSERT_TRUE(son);
  // The result holds top-level entries, not files: A/1 and A/2 come back as the one entry A. B was
  // finished first but is listed second, so the order is not that of arrival. The folder name 1f
  // is the group number in hex.
  EXPECT_EQ(*son, (std::vector<fs::path>{kok / "1f" / "A", kok / "1f" / "B"}));
  // The group's record goes with its last member; otherwise the count would stay behind for a
  // later group of the same number.
  EXPECT_TRUE(a.gruplar.empty());
}

TEST_F(Klasor, KlasorAcilamazsaRed) {
  auto a = DosyaAlici::yeni(kok);
  yaz(kok / "1", "engel");  // a file where the group folder should go
  auto t = dosya_teklifi(1, "B", 0, 1, 1);
  t.klasor = true;
  const auto c = a.teklif(t);
  ASSERT_TRUE(std::holds_alternative<TeklifCevabi::Red>(c));
  EXPECT_TRUE(std::get<TeklifCevabi::Red>(c).neden.starts_with("klasör açılamadı: "))
      << std::get<TeklifCevabi::Red>(c).neden;
}

TEST_F(Klasor, IndirmeTeslimKlasorunePasar) {
  auto a = DosyaAlici::yeni(kok / "al");
  a.teslim_klasoru = kok / "indirilenler";
  yaz(kok / "indirilenler" / "A", "eski");
  auto t = dosya_teklifi(1, "A", 3, 0x2, 1);
  // With teslim set, the finished group leaves its group folder for teslim_klasoru.
  t.teslim = true;
  // Written straight to the place a received file would have, since bitti is called here without
  // any stream. The A already in the download folder must survive, so this one arrives as A (2).
  yaz(kok / "al" / "2" / "A", "yen");
  const auto son = a.bitti(t);
  ASSERT_TRUE(son);
  EXPECT_EQ(*son, std::vector<fs::path>{kok / "indirilenler" / "A (2)"});
  EXPECT_EQ(oku(kok / "indirilenler" / "A"), "eski");
  EXPECT_EQ(oku(kok / "indirilenler" / "A (2)"), "yen");
}

// Without teslim the entry is reported where it lies in the group folder, and nothing is moved.
TEST_F(Klasor, PanoGrubuYerindeKalir) {
  auto a = DosyaAlici::yeni(kok);
  auto t = dosya_teklifi(1, "resim.png", 3, 0x3, 1);
  yaz(kok / "3" / "resim.png", "png");
  EXPECT_EQ(a.bitti(t), std::optional(std::vector<fs::path>{kok / "3" / "resim.png"}));
}

TEST_F(Klasor, TemizlikEnYeniUcunuBirakir) {
  for (int i = 0; i < 5; ++i) {
    // The names are a0 to a4, hex like real group folders. The stamp comes after creation, because
    // creating a folder sets its time to now.
    fs::create_directories(kok / fmt::format("{:x}", 0xa0 + i));
    zaman_ver(kok / fmt::format("{:x}", 0xa0 + i), i);
    yaz(kok / fmt::format("PeloVard-pano-{}.png", i), "r");
    zaman_ver(kok / fmt::format("PeloVard-pano-{}.png", i), i);
  }
  fs::create_directories(kok / "notlar");
  fs::create_directories(kok / ".parcalar");
  // Both are made older than everything else, so they would be the first to go if the cleaning
  // looked at age alone. Their names are neither hex nor those of clipboard images, so they do not
  // count.
  zaman_ver(kok / "notlar", -100);
  zaman_ver(kok / ".parcalar", -100);
  // The link is not stamped and so is newer than the groups. Were it counted as one, it would take
  // one of the three places and a2 would be removed.
  fs::create_directory_symlink(kok / "notlar", kok / "bb");  // a link with a hex name stays
  // The limit of 3 holds for each kind on its own: three group folders and three clipboard images
  // stay, not three in total.
  eski_gelenleri_temizle(kok, 3);
  // A set, because a directory is listed in no particular order.
  std::set<std::string> kalan;
  for (const auto& g : fs::directory_iterator(kok)) kalan.insert(g.path().filename());
  EXPECT_EQ(kalan, (std::set<std::string>{".parcalar", "a2", "a3", "a4", "bb", "notlar", "PeloVard-pano-2.png",
                                          "PeloVard-pano-3.png", "PeloVard-pano-4.png"}));
}

// The receive folder itself is a link (to someone's home, say): nothing is cleaned
// through it. Links inside a group folder go with the folder, never what they name.
TEST_F(Klasor, TemizlikBagIzlemez) {
  for (int i = 0; i < 5; ++i) {
    fs::create_directories(kok / "ev" / fmt::format("{:x}", 0xa0 + i));
    zaman_ver(kok / "ev" / fmt::format("{:x}", 0xa0 + i), i);
  }
  fs::create_directory_symlink(kok / "ev", kok / "al");
  eski_gelenleri_temizle(kok / "al", 3);
  // Followed through the link, a limit of 3 would have removed two of the five folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(kok / "ev"), fs::directory_iterator()), 5);

  fs::create_directories(kok / "al2" / "b0");
  yaz(kok / "dis" / "onemli", "x");
  fs::create_directory_symlink(kok / "dis", kok / "al2" / "b0" / "bag");
  for (int i = 1; i < 5; ++i) fs::create_directories(kok / "al2" / fmt::format("b{}", i));
  // This must come after the link is made inside b0, since adding an entry renews a folder's time.
  // The other four keep the time of their creation, so b0 is the oldest and is sure to be among
  // those removed.
  zaman_ver(kok / "al2" / "b0", -10);
  eski_gelenleri_temizle(kok / "al2", 3);
  // symlink_status looks at the entry itself, so a leftover link would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(kok / "al2" / "b0")));
  EXPECT_EQ(oku(kok / "dis" / "onemli"), "x");
}

// An offer bigger than the room left is refused at once; what a partial file already
// holds counts as received.
TEST_F(Klasor, YerYoksaRed) {
  auto a = DosyaAlici::yeni(kok / "al");
  // 1ULL << 60 bytes is one exbibyte, far more than a test machine has free, so the outcome does
  // not depend on the disk.
  const auto c = a.teklif(dosya_teklifi(1, "dev.bin", 1ULL << 60));
  ASSERT_TRUE(std::holds_alternative<TeklifCevabi::Red>(c));
  EXPECT_TRUE(std::get<TeklifCevabi::Red>(c).neden.starts_with("Yeterli boş yer yok ("))
      << std::get<TeklifCevabi::Red>(c).neden;
  // A refused offer is not recorded, and the small offer after it is judged on its own.
  EXPECT_TRUE(a.gelenler.empty());
  EXPECT_EQ(a.teklif(dosya_teklifi(2, "kucuk.bin", 1000)), TeklifCevabi(TeklifCevabi::Kabul{0}));
}

// Sets a file's modification time `saniye` seconds before now.
void once(const fs::path& p, std::int64_t saniye) {
  struct timespec simdi {};
  ::clock_gettime(CLOCK_REALTIME, &simdi);
  // Counts back from the clock, unlike zaman_ver with its constant base, because partial files are
  // pruned by how old they are now.
  const struct timespec t[2] = {{simdi.tv_sec - saniye, 0}, {simdi.tv_sec - saniye, 0}};
  ::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// Partial files of transfers that never finished: the too old go, then the oldest
// until the bound holds; those the receiver's offers may resume, and those written a
// moment ago, stay. Nothing else in the folder is touched.
TEST_F(Klasor, YarimDosyalarSinirli) {
  auto a = DosyaAlici::yeni(kok);
  // Each partial file below has 400 bytes. When bu is offered there are seven, 2800 bytes.
  // Removing cok_eski, eski1 and eski2 gives 2400, 2000 and then 1600, which is within 1700, so
  // eski3 stays although it is no newer than an hour.
  a.yarim_siniri.bayt = 1700;
  const fs::path p = kok / ".parcalar";
  // Writes a whole 400-byte partial file and then sets its age; the other way round, writing would
  // reset the time. Each id is also its own group number, so an offer of it begins a new group.
  auto parca = [&](std::uint64_t id, std::int64_t yas) {
    const auto t = dosya_teklifi(id, fmt::format("d{}", id), 400, id, 1);
    yaz(p / parca_adi(t), std::string(400, 'p'));
    once(p / parca_adi(t), yas);
    return t;
  };
  // An offer in hand (group 1), whose partial file is old by now.
  const auto elde = parca(1, 0);
  ASSERT_EQ(a.teklif(elde), TeklifCevabi(TeklifCevabi::Kabul{400}));
  // Aged only after the offer was accepted. At 10 hours it is older than eski1, which is removed,
  // so what keeps it is the offer in hand and not its age.
  once(p / parca_adi(elde), 10 * 3600);
  const auto cok_eski = parca(2, 48 * 3600);
  const auto eski1 = parca(3, 5 * 3600);
  const auto eski2 = parca(4, 3 * 3600);
  const auto eski3 = parca(5, 1 * 3600);
  const auto taze = parca(6, 60);
  const auto bu = parca(7, 20 * 3600);  // the new offer's own: it resumes now
  yaz(p / "notlar.txt", "n");
  once(p / "notlar.txt", 72 * 3600);
  // A dangling link under a name that fits a partial file. It is checked with is_symlink below,
  // because exists would follow it and report nothing there.
  fs::create_symlink(kok / "yok", p / parca_adi(dosya_teklifi(8, "bag", 1)));
  EXPECT_EQ(a.teklif(bu), TeklifCevabi(TeklifCevabi::Kabul{400}));
  auto var = [&](const DosyaTeklifi& t) { return fs::exists(p / parca_adi(t)); };
  EXPECT_TRUE(var(elde));
  EXPECT_FALSE(var(cok_eski));
  EXPECT_FALSE(var(eski1));
  EXPECT_FALSE(var(eski2));
  EXPECT_TRUE(var(eski3));
  EXPECT_TRUE(var(taze));
  EXPECT_TRUE(var(bu));
  EXPECT_TRUE(fs::exists(p / "notlar.txt"));
  EXPECT_TRUE(fs::is_symlink(p / parca_adi(dosya_teklifi(8, "bag", 1))));
  // A further offer of a group already begun prunes nothing: an old partial file is
  // still resumed.
  auto ayni_grup = parca(9, 30 * 3600);
  // Group 7 was begun by bu. The file was written while the offer still had group 9 and is found
  // all the same, so the group number has no part in parca_adi.
  ayni_grup.grup = 7;
  EXPECT_EQ(a.teklif(ayni_grup), TeklifCevabi(TeklifCevabi::Kabul{400}));
}

// A download completed in a receive folder on another file system (the per-user
// runtime folder is often one in memory): folders are copied over whole.
TEST_F(Klasor, IndirmeBaskaDosyaSistemineTasinir) {
  const fs::path shm = "/dev/shm";
  struct stat a_st {
  }, b_st{};
  // On one file system a plain rename would do and the copying would not be tested, so the test is
  // skipped unless the device numbers differ.
  if (::stat(shm.c_str(), &a_st) != 0 || ::stat(kok.c_str(), &b_st) != 0 || a_st.st_dev == b_st.st_dev)
    GTEST_SKIP() << "ayrı bir dosya sistemi yok";
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path al = shm / fmt::format("pv-al-{}", ::getpid());
  // This folder lies outside kok, so TearDown does not reach it. The destructor removes it on
  // every way out of the test, a failed ASSERT included.
  struct Sil {
    fs::path p;
    ~Sil() { fs::remove_all(p); }
  } sil{al};
  auto a = DosyaAlici::yeni(al);
  a.teslim_klasoru = kok / "indirilenler";
  yaz(al / "5" / "Klasör" / "alt" / "b.txt", "bbb");
  yaz(al / "5" / "Klasör" / "a.txt", "aa");
  yaz(al / "5" / "tek.txt", "t");
  fs::create_symlink("/etc/passwd", al / "5" / "Klasör" / "bag");
  auto t1 = dosya_teklifi(1, "Klasör/a.txt", 2, 5, 3);
  auto t2 = dosya_teklifi(2, "Klasör/alt/b.txt", 3, 5, 3);
  auto t3 = dosya_teklifi(3, "tek.txt", 1, 5, 3);
  for (auto* t : {&t1, &t2, &t3}) t->teslim = true;
  // The files already lie in the group folder, and bitti only counts them. The move waits for the
  // third of three, so a group is not delivered in pieces.
  EXPECT_FALSE(a.bitti(t1));
  EXPECT_FALSE(a.bitti(t2));
  const auto son = a.bitti(t3);
  ASSERT_TRUE(son);
  EXPECT_EQ(*son, (std::vector<fs::path>{kok / "indirilenler" / "Klasör", kok / "indirilenler" / "tek.txt"}));
  EXPECT_EQ(oku(kok / "indirilenler" / "Klasör" / "alt" / "b.txt"), "bbb");
  EXPECT_EQ(oku(kok / "indirilenler" / "Klasör" / "a.txt"), "aa");
  EXPECT_EQ(oku(kok / "indirilenler" / "tek.txt"), "t");
  // The link is left out of the copy: neither it nor a copy of its target reaches the download
  // folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(kok / "indirilenler" / "Klasör" / "bag")));
  // A move across file systems is a copy followed by a removal, so the sources must be gone as
  // well.
  EXPECT_FALSE(fs::exists(al / "5" / "Klasör"));
  EXPECT_FALSE(fs::exists(al / "5" / "tek.txt"));
}

TEST_F(Klasor, HedefAltindaKalir) {
  auto a = DosyaAlici::yeni(kok / "al");
  // The plainest hook: it runs the work and reports success. Its presence is what allows an offer
  // with a target at all.
  a.erisim = [](const std::function<void()>& f) -> Sonuc<void> {
    f();
    return {};
  };
  auto t = dosya_teklifi(1, "../../x", 1);
  t.hedef = (kok / "yukle").string();
  // Each double dot becomes a folder named dosya_ below the target, so the path cannot climb out
  // of yukle. With a target there is no group folder in between.
  EXPECT_EQ(a.son_yer(t), kok / "yukle" / "dosya_" / "dosya_" / "x");
  EXPECT_EQ(a.teklif(t), TeklifCevabi(TeklifCevabi::Kabul{0}));
}

// Places the file `yol` as the receive routine does: from its open folder, with the
// file itself open.
Sonuc<fs::path> yerlestir_yol(const Yer& y, const fs::path& yol) {
  AcikDosya klasor(::open(yol.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  AcikDosya dosya(::open(yol.c_str(), O_RDONLY | O_CLOEXEC));
  if (!klasor || !dosya) return hata("{}", sistem_metni(errno));
  // The name alone could come to mean another file before the move. Together with the open file,
  // yerlestir can tell whether the name still stands for the file that was received. The
  // descriptors belong to the two AcikDosya objects, so the move has to finish before this
  // function returns.
  return yerlestir(y, HazirParca{klasor.fd(), yol.filename().native(), dosya.fd()});
}

TEST_F(Klasor, YerlestirmeUzerineYazmazBagIzlemez) {
  // The root of the receive folder and the path below it are kept apart, so that links can be
  // refused in the second part; the missing folders 7 and A are made on the way.
  const Yer y{kok / "al", fs::path("7") / "A" / "b.txt"};
  yaz(kok / "p1", "bir");
  yaz(kok / "p2", "iki");
  EXPECT_EQ(yerlestir_yol(y, kok / "p1"), Sonuc<fs::path>(kok / "al" / "7" / "A" / "b.txt"));
  EXPECT_EQ(yerlestir_yol(y, kok / "p2"), Sonuc<fs::path>(kok / "al" / "7" / "A" / "b (2).txt"));
  EXPECT_EQ(oku(kok / "al" / "7" / "A" / "b.txt"), "bir");
  EXPECT_FALSE(fs::exists(kok / "p1"));
  // A link planted in the receive folder under a group's name leads nowhere.
  fs::create_directories(kok / "dis");
  fs::create_directory_symlink(kok / "dis", kok / "al" / "8");
  yaz(kok / "p3", "uc");
  const auto s = yerlestir_yol({kok / "al", fs::path("8") / "c.txt"}, kok / "p3");
  EXPECT_FALSE(s);
  EXPECT_TRUE(fs::is_empty(kok / "dis"));
  // After a failed placement the source is still where it was, so nothing received is lost.
  EXPECT_TRUE(fs::exists(kok / "p3"));
}

// ---------------------------------------------------------------- offers

TEST_F(Klasor, KlasorTeklifiGezmeSirasi) {
  yaz(kok / "Belgeler" / "a.txt", "12345");
  yaz(kok / "Belgeler" / "alt" / "b.txt", "123");
  yaz(kok / "Belgeler" / "B.txt", "1");
  fs::create_directories(kok / "Belgeler" / "bos");
  fs::create_symlink(kok / "Belgeler" / "a.txt", kok / "Belgeler" / "bag");
  // Four offers come out, numbered on from 5000. Folders with something in them are implied by the
  // names of their files; only the empty one is offered itself, and the link is left out. The
  // order is by bytes, so B.txt comes before a.txt. Each offer carries the group's total, 5 + 1 +
  // 3 = 9 bytes.
  const auto t = teklifler_amacli({kok / "Belgeler"}, 99, 5000, false, std::nullopt);
  // Has to be an ASSERT: the loop indexes adlar by the number of offers, and a fifth would read
  // past its end.
  ASSERT_EQ(t.size(), 4U);
  const char* adlar[] = {"Belgeler/B.txt", "Belgeler/a.txt", "Belgeler/alt/b.txt", "Belgeler/bos"};
  for (std::size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].teklif.ad, adlar[i]);
    EXPECT_EQ(t[i].teklif.id, 5000 + i);
    EXPECT_EQ(t[i].teklif.grup, 99U);
    EXPECT_EQ(t[i].teklif.grup_adedi, 4U);
    EXPECT_EQ(t[i].teklif.grup_boyutu, 9U);
    EXPECT_FALSE(t[i].teklif.hedef);
  }
  EXPECT_TRUE(t[3].teklif.klasor);
  EXPECT_EQ(t[3].teklif.boyut, 0U);
  EXPECT_EQ(t[3].teklif.zaman, 0U);
  EXPECT_EQ(t[1].yol, kok / "Belgeler" / "a.txt");
  EXPECT_GT(t[1].teklif.zaman, 0U);
}

TEST_F(Klasor, TeklifEdilmeyenler) {
  yaz(kok / "a.txt", "x");
  fs::create_symlink(kok / "a.txt", kok / "bag");
  // The root, a path ending in a double dot, a link and a missing path each yield no offer, and
  // the call gives an empty list rather than an error.
  EXPECT_TRUE(teklifler_amacli({"/", kok / "..", kok / "bag", kok / "yok"}, 1, 1, false, std::nullopt).empty());
  const auto t = teklifler_amacli({kok / "a.txt"}, 1, 1, true, std::string("/uzak"));
  ASSERT_EQ(t.size(), 1U);
  EXPECT_TRUE(t[0].teklif.teslim);
  EXPECT_EQ(t[0].teklif.hedef, "/uzak");
}

TEST_F(Klasor, GezmeSiniri) {
  for (int i = 0; i < 3; ++i) yaz(kok / "k" / fmt::format("{}", i), "");
  // Filling the list with blank entries up to one below the limit tests the limit without creating
  // that many files.
  std::vector<Gezinti> liste(en_cok_gezinti - 1);
  gez("k", kok / "k", liste);
  ASSERT_EQ(liste.size(), en_cok_gezinti);
  EXPECT_EQ(liste.back().ad, "k/0");
  // gez appends to the caller's list and counts what is already in it, so the limit holds over
  // several calls. On a full list it adds nothing.
  gez("k", kok / "k", liste);
  EXPECT_EQ(liste.size(), en_cok_gezinti);
}

TEST_F(Klasor, ListelemeSirasiVeKanonikYol) {
  yaz(kok / "b.txt", "12");
  yaz(kok / "A.txt", "1");
  fs::create_directories(kok / "Zeta");
  fs::create_directories(kok / "alfa");
  fs::create_directory_symlink(kok / "alfa", kok / "bag");
  // The path goes through a link and back up, so the reply has to name the real folder and not
  // repeat the request.
  auto l = listele((kok / "bag" / "..").string());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->klasor, fs::canonical(kok).string());
  std::vector<std::string> adlar;
  for (const auto& o : l->ogeler) adlar.push_back(o.ad);
  // Folders come first, then the rest, each part sorted without regard to case: alfa before Zeta,
  // A.txt before b.txt. The link to a folder stands among the files.
  EXPECT_EQ(adlar, (std::vector<std::string>{"alfa", "Zeta", "A.txt", "b.txt", "bag"}));
  EXPECT_EQ(l->ogeler[3].boyut, 2U);
  EXPECT_FALSE(l->ogeler[4].klasor);  // the link itself, not what it points to
  EXPECT_FALSE(listele((kok / "yok").string()));
}

TEST_F(Klasor, ListelemeSiniri) {
  // The <= makes one entry more than the limit, so exactly one must be missing from the reply. The
  // list is cut, not refused.
  for (std::size_t i = 0; i <= en_cok_dizin_ogesi; ++i) std::ofstream(kok / fmt::format("{}", i));
  auto l = listele(kok.string());
  ASSERT_TRUE(l);
  EXPECT_EQ(l->ogeler.size(), en_cok_dizin_ogesi);
}

TEST(Listeleme, BaslangicNoktalari) {
  const char* eski = std::getenv("HOME");
  // Copied because setenv may invalidate what getenv returned. After that, eski serves just to
  // tell whether HOME was set.
  const std::string sakla = eski ? eski : "";
  ::setenv("HOME", "/olmayan/ev", 1);
  auto l = listele("");
  ASSERT_TRUE(l);
  EXPECT_EQ(l->klasor, "");
  // An empty path asks for starting points, not for a folder. HOME is listed as it is set, without
  // a check that it exists; once it is unset, only the root remains.
  EXPECT_EQ(l->ogeler, (std::vector<DizinOgesi>{{"/", true, 0, 0}, {"/olmayan/ev", true, 0, 0}}));
  ::unsetenv("HOME");
  EXPECT_EQ(listele("")->ogeler, (std::vector<DizinOgesi>{{"/", true, 0, 0}}));
  if (eski) ::setenv("HOME", sakla.c_str(), 1);
}

// ---------------------------------------------------------------- access hook

TEST(Erisimle, KancaninUcHali) {
  // Counts the real runs of the work, and the work returns the count. A result of 2 from the hook
  // that calls f twice therefore shows that the second call did nothing.
  int kosan = 0;
  auto is = [&] { return ++kosan; };
  EXPECT_EQ(erisimle(Erisim{}, is), Sonuc<int>(1));
  const Erisim calistiran = [](const std::function<void()>& f) -> Sonuc<void> {
    f();
    f();  // run at most once, whatever the hook does
    return {};
  };
  EXPECT_EQ(erisimle(calistiran, is), Sonuc<int>(2));
  const Erisim calistirmayan = [](const std::function<void()>&) -> Sonuc<void> { return {}; };
  // The hook reported success without running the work. There is no value to return, so this must
  // become an error.
  EXPECT_EQ(erisimle(calistirmayan, is), Sonuc<int>(hata("işlem yapılamadı")));
  const Erisim reddeden = [](const std::function<void()>& f) -> Sonuc<void> {
    f();
    return hata("erişim yok");
  };
  // The work did run here, as its third time, but the hook's error wins over the result.
  EXPECT_EQ(erisimle(reddeden, is), Sonuc<int>(hata("erişim yok")));
  EXPECT_EQ(kosan, 3);
}

// ---------------------------------------------------------------- helpers

TEST_F(Klasor, PanoResmiSinirli) {
  EXPECT_TRUE(pano_resmi_mi("/a/PeloVard-pano-1.png"));
  EXPECT_FALSE(pano_resmi_mi("/a/PeloVard-pano-"));
  EXPECT_FALSE(pano_resmi_mi("/a/PeloVard-pano.png"));
  // The byte 0xff cannot occur in UTF-8, so the name is refused although its beginning and ending
  // fit.
  EXPECT_FALSE(pano_resmi_mi("/a/PeloVard-pano-\xff.png"));
  yaz(kok / "PeloVard-pano-1.png", std::string(100, 'r'));
  // The limit is inclusive: 100 bytes pass at 100. At 99 the read fails as a whole and does not
  // return a shortened image.
  EXPECT_EQ(sinirli_oku(kok / "PeloVard-pano-1.png", 100)->size(), 100U);
  EXPECT_FALSE(sinirli_oku(kok / "PeloVard-pano-1.png", 99));
  fs::create_symlink(kok / "PeloVard-pano-1.png", kok / "PeloVard-pano-2.png");
  // The target is within the limit, so it is the link itself that is refused.
  EXPECT_FALSE(sinirli_oku(kok / "PeloVard-pano-2.png", 100));
}

TEST_F(Klasor, KisiselKlasor) {
  const char* eski = std::getenv("XDG_RUNTIME_DIR");
  const std::string sakla = eski ? eski : "";
  // A runtime folder open to others is not private: the /tmp fallback is used.
  fs::create_directories(kok / "acik");
  // All permission bits for everyone, which disqualifies the folder even though this user owns it.
  fs::permissions(kok / "acik", fs::perms::all);
  ::setenv("XDG_RUNTIME_DIR", (kok / "acik").c_str(), 1);
  auto k = kisisel_klasor();
  ASSERT_TRUE(k) << k.error().mesaj;
  EXPECT_EQ(*k, fs::path(fmt::format("/tmp/PeloVard-{}", ::geteuid())));
  fs::create_directories(kok / "ozel");
  fs::permissions(kok / "ozel", fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", (kok / "ozel").c_str(), 1);
  auto a = kisisel_klasor("Alınanlar");
  ASSERT_TRUE(a) << a.error().mesaj;
  EXPECT_EQ(*a, kok / "ozel" / "Alınanlar");
  struct stat st {};
  // lstat, so that a link in the folder's place would show its own mode and not that of a target.
  ASSERT_EQ(::lstat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  // Someone else's folder, or a link, is refused.
  if (::geteuid() == 0) {
    // Giving a file to another user takes root, so this part is left out in ordinary runs. The
    // link cases need no such right.
    fs::create_directories(kok / "ozel" / "baskasi");
    ASSERT_EQ(::chown((kok / "ozel" / "baskasi").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(kisisel_klasor("baskasi"));
  }
  fs::create_directory_symlink(kok, kok / "ozel" / "bag");
  EXPECT_FALSE(kisisel_klasor("bag"));
  // The shared folder taken first by someone else, or by a link: a fresh private one
  // beside it, the same on every later call.
  for (const auto* ad : {"baskasinin", "baglanti"}) {
    const fs::path yol = kok / ad;
    if (std::string_view(ad) == "baglanti") {
      fs::create_directory_symlink(kok / "acik", yol);
    } else {
      if (::geteuid() != 0) continue;
      fs::create_directories(yol);
      ASSERT_EQ(::chown(yol.c_str(), 65534, 65534), 0);
    }
    auto y = ozel_ya_da_yedek(yol);
    ASSERT_TRUE(y) << ad << ": " << y.error().mesaj;
    EXPECT_NE(*y, yol);
    EXPECT_TRUE(y->string().starts_with(yol.string() + "-")) << y->string();
    ASSERT_EQ(::lstat(y->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    // The second call has to find the folder the first one made. Processes that each got a new one
    // would not meet in the same place.
    EXPECT_EQ(ozel_ya_da_yedek(yol), y);
  }
  if (eski)
    ::setenv("XDG_RUNTIME_DIR", sakla.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace

namespace {

// A received file keeps the sender's bits narrowed like a copy; a clipboard file never
// an execute bit, whatever the sender said.
TEST(AlinanKip, GonderenBitleriVePano) {
  // The bits are masked by umask, and write for others and the setuid bit are dropped: 04777 with
  // umask 0 gives 0775. Without bits from the sender the start is 0666, so umask 022 gives 0644. A
  // clipboard file also loses its execute bits: 0711 with umask 077 is 0700, then 0600.
  const struct {
    std::optional<std::uint32_t> gonderen;
    std::uint32_t umask;
    bool pano;
    std::uint32_t beklenen;
  } tablo[] = {
      {0755, 022, false, 0755}, {0755, 022, true, 0644}, {04777, 0, false, 0775}, {0777, 0, true, 0664},
      {std::nullopt, 022, false, 0644}, {std::nullopt, 0, true, 0664}, {0711, 077, true, 0600},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(alinan_kip(d.gonderen, d.umask, d.pano), d.beklenen)
        << std::oct << d.gonderen.value_or(0) << " " << d.umask << " " << d.pano;
  }
}

}  // namespace
