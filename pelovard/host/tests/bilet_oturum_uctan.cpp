// A signed-in viewer connects with a connection ticket instead of a password: the
// account-service double issues it, the real viewer session presents it, and the real
// host session checks it offline and shows the ticket's name. Tickets that are
// forged, expired, for another viewer or another company are refused.
#include <gtest/gtest.h>

#include <ctime>

#include "destek/anahtar_deposu.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/oturum_cifti.hpp"
#include "hesap/bilet.hpp"
#include "hesap/giris.hpp"
#include "hesap/iso_zaman.hpp"
#include "host/geri.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace {

using namespace destek;
namespace hesap = pelovard::hesap;

const bool depo_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

std::string iso(std::int64_t s) {
  const auto t = static_cast<std::time_t>(s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

constexpr std::uint32_t host_numarasi = 987'654'321;  // the fixture's host

class BiletOturumu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(depo_kuruldu);
    servis.ortama_koy(ortam);
    ASSERT_TRUE(hesap::giris("a@b.c", "pw", {izleyici->acik(), "izleyici", std::nullopt}));
  }
  // A host of company `firma` whose events the test reads.
  std::unique_ptr<Host> host(const std::string& firma) {
    HostAyari ayar;
    // Host mode's company check, as host start-up wires it for unattended access.
    ayar.hesap_dogrula =
        pelovard::host::firma_bileti(firma, std::make_shared<std::atomic<std::uint32_t>>(host_numarasi));
    return std::make_unique<Host>(std::move(ayar));
  }
  // What the viewer's session ended with, once it ended.
  static Sonuc<void> bitis(Izleyici& v) { return v.sonuc(); }

  GeciciVeri ev;
  HesapCifti servis{{"--kullanici", "a@b.c:pw"}};
  Ortam ortam;
  std::shared_ptr<const kimlik::Kimlik> izleyici = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
};

TEST_F(BiletOturumu, BiletleSifresizBaglanir) {
  const auto bilet = hesap::bilet_al(izleyici->acik(), host_numarasi);
  ASSERT_TRUE(bilet);
  auto h = host("firma-1");
  BaglanSecenek sec;
  sec.bilet = oturum::Bilet{bilet->first, bilet->second};
  Izleyici v(h->adres(), "", std::move(sec), izleyici);
  ASSERT_TRUE(v.bekle([](const GoruntuOlayi&) { return true; }, 20s)) << "no picture";
  const auto karsi = v.karsi.dene_al();
  ASSERT_TRUE(karsi);
  EXPECT_TRUE(karsi->hesapla);
  EXPECT_TRUE(karsi->girdi_izni);
  // The host shows who connected: the ticket's name, not the viewer's own.
  std::optional<HostOlayi> ilk;
  for (int i = 0; i < 500 && !ilk; ++i) {
    auto o = h->olaylar.dene_al();
    if (o)
      ilk = std::move(*o);
    else
      std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(ilk);
  const auto* b = std::get_if<HostOlayi::Baglandi>(&*ilk);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->ad, "Deneme Kullanıcı 1 (Deneme A.Ş.)");
}

TEST_F(BiletOturumu, GecersizBiletReddedilir) {
  const auto gercek = hesap::bilet_al(izleyici->acik(), host_numarasi);
  ASSERT_TRUE(gercek);
  const auto simdi = hesap::simdi_saniye();
  auto belge = [&](std::int64_t verildi, std::int64_t gecerli) {
    return nlohmann::ordered_json{{"tur", "bilet"},
                                  {"firmaId", "firma-1"},
                                  {"firma", "Deneme A.Ş."},
                                  {"kullanici", {{"ad", "Ayşe"}, {"eposta", "a@b.c"}}},
                                  {"bakan", pelovard::kodlama::hex_yaz(izleyici->acik())},
                                  {"hedef", host_numarasi},
                                  {"verildi", iso(verildi)},
                                  {"gecerli", iso(gecerli)}}
        .dump();
  };
  std::string degisik = gercek->first;
  degisik.replace(degisik.find("firma-1"), 7, "firma-2");
  const auto baskasi = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  const std::string eski = belge(simdi - 1200, simdi - 600);
  const auto sahte = kimlik::Kimlik::yeni().imzala(
      std::span(reinterpret_cast<const std::uint8_t*>(gercek->first.data()), gercek->first.size()));
  const std::string sahte_imza = pelovard::kodlama::base64_yaz(std::span<const std::uint8_t>(sahte));
  struct Durum {
    std::string ad;
    std::string firma;  // the host's company
    oturum::Bilet bilet;
    std::shared_ptr<const kimlik::Kimlik> cihaz;  // the viewer's key
  };
  const std::vector<Durum> durumlar{
      {"changed after signing", "firma-1", {degisik, gercek->second}, izleyici},
      {"signed by another key", "firma-1", {gercek->first, sahte_imza}, izleyici},
      {"expired", "firma-1", {eski, servis.imzala(eski)}, izleyici},
      {"another viewer's", "firma-1", {gercek->first, gercek->second}, baskasi},
      {"another company's host", "firma-2", {gercek->first, gercek->second}, izleyici},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto h = host(d.firma);
    BaglanSecenek sec;
    sec.bilet = d.bilet;
    Izleyici v(h->adres(), "", std::move(sec), d.cihaz);
    const auto s = bitis(v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().mesaj, el_metni::hesap_reddi);
    EXPECT_FALSE(v.karsi.dene_al());
    // Refused before it was admitted: the host was never taken, and the application hears
    // of no connection.
    EXPECT_FALSE(h->sunucu->mesgul());
    EXPECT_FALSE(h->olaylar.dene_al());
  }
}

}  // namespace
