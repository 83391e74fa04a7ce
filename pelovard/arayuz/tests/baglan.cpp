// The connect page, the target box and its suggestions, the main area's notices, the
// history and the banners: the decisions as tables, the painters through headless frames.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/arama.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/baglan.hpp"
#include "arayuz/sayfalar/ust.hpp"
#include "cekirdek/aktarim_durumu.hpp"
#include "destek/gecici_ev.hpp"
#include "host/ayarlar.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Tur;
namespace defter = pelovard::defter;
namespace g = pelovard::arayuz::gorunumler;

namespace {

defter::Kayit kayit(std::string id, std::string ad, std::string adres, Tur tur = Tur::Vard,
                    std::vector<std::string> etiketler = {}) {
  defter::Kayit k;
  k.id = std::move(id);
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.tur = tur;
  k.icerik.etiketler = std::move(etiketler);
  return k;
}

cekirdek::kesif::Bulunan yerel(std::uint32_t numara, std::string ad, const char* ip = "192.168.1.20") {
  return {numara, cekirdek::kesif::Adres(boost::asio::ip::make_address(ip), 7070), std::move(ad)};
}

// A window state in a private home, the permission check answered without X.
struct Durum {
  destek::GeciciEv ev;
  Basliksiz h{Tercih::Acik};
  std::unique_ptr<Arayuz> a;
  std::vector<std::string> pano;

  explicit Durum(ImVec2 boyut = {1200, 760}) : h(Tercih::Acik, boyut) {
    Dis dis;
    dis.pano = [this](const std::string& s) { pano.push_back(s); };
    dis.izinler = [] { return g::Izinler{}; };
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
  }
  void defter_ac(std::vector<defter::Kayit> kayitlar) {
    defter::Defter d;
    d.kayitlar = std::move(kayitlar);
    d.kasa.acik = true;
    a->defter = std::move(d);
  }
  // One frame of the whole window; the actions it queued (not yet carried out).
  std::vector<Eylem> kare(KareSonucu* s = nullptr) {
    std::vector<Eylem> ey;
    // The window's root panel, as `Arayuz::kare` opens it, without carrying out the actions.
    auto sonuc = h.kare(
        [&](Kit& k) {
          ImGui::SetNextWindowPos({0, 0});
          ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
          ImGui::Begin("ana", nullptr,
                       ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus);
          ImGui::PopStyleVar();
          const Renkler r = Renkler::yap(k.koyu());
          ust::ciz(*a, k, r, ey);
          g::ciz(*a, k, r, ey);
          ImGui::End();
        },
        false);
    if (s) *s = std::move(sonuc);
    return ey;
  }
  // A click: move, press, release; the actions of the three frames.
  std::vector<Eylem> tikla(ImVec2 p) {
    h.fare(p);
    auto ey = kare();
    h.dugme(0, true);
    for (auto& e : kare()) ey.push_back(std::move(e));
    h.dugme(0, false);
    for (auto& e : kare()) ey.push_back(std::move(e));
    return ey;
  }
};

std::string tur_adi(const baglan::Oneri& o) {
  switch (o.index()) {
    case 0:
      return "H:" + std::get<baglan::Oneri::Hedef>(o).metin;
    case 1:
      return "K:" + std::get<baglan::Oneri::Kayit>(o).kayit.id;
    case 2:
      return "S:" + std::get<baglan::Oneri::Son>(o).son.hedef;
    default:
      return "Y:" + std::get<baglan::Oneri::YerelAg>(o).ad;
  }
}

std::vector<std::string> adlar(const std::vector<baglan::Oneri>& v) {
  std::vector<std::string> s;
  for (const auto& o : v) s.push_back(tur_adi(o));
  return s;
}

const CizilenYazi* bul(const KareSonucu& s, std::string_view metin) {
  for (const auto& y : s.yazilar)
    if (y.metin == metin) return &y;
  return nullptr;
}

}  // namespace

TEST(HedefKutusu, YazilanHedefTablosu) {
  struct Satir {
    const char* metin;
    bool hedef;
  };
  const Satir tablo[] = {
      {"123 456 789", true},       {"123-456-789", true}, {"123456789", true},      {"012 345 678", false},
      {"12345678", false},         {"1234567890", false}, {"tovek@firma", true},    {"kasa", false},
      {"192.168.1.20", true},      {"fe80::1", true},     {"sunucu.yerel", true},   {"192.168.1.20:7070", true},
      {"sunucu.yerel:7070", true}, {"şube.yerel", false}, {"sunucu .yerel", false}, {"::1", true},
  };
  Durum d;
  for (const auto& s : tablo) {
    EXPECT_EQ(baglan::hedef_gibi(s.metin), s.hedef) << s.metin;
    const auto v = baglan::oneriler(*d.a, s.metin);
    EXPECT_EQ(!v.empty() && v.front().index() == 0, s.hedef) << s.metin;
  }
  // A book row of the same address, spaces and case aside, stands for the target.
  d.defter_ac({kayit("k1", "Kasa", "123 456 789"), kayit("k2", "Sunucu", "Sunucu.Yerel")});
  EXPECT_EQ(adlar(baglan::oneriler(*d.a, "123456789")), std::vector<std::string>{"K:k1"});
  EXPECT_EQ(adlar(baglan::oneriler(*d.a, "sunucu.yerel")), std::vector<std::string>{"K:k2"});
}

