// Another user of this computer against `pelovard` on loopback: a private runtime
// folder made first by someone else, and a link planted where the probe writes its
// picture. The viewer leaves that folder alone and goes on in a fresh private one of
// its own; the picture replaces the link and the file it pointed at stays as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "destek/arka_surec.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string oku(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// /tmp/PeloVard-<uid> belongs to `nobody` for this viewer only: a private mount
// namespace binds such a folder over the name (the real one is never touched). The
// viewer neither uses nor stops on it: it goes on to its connection (here refused).
TEST(YerelKullanici, BaskasininKlasoruGoruntuleyiciyiDurdurmaz) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  destek::PelovardEvi ev;
  const auto baskasinin = ev.dizin / "baskasinin";
  fs::create_directory(baskasinin);
  ASSERT_EQ(::chown(baskasinin.c_str(), 65534, 65534), 0);
  fs::permissions(baskasinin, fs::perms(0700));
  const std::string hedef = fmt::format("/tmp/PeloVard-{}", ::geteuid());
  // The name must exist to be mounted over; an existing one is ours and stays so.
  fs::create_directories(hedef);
  const std::string betik = R"(mount --bind "$0" "$1" || exit 99; shift; exec "$@")";
  const auto r = destek::calistir(ev.komut({"baglan", "127.0.0.1:9", "--sifre", "x", "--sunucu-yok"},
                                           {"XDG_RUNTIME_DIR=", "PELOVARD_YEREL_YOK=1"},
                                           {"unshare", "-m", "--propagation", "private", "sh", "-c", betik,
                                            baskasinin.string(), hedef}));
  if (r.durum == 99) GTEST_SKIP() << "no private mount namespace here: " << r.hata;
  EXPECT_NE(r.durum, 0) << r.cikti << r.hata;
  EXPECT_EQ(r.hata.find("klasör açılamadı"), std::string::npos) << r.hata;
  EXPECT_NE(r.hata.find("adresine bağlanılamadı"), std::string::npos) << r.hata;
  EXPECT_TRUE(fs::is_empty(baskasinin)) << "the viewer wrote into another user's folder";
}

// The probe's picture goes where it is told, as a new file: a link planted there is
// replaced, never followed.
TEST(YerelKullanici, SinaCiktisiBagiIzlemez) {
  destek::PelovardEvi ev;
  destek::ArkaSurec host(ev.komut({"host", "--sentetik", "--sinama", "--sunucu-yok", "--port", "0"},
                                  {"PELOVARD_YEREL_YOK=1"}));
  const auto a = destek::afis_oku(host);
  ASSERT_TRUE(a) << "host banner ended early";
  destek::PelovardEvi v;
  const auto kurban = v.dizin / "kurban.txt";
  std::ofstream(kurban) << "dokunulmaz";
  const auto cikti = v.dizin / "son.ppm";
  fs::create_symlink(kurban, cikti);
  const auto r = destek::calistir(v.komut({"sina", fmt::format("127.0.0.1:{}", a->port), "--sifre", a->sifre,
                                           "--betik", "yok", "--cikti", cikti.string(), "--sunucu-yok"},
                                          {"PELOVARD_YEREL_YOK=1"}));
  ASSERT_EQ(r.durum, 0) << r.cikti << r.hata;
  EXPECT_EQ(oku(kurban), "dokunulmaz");
  EXPECT_FALSE(fs::is_symlink(cikti));
  EXPECT_TRUE(oku(cikti).starts_with("P6 "));
}

}  // namespace
