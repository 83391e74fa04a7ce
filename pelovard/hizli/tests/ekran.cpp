// The quick-support window drawn headless: the screen follows the host's state and the
// prompts, the answers reach the approval centre, keys never answer a fresh prompt.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>

#include "arayuz/kit/basliksiz.hpp"
#include "hizli/pencere.hpp"
#include "host/onay.hpp"

namespace {

using namespace pelovard;
using arayuz::Basliksiz;
using arayuz::CizilenYazi;
using arayuz::KareSonucu;
using hizli::Mesaj;

struct Pano {
  Pano(hizli::HizliBilgi bilgi = ornek_bilgi(), bool host_var = true) {
    auto [g, a] = cekirdek::asenkron::sinirsiz_kanal<Mesaj>();
    gonderen = std::move(g);
    pencere = std::make_unique<hizli::Pencere>(std::move(bilgi), std::move(a));
    if (!host_var) return;
    host::HostBilgisi hb;
    hb.numara_hucresi = std::make_shared<std::atomic<std::uint32_t>>(12345);
    hb.gecici_sifre = std::make_shared<host::Hucre<std::string>>("k3x9q2");
    hb.sunucu_durumu = std::make_shared<host::Hucre<host::SunucuDurumu>>();
    hb.bagli = std::make_shared<host::Hucre<host::BagliIzleyici>>();
    hb.onay = host::boru::OnayMerkezi::yeni(io.get_executor());
    // A window is attached: prompts wait for its answer.
    hb.onay->arayuz_sayisi.fetch_add(1);
    abone = hb.onay->yayin();
    pencere->host = std::move(hb);
  }

  static hizli::HizliBilgi ornek_bilgi() {
    hizli::HizliBilgi b;
    b.kod = "K7M2P9QX";
    b.ad = "ACME";
    b.metin = "Destek ekibimiz size yardım edecek";
    b.yalniz_firma = false;
    return b;
  }

  KareSonucu kare() {
    return h.kare([&](arayuz::Kit& k) { pencere->ui(k); });
  }
  KareSonucu tikla(const std::string& metin) {
    const auto s = kare();
    const auto* y = bul(s, metin);
    EXPECT_TRUE(y) << metin;
    if (!y) return s;
    return h.tikla({y->konum.x + 3, y->konum.y + 4}, [&](arayuz::Kit& k) { pencere->ui(k); });
  }
  static const CizilenYazi* bul(const KareSonucu& s, std::string_view metin) {
    for (const auto& y : s.yazilar) {
      if (y.metin == metin) return &y;
    }
    return nullptr;
  }
  static bool var(const KareSonucu& s, std::string_view metin) { return bul(s, metin) != nullptr; }

  // A viewer asks; the window receives the prompt as the forwarder would send it.
  cekirdek::asenkron::TekAlici<bool> sor(std::uint64_t* id = nullptr) {
    auto cevap = pencere->host->onay->sor("Teknisyen Ali", 987654321);
    auto istem = abone->dene_al();
    EXPECT_TRUE(istem);
    if (id && istem) *id = std::get<0>(*istem);
    if (istem) (void)gonderen.dene(Mesaj{Mesaj::OnayIstegi{"Teknisyen Ali (987 654 321)", std::get<0>(*istem)}});
    return cevap;
  }

  boost::asio::io_context io;
  Basliksiz h{arayuz::Tercih::Acik, {420, 560}};
  cekirdek::asenkron::Gonderici<Mesaj> gonderen;
  std::unique_ptr<hizli::Pencere> pencere;
  std::shared_ptr<host::boru::Abone> abone;
};

}  // namespace