TEST(HedefKutusu, SinirlarVeSira) {
  Durum d;
  std::vector<defter::Kayit> k;
  // Eight entries match "kasa": those starting with it first, online before offline,
  // then by name; only six are shown.
  for (const char* ad : {"Ana kasa", "Kasa 3", "Kasa 1", "Kasa 2", "Depo kasa", "Kasa 5", "Kasa 4", "Yan kasa"}) {
    k.push_back(kayit(ad, ad, "2" + std::to_string(k.size()) + "0 000 000"));
  }
  d.defter_ac(k);
  d.a->yerel_ag = {yerel(230000000, "Kasa PC")};  // "Kasa 2" is online through the scan
  d.a->durumlar[210000000] = false;               // "Kasa 3" is offline
  std::vector<SonBaglanti> sonlar;
  for (int i = 0; i < 5; ++i)
    sonlar.push_back({"kasa" + std::to_string(i) + ".yerel", "Kasa", std::nullopt, 1, Tur::Vard});
  // The first recent matches a book row and is skipped, using up one of the three.
  sonlar.insert(sonlar.begin(), {"220 000 000", "Eski kasa", std::nullopt, 1, Tur::Vard});
  d.a->son_baglantilar = sonlar;
  const auto v = baglan::oneriler(*d.a, "kasa");
  EXPECT_EQ(adlar(v), (std::vector<std::string>{"K:Kasa 2", "K:Kasa 1", "K:Kasa 3", "K:Kasa 4", "K:Kasa 5",
                                                "K:Ana kasa", "S:kasa0.yerel", "S:kasa1.yerel"}));
  // Five book rows leave room for the local network.
  EXPECT_EQ(adlar(baglan::oneriler(*d.a, "kasa ")).size(), 8u);
  EXPECT_EQ(adlar(baglan::oneriler(*d.a, "pc")), std::vector<std::string>{"Y:Kasa PC"});

  // Without a book: three recents at most, and the local network without a limit but
  // the list's eight.
  Durum e;
  e.a->son_baglantilar = sonlar;
  for (int i = 0; i < 10; ++i) e.a->yerel_ag.push_back(yerel(300000000 + i, "kasa pc " + std::to_string(i)));
  const auto w = baglan::oneriler(*e.a, "KASA");
  EXPECT_EQ(adlar(w), (std::vector<std::string>{"S:220 000 000", "S:kasa0.yerel", "S:kasa1.yerel", "Y:kasa pc 0",
                                                "Y:kasa pc 1", "Y:kasa pc 2", "Y:kasa pc 3", "Y:kasa pc 4"}));

  // A locked vault gives no book rows.
  d.a->defter->kasa.acik = false;
  EXPECT_EQ(adlar(baglan::oneriler(*d.a, "kasa"))[0], "S:220 000 000");
}

TEST(HedefKutusu, OneriyeBaglan) {
  Durum d;
  d.defter_ac({kayit("k1", "Kasa", "10.0.0.5", Tur::Rdp)});
  std::vector<Eylem> ey;
  baglan::oneriye_baglan(*d.a, baglan::Oneri::Hedef{"123 456 789"}, ey);
  baglan::oneriye_baglan(*d.a, baglan::Oneri::Kayit{kayit("k9", "x", "y"), "Şubesiz"}, ey);
  baglan::oneriye_baglan(*d.a, baglan::Oneri::Son{{"10.0.0.5", "Kasa", std::nullopt, 1, Tur::Rdp}}, ey);
  baglan::oneriye_baglan(*d.a, baglan::Oneri::Son{{"10.0.0.5", "Kasa", std::nullopt, 1, Tur::Ssh}}, ey);
  baglan::oneriye_baglan(*d.a, baglan::Oneri::YerelAg{"Ofis", "192.168.1.2", 123456789}, ey);
  ASSERT_EQ(ey.size(), 5u);
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[0]).hedef, "123 456 789");
  EXPECT_FALSE(std::get<Eylem::HedefeBaglan>(ey[0]).ad);
  EXPECT_EQ(std::get<Eylem::KaydaBaglan>(ey[1]).id, "k9");
  EXPECT_EQ(std::get<Eylem::KaydaBaglan>(ey[2]).id, "k1");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[3]).hedef, "10.0.0.5");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[3]).ad, "Kasa");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[4]).hedef, "123 456 789");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[4]).ad, "Ofis");
}

TEST(HedefKutusu, VurguluKatlamaVeBozukUtf8) {
  using V = baglan::Vurgu;
  EXPECT_EQ(baglan::vurgulu("Işık Kasa", "kasa 2"), (V{"Işık ", "Kasa", ""}));
  EXPECT_EQ(baglan::vurgulu("ISIK", "ıs"), (V{"", "IS", "IK"}));
  EXPECT_EQ(baglan::vurgulu("İzmir", "iz"), (V{"", "İz", "mir"}));
  EXPECT_EQ(baglan::vurgulu("Çarşı", "ÇARŞ"), (V{"", "Çarş", "ı"}));
  EXPECT_EQ(baglan::vurgulu("Kasa", "  "), (V{"Kasa", "", ""}));
  EXPECT_EQ(baglan::vurgulu("Kasa", "depo"), (V{"Kasa", "", ""}));
  // Cut sequences at the end of either text are one character each, never read past.
  const std::string bozuk("ab\xc3", 3);
  EXPECT_EQ(baglan::vurgulu(bozuk, "b"), (V{"a", "b", "\xc3"}));
  EXPECT_EQ(baglan::vurgulu("a\xe2\x82", std::string("\xe2\x82", 2)), (V{"a", "\xe2\x82", ""}));
  EXPECT_EQ(g::kucuk(std::string("\xf0\x9f", 2)), "\xef\xbf\xbd");
}

