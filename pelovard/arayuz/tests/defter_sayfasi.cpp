// The address-book page without a window: which card or panels each state shows, the
// geometry rules, counts and headings, the filters, order and selection of the list,
// the chips, the set-up card's rule, the computers sections, and the clicks and keys
// that queue actions. Book texts that try to steer the display arrive stripped.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <functional>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "destek/basliksiz_arayuz.hpp"
#include "destek/gecici_ev.hpp"
#include "temel/satir.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::defter_sayfasi;
using pelovard::defter::Defter;
using pelovard::defter::Grup;
using pelovard::defter::Kayit;
using DRenk = pelovard::defter::Renk;
using pelovard::defter::Tur;

namespace {

// Builds a book entry from the fields the list rules look at; the port, the user and the rest keep
// their defaults, so a test that needs them sets them afterwards. Without `grup` the entry lies
// outside every branch.
Kayit kayit(std::string id, std::string ad, std::string adres, std::optional<std::string> grup = std::nullopt,
            Tur tur = Tur::Vard, std::vector<std::string> etiketler = {}) {
  Kayit k;
  k.id = std::move(id);
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.tur = tur;
  k.icerik.etiketler = std::move(etiketler);
  k.grup_id = std::move(grup);
  return k;
}

// A branch without a name stands for a private one whose key is not at hand: the page then draws
// "Kilitli şube" for it. `sahip` is stored for a private branch and ignored for a shared one.
Grup grup(std::string id, std::optional<std::string> ad, bool ozel = false, bool sahip = false) {
  Grup g;
  g.id = std::move(id);
  g.ad = std::move(ad);
  if (ozel) {
    g.ozel.emplace();
    g.ozel->sahip = sahip;
  }
  return g;
}

// Two branches (Ankara, İzmir), a private locked one, entries with and without a branch.
Defter ornek() {
  Defter d;
  // The flags in the order the state table below uses them: set up, administrator, open.
  d.kasa = {true, true, true};
  d.gruplar = {grup("g1", "Ankara"), grup("g2", "İzmir"), grup("g3", std::nullopt, true)};
  // The order mixes the branches on purpose: by branch it becomes k1, k4, k3, k2, so a test can
  // tell the grouped list from the book's own order. k4's tag differs from "Sunucu" in case alone,
  // which separates the exact tag filter from the looser colour lookup.
  d.kayitlar = {kayit("k1", "Kasa 1", "123456789", "g1", Tur::Vard, {"Sunucu"}),
                kayit("k2", "Depo", "10.0.0.2", std::nullopt, Tur::Rdp),
                kayit("k3", "İzmir Kasa", "234567891", "g2", Tur::Vard, {"Kritik", "Sunucu"}),
                kayit("k4", "Ankara Yedek", "345678912", "g1", Tur::Ssh, {"sunucu"})};
  d.etiketler = {{"Sunucu", DRenk::Mor}, {"Kritik", DRenk::Kirmizi}};
  return d;
}

// The state table needs an account to be present, not a complete one, so the company name is all
// that is filled in.
pelovard::hesap::Hesap hesap() {
  pelovard::hesap::Hesap h;
  h.belge.firma = "Firma";
  return h;
}

// The page in a window of its own, at a chosen size.
struct Sayfa {
  // `a` is built from the home and the window, so both are declared before it and are destroyed
  // after it.
  destek::GeciciEv ev;
  Basliksiz h;
  std::unique_ptr<Arayuz> a;
  std::vector<Eylem> eylemler;

  // The default width of 1200 is above the detail panel's threshold of 1060, so tests that don't
  // choose a size get all three parts of the page. `pano` gets an empty function, so a call to it
  // has no effect outside the test.
  explicit Sayfa(ImVec2 boyut = {1200, 700}, Tercih tercih = Tercih::Acik) : h(tercih, boyut) {
    Dis dis;
    dis.pano = [](const std::string&) {};
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
    a->gorunum = Gorunum::Tum{};
  }
  // The window covers the whole display without padding, so positions in the page are screen
  // positions and a drawn text's place can be clicked as it is. The padding is popped right after
  // Begin, which has already read it; left pushed, it would also reach the windows and popups the
  // page opens.
  void ciz(Kit& k) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("sayfa", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    defter_sayfasi::ciz(*a, k, Renkler::yap(k.koyu()), eylemler);
    ImGui::End();
  }
  // The queue is emptied before the frame, so afterwards it holds that frame's actions and nothing
  // older. Read it before drawing again.
  KareSonucu kare() {
    eylemler.clear();
    return h.kare([this](Kit& k) { ciz(k); }, false);
  }
  // Two frames: fonts asked for in the first are baked for the second.
  KareSonucu iki_kare() {
    kare();
    return kare();
  }
  // Hover, press and release each get a frame of their own, as ImGui needs to see the pointer over
  // an item before the button changes. The result and `eylemler` belong to the release frame: an
  // action queued on the press is already cleared here, so a test for one presses by hand. The
  // pointer stays at `p`.
  KareSonucu tikla(ImVec2 p, int dugme = 0) {
    h.fare(p);
    kare();
    h.dugme(dugme, true);
    kare();
    h.dugme(dugme, false);
    return kare();
  }
};

// Matches a whole text, and the first one drawn wins when it occurs twice. The pointer leads into
// `s`, so the frame result has to be kept in a variable while it is used; `var` may be given a
// temporary because it returns no pointer.
const CizilenYazi* bul(const KareSonucu& s, std::string_view metin) {
  for (const auto& y : s.yazilar) {
    if (y.metin == metin) return &y;
  }
  return nullptr;
}
bool var(const KareSonucu& s, std::string_view metin) {
  return bul(s, metin) != nullptr;
}

// Reduces the rows to ids in their order, so one comparison checks both what is listed and how it
// is sorted.
std::vector<std::string> idler(const std::vector<const Kayit*>& v) {
  std::vector<std::string> s;
  for (const auto* k : v) s.push_back(k->id);
  return s;
}

// The pointers lead into the queue, which the next `kare` clears: take what is needed from them
// before drawing another frame or clicking.
template <class T>
std::vector<const T*> turden(const std::vector<Eylem>& ey) {
  std::vector<const T*> s;
  for (const auto& e : ey) {
    if (const auto* x = std::get_if<T>(&e)) s.push_back(x);
  }
  return s;
}

}  // namespace

