// Atomic replacement of files and the private folders.
#include "cekirdek/disk.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "destek/dosya_icerik.hpp"
#include "destek/surec.hpp"

namespace fs = std::filesystem;
using namespace cekirdek;

namespace {

using destek::oku;

mode_t kip(const fs::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t oge_sayisi(const fs::path& d) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(d), fs::directory_iterator{}));
}

struct Dizin {
  fs::path yol = destek::gecici_dizin();
  ~Dizin() {
    std::error_code ec;
    fs::remove_all(yol, ec);
  }
};

}  // namespace

TEST(Disk, AtomikYazIcerigiVeKipiKoyarGeciciDosyaBirakmaz) {
  Dizin d;
  const auto hedef = d.yol / "ayar.json";
  // The umask narrows nothing of what is asked, and a wider old file comes out 0600.
  const mode_t eski_umask = ::umask(0);
  ASSERT_TRUE(disk::atomik_yaz(hedef, "eski", 0666));
  EXPECT_EQ(kip(hedef), 0666u);
  ASSERT_TRUE(disk::atomik_yaz(hedef, "yeni içerik", disk::kip_gizli));
  ::umask(077);
  ASSERT_TRUE(disk::atomik_yaz(d.yol / "duz.txt", "x", disk::kip_duz));
  ::umask(eski_umask);
  EXPECT_EQ(oku(hedef), "yeni içerik");
  EXPECT_EQ(kip(hedef), 0600u);
  EXPECT_EQ(kip(d.yol / "duz.txt"), 0644u);
  EXPECT_EQ(oge_sayisi(d.yol), 2u);
}

TEST(Disk, YazilamayanKlasorHataVerir) {
  Dizin d;
  const auto r = disk::atomik_yaz(d.yol / "yok" / "dosya", "x", disk::kip_duz);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mesaj.find("yazılamadı"), std::string::npos) << r.error().mesaj;
}

// A writer killed after its bytes reached the temporary file but before the rename:
// the old file is whole and no half-written one carries its name.
TEST(Disk, YazmaIleYenidenAdlandirmaArasindaOlenSurecEskiDosyayiBirakir) {
  Dizin d;
  const auto hedef = d.yol / "kimlik.bin";
  ASSERT_TRUE(disk::atomik_yaz(hedef, "eski kimlik", disk::kip_gizli));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto y = disk::AtomikYazici::ac(hedef, disk::kip_gizli);
    if (!y) ::_exit(2);
    const std::string yeni(1 << 20, 'y');
    if (!y->yaz(std::span(reinterpret_cast<const std::uint8_t*>(yeni.data()), yeni.size()))) ::_exit(3);
    ::raise(SIGKILL);
    ::_exit(4);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGKILL) << durum;
  EXPECT_EQ(oku(hedef), "eski kimlik");
  // The next write still succeeds beside the leftover temporary file.
  ASSERT_TRUE(disk::atomik_yaz(hedef, "yeni kimlik", disk::kip_gizli));
  EXPECT_EQ(oku(hedef), "yeni kimlik");
}

TEST(Disk, BitirilmeyenYaziciGeciciDosyasiniSiler) {
  Dizin d;
  {
    auto y = disk::AtomikYazici::ac(d.yol / "a", disk::kip_duz);
    ASSERT_TRUE(y);
    ASSERT_TRUE(y->yaz(std::span<const std::uint8_t>()));
  }
  EXPECT_EQ(oge_sayisi(d.yol), 0u);
}

TEST(Disk, OzelKlasor) {
  Dizin d;
  // Created 0700 with its parents; an open folder of ours is narrowed.
  ASSERT_TRUE(disk::ozel_klasor(d.yol / "a" / "b"));
  EXPECT_EQ(kip(d.yol / "a" / "b"), 0700u);
  fs::create_directory(d.yol / "acik");
  ::chmod((d.yol / "acik").c_str(), 0777);
  ASSERT_TRUE(disk::ozel_klasor(d.yol / "acik"));
  EXPECT_EQ(kip(d.yol / "acik"), 0700u);
  // A symbolic link or a file in its place is refused.
  fs::create_directory_symlink(d.yol / "acik", d.yol / "bag");
  EXPECT_FALSE(disk::ozel_klasor(d.yol / "bag"));
  std::ofstream(d.yol / "dosya") << "x";
  EXPECT_FALSE(disk::ozel_klasor(d.yol / "dosya"));
}