TEST(Gorunumler, GuvenliAd) {
  EXPECT_EQ(g::guvenli_ad("Ofis\nPC\x1b[31m"), "OfisPC[31m");
  EXPECT_EQ(g::guvenli_ad("a\u202Egnp.exe"), "agnp.exe");
  EXPECT_EQ(g::guvenli_ad("\u2066x\u2069\u200F\u061C\u2028y"), "xy");
  EXPECT_EQ(g::guvenli_ad(std::string("a\xff", 2)), "a\xef\xbf\xbd");
  EXPECT_EQ(g::guvenli_ad("şşşşş", 3), "şşş…");
  EXPECT_EQ(g::guvenli_ad("şşş", 3), "şşş");
  EXPECT_EQ(g::guvenli_ad(std::string(1000, 'x')).size(), g::ad_siniri + 3);
}

TEST(SayfaOlculeri, KirilmaNoktalari) {
  EXPECT_EQ(baglan::alt_boyu(559), 150);
  EXPECT_EQ(baglan::alt_boyu(560), 178);
  EXPECT_EQ(baglan::ust_boslugu(599), 22);
  EXPECT_EQ(baglan::ust_boslugu(600), 40);
  EXPECT_EQ(baglan::sutun_eni(300), 420);
  EXPECT_EQ(baglan::sutun_eni(700), 628);
  EXPECT_EQ(baglan::sutun_eni(2000), 760);
  // Drawn: the heading and the card's caption move with the width.
  for (const auto& [en, baslik_y, kart_y] : {std::tuple{559.0f, 22.0f, 760.0f - 150},
                                             {560.0f, 22.0f, 760.0f - 178},
                                             {599.0f, 22.0f, 760.0f - 178},
                                             {600.0f, 40.0f, 760.0f - 178}}) {
    Durum d({en, 760});
    KareSonucu s;
    d.kare(&s);
    d.kare(&s);
    const auto* b = bul(s, "Nereye bağlanalım?");
    // (Cut with "…" where the card is narrower than the caption.)
    const CizilenYazi* k = nullptr;
    for (const auto& y : s.yazilar) {
      if (!k && y.metin.starts_with("DESTEK ALMAK")) k = &y;
    }
    ASSERT_TRUE(b && k) << en;
    EXPECT_NEAR(b->konum.y, ust::bar_boyu + baslik_y, 0.5) << en;
    EXPECT_NEAR(k->konum.y, kart_y + 18, 0.5) << en;
    EXPECT_NEAR(k->konum.x, 36 + 22, 0.5) << en;
  }
}

TEST(BaglanSayfasi, KartVeKopya) {
  Durum d;
  EXPECT_FALSE(baglan::kopya_metni(*d.a));
  KareSonucu s;
  d.kare(&s);
  EXPECT_TRUE(bul(s, "— — —"));
  EXPECT_TRUE(bul(s, "Hazırlanıyor…"));
  d.a->numara = 123456789;
  EXPECT_EQ(baglan::kopya_metni(*d.a), "ID: 123 456 789");
  d.a->host_hatasi = "port dolu";
  d.kare(&s);
  EXPECT_TRUE(bul(s, "port dolu"));
  EXPECT_FALSE(bul(s, "Kopyala"));

  const auto simdi = AnSaat::now();
  d.a->kopyalandi.emplace("baglanti", simdi);
  EXPECT_TRUE(baglan::kopyalandi_mi(*d.a, "baglanti", simdi + std::chrono::milliseconds(1499)));
  EXPECT_FALSE(baglan::kopyalandi_mi(*d.a, "baglanti", simdi + std::chrono::milliseconds(1500)));
  EXPECT_TRUE(baglan::kopyalandi_mi(*d.a, "baglanti", simdi - std::chrono::seconds(5)));
  EXPECT_FALSE(baglan::kopyalandi_mi(*d.a, "adres", simdi));
}