// ---------------------------------------------------------------- states

TEST(DefterSayfasi, DurumTablosu) {
  struct Durum {
    const char* ad;
    bool hesap_var;
    std::optional<pelovard::defter::KasaDurumu> kasa;  // none: no book
    bool mesgul;
    SayfaDurumu beklenen;
    // Null where the state has no text to look for; the busy row is checked by its repaint time
    // instead.
    const char* gorunen;
  };
  // Two pairs of rows carry the finer rules. Without a book, `Yukleniyor` covers both waiting and
  // failure, and `mesgul` decides between the spinner and the message. The last row shows that an
  // open book outranks the missing account: with no account but an open vault the page shows the
  // book, not "Giriş yap".
  const Durum durumlar[] = {
      {"giriş yok", false, std::nullopt, false, SayfaDurumu::GirisYok, "Giriş yap"},
      {"yükleniyor", true, std::nullopt, true, SayfaDurumu::Yukleniyor, nullptr},
      {"yüklenemedi", true, std::nullopt, false, SayfaDurumu::Yukleniyor, "Adres defteri yüklenemedi."},
      {"kurulmamış, yönetici", true, pelovard::defter::KasaDurumu{false, true, false}, false, SayfaDurumu::Kurulmamis,
       "Kur"},
      {"kurulmamış, üye", true, pelovard::defter::KasaDurumu{false, false, false}, false, SayfaDurumu::Kurulmamis,
       "Firmanızın yöneticisi adres defterini henüz kurmadı."},
      {"kilitli", true, pelovard::defter::KasaDurumu{true, true, false}, false, SayfaDurumu::Kilitli,
       "Adres defteri kilitli"},
      {"açık", true, pelovard::defter::KasaDurumu{true, true, true}, false, SayfaDurumu::Acik, "GÖRÜNÜM"},
      {"açık, hesap yok", false, pelovard::defter::KasaDurumu{true, false, true}, false, SayfaDurumu::Acik, "GÖRÜNÜM"},
  };
  for (const auto& d : durumlar) {
    Sayfa s;
    if (d.hesap_var) s.a->hesap = hesap();
    if (d.kasa) {
      // The contents are the same in each row with a book, so the vault flags alone decide which
      // card is drawn.
      s.a->defter = ornek();
      s.a->defter->kasa = *d.kasa;
    }
    s.a->defter_mesgul = d.mesgul;
    EXPECT_EQ(sayfa_durumu(*s.a), d.beklenen) << d.ad;
    const KareSonucu k = s.iki_kare();
    if (d.gorunen) {
      EXPECT_TRUE(var(k, d.gorunen)) << d.ad;
    }
    // The sidebar only with an open book.
    EXPECT_EQ(var(k, "GÖRÜNÜM"), d.beklenen == SayfaDurumu::Acik) << d.ad;
    // ImGui draws on demand here, so a turning spinner has to ask for its next frame soon; without
    // that it would stand still until some input arrived.
    if (d.mesgul) {
      EXPECT_LT(k.yeniden_sonra, 0.1) << "the spinner turns";
    }
  }
}

TEST(DefterSayfasi, KasaKartlariAlanlariKorurVeEylemSirasi) {
  Sayfa s;
  s.a->hesap = hesap();
  s.a->defter = ornek();
  s.a->defter->kasa = {true, true, false};
  s.a->kasa_sifresi = "çok gizli şifre";
  const KareSonucu k = s.iki_kare();
  const auto* ac = bul(k, "Aç");
  ASSERT_TRUE(ac);
  // `k` is a copy of an earlier frame, so `ac` stays valid through the clicks. The second click
  // below reuses the same point, as emptying the field does not move the button.
  s.tikla({ac->konum.x + 4, ac->konum.y + 4});
  // The click's frame queued the unlock; the field keeps its text.
  EXPECT_EQ(s.a->kasa_sifresi, "çok gizli şifre");
  const auto kasa = turden<Eylem::KasaAc>(s.eylemler);
  ASSERT_EQ(kasa.size(), 1u);
  EXPECT_EQ(kasa[0]->sifre, "çok gizli şifre");

  // An empty field: the button is disabled and nothing is queued.
  s.a->kasa_sifresi.clear();
  s.tikla({ac->konum.x + 4, ac->konum.y + 4});
  EXPECT_TRUE(turden<Eylem::KasaAc>(s.eylemler).empty());
}

