// The window's link to a background host service, against a stand-in service on a
// Unix socket in a private folder: the greeting becomes the host record, status and
// events flow in, commands flow out; a missing service, a bad greeting and an
// oversized frame each end in "no service" or a dropped link.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "destek/gecici_ev.hpp"
#include "host/istemci.hpp"
#include "host/uzak.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pelovard::host::boru;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;

// A listening socket and one accepted peer, driven by the test.
struct SahteHizmet {
  std::filesystem::path yol;
  int dinleyen = -1, istemci = -1;

  explicit SahteHizmet(std::filesystem::path y) : yol(std::move(y)) {
    dinleyen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un ad{};
    ad.sun_family = AF_UNIX;
    std::strncpy(ad.sun_path, yol.c_str(), sizeof ad.sun_path - 1);
    EXPECT_EQ(::bind(dinleyen, reinterpret_cast<sockaddr*>(&ad), sizeof ad), 0);
    EXPECT_EQ(::listen(dinleyen, 4), 0);
  }
  ~SahteHizmet() {
    if (istemci >= 0) ::close(istemci);
    ::close(dinleyen);
  }
  // Accepts on a thread and greets with `ilk` (raw bytes) as soon as the window connects.
  std::thread karsila(std::string ilk) {
    return std::thread([this, ilk] {
      istemci = ::accept4(dinleyen, nullptr, nullptr, SOCK_CLOEXEC);
      if (istemci >= 0) (void)!::write(istemci, ilk.data(), ilk.size());
    });
  }
  void gonder(const Hizmetten& m) {
    const auto c = cerceve(hizmetten_metni(m));
    ASSERT_EQ(::write(istemci, c.data(), c.size()), static_cast<ssize_t>(c.size()));
  }
  std::optional<Istemciden> al() {
    unsigned char b[4];
    if (::recv(istemci, b, 4, MSG_WAITALL) != 4) return std::nullopt;
    const std::uint32_t n = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
    std::string g(n, '\0');
    if (::recv(istemci, g.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n)) return std::nullopt;
    return istemciden_coz(g);
  }
};

template <class F>
bool bekle(F kosul, std::chrono::milliseconds sure = 5s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return kosul();
}

Hizmetten::Merhaba merhaba() {
  Hizmetten::Merhaba h;
  h.ad = "ofis-pc";
  h.guvenlik_kodu = "AAAA·BBBB·CCCC";
  h.gecici_sifre = "k7m2p9";
  h.kalici_sifre = "uzun-kalici";
  h.takma_ad = "ofis@firma";
  h.numara = 123456789;
  h.port = 7070;
  h.yerel_ag = false;
  return h;
}

}  // namespace

TEST(HizmetBaglantisi, KomutlarGidipGelir) {
  pelovard::host::ayarlar::Ayarlar ayar;
  ayar.sifre_uzunlugu = 9;
  ayar.onay = true;
  const Istemciden komutlar[] = {
      Istemciden::YeniGeciciSifre{},
      Istemciden::KaliciSifre{"uzun şifre \"x\""},
      Istemciden::KaliciSifre{},
      Istemciden::TakmaAd{"ofis@firma"},
      Istemciden::TakmaAd{},
      Istemciden::Kes{},
      Istemciden::PanoIste{},
      Istemciden::AyarlariUygula{ayar},
      Istemciden::Kisisel{pelovard::hesap::KisiselKimlik{"f1", "ab", "jeton", std::nullopt}},
      Istemciden::Kisisel{},
  };
  for (const auto& k : komutlar) {
    const auto m = istemciden_metni(k);
    EXPECT_EQ(istemciden_coz(m), k) << m;
  }
  // Anything that is not exactly a command is refused.
  for (const char* bozuk :
       {"", "[]", "{}", R"({"tur":"yok"})", R"({"tur":"kalici_sifre"})", R"({"tur":"kalici_sifre","sifre":5})",
        R"({"tur":"ayarlari_uygula","ayarlar":{"onay":true}})", R"({"tur":"kisisel","kimlik":{"firma_id":"f"}})"}) {
    EXPECT_FALSE(istemciden_coz(bozuk)) << bozuk;
  }
  EXPECT_FALSE(istemciden_coz(R"({"tur":"kes","x":")" + std::string(en_buyuk_cerceve, 'a') + "\"}"));
  EXPECT_EQ(hizmetten_coz(hizmetten_metni(merhaba())), Hizmetten(merhaba()));
}

TEST(HizmetBaglantisi, HizmetYoksaHicbirSeyVeOlayKuyruguKapanir) {
  destek::GeciciEv ev;
  asenkron::Calisma c(2);
  auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
  EXPECT_FALSE(istemci(c, std::move(g), std::nullopt, ev.dizin() / "yok.sock"));
  EXPECT_EQ(a.dene_al().error(), asenkron::AlHatasi::Kapali);
  // The default place is in the private runtime folder.
  const auto yol = hizmet_soketi();
  ASSERT_TRUE(yol);
  EXPECT_EQ(yol->filename(), "pelovard-hizmet.sock");
}