TEST(BaglanSayfasi, Kisayollar) {
  Durum d;
  auto b = baglan::kisayollar::sec(*d.a);
  EXPECT_TRUE(b.kartlar.empty());
  KareSonucu s;
  d.kare(&s);
  EXPECT_TRUE(bul(s, "Firmanızın hesabıyla giriş yaparsanız ortak adres defteriniz de burada olur."));

  d.a->yerel_ag = {yerel(123456789, "Ofis\u202E", "fe80::1")};
  b = baglan::kisayollar::sec(*d.a);
  ASSERT_EQ(b.kartlar.size(), 1u);
  EXPECT_EQ(b.baslik, "Bu ağda");
  EXPECT_EQ(b.kartlar[0].ust_satir, "fe80::1");
  EXPECT_EQ(b.kartlar[0].ad, "Ofis");
  EXPECT_EQ(b.kartlar[0].durum, 1);

  for (int i = 0; i < 5; ++i) d.a->son_baglantilar.push_back({std::to_string(i), "S", std::nullopt, 1, Tur::Vard});
  b = baglan::kisayollar::sec(*d.a);
  EXPECT_EQ(b.baslik, "Son bağlantılar");
  EXPECT_EQ(b.kartlar.size(), 4u);
  EXPECT_EQ(b.kartlar[0].durum, 2);

  // Favourites win, but not while the vault is locked.
  std::vector<defter::Kayit> k;
  for (int i = 0; i < 5; ++i) {
    k.push_back(kayit("f" + std::to_string(i), "F", "1"));
    d.a->sik_kullanilanlar.insert("f" + std::to_string(i));
  }
  d.defter_ac(k);
  b = baglan::kisayollar::sec(*d.a);
  EXPECT_EQ(b.baslik, "Sık kullanılanlar");
  EXPECT_EQ(b.kartlar.size(), 4u);
  d.a->defter->kasa.acik = false;
  EXPECT_EQ(baglan::kisayollar::sec(*d.a).baslik, "Son bağlantılar");
}

TEST(BaglanSayfasi, KutuKlavyeIle) {
  Durum d;
  d.a->yerel_ag = {yerel(111111111, "kasa bir"), yerel(222222222, "kasa iki")};
  // Focus the box with a click, type, and go down one row.
  d.kare();
  d.tikla({400, ust::bar_boyu + 40 + 40 + 14 + 26});
  d.h.yazi("kasa");
  d.kare();
  EXPECT_EQ(d.a->hedef, "kasa");
  EXPECT_TRUE(d.a->oneri_acik);
  d.h.tus(GLFW_KEY_DOWN);
  d.kare();
  EXPECT_EQ(d.a->oneri_secili, 1u);
  d.h.tus(GLFW_KEY_DOWN);
  d.kare();
  EXPECT_EQ(d.a->oneri_secili, 1u);
  // Escape closes the suggestions and keeps the text; Enter then connects to the text.
  d.h.tus(GLFW_KEY_ESCAPE);
  d.kare();
  EXPECT_FALSE(d.a->oneri_acik);
  EXPECT_EQ(d.a->hedef, "kasa");
  d.h.tus(GLFW_KEY_ENTER);
  auto ey = d.kare();
  ASSERT_EQ(ey.size(), 1u);
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[0]).hedef, "kasa");
  EXPECT_EQ(d.a->hedef, "");

  // With the pop-up open, Enter takes the highlighted row.
  d.tikla({400, ust::bar_boyu + 40 + 40 + 14 + 26});
  d.h.yazi(" kasa ");
  d.kare();
  d.h.tus(GLFW_KEY_DOWN);
  d.kare();
  d.h.tus(GLFW_KEY_ENTER);
  ey = d.kare();
  ASSERT_EQ(ey.size(), 1u);
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[0]).hedef, "222 222 222");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[0]).ad, "kasa iki");
}

TEST(AnaAlan, OturumSeridi) {
  EXPECT_EQ(g::sure_metni(3725), "62:05");
  EXPECT_EQ(g::sure_metni(59), "00:59");
  const auto simdi = AnSaat::now();
  EXPECT_EQ(g::gecen_saniye(std::nullopt, simdi), 0u);
  EXPECT_EQ(g::gecen_saniye(simdi + std::chrono::seconds(5), simdi), 0u);
  EXPECT_EQ(g::gecen_saniye(simdi - std::chrono::milliseconds(3999), simdi), 3u);

  cekirdek::dosya::AktarimDurumu t;
  EXPECT_FALSE(g::aktarim_metni(t));
  t.alinan_ad.koy("a\nb.txt");
  t.alinacak_bayt = 1000;
  t.alinan_bayt = 999;
  t.gonderilen_ad.koy("c.txt");
  t.gonderilecek_bayt = 10;
  EXPECT_EQ(g::aktarim_metni(t), "↓ ab.txt geliyor · %99");
  t.alinan_bayt = 1000;
  EXPECT_EQ(g::aktarim_metni(t), "↑ c.txt karşıya gidiyor · %0");
  t.gonderilen_bayt = 10;
  EXPECT_FALSE(g::aktarim_metni(t));

  Durum d;
  d.a->bagli_izleyici = std::pair(std::string("Destek\u202E"), 123456789u);
  d.a->ilk_gorulme = AnSaat::now() - std::chrono::seconds(61);
  KareSonucu s;
  d.kare(&s);
  EXPECT_TRUE(bul(s, "Destek (123 456 789) bu bilgisayarı kullanıyor"));
  EXPECT_TRUE(bul(s, "01:01"));
  EXPECT_TRUE(bul(s, "Bağlantıyı kes"));
  EXPECT_LE(s.yeniden_sonra, 1.0);
  EXPECT_TRUE(bul(s, "Oturum açık") == nullptr);  // no host in this window: no status
}

