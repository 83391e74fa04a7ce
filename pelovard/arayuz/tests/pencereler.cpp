// The dialogs without a window: the frame's close and busy rules, where a book job's
// result goes, and each dialog driven as a person would (clicks on what it drew, keys,
// typed text), with the book jobs it starts recorded instead of run.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/sistem.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using pelovard::defter::Tur;

namespace {

struct Is {
  std::uint64_t no;
  DefterIsi is;
};

// A window state in a private home whose dialogs' book jobs are recorded.
struct Masa {
  destek::GeciciEv ev;
  Basliksiz h;
  std::vector<Is> isler;
  int kisi_istekleri = 0;
  std::optional<std::string> secilecek;  // what the file dialog answers
  std::unique_ptr<Arayuz> a;
  KareSonucu son;

  Masa() {
    Dis dis;
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    dis.pano = [](const std::string&) {};
    dis.defter_isi = [this](std::uint64_t no, DefterIsi is) { isler.push_back({no, std::move(is)}); };
    dis.kisileri_yukle = [this] { ++kisi_istekleri; };
    dis.csv_sec = [this]() -> cekirdek::Sonuc<std::optional<std::string>> { return secilecek; };
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
  }
  void ac(Pencere p) {
    a->pencere = std::move(p);
    kare();
    kare();  // the auto-sized modal takes its size in the second frame
  }
  KareSonucu& kare() {
    son = h.kare([this](Kit& k) { a->ui(k); });
    return son;
  }
  // The dialog is drawn last: its text is the last one that matches.
  const CizilenYazi* yazi(std::string_view metin) const {
    for (auto it = son.yazilar.rbegin(); it != son.yazilar.rend(); ++it) {
      if (it->metin == metin) return &*it;
    }
    return nullptr;
  }
  bool var(std::string_view metin) const { return yazi(metin) != nullptr; }
  // A click on a drawn text (or `dy` below it, where its field is).
  void tikla(std::string_view metin, float dy = 0, float dx = 0) {
    kare();  // an auto-sized dialog settles its height (and so its place) a frame late
    const CizilenYazi* y = yazi(metin);
    ASSERT_TRUE(y) << "çizilmedi: " << metin;
    h.tikla({y->konum.x + 3 + dx, y->konum.y + 5 + dy}, [this](Kit& k) { a->ui(k); });
    kare();
  }
  void tus(int kod) {
    h.tus(kod);
    kare();
    kare();
  }
  void yaz(std::string_view metin) {
    h.yazi(metin);
    kare();
  }
  template <class T>
  T* acik() {
    return a->pencere ? std::get_if<T>(&*a->pencere) : nullptr;
  }
  // Frames until `kosul` holds (a job's answer came); false after 20 s.
  template <class F>
  bool olana_dek(F kosul) {
    const auto bitis = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (kare(); !kosul(); kare()) {
      if (std::chrono::steady_clock::now() > bitis) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The CSV form once its file has been read.
  const CsvForm* okunan_csv() {
    const bool okundu = olana_dek([this] {
      const auto* c = acik<Pencere::Csv>();
      return c && !c->form.okunuyor;
    });
    return okundu ? &acik<Pencere::Csv>()->form : nullptr;
  }
};

std::string dokuz_s() {
  std::string s;
  for (int i = 0; i < 9; ++i) s += "ş";
  return s;
}

}  // namespace

TEST(PencereCercevesi, KapatmaKurallari) {
  struct Durum {
    const char* ad;
    Pencere pencere;
    bool escape_kapatir;
  };
  Pencere::KasaSifresi mesgul_kasa;
  mesgul_kasa.mesgul = true;
  Durum durumlar[] = {
      {"boş kasa şifresi", Pencere::KasaSifresi{}, true},
      {"meşgul kasa şifresi", mesgul_kasa, false},
      {"silme onayı", Pencere::Sil{Silinecek::Kayit{"k1", "Kasa"}}, false},
      {"etiketler", Pencere::Etiketler{}, true},
  };
  for (auto& d : durumlar) {
    for (int jest = 0; jest < 2; ++jest) {
      Masa m;
      m.ac(d.pencere);
      ASSERT_TRUE(m.a->pencere) << d.ad;
      if (jest == 0) {
        m.tus(GLFW_KEY_ESCAPE);
      } else {
        m.h.tikla({5, 5}, [&](Kit& k) { m.a->ui(k); });  // the backdrop, far from the dialog
        m.kare();
      }
      EXPECT_EQ(!m.a->pencere, d.escape_kapatir) << d.ad << (jest ? " dışarı tıklama" : " Escape");
    }
  }
  // "Vazgeç" closes also a busy dialog, and the delete confirmation.
  for (Pencere p : {Pencere(mesgul_kasa), Pencere(Pencere::Sil{Silinecek::Kayit{"k1", "Kasa"}})}) {
    Masa m;
    m.ac(p);
    m.tikla("Vazgeç");
    EXPECT_FALSE(m.a->pencere);
  }
}

TEST(PencereCercevesi, AcikListeyleEscapeKapatmaz) {
  Masa m;
  pelovard::defter::Defter d;
  d.gruplar.push_back({"g1", "Merkez", 1, std::nullopt});
  m.a->defter = d;
  m.ac(Pencere::Kayit{KayitForm::yeni(std::nullopt, std::nullopt)});
  // The branch combo shows its preview; open its list.
  const CizilenYazi* baslik = m.yazi("Şube");
  ASSERT_TRUE(baslik);
  m.h.tikla({baslik->konum.x + 40, baslik->konum.y + 26}, [&](Kit& k) { m.a->ui(k); });
  m.kare();
  ASSERT_TRUE(m.var("Merkez")) << "liste açılmadı";
  m.tus(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(m.a->pencere);
  // Choosing from the list sets the branch; the dialog stays.
  m.tikla("Merkez");
  ASSERT_TRUE(m.acik<Pencere::Kayit>());
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.grup_id, "g1");
}

TEST(PencereCercevesi, HataYalnizHataAlaniOlanlara) {
  struct Durum {
    Pencere p;
    bool alir;
  };
  Pencere::KasaSifresi kasa;
  kasa.mesgul = true;
  Pencere::Gozetimsiz goz;
  goz.mesgul = true;
  Durum durumlar[] = {
      {Pencere::Kayit{KayitForm::yeni(std::nullopt, std::nullopt)}, true},
      {Pencere::Sube{}, true},
      {kasa, true},
      {Pencere::Csv{}, true},
      {Pencere::Mdm{}, true},
      {Pencere::Etiketler{}, true},
      {goz, true},
      {Pencere::NumaraYenile{}, false},
      {Pencere::GorunenAd{"Ofis"}, false},
      {Pencere::Sil{Silinecek::Kayit{"k", "K"}}, false},
      {Pencere::SifreliBaglan{}, false},
  };
  for (auto& d : durumlar) {
    Pencere p = d.p;
    const std::size_t tur = p.index();
    p.is = 7;
    p.hata("olmadı");
    EXPECT_EQ(p.index(), tur);
    EXPECT_EQ(!p.mesgul() || std::holds_alternative<Pencere::Sil>(p), true) << tur;
    EXPECT_EQ(p.is, d.alir ? 0u : 7u) << tur;
    if (auto* g = std::get_if<Pencere::GorunenAd>(&p)) {
      EXPECT_EQ(g->ad, "Ofis");
    }
    if (auto* k = std::get_if<Pencere::KasaSifresi>(&p)) {
      EXPECT_EQ(k->hata, "olmadı");
    }
  }
}

// A book job's result closes or reaches only the dialog that started it; any other
// result goes to the page.
TEST(PencereCercevesi, DefterSonucuBaslatanPencereye) {
  Masa m;
  m.ac(Pencere::KasaSifresi{std::string(10, 'a'), std::string(10, 'a'), std::nullopt, false});
  m.tikla("Değiştir");
  ASSERT_EQ(m.isler.size(), 1u);
  EXPECT_EQ(m.isler[0].is, DefterIsi(DefterIsi::KasaKur{std::string(10, 'a')}));
  ASSERT_TRUE(m.acik<Pencere::KasaSifresi>());
  EXPECT_TRUE(m.acik<Pencere::KasaSifresi>()->mesgul);
  const std::uint64_t no = m.isler[0].no;
  EXPECT_EQ(m.a->pencere->is, no);

  // Another job's error: the page shows it, the dialog keeps waiting.
  m.a->mesaj_uygula(Mesaj::Defter{std::unexpected("başka iş"), no + 100}, m.h.kit());
  EXPECT_EQ(m.a->defter_hatasi, "başka iş");
  EXPECT_TRUE(m.acik<Pencere::KasaSifresi>()->mesgul);
  // Its own error: in the dialog, not busy any more, the typed text kept.
  m.a->mesaj_uygula(Mesaj::Defter{std::unexpected("Kasa kurulamadı"), no}, m.h.kit());
  ASSERT_TRUE(m.acik<Pencere::KasaSifresi>());
  EXPECT_EQ(m.acik<Pencere::KasaSifresi>()->hata, "Kasa kurulamadı");
  EXPECT_FALSE(m.acik<Pencere::KasaSifresi>()->mesgul);
  EXPECT_EQ(m.acik<Pencere::KasaSifresi>()->sifre, std::string(10, 'a'));
  m.kare();
  EXPECT_TRUE(m.var("Kasa kurulamadı"));

  // Try again, give up with "Vazgeç", open the tags dialog and save there: the first
  // job's success must not close the second dialog.
  m.tikla("Değiştir");
  m.tikla("Vazgeç");
  EXPECT_FALSE(m.a->pencere);
  const std::uint64_t birinci = m.isler.back().no;
  m.ac(Pencere::Etiketler{});
  m.tikla("Kaydet");
  const std::uint64_t ikinci = m.isler.back().no;
  ASSERT_NE(birinci, ikinci);
  m.a->mesaj_uygula(Mesaj::Defter{pelovard::defter::Defter{}, birinci}, m.h.kit());
  ASSERT_TRUE(m.acik<Pencere::Etiketler>());
  EXPECT_TRUE(m.acik<Pencere::Etiketler>()->mesgul);
  m.a->mesaj_uygula(Mesaj::Defter{pelovard::defter::Defter{}, ikinci}, m.h.kit());
  EXPECT_FALSE(m.a->pencere);
  EXPECT_TRUE(m.a->defter);

  // The delete confirmation starts no job: an error arriving meanwhile is the page's.
  m.ac(Pencere::Sil{Silinecek::Kayit{"k", "K"}});
  m.a->mesaj_uygula(Mesaj::Defter{std::unexpected("silinemedi"), 0}, m.h.kit());
  EXPECT_TRUE(m.acik<Pencere::Sil>());
  EXPECT_EQ(m.a->defter_hatasi, "silinemedi");
}

TEST(KayitPenceresi, PortMetni) {
  const std::pair<const char*, std::optional<std::uint16_t>> durumlar[] = {
      {"+22", 22},        {" 3389 ", 3389},    {"65535", 65535},     {"70000", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"2 2", std::nullopt},   {"++2", std::nullopt},
  };
  for (const auto& [metin, port] : durumlar) EXPECT_EQ(port_coz(metin), port) << metin;
}

TEST(KayitPenceresi, TurDegisimiVeKayit) {
  Masa m;
  pelovard::defter::KayitIcerik c;
  c.ad = "  Kasa  ";
  c.adres = " 123456789 ";
  c.sifre = "eski-sifre";
  c.not_ = "not 😀";
  m.ac(Pencere::Kayit{KayitForm::duzenle({"k1", c, std::nullopt})});
  EXPECT_TRUE(m.var("Kaydı düzenle · Şubesiz"));
  auto* f = &m.acik<Pencere::Kayit>()->form;
  EXPECT_EQ(f->sifre, "eski-sifre");
  m.tikla("Uzak Masaüstü");
  f = &m.acik<Pencere::Kayit>()->form;
  EXPECT_EQ(f->icerik.tur, Tur::Rdp);
  EXPECT_EQ(f->port, "3389");
  EXPECT_TRUE(m.var("Port"));
  f->port = "2222";
  m.tikla("SSH");
  f = &m.acik<Pencere::Kayit>()->form;
  EXPECT_EQ(f->port, "22");
  f->icerik.kullanici = "root";
  // An RDP or SSH entry never carries a password.
  EXPECT_FALSE(kaydedilecek(*f).sifre);
  EXPECT_EQ(kaydedilecek(*f).port, 22);
  m.tikla("Pelo Vard");
  f = &m.acik<Pencere::Kayit>()->form;
  EXPECT_EQ(f->port, "");
  m.tikla("Kaydet");
  ASSERT_EQ(m.isler.size(), 1u);
  const auto& k = std::get<DefterIsi::KayitKaydet>(m.isler[0].is);
  EXPECT_EQ(k.id, "k1");
  EXPECT_EQ(k.icerik.ad, "Kasa");
  EXPECT_EQ(k.icerik.adres, "123456789");
  EXPECT_FALSE(k.icerik.port);
  EXPECT_FALSE(k.icerik.kullanici);
  EXPECT_EQ(k.icerik.sifre, "eski-sifre");
  EXPECT_EQ(k.icerik.not_, "not 😀");
  // Busy: Escape does nothing.
  m.tus(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(m.acik<Pencere::Kayit>());
}

TEST(KayitPenceresi, BosAdVeBoslukKullanici) {
  KayitForm f = KayitForm::yeni(std::nullopt, std::nullopt);
  f.icerik.ad = "   ";
  f.icerik.adres = "1.2.3.4";
  EXPECT_FALSE(kaydedilebilir(f));
  f.icerik.ad = "a";
  EXPECT_TRUE(kaydedilebilir(f));
  f.icerik.tur = Tur::Ssh;
  f.sifre = "x";
  f.port = "70000";
  EXPECT_FALSE(kaydedilecek(f).sifre);
  EXPECT_FALSE(kaydedilecek(f).port);
  // A user name of spaces typed into the field becomes none.
  Masa m;
  m.ac(Pencere::Kayit{f});
  m.tikla("Kullanıcı adı (isteğe bağlı)", 24);
  m.yaz("   ");
  EXPECT_FALSE(m.acik<Pencere::Kayit>()->form.icerik.kullanici);
  m.yaz("kök");
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.kullanici, "   kök");
}

// Characters beyond U+FFFF survive an edit through the 16-bit field.
TEST(KayitPenceresi, BmpDisiKarakterlerKorunur) {
  std::vector<char32_t> tablo;
  const std::string metin = "Kasa 😀 \xEE\x80\x80 𝄞 😀";  // with a private-use U+E000 of its own
  const auto g = bmp_ye(metin, tablo);
  ASSERT_TRUE(g);
  EXPECT_EQ(tablo.size(), 3u);
  EXPECT_EQ(bmp_den(*g, tablo), metin);

  Masa m;
  pelovard::defter::KayitIcerik c;
  c.ad = "Kasa 😀";
  c.adres = "123456789";
  m.ac(Pencere::Kayit{KayitForm::duzenle({"k1", c, std::nullopt})});
  m.tikla("Ad", 24);
  m.tus(GLFW_KEY_END);
  m.yaz("x");
  const auto& ad = m.acik<Pencere::Kayit>()->form.icerik.ad;
  EXPECT_EQ(ad, "Kasa 😀x");
  EXPECT_EQ(ad.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(KayitPenceresi, EtiketSirasi) {
  Masa m;
  pelovard::defter::Defter d;
  d.etiketler = {{"Sunucu", pelovard::defter::Renk::Sari}, {"Acil", pelovard::defter::Renk::Kirmizi}};
  m.a->defter = d;
  pelovard::defter::KayitIcerik c;
  c.etiketler = {"sunucu"};
  m.ac(Pencere::Kayit{KayitForm::yeni(std::nullopt, c)});
  // Another case of a book tag: its colour, and the book tag still offered.
  EXPECT_TRUE(m.var("sunucu  ×"));
  EXPECT_TRUE(m.var("+ Sunucu"));
  m.tikla("+ Acil");
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.etiketler, (std::vector<std::string>{"sunucu", "Acil"}));
  m.tikla("sunucu  ×");
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.etiketler, (std::vector<std::string>{"Acil"}));
  // A new tag counts only with Enter. The field follows the last chip.
  const float alana = tema::olc(tema::duz("+ Sunucu", 12)).x + 11 + 6 + 20;
  m.tikla("+ Sunucu", 0, alana);
  m.yaz(" Depo ");
  m.tikla("Ad");  // elsewhere: no Enter
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.etiketler.size(), 1u);
  m.tikla("+ Sunucu", 0, alana);
  m.tus(GLFW_KEY_ENTER);
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.etiketler, (std::vector<std::string>{"Acil", "Depo"}));
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.yeni_etiket, "");
  EXPECT_TRUE(m.isler.empty());
}

