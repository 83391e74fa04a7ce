// The account features against `pelovard host` as a process of its own (its own HOME,
// port and data folder) and the account double: a computer linked through its
// permanent password by the viewer side in this process, the texts for each way the
// link can fail, and the link dropped (and reported exactly once) after the host's
// permanent password changed.
#include <filesystem>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap_giris.hpp"
#include "kimlik.hpp"
#include "platform/anahtar_deposu.hpp"
#include "sistem.hpp"
#include "uzak_bag.hpp"

using namespace pelovard;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;

namespace {

// The viewer side's account token, protected with a fixed key in this process.
class SabitDepo final : public platform::AnahtarDeposu {
 public:
  Okuma oku(std::string_view, std::string_view) override { return {Durum::var, std::string(64, 'a')}; }
  bool yaz(std::string_view, std::string_view, std::string_view) override { return false; }
};
const bool anahtar_kuruldu = sistem::anahtar_deposu_kur(std::make_unique<SabitDepo>());

constexpr std::string_view kalici = "kalıcı-şifre-1";
constexpr std::string_view yeni_kalici = "kalıcı-şifre-2";

// The host's HOME: a folder of its own, apart from the viewer's.
struct HostEvi {
  fs::path dizin = destek::gecici_dizin();
  ~HostEvi() {
    std::error_code e;
    fs::remove_all(dizin, e);
  }
  fs::path veri() const { return dizin / ".local" / "share" / "PeloVard"; }
  std::vector<std::string> komut(std::vector<std::string> args, const destek::HesapCifti& cift) const {
    std::vector<std::string> v{"env",
                               "-u", "XDG_DATA_HOME",
                               "-u", "XDG_CONFIG_HOME",
                               "-u", "DBUS_SESSION_BUS_ADDRESS",
                               "-u", "PELOVARD_SUNUCU",
                               "-u", "PELOVARD_ORTAK",
                               "-u", "PELOVARD_API_SERTIFIKA",
                               "HOME=" + dizin.string(),
                               "PELOVARD_API=" + cift.api(),
                               "PELOVARD_API_ANAHTARI=" + cift.anahtar(),
                               PV_PELOVARD};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
};

struct Afis {
  std::string sifre;
  std::uint16_t port = 0;
  std::uint32_t numara = 0;
  bool kalici = false;
};

// Reads the banner up to "Bağlantı bekleniyor…".
std::optional<Afis> afis_oku(destek::ArkaSurec& p) {
  Afis a;
  for (;;) {
    auto s = p.satir(20s);
    if (!s) return std::nullopt;
    if (s->starts_with("  Şifre  : ")) a.sifre = s->substr(std::string_view("  Şifre  : ").size());
    if (s->starts_with("  Adres  : ")) a.port = static_cast<std::uint16_t>(std::stoi(s->substr(s->rfind(':') + 1)));
    if (s->starts_with("  Numara : ")) {
      std::string rakamlar;
      for (char c : s->substr(std::string_view("  Numara : ").size())) {
        if (c >= '0' && c <= '9') rakamlar.push_back(c);
      }
      a.numara = static_cast<std::uint32_t>(std::stoul(rakamlar));
    }
    if (s->starts_with("  Kalıcı şifre tanımlı")) a.kalici = true;
    if (*s == "Bağlantı bekleniyor…") return a;
  }
}

class HesapHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
    auto k = kimlik_yukle(kimlik_dosyasi());
    ASSERT_TRUE(k) << k.error().mesaj;
    acik = k->acik();
    const auto a = hesap::giris("a@b.c", "pw", {acik, "Masa", 123456789});
    ASSERT_TRUE(a) << a.error().mesaj;
  }

