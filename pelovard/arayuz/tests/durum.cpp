// The main window's state without a window: recents and favourites on disk, the
// decisions behind the actions, the worker messages in sequence, the scan guard, jobs
// that fail, and the screenshot frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "host/onay.hpp"
#include "destek/basliksiz_arayuz.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/cihaz_kimligi.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Tur;

namespace {

SonBaglanti son(std::string hedef, std::optional<std::uint32_t> numara = std::nullopt, Tur tur = Tur::Vard,
                std::uint64_t zaman = 1) {
  return {std::move(hedef), "ad", numara, zaman, tur};
}

std::vector<std::string> hedefler(const std::vector<SonBaglanti>& v) {
  std::vector<std::string> h;
  for (const auto& s : v) h.push_back(s.hedef);
  return h;
}

// A window state in a private home, with the viewer children and the scan counted.
struct Pencere : destek::BasliksizArayuz {
  int taramalar = 0;
  std::vector<std::string> baslatilan;

  Pencere() {
    Dis dis;
    dis.tara = [this](Postaci, std::optional<std::uint32_t>) { ++taramalar; };
    dis.goruntuleyici = [this](std::uint64_t, const std::string& hedef, const std::string& sifre,
                               Postaci) -> cekirdek::Sonuc<void> {
      baslatilan.push_back(hedef + "|" + sifre);
      return {};
    };
    dis.pano = [](const std::string&) {};
    kur(std::move(dis));
  }
  KareSonucu kare() {
    return h.kare([this](Kit& k) { a->ui(k); });
  }
};

}  // namespace

