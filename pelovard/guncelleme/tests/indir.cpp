// The version record and the image served by the account double: `guncelleme-denetle`,
// and `indir` with its retries, limits and texts, counted in the double's log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <random>

#include "ortak.hpp"

namespace {

using namespace guncelleme_test;
namespace fs = std::filesystem;
using pelovard::guncelleme::Surum;

// The rows run on one fixture, so what a row sets stays for the next. The unusable key of the
// third row is still set in the last two, so their texts are expected even though the key is bad
// too.
TEST_F(GuncellemeIndirme, DenetleKomutu) {
  const auto s = goruntu("g", yeni_yapi);
  auto y = yayin(s, "g");
  ayarla(y);
  auto denetle = [] { return destek::calistir({PV_PELOVARD, "guncelleme-denetle"}); };
  auto r = denetle();
  EXPECT_EQ(r.durum, 0) << r.hata;
  // `goruntu` builds the last version part as yapi % 100, so 1794833281 gives 1.2.81, and 200 *
  // 1024 gives the 204800 bytes.
  EXPECT_EQ(r.cikti, "imza geçerli · sunucuda 1.2.81 yapı 1794833281 · 204800 bayt · bu program yapı 1794833280\n");

  struct Satir {
    const char* ad;
    std::function<void()> hazirla;
    // Compared with the end of stderr only, so the JSON row can name the parse position without
    // fixing the parser's wording before it.
    std::string hata;
  };
  const std::string gecersiz = "Hata: Sürüm bilgisinin imzası geçersiz; güncelleme yapılmadı\n";
  const std::vector<Satir> tablo = {
      {"kayıt imzadan sonra değişti",
       [&] {
         // Works on a copy, so `y` stays valid for the next row. The JSON library sorts keys,
         // which puts "boyut" first, so `find` hits the size and not some digits of the digest.
         // The signature is left as it was.
         auto d = y;
         d["belge"] = std::string(d["belge"]).replace(std::string(d["belge"]).find("204800"), 6, "204801");
         ayarla(d);
       },
       gecersiz},
      {"başka bir güncelleme anahtarı",
       [&] {
         // Puts the untouched record back first, so that the key is the only thing wrong in this
         // row.
         ayarla(y);
         ortam_.koy("PELOVARD_GUNCELLEME_ANAHTARI", cift_.anahtar());
       },
       gecersiz},
      {"kullanılamaz anahtar", [&] { ortam_.koy("PELOVARD_GUNCELLEME_ANAHTARI", std::string(63, 'a')); },
       "Hata: güncelleme anahtarı yok\n"},
      {"servis hata döndü",
       [&] {
         cift_.ayarla({{"yol", "/api/vard/surum/mac"}, {"durum", 503}, {"govde", R"({"message":"bakımda"})"}});
       },
       "Hata: bakımda\n"},
      {"yanıt JSON değil",
       [&] {
         cift_.ayarla({{"temizle", true}});
         ayarla({{"ham", "<html>"}});
       },
       " at line 1 column 1\n"},
  };
  for (const auto& satir : tablo) {
    satir.hazirla();
    r = denetle();
    EXPECT_EQ(r.durum, 1) << satir.ad;
    EXPECT_EQ(r.cikti, "") << satir.ad;
    // Both ends are checked: the common prefix shows that the program reported the failure itself,
    // and the suffix tells which failure it was.
    EXPECT_TRUE(r.hata.starts_with("Hata: ") && r.hata.ends_with(satir.hata)) << satir.ad << ": " << r.hata;
  }
}

TEST_F(GuncellemeIndirme, KendiKlasorundeIndirirVeDenetler) {
  const auto s = goruntu("g", yeni_yapi);
  ayarla(yayin(s, "g"));
  auto r = pelovard::guncelleme::indir(s, ilerleme_);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(r->yol, indirilen(yeni_yapi));
  EXPECT_EQ(r->kayit, s);
  EXPECT_EQ(destek::oku(r->yol), destek::oku(dizin_ / "g"));
  EXPECT_EQ(destek::kip(r->yol), 0600u);
  EXPECT_EQ(destek::kip(r->yol.parent_path()), 0700u);
  // The counter starts at 12345 in the fixture, so equality shows that `indir` sets it and does
  // not add to what it finds.
  EXPECT_EQ(ilerleme_.load(), goruntu_boyu);
  EXPECT_EQ(indirmeler().size(), 1u);
}

TEST_F(GuncellemeIndirme, IkiKezKesilipTamamlanir) {
  const auto s = goruntu("g", yeni_yapi);
  auto y = yayin(s, "g");
  // The first two answers stop after 150,000 bytes and the third is whole, which leaves `indir`
  // exactly one good attempt out of three.
  y["kes"] = {150'000, 2};
  ayarla(y);
  auto r = pelovard::guncelleme::indir(s, ilerleme_);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(destek::oku(r->yol), destek::oku(dizin_ / "g"));
  const auto v = indirmeler();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(v[0]["kesildi"]);
  EXPECT_TRUE(v[1]["kesildi"]);
  EXPECT_FALSE(v[2]["kesildi"]);
  // Bytes of the cut attempts must not add up: 2 * 150,000 + 204,800 would be 504,800.
  EXPECT_EQ(ilerleme_.load(), goruntu_boyu);
}

// Failures with their texts, how many downloads they cost, and no file left behind.
struct Basarisizlik {
  const char* ad;
  bool buyuk_harf;  // the record's digest written in upper case
  // Merged over the valid publication, so a row names only the fault it needs.
  nlohmann::json ayar;
  std::string hata;  // its start when it ends in '*'
  // Tells retried failures (3) from final ones (1).
  std::size_t indirme_sayisi;
};

class GuncellemeBasarisiz : public GuncellemeIndirme {
 protected:
  // Each row starts from a valid, freshly signed publication and adds one fault. The image is
  // shared by the rows, since no row changes its file.
  void dene(const std::vector<Basarisizlik>& tablo) {
    auto s = goruntu("g", yeni_yapi);
    for (const auto& satir : tablo) {
      // A copy for each row, so an upper-case digest does not carry over to the next.
      auto kayit = s;
      if (satir.buyuk_harf)
        for (auto& c : kayit.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // Signed after the digest was changed, so the signature holds and only the comparison with
      // the image's digest can fail.
      auto y = yayin(kayit, "g");
      if (satir.ayar.is_object()) y.update(satir.ayar);  // `{}` in a row's braces is null
      // `emplace` adds a key only when it is absent, so the row's own value wins. Sending all
      // three each time means no row depends on what the double was told before.
      y.emplace("kes", nlohmann::json());
      y.emplace("boz", 0);
      y.emplace("fazla", 0);
      ayarla(y);
      // The log grows over the whole table, so a row is judged by the difference.
      const auto once = indirmeler().size();
      auto r = pelovard::guncelleme::indir(kayit, ilerleme_);
      ASSERT_FALSE(r) << satir.ad;
      if (satir.hata.ends_with('*')) {
        EXPECT_TRUE(r.error().mesaj.starts_with(satir.hata.substr(0, satir.hata.size() - 1)))
            << satir.ad << ": " << r.error().mesaj;
      } else {
        EXPECT_EQ(r.error().mesaj, satir.hata) << satir.ad;
      }
      EXPECT_EQ(indirmeler().size() - once, satir.indirme_sayisi) << satir.ad;
      EXPECT_FALSE(fs::exists(indirilen(yeni_yapi))) << satir.ad;
    }
  }
};

// At most the record's size + 1 bytes are read, whatever the body's length.
TEST_F(GuncellemeBasarisiz, FazlaGovdeDenenirVeSilinir) {
  // To one decimal, 204,801 and 204,800 bytes both read 0.2 MB. The second row shows the limit at
  // work: with 5 MiB of surplus read, the first number would be above 5.
  dene({
      {"bir bayt fazla", false, {{"fazla", 1}}, "İndirme eksik kaldı (0.2 / 0.2 MB); kurulmadı", 3},
      {"çok fazla", false, {{"fazla", 5 * 1024 * 1024}}, "İndirme eksik kaldı (0.2 / 0.2 MB); kurulmadı", 3},
  });
}

TEST_F(GuncellemeBasarisiz, KesikVeTutmayanGoruntu) {
  // A cut transfer may succeed next time and is retried. A digest that does not match under an
  // unchanged record is final after one download. The comparison is case-sensitive, so the
  // upper-case digest fails on a sound image.
  dene({
      {"üç kez kesildi", false, {{"kes", {150'000, 3}}}, "İndirme yarıda kesildi (0.1 / 0.2 MB): *", 3},
      {"bozuk görüntü, kayıt aynı", false, {{"boz", 1}}, std::string(pelovard::guncelleme::tutmuyor_metni), 1},
      {"büyük harfli özet", true, {}, std::string(pelovard::guncelleme::tutmuyor_metni), 1},
  });
}

TEST_F(GuncellemeIndirme, ServisHatasiTekrarlanir) {
  const auto s = goruntu("g", yeni_yapi);
  ayarla(yayin(s, "g"));
  // Three failing answers are queued, so a fourth request would reach the real image; the count of
  // 3 below shows that `indir` gave up before it.
  cift_.ayarla({{"yol", indirme}, {"durum", 503}, {"govde", R"({"message":["bakımda","ayrıntı"]})"}, {"kalan", 3}});
  auto r = pelovard::guncelleme::indir(s, ilerleme_);
  ASSERT_FALSE(r);
  // The service may send a list of messages; the first entry alone is shown.
  EXPECT_EQ(r.error().mesaj, "bakımda");
  cift_.bosalt();
  EXPECT_EQ(cift_.sayi(indirme), 3u);
  EXPECT_FALSE(fs::exists(indirilen(yeni_yapi)));
}

TEST_F(GuncellemeIndirme, YeniKayitYayinlaninceBastanBaslar) {
  const auto a = goruntu("a", yeni_yapi);
  // Differs from `a` in build and in size, so a second attempt that kept the old file name or the
  // old length would fail here.
  const auto b = goruntu("b", yeni_yapi + 1, goruntu_boyu + 7);
  auto y = yayin(a, "a");
  // The first download gets damaged bytes, and the record of `b` is published with it. This
  // mismatch is therefore retried, unlike the one under an unchanged record.
  y["boz"] = 1;
  y["sonra"] = yayin(b, "b");
  ayarla(y);
  auto r = pelovard::guncelleme::indir(a, ilerleme_);
  ASSERT_TRUE(r) << r.error().mesaj;
  // The record returned can differ from the one passed in, so a caller has to go on with
  // `r->kayit`.
  EXPECT_EQ(r->kayit, b);
  EXPECT_EQ(r->yol, indirilen(yeni_yapi + 1));
  EXPECT_EQ(destek::oku(r->yol), destek::oku(dizin_ / "b"));
  EXPECT_FALSE(fs::exists(indirilen(yeni_yapi)));
  const auto v = indirmeler();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_TRUE(v[0].value("bozuldu", false));
  EXPECT_TRUE(v[0].value("sonra", false));
}

TEST_F(GuncellemeIndirme, BagUzerindenYazmaz) {
  const auto s = goruntu("g", yeni_yapi);
  ayarla(yayin(s, "g"));
  const auto disari = dizin_ / "disarisi";
  destek::yaz(disari, "dokunulmaz");

  // A link planted under the image's name, then in place of the download folder.
  auto klasor = pelovard::guncelleme::indirme_klasoru();
  // Needed for its effect as well as its value: the link below can be planted only once the folder
  // exists.
  ASSERT_TRUE(klasor);
  fs::create_symlink(disari, indirilen(yeni_yapi));
  auto r = pelovard::guncelleme::indir(s, ilerleme_);
  ASSERT_FALSE(r);
  // The system's text for ELOOP, which opening gives when the last path component is a link that
  // must not be followed.
  EXPECT_NE(r.error().mesaj.find("Too many levels of symbolic links"), std::string::npos) << r.error().mesaj;
  EXPECT_EQ(destek::oku(disari), "dokunulmaz");

  // `remove_all` deletes the planted link itself, not its target. The new link leads to a real,
  // writable folder, so being a link is what has to get it refused.
  fs::remove_all(*klasor);
  fs::create_directory_symlink(dizin_, *klasor);
  r = pelovard::guncelleme::indir(s, ilerleme_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mesaj.starts_with("klasör güvenli değil")) << r.error().mesaj;
  EXPECT_FALSE(fs::exists(dizin_ / ("Pelo Vard " + std::to_string(yeni_yapi) + ".tar.gz")));
  // Both failures are final: one download request each.
  EXPECT_EQ(indirmeler().size(), 2u);
}

// A download that trickles (a long pause before every piece) ends soon after its stop
// flag is set (the window closing), with the stop's text and no file left.
TEST_F(GuncellemeIndirme, DurdurulunceHemenBiter) {
  const auto s = goruntu("g", yeni_yapi);
  auto y = yayin(s, "g");
  y["yavas"] = 30;
  ayarla(y);
  std::atomic<bool> dur{false};
  // The task holds references to locals declared before `is`. They outlive it, because the
  // destructor of a future from `std::async` waits for the task, even when an assertion returns
  // early.
  auto is = std::async(std::launch::async, [&] { return pelovard::guncelleme::indir(s, ilerleme_, &dur); });
  // Stalled: nothing ends it by itself for the next half minute.
  if (is.wait_for(std::chrono::seconds(2)) != std::future_status::timeout) {
    const auto r = is.get();
    FAIL() << "ended by itself: " << (r ? std::string("tamam") : r.error().mesaj);
  }
  dur = true;
  // Ten seconds is well below the 30-second pause, so being ready in time means the pause itself
  // was interrupted, not waited out.
  ASSERT_EQ(is.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the stop was not seen";
  const auto r = is.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, pelovard::guncelleme::durduruldu_metni);
  EXPECT_FALSE(fs::exists(indirilen(yeni_yapi)));
}

// One attempt's whole bound grows with the image: connecting, a minute, and the size at
// the lowest average rate.
TEST(GuncellemeSuresi, BoyutlaOrantili) {
  using pelovard::guncelleme::indirme_suresi;
  using std::chrono::milliseconds;
  EXPECT_EQ(indirme_suresi(0), milliseconds(70'000));
  // 32 KiB adds one second, so the lowest rate is 32 KiB/s; 100 MiB is 3200 times that, hence the
  // 3,200,000 ms below.
  EXPECT_EQ(indirme_suresi(32 * 1024), milliseconds(71'000));
  EXPECT_EQ(indirme_suresi(100 * 1024 * 1024), milliseconds(70'000 + 3'200'000));
  // Multiplying by 1000 before dividing would wrap. Dividing first gives 2^49 seconds, about
  // 5.6e17 ms, which fits a signed 64-bit count.
  EXPECT_GT(indirme_suresi(UINT64_MAX), milliseconds(0));
}

}  // namespace