  void kalici_belirle(std::string_view sifre) {
    const auto r = destek::calistir(evi.komut({"host", "--kalici-sifre-belirle", std::string(sifre)}, cift));
    ASSERT_EQ(r.durum, 0) << r.hata;
  }
  std::unique_ptr<destek::ArkaSurec> host_baslat() {
    auto h = std::make_unique<destek::ArkaSurec>(
        evi.komut({"host", "--sunucu-yok", "--sentetik", "--sinama", "--port", "0"}, cift));
    auto a = afis_oku(*h);
    if (!a) return nullptr;
    afis = *a;
    return h;
  }
  // Reads the host's lines up to the end of the session ("Bağlantı bitti").
  static bool bitti_bekle(destek::ArkaSurec& h) {
    while (const auto s = h.satir(20s)) {
      if (*s == "Bağlantı bitti") return true;
    }
    return false;
  }
  // The viewer side goes straight to the host process on loopback.
  uzak_bag::Ayar ayar() const {
    uzak_bag::Ayar a;
    a.sunucu = "127.0.0.1:9";
    a.cozucu = [port = afis.port](std::string, std::optional<std::string>)
        -> asio::awaitable<cekirdek::Sonuc<uzak_bag::Hedef>> {
      co_return uzak_bag::Hedef{cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), port), std::nullopt,
                                std::nullopt};
    };
    return a;
  }
  cekirdek::Sonuc<void> bagla(std::string_view sifre) {
    return uzak_bag::bagla(acik, afis.numara, sifre, "Uzak Masa", ayar());
  }
  // The double's drop reports among everything logged within `sure`.
  std::size_t dusme_sayisi(std::chrono::milliseconds sure) {
    cift.bosalt(sure);
    return cift.sayi("/api/vard/uzak-bag-dustu");
  }

  destek::GeciciVeri ev;  // the viewer's data folder (this process)
  HostEvi evi;            // the host's
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw"}};
  destek::Ortam ortam;
  cekirdek::kimlik::AcikAnahtar acik{};
  Afis afis;
};

TEST_F(HesapHost, LinkLeavesTheFileOnTheHost) {
  kalici_belirle(kalici);
  const auto host = host_baslat();
  ASSERT_TRUE(host);
  ASSERT_TRUE(afis.kalici);
  const auto r = bagla(kalici);
  ASSERT_TRUE(r) << r.error().mesaj;

  const auto baslat = cift.istek("/api/vard/uzak-bagla/baslat");
  ASSERT_TRUE(baslat);
  EXPECT_EQ((*baslat)["govde"], (nlohmann::json{{"numara", afis.numara}}));
  const auto tamam = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(tamam);
  EXPECT_EQ((*tamam)["imza"], "dogru") << tamam->dump();
  EXPECT_EQ((*tamam)["govde"]["ad"], "Uzak Masa");
  const std::string host_acik = (*tamam)["govde"]["hostAcik"];

  // The link lives only on the host, readable by its user alone.
  const auto dosya = evi.veri() / "uzak-bag.json";
  ASSERT_TRUE(fs::exists(dosya));
  EXPECT_EQ(destek::kip(dosya), 0600u);
  EXPECT_FALSE(fs::exists(ev.veri() / "uzak-bag.json"));
  const auto j = nlohmann::json::parse(destek::oku(dosya));
  EXPECT_EQ(j["firmaId"], "firma-1");
  EXPECT_EQ(j["cihaz"], host_acik);
  EXPECT_EQ(j["sahip"], "Deneme Kullanıcı 1");
  EXPECT_EQ(j["parmak"].get<std::string>().size(), 64u);
  // The password itself is never written there, only its fingerprint.
  EXPECT_EQ(destek::oku(dosya).find(std::string(kalici)), std::string::npos);
}

