// Sharing computers: the service's records read strictly, the five requests as the
// account double sees them, and the end-of-share text in UTC+3 checked against
// `TZ=Etc/GMT-3 date`.
#include <gtest/gtest.h>

#include <ctime>

#include <sstream>

#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/giris.hpp"
#include "hesap/paylasim.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;
using namespace pelovard::hesap::paylasim;
using namespace std::chrono_literals;

namespace {

// Initialised before main, so the key store is chosen before a test can touch it. The fixture's
// SetUp asserts the result, which also stops its tests if the choice failed.
const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('d'));

// Built once from fixed bytes (5, 6, 7, then zeros), so each call returns the same public key and
// its hex form can be compared with the header the double logged. The statics keep the returned
// reference valid.
const cekirdek::kimlik::AcikAnahtar& acik() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{5, 6, 7});
  static const auto a = k.acik();
  return a;
}
constexpr std::uint32_t numara = 345678912;

TEST(PaylasimKayitlari, ReadStrictly) {
  // No top-level member is required: an empty object gives the default record.
  const auto b = bilgisayarlarim_oku("{}");
  ASSERT_TRUE(b) << b.error().mesaj;
  EXPECT_EQ(*b, Bilgisayarlarim{});

  // The unknown member `fazla` is passed over. The second entry of `kendi` leaves out its last
  // three members and gets false, 0 and false; the second shared one leaves out `sor` and gets
  // false.
  const auto tam = bilgisayarlarim_oku(R"({"paylasabilir":true,"yalnizFirmaIci":true,"fazla":[1],
    "kendi":[{"numara":123456789,"ad":"Masa","buBilgisayar":true,"paylasimSayisi":2,"uzak":true},{"numara":1,"ad":"B"}],
    "paylasilanlar":[{"paylasimId":"p","numara":2,"ad":"C","paylasan":"D","izin":"izleme","sor":true,"bitis":null},
                     {"paylasimId":"q","numara":3,"ad":"E","paylasan":"F","izin":"tam","bitis":"2024-03-01T12:00:00Z"}]})");
  ASSERT_TRUE(tam) << tam.error().mesaj;
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's argument at their commas.
  EXPECT_EQ(*tam, (Bilgisayarlarim{true, true,
                                   {{123456789, "Masa", true, 2, true}, {1, "B", false, 0, false}},
                                   {{"p", 2, "C", "D", "izleme", true, std::nullopt},
                                    {"q", 3, "E", "F", "tam", false, "2024-03-01T12:00:00Z"}}}));

  // The end "x" is accepted here: the reader keeps the text as it came, and only bitis_metni
  // decides whether it is a time.
  const auto k = kisiler_oku(R"([{"id":"k","eposta":"e","ad":null,"durum":"etkin","izin":"tam"},
    {"id":"l","eposta":"f","ad":"Ad","durum":"onay","izin":"izleme","sor":true,"bitis":"x","sureDk":60}])");
  ASSERT_TRUE(k) << k.error().mesaj;
  EXPECT_EQ(*k, (std::vector<Kisi>{{"k", "e", std::nullopt, "etkin", "tam", false, std::nullopt, std::nullopt},
                                   {"l", "f", "Ad", "onay", "izleme", true, "x", 60}}));

  // An optional member given as null reads as if it were left out, at every level.
  const auto bos =
      bilgisayarlarim_oku(R"({"paylasabilir":null,"yalnizFirmaIci":null,"kendi":null,"paylasilanlar":null})");
  ASSERT_TRUE(bos) << bos.error().mesaj;
  EXPECT_EQ(*bos, Bilgisayarlarim{});
  const auto nullu = bilgisayarlarim_oku(R"({
    "kendi":[{"numara":1,"ad":"B","buBilgisayar":null,"paylasimSayisi":null,"uzak":null}],
    "paylasilanlar":[{"paylasimId":"p","numara":2,"ad":"C","paylasan":"D","izin":"tam","sor":null,"bitis":null}]})");
  ASSERT_TRUE(nullu) << nullu.error().mesaj;
  EXPECT_EQ(*nullu, (Bilgisayarlarim{
                        false, false, {{1, "B", false, 0, false}}, {{"p", 2, "C", "D", "tam", false, std::nullopt}}}));
  const auto kisi = kisiler_oku(
      R"([{"id":"k","eposta":"e","ad":null,"durum":"etkin","izin":"tam","sor":null,"bitis":null,"sureDk":null}])");
  ASSERT_TRUE(kisi) << kisi.error().mesaj;
  EXPECT_EQ(*kisi, (std::vector<Kisi>{{"k", "e", std::nullopt, "etkin", "tam", false, std::nullopt, std::nullopt}}));

  // Whole replies fail on one bad member, with the reader's own text.
  struct Durum {
    std::string metin;
    // Empty where only the failure matters: find("") returns 0, so the check passes with whatever
    // text came. One such case is 4294967296, one more than a 32-bit number can hold.
    std::string hata;  // a part of the error text
  };
  for (const auto& d : std::vector<Durum>{
           {R"({"kendi":[{"numara":1,"ad":"A"},{"numara":2}]})", "missing field `ad`"},
           {R"({"paylasabilir":true,"paylasabilir":false})", "duplicate field `paylasabilir`"},
           {R"({"kendi":[{"numara":-1,"ad":"A"}]})", "invalid type"},
           {R"({"kendi":[{"numara":4294967296,"ad":"A"}]})", ""},
           {R"({"paylasabilir":"evet"})", "invalid type"},
           {R"({"kendi":{}})", "invalid type"},
           {R"({} x)", ""},
           {R"({"paylasilanlar":[{"paylasimId":"p","numara":2,"ad":"C","paylasan":"D"}]})", "missing field `izin`"},
           // A required member stays required: null does not stand in for it.
           {R"({"kendi":[{"numara":1,"ad":null}]})", "invalid type"},
       }) {
    SCOPED_TRACE(d.metin);
    const auto r = bilgisayarlarim_oku(d.metin);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().mesaj.find(d.hata), std::string::npos) << r.error().mesaj;
  }
  // The list of people must be an array at the top level, and a number in quotes is not converted.
  EXPECT_FALSE(kisiler_oku("{}"));
  EXPECT_FALSE(kisiler_oku(R"([{"id":"k","eposta":"e","durum":"etkin","izin":"tam","sureDk":"60"}])"));
}