// Setting up needs at least ten characters, an equal repetition and no running job. Length counts
// letters, not bytes: "ğüşıöçĞÜŞ" is eighteen bytes, so a byte count would let its nine letters
// through.
TEST(DefterSayfasi, KurKurali) {
  struct Durum {
    std::string sifre, tekrar;
    bool mesgul, beklenen;
  };
  const Durum durumlar[] = {
      {"123456789", "123456789", false, false},    // nine characters
      {"1234567890", "1234567890", false, true},   // ten
      {"1234567890", "1234567891", false, false},  // repetition differs
      {"1234567890", "1234567890", true, false},   // a book job runs
      {"ğüşıöçĞÜŞİ", "ğüşıöçĞÜŞİ", false, true},   // ten letters, twenty bytes
      {"ğüşıöçĞÜŞ", "ğüşıöçĞÜŞ", false, false},    // nine letters, eighteen bytes
      {"ğüşıöçĞÜŞI", "ğüşıöçĞÜŞİ", false, false},  // differs in one letter
  };
  for (const auto& d : durumlar) EXPECT_EQ(kur_etkin(d.sifre, d.tekrar, d.mesgul), d.beklenen) << d.sifre;
}

TEST(DefterSayfasi, KurlumDugmesiIsiBaslatir) {
  // Without a book client the set-up job starts nothing; the fields keep their text.
  Sayfa s;
  s.a->hesap = hesap();
  s.a->defter = ornek();
  s.a->defter->kasa = {false, true, false};
  // Ten equal letters in both fields satisfy the rule tested above, so the button is enabled and
  // the click gets as far as starting the job.
  s.a->kasa_sifresi = s.a->kasa_sifresi_tekrar = "ğüşıöçĞÜŞİ";
  const KareSonucu k = s.iki_kare();
  const auto* kur = bul(k, "Kur");
  ASSERT_TRUE(kur);
  s.tikla({kur->konum.x + 4, kur->konum.y + 4});
  // A busy flag set without a running job would never be cleared and would keep the page's buttons
  // disabled.
  EXPECT_FALSE(s.a->defter_mesgul);
  EXPECT_EQ(s.a->kasa_sifresi_tekrar, "ğüşıöçĞÜŞİ");
  EXPECT_EQ(s.a->kasa_sifresi, "ğüşıöçĞÜŞİ");
}

// ---------------------------------------------------------------- geometry, counts, headings

TEST(DefterSayfasi, DetayPaneliEsigi) {
  // Both sides of the threshold: 1060 itself already has the panel. The drawn page and
  // `detay_gorunur` are checked together, so the two cannot drift apart.
  for (float W : {1059.0f, 1060.0f}) {
    Sayfa s({W, 700});
    s.a->defter = ornek();
    const KareSonucu k = s.iki_kare();
    // The list selects its first entry, so a wide window shows its details.
    EXPECT_EQ(var(k, "SON BAĞLANTILAR") || var(k, "Bir bilgisayar seçin"), W >= 1060) << W;
    EXPECT_EQ(detay_gorunur(W), W >= 1060);
  }
}

// C is where the tags have to end. Without the time column it is the width less 40, so 500 gives
// 460; with the column it is the width less 146, so 761 gives 615. At 500 the tags have C − B =
// 460 − 340 = 120, enough for their column.
TEST(DefterSayfasi, ListeGeometrisi) {
  const auto g500 = liste_geometrisi(500);
  EXPECT_FLOAT_EQ(g500.A, 190);
  EXPECT_FLOAT_EQ(g500.B, 340);
  EXPECT_FLOAT_EQ(g500.C, 460);
  EXPECT_TRUE(g500.etiket_sutunu);
  EXPECT_FALSE(g500.zaman_sutunu);
  // The time column needs more than 760, so 760 itself is still without it.
  EXPECT_FALSE(liste_geometrisi(760).zaman_sutunu);
  EXPECT_TRUE(liste_geometrisi(761).zaman_sutunu);
  EXPECT_FLOAT_EQ(liste_geometrisi(761).C, 615);
  EXPECT_FLOAT_EQ(liste_geometrisi(2000).A, 330);
  // A narrow list: C − B = 300 − 40 − 340 < 70, no tags.
  EXPECT_FALSE(liste_geometrisi(300).etiket_sutunu);
}

TEST(DefterSayfasi, BaslikBuyukHarf) {
  EXPECT_EQ(turkce_buyuk("Şubeler"), "ŞUBELER");
  EXPECT_EQ(turkce_buyuk("Görünüm"), "GÖRÜNÜM");
  EXPECT_EQ(turkce_buyuk("Bilgisayarlarım"), "BİLGİSAYARLARIM");
  EXPECT_EQ(turkce_buyuk("Benimle paylaşılanlar"), "BENİMLE PAYLAŞILANLAR");
}