TEST(SonBaglantilar, DosyaBaytBayt) {
  destek::GeciciEv ev;
  std::filesystem::create_directories(ev.veri());
  std::vector<SonBaglanti> v;
  son_listeye_ekle(v, {"ofis@firma", "Ofis", std::nullopt, 1700000000, Tur::Ssh});
  son_listeye_ekle(v, {"123456789", "Ev \"PC\" ğ", 123456789, 1700000100, Tur::Vard});
  ASSERT_TRUE(son_yaz(ev.veri(), v));
  EXPECT_EQ(destek::oku(ev.veri() / "son-baglantilar.json"),
            "[\n"
            "  {\n"
            "    \"hedef\": \"123456789\",\n"
            "    \"ad\": \"Ev \\\"PC\\\" ğ\",\n"
            "    \"numara\": 123456789,\n"
            "    \"zaman\": 1700000100,\n"
            "    \"tur\": \"Vard\"\n"
            "  },\n"
            "  {\n"
            "    \"hedef\": \"ofis@firma\",\n"
            "    \"ad\": \"Ofis\",\n"
            "    \"numara\": null,\n"
            "    \"zaman\": 1700000000,\n"
            "    \"tur\": \"Ssh\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(son_oku(ev.veri()), v);
  ASSERT_TRUE(son_yaz(ev.veri(), {}));
  EXPECT_EQ(destek::oku(ev.veri() / "son-baglantilar.json"), "[]");
  // Nothing but the file itself is left in the folder (the temporary was renamed).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ev.veri()), {}), 1);
}

TEST(SonBaglantilar, EklemeKurallari) {
  struct Durum {
    const char* ad;
    std::vector<SonBaglanti> once;
    SonBaglanti yeni;
    std::vector<std::string> sonra;
  };
  std::vector<SonBaglanti> on_iki;
  for (int i = 12; i >= 1; --i) on_iki.push_back(son("h" + std::to_string(i)));
  const Durum durumlar[] = {
      {"üçüncü kayıt öne gelir", {son("a"), son("b"), son("c"), son("d")}, son("c"), {"c", "a", "b", "d"}},
      {"aynı numara başka hedefle",
       {son("ofis@firma", 123456789), son("x")},
       son("123456789", 123456789),
       {"123456789", "x"}},
      // The book's row (by number) stays when the same computer is reached by address,
      // and the address's row when it is reached by number again.
      {"adresle bağlanmak numaranın satırını silmez",
       {son("123456789", 123456789), son("x")},
       son("10.0.0.5:7070", 123456789),
       {"10.0.0.5:7070", "123456789", "x"}},
      {"numarayla bağlanmak adresin satırını silmez",
       {son("10.0.0.5", 123456789), son("123456789", 123456789)},
       son("ofis@firma", 123456789),
       {"ofis@firma", "10.0.0.5"}},
      {"aynı numaranın iki adresi tek satır",
       {son("10.0.0.5", 123456789)},
       son("[fe80::1]:7070", 123456789),
       {"[fe80::1]:7070"}},
      {"numarasız iki RDP", {son("sunucu", std::nullopt, Tur::Rdp)}, son("sunucu", std::nullopt, Tur::Rdp), {"sunucu"}},
      {"SSH'nin yerini görüntüleyici alır",
       {son("10.0.0.5", std::nullopt, Tur::Ssh)},
       son("10.0.0.5", 5),
       {"10.0.0.5"}},
      {"numarasız yeni kayıt numaralıları silmez", {son("a", 1), son("b")}, son("c"), {"c", "a", "b"}},
      {"büyük küçük harf ayrı hedef", {son("Sunucu")}, son("sunucu"), {"sunucu", "Sunucu"}},
      {"13. kayıt en eskiyi düşürür",
       on_iki,
       son("h13"),
       {"h13", "h12", "h11", "h10", "h9", "h8", "h7", "h6", "h5", "h4", "h3", "h2"}},
  };
  for (const auto& d : durumlar) {
    auto v = d.once;
    son_listeye_ekle(v, d.yeni);
    EXPECT_EQ(hedefler(v), d.sonra) << d.ad;
  }
  const std::vector<SonBaglanti> v{son("Sunucu", std::nullopt, Tur::Ssh), son("sunucu", std::nullopt, Tur::Ssh),
                                   son("sunucu", std::nullopt, Tur::Rdp)};
  EXPECT_EQ(kayit_gecmisi(v, "sunucu", Tur::Ssh).size(), 1u);
}

TEST(SonBaglantilar, OkumaKenarlari) {
  struct Durum {
    const char* metin;
    std::optional<std::vector<SonBaglanti>> beklenen;  // none: unreadable
  };
  const Durum durumlar[] = {
      {R"([{"hedef":"a","ad":"A","numara":null,"zaman":5}])", {{{"a", "A", std::nullopt, 5, Tur::Vard}}}},
      {R"([{"hedef":"a","ad":"A","zaman":5,"tur":"Rdp","fazla":[1]}])", {{{"a", "A", std::nullopt, 5, Tur::Rdp}}}},
      {R"([["a","A",7,5,"Ssh"]])", {{{"a", "A", 7, 5, Tur::Ssh}}}},
      {"  [ ]  ", {{}}},
      {R"([{"hedef":"a","ad":"A","numara":null}])", std::nullopt},
      {R"([{"hedef":"a","hedef":"b","ad":"A","zaman":5}])", std::nullopt},
      {R"([{"hedef":"a","ad":"A","numara":4294967296,"zaman":5}])", std::nullopt},
      {R"([{"hedef":"a","ad":"A","zaman":-1}])", std::nullopt},
      {R"([{"hedef":"a","ad":"A","zaman":5,"tur":"Vnc"}])", std::nullopt},
      {R"([{"hedef":1,"ad":"A","zaman":5}])", std::nullopt},
      {R"([] x)", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& d : durumlar) {
    const auto r = son_coz(d.metin);
    if (d.beklenen) {
      ASSERT_TRUE(r) << d.metin << ": " << r.error().mesaj;
      EXPECT_EQ(*r, *d.beklenen) << d.metin;
    } else {
      EXPECT_FALSE(r) << d.metin;
    }
  }
  // An unreadable file reads as empty and the next addition replaces it.
  Pencere q;
  destek::yaz(q.ev.veri() / "son-baglantilar.json", R"([{"hedef":"a","ad":"A"}])");
  Arayuz a(q.h.kit(), q.ev.veri());
  EXPECT_TRUE(a.son_baglantilar.empty());
  a.son_ekle({"b", "B", 2, 3, Tur::Vard});
  EXPECT_EQ(son_oku(q.ev.veri()), (std::vector<SonBaglanti>{{"b", "B", 2, 3, Tur::Vard}}));
}

TEST(SikKullanilanlar, DosyaVeDegistirme) {
  Pencere p;
  destek::yaz(p.ev.veri() / "sik-kullanilanlar.json", R"(["k2","k1","k2"])");
  Arayuz a(p.h.kit(), p.ev.veri());
  EXPECT_EQ(a.sik_kullanilanlar, (SikKullanilanlar{"k1", "k2"}));
  a.eylemler.push_back(Eylem::SikKullanilanDegistir{"k2"});
  a.eylemleri_isle(p.h.kit());
  EXPECT_EQ(destek::oku(p.ev.veri() / "sik-kullanilanlar.json"), R"(["k1"])");
  a.eylemler.push_back(Eylem::SikKullanilanDegistir{"yeni \"x\""});
  a.eylemler.push_back(Eylem::SikKullanilanDegistir{"k2"});
  a.eylemleri_isle(p.h.kit());
  EXPECT_EQ(destek::oku(p.ev.veri() / "sik-kullanilanlar.json"), R"(["k1","k2","yeni \"x\""])");
  for (const char* bozuk : {"[1]", "{}", "[\"a\"", "[\"a\",]"}) EXPECT_FALSE(sik_coz(bozuk)) << bozuk;
}

TEST(HedefeBaglan, KararTablosu) {
  pelovard::defter::Defter kitap;
  kitap.kayitlar.push_back({"k-rdp", {Tur::Rdp, "RDP", "123456789"}, std::nullopt});
  kitap.kayitlar.push_back({"k-pv", {Tur::Vard, "Ofis", "123 456-789"}, std::nullopt});
  kitap.kayitlar.push_back({"k-ad", {Tur::Vard, "Depo", "Depo@Firma"}, std::nullopt});
  using K = HedefKarari;
  struct Durum {
    const char* metin;
    bool defterli, kayitli, hesapla;
    K beklenen;
  };
  const auto hata = K::Hata{std::string(hedef_gecersiz_metni)};
  const auto kendi = K::Hata{std::string(kendisi_metni)};
  const Durum durumlar[] = {
      {"   ", true, true, true, K::Yoksay{}},
      {"sunucu", true, true, true, hata},      // a plain word, even a book address
      {"ofis.local", true, true, true, hata},  // a host name
      {"ad@fir ma", true, true, true, hata},   // a space inside
      {"ad@firma!", true, true, true, hata},
      {" 111 222 333 ", true, true, true, kendi},         // this computer, typed with spaces
      {"BENIM@firma", true, true, true, kendi},           // this computer's alias in other case
      {"123456789", true, true, true, K::Kayit{"k-pv"}},  // the RDP entry is passed over
      {"depo@firma", true, true, true, K::Kayit{"k-ad"}},
      {"123456789", false, true, true, K::Baslat{"123456789", std::nullopt, "kayitli", false, true}},
      // Signed in, nothing saved: account access where a ticket can be had (a number or
      // an alias); an address gets none, so its password is asked for first.
      {"987 654 321", false, false, true, K::Baslat{"987 654 321", std::nullopt, "", true, false}},
      {"ofis@firma", false, false, true, K::Baslat{"ofis@firma", std::nullopt, "", true, false}},
      {"10.0.0.7:7070", false, false, true, K::SifreSor{"10.0.0.7:7070", std::nullopt}},
      {"10.0.0.7", false, false, true, K::SifreSor{"10.0.0.7", std::nullopt}},
      // A leading "-" names nothing, whatever follows (a link's text included).
      {"--sinama", true, true, true, hata},
      {"-x@firma", true, true, true, hata},
      {"--123456789", true, true, true, hata},
      {" -ofis@firma", true, true, true, hata},
      {"[::1]:7070", false, false, false, K::SifreSor{"[::1]:7070", std::nullopt}},
      {"fe80::1", false, false, false, K::SifreSor{"fe80::1", std::nullopt}},
      {"çağrı@şirket", false, false, false, K::SifreSor{"çağrı@şirket", std::nullopt}},
  };
  const auto yazdir = [](const K& k) {
    return std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, K::Yoksay>) return "Yoksay";
          if constexpr (std::is_same_v<T, K::Hata>) return "Hata " + v.metin;
          if constexpr (std::is_same_v<T, K::Kayit>) return "Kayit " + v.id;
          if constexpr (std::is_same_v<T, K::Baslat>)
            return "Baslat " + v.hedef + "|" + v.sifre + "|" + std::to_string(v.sifresiz) +
                   std::to_string(v.kayitli_sifre);
          if constexpr (std::is_same_v<T, K::SifreSor>) return "SifreSor " + v.hedef;
        },
        static_cast<const K::variant&>(k));
  };
  for (const auto& d : durumlar) {
    int sorulan = 0;
    HedefGirdisi g{d.metin,
                   std::nullopt,
                   111222333u,
                   std::string("benim@firma"),
                   d.defterli ? &kitap : nullptr,
                   [&](std::string_view) -> std::optional<std::string> {
                     ++sorulan;
                     if (d.kayitli) return "kayitli";
                     return std::nullopt;
                   },
                   d.hesapla};
    EXPECT_EQ(yazdir(hedefe_baglan_karari(g)), yazdir(d.beklenen)) << d.metin;
    EXPECT_LE(sorulan, 1) << d.metin;
  }
}

