// Host mode's records and small pieces: the hand-over record and its file, the
// device-management policy, the registration back-off, the test-mode input lines, the
// terminal's port option and peer-name lines, and the account-link store's checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/yakalama.hpp"
#include "ciftler/sinyal_cifti.hpp"
#include "destek/hesap_cifti.hpp"
#include "giris/host_komut.hpp"
#include "hesap/kisisel.hpp"
#include "host/geri.hpp"
#include "host/host.hpp"
#include "host/kayit.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelovard::host;
using namespace pelovard::numara;
using cekirdek::mesaj::Girdi;

// Pins the exact text devam_metni writes, key order included and an absent kalici as null, then
// requires devam_coz to turn it back into an equal record.
TEST(Devam, YazilanOkunurVeEksikAlanlarKuralinaGore) {
  const Devam d{"/x/kimlik.bin", "abc123", std::nullopt, 7070, true, false, true};
  EXPECT_EQ(devam_metni(d), R"({"kimlik":"/x/kimlik.bin","gecici":"abc123","kalici":null,"port":7070,"sinama":true,)"
                            R"("sentetik":false,"arayuz":true})");
  EXPECT_EQ(devam_coz(devam_metni(d)), d);

  // What the reader forgives: a missing kalici becomes nullopt, a missing arayuz becomes false, an
  // unknown key such as yeni is skipped, and blanks may follow the object. What it refuses: a
  // missing port, 70000 because it exceeds 65535, null where a bool belongs, a repeated key, and
  // other text after the closing brace.
  struct Durum {
    const char* metin;
    std::optional<Devam> beklenen;
  } durumlar[] = {
      {R"({"kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true})",
       Devam{"k", "g", std::nullopt, 1, false, true, false}},
      {R"({"kimlik":"k","gecici":"g","kalici":"s","port":1,"sinama":false,"sentetik":true,"yeni":[1]} )",
       Devam{"k", "g", "s", 1, false, true, false}},
      {R"({"kimlik":"k","gecici":"g","sinama":false,"sentetik":true})", std::nullopt},               // no port
      {R"({"kimlik":"k","gecici":"g","port":70000,"sinama":false,"sentetik":true})", std::nullopt},  // not u16
      {R"({"kimlik":"k","gecici":"g","port":1,"sinama":null,"sentetik":true})", std::nullopt},       // null bool
      {R"({"kimlik":"k","kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true})", std::nullopt},
      {R"(["k","g",null,1,false,true,false])", std::nullopt},  // not an object
      {R"({"kimlik":"k","gecici":"g","port":1,"sinama":false,"sentetik":true} x)", std::nullopt},
  };
  for (const auto& c : durumlar) EXPECT_EQ(devam_coz(c.metin), c.beklenen) << c.metin;
}

