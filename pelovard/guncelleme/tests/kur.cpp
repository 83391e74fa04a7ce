// Installing an update image over a fake application folder: the swap, every kind of
// broken image leaving the old folder untouched with no ".yeni" behind, a swap that
// fails, and `kur` in a process of its own relaunching the new program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "cekirdek/sabitler.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "guncelleme/guncelleme.hpp"

namespace {

namespace fs = std::filesystem;
using pelovard::guncelleme::Surum;

// Built from the source folder, so the tests do not depend on the working directory.
std::string fikstur() { return std::string(PV_KAYNAK_DIZINI) + "/pelovard/guncelleme/tests/guncelleme_fikstur.py"; }

// Everything under a folder: path → kind, mode and content or link target.
std::map<std::string, std::string> agac(const fs::path& kok) {
  // Two trees are equal when their maps are, which lets a test compare a folder before and after
  // with one expectation. A missing root gives an empty map.
  std::map<std::string, std::string> m;
  if (!fs::exists(fs::symlink_status(kok))) return m;
  for (auto i = fs::recursive_directory_iterator(kok); i != fs::recursive_directory_iterator(); ++i) {
    const auto goreli = fs::relative(i->path(), kok).string();
    // `status` would follow the link and report its target's kind, so links would never be
    // recognised as such.
    const auto st = fs::symlink_status(i->path());
    if (fs::is_symlink(st)) {
      m[goreli] = "bag " + fs::read_symlink(i->path()).string();
    } else if (fs::is_directory(st)) {
      // Folder modes are not recorded, so a comparison of trees says nothing about them; the
      // application folder's own mode is checked separately.
      m[goreli] = "klasor";
    } else {
      // The mode is printed in decimal: 0640 appears as 416 in a failure message.
      m[goreli] = "dosya " + std::to_string(destek::kip(i->path())) + " " + destek::oku(i->path());
    }
  }
  return m;
}

class GuncellemeKurulum : public ::testing::Test {
 protected:
  // The runtime folder has to be set before `indirme_klasoru` is asked for a path, and the key
  // pair has to exist before `paket` signs with it.
  void SetUp() override {
    fs::create_directories(calisma_);
    fs::permissions(calisma_, fs::perms::owner_all);
    ortam_.koy("XDG_RUNTIME_DIR", calisma_.string());
    auto acik = pelovard::guncelleme::anahtar_uret(dizin_ / "anahtar");
    ASSERT_TRUE(acik);
    ortam_.koy("PELOVARD_GUNCELLEME_ANAHTARI", *acik);

    // The running version.
    destek::yaz(uygulama_ / "pelovard", "#!/bin/sh\necho eski\n");
    destek::yaz(uygulama_ / "lib" / "eski.txt", "eski");
    // The list file marks the folder as installed from a package; without it `yerine_koy` refuses
    // to replace the folder. Its content does not matter for the old version here.
    destek::yaz(uygulama_ / std::string(cekirdek::sabitler::guncelleme_listesi), "{}");
    // Taken after the last write to the old folder, since later tests compare against it exactly.
    eski_ = agac(uygulama_);

    // The new one, as the release side has it.
    destek::yaz(kaynak_ / "pelovard", "#!/bin/sh\necho \"yeni $0\" > '" + (dizin_ / "isaret").string() + "'\n");
    fs::permissions(kaynak_ / "pelovard", fs::perms(0755));
    destek::yaz(kaynak_ / "lib" / "veri.txt", "veri ğüşiöç");
    // An uncommon mode, so the test notices if unpacking falls back to the default 0644 or 0755.
    fs::permissions(kaynak_ / "lib" / "veri.txt", fs::perms(0640));
    // The length is given because the data starts with a zero byte; built from the pointer alone,
    // the string would be empty.
    destek::yaz(kaynak_ / "lib" / "alt" / "derin.bin", std::string("\0\1\2", 3));
    fs::create_symlink("pelovard", kaynak_ / "guncel");
    // Climbs one level yet stays inside the application folder, so it must be accepted, unlike the
    // "dis-bag" image whose link leaves it.
    fs::create_symlink("../pelovard", kaynak_ / "lib" / "ust");
  }
  void TearDown() override { fs::remove_all(dizin_); }