TEST(AnaAlan, Bildirimler) {
  Durum d;
  KareSonucu s;
  d.kare(&s);
  EXPECT_FALSE(bul(s, "Kapat"));
  d.a->bildirimler.hata = "ilk";
  d.a->defter_hatasi = "ikinci";
  d.kare(&s);
  EXPECT_TRUE(bul(s, "ilk"));
  EXPECT_FALSE(bul(s, "ikinci"));
  const auto* k = bul(s, "Kapat");
  ASSERT_TRUE(k);
  d.tikla({k->konum.x + 5, k->konum.y + 5});
  EXPECT_FALSE(d.a->bildirimler.hata);
  EXPECT_FALSE(d.a->defter_hatasi);

  d.a->bildirimler.bilgi.emplace("bilgi", AnSaat::now() - std::chrono::milliseconds(3900));
  d.kare(&s);
  EXPECT_TRUE(bul(s, "bilgi"));
  EXPECT_LE(s.yeniden_sonra, 0.5);
  d.a->bildirimler.bilgi.emplace("bilgi", AnSaat::now() - std::chrono::seconds(4));
  d.kare(&s);
  EXPECT_FALSE(bul(s, "bilgi"));
  EXPECT_FALSE(d.a->bildirimler.bilgi);
}

TEST(Gecmis, SatirlarVeSonBaglan) {
  Durum d;
  d.a->gorunum = Gorunum::Gecmis{};
  KareSonucu s;
  d.kare(&s);
  EXPECT_TRUE(bul(s, "Henüz bağlantı yok."));
  EXPECT_TRUE(bul(s, "Bu ağda açık Pelo Vard bulunamadı."));
  EXPECT_TRUE(bul(s, "0 Pelo Vard"));

  d.a->son_baglantilar = {{"10.0.0.5", "Kasa", std::nullopt, 1, Tur::Rdp}};
  d.a->yerel_ag = {yerel(123456789, "Ofis")};
  d.kare(&s);
  EXPECT_TRUE(bul(s, "RDP · 10.0.0.5"));
  EXPECT_TRUE(bul(s, "123 456 789 · 192.168.1.20"));
  const auto* ofis = bul(s, "Ofis");
  ASSERT_TRUE(ofis);
  std::vector<Eylem> ey = d.tikla({ofis->konum.x + 5, ofis->konum.y + 5});
  ASSERT_EQ(ey.size(), 1u);
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[0]).hedef, "123 456 789");

  // The first book entry of the same address and kind; another kind goes direct.
  d.defter_ac({kayit("a", "A", "10.0.0.5", Tur::Ssh), kayit("b", "B", "10.0.0.5", Tur::Rdp),
               kayit("c", "C", "10.0.0.5", Tur::Rdp)});
  ey.clear();
  g::son_baglan(*d.a, {"10.0.0.5", "Kasa", std::nullopt, 1, Tur::Rdp}, ey);
  g::son_baglan(*d.a, {"10.0.0.5", "Kasa", std::nullopt, 1, Tur::Vard}, ey);
  EXPECT_EQ(std::get<Eylem::KaydaBaglan>(ey[0]).id, "b");
  EXPECT_EQ(std::get<Eylem::HedefeBaglan>(ey[1]).ad, "Kasa");
}

TEST(Seritler, Tablo) {
  Durum d;
  auto basliklar = [&](std::optional<std::string_view> ornek, g::Izinler izin = {}) {
    std::vector<std::string> v;
    for (const auto& s : g::seritler(*d.a, ornek, izin)) v.push_back(s.baslik + " | " + s.alt);
    return v;
  };
  EXPECT_TRUE(basliklar(std::nullopt).empty());
  d.a->dosya_daha_yeni = true;
  EXPECT_EQ(basliklar(std::nullopt)[0],
            "Bu dosya kurulu Pelo Vard'ten daha yeni | Kurulu sürümü bununla güncelleyin (0.1.0 (1794833280)); "
            "yönetici izni istenir.");
  pelovard::guncelleme::Surum surum{"1.2", 2, 25165824, "", ""};
  d.a->guncelleme = Guncelleme::Var{surum};
  EXPECT_EQ(
      basliklar(std::nullopt),
      std::vector<std::string>{"Yeni sürüm hazır: 1.2 | 24 MB · imzalı; indirildikten sonra doğrulanıp kurulur."});
  auto sayac = std::make_shared<std::atomic<std::uint64_t>>(30000000);
  d.a->guncelleme = Guncelleme::Indiriliyor{surum, sayac};
  EXPECT_EQ(g::seritler(*d.a, std::nullopt, {})[0].baslik, "Yeni sürüm indiriliyor · %100");
  surum.boyut = 0;
  sayac->store(0);
  d.a->guncelleme = Guncelleme::Indiriliyor{surum, sayac};
  EXPECT_EQ(g::seritler(*d.a, std::nullopt, {})[0].baslik, "Yeni sürüm indiriliyor · %0");
  d.a->guncelleme = Guncelleme::Hata{"imza bozuk", std::nullopt};
  EXPECT_TRUE(g::seritler(*d.a, std::nullopt, {})[0].dugmeler.empty());
  d.a->guncelleme = Guncelleme::Hata{"imza bozuk", surum};
  EXPECT_EQ(g::seritler(*d.a, std::nullopt, {})[0].dugmeler, std::vector{g::SeritDugmesi::YenidenDene});

  d.a->guncelleme = Guncelleme::Yok{};
  d.a->dosya_daha_yeni = false;
  const auto v = g::seritler(*d.a, "izin,kur", {});
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].baslik, "Pelo Vard bu bilgisayara kurulu değil");
  EXPECT_EQ(v[1].baslik, "Bu bilgisayara bağlanılabilmesi için ekran görüntüsü ve XTEST eklentisi gerekli");
  // X has no prompt and no settings to open: the banner says what to do and has no button.
  EXPECT_TRUE(v[1].dugmeler.empty());
  struct Durum {
    g::Izinler izin;
    const char* baslik;
    const char* alt_icinde;
  };
  for (const Durum& k : std::initializer_list<Durum>{
           {{true, false}, "Bu bilgisayara bağlanılabilmesi için XTEST eklentisi gerekli", "XTEST ile başlatıp"},
           {{false, true}, "Bu bilgisayara bağlanılabilmesi için ekran görüntüsü gerekli", "ssh -X"},
           {{false, false, false},
            "Bu bilgisayara bağlanılabilmesi için ekran görüntüsü ve XTEST eklentisi gerekli",
            "X ekranını açamıyor"},
       }) {
    const auto s = g::seritler(*d.a, std::nullopt, k.izin);
    ASSERT_EQ(s.size(), 1u) << k.baslik;
    EXPECT_EQ(s[0].baslik, k.baslik);
    EXPECT_NE(s[0].alt.find(k.alt_icinde), std::string::npos) << s[0].alt;
    EXPECT_EQ(s[0].alt.find("Mac"), std::string::npos) << s[0].alt;
    EXPECT_TRUE(s[0].dugmeler.empty());
  }
  EXPECT_TRUE(g::seritler(*d.a, std::string_view("kur\xff", 4), {}).empty());

  // The retry button moves a failed update back to available and starts the download.
  int indirmeler = 0;
  d.a->dis().guncellemeyi_indir = [&](Arayuz& a) {
    ++indirmeler;
    EXPECT_TRUE(std::holds_alternative<Guncelleme::Var>(a.guncelleme));
  };
  d.a->guncelleme = Guncelleme::Hata{"imza bozuk", surum};
  KareSonucu s;
  d.kare(&s);
  const auto* b = bul(s, "Yeniden dene");
  ASSERT_TRUE(b);
  d.tikla({b->konum.x + 3, b->konum.y + 3});
  EXPECT_EQ(indirmeler, 1);
}