TEST(Kararlar, NeZamanUzantiBayraklar) {
  const std::pair<std::uint64_t, const char*> zamanlar[] = {
      {0, "az önce"},         {59, "az önce"}, {60, "1 dk önce"}, {3'599, "59 dk önce"},   {3'600, "1 sa önce"},
      {86'399, "23 sa önce"}, {86'400, "dün"}, {172'799, "dün"},  {172'800, "2 gün önce"},
  };
  for (const auto& [gecen, metin] : zamanlar) EXPECT_EQ(ne_zaman(1'000'000 - gecen, 1'000'000), metin) << gecen;
  EXPECT_EQ(ne_zaman(2'000'000, 1'000'000), "az önce");

  const std::pair<const char*, std::optional<std::string>> adlar[] = {
      {"liste.CSV", "csv"}, {"a.b.Txt", "txt"},    {".csv", std::nullopt},
      {"..", std::nullopt}, {"csv", std::nullopt}, {".gizli.csv", "csv"},
  };
  for (const auto& [ad, u] : adlar) EXPECT_EQ(uzanti(ad), u) << ad;

  using A = pelovard::Argumanlar;
  const std::pair<A, std::uint16_t> portlar[] = {
      {{}, 7070},
      {{"--port", "+7071"}, 7071},
      {{"--port", "-1"}, 7070},
      {{"--port", "70000"}, 7070},
      {{"--port", "abc"}, 7070},
      {{"--port"}, 7070},
      {{"--port", "++1"}, 7070},
      {{"--port", "0"}, 0},
  };
  for (const auto& [args, port] : portlar) {
    EXPECT_EQ(bayraklari_oku(args).secenek.port, port) << ::testing::PrintToString(args);
  }
  const auto bos = bayraklari_oku({});
  EXPECT_FALSE(bos.hedef);
  EXPECT_TRUE(bos.secenek.pano);
  EXPECT_TRUE(bos.secenek.arayuz);
  EXPECT_FALSE(bos.secenek.hizmet);
  EXPECT_FALSE(bos.arka);
  EXPECT_FALSE(bayraklari_oku({"--port", "1", "--hedef"}).hedef);
  EXPECT_EQ(bayraklari_oku({"--hedef", "a", "--hedef", "b"}).hedef, "a");
  const auto hepsi = bayraklari_oku({"--arka", "--pano-kapali", "--sinama", "--sentetik", "--sunucu-yok"});
  EXPECT_TRUE(hepsi.arka);
  EXPECT_FALSE(hepsi.secenek.pano);
  EXPECT_TRUE(hepsi.secenek.sinama && hepsi.secenek.sentetik);
  EXPECT_FALSE(hepsi.secenek.sunucu);
}