  // The image of `kip` (guncelleme_fikstur.py) as `indir` would have left it, and
  // its record.
  Surum paket(const std::string& kip, const fs::path& kaynak) {
    // Runs the script that packs and signs the source tree, then builds the record from the size
    // and digest it prints. The build number in the file name has to match the one in the record.
    const auto indirme = pelovard::guncelleme::indirme_klasoru();
    EXPECT_TRUE(indirme);
    goruntu_ = *indirme / "Pelo Vard 1794833281.tar.gz";
    const auto r = destek::calistir({destek::sistem_python, fikstur(), kip, kaynak.string(), (dizin_ / "anahtar").string(),
                                     goruntu_.string()});
    // `ASSERT_*` returns void and cannot be used in a function with a result; if the script
    // failed, parsing its output below throws and ends the test.
    EXPECT_EQ(r.durum, 0) << r.hata;
    const auto j = nlohmann::json::parse(r.cikti);
    return Surum{"1.2.0", 1794833281, j["boyut"], j["sha256"], ""};
  }
  Surum paket(const std::string& kip) { return paket(kip, kaynak_); }

  // Nothing but the application folder beside it, nothing left in the download folder
  // but the image.
  void artik_yok() {
    // `symlink_status` also finds a dangling link, which plain `exists` on the path would miss.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.yeni")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.eski")));
    // Holds as well when the image itself is gone, so it suits failures that keep it and failures
    // that delete it.
    for (const auto& g : fs::directory_iterator(goruntu_.parent_path()))
      EXPECT_EQ(g.path(), goruntu_) << "artık: " << g.path();
  }

  // Has to stay first: the paths below are initialised from it, and members are initialised in the
  // order of declaration.
  fs::path dizin_ = destek::gecici_dizin();
  fs::path calisma_ = dizin_ / "calisma";
  fs::path uygulama_ = dizin_ / "Pelo Vard";
  fs::path kaynak_ = dizin_ / "kaynak";
  fs::path goruntu_;
  std::map<std::string, std::string> eski_;
  destek::GeciciVeri veri_;
  destek::Ortam ortam_;
};

TEST_F(GuncellemeKurulum, YeniSurumYerineGecer) {
  const auto kayit = paket("dogru");
  auto r = pelovard::guncelleme::yerine_koy(uygulama_, goruntu_, kayit);
  ASSERT_TRUE(r) << r.error().mesaj;
  auto yeni = agac(uygulama_);
  const std::string liste(cekirdek::sabitler::guncelleme_listesi);
  ASSERT_TRUE(yeni.contains(liste));
  // The signed list exists only in the package, so it is taken out before comparing with the
  // source tree.
  yeni.erase(liste);
  EXPECT_EQ(yeni, agac(kaynak_));
  EXPECT_EQ(destek::kip(uygulama_), 0755u);
  EXPECT_FALSE(fs::exists(goruntu_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.yeni")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.eski")));
  EXPECT_TRUE(fs::is_empty(goruntu_.parent_path()));
}

