// The session pumps of the viewer process: what each control message and command
// becomes, and the hand-over of the window's long-lived queues from one connection
// attempt to the next without losing or reordering anything.
#include <gtest/gtest.h>

#include <mutex>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "goruntuleyici/pompalar.hpp"

namespace {

using namespace pelovard;
using namespace pelovard::goruntuleyici;
using namespace std::chrono_literals;
namespace asenkron = cekirdek::asenkron;
namespace asio = boost::asio;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::Kontrol;
using K = cekirdek::mesaj::KontrolTurleri;
using O = goruntuleyici::OlayTurleri;
using KT = goruntuleyici::KomutTurleri;
using G = cekirdek::mesaj::GirdiTurleri;

TEST(Pompa, KontrolMesajlariPencereOlaylarinaDonusur) {
  std::atomic<bool> verildi{true}, yonetici{false};
  auto o = goruntuleyici::pompa::kontrol_olayi(K::Yetki{true}, verildi, yonetici);
  ASSERT_TRUE(o);
  EXPECT_EQ(std::get<O::YetkiDuzeyi>(*o).duzey, 1);
  EXPECT_TRUE(yonetici);
  o = goruntuleyici::pompa::kontrol_olayi(K::Yetki{false}, verildi, yonetici);
  EXPECT_EQ(std::get<O::YetkiDuzeyi>(*o).duzey, 0);
  EXPECT_FALSE(yonetici);

  o = goruntuleyici::pompa::kontrol_olayi(K::YetkiYaniti{false, std::nullopt}, verildi, yonetici);
  ASSERT_TRUE(o);
  EXPECT_FALSE(std::get<O::YetkiYaniti>(*o).verildi);
  EXPECT_FALSE(verildi);
  o = goruntuleyici::pompa::kontrol_olayi(K::YetkiYaniti{true, "tamam"}, verildi, yonetici);
  EXPECT_EQ(std::get<O::YetkiYaniti>(*o).metin, "tamam");
  EXPECT_TRUE(verildi);

  using E = cekirdek::yakalama::EkranBilgisi;
  o = goruntuleyici::pompa::kontrol_olayi(K::Ekranlar{{E{}, E{}, E{}}, 2}, verildi, yonetici);
  ASSERT_TRUE(o);
  EXPECT_EQ(std::get<O::Ekranlar>(*o).sayi, 3);
  EXPECT_EQ(std::get<O::Ekranlar>(*o).secili, 2);
  o = goruntuleyici::pompa::kontrol_olayi(K::OnayBekleniyor{30}, verildi, yonetici);
  EXPECT_EQ(std::get<O::OnayBekleniyor>(*o).saniye, 30u);
  o = goruntuleyici::pompa::kontrol_olayi(K::Dizin{"/ev", {}, "yok"}, verildi, yonetici);
  EXPECT_EQ(std::get<O::Dizin>(*o).hata, "yok");

  for (Kontrol k : {Kontrol(K::Karar{}), Kontrol(K::Bitir{}), Kontrol(K::KareAlindi{1})}) {
    EXPECT_FALSE(goruntuleyici::pompa::kontrol_olayi(std::move(k), verildi, yonetici));
  }
  EXPECT_TRUE(verildi);
  EXPECT_FALSE(yonetici);
}

// One attempt's pumps over the shared window queues, as the driver starts them.
struct Deneme {
  asenkron::Alici<Girdi> girdi;
  asenkron::Alici<Kontrol> kontrol;
  asenkron::Alici<goruntuleyici::YuklemeIstegi> yukleme;
  std::vector<asenkron::Gorev<void>> gorevler;
  void iptal() {
    for (auto& g : gorevler) g.iptal();
  }
  // Until every pump has ended (after `iptal`, or when its session's queue closed).
  asio::awaitable<void> bitene_dek() {
    for (auto& g : gorevler) (void)co_await g.bekle();
  }
};

struct Pencere {
  asenkron::Calisma c{2};
  asenkron::Gonderici<Girdi> girdi;
  asenkron::Gonderici<goruntuleyici::Komut> komut;
  asenkron::Gonderici<goruntuleyici::YuklemeIstegi> yukleme;
  goruntuleyici::pompa::Ortak<Girdi> girdiler;
  goruntuleyici::pompa::Ortak<goruntuleyici::Komut> komutlar;
  goruntuleyici::pompa::Ortak<goruntuleyici::YuklemeIstegi> yuklemeler;
  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();