// Host error, waiting view, approval card and connected card, each alone on the screen.
TEST(HizliEkran, DurumuIzler) {
  {
    Pano p(Pano::ornek_bilgi(), false);
    p.pencere->host_hatasi = "UDP bağlantı noktası açılamadı\x1b[2J";
    const auto s = p.kare();
    EXPECT_TRUE(p.var(s, "UDP bağlantı noktası açılamadı [2J"));  // control characters never drawn
    EXPECT_TRUE(p.var(s, "ACME"));
    EXPECT_TRUE(p.var(s, "A"));  // the initial in the logo box
    EXPECT_FALSE(p.var(s, "Numaranız"));
    EXPECT_FALSE(p.var(s, "Pencereyi kapatınca bağlantı biter"));
    p.pencere->host_hatasi.reset();
    EXPECT_TRUE(p.var(p.kare(), "Başlatılamadı"));
  }
  Pano p;
  auto s = p.kare();
  for (const char* t :
       {"ACME", "Destek ekibimiz size yardım edecek", "Numaranız", "000 012 345", "Şifre", "k3x9q2",
        "● İnternet bağlantısı yok", "Pelo Vard ile · uçtan uca şifreli", "Pencereyi kapatınca bağlantı biter"}) {
    EXPECT_TRUE(p.var(s, t)) << t;
  }
  EXPECT_LE(s.yeniden_sonra, 1.0);  // the number and password are redrawn every second
  // The bottom line sits on the bottom edge, the other one above it.
  EXPECT_GT(p.bul(s, "Pencereyi kapatınca bağlantı biter")->konum.y,
            p.bul(s, "Pelo Vard ile · uçtan uca şifreli")->konum.y);
  EXPECT_GT(p.bul(s, "Pencereyi kapatınca bağlantı biter")->konum.y, 500);

  const std::tuple<host::SunucuDurumu, std::string, ImU32> durumlar[] = {
      {std::pair(true, std::string("kayıtlı")), "● Hazır · numaranızı destek ekibine söyleyin",
       IM_COL32(0x3D, 0xD6, 0x8C, 255)},
      {std::pair(false, std::string("Sunucuya bağlanılıyor…")), "● Sunucuya bağlanılıyor…",
       IM_COL32(0xF2, 0xC2, 0x4B, 255)},
  };
  for (const auto& [durum, metin, renk] : durumlar) {
    p.pencere->host->sunucu_durumu->yaz(durum);
    const auto kare = p.kare();
    const auto* y = p.bul(kare, metin);
    ASSERT_TRUE(y) << metin;
    EXPECT_EQ(y->renk, renk) << metin;
  }

  // A prompt: the card alone, and the window asks for critical attention.
  auto cevap = p.sor();
  s = p.kare();
  EXPECT_TRUE(p.var(s, "Teknisyen Ali (987 654 321)"));
  EXPECT_TRUE(p.var(s, "bilgisayarınıza bağlanmak istiyor"));
  EXPECT_TRUE(p.var(s, "İzin ver"));
  EXPECT_TRUE(p.var(s, "Reddet"));
  EXPECT_FALSE(p.var(s, "Numaranız"));
  EXPECT_TRUE(std::ranges::any_of(s.komutlar, [](const arayuz::GorunumKomutu& k) {
    const auto* d = std::get_if<arayuz::Dikkat>(&k);
    return d && d->kritik;
  }));
  p.tikla("İzin ver");
  auto a = cevap.dene_al();
  ASSERT_TRUE(a);
  EXPECT_TRUE(*a);
  EXPECT_FALSE(p.var(p.kare(), "İzin ver"));

  // Connected: the card stays until the host says nobody is there.
  p.pencere->host->bagli->yaz(std::pair(std::string("Teknisyen Ali"), 987654321u));
  s = p.kare();
  for (const char* t :
       {"● Bağlı", "Teknisyen Ali (987 654 321)", "ekranınızı görüyor ve yönetebiliyor", "Bağlantıyı kes"}) {
    EXPECT_TRUE(p.var(s, t)) << t;
  }
  EXPECT_FALSE(p.var(s, "Numaranız"));
  bool kesildi = false;
  boost::asio::co_spawn(
      p.io,
      [&]() -> boost::asio::awaitable<void> {
        co_await p.pencere->kes->bekle();
        kesildi = true;
      },
      boost::asio::detached);
  p.io.poll();
  p.tikla("Bağlantıyı kes");
  p.io.poll();
  EXPECT_TRUE(kesildi);
  EXPECT_TRUE(p.var(p.kare(), "Bağlantıyı kes"));
  p.pencere->host->bagli->yaz(std::nullopt);
  EXPECT_TRUE(p.var(p.kare(), "Numaranız"));
}