TEST(Mesajlar, SiraTablosu) {
  using cekirdek::kesif::Bulunan;
  Pencere p;
  Arayuz& a = *p.a;
  a.numara = 111222333;

  // Two scan answers: the second replaces the first; this computer's number is left out.
  a.taraniyor = true;
  p.uygula(Mesaj::YerelAg{{Bulunan{5, {}, "bir"}, Bulunan{6, {}, "iki"}}});
  p.uygula(Mesaj::YerelAg{{Bulunan{7, {}, "uc"}, Bulunan{111222333, {}, "ben"}}});
  ASSERT_EQ(a.yerel_ag.size(), 1u);
  EXPECT_EQ(a.yerel_ag[0].numara, 7u);
  EXPECT_FALSE(a.taraniyor);

  // A connection report for a session that has ended records nothing; one that is
  // running names the session and records it.
  a.oturum_baslat("ofis@firma", std::nullopt, "x", false, std::nullopt, false);
  a.oturum_baslat("123456789", std::nullopt, "y", false, "y", true);
  ASSERT_EQ(a.oturumlar.size(), 2u);
  p.uygula(Mesaj::OturumBitti{1, std::nullopt});
  p.uygula(Mesaj::Baglandi{1, 5, "Ofis"});
  EXPECT_TRUE(a.son_baglantilar.empty());
  p.uygula(Mesaj::Baglandi{2, 123456789, "Ev"});
  ASSERT_EQ(a.son_baglantilar.size(), 1u);
  EXPECT_EQ(a.son_baglantilar[0].ad, "Ev");
  EXPECT_EQ(a.oturumlar[0].ad, "Ev");
  EXPECT_EQ(son_oku(p.ev.veri()), a.son_baglantilar);

  // A refused password for a session with both flags: the password dialog opens once,
  // for the session's target.
  a.oturum_baslat("222333444", "Depo", "", true, std::nullopt, true);
  p.uygula(Mesaj::OturumBitti{3, "Şifre yanlış", cekirdek::OturumSonu::SifreYanlis});
  ASSERT_TRUE(a.pencere);
  const auto* s = std::get_if<pencereler::SifreliBaglan>(&*a.pencere);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->hedef, "222333444");
  EXPECT_EQ(s->ad, "Depo");
  EXPECT_FALSE(a.bildirimler.hata);
  // The account refused for a session without password, or nothing to try without
  // one: the dialog too, by the end's kind.
  using S = cekirdek::OturumSonu;
  const std::pair<std::string, S> sifre_isteyenler[] = {
      {std::string(cekirdek::oturum::el_metni::hesap_reddi), S::HesapReddedildi},
      {std::string(cekirdek::oturum::el_metni::sifre_gerekli), S::SifreGerekli}};
  std::uint64_t id = 3;
  for (const auto& [metin, son] : sifre_isteyenler) {
    a.pencere.reset();
    a.oturum_baslat("333444555", "Arka", "", true, std::nullopt, false);
    p.uygula(Mesaj::OturumBitti{++id, metin, son});
    ASSERT_TRUE(a.pencere && std::holds_alternative<pencereler::SifreliBaglan>(*a.pencere)) << metin;
    EXPECT_EQ(std::get<pencereler::SifreliBaglan>(*a.pencere).hedef, "333444555");
    EXPECT_FALSE(a.bildirimler.hata);
  }
  a.pencere.reset();
  // Any other end, whatever its text says, becomes the error notification with the name.
  for (const char* metin : {"Şifre yanlış", cekirdek::oturum::el_metni::hesap_reddi.data()}) {
    a.oturum_baslat("444555666", "Son", "", true, std::nullopt, true);
    p.uygula(Mesaj::OturumBitti{++id, metin});
    EXPECT_FALSE(a.pencere) << metin;
    EXPECT_EQ(a.bildirimler.hata, fmt::format("Son: {}", metin));
  }
  p.uygula(Mesaj::OturumBitti{2, "Bağlantı koptu"});
  EXPECT_EQ(a.bildirimler.hata, "Ev: Bağlantı koptu");
  EXPECT_TRUE(a.oturumlar.empty());

  // An approval request replaces any dialog; a withdrawal of another id does nothing.
  p.uygula(Mesaj::OnayIstegi{9, "X (1) bağlanmak istiyor"});
  ASSERT_TRUE(a.pencere && std::holds_alternative<pencereler::BaglantiIstegi>(*a.pencere));
  p.uygula(Mesaj::OnayGeriAlindi{8});
  EXPECT_TRUE(a.pencere);
  p.uygula(Mesaj::OnayGeriAlindi{9});
  EXPECT_FALSE(a.pencere);

  // An update found while downloading is ignored; the download's error keeps its version.
  const pelovard::guncelleme::Surum s1{"1.1", 11, 1, std::string(64, 'a'), ""};
  const pelovard::guncelleme::Surum s2{"1.2", 12, 1, std::string(64, 'b'), ""};
  a.guncelleme = Guncelleme::Indiriliyor{s1, std::make_shared<std::atomic<std::uint64_t>>(0)};
  p.uygula(Mesaj::GuncellemeVar{s2});
  ASSERT_TRUE(std::holds_alternative<Guncelleme::Indiriliyor>(a.guncelleme));
  p.uygula(Mesaj::GuncellemeIlerleme{std::unexpected(std::string("indirilemedi"))});
  const auto* h = std::get_if<Guncelleme::Hata>(&a.guncelleme);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->surum, s1);
  p.uygula(Mesaj::ElleDenetimSonucu{std::optional(s2)});
  EXPECT_TRUE(std::holds_alternative<ElleDenetim::Yok>(a.elle_denetim));
  EXPECT_TRUE(std::holds_alternative<Guncelleme::Var>(a.guncelleme));
  p.uygula(Mesaj::ElleDenetimSonucu{std::optional<pelovard::guncelleme::Surum>()});
  EXPECT_TRUE(std::holds_alternative<ElleDenetim::Guncel>(a.elle_denetim));

  // Presence answers merge; the watched list follows the book and my computers.
  p.uygula(Mesaj::Durumlar{{{1, true}, {2, false}}});
  p.uygula(Mesaj::Durumlar{{{2, true}}});
  EXPECT_EQ(a.durumlar, (std::map<std::uint32_t, bool>{{1, true}, {2, true}}));
}