TEST(DefterSayfasi, KenarCubuguSayilari) {
  Sayfa s;
  Defter d = ornek();
  // A named private branch is one that has been opened, here by someone who is not its owner; it
  // gets counts like a shared branch, while the locked g3 shows a dash.
  d.gruplar.push_back(grup("g4", "Özel", true, false));
  d.kayitlar.push_back(kayit("k5", "Uzak", "10.0.0.5", "g4", Tur::Rdp));
  s.a->defter = d;
  // k1 is known to be online and k3 offline. k4 has no state at all and counts as not online,
  // which makes Ankara one of two.
  s.a->durumlar = {{123456789, true}, {234567891, false}};
  const KareSonucu k = s.iki_kare();
  EXPECT_TRUE(var(k, "ŞUBELER"));
  EXPECT_TRUE(var(k, "Kilitli şube"));
  EXPECT_TRUE(var(k, "—"));
  EXPECT_TRUE(var(k, "1/2")) << "Ankara: one online of two";
  EXPECT_TRUE(var(k, "0/1")) << "İzmir, and the private branch with an RDP entry";
  // "Sık kullanılanlar" counts 0 with an empty set; the views count the whole book.
  const Sayilar n = sayilar(*s.a, d);
  EXPECT_EQ(n.tum, 5u);
  EXPECT_EQ(n.sik, 0u);
  EXPECT_EQ(n.cevrimici, 1u);
  EXPECT_EQ(n.subesiz, 1u);
  // One pair per branch in the book's order, online first and then the total. The locked branch
  // keeps its place, so g4 is at index 3.
  ASSERT_EQ(n.gruplar.size(), 4u);
  EXPECT_EQ(n.gruplar[0], (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ(n.gruplar[3], (std::pair<std::size_t, std::size_t>{0, 1}));
  EXPECT_TRUE(var(k, "Şubesiz"));

  // No branches and no entries outside one: the heading, then only the hint.
  s.a->defter = Defter{};
  // The vault has to be open, or the page would show a card instead of the sidebar and the empty
  // list.
  s.a->defter->kasa = {true, true, true};
  const KareSonucu bos = s.iki_kare();
  EXPECT_TRUE(var(bos, "ŞUBELER"));
  EXPECT_FALSE(var(bos, "Şubesiz"));
  EXPECT_TRUE(std::any_of(bos.yazilar.begin(), bos.yazilar.end(),
                          [](const CizilenYazi& y) { return y.metin.starts_with("Henüz şube yok."); }));
  EXPECT_TRUE(var(bos, "0 bilgisayar · 0 çevrimiçi"));
  EXPECT_TRUE(var(bos, "Bu görünümde bilgisayar yok."));
}

// ---------------------------------------------------------------- list rules

TEST(DefterSayfasi, SuzgecEtiketBaytBaytSonraArama) {
  Sayfa s;
  const Defter d = ornek();
  // The vector holds pointers into `d`, and `suz` removes from the vector it is given. Each case
  // therefore starts from a fresh copy of `hepsi`, and `d` has to outlive them all.
  auto hepsi = gorunum_kayitlari(Gorunum::Tum{}, d, *s.a).kayitlar;
  auto v = hepsi;
  suz(v, d, std::string("Sunucu"), "");
  EXPECT_EQ(idler(v), (std::vector<std::string>{"k1", "k3"})) << "'sunucu' is another tag";
  v = hepsi;
  // The tag leaves k1 and k3, then the search leaves k3. The plain "izmir" finds "İzmir", so the
  // search folds Turkish letters where the tag filter compares bytes.
  suz(v, d, std::string("Sunucu"), "izmir");
  EXPECT_EQ(idler(v), (std::vector<std::string>{"k3"}));
  v = hepsi;
  suz(v, d, std::nullopt, " \t ");
  EXPECT_EQ(v.size(), 4u) << "white space alone is no search";
  v = hepsi;
  // Each word must be found, but not in the same field: k1 has "Kasa" in its name and "Ankara"
  // through its branch. k3 lacks the one word and k4 the other.
  suz(v, d, std::nullopt, "ankara kasa");
  EXPECT_EQ(idler(v), (std::vector<std::string>{"k1"}));
  // Pill colours ignore ASCII case only.
  EXPECT_EQ(etiket_rengi(d, "sunucu"), DRenk::Mor);
  // İ is not ASCII, so "KRİTİK" does not meet "Kritik" and falls back to grey, the colour of a tag
  // the book does not know.
  EXPECT_EQ(etiket_rengi(d, "KRİTİK"), DRenk::Gri);
}

TEST(DefterSayfasi, AramaSayaciVeBosMetin) {
  Sayfa s;
  s.a->defter = ornek();
  // The names "Kasa 1" and "İzmir Kasa" match, and the line repeats the search as it was typed.
  s.a->arama = "kasa";
  EXPECT_TRUE(var(s.iki_kare(), "\"kasa\" için 2 sonuç"));
  s.a->arama = "yok böyle";
  EXPECT_TRUE(var(s.iki_kare(), "Aramayla eşleşen bilgisayar yok."));
}

TEST(DefterSayfasi, GruplamaBilinmeyenSubelerSonda) {
  Sayfa s;
  Defter d = ornek();
  d.kayitlar.insert(d.kayitlar.begin(), kayit("k0", "Kayıp", "1.1.1.1", "silinmis"));
  d.kayitlar.push_back(kayit("k6", "Kayıp 2", "1.1.1.2", "baska-silinmis"));
  auto v = gorunum_kayitlari(Gorunum::Tum{}, d, *s.a).kayitlar;
  // Known branches come first, in the book's order; entries with an unknown branch or none follow
  // together without being sorted among themselves. So k0, k1, k2, k3, k4, k6 become k1, k4, then
  // k3, then k0, k2, k6.
  grupla(v, d);
  EXPECT_EQ(idler(v), (std::vector<std::string>{"k1", "k4", "k3", "k0", "k2", "k6"}));

  // Tall enough for all the rows and headings to fit, as the list below is read from what was
  // drawn.
  Sayfa genis({1400, 1000});
  genis.a->defter = d;
  const KareSonucu k = genis.iki_kare();
  // Headings: Ankara, İzmir, then "Şubesiz" for each change between unknown ids and none.
  std::vector<std::string> basliklar;
  for (const auto& y : k.yazilar) {
    // Family and size pick out the headings; the same branch names are also drawn in the sidebar.
    if (y.aile == Aile::Kalin && y.boyut == 14.5f) basliklar.push_back(y.metin);
  }
  EXPECT_EQ(basliklar, (std::vector<std::string>{"Ankara", "İzmir", "Şubesiz", "Şubesiz", "Şubesiz"}));
}

TEST(DefterSayfasi, SecimOnarimiVeOklar) {
  Sayfa s;
  const Defter d = ornek();
  const auto v = gorunum_kayitlari(Gorunum::Tum{}, d, *s.a).kayitlar;
  // `secim` takes the selected id and the down and up keys, and returns the row to select. No
  // selection, or one that is not in the list, is repaired to the first row.
  EXPECT_EQ(secim(v, std::nullopt, false, false), 0u);
  EXPECT_EQ(secim(v, std::string("yok"), false, false), 0u);
  // A selection that is still listed, with no key pressed, needs no change: that is what the empty
  // result means, not that nothing is selected.
  EXPECT_EQ(secim(v, std::string("k2"), false, false), std::nullopt);
  EXPECT_EQ(secim(v, std::string("k2"), true, false), 2u);
  EXPECT_EQ(secim(v, std::string("k4"), true, false), 3u) << "stays on the last";
  EXPECT_EQ(secim(v, std::string("k1"), false, true), 0u) << "stays on the first";
  EXPECT_EQ(secim(v, std::nullopt, false, true), 0u);
  const std::vector<const Kayit*> bir{v[0]};
  EXPECT_EQ(secim(bir, std::string("k1"), true, false), 0u);
  EXPECT_EQ(secim(bir, std::string("k1"), false, true), 0u);
  // An empty list has no row to give, whatever key is down.
  EXPECT_EQ(secim({}, std::nullopt, true, false), std::nullopt);
}

TEST(DefterSayfasi, TuslarVeGorunumDegisimi) {
  Sayfa s;
  s.a->defter = ornek();
  s.iki_kare();
  EXPECT_EQ(s.a->secili, "k1") << "the first of the grouped list";
  s.h.tus(GLFW_KEY_DOWN);
  s.kare();
  // Down follows the rows as drawn, grouped by branch: after k1 comes k4, not the book's next
  // entry k2.
  EXPECT_EQ(s.a->secili, "k4");
  s.h.tus(GLFW_KEY_ENTER);
  s.kare();
  ASSERT_EQ(turden<Eylem::KaydaBaglan>(s.eylemler).size(), 1u);
  EXPECT_EQ(turden<Eylem::KaydaBaglan>(s.eylemler)[0]->id, "k4");

  // Enter reaches a selected entry that a filter hides, then the repair moves on.
  s.kare();  // the key up between two presses
  // "izmir" leaves k3 alone in the list while k4 is still selected. The same frame connects to k4
  // and then selects k3, so Enter must be handled before the selection is repaired.
  s.a->arama = "izmir";
  s.h.tus(GLFW_KEY_ENTER);
  s.kare();
  ASSERT_EQ(turden<Eylem::KaydaBaglan>(s.eylemler).size(), 1u);
  EXPECT_EQ(turden<Eylem::KaydaBaglan>(s.eylemler)[0]->id, "k4");
  EXPECT_EQ(s.a->secili, "k3");

  // An open dialog takes the keys.
  s.a->arama.clear();
  s.a->pencere = pencereler::Pencere::NumaraYenile{};
  // A frame without the key, so that the next Enter counts as a new press and its lack of effect
  // is due to the dialog.
  s.kare();
  s.h.tus(GLFW_KEY_ENTER);
  s.kare();
  EXPECT_TRUE(turden<Eylem::KaydaBaglan>(s.eylemler).empty());
}

// A port is shown when it differs from the usual one of the entry's own kind: 3389 is hidden for
// RDP but shown for SSH. The Vard row shows no port at all.
TEST(DefterSayfasi, AdresVePort) {
  struct Durum {
    Tur tur;
    std::optional<std::uint16_t> port;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {Tur::Rdp, 3389, "h"},  {Tur::Rdp, 3390, "h:3390"},    {Tur::Ssh, 22, "h"},        {Tur::Ssh, 2222, "h:2222"},
      {Tur::Vard, 7070, "h"}, {Tur::Rdp, std::nullopt, "h"}, {Tur::Ssh, 3389, "h:3389"},
  };
  for (const auto& d : durumlar) {
    pelovard::defter::KayitIcerik k;
    k.tur = d.tur;
    k.adres = "h";
    k.port = d.port;
    EXPECT_EQ(adres_metni(k), d.beklenen);
  }
  Kayit rdp = kayit("r", "R", "h", std::nullopt, Tur::Rdp);
  EXPECT_EQ(tur_adi(rdp), "Uzak Masaüstü");
  rdp.icerik.kullanici = "ali";
  EXPECT_EQ(tur_adi(rdp), "Uzak Masaüstü · ali");
}

TEST(DefterSayfasi, CiplerSiraliOnIkiyeKadar) {
  Sayfa s({1600, 800});
  Defter d = ornek();
  s.a->defter = d;
  const KareSonucu k = s.iki_kare();
  std::vector<std::string> cipler;
  // The size and family of the text select the chips. After "Tümü" the names are in byte order,
  // capitals before small letters, and "Sunucu" and "sunucu" stay two chips because the filter
  // treats them as two tags.
  for (const auto& y : k.yazilar) {
    if (y.aile == Aile::Duz && y.boyut == 12.0f &&
        (y.metin == "Tümü" || y.metin == "Kritik" || y.metin == "Sunucu" || y.metin == "sunucu")) {
      cipler.push_back(y.metin);
    }
  }
  EXPECT_EQ(cipler, (std::vector<std::string>{"Tümü", "Kritik", "Sunucu", "sunucu"}));

  // Thirteen names: the thirteenth gets no chip.
  std::vector<std::string> adlar;
  // The letters A to M: L is the twelfth and M the thirteenth.
  for (char c = 'A'; c < 'A' + 13; ++c) adlar.push_back(std::string("Etiket ") + c);
  d.kayitlar = {kayit("x", "X", "1", std::nullopt, Tur::Vard, adlar)};
  s.a->defter = d;
  const KareSonucu k13 = s.iki_kare();
  EXPECT_TRUE(var(k13, "Etiket L"));
  EXPECT_FALSE(std::any_of(k13.yazilar.begin(), k13.yazilar.end(),
                           [](const CizilenYazi& y) { return y.metin == "Etiket M" && y.boyut == 12.0f; }));
  // The limit of twelve belongs to the drawing; the list of names itself is complete.
  EXPECT_EQ(etiket_adlari(gorunum_kayitlari(Gorunum::Tum{}, d, *s.a).kayitlar).size(), 13u);
}

TEST(DefterSayfasi, CipTiklamaSecerVeBirakir) {
  Sayfa s({1400, 800});
  s.a->defter = ornek();
  KareSonucu k = s.iki_kare();
  const auto* kritik = bul(k, "Kritik");
  ASSERT_TRUE(kritik);
  // The point is copied out because `kritik` leads into `k`, which is assigned again below. The
  // chip keeps its place when selected, so the same point also releases it.
  const ImVec2 p{kritik->konum.x + 2, kritik->konum.y + 4};
  s.tikla(p);
  EXPECT_EQ(s.a->secili_etiket, "Kritik");
  k = s.kare();
  // k3 alone has the tag, and no states are set, so none counts as online.
  EXPECT_TRUE(var(k, "1 bilgisayar · 0 çevrimiçi"));
  s.tikla(p);
  EXPECT_EQ(s.a->secili_etiket, std::nullopt);
}

// ---------------------------------------------------------------- clicks

TEST(DefterSayfasi, CiftTikBaglanirYildizDegistirir) {
  Sayfa s;
  s.a->defter = ornek();
  const KareSonucu k = s.iki_kare();
  const auto* depo = bul(k, "Depo");
  ASSERT_TRUE(depo);
  const ImVec2 p{depo->konum.x + 5, depo->konum.y + 5};
  s.tikla(p);
  EXPECT_EQ(s.a->secili, "k2");
  // This press follows the click at the same point quickly enough for ImGui to take it as a double
  // click. It is made by hand because the connection is queued on the press, and the release frame
  // of `tikla` would clear it before it could be read.
  s.h.dugme(0, true);
  s.kare();
  const auto baglan = turden<Eylem::KaydaBaglan>(s.eylemler);
  ASSERT_EQ(baglan.size(), 1u);
  EXPECT_EQ(baglan[0]->id, "k2");
  s.h.dugme(0, false);
  s.kare();

  // The star sits 20 px inside the list's right edge, on the row's centre line.
  const float sag = 1200 - detay_eni - 22;
  const ImVec2 yildiz{sag - 20, depo->konum.y + 9 + 6};
  s.tikla(yildiz);
  const auto sik = turden<Eylem::SikKullanilanDegistir>(s.eylemler);
  ASSERT_EQ(sik.size(), 1u);
  // The favourite of a book entry is kept under the entry's id, not its address.
  EXPECT_EQ(sik[0]->anahtar, "k2");
}

TEST(DefterSayfasi, KilitliSubeSayfasi) {
  Sayfa s;
  s.a->defter = ornek();
  s.a->gorunum = Gorunum::Sube{"g3"};
  KareSonucu k = s.iki_kare();
  EXPECT_TRUE(var(k, "Bu özel şube kendi şifresiyle kilitli; şifreyi şubenin sahibi verir."));
  const auto* ac = bul(k, "Aç");
  ASSERT_TRUE(ac);
  s.tikla({ac->konum.x + 3, ac->konum.y + 3});
  EXPECT_TRUE(turden<Eylem::GrupAc>(s.eylemler).empty()) << "disabled while empty";
  // The field now has text, so the button that ignored the previous click takes this one.
  s.a->sube_sifresi = "şube";
  s.tikla({ac->konum.x + 3, ac->konum.y + 3});
  const auto g = turden<Eylem::GrupAc>(s.eylemler);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->id, "g3");
  EXPECT_EQ(g[0]->sifre, "şube");

  // A branch that is gone sends the view back to all computers.
  s.a->gorunum = Gorunum::Sube{"silindi"};
  s.kare();
  // The page does not change the view while drawing it; the way back is queued like a click's
  // action, and one frame is enough for it.
  ASSERT_EQ(turden<Eylem::Git>(s.eylemler).size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Gorunum::Tum>(turden<Eylem::Git>(s.eylemler)[0]->gorunum));
}

TEST(DefterSayfasi, YeniKayitSubeyiOnAyarlar) {
  // A branch page passes its own id to the new entry's form. The other views name no branch, so
  // their form starts without one.
  for (const Gorunum& g :
       {Gorunum{Gorunum::Sube{"g1"}}, Gorunum{Gorunum::Subesiz{}}, Gorunum{Gorunum::SikKullanilanlar{}}}) {
    Sayfa s;
    s.a->defter = ornek();
    s.a->gorunum = g;
    const KareSonucu k = s.iki_kare();
    const auto* yeni = bul(k, "+ Bilgisayar");
    ASSERT_TRUE(yeni);
    s.tikla({yeni->konum.x + 3, yeni->konum.y + 3});
    const auto p = turden<Eylem::PencereAc>(s.eylemler);
    ASSERT_EQ(p.size(), 1u);
    const auto* kf = std::get_if<pencereler::Pencere::Kayit>(&p[0]->pencere);
    ASSERT_TRUE(kf);
    const auto* sube = std::get_if<Gorunum::Sube>(&g);
    EXPECT_EQ(kf->form.grup_id, sube ? std::optional<std::string>(sube->id) : std::nullopt);
  }
}

// ---------------------------------------------------------------- own and shared computers

TEST(DefterSayfasi, BilgisayarlarimBolumleri) {
  Sayfa s;
  s.a->defter = ornek();
  pelovard::hesap::paylasim::Bilgisayarlarim b;
  // Without the right to share, the own section is left out although `kendi` has a computer in it;
  // what others share is listed all the same.
  b.paylasabilir = false;
  b.kendi = {{111111111, "Ofis", true, 3, false}};
  b.paylasilanlar = {{"p1", 123456789, "Ali'nin PC", "Ali", "izleme", true, std::nullopt},
                     {"p2", 223456789, "Ayşe", "Ayşe", "", false, std::nullopt}};
  s.a->bilgisayarlarim = b;
  KareSonucu k = s.iki_kare();
  EXPECT_FALSE(var(k, "BİLGİSAYARLARIM"));
  EXPECT_TRUE(var(k, "BENİMLE PAYLAŞILANLAR"));
  EXPECT_TRUE(var(k, "Ali paylaştı"));
  EXPECT_EQ(std::count_if(k.yazilar.begin(), k.yazilar.end(), [](const CizilenYazi& y) { return y.metin == "izleme"; }),
            1)
      << "only the view-only share has the badge";

  b.paylasabilir = true;
  s.a->bilgisayarlarim = b;
  k = s.iki_kare();
  EXPECT_TRUE(var(k, "BİLGİSAYARLARIM"));
  EXPECT_TRUE(var(k, "Ofis (bu)"));
  EXPECT_TRUE(var(k, "3 kişi"));
  // This computer does nothing on a click; a shared one connects without a password.
  const auto* ofis = bul(k, "Ofis (bu)");
  s.tikla({ofis->konum.x + 3, ofis->konum.y + 3});
  EXPECT_TRUE(turden<Eylem::HedefeBaglan>(s.eylemler).empty());
  const auto* ali = bul(k, "Ali'nin PC");
  s.tikla({ali->konum.x + 3, ali->konum.y + 3});
  const auto h = turden<Eylem::HedefeBaglan>(s.eylemler);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]->hedef, "123 456 789");
  EXPECT_EQ(h[0]->ad, "Ali'nin PC");

  // The own computer's menu connects by the number written as the click writes it (the
  // book's form), so the recent record of either way is the same address.
  b.kendi.push_back({482915307, "Ev", false, 0, false});
  s.a->bilgisayarlarim = b;
  // `ofis` and `ali` led into the previous `k` and are no longer usable from here on.
  k = s.iki_kare();
  const auto* ev = bul(k, "Ev");
  ASSERT_TRUE(ev);
  s.tikla({ev->konum.x + 3, ev->konum.y + 3}, 1);
  // The helper draws through `ciz` rather than `kare`, so its frames don't empty the queue; the
  // click that follows does. It returns the item's position, and the choice itself is made by that
  // click.
  const auto baglan = destek::menu_ogesi(s.h, [&](Kit& kt) { s.ciz(kt); }, "Bağlan", false);
  ASSERT_TRUE(baglan) << "the menu did not open";
  s.tikla(*baglan);
  const auto m = turden<Eylem::HedefeBaglan>(s.eylemler);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0]->hedef, "482 915 307");
  EXPECT_EQ(m[0]->ad, "Ev");

  // Sharing is still allowed here, so it is the empty list that hides the section.
  b.kendi.clear();
  s.a->bilgisayarlarim = b;
  EXPECT_FALSE(var(s.iki_kare(), "BİLGİSAYARLARIM"));
}

