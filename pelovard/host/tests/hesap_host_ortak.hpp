// `pelovard host` as a process of its own (its own HOME, port and data folder) beside
// the account double, with this process as the viewer's side: the fixtures of the
// account tests against a terminal host.
#pragma once

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "hesap/bilet.hpp"
#include "hesap/giris.hpp"
#include "hesap/paylasim.hpp"
#include "hesap/uzak_bag.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace hesap_host_test {

using namespace pelovard;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;

// The viewer side's account token, protected with a fixed key in this process.

inline constexpr std::string_view kalici = "kalıcı-şifre-1";
inline constexpr std::string_view yeni_kalici = "kalıcı-şifre-2";

// The host's HOME, apart from the viewer's, and its account service: the double.
struct HostEvi : destek::PelovardEvi {
  std::vector<std::string> komut(std::vector<std::string> args, const destek::HesapCifti& cift) const {
    return PelovardEvi::komut(std::move(args),
                              {"PELOVARD_API=" + cift.api(), "PELOVARD_API_ANAHTARI=" + cift.anahtar()});
  }
};

using destek::Afis;
using destek::afis_oku;

class HesapHost : public ::testing::Test {
 protected:
  void SetUp() override {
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
  hesap::uzak_baglama::Ayar ayar() const {
    hesap::uzak_baglama::Ayar a;
    a.sunucu = "127.0.0.1:9";
    a.cozucu = [port = afis.port](
                   std::string,
                   std::optional<std::string>) -> asio::awaitable<cekirdek::Sonuc<hesap::uzak_baglama::Hedef>> {
      co_return hesap::uzak_baglama::Hedef{cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), port),
                                           std::nullopt, std::nullopt};
    };
    return a;
  }
  cekirdek::Sonuc<void> bagla(std::string_view sifre) {
    return hesap::uzak_baglama::bagla(acik, afis.numara, sifre, "Uzak Masa", ayar());
  }
  // The double's drop reports among everything logged within `sure`.
  std::size_t dusme_sayisi(std::chrono::milliseconds sure) {
    cift.bosalt(sure);
    return cift.sayi("/api/vard/uzak-bag-dustu");
  }

  destek::GeciciVeri ev;  // the viewer's data folder (this process)
  HostEvi evi;            // the host's
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw", "--kullanici", "b@b.c:pw"}};
  destek::Ortam ortam;
  cekirdek::kimlik::AcikAnahtar acik{};
  Afis afis;
};

// A computer linked to the owner's account and shared with another person: the
// person's viewer comes with a personal ticket and no password; the terminal host in
// test mode prints every input it would apply.
class PaylasilanHost : public HesapHost {
 protected:
  // Links the host under owner a@b.c, shares it with b@b.c, and signs b in here.
  void paylas(bool izleme) {
    kalici_belirle(kalici);
    host = host_baslat();
    ASSERT_TRUE(host);
    const auto r = bagla(kalici);
    ASSERT_TRUE(r) << r.error().mesaj;
    ASSERT_TRUE(bitti_bekle(*host));
    ASSERT_TRUE(hesap::paylasim::paylas(acik, afis.numara, "b@b.c", izleme, false, std::nullopt));
    const auto k = hesap::paylasim::kisiler(acik, afis.numara);
    ASSERT_TRUE(k && k->size() == 1u);
    paylasim_id = k->front().id;
    const auto sahip = hesap::oku();
    ASSERT_TRUE(sahip && sahip->jeton);
    sahip_jetonu = *sahip->jeton;
    const auto b = hesap::giris("b@b.c", "pw", {izleyici_kimlik->acik(), "Izleyen", 123456789});
    ASSERT_TRUE(b) << b.error().mesaj;
  }
  std::unique_ptr<destek::Izleyici> izle() {
    const auto b = hesap::bilet_al(izleyici_kimlik->acik(), afis.numara);
    if (!b) return nullptr;
    cekirdek::oturum::BaglanSecenek sec;
    sec.bilet = cekirdek::oturum::Bilet{b->first, b->second};
    return std::make_unique<destek::Izleyici>(cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), afis.port),
                                              "", std::move(sec), izleyici_kimlik);
  }
  // Sends clicks and characters, then collects the host's input lines for a while.
  std::vector<std::string> girdi_gonder(destek::Izleyici& v) {
    for (int i = 0; i < 6; ++i) {
      (void)v.girdi.dene(cekirdek::mesaj::Girdi{cekirdek::mesaj::Girdi::FareTus{0, i % 2 == 0}});
      (void)v.girdi.dene(cekirdek::mesaj::Girdi{cekirdek::mesaj::Girdi::Karakter{U'x'}});
    }
    std::vector<std::string> satirlar;
    while (const auto s = host->satir(1500ms)) {
      if (s->starts_with("[sınama] girdi: ")) satirlar.push_back(*s);
    }
    return satirlar;
  }

  std::unique_ptr<destek::ArkaSurec> host;
  std::shared_ptr<const cekirdek::kimlik::Kimlik> izleyici_kimlik =
      std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  std::string paylasim_id;
  std::string sahip_jetonu;
};

}  // namespace hesap_host_test