TEST_F(GuncellemeKurulum, BozukPaketEskiKlasoreDokunmaz) {
  const std::string hazirlanamadi = "Güncelleme hazırlanamadı (yeni sürümün imzası doğrulanamadı: ";
  const std::string son = "). Yeni sürümü indirme sayfasından kurabilirsiniz.";
  // The absolute path stored in the "mutlak" image. It lies inside the test's own folder, so a
  // failing test writes nowhere else.
  const auto mutlak = calisma_ / "PeloVard-guncelleme" / "mutlak-x";
  struct Satir {
    std::string kip;
    std::string hata;
  };
  // The first five images unpack and then fail verification, so their text is wrapped in the
  // advice to install by hand. The others are refused for an entry's path or kind and give that
  // reason bare.
  const std::vector<Satir> tablo = {
      {"eksik-liste", hazirlanamadi + "listede olmayan dosya: pelovard" + son},
      {"fazla-liste", hazirlanamadi + "eksik dosya: yok.txt" + son},
      {"degisik", hazirlanamadi + "değişmiş dosya: pelovard" + son},
      {"kip", hazirlanamadi + "kipi farklı: pelovard" + son},
      {"yabanci-imza", hazirlanamadi + "dosya listesinin imzası geçersiz" + son},
      {"ust-yol", "güncelleme paketinde güvensiz yol: ../x"},
      {"ic-ust-yol", "güncelleme paketinde güvensiz yol: lib/../../x"},
      {"mutlak", "güncelleme paketinde mutlak yol: " + mutlak.string()},
      {"dis-bag", "güncelleme paketinde klasör dışına çıkan bağ: dis"},
      {"bag-ustunden", "güncelleme paketinde bağ ya da dosya üzerinden yol: kisayol"},
      {"aygit", "güncelleme paketinde aygıt ya da özel dosya: aygit"},
      {"fifo", "güncelleme paketinde aygıt ya da özel dosya: boru"},
      {"sabit-bag", "güncelleme paketinde sabit bağ: sabit"},
      {"yinelenen", "güncelleme paketinde yinelenen yol: pelovard"},
  };
  for (const auto& s : tablo) {
    // A new image for each row, because the previous call may have removed the last one.
    const auto kayit = paket(s.kip);
    auto r = pelovard::guncelleme::yerine_koy(uygulama_, goruntu_, kayit);
    ASSERT_FALSE(r) << s.kip;
    EXPECT_EQ(r.error().mesaj, s.hata) << s.kip;
    EXPECT_EQ(agac(uygulama_), eski_) << s.kip;
    EXPECT_FALSE(fs::exists(mutlak)) << s.kip;
    // Where both climbing paths would land: from the ".yeni" folder beside the application, "../x"
    // and "lib/../../x" each resolve to `x` in the parent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / "x"))) << s.kip;
    artik_yok();
  }
}

TEST_F(GuncellemeKurulum, IndirmedenSonraDegisenGoruntuKurulmaz) {
  auto kayit = paket("dogru");
  // The image changed after the download was checked: re-hashed while unpacking.
  destek::yaz(goruntu_, destek::oku(goruntu_) + "x");
  auto r = pelovard::guncelleme::yerine_koy(uygulama_, goruntu_, kayit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, pelovard::guncelleme::tutmuyor_metni);
  EXPECT_EQ(agac(uygulama_), eski_);
  artik_yok();

  // An unusable update key stops it before anything is unpacked.
  kayit = paket("dogru");
  ortam_.koy("PELOVARD_GUNCELLEME_ANAHTARI", "00");
  r = pelovard::guncelleme::yerine_koy(uygulama_, goruntu_, kayit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, pelovard::guncelleme::anahtar_yok_metni);
  artik_yok();
}