TEST(UstCubuk, SekmelerVeDurum) {
  Durum d;
  d.a->gorunum = Gorunum::Sube{"s1"};
  d.a->son_defter_gorunumu = Gorunum::Sube{"s1"};
  EXPECT_EQ(ust::secili_sekme(d.a->gorunum), 1);
  EXPECT_TRUE(std::holds_alternative<Gorunum::Sube>(ust::sekme_hedefi(*d.a, 1)));
  KareSonucu s;
  d.kare(&s);
  const auto* ayar = bul(s, "Ayarlar");
  const auto* defter_sekmesi = bul(s, "Adres defteri");
  ASSERT_TRUE(ayar && defter_sekmesi);
  std::vector<Eylem> ey;
  auto tikla = [&](const CizilenYazi* y) { return d.tikla({y->konum.x + 3, y->konum.y + 3}); };
  EXPECT_TRUE(tikla(defter_sekmesi).empty());  // the selected tab
  ey = tikla(ayar);
  ASSERT_EQ(ey.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Gorunum::AyarSayfasi>(std::get<Eylem::Git>(ey[0]).gorunum));
  EXPECT_FALSE(ust::durum(*d.a));
  d.a->host_hatasi = "port dolu";
  d.kare(&s);
  EXPECT_TRUE(bul(s, "Bağlantı alınamıyor"));
  EXPECT_TRUE(bul(s, "Giriş yap"));
}