TEST(Mesajlar, KaliciSifreAnahtarDeposuYokkenAcikSaklanmaz) {
  // No Secret Service in the private home: the password must not reach the disk.
  Pencere p;
  p.a->oturum_baslat("123456789", std::nullopt, "gizli-sifre", false, "gizli-sifre", false);
  p.uygula(Mesaj::KaliciKullanildi{1});
  ASSERT_TRUE(p.a->bildirimler.hata);
  EXPECT_NE(p.a->bildirimler.hata->find("Şifre kaydedilemedi"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(p.ev.veri() / "kayitli-sifreler.bin"));
  // The held password was taken: a second report does nothing.
  p.a->bildirimler.hata.reset();
  p.uygula(Mesaj::KaliciKullanildi{1});
  EXPECT_FALSE(p.a->bildirimler.hata);
}

TEST(Mesajlar, PaylasimHatalariBasariDiyeGorunmez) {
  Pencere p;
  Arayuz& a = *p.a;
  // Without this computer's identity no sharing call starts (never with a zero key).
  p.eylem(Eylem::ListemdenKaldir{"pay-1", "Ofis"});
  ASSERT_TRUE(a.bildirimler.hata);
  EXPECT_FALSE(a.listeden_kaldirilan);
  a.bildirimler.hata.reset();
  p.eylem(Eylem::HesabimdanCikar{"Ofis", 5});
  EXPECT_TRUE(a.bildirimler.hata);
  EXPECT_FALSE(a.bildirimler.bilgi);
  a.bildirimler.hata.reset();

  a.acik = cekirdek::kimlik::AcikAnahtar{};
  a.acik->fill(7);
  // Taken off my list: nothing is claimed until the answer; a failure is an error.
  p.eylem(Eylem::ListemdenKaldir{"pay-1", "Ofis"});
  EXPECT_FALSE(a.bildirimler.bilgi);
  p.uygula(Mesaj::Bilgisayarlarim{std::unexpected(std::string("Sunucuya ulaşılamadı"))});
  EXPECT_EQ(a.bildirimler.hata, "Ofis listenizden kaldırılamadı: Sunucuya ulaşılamadı");
  EXPECT_FALSE(a.bildirimler.bilgi);
  a.bildirimler.hata.reset();
  // A plain reload's failure says nothing; a removal that worked says so when it is done.
  p.uygula(Mesaj::Bilgisayarlarim{std::unexpected(std::string("x"))});
  EXPECT_FALSE(a.bildirimler.hata);
  p.eylem(Eylem::ListemdenKaldir{"pay-2", "Ev"});
  p.uygula(Mesaj::Bilgisayarlarim{pelovard::hesap::paylasim::Bilgisayarlarim{}});
  ASSERT_TRUE(a.bildirimler.bilgi);
  EXPECT_EQ(a.bildirimler.bilgi->first, "Ev listenizden kaldırıldı");
  EXPECT_TRUE(a.bilgisayarlarim);

  // Taken off my account: the answer arrives with no dialog open; its failure is shown.
  p.eylem(Eylem::HesabimdanCikar{"Ofis", 5});
  EXPECT_EQ(a.bildirimler.bilgi->first, "Ofis hesabınızdan çıkarılıyor; paylaşımları da kaldırılır");
  p.uygula(Mesaj::PaylasimSonucu{5, std::unexpected(std::string("Yetkiniz yok"))});
  EXPECT_EQ(a.bildirimler.hata, "Yetkiniz yok");
  p.uygula(Mesaj::PaylasimSonucu{5, std::string("Ofis hesabınızdan çıkarıldı")});
  EXPECT_EQ(a.bildirimler.bilgi->first, "Ofis hesabınızdan çıkarıldı");

  // The share dialog of that computer takes the answer; a refusal of the permanent
  // password (its kind, not its text) opens the password field, emptied.
  pencereler::Pencere::Paylasim d;
  d.numara = 9;
  d.mesgul = true;
  d.kalici_sifre = "eski";
  a.pencere = d;
  a.bildirimler.hata.reset();
  const std::string hatali =
      "Kalıcı şifre hatalı. Bilgisayarın kalıcı şifresini doğru yazın; adres defterindeki kayıtta yanlış kaldıysa "
      "orayı da düzeltin.";
  p.uygula(Mesaj::PaylasimSonucu{9, std::unexpected(hatali)});
  EXPECT_FALSE(std::get<pencereler::Pencere::Paylasim>(*a.pencere).sifre_alani);
  p.uygula(Mesaj::PaylasimSonucu{9, std::unexpected(hatali), true});
  const auto* acik_d = std::get_if<pencereler::Pencere::Paylasim>(&*a.pencere);
  ASSERT_TRUE(acik_d);
  EXPECT_FALSE(acik_d->mesgul);
  EXPECT_TRUE(acik_d->sifre_alani);
  EXPECT_EQ(acik_d->kalici_sifre, "");
  ASSERT_TRUE(acik_d->mesaj);
  EXPECT_TRUE(acik_d->mesaj->second);
  EXPECT_FALSE(a.bildirimler.hata);
  // An answer about another computer leaves the open dialog as it was.
  const auto once = acik_d->mesaj;
  p.uygula(Mesaj::PaylasimSonucu{5, std::unexpected(std::string("Yetkiniz yok"))});
  EXPECT_EQ(std::get<pencereler::Pencere::Paylasim>(*a.pencere).mesaj, once);
  EXPECT_EQ(a.bildirimler.hata, "Yetkiniz yok");
}

TEST(Mesajlar, OnayIstemleriIpliksizKaybolmadan) {
  Pencere p;
  cekirdek::asenkron::Calisma c(2);
  auto m = pelovard::host::boru::OnayMerkezi::yeni(c.yurutucu(), std::chrono::milliseconds(20));
  p.a->onaya_abone_ol(*m, p.h.kit().yenileyici());
  EXPECT_EQ(m->arayuz_sayisi.load(), 1u);
  {
    auto soran = m->sor("Ayşe\nX", 111222333);
    // Asked on another thread's behalf: the next frame shows it; no thread waited for it.
    p.kare();
    ASSERT_TRUE(p.a->pencere);
    const auto* b = std::get_if<pencereler::BaglantiIstegi>(&*p.a->pencere);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->metin, "Ayşe X (111 222 333)");
    EXPECT_EQ(b->id, 1u);
  }  // the asker gives up: the prompt is withdrawn from the window
  for (int i = 0; i < 200 && p.a->pencere; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    p.kare();
  }
  EXPECT_FALSE(p.a->pencere);
  c.durdur();
}