// A tag longer than the dialog is wide: its chip ends in "…" before the "×" and stays
// inside the dialog; a click on it still takes that tag out.
TEST(KayitPenceresi, UzunEtiketKisalir) {
  Masa m;
  m.a->defter = pelovard::defter::Defter{};
  pelovard::defter::KayitIcerik c;
  std::string uzun;
  for (int i = 0; i < 12; ++i) uzun += "Çok uzun etiket ";
  c.etiketler = {uzun, "kısa"};
  m.ac(Pencere::Kayit{KayitForm::yeni(std::nullopt, c)});
  const CizilenYazi* cip = nullptr;
  for (const auto& y : m.son.yazilar) {
    if (y.metin.starts_with("Çok uzun") && y.metin.ends_with("  ×")) cip = &y;
  }
  ASSERT_TRUE(cip);
  EXPECT_NE(cip->metin.find("…  ×"), std::string::npos) << cip->metin;
  ImFont* f = m.h.kit().yazilar().al(cip->aile, cip->boyut);
  const float sag = cip->konum.x + f->CalcTextSizeA(cip->boyut, 1e9f, 0, cip->metin.c_str()).x;
  const ImGuiWindow* pencere = nullptr;
  for (const ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && (w->Flags & ImGuiWindowFlags_Modal)) pencere = w;
  }
  ASSERT_TRUE(pencere);
  EXPECT_LE(sag, pencere->Pos.x + pencere->Size.x) << "çip pencereden taşıyor";
  EXPECT_TRUE(m.var("kısa  ×"));
  const std::string metin = cip->metin;
  m.tikla(metin);
  EXPECT_EQ(m.acik<Pencere::Kayit>()->form.icerik.etiketler, (std::vector<std::string>{"kısa"}));
}