// Restores XDG_RUNTIME_DIR when the test ends.
struct CalismaKlasoru {
  std::optional<std::string> eski;
  CalismaKlasoru() {
    if (const char* d = std::getenv("XDG_RUNTIME_DIR")) eski = d;
  }
  ~CalismaKlasoru() {
    if (eski) ::setenv("XDG_RUNTIME_DIR", eski->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
};

TEST(Disk, OzelGeciciKlasor) {
  Dizin d;
  CalismaKlasoru c;
  ::setenv("XDG_RUNTIME_DIR", (d.yol / "calisma").c_str(), 1);
  auto k = disk::ozel_gecici_klasor();
  ASSERT_TRUE(k) << k.error().mesaj;
  EXPECT_EQ(*k, d.yol / "calisma");
  EXPECT_EQ(kip(*k), 0700u);
  ::unsetenv("XDG_RUNTIME_DIR");
  auto t = disk::ozel_gecici_klasor();
  ASSERT_TRUE(t) << t.error().mesaj;
  EXPECT_EQ(*t, fs::path("/tmp/PeloVard-" + std::to_string(::geteuid())));
  EXPECT_EQ(kip(*t), 0700u);
}

// A folder someone else made in our folder's place is never used.
TEST(Disk, OzelGeciciKlasorBaskasininKlasorunuReddeder) {
  if (::geteuid() != 0) GTEST_SKIP() << "başka kullanıcının klasörü yalnız root olarak kurulabilir";
  Dizin d;
  CalismaKlasoru c;
  fs::create_directory(d.yol / "baskasinin");
  ASSERT_EQ(::chown((d.yol / "baskasinin").c_str(), 65534, 65534), 0);
  ::setenv("XDG_RUNTIME_DIR", (d.yol / "baskasinin").c_str(), 1);
  const auto r = disk::ozel_gecici_klasor();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().mesaj.find("başka bir kullanıcının"), std::string::npos) << r.error().mesaj;
}

// Without a runtime folder the shared name in /tmp is ours only if nobody took it first:
// taken by a link, a file or another user, a fresh private folder of our own is used
// instead, and the same one later, unless that one too was taken away meanwhile. A /tmp
// of its own (a private mount on this thread) keeps the real one out of it.
TEST(Disk, OzelGeciciKlasorTmpdeAlinmissaYedegi) {
  CalismaKlasoru c;
  ::unsetenv("XDG_RUNTIME_DIR");
  const bool root = ::geteuid() == 0;
  const fs::path ortak = "/tmp/PeloVard-" + std::to_string(::geteuid());
  std::string atla;
  std::thread ip([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      atla = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=1m,mode=1777") != 0) {
      atla = std::string("tmpfs bağlanamadı: ") + std::strerror(errno);
      return;
    }
    auto yedek_mi = [&](const Sonuc<fs::path>& y) {
      if (!y) return ::testing::AssertionFailure() << y.error().mesaj;
      struct stat st{};
      if (!y->string().starts_with(ortak.string() + "-") || ::lstat(y->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
          st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        return ::testing::AssertionFailure() << y->string() << " kip " << std::oct << st.st_mode << " sahip "
                                             << std::dec << st.st_uid;
      }
      return ::testing::AssertionSuccess();
    };
    // Someone else's open folder, or a link to it, in the shared name's place; as root the
    // folder belongs to nobody.
    fs::create_directory("/tmp/acik");
    fs::permissions("/tmp/acik", fs::perms::all);
    if (root) {
      fs::create_directory(ortak);
      fs::permissions(ortak, fs::perms::all);
      ASSERT_EQ(::chown(ortak.c_str(), 65534, 65534), 0);
    } else {
      fs::create_directory_symlink("/tmp/acik", ortak);
    }
    const auto y1 = disk::ozel_gecici_klasor();
    EXPECT_TRUE(yedek_mi(y1));
    EXPECT_EQ(disk::ozel_gecici_klasor(), y1);
    // Left as they were.
    struct stat st{};
    ASSERT_EQ(::lstat(ortak.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
    EXPECT_EQ(kip("/tmp/acik"), 0777u);
    if (!y1) return;
    // The fallback removed and its name taken by another.
    fs::remove(*y1);
    if (root) {
      fs::create_directory(*y1);
      ASSERT_EQ(::chown(y1->c_str(), 65534, 65534), 0);
    } else {
      fs::create_directory_symlink("/tmp/acik", *y1);
    }
    const auto y2 = disk::ozel_gecici_klasor();
    EXPECT_TRUE(yedek_mi(y2));
    EXPECT_NE(y2, y1);
    // A file in the shared name's place: still the fallback of this process.
    fs::remove_all(ortak);
    std::ofstream(ortak) << "x";
    EXPECT_EQ(disk::ozel_gecici_klasor(), y2);
    // Our own folder left open to others is narrowed before it is used.
    fs::remove(ortak);
    fs::create_directory(ortak);
    fs::permissions(ortak, fs::perms::all);
    EXPECT_EQ(disk::ozel_gecici_klasor(), Sonuc<fs::path>(ortak));
    EXPECT_EQ(kip(ortak), 0700u);
  });
  ip.join();
  if (!atla.empty()) GTEST_SKIP() << atla;
}