TEST(Eylemler, YenidenTaraIkiKezTekTarama) {
  Pencere p;
  p.eylem(Eylem::YenidenTara{});
  p.a->eylemler.push_back(Eylem::YenidenTara{});
  p.a->eylemler.push_back(Eylem::YenidenTara{});
  p.a->eylemleri_isle(p.h.kit());
  EXPECT_EQ(p.taramalar, 1);
  // The answer clears the guard; the next request scans again.
  p.a->postaci().gonder(Mesaj::YerelAg{});
  p.kare();
  EXPECT_FALSE(p.a->taraniyor);
  p.eylem(Eylem::YenidenTara{});
  EXPECT_EQ(p.taramalar, 2);
}

TEST(Eylemler, HedefeBaglanPencereye) {
  Pencere p;
  p.a->numara = 111222333;
  p.eylem(Eylem::HedefeBaglan{"111 222 333", std::nullopt});
  EXPECT_EQ(p.a->bildirimler.hata, std::string(kendisi_metni));
  EXPECT_TRUE(p.baslatilan.empty());
  // Not signed in, nothing saved: the password dialog, and the error is cleared.
  p.eylem(Eylem::HedefeBaglan{"123456789", "Ofis"});
  EXPECT_FALSE(p.a->bildirimler.hata);
  ASSERT_TRUE(p.a->pencere);
  EXPECT_TRUE(std::holds_alternative<pencereler::SifreliBaglan>(*p.a->pencere));
  EXPECT_TRUE(p.baslatilan.empty());
  // The dialog's start saves only what the host later reports as permanent.
  p.a->oturum_ac("123456789", "Ofis", "s3cret", true);
  ASSERT_EQ(p.a->oturumlar.size(), 1u);
  EXPECT_EQ(p.a->oturumlar[0].sifre, "s3cret");
  EXPECT_EQ(p.baslatilan, (std::vector<std::string>{"123456789|s3cret"}));
}