// An error or information notice that comes moves nothing of the page and covers
// nothing of it: every text stays where it was and no text lies under the notices' band;
// on each page with something at its bottom (the connect page's strip, the book's hint
// line, the settings' save banner and its buttons) and on the history view, at the
// window's size and at its minimum; a click aimed at a row before the notice came
// selects that row.
TEST(AnaAlan, BildirimlerSayfayiKaydirmazVeOrtmez) {
  const std::string bildirimler[] = {"Bağlanılamadı", "Kapat", "Şifre kaydedildi"};
  const auto bildirim_mi = [&](const std::string& m) {
    return std::find(std::begin(bildirimler), std::end(bildirimler), m) != std::end(bildirimler);
  };
  struct Hal {
    Gorunum gorunum;
    bool taslak;  // the settings differ from what is saved: the save banner shows
  };
  const Hal haller[] = {{Gorunum::Baglan{}, false},
                        {Gorunum::Tum{}, false},
                        {Gorunum::AyarSayfasi{}, false},
                        {Gorunum::AyarSayfasi{}, true},
                        {Gorunum::Gecmis{}, false}};
  for (const ImVec2 boyut : {ImVec2{1200, 760}, ImVec2{900, 600}}) {
    for (const Hal& h : haller) {
      const std::string ad = std::to_string(h.gorunum.index()) + (h.taslak ? " taslak " : " ") +
                             std::to_string(static_cast<int>(boyut.x));
      Durum d(boyut);
      d.defter_ac({kayit("k1", "Kasa", "123456789"), kayit("k2", "Ofis", "223456789")});
      d.a->son_baglantilar.push_back({"123456789", "Kasa", std::nullopt, 1, Tur::Vard});
      d.a->gorunum = h.gorunum;
      if (h.taslak) {
        d.a->ayar_taslagi = pelovard::host::ayarlar::oku();
        d.a->ayar_taslagi->dosya = !d.a->ayar_taslagi->dosya;
      }
      KareSonucu once, sonra;
      d.kare();
      d.kare();
      d.kare(&once);
      if (h.taslak) {
        ASSERT_TRUE(bul(once, "Değişiklikleri kaydet")) << ad;
      }
      d.a->bildirimler.hata = "Bağlanılamadı";
      d.a->bildirimler.bilgi.emplace("Şifre kaydedildi", AnSaat::now());
      d.kare();
      d.kare(&sonra);
      const auto* hata = bul(sonra, "Bağlanılamadı");
      const auto* bilgi = bul(sonra, "Şifre kaydedildi");
      ASSERT_TRUE(hata && bilgi) << ad;
      // The band, as the last frame placed it.
      float ust = 0, alt = 0, sol = 0;
      for (const ImGuiWindow* w : GImGui->Windows) {
        if (w->WasActive && std::string_view(w->Name).find("bildirimler-katmani") != std::string_view::npos) {
          ust = w->Pos.y, alt = w->Pos.y + w->Size.y, sol = w->Pos.x;
        }
      }
      ASSERT_LT(ust, alt) << ad;
      // The scrolled areas that end at the band's top: what they hold beyond their bottom
      // edge is cut there, not covered.
      std::vector<ImRect> kesenler;
      for (const ImGuiWindow* w : GImGui->Windows) {
        const float w_alt = w->Pos.y + w->Size.y;
        if (w->WasActive && (w->Flags & ImGuiWindowFlags_ChildWindow) && w_alt <= ust + 8 && w_alt > ust - 12)
          kesenler.emplace_back(w->Pos, ImVec2{w->Pos.x + w->Size.x, w_alt});
      }
      // Where a text's visible part ends: at the bottom of the scrolled area it is in.
      const auto gorunen_alt = [&](const CizilenYazi& y, float alt_kenar) {
        for (const ImRect& k : kesenler) {
          if (y.konum.x >= k.Min.x && y.konum.x < k.Max.x && y.konum.y >= k.Min.y) return std::min(alt_kenar, k.Max.y);
        }
        return alt_kenar;
      };
      std::vector<CizilenYazi> sayfa;
      for (const auto& y : sonra.yazilar) {
        if (!bildirim_mi(y.metin)) sayfa.push_back(y);
      }
      ASSERT_EQ(sayfa.size(), once.yazilar.size()) << ad;
      for (std::size_t i = 0; i < sayfa.size(); ++i) {
        const auto& y = once.yazilar[i];
        const auto& z = sayfa[i];
        ASSERT_EQ(z.metin, y.metin) << ad;
        EXPECT_EQ(z.konum.x, y.konum.x) << ad << ": " << y.metin;
        EXPECT_EQ(z.konum.y, y.konum.y) << ad << ": " << y.metin;
        const float boy = tema::olc({z.metin, z.aile, z.boyut}).y;
        const float y_alt = gorunen_alt(z, z.konum.y + boy);
        const bool altinda = y_alt > ust && z.konum.y < alt && z.konum.x >= sol;
        EXPECT_FALSE(altinda)
            << ad << ": bildirim \"" << z.metin << "\" yazısını örtüyor (" << z.konum.y << ", bant " << ust << "–"
            << alt << ")";
      }
      if (std::holds_alternative<Gorunum::Tum>(h.gorunum)) {
        const auto* ofis = bul(once, "Ofis");
        ASSERT_TRUE(ofis);
        d.tikla({ofis->konum.x + 3, ofis->konum.y + 5});
        EXPECT_EQ(d.a->secili, "k2");
      }
    }
  }
}

namespace {

struct Kutu {
  const CizilenYazi* y;
  float x0, y0, x1, y1;
};

// The one-line texts of a frame inside a band of the window, as boxes.
std::vector<Kutu> kutular(const KareSonucu& s, float ust, float alt) {
  std::vector<Kutu> v;
  for (const auto& y : s.yazilar) {
    if (y.konum.y < ust || y.konum.y >= alt || y.metin.empty()) continue;
    const ImVec2 b = tema::olc({y.metin, y.aile, y.boyut});
    v.push_back({&y, y.konum.x, y.konum.y, y.konum.x + b.x, y.konum.y + b.y});
  }
  return v;
}

}  // namespace