  Pencere() {
    auto [ig, ia] = asenkron::kanal<Girdi>(256);
    auto [kg, ka] = asenkron::sinirsiz_kanal<goruntuleyici::Komut>();
    auto [yg, ya] = asenkron::sinirsiz_kanal<goruntuleyici::YuklemeIstegi>();
    girdi = std::move(ig);
    komut = std::move(kg);
    yukleme = std::move(yg);
    girdiler = goruntuleyici::pompa::ortak(std::move(ia));
    komutlar = goruntuleyici::pompa::ortak(std::move(ka));
    yuklemeler = goruntuleyici::pompa::ortak(std::move(ya));
  }
  ~Pencere() { c.durdur(); }

  Deneme deneme() {
    auto [ig, ia] = asenkron::kanal<Girdi>(256);
    auto [kg, ka] = asenkron::kanal<Kontrol>(8);
    auto [yg, ya] = asenkron::sinirsiz_kanal<goruntuleyici::YuklemeIstegi>();
    Deneme d{std::move(ia), std::move(ka), std::move(ya), {}};
    const auto ex = c.yurutucu();
    d.gorevler.push_back(asenkron::baslat(ex, goruntuleyici::pompa::girdi_pompasi(girdiler, std::move(ig))));
    d.gorevler.push_back(
        asenkron::baslat(ex, goruntuleyici::pompa::komut_pompasi(komutlar, aktarim, yukleme, std::move(kg))));
    d.gorevler.push_back(asenkron::baslat(ex, goruntuleyici::pompa::yukleme_pompasi(yuklemeler, std::move(yg))));
    return d;
  }
};

// Waits (5 s at most) until the pump of a window queue holds an item it took but could
// not deliver, its session having ended.
template <class T>
bool elde_kaldi(asenkron::Calisma& c, const goruntuleyici::pompa::Ortak<T>& kuyruk) {
  return c.calistir([](goruntuleyici::pompa::Ortak<T> k) -> asio::awaitable<bool> {
    asio::steady_timer t(co_await asio::this_coro::executor);
    for (int i = 0; i < 2500; ++i) {
      {
        auto e = co_await k->kilitle();
        if (e->elde) co_return true;
      }
      t.expires_after(2ms);
      co_await t.async_wait(asio::use_awaitable);
    }
    co_return false;
  }(kuyruk));
}

template <class T>
std::optional<T> al(asenkron::Alici<T>& a, std::chrono::milliseconds sure = 5s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    auto r = a.dene_al();
    if (r) return std::move(*r);
    if (r.error() == asenkron::AlHatasi::Kapali) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

Girdi karakter(char32_t c) { return Girdi(G::Karakter{c}); }

TEST(Pompa, KomutlarKontrolMesajiYaDaYerelIsOlur) {
  Pencere p;
  auto d = p.deneme();
  ASSERT_TRUE(p.komut.dene(KT::Kapat{}));
  ASSERT_TRUE(p.komut.dene(KT::YetkiIste{}));
  ASSERT_TRUE(p.komut.dene(KT::EkranSec{2}));
  ASSERT_TRUE(p.komut.dene(KT::AktarimOnayla{}));
  ASSERT_TRUE(p.komut.dene(KT::Yukle{{"/a", "/b"}, "C:/hedef"}));
  ASSERT_TRUE(p.komut.dene(KT::CtrlAltDel{}));
  ASSERT_TRUE(p.komut.dene(KT::Listele{"/ev"}));
  ASSERT_TRUE(p.komut.dene(KT::Indir{{"/ev/x"}}));
  const Kontrol beklenen[] = {K::Bitir{}, K::YetkiIste{}, K::EkranSec{2}, K::CtrlAltDel{}, K::DizinIste{"/ev"},
                              K::Indir{{"/ev/x"}}};
  for (const auto& b : beklenen) {
    auto k = al(d.kontrol);
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, b);
  }
  // The upload went through the process's upload queue to the attempt's.
  auto y = al(d.yukleme);
  ASSERT_TRUE(y);
  EXPECT_EQ(*y, (goruntuleyici::YuklemeIstegi{{"/a", "/b"}, "C:/hedef"}));
  // The confirmation was kept for the file endpoint's next wait.
  EXPECT_TRUE(p.c.calistir([](auto a) -> asio::awaitable<bool> {
    auto bekle = a->onay_bildirimi.bekle();
    co_return co_await asenkron::zaman_asimi(1s, std::move(bekle));
  }(p.aktarim)));
  d.iptal();
}

// The session of the first attempt ends (its queues close) and its pumps are aborted;
// what waits in the window's queues, and what comes later, reaches the next attempt's
// session in order.
TEST(Pompa, SiradakiDenemeKuyruklariEksiksizDevralir) {
  Pencere p;
  auto ilk = p.deneme();
  ASSERT_TRUE(p.girdi.dene(karakter('a')));
  auto a = al(ilk.girdi);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, karakter('a'));