// ---------------------------------------------------------------- hostile book text

TEST(DefterSayfasi, KitapMetniYonVeDenetimKarakterleriOlmadan) {
  // Direction marks vanish without a gap, while a line break or another control character becomes
  // a space, so words don't run together. With the second argument true, line breaks stay. A byte
  // that is not valid UTF-8 becomes the replacement character.
  EXPECT_EQ(pelovard::gorunur_metin("Fatura\u202Etxt.exe"), "Faturatxt.exe");
  EXPECT_EQ(pelovard::gorunur_metin("a\u2066b\u2069c\u200Fd\u061C"), "abcd");
  EXPECT_EQ(pelovard::gorunur_metin("satır\nbir\x1b[31m"), "satır bir [31m");
  EXPECT_EQ(pelovard::gorunur_metin("satır\nbir", true), "satır\nbir");
  EXPECT_EQ(pelovard::gorunur_metin("\xff"), "\uFFFD");

  Sayfa s;
  Defter d = ornek();
  // The raw characters are put straight into the book, past any loading step, so it is the page's
  // own drawing that has to drop them.
  d.gruplar[0].ad = "Ank\u202Eara";
  d.kayitlar[0].icerik.ad = "Kötü\u202Ead\nikinci";
  d.kayitlar[0].icerik.etiketler = {"Et\u2067iket"};
  s.a->defter = d;
  const KareSonucu k = s.iki_kare();
  EXPECT_TRUE(var(k, "Kötüad ikinci"));
  EXPECT_TRUE(var(k, "Ankara"));
  EXPECT_TRUE(var(k, "Etiket"));
  // Looks through all that was drawn, as the same name can appear in the list, the sidebar and the
  // detail panel.
  for (const auto& y : k.yazilar) {
    EXPECT_EQ(y.metin.find("\u202E"), std::string::npos) << y.metin;
    EXPECT_EQ(y.metin.find('\n'), std::string::npos) << y.metin;
  }
}