// At the minimum width and below it (a tiling window manager may ignore the minimum) the
// top bar and the connect page's bottom strip hold their texts side by side and inside
// the window: none covers another, however cramped.
TEST(SayfaOlculeri, DarPenceredeHicbirSeyUstUsteBinmez) {
  for (const ImVec2 boyut : {ImVec2{900, 600}, ImVec2{640, 480}}) {
    Durum d(boyut);
    d.a->numara = 123456789;
    d.a->host.emplace();
    d.a->host->gecici_sifre = std::make_shared<pelovard::host::Hucre<std::string>>("x7k2-m9pq4z");
    d.a->host->numara_hucresi = std::make_shared<std::atomic<std::uint32_t>>(123456789);
    d.a->host->sunucu_durumu = std::make_shared<pelovard::host::Hucre<pelovard::host::SunucuDurumu>>(
        pelovard::host::SunucuDurumu{std::pair<bool, std::string>{false, "Bağlantı alınamıyor: aktarım sunucusu yok"}});
    for (int i = 0; i < 4; ++i) {
      d.a->son_baglantilar.push_back(
          {"10.0.0." + std::to_string(i), "KDK-MUDUR-PC-" + std::to_string(i), std::nullopt, 1, Tur::Vard});
    }
    KareSonucu s;
    d.kare();
    d.kare(&s);
    const std::string olcu = std::to_string(static_cast<int>(boyut.x)) + "x" + std::to_string(static_cast<int>(boyut.y));
    const float alt_ust = boyut.y - baglan::alt_boyu(boyut.x - 72);
    for (const auto& [ust, alt] : {std::pair{0.0f, 58.0f}, std::pair{alt_ust, boyut.y}}) {
      const auto v = kutular(s, ust, alt);
      ASSERT_FALSE(v.empty()) << olcu;
      for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_GE(v[i].x0, 0) << olcu << ": " << v[i].y->metin;
        EXPECT_LE(v[i].x1, boyut.x) << olcu << ": " << v[i].y->metin;
        for (std::size_t j = i + 1; j < v.size(); ++j) {
          const bool kesisir =
              v[i].x0 < v[j].x1 && v[j].x0 < v[i].x1 && v[i].y0 < v[j].y1 && v[j].y0 < v[i].y1;
          EXPECT_FALSE(kesisir) << olcu << ": \"" << v[i].y->metin << "\" ve \"" << v[j].y->metin << "\"";
        }
      }
    }
    // The cards' names end in "…" rather than being cut at the card's edge.
    for (const auto& y : s.yazilar) {
      if (y.metin.starts_with("KDK-MUDUR")) {
        EXPECT_TRUE(y.metin.starts_with("KDK-MUDUR-PC-") || y.metin.ends_with("…")) << y.metin;
      }
    }
  }
}

// The host's start error is a long sentence: it wraps inside this computer's card, in
// every width, rather than running out of it across the page.
TEST(BaglanSayfasi, HostHatasiKartinIcindeKalir) {
  for (const ImVec2 boyut : {ImVec2{1200, 760}, ImVec2{900, 600}, ImVec2{640, 480}}) {
    Durum d(boyut);
    d.a->numara = 123456789;
    d.a->host_hatasi =
        "UDP 7500 portu kullanımda: Address already in use; başka bir Pelo Vard açık olabilir, onu kapatıp yeniden "
        "deneyin";
    KareSonucu s;
    d.kare();
    d.kare(&s);
    ASSERT_TRUE(bul(s, *d.a->host_hatasi));
    // The card's texts are in `koyu_kart_soluk`; the card ends at its width past the
    // strip's left margin of 36.
    const float V = boyut.x - 72;
    const float kart_sagi = 36 + std::min(0.45f * V, 390.0f);
    const ImU32 renk = Renkler::yap(false).koyu_kart_soluk.imgui();
    float en_sag = 0;
    const ImDrawData* dd = ImGui::GetDrawData();
    ASSERT_TRUE(dd);
    for (int i = 0; i < dd->CmdListsCount; ++i) {
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
        if (v.col == renk) en_sag = std::max(en_sag, v.pos.x);
      }
    }
    EXPECT_GT(en_sag, 0);
    EXPECT_LE(en_sag, kart_sagi) << boyut.x;
  }
}

// Every spinner of the window is a live region: while one turns, the window asks for no
// full frame before its 2-second refresh, only for the spinner's small rectangle (a
// session strip that repainted the whole window 30 times a second cost a core).
TEST(AnaAlan, DonenlerCanliBolge) {
  struct Hal {
    const char* ad;
    std::function<void(Arayuz&)> kur;
  };
  const Hal haller[] = {
      {"oturum şeridi, bağlanıyor", [](Arayuz& a) { a.oturumlar.push_back({"123 456 789", std::nullopt, {}, 1}); }},
      {"oturum şeridi, açık", [](Arayuz& a) { a.oturumlar.push_back({"123 456 789", "Kasa", {}, 1}); }},
      {"geçmiş, ağ taranıyor",
       [](Arayuz& a) {
         a.gorunum = Gorunum::Gecmis{};
         a.taraniyor = true;
       }},
  };
  for (const Hal& h : haller) {
    Durum d;
    d.a->tazeleme = 2;
    h.kur(*d.a);
    KareSonucu s;
    for (int i = 0; i < 4; ++i) {
      d.h.bekle(1.0 / 30);
      d.kare(&s);
    }
    EXPECT_GT(s.tam_sonra, 1.0) << h.ad << ": tüm pencere yeniden çiziliyor";
    EXPECT_EQ(s.canli_sonra, 0) << h.ad << ": dönen durdu";
    // The spinner's own small region (the brand mark in the top bar has another).
    EXPECT_TRUE(std::any_of(s.canli_kutular.begin(), s.canli_kutular.end(),
                            [](const ImVec4& k) { return (k.z - k.x) * (k.w - k.y) <= 24.0f * 24.0f; }))
        << h.ad << ": dönenin canlı bölgesi yok";
  }
}