TEST(Isler, AtanIsSureciBitirmez) {
  Pencere p;
  {
    Isler isler(p.a->postaci());
    isler.baslat([]() -> Mesaj { throw std::runtime_error("patladı"); },
                 [](std::string e) -> Mesaj { return Mesaj::Defter{std::unexpected(std::move(e))}; });
    isler.baslat([] { return Mesaj::Durumlar{{{4, true}}}; }, [](std::string) -> Mesaj { return Mesaj::Durumlar{}; });
  }  // joined here
  p.a->defter_mesgul = true;
  p.kare();
  EXPECT_EQ(p.a->defter_hatasi, "patladı");
  EXPECT_FALSE(p.a->defter_mesgul);
  EXPECT_EQ(p.a->durumlar, (std::map<std::uint32_t, bool>{{4, true}}));
}

TEST(Kare, EkranGoruntusuOtuzuncuKarede) {
  Pencere p;
  p.a->kaydet_yolu = (p.ev.dizin() / "a.png").string();
  for (int i = 1; i <= 31; ++i) {
    const auto k = p.kare();
    const bool goruntu = std::any_of(k.komutlar.begin(), k.komutlar.end(),
                                     [](const GorunumKomutu& c) { return std::holds_alternative<EkranGoruntusu>(c); });
    EXPECT_EQ(goruntu, i == 30) << i;
    EXPECT_EQ(k.yeniden_sonra, 0) << i;  // frames keep coming
  }
}