// Another view, tag or search lists other rows: the list starts at its top again, with
// the first entry (the selection) in view, not where the previous list was scrolled to.
TEST(DefterSayfasi, GorunumEtiketAramaDegisinceListeBastan) {
  Sayfa s;
  Defter d;
  d.kasa = {true, true, true};
  d.gruplar = {grup("g1", "Ankara"), grup("g2", "İzmir")};
  // Eighty rows, far more than fit in 700 pixels, so the list can scroll. The leading zero keeps
  // the numbers at two digits, and with them the addresses at nine.
  for (int i = 0; i < 40; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    d.kayitlar.push_back(kayit("a" + n, "Ankara " + n, "1000000" + n, "g1", Tur::Vard, {"Kasa"}));
    d.kayitlar.push_back(kayit("i" + n, "İzmir " + n, "2000000" + n, "g2", Tur::Vard, {"Kasa"}));
  }
  s.a->defter = d;
  const KareSonucu k = s.iki_kare();
  const auto* ilk = bul(k, "Ankara 01");  // a row of the list (the selection is the panel's title too)
  ASSERT_TRUE(ilk);
  const ImVec2 liste{ilk->konum.x, ilk->konum.y + 60};
  // Sets the wheel directly in ImGui's input for the next frame; a negative value scrolls down.
  // The pointer must be over the list first, as the wheel goes to the window under it. One more
  // frame draws the list at its new offset.
  auto kaydir = [&] {
    s.h.fare(liste);
    s.kare();
    ImGui::GetIO().MouseWheel = -30;
    s.kare();
    EXPECT_FALSE(var(s.kare(), "Ankara 01"));
  };
  // The changes build on each other: the İzmir branch, then all computers with a tag, then a
  // search with that tag still chosen. All entries carry "Kasa", so from the second step on the
  // list begins with Ankara.
  const std::function<void()> degisimler[] = {
      [&] { s.a->gorunum = Gorunum::Sube{"g2"}; },
      [&] {
        s.a->gorunum = Gorunum::Tum{};
        s.a->secili_etiket = "Kasa";
      },
      [&] { s.a->arama = "Ankara"; },
  };
  // The second row (the first is also the detail panel's title, as the selection).
  const char* ikinciler[] = {"İzmir 01", "Ankara 01", "Ankara 01"};
  for (std::size_t i = 0; i < std::size(degisimler); ++i) {
    kaydir();
    degisimler[i]();
    // Without a selection the page picks the first row of the new list, so the row looked for
    // below is the second.
    s.a->secili.reset();
    EXPECT_TRUE(var(s.iki_kare(), ikinciler[i])) << i;
  }
}