// Letters, digits and "-", ".", "_", "~" pass through; other bytes become % and two hex digits.
// The encoding works on UTF-8 bytes, so the single letter "ş" gives two groups, C5 and 9F.
TEST(PaylasimYol, PathSegment) {
  EXPECT_EQ(yol_parcasi("p-1a_B~.x"), "p-1a_B~.x");
  EXPECT_EQ(yol_parcasi("a/b"), "a%2Fb");
  EXPECT_EQ(yol_parcasi("a b?c#d%e"), "a%20b%3Fc%23d%25e");
  // A segment made up only of dots would be read as a step within the path, so its dots are
  // encoded too. Dots among other characters stay, as in the first case.
  EXPECT_EQ(yol_parcasi(".."), "%2E%2E");
  EXPECT_EQ(yol_parcasi("."), "%2E");
  EXPECT_EQ(yol_parcasi("ş"), "%C5%9F");
}

// The service's clock is UTC; the share dialog shows this computer's own zone. The table
// is the one a person would check by hand in UTC+3; the rest is compared with date(1) in
// three zones (one with daylight saving), each set through TZ as a person's machine sets it.
TEST(PaylasimBitis, EndTextInTheComputersZone) {
  // Destroyed after `dilim` has put TZ back: the library reads it again.
  struct Yenile {
    ~Yenile() { ::tzset(); }
  } yenile;
  destek::Ortam dilim;
  // Changing the variable is not enough: the C library may go on using the zone it read earlier
  // until tzset is called.
  const auto dilime_gec = [&](const char* tz) {
    dilim.koy("TZ", std::string(tz));
    ::tzset();
  };
  const std::int64_t simdi = 1709287200;  // 2024-03-01T10:00:00Z
  struct Durum {
    std::string bitis;
    std::optional<std::string> metin;
  };
  // POSIX writes the offset with the opposite sign, so -3 means three hours ahead of UTC.
  dilime_gec("<+03>-3");
  // The date appears only when the end falls on another local day: 20:59:59Z is 23:59 on 1 March,
  // seconds cut, while 21:30Z is 00:30 on 2 March and gets "2 Mar". An end equal to now has
  // already expired. A fraction or a missing Z is accepted and read as UTC; a numeric offset or a
  // space in place of T gives no text.
  for (const auto& d : std::vector<Durum>{
           {"2024-03-01T12:30:00Z", "bitiş 15:30"},
           {"2024-03-01T20:59:59Z", "bitiş 23:59"},
           {"2024-03-01T21:30:00Z", "bitiş 2 Mar 00:30"},
           {"2024-03-10T06:05:00Z", "bitiş 10 Mar 09:05"},
           {"2024-03-01T10:00:00Z", "süresi doldu"},
           {"2024-03-01T09:00:00.5Z", "süresi doldu"},
           {"2024-03-01T10:00:01", "bitiş 13:00"},
           {"2025-01-05T00:00:00Z", "bitiş 5 Oca 03:00"},
           {"2024-03-01T12:30:00+03:00", std::nullopt},
           {"2024-03-01 12:30:00Z", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(bitis_metni_anda(d.bitis, simdi), d.metin) << d.bitis;
  }
  // A negative present moment gives no text, even with a readable end.
  EXPECT_EQ(bitis_metni_anda("2024-03-01T12:30:00Z", -1), std::nullopt);
  // This form takes the present from the system clock, so the case uses an end long past.
  EXPECT_EQ(bitis_metni("2000-01-01T00:00:00Z"), "süresi doldu");
  EXPECT_EQ(bitis_metni("yarın"), std::nullopt);
  // The audit's case: a 3-hour share made at 02:26 on a machine in UTC ends at 05:26 there.
  dilime_gec("UTC0");
  EXPECT_EQ(bitis_metni_anda("2026-03-02T05:26:00Z", 1772418360 /* 2026-03-02T02:26:00Z */), "bitiş 05:26");

  // Around day boundaries, across months, a leap day, years and daylight-saving changes;
  // date(1) reads every moment in one run per zone.
  const char* aylar[] = {"Oca", "Şub", "Mar", "Nis", "May", "Haz", "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
  const std::int64_t an = 1735678800;  // 2024-12-31T21:00:00Z, midnight in UTC+3
  std::vector<std::pair<std::int64_t, std::int64_t>> ciftler;  // (now, end)
  std::string girdi;
  // Each offset is positive, so no pair is expired. The values sit on both sides of a minute, an
  // hour, three hours and a day; from one second before midnight in UTC+3, an offset of 1 already
  // changes the day.
  for (const std::int64_t kayma : {1, 59, 60, 3599, 3600, 10'799, 10'800, 18'000, 86'399, 86'400, 86'401, 5'000'000,
                                   31'536'000, 35'000'000}) {
    // The casts give the list a single element type, without which its type could not be deduced.
    for (const std::int64_t s : {an - 1, an, simdi, std::int64_t{1709164800} /* 2024-02-29T00:00:00Z */,
                                 std::int64_t{1710046800} /* 2024-03-10T05:00:00Z, before the US change */}) {
      ciftler.emplace_back(s, s + kayma);
      girdi += fmt::format("@{}\n@{}\n", s, s + kayma);
    }
  }
  // Sets TZ for the child process only as long as this call lasts; `o` puts the former value back
  // on return.
  const auto satirlar = [&](const char* tz, const char* bicim) {
    destek::Ortam o;
    o.koy("TZ", std::string(tz));
    std::vector<std::string> v;
    std::istringstream c(destek::calistir({"date", "-f", "-", bicim}, girdi).cikti);
    for (std::string l; std::getline(c, l);) v.push_back(l);
    return v;
  };
  const auto iso = satirlar("UTC0", "+%Y-%m-%dT%H:%M:%SZ");
  // The loop below indexes up to 2i+1, so a short output must stop the test here.
  ASSERT_EQ(iso.size(), 2 * ciftler.size());
  for (const char* tz : {"<+03>-3", "UTC0", "EST5EDT,M3.2.0,M11.1.0"}) {
    const auto yerel = satirlar(tz, "+%F %H:%M %-d %m");  // day, clock, day of month, month
    ASSERT_EQ(yerel.size(), 2 * ciftler.size());
    dilime_gec(tz);
    for (std::size_t i = 0; i < ciftler.size(); ++i) {
      std::istringstream s(yerel[2 * i]), e(yerel[2 * i + 1]);
      std::string s_gun, s_saat, s_ay_gunu, s_ay, e_gun, e_saat, e_ay_gunu, e_ay;
      s >> s_gun >> s_saat >> s_ay_gunu >> s_ay;
      e >> e_gun >> e_saat >> e_ay_gunu >> e_ay;
      // The compared day includes the year: 365 days after 1 January is again 1 January, yet the
      // date must be shown. The month arrives as "03" and becomes index 2 in `aylar`.
      const auto beklenen = s_gun == e_gun
                                ? "bitiş " + e_saat
                                : fmt::format("bitiş {} {} {}", e_ay_gunu, aylar[std::stoi(e_ay) - 1], e_saat);
      EXPECT_EQ(bitis_metni_anda(iso[2 * i + 1], ciftler[i].first), beklenen)
          << tz << ": " << iso[2 * i + 1] << " at " << iso[2 * i];
    }
  }
}

// Gives each test its own data directory and account double with two accounts. Nobody is signed in
// until the test calls giris. Members are destroyed in reverse order, so the environment is
// restored before the double and the directory go.
class PaylasimIstek : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
  }
  void giris() {
    const auto a = hesap::giris("a@b.c", "pw", {acik(), "Masa", numara});
    ASSERT_TRUE(a) << a.error().mesaj;
  }
  // Drains the double's log first, so that a request still being reported is counted. Entries
  // without `olay` count as 0.
  std::size_t istek_sayisi() {
    cift.bosalt(200ms);
    std::size_t n = 0;
    for (const auto& g : cift.gunluk) n += g.value("olay", "") == "istek";
    return n;
  }
  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw", "--kullanici", "b@b.c:pw"}};
  destek::Ortam ortam;
};

// Without giris, each of the seven calls must fail with the same text. The count comes last
// because it proves that none of them reached the service.
TEST_F(PaylasimIstek, GirisYoksaHicbirSeyGonderilmez) {
  const std::string metin = "Önce Pelo hesabınızla giriş yapın";
  EXPECT_EQ(bilgisayarlarim(acik()).error().mesaj, metin);
  EXPECT_EQ(kisiler(acik(), numara).error().mesaj, metin);
  EXPECT_EQ(paylas(acik(), numara, "b@b.c", true, false, 5).error().mesaj, metin);
  EXPECT_EQ(kaldir(acik(), "p-1").error().mesaj, metin);
  EXPECT_EQ(uzak_kaldir(acik(), numara).error().mesaj, metin);
  EXPECT_EQ(uzak_baslat(acik(), numara).error().mesaj, metin);
  EXPECT_EQ(uzak_bagla(acik(), "m", acik(), numara, "ad", std::vector<std::uint8_t>(64)).error().mesaj, metin);
  EXPECT_EQ(istek_sayisi(), 0u);
}

TEST_F(PaylasimIstek, PaylasListeleGeriAl) {
  giris();
  auto b = bilgisayarlarim(acik());
  ASSERT_TRUE(b) << b.error().mesaj;
  EXPECT_TRUE(b->paylasabilir);
  ASSERT_EQ(b->kendi.size(), 1u);
  EXPECT_EQ(b->kendi[0], (KendiPc{numara, "Masa", true, 0, false}));

  // The address is trimmed before it is sent. The first flag chooses `izin` (false gives "tam",
  // true "izleme"), the second becomes `sor`, and a share without a limit sends `sure` as null
  // instead of leaving it out.
  ASSERT_TRUE(paylas(acik(), numara, " \tb@b.c  ", false, true, std::nullopt));
  auto g = cift.istek("/api/vard/paylasim");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["govde"], (nlohmann::json{{"numara", numara}, {"eposta", "b@b.c"}, {"izin", "tam"}, {"sor", true},
                                           {"sure", nullptr}}));
  EXPECT_EQ((*g)["basliklar"]["X-Vard-Cihaz"], kodlama::hex_yaz(acik()));
  EXPECT_EQ((*g)["cihaz"], "dogru");
  ASSERT_TRUE(paylas(acik(), numara, "yeni@b.c", true, false, 60));
  g = cift.istek("/api/vard/paylasim");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["govde"]["izin"], "izleme");
  EXPECT_EQ((*g)["govde"]["sure"], 60);

  auto k = kisiler(acik(), numara);
  ASSERT_TRUE(k) << k.error().mesaj;
  ASSERT_EQ(k->size(), 2u);
  EXPECT_EQ((*k)[0].eposta, "b@b.c");
  EXPECT_EQ((*k)[0].ad, "Deneme Kullanıcı 2");
  EXPECT_EQ((*k)[0].durum, "etkin");
  EXPECT_EQ((*k)[0].sure_dk, std::nullopt);
  EXPECT_EQ((*k)[0].bitis, std::nullopt);
  EXPECT_EQ((*k)[1].durum, "bekliyor");
  EXPECT_EQ((*k)[1].sure_dk, 60u);
  ASSERT_TRUE((*k)[1].bitis);
  // Only the start of the text is fixed: the end is an hour from the real present, so a run late
  // in the evening also shows a date.
  const auto son = bitis_metni(*(*k)[1].bitis);
  ASSERT_TRUE(son);
  EXPECT_TRUE(son->starts_with("bitiş ")) << *son;

  ASSERT_TRUE(kaldir(acik(), (*k)[1].id));
  g = cift.istek("/api/vard/paylasim/" + (*k)[1].id);
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["yontem"], "DELETE");
  k = kisiler(acik(), numara);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->size(), 1u);

  // An id holding "/" stays one segment; the service's message comes back as the text.
  const auto r = kaldir(acik(), "a/b");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Paylaşım bulunamadı");
  g = cift.istek("/api/vard/paylasim/a%2Fb");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["paylasim_id"], "a/b");

  // The refusal is the service's, not a local check: the request is found in the log just below.
  const auto u = uzak_kaldir(acik(), numara);
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().mesaj, "Bu bilgisayar uzaktan bağlanmadı");
  EXPECT_TRUE(cift.istek("/api/vard/uzak-bagla/" + std::to_string(numara)));

  // A prepared reply with status 200 still fails as a whole when one record lacks a required
  // member, and the reader's text reaches the caller.
  cift.ayarla({{"yol", "/api/vard/bilgisayarlarim"}, {"durum", 200}, {"govde", R"({"kendi":[{"numara":1}]})"}});
  EXPECT_EQ(bilgisayarlarim(acik()).error().mesaj, "missing field `ad`");
  // This body is not JSON and holds no message to pass on, so the text is built from the status.
  cift.ayarla({{"yol", "/api/vard/bilgisayarlarim"}, {"durum", 502}, {"govde", "<html>"}});
  EXPECT_EQ(bilgisayarlarim(acik()).error().mesaj, "sunucu 502 döndü");
}

}  // namespace