TEST(HizliEkran, YalnizFirmaSifreyiGostermez) {
  auto b = Pano::ornek_bilgi();
  b.yalniz_firma = true;
  Pano p(b);
  const auto s = p.kare();
  EXPECT_TRUE(p.var(s, "000 012 345"));
  EXPECT_TRUE(p.var(s, "● İnternet bağlantısı yok"));
  EXPECT_FALSE(p.var(s, "Şifre"));
  EXPECT_FALSE(p.var(s, "k3x9q2"));
}

// Withdrawals and newer prompts: only the shown prompt's withdrawal removes it, a newer
// prompt replaces it, and "Reddet" answers the one on screen.
TEST(HizliEkran, IstemlerinSirasi) {
  Pano p;
  std::uint64_t ilk = 0, ikinci = 0;
  auto c1 = p.sor(&ilk);
  (void)p.gonderen.dene(Mesaj{Mesaj::OnayGeriAlindi{ilk + 100}});
  EXPECT_TRUE(p.var(p.kare(), "İzin ver"));
  auto c2 = p.sor(&ikinci);
  p.kare();
  p.tikla("Reddet");
  auto a2 = c2.dene_al();
  ASSERT_TRUE(a2);
  EXPECT_FALSE(*a2);
  EXPECT_FALSE(c1.dene_al());  // the replaced prompt got no answer from the window
  EXPECT_TRUE(p.var(p.kare(), "Numaranız"));

  [[maybe_unused]] auto c3 = p.sor(&ilk);
  EXPECT_TRUE(p.var(p.kare(), "İzin ver"));
  (void)p.gonderen.dene(Mesaj{Mesaj::OnayGeriAlindi{ilk}});
  EXPECT_TRUE(p.var(p.kare(), "Numaranız"));
}

// A key pressed for something else never admits anyone: no button holds the focus
// when the prompt appears. Tab gives the focus; then Enter presses the focused button.
TEST(HizliEkran, TuslarIstemiYanitlamaz) {
  Pano p;
  auto cevap = p.sor();
  p.kare();
  for (int t : {GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER, GLFW_KEY_SPACE, GLFW_KEY_ENTER}) {
    p.h.tus(t);
    p.kare();
    p.kare();
  }
  EXPECT_FALSE(cevap.dene_al()) << "a key answered the prompt";
  EXPECT_TRUE(p.var(p.kare(), "İzin ver"));

  // Tab, Tab: "Reddet" has the focus; Space presses it.
  p.h.tus(GLFW_KEY_TAB);
  p.kare();
  p.kare();  // the key up again
  p.h.tus(GLFW_KEY_TAB);
  p.kare();
  p.h.tus(GLFW_KEY_SPACE);
  p.kare();
  auto a = cevap.dene_al();
  ASSERT_TRUE(a);
  EXPECT_FALSE(*a);

  // A new prompt starts without focus again, also after the previous one had it.
  auto ikinci = p.sor();
  p.kare();
  p.h.tus(GLFW_KEY_ENTER);
  p.kare();
  EXPECT_FALSE(ikinci.dene_al());
  p.h.tus(GLFW_KEY_TAB);
  p.kare();
  p.h.tus(GLFW_KEY_ENTER);
  p.kare();
  a = ikinci.dene_al();
  ASSERT_TRUE(a);
  EXPECT_TRUE(*a);
}