TEST(YenidenAc, ProgramYalnizBayrakla) {
  destek::GeciciEv ev;
  std::filesystem::create_directories(ev.dizin());
  // A stand-in program that writes down the arguments it was given.
  const auto program = ev.dizin() / "program";
  const auto cikti = ev.dizin() / "argumanlar";
  destek::yaz(program, "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + cikti.string() + ".yeni\" && mv \"" + cikti.string() + ".yeni\" \"" +
                   cikti.string() + "\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  ASSERT_TRUE(yeniden_baslat(program, {"--yeniden", "--port", "17157", "--sunucu-yok"}));
  for (int i = 0; i < 500 && !std::filesystem::exists(cikti); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(destek::oku(cikti), "--yeniden|--port|17157|--sunucu-yok|");
  EXPECT_FALSE(yeniden_baslat(ev.dizin() / "yok", {"--yeniden"}));
}

// The wish to relaunch is the process's own and is never taken back: asked for in a
// process of its own.
TEST(YenidenAc, PencereKareSonundaKapanir) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Pencere p;
        auto kapat_var = [](const KareSonucu& k) {
          return std::any_of(k.komutlar.begin(), k.komutlar.end(),
                             [](const GorunumKomutu& c) { return std::holds_alternative<Kapat>(c); });
        };
        const bool once = kapat_var(p.kare()) || yeniden_acilacak();
        yeniden_ac();
        const bool sonra = kapat_var(p.kare());
        std::_Exit(!once && sonra ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The local list leaves out this computer by its number only: another computer with
// the same name (two machines both left with the system's default name) stays, in any
// letter case; the number of this window and the one on file are both this computer.
TEST(Mesajlar, YerelListeKendiniNumarasiylaBirakir) {
  using cekirdek::kesif::Bulunan;
  Pencere p;
  Arayuz& a = *p.a;
  a.numara = 111222333;
  std::filesystem::create_directories(p.veri());
  std::ofstream(p.veri() / "numara.txt") << "444555666\n";
  const std::string ben = pelovard::bilgisayar_adi();
  std::string buyuk = ben;
  for (auto& c : buyuk) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  struct Satir {
    std::uint32_t numara;
    std::string ad;
    bool kalir;
  };
  const Satir tablo[] = {
      {111222333, "baska-ad", false},  // this window's number under another name
      {444555666, ben, false},         // the number on file
      {777888999, ben, true},          // another computer with this computer's name
      {777888998, buyuk, true},        // ... in other letter case
      {123123123, "ofis", true},
  };
  std::vector<Bulunan> gelen;
  for (const auto& s : tablo) gelen.push_back(Bulunan{s.numara, {}, s.ad});
  a.taraniyor = true;
  p.uygula(Mesaj::YerelAg{gelen});
  std::vector<std::uint32_t> kalan, beklenen;
  for (const auto& b : a.yerel_ag) kalan.push_back(b.numara);
  for (const auto& s : tablo)
    if (s.kalir) beklenen.push_back(s.numara);
  EXPECT_EQ(kalan, beklenen);
  // Without a number for this computer nothing is left out.
  EXPECT_EQ(kendisiz(gelen, std::nullopt, std::nullopt).size(), std::size(tablo));
}

// A relaunch keeps the window's own host flags (each once, as given) after
// "--yeniden", and never the one-time ones.
TEST(Baslangic, YenidenBayraklariTablosu) {
  struct Satir {
    pelovard::Argumanlar args;
    std::vector<std::string> beklenen;
  };
  const Satir tablo[] = {
      {{}, {"--yeniden"}},
      {{"--yeniden"}, {"--yeniden"}},
      {{"--port", "17157", "--sunucu-yok"}, {"--yeniden", "--port", "17157", "--sunucu-yok"}},
      {{"--sunucu", "127.0.0.1:9", "--pano-kapali", "--port", "+7071"},
       {"--yeniden", "--port", "+7071", "--sunucu", "127.0.0.1:9", "--pano-kapali"}},
      {{"--hedef", "123 456 789", "--arka", "--devam", "/tmp/d.json", "--sinama", "--sentetik"},
       {"--yeniden", "--sinama", "--sentetik"}},
      {{"--port", "1", "--port", "2"}, {"--yeniden", "--port", "1"}},
      {{"--port"}, {"--yeniden"}},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(yeniden_bayraklari(s.args), s.beklenen) << ::testing::PrintToString(s.args);
    EXPECT_EQ(bayraklari_oku(s.args).yeniden, s.beklenen);
  }
}

// Signing out from the account menu wipes what the person typed into the locked book's
// card and closes a dialog that held a secret; a sign-in result for another person does
// the same, while one for the same person keeps the fields.
TEST(Mesajlar, CikisVeHesapDegisimiSirlariSiler) {
  Pencere p;
  Arayuz& a = *p.a;
  const auto hesap = [](std::string eposta) {
    pelovard::hesap::Hesap h;
    h.belge.firma_id = "f1";
    h.belge.firma = "Firma";
    h.belge.kullanici = pelovard::hesap::Kullanici{"Ayşe Kaya", std::move(eposta)};
    return h;
  };
  a.hesap = hesap("ayse@ornek.com");
  pelovard::defter::Defter d;
  d.kasa = {true, true, false};
  a.defter = d;
  a.gorunum = Gorunum::Tum{};
  const auto tikla = [&](ImVec2 n) {
    p.h.fare(n);
    p.kare();
    p.h.dugme(0, true);
    p.kare();
    p.h.dugme(0, false);
    p.kare();
    return p.kare();
  };
  KareSonucu k = p.kare();
  k = p.kare();
  // The field sits left of the card's "Aç".
  const auto* ac = destek::bul(k, "Aç");
  ASSERT_TRUE(ac) << "the locked card is not drawn";
  tikla({ac->konum.x - 120, ac->konum.y + 4});
  p.h.yazi("gizli-kasa-1");
  p.kare();
  p.kare();
  ASSERT_EQ(a.kasa_sifresi, "gizli-kasa-1");
  a.pencere = pencereler::Pencere::KasaSifresi{"eski-sifre", "", std::nullopt, false};

  // Another person's sign-in arrives: the fields and the dialog go.
  p.uygula(Mesaj::Giris{std::optional<pelovard::hesap::Hesap>(hesap("mehmet@ornek.com"))});
  EXPECT_TRUE(a.kasa_sifresi.empty());
  EXPECT_FALSE(a.pencere);
  // The same person again: nothing typed is lost.
  a.kasa_sifresi = "yine";
  p.uygula(Mesaj::Giris{std::optional<pelovard::hesap::Hesap>(hesap("mehmet@ornek.com"))});
  EXPECT_EQ(a.kasa_sifresi, "yine");

  // Sign-out through the account menu.
  a.sube_sifresi = "sube-gizli";
  k = p.kare();
  const auto* avatar = destek::bul(k, "AK");
  ASSERT_TRUE(avatar);
  tikla({avatar->konum.x + 3, avatar->konum.y + 3});
  const auto cikis = destek::menu_ogesi(p.h, [&](Kit& kt) { a.ui(kt); }, "Çıkış yap");
  ASSERT_TRUE(cikis) << "the account menu did not open";
  tikla(*cikis);
  EXPECT_FALSE(a.hesap);
  EXPECT_TRUE(a.kasa_sifresi.empty());
  EXPECT_TRUE(a.sube_sifresi.empty());
}
