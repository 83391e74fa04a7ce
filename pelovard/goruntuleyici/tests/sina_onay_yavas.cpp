// `pelovard sina` against a host whose user has not approved within the probe's 10-s
// wait: the probe ends with its error instead of waiting on, closes its session so the
// host is free at once, and an approval that comes after that opens nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/surec.hpp"

namespace {

using namespace destek;

TEST(SinaOnay, BeklemeBitinceOnayaKalmaz) {
  asenkron::Calisma calisma{2};
  auto [og, oa] = asenkron::sinirsiz_kanal<HostOlayi>();
  std::mutex m;
  std::condition_variable cv;
  std::vector<asenkron::TekGonderici<bool>> yanitlar;  // held: the user answers late
  HostAyari ayar;
  ayar.ad = "onayli";
  ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  ayar.olaylar = std::move(og);
  ayar.gecici_sifre->yaz("246810");
  ayar.onay_sor = [&](std::string, std::uint32_t) {
    auto [g, a] = asenkron::tek<bool>();
    std::lock_guard k(m);
    yanitlar.push_back(std::move(g));
    cv.notify_all();
    return std::move(a);
  };
  auto sunucu =
      HostSunucusu::yeni(std::move(ayar), std::make_unique<DonanKaynak>(std::make_shared<DonanKaynak::Durum>()),
                         std::make_unique<KayitGirdi>(std::make_shared<GirdiKaydi>()), HostSureleri{});
  tasima::Uc uc;
  calisma.calistir([](tasima::Uc& u, std::shared_ptr<HostSunucusu> s) -> asio::awaitable<void> {
    auto ay = tasima::sunucu_ayari(sabitler::alpn_oturum);
    auto r = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ay));
    if (!r) throw std::runtime_error(r.error().mesaj);
    u = std::move(*r);
    asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(s, u));
  }(uc, sunucu));

  PelovardEvi v;
  auto sina = std::async(std::launch::async, [&] {
    return calistir(v.komut({"sina", fmt::format("127.0.0.1:{}", uc.yerel_adres().port()), "--sifre", "246810",
                             "--sunucu-yok", "--betik", "yok", "--cikti", (v.dizin / "s.ppm").string()},
                            {"PELOVARD_YEREL_YOK=1"}));
  });
  {
    std::unique_lock k(m);
    ASSERT_TRUE(cv.wait_for(k, 30s, [&] { return !yanitlar.empty(); })) << "the host's user was never asked";
  }
  // The probe gives up after its wait and leaves: the host's prompt ends with it (well
  // before the host's own approval limit of 32 s).
  ASSERT_EQ(sina.wait_for(25s), std::future_status::ready) << "the probe still waits";
  const auto s = sina.get();
  EXPECT_EQ(s.durum, 1);
  EXPECT_EQ(s.hata, "Hata: bağlanılamadı: karşı bilgisayar 10 saniyede kabul etmedi\n");
  EXPECT_EQ(s.cikti, "");
  const auto son = std::chrono::steady_clock::now() + 5s;
  while (sunucu->mesgul() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sunucu->mesgul()) << "the host still holds the probe's connection";

  // The user approves now: the session asking has already ended, nobody is admitted.
  {
    std::lock_guard k(m);
    for (auto& y : yanitlar) (void)y.gonder(true);
  }
  while (auto o = oa.dene_al()) {
    EXPECT_FALSE(std::holds_alternative<HostOlayi::Baglandi>(*o));
  }
  EXPECT_FALSE(std::filesystem::exists(v.dizin / "s.ppm"));
  uc.kapat();
  calisma.durdur();
}

}  // namespace
