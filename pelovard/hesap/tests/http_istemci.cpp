// Redirect rules of the HTTP client, against the account-service double: the
// device's credentials never reach another origin and https never falls back to http.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "destek/hesap_cifti.hpp"
#include "hesap/http_istemci.hpp"

namespace {

using pelovard::hesap::http::gonder;
using pelovard::hesap::http::Istek;

std::string kodla(std::string_view s) {
  std::string k;
  // The unsigned type matters for UTF-8: a byte above 0x7F held in a signed char would be
  // negative, which std::isalnum does not accept.
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') k += static_cast<char>(c);
    else k += fmt::format("%{:02X}", c);
  }
  return k;
}

// The target is encoded as a whole, so its own "?" and "&" stay inside hedef. This lets the result
// serve as the target of another call, which is how a chain of redirects is built.
std::string yonlendir(const std::string& koken, const std::string& hedef, int kod = 302) {
  return fmt::format("{}/_cift/yonlendir?kod={}&hedef={}", koken, kod, kodla(hedef));
}

// Carries all three credential headers and a body whatever the method, so a header or body that
// does not arrive was dropped on the way.
Istek kimlikli(std::string adres, std::string yontem = "POST") {
  Istek i;
  i.yontem = std::move(yontem);
  i.adres = std::move(adres);
  i.basliklar = {{"X-Vard-Cihaz", "cihaz"}, {"X-Vard-Jeton", "jeton"}, {"Authorization", "Bearer erisim"}};
  i.govde = R"({"a":1})";
  return i;
}

// The same double seen under another host name is another origin.
std::string baska_koken(const std::string& adres) {
  std::string a = adres;
  a.replace(a.find("127.0.0.1"), 9, "localhost");
  return a;
}

TEST(HttpIstemci, KimlikBasliklariYalnizAyniKokeneGider) {
  destek::HesapCifti cift;
  const std::string koken = cift.adres();
  struct Durum {
    std::string hedef_koken;
    int kod;
    bool basliklar_gider;
    bool govde_gider;
  };
  // The headers depend on the origin alone, the method and body on the status alone. A 307 to the
  // other origin therefore drops the headers but still delivers the POST body, while a 301 drops
  // both.
  const Durum durumlar[] = {
      {koken, 307, true, true},
      {koken, 308, true, true},
      {koken, 302, true, false},  // a POST after 302 continues as a GET
      {koken, 303, true, false},
      {baska_koken(koken), 307, false, true},
      {baska_koken(koken), 301, false, false},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    // A path of its own for each row, "/hedef/0" to "/hedef/5", keeps one row's recorded request
    // from passing for another's.
    const std::string yol = fmt::format("/hedef/{}", n++);
    const auto r = gonder(kimlikli(yonlendir(koken, d.hedef_koken + yol, d.kod)));
    ASSERT_FALSE(r);
    ASSERT_TRUE(std::holds_alternative<pelovard::hesap::http::HataDurumu>(r.error())) << yol;
    // The double has nothing at these paths. Its 404 shows that the redirect was followed to the
    // end, as an unfollowed one would carry d.kod or no status.
    EXPECT_EQ(std::get<pelovard::hesap::http::HataDurumu>(r.error()).durum, 404);
    const auto g = cift.istek(yol);
    ASSERT_TRUE(g) << yol;
    const auto& b = (*g)["basliklar"];
    EXPECT_EQ(b.contains("X-Vard-Cihaz"), d.basliklar_gider) << yol;
    EXPECT_EQ(b.contains("X-Vard-Jeton"), d.basliklar_gider) << yol;
    EXPECT_EQ(b.contains("Authorization"), d.basliklar_gider) << yol;
    EXPECT_EQ((*g)["yontem"], d.govde_gider ? "POST" : "GET") << yol;
    // A body that is absent and one recorded as null both count as not sent.
    EXPECT_EQ(g->contains("govde") && !(*g)["govde"].is_null(), d.govde_gider) << yol;
  }
}

TEST(HttpIstemci, EnCokBesYonlendirme) {
  destek::HesapCifti cift;
  const std::string koken = cift.adres();
  // The two sides of the limit: five redirects are followed, a sixth is not.
  for (const int adim : {5, 6}) {
    const std::string yol = fmt::format("/son/{}", adim);
    std::string adres = koken + yol;
    // Wraps from the inside out: the final address comes first, and each pass puts one more
    // redirect in front of it. With adim 5 the client meets five redirects before "/son/5".
    for (int i = 0; i < adim; ++i) adres = yonlendir(koken, adres);
    const auto r = gonder(kimlikli(adres, "GET"));
    ASSERT_FALSE(r);
    if (adim == 5) {
      EXPECT_TRUE(std::holds_alternative<pelovard::hesap::http::HataDurumu>(r.error()));
      EXPECT_TRUE(cift.istek(yol));
    } else {
      // Passing the limit is reported as no reply, not as the status of the last redirect.
      EXPECT_TRUE(std::holds_alternative<pelovard::hesap::http::Yanitsiz>(r.error()));
      cift.bosalt();
      EXPECT_EQ(cift.sayi(yol), 0u);
    }
  }
}

TEST(HttpIstemci, HttpsAsagiInmez) {
  const auto dizin = destek::gecici_dizin();
  const auto tls = destek::test_sertifikasi(dizin);
  ASSERT_TRUE(tls) << "openssl";
  destek::HesapCifti guvenli({}, tls);
  destek::HesapCifti acik;

  auto i = kimlikli(yonlendir(guvenli.adres(), acik.adres() + "/duz", 307));
  // Without this root the first hop would already fail, also as Yanitsiz, and the test would say
  // nothing about the redirect.
  i.kok_sertifikalar = tls->sertifika;
  const auto r = gonder(i);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<pelovard::hesap::http::Yanitsiz>(r.error()));
  acik.bosalt();
  // The error alone could have other causes; the count shows that no request went out in plain
  // text.
  EXPECT_EQ(acik.sayi("/duz"), 0u);

  // To another https origin it goes on, without the credentials.
  i.adres = yonlendir(guvenli.adres(), baska_koken(guvenli.adres()) + "/guvenli", 307);
  // Only some error is expected here. The request recorded at "/guvenli" is what shows that the
  // redirect was followed.
  ASSERT_FALSE(gonder(i));
  const auto g = guvenli.istek("/guvenli");
  ASSERT_TRUE(g);
  EXPECT_FALSE((*g)["basliklar"].contains("Authorization"));
  EXPECT_FALSE((*g)["basliklar"].contains("X-Vard-Jeton"));
  std::filesystem::remove_all(dizin);
}

TEST(HttpIstemci, GuvenilmeyenSertifikaYanitsizdir) {
  const auto dizin = destek::gecici_dizin();
  const auto tls = destek::test_sertifikasi(dizin);
  ASSERT_TRUE(tls) << "openssl";
  destek::HesapCifti guvenli({}, tls);
  Istek i;
  i.adres = guvenli.api() + "/yok";
  const auto r = gonder(i);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<pelovard::hesap::http::Yanitsiz>(r.error()));
  // Only the trusted root changes between the two calls, so the first failure came from the
  // certificate. The second gets through to the service and brings back its error status.
  i.kok_sertifikalar = tls->sertifika;
  const auto r2 = gonder(i);
  ASSERT_FALSE(r2);
  EXPECT_TRUE(std::holds_alternative<pelovard::hesap::http::HataDurumu>(r2.error()));
  std::filesystem::remove_all(dizin);
}

}  // namespace