TEST(HizmetBaglantisi, SelamlamaKayitOlurDurumVeOlaylarAkar) {
  destek::GeciciEv ev;
  SahteHizmet h(ev.dizin() / "h.sock");
  auto t = h.karsila(cerceve(hizmetten_metni(merhaba())));
  asenkron::Calisma c(2);
  auto [g, olaylar] = asenkron::sinirsiz_kanal<HostOlayi>();
  auto [ig, istemler] = asenkron::sinirsiz_kanal<Istem>();
  auto b = istemci(c, std::move(g), std::move(ig), h.yol);
  t.join();
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->uzak);
  EXPECT_EQ(b->ad, "ofis-pc");
  EXPECT_EQ(b->numara, 123456789u);
  EXPECT_EQ(b->gecici_sifre->oku(), "k7m2p9");
  EXPECT_EQ(b->kalici_var->oku(), "uzun-kalici");
  EXPECT_FALSE(b->yerel_ag_yaniti->load());
  EXPECT_TRUE(b->uzak->bagli->load());

  Hizmetten::Durum d;
  d.durum.ayarlar = pelovard::host::ayarlar::Ayarlar{};
  d.gecici_sifre = "yeni12";
  d.numara = 987654321;
  d.sunucu.emplace(true, "Hazır");
  h.gonder(d);
  h.gonder(Hizmetten::Olay{HostOlayi::Baglandi{"Ayşe", 5}});
  h.gonder(Hizmetten::Sor{3, "Can", 6});
  h.gonder(Hizmetten::Yanit{"Kalıcı şifre en az 8 karakter olmalı"});
  ASSERT_TRUE(bekle([&] { return b->uzak->son_yanit->oku().has_value(); }));
  EXPECT_EQ(b->uzak->son_yanit->oku()->error(), "Kalıcı şifre en az 8 karakter olmalı");
  EXPECT_EQ(b->gecici_sifre->oku(), "yeni12");
  EXPECT_EQ(b->numara_hucresi->load(), 987654321u);
  EXPECT_EQ(b->sunucu_durumu->oku(), (pelovard::host::SunucuDurumu{{true, "Hazır"}}));
  EXPECT_TRUE(b->uzak->durum->oku());
  auto o = olaylar.dene_al();
  ASSERT_TRUE(o);
  EXPECT_EQ(std::get<HostOlayi::Baglandi>(*o).ad, "Ayşe");
  EXPECT_EQ(istemler.dene_al(), Istem(3, "Can", 6));

  // A command clears the cached answer and status, then reaches the service.
  b->uzak->gonder(Istemciden::TakmaAd{"ev@aile"});
  EXPECT_FALSE(b->uzak->son_yanit->oku());
  EXPECT_FALSE(b->uzak->durum->oku());
  EXPECT_EQ(h.al(), Istemciden(Istemciden::TakmaAd{"ev@aile"}));

  // A frame over the bound: the link is dropped and the event queue closes.
  const std::string buyuk(4, '\xff');
  ASSERT_EQ(::write(h.istemci, buyuk.data(), 4), 4);
  EXPECT_TRUE(bekle([&] { return !b->uzak->bagli->load(); }));
  EXPECT_TRUE(bekle([&] { return olaylar.dene_al().error() == asenkron::AlHatasi::Kapali; }));
  b->uzak->gonder(Istemciden::Kes{});  // dropped without an error
  c.durdur();
}

TEST(HizmetBaglantisi, BozukYaDaGelmeyenSelamlamaHizmetSayilmaz) {
  destek::GeciciEv ev;
  const std::string bozuk_json = cerceve(R"({"tur":"merhaba","ad":1})");
  const std::string yanlis_tur = cerceve(hizmetten_metni(Hizmetten::Pano{"x"}));
  const std::string buyuk = std::string("\x01\x00\x01\x00", 4);   // 65537 bytes announced
  const std::string eksik = std::string("\x10\x00\x00\x00{", 5);  // never completed
  for (const auto& ilk : {bozuk_json, yanlis_tur, buyuk, eksik}) {
    SahteHizmet h(ev.dizin() / "h.sock");
    auto t = h.karsila(ilk);
    asenkron::Calisma c(2);
    auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(istemci(c, std::move(g), std::nullopt, h.yol));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);  // a silent service is given up on
    t.join();
    std::filesystem::remove(h.yol);
  }
}

// Anyone of this user may bind the socket's name: a listener that never accepts, its
// backlog full, is given up on as no service instead of holding the window's start.
TEST(HizmetBaglantisi, KabulEtmeyenDinleyiciBaslangiciTutmaz) {
  destek::GeciciEv ev;
  const auto yol = ev.dizin() / "h.sock";
  const int dinleyen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un ad{};
  ad.sun_family = AF_UNIX;
  std::strncpy(ad.sun_path, yol.c_str(), sizeof ad.sun_path - 1);
  ASSERT_EQ(::bind(dinleyen, reinterpret_cast<sockaddr*>(&ad), sizeof ad), 0);
  ASSERT_EQ(::listen(dinleyen, 0), 0);
  // Fill the backlog until a further connection would have to wait.
  std::vector<int> dolduranlar;
  for (int i = 0; i < 16; ++i) {
    const int f = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool girdi = ::connect(f, reinterpret_cast<sockaddr*>(&ad), sizeof ad) == 0;
    dolduranlar.push_back(f);
    if (!girdi) break;
  }
  ASSERT_LT(dolduranlar.size(), 16u) << "the backlog never filled";
  asenkron::Calisma c(2);
  auto [g, a] = asenkron::sinirsiz_kanal<HostOlayi>();
  auto sonuc = std::async(std::launch::async, [&c, g = std::move(g), yol]() mutable {
    return istemci(c, std::move(g), std::nullopt, yol).has_value();
  });
  // It returns (a hung connect never would): the bound is the greeting's second.
  ASSERT_EQ(sonuc.wait_for(60s), std::future_status::ready) << "the window's start hangs in connect";
  EXPECT_FALSE(sonuc.get());
  for (const int f : dolduranlar) ::close(f);
  ::close(dinleyen);
}