TEST_F(GuncellemeKurulum, UygulamaKlasoruOlmayaniDegistirmez) {
  const auto kayit = paket("dogru");
  fs::remove(uygulama_ / std::string(cekirdek::sabitler::guncelleme_listesi));
  // Taken after the list was removed; `eski_` still contains it and would not match.
  const auto once = agac(uygulama_);
  auto r = pelovard::guncelleme::yerine_koy(uygulama_, goruntu_, kayit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Uygulama paketten çalışmıyor; yeni sürümü indirme sayfasından kurun");
  EXPECT_EQ(agac(uygulama_), once);
  // The refusal is about the folder, not the image, so the download is kept.
  EXPECT_TRUE(fs::exists(goruntu_));
  artik_yok();
}

// The helper program as the application's executable, so that `kur` replaces the
// folder it runs from.
class GuncellemeKurCocuk : public GuncellemeKurulum {
 protected:
  // The base class writes a shell script as the old program, hence the overwrite here. `eski_` is
  // taken again because that file has changed since.
  void SetUp() override {
    GuncellemeKurulum::SetUp();
    fs::copy_file(PV_GUNCELLEME_ARACI, uygulama_ / "pelovard", fs::copy_options::overwrite_existing);
    eski_ = agac(uygulama_);
  }
  // Writes the record to a file and runs `kur` from inside the folder it replaces. `onek` is put
  // in front of the command, so a test can wrap it in another program.
  destek::SurecSonucu kur(const Surum& kayit, std::vector<std::string> onek = {}) {
    const auto dosya = dizin_ / "surum.json";
    destek::yaz(dosya, nlohmann::json{{"surum", kayit.surum}, {"yapi", kayit.yapi}, {"boyut", kayit.boyut},
                                      {"sha256", kayit.sha256}}
                           .dump());
    onek.insert(onek.end(), {(uygulama_ / "pelovard").string(), "kur", goruntu_.string(), dosya.string()});
    return destek::calistir(onek);
  }
};

TEST_F(GuncellemeKurCocuk, KurYeniProgramiBaslatir) {
  const auto kayit = paket("dogru");
  const auto r = kur(kayit);
  ASSERT_EQ(r.durum, 0) << r.hata;
  // The new program starts a second later, from the same path.
  const auto isaret = dizin_ / "isaret";
  // Waits up to 10 seconds in steps of 100 ms, relying on `oku` giving an empty string while the
  // file is not there yet.
  for (int i = 0; i < 100 && destek::oku(isaret).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(destek::oku(isaret), "yeni " + (uygulama_ / "pelovard").string() + "\n");
  auto yeni = agac(uygulama_);
  yeni.erase(std::string(cekirdek::sabitler::guncelleme_listesi));
  EXPECT_EQ(yeni, agac(kaynak_));
  EXPECT_FALSE(fs::exists(goruntu_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.yeni")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dizin_ / ".Pelo Vard.eski")));
}

TEST_F(GuncellemeKurCocuk, DegistirilemeyenKlasorYerindeKalir) {
  // A folder that is a mount point cannot be renamed: the swap itself fails.
  const auto kayit = paket("dogru");
  // In the inner shell `$0` is the application folder and `$@` the `kur` command. The folder is
  // bind-mounted onto itself in a private mount namespace, so the mount disappears with the
  // process. `exec` makes the exit status that of `kur`.
  const auto r = kur(kayit, {"unshare", "-rm", "sh", "-c", "mount --bind \"$0\" \"$0\" && exec \"$@\"", uygulama_.string()});
  // Where unprivileged namespaces are not allowed, the error comes from one of these tools and
  // `kur` never ran, so there is nothing to judge.
  if (r.hata.find("unshare") != std::string::npos || r.hata.find("mount") != std::string::npos)
    GTEST_SKIP() << "bağlama ad alanı kurulamadı: " << r.hata;
  EXPECT_EQ(r.durum, 1);
  EXPECT_EQ(r.hata, "Hata: Uygulama değiştirilemedi (Device or resource busy); Uygulamalar klasörüne yazma izni gerekiyor\n");
  EXPECT_EQ(agac(uygulama_), eski_);
  artik_yok();
}

TEST_F(GuncellemeKurCocuk, ArtiklariTemizler) {
  // The two kinds of leftovers: the old folder set aside by a swap, and a half-finished unpacking
  // in the download folder.
  destek::yaz(dizin_ / ".Pelo Vard.eski" / "pelovard", "önceki");
  const auto indirme = pelovard::guncelleme::indirme_klasoru();
  ASSERT_TRUE(indirme);
  destek::yaz(*indirme / "acilim-abc" / "x", "yarım");
  // Gets no path, so `temizle` has to find the leftovers from the location of its own executable.
  const auto r = destek::calistir({(uygulama_ / "pelovard").string(), "temizle"});
  EXPECT_EQ(r.durum, 0) << r.hata;
  EXPECT_FALSE(fs::exists(dizin_ / ".Pelo Vard.eski"));
  // The download folder goes as a whole, not only the unpacking inside it.
  EXPECT_FALSE(fs::exists(*indirme));
  EXPECT_EQ(agac(uygulama_), eski_);
}

}  // namespace