// Every text a user can meet when linking a real host, and that none of them leaves a
// link behind on it.
TEST_F(HesapHost, FailureTexts) {
  kalici_belirle(kalici);
  const auto host = host_baslat();
  ASSERT_TRUE(host);
  const auto dosya = evi.veri() / "uzak-bag.json";

  struct Durum {
    std::string ad;
    std::string sifre;                      // empty: the host's temporary password
    std::optional<nlohmann::json> ayar;     // how the double answers first
    std::string beklenen;
  };
  const std::string uzun_meydan(600, 'm');
  const std::vector<Durum> durumlar{
      {"temporary password", "", std::nullopt, std::string(uzak_bag::gecici_sifre_metni)},
      {"wrong password", "yanlış-şifre", std::nullopt, std::string(uzak_bag::kalici_hatali_metni)},
      // A challenge the host will not sign: its refusal text reaches the viewer.
      {"oversized challenge", std::string(kalici),
       nlohmann::json{{"yol", "/api/vard/uzak-bagla/baslat"},
                      {"durum", 200},
                      {"govde", nlohmann::json{{"meydan", uzun_meydan}, {"firmaId", "firma-1"}, {"sahip", "S"}}.dump()},
                      {"kalan", 1}},
       "geçersiz istek"},
      // The service refuses the completion: its message.
      {"service refusal", std::string(kalici),
       nlohmann::json{{"yol", "/api/vard/uzak-bagla"}, {"durum", 403}, {"govde", R"({"message":"Yetkiniz yok"})"},
                      {"kalan", 1}},
       "Yetkiniz yok"},
      // A token the host will not store: the host's own text.
      {"token too short", std::string(kalici),
       nlohmann::json{{"yol", "/api/vard/uzak-bagla"}, {"durum", 200}, {"govde", R"({"jeton":"kisa"})"}, {"kalan", 1}},
       "geçersiz istek"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.ayar) cift.ayarla(*d.ayar);
    const auto r = bagla(d.sifre.empty() ? afis.sifre : d.sifre);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, d.beklenen);
    EXPECT_FALSE(fs::exists(dosya));
    cift.ayarla({{"temizle", true}});
    // The host ends its side a moment after the viewer returned; one viewer at a time.
    EXPECT_TRUE(bitti_bekle(*host));
  }

  // The host cannot write its link: the viewer reads the host's reason.
  fs::create_directories(dosya);
  const auto r = bagla(kalici);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mesaj.starts_with("Hesap bağı kaydedilemedi: ")) << r.error().mesaj;
  fs::remove(dosya);
  EXPECT_TRUE(bitti_bekle(*host));

  // After all of that the host still links.
  const auto son = bagla(kalici);
  ASSERT_TRUE(son) << son.error().mesaj;
  EXPECT_TRUE(fs::exists(dosya));
}

// A host restarted with the same password keeps its link; after the password changed,
// the next start drops it and exactly one report reaches the double, however many
// times the host starts afterwards.
TEST_F(HesapHost, PasswordChangeDropsTheLinkOnce) {
  kalici_belirle(kalici);
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto r = bagla(kalici);
    ASSERT_TRUE(r) << r.error().mesaj;
  }
  const auto dosya = evi.veri() / "uzak-bag.json";
  const auto bildirim = evi.veri() / "uzak-bag-dustu.json";
  ASSERT_TRUE(fs::exists(dosya));
  const auto tamam = cift.istek("/api/vard/uzak-bagla");
  ASSERT_TRUE(tamam);
  const std::string host_acik = (*tamam)["govde"]["hostAcik"];

  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    EXPECT_EQ(dusme_sayisi(1500ms), 0u);
    EXPECT_TRUE(fs::exists(dosya));
  }

  kalici_belirle(yeni_kalici);
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto dustu = cift.istek("/api/vard/uzak-bag-dustu", 10s);
    ASSERT_TRUE(dustu) << "no drop report";
    EXPECT_EQ((*dustu)["durum"], 200);
    EXPECT_EQ((*dustu)["dustu"], true) << dustu->dump();
    EXPECT_EQ((*dustu)["basliklar"].value("X-Vard-Cihaz", ""), host_acik) << dustu->dump();
    EXPECT_EQ(dusme_sayisi(1500ms), 1u);
  }
  EXPECT_FALSE(fs::exists(dosya));
  EXPECT_FALSE(fs::exists(bildirim));
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    EXPECT_EQ(dusme_sayisi(1500ms), 1u);
  }
  // The old password no longer opens the host; the new one links it again.
  {
    const auto host = host_baslat();
    ASSERT_TRUE(host);
    const auto r = bagla(kalici);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mesaj, uzak_bag::kalici_hatali_metni);
    const auto yeni = bagla(yeni_kalici);
    ASSERT_TRUE(yeni) << yeni.error().mesaj;
    EXPECT_TRUE(fs::exists(dosya));
  }
}

}  // namespace
