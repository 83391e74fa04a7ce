// Target resolution without a network: literal addresses, numbers and aliases (the
// alias service is the account double), pinned keys against the alias service's key,
// and the texts of the routes that end before any server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "goruntuleyici/hedef.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace {

using namespace pelovard;
using namespace pelovard::goruntuleyici;
using boost::asio::ip::make_address;
using cekirdek::tasima::Adres;

const std::string ofis_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(IpHedefi, AdresBicimleri) {
  const std::pair<std::string, std::optional<Adres>> durumlar[] = {
      {"192.168.1.5", Adres(make_address("192.168.1.5"), 7070)},
      {"192.168.1.5:7000", Adres(make_address("192.168.1.5"), 7000)},
      {"fe80::1", Adres(make_address("fe80::1"), 7070)},
      {"[fe80::1]:9000", Adres(make_address("fe80::1"), 9000)},
      {"::", Adres(make_address("::"), 7070)},
      {"[fe80::1]", std::nullopt},
      {"fe80::1:9000", Adres(make_address("fe80::1:9000"), 7070)},  // a bare IPv6 address
      {"1.2.3.4:65536", std::nullopt},
      {"1.2.3.4:", std::nullopt},
      {"1.2.3.4:+80", std::nullopt},
      {" 1.2.3.4", std::nullopt},
      {"123456789", std::nullopt},
      {"ofis", std::nullopt},
      {"localhost:7070", std::nullopt},
  };
  for (const auto& [metin, beklenen] : durumlar) EXPECT_EQ(ip_hedefi(metin), beklenen) << metin;
}

// What can name a computer at all; the rest never reaches the network.
TEST(HedefGecerli, NumaraTakmaAdVeAdres) {
  const std::pair<std::string, bool> durumlar[] = {
      {"123456789", true},
      {" 123 456 789 ", true},
      {"123-456-789", true},
      {"192.168.1.5", true},
      {"192.168.1.5:7000", true},
      {"[fe80::1]:9000", true},
      {"fe80::1", true},
      {" Ofis@Firma ", true},
      {"şule.ık-2@çiçek.com.tr", true},  // letters of any script
      {"127.0.0.l:7070", false},         // a letter l for a digit 1
      {"12345678", false},               // eight digits
      {"1234567890", false},
      {"ofis", false},  // an alias has "@"
      {"ofis firma@x", false},
      {"ofis@firma;rm", false},
      {"", false},
      {"   ", false},
      {"a@\xC3", false},  // not UTF-8
      {"localhost:7070", false},
      // A leading "-" names nothing, even where the rest would.
      {"-ofis@firma", false},
      {" --sinama@x", false},
      {"--123456789", false},
      {"-123-456-789", false},
  };
  for (const auto& [metin, beklenen] : durumlar) EXPECT_EQ(hedef_gecerli(metin), beklenen) << metin;
}

class Hedef : public ::testing::Test {
 protected:
  static std::vector<std::string> secenek(const std::filesystem::path& dosya) {
    destek::yaz(dosya,
                nlohmann::json({{"adlar", {{"ofis@firma", {{"numara", 123456789}, {"acik", ofis_hex}}}}}}).dump());
    return {"--defter", dosya.string()};
  }
  void SetUp() override { cift.ortama_koy(ortam); }

  cekirdek::Sonuc<CozulenHedef> coz(std::string hedef, std::optional<std::string> sunucu = std::nullopt) {
    CozumAyari a;
    a.yerel_yok = true;
    a.yaz = [this](std::string_view s) { satirlar.emplace_back(s); };
    return destek::bekle(hedef_coz(std::move(hedef), std::move(sunucu), std::move(a)));
  }

  destek::GeciciVeri ev;
  destek::HesapCifti cift{secenek(ev.dizin() / "defter.json")};
  destek::Ortam ortam;
  std::vector<std::string> satirlar;
};

TEST_F(Hedef, AdresHedefiAgaCikmadanCozulur) {
  const cekirdek::kimlik::AcikAnahtar k{7};
  sabitle("10.0.0.9:7000", k);
  auto r = coz("10.0.0.9:7000");
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(r->yol, yol::ip);
  EXPECT_EQ(r->adres, Adres(make_address("10.0.0.9"), 7000));
  EXPECT_FALSE(r->numara);
  EXPECT_FALSE(r->uc);
  EXPECT_EQ(r->anahtar, k);
  EXPECT_TRUE(satirlar.empty());
}

TEST_F(Hedef, SunucusuzNumaraYerelAgdaBulunamaz) {
  for (const std::string h : {"123456789", "123 456 789", "123-456-789"}) {
    auto r = coz(h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, "123 456 789 yerel ağda bulunamadı");
  }
  // Not nine digits, or a leading zero: an alias, unknown to the service.
  for (const std::string h : {"12345678", "0123456789"}) {
    auto r = coz(h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj.find("yerel ağda"), std::string::npos) << h;
  }
}

TEST_F(Hedef, TakmaAdServistenCozulur) {
  // Trimmed and lower-cased before the lookup; the number then goes on as any number.
  auto r = coz(" Ofis@Firma ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "123 456 789 yerel ağda bulunamadı");
  EXPECT_TRUE(cift.istek("/api/vard/ad/ofis@firma"));

  auto bilinmeyen = coz("ev@firma");
  ASSERT_FALSE(bilinmeyen);
  EXPECT_EQ(bilinmeyen.error().mesaj.find("yerel ağda"), std::string::npos) << bilinmeyen.error().mesaj;

  // A key pinned for the alias that is not the service's: stop before anything else.
  const cekirdek::kimlik::AcikAnahtar baska{9};
  sabitle("ofis@firma", baska);
  auto degisti = coz("Ofis@Firma");
  ASSERT_FALSE(degisti);
  EXPECT_EQ(degisti.error().mesaj, kimlik_degisti("Ofis@Firma"));
  EXPECT_EQ(degisti.error().mesaj,
            "Ofis@Firma bilgisayarının kimliği değişti. Bilgisayar yeniden kurulduysa normaldir; emin değilseniz "
            "bağlanmayın.");
}

}  // namespace