  // The session returns: its ends go, then the driver aborts the pumps.
  ilk.girdi.kapat();
  ilk.kontrol.kapat();
  ilk.yukleme.kapat();
  ilk.iptal();
  p.c.calistir(ilk.bitene_dek());
  for (char32_t c : {U'b', U'c'}) ASSERT_TRUE(p.girdi.dene(karakter(c)));
  ASSERT_TRUE(p.yukleme.dene({{"/1"}, "/u"}));
  ASSERT_TRUE(p.komut.dene(KT::CtrlAltDel{}));

  auto ikinci = p.deneme();
  ASSERT_TRUE(p.girdi.dene(karakter('d')));
  for (char32_t c : {U'b', U'c', U'd'}) {
    auto g = al(ikinci.girdi);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, karakter(c));
  }
  auto y = al(ikinci.yukleme);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->second, "/u");
  auto k = al(ikinci.kontrol);
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, Kontrol(K::CtrlAltDel{}));
  ikinci.iptal();
}

// Between the end of a session and the abort of its pumps, an input event or a command
// the old pump takes cannot be delivered; it is kept and goes first to the next session.
TEST(Pompa, OturumBitinceAlinanOgeKaybolmaz) {
  Pencere p;
  auto ilk = p.deneme();
  ilk.girdi.kapat();
  ilk.kontrol.kapat();
  ilk.yukleme.kapat();
  ASSERT_TRUE(p.girdi.dene(karakter('b')));
  ASSERT_TRUE(p.komut.dene(KT::CtrlAltDel{}));
  ASSERT_TRUE(p.yukleme.dene({{"/1"}, "/u"}));
  // The case itself: each old pump took its item and kept it.
  ASSERT_TRUE(elde_kaldi(p.c, p.girdiler));
  ASSERT_TRUE(elde_kaldi(p.c, p.komutlar));
  ASSERT_TRUE(elde_kaldi(p.c, p.yuklemeler));
  ilk.iptal();
  ASSERT_TRUE(p.girdi.dene(karakter('c')));

  auto ikinci = p.deneme();
  for (char32_t c : {U'b', U'c'}) {
    auto g = al(ikinci.girdi);
    ASSERT_TRUE(g);
    EXPECT_EQ(*g, karakter(c));
  }
  auto k = al(ikinci.kontrol);
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, Kontrol(K::CtrlAltDel{}));
  auto y = al(ikinci.yukleme);
  ASSERT_TRUE(y);
  EXPECT_EQ(y->second, "/u");
  ikinci.iptal();
}

TEST(Pompa, TikPencereGidinceDurur) {
  asenkron::Calisma c(2);
  auto sayi = std::make_shared<std::atomic<int>>(0);
  goruntuleyici::OlayVekili vekil = [sayi](goruntuleyici::Olay o) {
    EXPECT_TRUE(std::holds_alternative<O::Tik>(o));
    return ++*sayi < 3;
  };
  c.calistir(goruntuleyici::pompa::tik(vekil, 10ms));
  EXPECT_EQ(*sayi, 3);
  c.durdur();
}

}  // namespace