TEST(SifrePencereleri, OnKarakterKurali) {
  const std::string on_s = dokuz_s() + "ş";
  struct Durum {
    std::string sifre, tekrar;
    bool gecerli;
  };
  const Durum durumlar[] = {
      {on_s, on_s, true},
      {dokuz_s(), dokuz_s(), false},  // 18 bytes, 9 characters
      {"abcdefghij", "abcdefghiJ", false},
      {" abcdefghi", " abcdefghi", true},
      {" abcdefghi", "abcdefghi", false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(sifre_gecerli(d.sifre, d.tekrar), d.gecerli) << d.sifre;

  // Typed into the fields: ten "ş" enable the button, nine do not; Enter starts nothing.
  for (bool on : {false, true}) {
    Masa m;
    m.ac(Pencere::KasaSifresi{});
    m.tikla("Yeni kasa şifresi (en az 10 karakter)", 24);
    m.yaz(on ? on_s : dokuz_s());
    m.tikla("Yeniden", 24);
    m.yaz(on ? on_s : dokuz_s());
    m.tus(GLFW_KEY_ENTER);
    EXPECT_TRUE(m.isler.empty());
    m.tikla("Değiştir");
    EXPECT_EQ(m.isler.size(), on ? 1u : 0u);
    if (on) {
      EXPECT_EQ(m.isler[0].is, DefterIsi(DefterIsi::KasaKur{on_s}));
    }
  }
  for (bool on : {false, true}) {
    Masa m;
    Pencere::Sube s;
    s.ad = "Kadıköy";
    s.ozel = true;
    s.sifre = s.sifre_tekrar = on ? on_s : dokuz_s();
    s.kisiler = std::vector<Pencere::Sube::Kisi>{};
    m.ac(s);
    m.tikla("Kaydet");
    EXPECT_EQ(m.isler.size(), on ? 1u : 0u);
  }
}

TEST(SubePenceresi, OzelSubeVeKisiler) {
  Masa m;
  m.ac(Pencere::Sube{});
  EXPECT_TRUE(m.var("Şube ekle"));
  m.tikla("Ad", 24);
  m.yaz("  Depo  ");
  // Ticking, unticking and ticking again asks for the people once the list arrived.
  auto* s = m.acik<Pencere::Sube>();
  const char* kutu = "Özel şube: yalnız seçtiğim kişiler görsün";
  m.tikla(kutu);
  s = m.acik<Pencere::Sube>();
  ASSERT_TRUE(s->ozel);
  EXPECT_EQ(m.kisi_istekleri, 1);
  m.a->mesaj_uygula(
      Mesaj::Kisiler{std::vector<FirmaKisisi>{{"p1", "Ayşe", true}, {"p2", "Mehmet", false}, {"p3", "Zeynep", false}}},
      m.h.kit());
  m.acik<Pencere::Sube>()->ozel = false;
  m.kare();
  m.tikla(kutu);
  EXPECT_TRUE(m.acik<Pencere::Sube>()->ozel);
  EXPECT_EQ(m.kisi_istekleri, 1);
  m.kare();
  EXPECT_TRUE(m.var("Ayşe (siz)"));
  EXPECT_TRUE(
      m.var("Özel şube kendi şifresiyle kilitlenir; şifreyi yalnız seçtiğiniz kişilere verin. Firma "
            "yöneticisi de şifreyi bilmeden açamaz."));
  s = m.acik<Pencere::Sube>();
  (*s->kisiler)[2].secili = true;
  (*s->kisiler)[0].secili = true;
  s->sifre = s->sifre_tekrar = "0123456789";
  m.kare();
  m.tikla("Kaydet");
  ASSERT_EQ(m.isler.size(), 1u);
  EXPECT_EQ(m.isler[0].is, DefterIsi(DefterIsi::OzelGrupEkle{"Depo", "0123456789", {"p3"}}));

  // The other modes.
  Pencere::Sube ad_degis{"Eski", "", "", "g1", std::nullopt, std::nullopt, false, false};
  EXPECT_EQ(sube_isi(ad_degis), DefterIsi(DefterIsi::GrupKaydet{"g1", "Eski"}));
  Pencere::Sube uyeler{"Eski", "0123456789", "0123456789", "g1", std::nullopt, std::nullopt, true, false};
  EXPECT_TRUE(sube_kaydedilebilir(uyeler));
  uyeler.ad = "  ";  // the name is not part of this mode
  EXPECT_TRUE(sube_kaydedilebilir(uyeler));
  EXPECT_EQ(sube_isi(uyeler), DefterIsi(DefterIsi::GrupKasaDegistir{"g1", "0123456789", {}}));
  Pencere::Sube bos{"   ", "", "", std::nullopt, std::nullopt, std::nullopt, false, false};
  EXPECT_FALSE(sube_kaydedilebilir(bos));
}

TEST(SilPenceresi, MetinlerVeEylem) {
  struct Durum {
    Silinecek s;
    const char* baslik;
    const char* aciklama;
  };
  const Durum durumlar[] = {
      {Silinecek::Kayit{"k1", "Kasa"}, "“Kasa” silinsin mi?", "Adres defterinden herkes için silinir."},
      {Silinecek::Sube{"g1", "Depo", true}, "“Depo” şubesi silinsin mi?", "Özel şubedeki kayıtlar da silinir."},
      {Silinecek::Sube{"g2", "Ofis", false}, "“Ofis” şubesi silinsin mi?",
       "Şubedeki kayıtlar silinmez, \"Şubesiz\" altında kalır."},
  };
  for (const auto& d : durumlar) {
    Masa m;
    m.ac(Pencere::Sil{d.s});
    EXPECT_TRUE(m.var(d.baslik));
    EXPECT_TRUE(m.var(d.aciklama));
    std::vector<Eylem> ey;
    Renkler r = Renkler::yap(false);
    // Press "Sil" and watch the actions of that frame.
    const CizilenYazi* sil = m.yazi("Sil");
    ASSERT_TRUE(sil);
    m.h.fare({sil->konum.x + 3, sil->konum.y + 5});
    m.h.kare([&](Kit& k) { pencereler::ciz(*m.a, k, r, ey); });
    m.h.dugme(0, true);
    m.h.kare([&](Kit& k) { pencereler::ciz(*m.a, k, r, ey); });
    m.h.dugme(0, false);
    m.h.kare([&](Kit& k) { pencereler::ciz(*m.a, k, r, ey); });
    ASSERT_EQ(ey.size(), 1u);
    if (const auto* k = std::get_if<Silinecek::Kayit>(&d.s)) {
      EXPECT_EQ(std::get<Eylem::KayitSil>(ey[0]).id, k->id);
    } else {
      EXPECT_EQ(std::get<Eylem::GrupSil>(ey[0]).id, std::get<Silinecek::Sube>(d.s).id);
    }
    EXPECT_FALSE(m.a->pencere);
  }
}

TEST(EtiketPenceresi, DuzenleVeKaydet) {
  Masa m;
  Pencere::Etiketler e;
  e.etiketler = {{"Ofis", pelovard::defter::Renk::Mavi}, {"Ev", pelovard::defter::Renk::Yesil}};
  m.ac(e);
  // "Sil" on the first tag, then "Vazgeç": nothing is saved.
  m.tikla("Sil");
  EXPECT_EQ(m.acik<Pencere::Etiketler>()->etiketler.size(), 1u);
  m.tikla("Vazgeç");
  EXPECT_TRUE(m.isler.empty());

  m.ac(e);
  auto* d = m.acik<Pencere::Etiketler>();
  d->etiketler[0].ad = "   ";
  d->etiketler[1].ad = " Ev ";
  d->yeni = "  Depo ";
  d->renk = pelovard::defter::Renk::Mor;
  m.kare();
  m.tikla("Ekle");
  d = m.acik<Pencere::Etiketler>();
  EXPECT_EQ(d->yeni, "");
  EXPECT_EQ(d->renk, pelovard::defter::Renk::Mor);
  m.tikla("Kaydet");
  ASSERT_EQ(m.isler.size(), 1u);
  EXPECT_EQ(m.isler[0].is, DefterIsi(DefterIsi::EtiketleriKaydet{
                               {{" Ev ", pelovard::defter::Renk::Yesil}, {"Depo", pelovard::defter::Renk::Mor}}}));
}

TEST(IceAktarma, CsvOnizlemeVeSayilar) {
  Masa m;
  const auto yol = m.ev.veri() / "liste.CSV";
  std::filesystem::create_directories(yol.parent_path());
  std::ofstream(yol, std::ios::binary) << "\xEF\xBB\xBF\xEF\xBB\xBF"
                                          "ad;şube;numara\n"
                                          "Kasa 1;Merkez;123456789\n"
                                          "Kasa \xFF;Depo;223456789\n"
                                          "Yazıcı;;323456789\n"
                                          "Kasa 3;Merkez;423456789\n"
                                          "Kasa 4;Depo;523456789\n";

  // Dropped on the window over another dialog: the import dialog replaces it and
  // reads the file on a job.
  m.ac(Pencere::Etiketler{});
  m.h.birak(std::vector<std::string>{yol.string()});
  m.kare();
  ASSERT_TRUE(m.acik<Pencere::Csv>());
  const CsvForm* okunan = m.okunan_csv();
  ASSERT_TRUE(okunan);
  const CsvForm f = *okunan;
  ASSERT_FALSE(f.hata) << *f.hata;
  ASSERT_EQ(f.satirlar.size(), 5u);
  EXPECT_EQ(f.satirlar[0].second.ad, "Kasa 1");
  EXPECT_EQ(f.satirlar[1].second.ad, "Kasa \xEF\xBF\xBD");
  m.kare();
  EXPECT_TRUE(m.var("5 kayıt, 2 şube bulundu."));
  EXPECT_TRUE(m.var("PV · Kasa 1 · 123456789 · Merkez"));
  EXPECT_TRUE(m.var("PV · Yazıcı · 323456789 "));
  EXPECT_TRUE(m.var("PV · Kasa 3 · 423456789 · Merkez"));
  EXPECT_FALSE(m.var("PV · Kasa 4 · 523456789 · Depo"));
  m.tikla("5 kaydı ekle");
  ASSERT_EQ(m.isler.size(), 1u);
  EXPECT_EQ(std::get<DefterIsi::TopluEkle>(m.isler[0].is).satirlar, f.satirlar);

  // While the import runs another file can be chosen: a new idle form that no longer
  // waits for the first import.
  const auto bozuk = m.ev.veri() / "bozuk.csv";
  std::ofstream(bozuk, std::ios::binary) << "x;y\n1;2\n";
  m.secilecek = bozuk.string();
  m.tikla("Dosya seç…");
  ASSERT_TRUE(m.acik<Pencere::Csv>());
  EXPECT_FALSE(m.acik<Pencere::Csv>()->form.mesgul);
  EXPECT_EQ(m.a->pencere->is, 0u);
  ASSERT_TRUE(m.okunan_csv());
  EXPECT_TRUE(m.acik<Pencere::Csv>()->form.hata);
  m.kare();
  EXPECT_TRUE(m.var("0 kaydı ekle"));
  // Cancelling the file dialog keeps the form.
  m.secilecek.reset();
  m.tikla("Dosya seç…");
  EXPECT_EQ(m.acik<Pencere::Csv>()->form.yol, bozuk.string());

  m.secilecek = (m.ev.veri() / "yok.csv").string();
  m.tikla("Dosya seç…");
  ASSERT_TRUE(m.okunan_csv());
  EXPECT_EQ(m.acik<Pencere::Csv>()->form.hata, *m.secilecek + " açılamadı: No such file or directory");
}

// What a file can make the window hold or wait for: a FIFO picked in the dialog is
// refused (the window goes on drawing), and so are a file over 16 MB and one with too
// many rows or too long a cell; a file just within the bounds is read.
TEST(IceAktarma, CsvSinirlari) {
  Masa m;
  const auto dizin = m.ev.veri();
  std::filesystem::create_directories(dizin);
  const auto fifo = dizin / "boru.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto buyuk = dizin / "buyuk.csv";
  std::ofstream(buyuk).close();
  std::filesystem::resize_file(buyuk, (16 << 20) + 1);
  const auto satirlar = [&](const char* ad, std::size_t n) {
    const auto p = dizin / ad;
    std::ofstream f(p, std::ios::binary);
    f << "ad,numara\n";
    for (std::size_t i = 0; i < n; ++i) f << "a,1\n";
    return p;
  };
  const auto sinirda = satirlar("sinirda.csv", 100'000);
  const auto cok = satirlar("cok.csv", 100'001);
  const auto uzun = dizin / "uzun.csv";
  std::ofstream(uzun, std::ios::binary) << "ad,numara\n" << std::string(4097, 'x') << ",1\n";
  struct Durum {
    std::filesystem::path yol;
    std::optional<std::string> hata;  // none: read
  };
  const Durum durumlar[] = {
      {fifo, fifo.string() + " bir dosya değil; yalnızca dosyalar içe aktarılır"},
      {buyuk, "Dosya çok büyük (en çok 16 MB)"},
      {cok, "CSV'de 100000 satırdan fazlası var"},
      {uzun, "2. satır: bir hücre 4096 bayttan uzun"},
      {sinirda, std::nullopt},
  };
  m.ac(Pencere::Csv{});
  for (const auto& d : durumlar) {
    m.secilecek = d.yol.string();
    m.tikla("Dosya seç…");
    const CsvForm* f = m.okunan_csv();
    ASSERT_TRUE(f) << d.yol;
    EXPECT_EQ(f->hata, d.hata) << d.yol;
    if (!d.hata) {
      EXPECT_EQ(f->satirlar.size(), 100'000u);
    }
  }
}

// A file a spreadsheet saved in Turkish Windows-1254, chosen in the dialog: the letters
// and the branch column come through, the preview says how the file was read; a UTF-16
// file says so instead of asking for columns.
TEST(IceAktarma, TurkceWindowsCsvOnizlemesi) {
  Masa m;
  const auto dizin = m.ev.veri();
  std::filesystem::create_directories(dizin);
  const auto cp = dizin / "excel.csv";
  std::ofstream(cp, std::ios::binary) << "Ad;Numara;\xDEube\r\n"
                                         "\xDEi\xFEli Kasa;123456789;\xDEi\xFEli\r\n"
                                         "G\xFCne\xFEli Depo;223456789;\xDDkitelli\r\n";
  const auto u16 = dizin / "unicode.csv";
  std::ofstream(u16, std::ios::binary) << std::string("\xFF\xFE" "a\0d\0,\0n\0u\0m\0a\0r\0a\0\n\0", 22);
  m.ac(Pencere::Csv{});
  m.secilecek = cp.string();
  m.tikla("Dosya seç…");
  const CsvForm* f = m.okunan_csv();
  ASSERT_TRUE(f);
  ASSERT_FALSE(f->hata) << *f->hata;
  ASSERT_EQ(f->satirlar.size(), 2u);
  EXPECT_EQ(f->satirlar[0].second.ad, "Şişli Kasa");
  EXPECT_EQ(f->satirlar[1].first, "İkitelli");
  m.kare();
  EXPECT_TRUE(m.var("2 kayıt, 2 şube bulundu."));
  EXPECT_TRUE(m.var("PV · Şişli Kasa · 123456789 · Şişli"));
  std::string cizilen;
  for (const auto& y : m.son.yazilar) cizilen += y.metin + " ";
  EXPECT_NE(cizilen.find("Windows-1254"), std::string::npos) << cizilen;
  EXPECT_TRUE(m.var("2 kaydı ekle"));

  m.secilecek = u16.string();
  m.tikla("Dosya seç…");
  f = m.okunan_csv();
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->hata);
  EXPECT_NE(f->hata->find("UTF-16"), std::string::npos) << *f->hata;
  m.kare();
  cizilen.clear();
  for (const auto& y : m.son.yazilar) cizilen += y.metin + " ";
  EXPECT_EQ(cizilen.find("Windows-1254"), std::string::npos) << "eski dosyanın notu kaldı";
}

TEST(IceAktarma, MdmOzetleri) {
  using pelovard::defter::KayitIcerik;
  struct Durum {
    std::vector<Aday> adaylar;
    std::uint32_t toplam;
    const char* ozet;
    const char* dugme;
  };
  const Durum durumlar[] = {
      {{},
       0,
       "Pelo MDM'de Pelo Vard numarası bildiren bilgisayar yok. Bilgisayarlarda Pelo Vard açık olmalı.",
       "0 bilgisayarı ekle"},
      {{}, 3, "3 bilgisayarın hepsi zaten adres defterinde.", "0 bilgisayarı ekle"},
      {{{"", {Tur::Vard, "PC1", "123456789"}}, {"Ankara", {Tur::Vard, "PC2", "223456789"}}},
       5,
       "5 bilgisayardan 2 yenisi, 2 şubeye eklenecek.",
       "2 bilgisayarı ekle"},
  };
  for (const auto& d : durumlar) {
    Masa m;
    Pencere::Mdm p;
    p.yukleniyor = true;
    m.ac(p);
    EXPECT_FALSE(m.var(d.ozet));
    m.a->mesaj_uygula(Mesaj::Mdm{std::pair(d.adaylar, d.toplam)}, m.h.kit());
    m.kare();
    EXPECT_TRUE(m.var(d.ozet)) << d.ozet;
    EXPECT_TRUE(m.var(d.dugme));
    m.tikla(d.dugme);
    EXPECT_EQ(m.isler.size(), d.adaylar.empty() ? 0u : 1u);
  }
  Masa m;
  m.ac(Pencere::Mdm{{}, std::nullopt, 0, true, false});
  m.a->mesaj_uygula(Mesaj::Mdm{std::unexpected("Pelo MDM'e ulaşılamadı")}, m.h.kit());
  m.kare();
  EXPECT_TRUE(m.var("Pelo MDM'e ulaşılamadı"));
  EXPECT_FALSE(m.var("Pelo MDM'de Pelo Vard numarası bildiren bilgisayar yok. Bilgisayarlarda Pelo Vard açık olmalı."));
}

// Without a key store and without an open book vault nothing could keep the password:
// "Şifreyi kaydet" is off and greyed from the start, with the reason under it, and a
// click does not tick it.
TEST(SifreliBaglan, KaydedilemezseKutuKapaliVeNedeniYazili) {
  Masa m;
  ASSERT_FALSE(pelovard::sistem::veri_anahtari()) << "this test needs a process without a key store";
  // A saved password the host refused: the dialog asks for the password.
  m.a->dis().goruntuleyici = [](std::uint64_t, const std::string&, const std::string&, Postaci) {
    return cekirdek::Sonuc<void>{};
  };
  m.a->oturum_baslat("10.0.0.5", std::nullopt, "eski", false, std::nullopt, true);
  ASSERT_EQ(m.a->oturumlar.size(), 1u);
  m.a->mesaj_uygula(Mesaj::OturumBitti{m.a->oturumlar[0].id, "Şifre yanlış", cekirdek::OturumSonu::SifreYanlis},
                    m.h.kit());
  m.kare();
  m.kare();
  ASSERT_TRUE(m.acik<Pencere::SifreliBaglan>());
  EXPECT_FALSE(m.acik<Pencere::SifreliBaglan>()->kaydet);
  EXPECT_TRUE(m.var("Şifreyi kaydet"));
  bool neden = false;
  for (const auto& y : m.son.yazilar) neden |= y.metin.starts_with("Şifre kaydedilemez: anahtar deposuna");
  EXPECT_TRUE(neden);
  m.tikla("Şifreyi kaydet");
  m.tikla("Şifreyi kaydet", 0, -20);  // the box itself
  EXPECT_FALSE(m.acik<Pencere::SifreliBaglan>()->kaydet);
}

// The frame of every dialog: 22 below the button row as on the other three sides, and
// explanations whose wrapped lines keep the accents of one line off the next.
TEST(PencereCercevesi, AltPayVeSatirAraligi) {
  Masa m;
  m.ac(Pencere::Sil{Silinecek::Kayit{"k1", "Kasa"}});
  m.kare();
  const CizilenYazi* vazgec = m.yazi("Vazgeç");
  ASSERT_TRUE(vazgec);
  const ImGuiWindow* modal = nullptr;
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && (w->Flags & ImGuiWindowFlags_Modal)) modal = w;
  }
  ASSERT_TRUE(modal);
  // "Vazgeç" is centred on its 36-high button, which ends 22 above the dialog's edge.
  const tema::ZenginYazi y = tema::duz("Vazgeç", 13);
  const float dugme_alti = vazgec->konum.y - tema::orta_ust(y, 0) + 18;
  EXPECT_NEAR(modal->Pos.y + modal->Size.y - dugme_alti, 22, 1);

  // Three wrapped lines of capitals with dots and cedillas: the glyphs of a line end
  // above those of the next.
  std::vector<std::pair<float, float>> satirlar;
  m.h.kare([&](Kit&) {
    ImDrawList* l = ImGui::GetWindowDrawList();
    const int bas = l->VtxBuffer.Size;
    const tema::ZenginYazi ss = tema::duz("İŞĞ", 12.5f);
    sarili_yaz(tema::duz("İŞĞ İŞĞ İŞĞ", 12.5f), beyaz, tema::olc(ss).x + 2);
    for (int i = bas; i + 3 < l->VtxBuffer.Size; i += 4) {
      float ust = 1e9f, alt = -1e9f;
      for (int j = 0; j < 4; ++j) {
        ust = std::min(ust, l->VtxBuffer[i + j].pos.y);
        alt = std::max(alt, l->VtxBuffer[i + j].pos.y);
      }
      satirlar.emplace_back(ust, alt);
    }
  });
  ASSERT_EQ(satirlar.size(), 9u);  // three glyphs on each of three lines
  for (std::size_t s = 0; s + 1 < 3; ++s) {
    float alt = -1e9f, sonraki_ust = 1e9f;
    for (std::size_t k = 0; k < 3; ++k) {
      alt = std::max(alt, satirlar[s * 3 + k].second);
      sonraki_ust = std::min(sonraki_ust, satirlar[(s + 1) * 3 + k].first);
    }
    EXPECT_LE(alt, sonraki_ust) << "satır " << s;
  }
}

// A stored name of 10,000 characters: the delete dialog's title is cut with "…" and
// its buttons stay in the window, where a click reaches them.
TEST(SilPenceresi, UzunAdBasliktaKisalir) {
  Masa m;
  m.ac(Pencere::Sil{Silinecek::Kayit{"k1", std::string(10000, 'K')}});
  m.kare();
  EXPECT_TRUE(m.var("“" + std::string(64, 'K') + "…” silinsin mi?"));
  for (const char* d : {"Sil", "Vazgeç"}) {
    const CizilenYazi* y = m.yazi(d);
    ASSERT_TRUE(y) << d;
    EXPECT_LT(y->konum.y + 20, 760) << d;
  }
  m.tikla("Vazgeç");
  EXPECT_FALSE(m.a->pencere);
}

// A person's name in the branch dialog toggles its box, as the "Özel şube" label does.
TEST(SubePenceresi, KisiAdiKutuyuDegistirir) {
  Masa m;
  Pencere::Sube s;
  s.ozel = true;
  s.grup_id = "g1";
  s.kisiler = std::vector<Pencere::Sube::Kisi>{{"p1", "Ayşe Kaya", true, true}, {"p2", "Can Er", false, false}};
  m.ac(s);
  m.tikla("Can Er");
  ASSERT_TRUE(m.acik<Pencere::Sube>());
  EXPECT_TRUE((*m.acik<Pencere::Sube>()->kisiler)[1].secili);
  m.tikla("Can Er");
  EXPECT_FALSE((*m.acik<Pencere::Sube>()->kisiler)[1].secili);
  // One's own row stays ticked.
  m.tikla("Ayşe Kaya (siz)");
  EXPECT_TRUE((*m.acik<Pencere::Sube>()->kisiler)[0].secili);
}

// The preview shows a line of the file as one line, whatever the file holds, and no
// wider than the dialog.
TEST(IceAktarma, OnizlemeTekSatirVePencereGenisliginde) {
  Masa m;
  const auto yol = m.ev.veri() / "tirnak.csv";
  std::filesystem::create_directories(yol.parent_path());
  std::ofstream(yol, std::ios::binary) << "ad;şube;numara\n"
                                          "\"Kasa\nBir\";Merkez;123456789\n"
                                       << std::string(300, 'U') << ";Depo;223456789\n";
  m.h.birak(std::vector<std::string>{yol.string()});
  m.kare();
  ASSERT_TRUE(m.okunan_csv());
  m.kare();
  EXPECT_TRUE(m.var("PV · Kasa Bir · 123456789 · Merkez"));
  bool uzun = false;
  for (const auto& y : m.son.yazilar) {
    EXPECT_EQ(y.metin.find('\n'), std::string::npos) << y.metin;
    if (y.metin.starts_with("PV · UUU")) {
      uzun = true;
      EXPECT_TRUE(y.metin.ends_with("…")) << y.metin;
      EXPECT_LE(tema::olc({y.metin, y.aile, y.boyut}).x, 480);
    }
  }
  EXPECT_TRUE(uzun);
}

// Each tag's "Sil" sits on the middle of its row: its letters centred on those of the
// tag's name in the field beside it.
TEST(EtiketPenceresi, SilSatirinOrtasinda) {
  Masa m;
  Pencere::Etiketler e;
  e.etiketler = {{"Ofis", pelovard::defter::Renk::Mavi}};
  m.ac(e);
  m.kare();
  const CizilenYazi* sil = m.yazi("Sil");
  ASSERT_TRUE(sil);
  const Renkler r = Renkler::yap(false);
  // The glyphs of the row, by colour: the field's text in the toolkit's text colour,
  // "Sil" in `soluk`.
  const ImU32 alan_rengi = ImGui::GetColorU32(ImGuiCol_Text);
  float alan_ust = 1e9f, alan_alt = -1e9f, sil_ust = 1e9f, sil_alt = -1e9f;
  const ImDrawData* dd = ImGui::GetDrawData();
  ASSERT_TRUE(dd);
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      if (std::abs(v.pos.y - sil->konum.y) > 24) continue;
      if (v.col == r.soluk.imgui() && v.pos.x >= sil->konum.x) {
        sil_ust = std::min(sil_ust, v.pos.y);
        sil_alt = std::max(sil_alt, v.pos.y);
      } else if (v.col == alan_rengi && v.pos.x < sil->konum.x - 100) {
        alan_ust = std::min(alan_ust, v.pos.y);
        alan_alt = std::max(alan_alt, v.pos.y);
      }
    }
  }
  ASSERT_LT(sil_ust, sil_alt);
  ASSERT_LT(alan_ust, alan_alt);
  EXPECT_NEAR((sil_ust + sil_alt) / 2, (alan_ust + alan_alt) / 2, 1.5f);
}