TEST(Mdm, PolitikaYalnizKisitlar) {
  // Only firmaId is required, and it must not be empty. Left-out switches take their defaults:
  // dosya and pano true, gozetimsiz and onay false. A switch given as null is not treated as left
  // out; it voids the whole policy.
  struct Durum {
    const char* metin;
    std::optional<MdmAyari> beklenen;
  } durumlar[] = {
      {R"({"firmaId":"f1"})", MdmAyari{"f1", false, true, true, false}},
      {R"({"firmaId":"f1","dosya":false,"pano":false,"onay":true,"gozetimsiz":true,"ek":1})",
       MdmAyari{"f1", true, false, false, true}},
      {R"({"firmaId":""})", std::nullopt},
      {R"({"firmaId":"f1","pano":null})", std::nullopt},
      {R"({"pano":true})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(mdm_coz(d.metin), d.beklenen) << d.metin;
}

// gtest builds a new fixture object for each test, so no test sees the data folder another one
// filled.
class VeriKlasoru : public ::testing::Test {
 protected:
  destek::GeciciVeri ev;
};

// The policy counts only when nobody but root or this user could have written it.
TEST_F(VeriKlasoru, MdmDosyasiOrtakKlasordenOkunur) {
  // With no shared folder prepared yet there is no policy, so the later results come from the file
  // written below.
  destek::Ortam o;
  EXPECT_FALSE(mdm_ayari());
  const auto ortak = ev.dizin() / "ortak";
  fs::create_directory(ortak);
  // Set explicitly because the umask decides what create_directory leaves, and a folder others can
  // write to makes the policy void.
  fs::permissions(ortak, fs::perms(0755));
  o.koy("PELOVARD_ORTAK", ortak.string());
  const auto dosya = ortak / "mdm.json";
  std::ofstream(dosya) << R"({ "firmaId" : "acme", "onay": true })";
  // Same reason as for the folder: under a umask of 002 the new file would be 0664, which the
  // table below expects to be refused.
  fs::permissions(dosya, fs::perms(0644));
  // The file names only firmaId and onay; the other three values are the defaults.
  const MdmAyari beklenen{"acme", false, true, true, true};
  EXPECT_EQ(mdm_ayari(), beklenen);

  // Each case spoils one thing with boz and undoes exactly that with onar. The cases share one
  // file and folder, so an incomplete repair would make the next case fail for the wrong reason.
  struct Durum {
    const char* ad;
    std::function<bool()> boz;  // false: cannot be made here
    std::function<void()> onar;
  };
  const uid_t baskasi = 65534;  // nobody
  // A gid of -1 tells chown to leave the group alone, so only the owner changes. Giving a file to
  // another user needs root, hence the geteuid checks in the two ownership cases.
  const auto sahip = [](const fs::path& p, uid_t u) { return ::chown(p.c_str(), u, static_cast<gid_t>(-1)) == 0; };
  const std::vector<Durum> durumlar = {
      {"file writable by others", [&] { fs::permissions(dosya, fs::perms(0646)); return true; },
       [&] { fs::permissions(dosya, fs::perms(0644)); }},
      {"file writable by the group", [&] { fs::permissions(dosya, fs::perms(0664)); return true; },
       [&] { fs::permissions(dosya, fs::perms(0644)); }},
      {"folder writable by others", [&] { fs::permissions(ortak, fs::perms(0777)); return true; },
       [&] { fs::permissions(ortak, fs::perms(0755)); }},
      {"file owned by another user", [&] { return ::geteuid() == 0 && sahip(dosya, baskasi); },
       [&] { (void)sahip(dosya, ::geteuid()); }},
      {"folder owned by another user", [&] { return ::geteuid() == 0 && sahip(ortak, baskasi); },
       [&] { (void)sahip(ortak, ::geteuid()); }},
      {"a link to a file", [&] {
         // The real file keeps its content, owner and mode when it is moved, so the only thing
         // left to refuse is that mdm.json is now a link.
         fs::rename(dosya, ev.dizin() / "gercek.json");
         fs::create_symlink(ev.dizin() / "gercek.json", dosya);
         return true;
       },
       [&] {
         // remove deletes the link and not its target, so the real file is still there to be moved
         // back.
         fs::remove(dosya);
         fs::rename(ev.dizin() / "gercek.json", dosya);
       }},
  };
  for (const auto& d : durumlar) {
    if (!d.boz()) {
      std::fprintf(stderr, "skipped (not root): %s\n", d.ad);
      continue;
    }
    EXPECT_FALSE(mdm_ayari()) << d.ad;
    d.onar();
    // Reading the policy again after the repair shows that the refusal came from this one change
    // and that the next case starts from a good state.
    EXPECT_EQ(mdm_ayari(), beklenen) << "after " << d.ad;
  }
}

// A hand-over file acts once; a path that is not a hand-over file of the data folder
// is read but never deleted.
TEST_F(VeriKlasoru, DevamDosyasiBirKezOkunurYalnizKendiDosyasiSilinir) {
  const Devam d{"k", "g", "kalici-s", 9000, false, true, false};
  const auto metin = devam_metni(d);
  // The span only views the characters of metin, so metin has to outlive the write.
  const auto bayt = std::span(reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size());
  const auto yol = devam_yolu();
  EXPECT_EQ(yol.parent_path(), pelovard::sistem::veri_klasoru());
  ASSERT_TRUE(pelovard::sistem::gizli_yaz(yol, bayt));
  // The first read returns the record and deletes the file, which is why the second read of the
  // same path finds nothing.
  EXPECT_EQ(devam_oku(yol), d);
  EXPECT_FALSE(fs::exists(yol));
  EXPECT_EQ(devam_oku(yol), std::nullopt);

  // Elsewhere, or with another name inside the data folder: left alone.
  const auto baska = ev.dizin() / "belge.json";
  // This one lies in the right folder under another name, so the folder alone must not be enough
  // for deletion.
  const auto ayni_klasor = pelovard::sistem::veri_klasoru() / "ayarlar.json";
  // Both files hold a valid record, so they differ from the real hand-over file only in where they
  // are or what they are called.
  for (const auto& p : {baska, ayni_klasor}) {
    std::ofstream(p) << metin;
    EXPECT_EQ(devam_oku(p), d);
    EXPECT_TRUE(fs::exists(p)) << p;
  }
  EXPECT_EQ(devam_oku(ev.dizin() / "yok.json"), std::nullopt);
}

// With a factor of 1.0 the waits are the bare steps: 3 s doubles to 6 and 12, and the next
// doubling, 24, is held at 15.
TEST(GeriCekilme, UcSaniyedenIkiKatinaOnBesteDurur) {
  GeriCekilme g;
  std::vector<long> sureler;
  for (int i = 0; i < 5; ++i) sureler.push_back(g.sonraki(false, 1.0).count());
  EXPECT_EQ(sureler, (std::vector<long>{3000, 6000, 12000, 15000, 15000}));
  // A standing registration that dropped starts again at 3 s.
  EXPECT_EQ(g.sonraki(true, 1.0).count(), 3000);
  // The wait after the reset counts as the first step, so the following failure doubles it to 6 s.
  EXPECT_EQ(g.sonraki(false, 1.0).count(), 6000);
  // The factor scales the returned wait but not the stored step: 3000 × 0.8 = 2400, then 6000 ×
  // 1.2 = 7200. Doubling the scaled value would have given 4800 × 1.2 = 5760.
  GeriCekilme h;
  EXPECT_EQ(h.sonraki(false, 0.8).count(), 2400);
  EXPECT_EQ(h.sonraki(false, 1.2).count(), 7200);
}

TEST(GunlukGirdi, FareHareketiDisindakiHerOlayBirSatir) {
  // Mouse movement yields no line at all, not an empty one.
  EXPECT_EQ(girdi_satiri(Girdi{Girdi::FareKonum{100, 200}}), std::nullopt);
  EXPECT_EQ(girdi_satiri(Girdi{Girdi::FareTus{1, true}}), "[sınama] girdi: FareTus { tus: 1, basili: true }");
  EXPECT_EQ(girdi_satiri(Girdi{Girdi::Teker{0, -3}}), "[sınama] girdi: Teker { dx: 0, dy: -3 }");
  EXPECT_EQ(girdi_satiri(Girdi{Girdi::Tus{30, false, true}}),
            "[sınama] girdi: Tus { scancode: 30, genis: false, basili: true }");
  // The character is printed as itself in quotes, not as its code point.
  EXPECT_EQ(girdi_satiri(Girdi{Girdi::Karakter{U'a'}}), "[sınama] girdi: Karakter('a')");
}

// A missing, empty, negative, malformed or too large value falls back to 7070 instead of failing.
// One leading plus is accepted, two are not, and 0 is kept as a real value rather than read as
// missing.
TEST(TerminalHost, PortSecenegi) {
  using pelovard::giris::port_oku;
  EXPECT_EQ(port_oku(std::nullopt), 7070);
  EXPECT_EQ(port_oku("70000"), 7070);
  EXPECT_EQ(port_oku("-1"), 7070);
  EXPECT_EQ(port_oku(""), 7070);
  EXPECT_EQ(port_oku("+8080"), 8080);
  EXPECT_EQ(port_oku("0"), 0);
  EXPECT_EQ(port_oku("65535"), 65535);
  EXPECT_EQ(port_oku("++1"), 7070);
}

// A peer chooses its name: nothing in it may start a new line or drive the terminal. The
// terminal host shows what it replaced.
TEST(TerminalHost, KarsiAdiTekSatirKalir) {
  const auto satir = [](std::string_view ad) { return pelovard::tek_satir(ad, U'\uFFFD'); };
  EXPECT_EQ(satir("Ayşe'nin Mac'i"), "Ayşe'nin Mac'i");
  // Each control character becomes one U+FFFD. The escape byte goes but its "[2J" stays, which a
  // terminal then shows as plain text.
  EXPECT_EQ(satir("a\nBağlandı: sahte\r\x1b[2J\x7f"), "a\uFFFDBağlandı: sahte\uFFFD\uFFFD[2J\uFFFD");
  // These three are line or paragraph breaks outside ASCII, so a check for \n and \r alone would
  // let them through.
  EXPECT_EQ(satir("x\u2028y\u2029z\u0085"), "x\uFFFDy\uFFFDz\uFFFD");
  // A byte that is not valid UTF-8 is replaced as well, so the result can be printed as text.
  EXPECT_EQ(satir("k\xff"), "k\uFFFD");
}

TEST_F(VeriKlasoru, HesapBagiKaydiDenetimleri) {
  const cekirdek::kimlik::AcikAnahtar acik{1, 2, 3};
  auto kalici = std::make_shared<cekirdek::oturum::Hucre<std::optional<std::string>>>();
  // The store keeps the shared cell, not its present value: the same kaydet refuses while the cell
  // is empty and works once a password is written to it below.
  auto kaydet = uzak_bag_kaydet(kalici, acik);
  // Twenty characters is the shortest token accepted; 19 is refused below, and so is 201.
  const std::string jeton(20, 'j');
  EXPECT_EQ(kaydet("f", jeton, "sahip"), std::unexpected(std::string("Bu bilgisayarda kalıcı şifre yok")));
  kalici->yaz("kalici-sifre");
  EXPECT_EQ(kaydet("f", std::string(19, 'j'), "s"), std::unexpected(std::string("geçersiz istek")));
  EXPECT_EQ(kaydet(std::string(65, 'f'), jeton, "s"), std::unexpected(std::string("geçersiz istek")));
  EXPECT_EQ(kaydet("", jeton, "s"), std::unexpected(std::string("geçersiz istek")));
  EXPECT_EQ(kaydet("f", std::string(201, 'j'), "s"), std::unexpected(std::string("geçersiz istek")));

  // An overlong owner name is shortened, not refused, unlike an overlong firm id. Each ş takes two
  // bytes, so these 200 bytes show that the limit counts characters: cutting at 80 bytes would
  // leave only 40 of them.
  std::string sahip;
  for (int i = 0; i < 100; ++i) sahip += "ş";
  ASSERT_TRUE(kaydet("firma", jeton, sahip));
  auto bag = hesap_bagi(kalici, acik);
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->sahip, sahip.substr(0, 160));  // 80 characters of two bytes
  EXPECT_EQ(bag->firma_id, "firma");
  // The link carries a fingerprint derived from the permanent password, not the password itself.
  EXPECT_EQ(bag->parmak, pelovard::hesap::kalici_parmak("kalici-sifre"));
  // Another host's key: not this host's link.
  EXPECT_FALSE(hesap_bagi(kalici, cekirdek::kimlik::AcikAnahtar{9}));

  // The owner comes from the viewer: it cannot end the line it is printed on or drive
  // the terminal.
  testing::internal::CaptureStderr();
  // Here the newline, the carriage return and the escape byte each become a space, not U+FFFD, so
  // two spaces stand before "[2J" in the expected line.
  ASSERT_TRUE(kaydet("firma", jeton, "Ayşe\nBağlantı bitti\r\x1b[2J"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "bu bilgisayar uzaktan Ayşe Bağlantı bitti  [2J hesabına bağlandı (adres defterinden paylaşım)\n");
}

// A link check holds the permanent password while it reads the link file: a new
// password waits until the check is over. (The link file here is a pipe, so the check
// stays inside its read until the test writes the file's content.)
TEST_F(VeriKlasoru, HesapBagiDenetimiKaliciSifreyiTutar) {
  const cekirdek::kimlik::AcikAnahtar acik{1, 2, 3};
  auto kalici = std::make_shared<cekirdek::oturum::Hucre<std::optional<std::string>>>("kalici-sifre");
  // Captured only to keep the store's confirmation line out of the test output.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(uzak_bag_kaydet(kalici, acik)("firma", std::string(20, 'j'), "sahip"));
  (void)testing::internal::GetCapturedStderr();
  const auto yol = pelovard::sistem::veri_klasoru() / "uzak-bag.json";
  std::string icerik;
  {
    // Keeps the bytes the store really wrote, so that the pipe can later deliver a link the check
    // accepts.
    std::ifstream f(yol, std::ios::binary);
    icerik.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(icerik.empty());
  // mkfifo fails if the path exists, so the regular file has to go first.
  fs::remove(yol);
  ASSERT_EQ(::mkfifo(yol.c_str(), 0600), 0);

  // Written by the checking thread and read here only after its join, so it needs no lock.
  std::optional<pelovard::hesap::UzakBag> bag;
  std::thread denetim([&] { bag = hesap_bagi(kalici, acik); });
  // Opening the pipe for writing returns once the check has opened it for reading.
  const int fd = ::open(yol.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Atomic because this thread reads it while the other may be setting it.
  std::atomic<bool> yazildi{false};
  std::thread degistir([&] {
    kalici->yaz("yeni-sifre");
    yazildi = true;
  });
  // Gives a write that nothing holds back ample time to finish, so a flag still false afterwards
  // means the writer is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(yazildi) << "the password changed while the link file was being read";
  // The close that follows gives the reader its end of file. Without it the check would go on
  // reading, keep the password held, and neither join would return.
  EXPECT_EQ(::write(fd, icerik.data(), icerik.size()), static_cast<ssize_t>(icerik.size()));
  ::close(fd);
  denetim.join();
  degistir.join();
  EXPECT_TRUE(yazildi);
  // The link's fingerprint belongs to the old password, so a check that had picked up the new one
  // would have found no valid link.
  ASSERT_TRUE(bag) << "the check read the password it started with";
  EXPECT_EQ(bag->firma_id, "firma");
}

TEST_F(VeriKlasoru, YoneticiYenidenBuPlatformdaReddedilirDosyaKalmaz) {
  auto gecici = std::make_shared<cekirdek::oturum::Hucre<std::string>>("abc");
  auto kalici = std::make_shared<cekirdek::oturum::Hucre<std::optional<std::string>>>();
  auto f = yonetici_yeniden({"/k", gecici, kalici, 7070, false, false, false});
  EXPECT_EQ(f(), std::unexpected(std::string("Yönetici yetkisi isteme yalnız Windows'ta")));
  // The error alone is not enough: a record written before the refusal would stay on disk. The
  // folder is searched by prefix because the test is not told a file name.
  for (const auto& e : fs::directory_iterator(pelovard::sistem::veri_klasoru())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("devam-")) << e.path();
  }
}

// The registration task against the rendezvous double, with a clock that records the
// waits instead of sleeping them.
class Kayit : public VeriKlasoru {
 protected:
  // The host needs something to apply input to; this one drops it all, so the tests never touch
  // the real mouse or keyboard.
  struct SessizGirdi final : cekirdek::girdi::GirdiUygulayici {
    void uygula(const cekirdek::mesaj::Girdi&) override {}
    void ekran(std::optional<cekirdek::yakalama::EkranBilgisi>) override {}
    void ctrl_alt_del() override {}
  };
  // Pointing PELOVARD_ORTAK at the temporary folder makes the registered number land there, where
  // a test reads numara.txt. The status gets a starting text so that later values can be told from
  // it.
  void SetUp() override {
    ortam.koy("PELOVARD_ORTAK", ev.dizin().string());
    cekirdek::oturum::HostAyari a;
    a.ad = "kayitli";
    a.kimlik = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
    host = cekirdek::oturum::HostSunucusu::yeni(std::move(a),
                                                std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 64, 48),
                                                std::make_unique<SessizGirdi>());
    durum->yaz(std::pair(false, std::string("Sunucuya bağlanılıyor…")));
  }
  // The registration coroutine uses this fixture through the clock, and m and bekleyisler,
  // declared after calisma, are destroyed before it. The work must therefore stop here, before any
  // member goes.
  void TearDown() override { calisma.durdur(); }
  void baslat(const std::string& sunucu) {
    // The clock notes the wait the task asked for but sleeps only 20 ms, so a run of back-off
    // steps takes a moment. The second function gives a constant factor of 1.0, which makes the
    // recorded waits exact.
    KayitSaati saat{[this](Bekleme b) -> boost::asio::awaitable<void> {
                      {
                        // The lock ends with this block, before the co_await. A coroutine may
                        // resume on another thread, and a std::mutex must be released by the
                        // thread that locked it.
                        std::lock_guard k(m);
                        bekleyisler.push_back(b.count());
                      }
                      co_await cekirdek::asenkron::uyu(std::chrono::milliseconds(20));
                    },
                    [] { return 1.0; }};
    boost::asio::co_spawn(calisma.yurutucu(), sunucu_kaydi(sunucu, host, durum, saat), boost::asio::detached);
  }
  // Polls up to 1000 times, 20 ms apart, so about 20 s in all; a condition that never comes true
  // fails the test instead of hanging it.
  template <class F>
  bool bekle(F kosul) {
    for (int i = 0; i < 1000; ++i) {
      if (kosul()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Returns a copy made under the lock, since the task may append while the test looks at the
  // list.
  std::vector<long> bekleyis_listesi() {
    std::lock_guard k(m);
    return bekleyisler;
  }

  destek::Ortam ortam;
  cekirdek::asenkron::Calisma calisma{2};
  std::shared_ptr<cekirdek::oturum::HostSunucusu> host;
  std::shared_ptr<Hucre<SunucuDurumu>> durum = std::make_shared<Hucre<SunucuDurumu>>();
  // Guards bekleyisler, which the clock fills and the test thread reads.
  std::mutex m;
  std::vector<long> bekleyisler;
};

TEST_F(Kayit, NumaraSaklanirYayimlanirDusenKayitUcSaniyedenDener) {
  ciftler::SinyalAyari sa;
  sa.numara = 271828182;
  auto sunucu = ciftler::SinyalSunucusu::ac(sa);
  ASSERT_TRUE(sunucu) << sunucu.error().mesaj;
  const auto adres = (*sunucu)->adres();
  baslat(fmt::format("127.0.0.1:{}", adres.port()));
  // The checks below do not wait again, so the task has to set the host's number and store the
  // file before it publishes this status.
  ASSERT_TRUE(bekle([&] { return durum->oku() == SunucuDurumu(std::pair(true, "İnternetten bağlanılabilir")); }));
  EXPECT_EQ(host->ayar().numara->load(), 271828182u);
  EXPECT_EQ(kayitli_numara(), 271828182u);
  std::ifstream f(ev.dizin() / "numara.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "271828182");
  // The first attempt succeeded, so no wait was asked for.
  EXPECT_TRUE(bekleyis_listesi().empty());

  // The double goes away: the status says why, and the next try waits 3 s.
  sunucu->reset();
  ASSERT_TRUE(bekle([&] { return !bekleyis_listesi().empty(); }));
  // The registration had stood, so the back-off starts from its first step.
  EXPECT_EQ(bekleyis_listesi().front(), 3000);
  // The test got here because a wait was recorded, so the failure status must be written before
  // the task begins to wait.
  const auto d = durum->oku();
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->first);
  EXPECT_TRUE(d->second.starts_with("İnternet bağlantısı yok (")) << d->second;
}

TEST_F(Kayit, SunucununHatasiDurumaYazilirBeklemeBuyur) {
  ciftler::SinyalAyari sa;
  sa.hata = "bakımdayız";
  auto sunucu = ciftler::SinyalSunucusu::ac(sa);
  ASSERT_TRUE(sunucu) << sunucu.error().mesaj;
  baslat(fmt::format("127.0.0.1:{}", (*sunucu)->adres().port()));
  // The task keeps retrying, so more than five waits may be recorded by now; only the first five
  // of the copy are compared.
  ASSERT_TRUE(bekle([&] { return bekleyis_listesi().size() >= 5; }));
  const auto b = bekleyis_listesi();
  EXPECT_EQ(std::vector<long>(b.begin(), b.begin() + 5), (std::vector<long>{3000, 6000, 12000, 15000, 15000}));
  // The server's own message appears whole between the brackets.
  EXPECT_EQ(durum->oku(), SunucuDurumu(std::pair(false, "İnternet bağlantısı yok (bakımdayız)")));
}

TEST_F(Kayit, BeklenmeyenYanitTanisiylaYazilir) {
  ciftler::SinyalAyari sa;
  // Makes the double answer the registration with Yok, a reply the task does not expect there.
  // Only the start of the status is compared, which leaves the rest of the diagnosis open.
  sa.kayda_yok = true;
  auto sunucu = ciftler::SinyalSunucusu::ac(sa);
  ASSERT_TRUE(sunucu) << sunucu.error().mesaj;
  baslat(fmt::format("127.0.0.1:{}", (*sunucu)->adres().port()));
  ASSERT_TRUE(bekle([&] { return !bekleyis_listesi().empty(); }));
  const auto d = durum->oku();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->second.starts_with("İnternet bağlantısı yok (beklenmeyen yanıt: Yok")) << d->second;
}

}  // namespace