// A branch heading whose name is longer than the list is wide ends in "…" and leaves
// room for its count, which stays inside the list.
TEST(DefterSayfasi, UzunSubeBasligiKisalir) {
  // Below 1060 there is no detail panel, so the list reaches towards the window's right edge and
  // the long name still does not fit.
  Sayfa s({900, 600});
  s.a->hesap = hesap();
  Defter d = ornek();
  const std::string uzun = "Ankara Çankaya Kızılay Atatürk Bulvarı Merkez Şubesi Yedek Sunucu Odası Deposu";
  d.gruplar[0].ad = uzun;
  s.a->defter = d;
  const KareSonucu k = s.iki_kare();
  const CizilenYazi* baslik = nullptr;
  for (const auto& y : k.yazilar) {
    if (y.boyut == 14.5f && y.metin.starts_with("Ankara Çankaya")) baslik = &y;
  }
  ASSERT_TRUE(baslik) << "şube başlığı çizilmedi";
  EXPECT_TRUE(baslik->metin.ends_with("…")) << baslik->metin;
  // Sizes are in bytes, and "…" adds three of them, so the name has lost more than it gained.
  EXPECT_LT(baslik->metin.size(), uzun.size());
  const CizilenYazi* sayac = nullptr;
  for (const auto& y : k.yazilar) {
    // The count has no fixed text to search for. It is found by its size, by lying within a few
    // pixels of the heading's height, and by being to its right, which keeps sidebar texts out.
    if (y.boyut == 12 && y.konum.y > baslik->konum.y - 4 && y.konum.y < baslik->konum.y + 8 && y.konum.x > baslik->konum.x)
      sayac = &y;
  }
  ASSERT_TRUE(sayac) << "sayaç çizilmedi";
  ImFont* f = s.h.kit().yazilar().al(sayac->aile, sayac->boyut);
  // The text's right edge is its start plus its width, measured in the font and size it was drawn
  // with; the huge limit keeps the measurement from being cut off.
  const float sag = sayac->konum.x + f->CalcTextSizeA(sayac->boyut, 1e9f, 0, sayac->metin.c_str()).x;
  EXPECT_LE(sag, 900.0f) << sayac->metin;
}
