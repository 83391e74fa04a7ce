// The clipboard on a real X server: the selection owner against xclip and against
// a client that never answers, the adapter's round trips, the terminal command, two
// displays kept in step without echoes, and a server that goes away.
#include <gtest/gtest.h>

#include <unistd.h>

#include <X11/Xlib.h>
#include <spng.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cekirdek/pano_esitleme.hpp"
#include "destek/surec.hpp"
#include "destek/xclip.hpp"
#include "destek/xvfb.hpp"
#include "pano/sistem_panosu.hpp"
#include "platform/x11.hpp"
#include "platform/x11_pano.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cekirdek::Baytlar;
using cekirdek::pano::PanoIcerik;
using cekirdek::pano::PanoOlayi;
using cekirdek::pano::Yollar;
using pelovard::pano::SistemPanosu;
using platform::x11::SecimSahibi;

// Hang guard for things that happen on the server; never a timing assertion.
constexpr auto bekleme = 20s;

std::string metin(const Baytlar& b) {
  return {b.begin(), b.end()};
}

void dosyaya(const fs::path& yol, std::string_view veri) {
  std::ofstream(yol, std::ios::binary) << veri;
}

using destek::xclip_al;
using destek::xclip_koy;

Baytlar gurultu_rgba(std::uint32_t w, std::uint32_t h, std::uint32_t tohum) {
  Baytlar b(std::size_t{w} * h * 4);
  std::uint64_t x = 0x9E3779B97F4A7C15ull * tohum;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    v = static_cast<std::uint8_t>(x);
  }
  return b;
}

// The same picture as another program would encode it: other bytes than ours.
Baytlar yabanci_png(std::uint32_t w, std::uint32_t h, const Baytlar& rgba) {
  spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(c, SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(c, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_ihdr ihdr{w, h, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  spng_set_ihdr(c, &ihdr);
  spng_encode_image(c, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t n = 0;
  int e = 0;
  auto* p = static_cast<std::uint8_t*>(spng_get_png_buffer(c, &n, &e));
  Baytlar b(p, p + n);
  std::free(p);
  spng_ctx_free(c);
  return b;
}

class PanoX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!destek::program_var("Xvfb") || !destek::program_var("xclip")) GTEST_SKIP() << "Xvfb ya da xclip yok";
    x_ = std::make_unique<destek::Xvfb>();
    ASSERT_TRUE(x_->hazir());
    dizin_ = fs::path(destek::gecici_dizin());
    auto e = pelovard::pano::kurucu()();
    ASSERT_TRUE(e);
    pano_ = std::move(e);
  }
  void TearDown() override {
    pano_.reset();
    if (!dizin_.empty()) fs::remove_all(dizin_);
  }
  const std::string& ekran() const { return x_->ad(); }
  SistemPanosu& pano() { return static_cast<SistemPanosu&>(*pano_); }

  std::unique_ptr<destek::Xvfb> x_;
  fs::path dizin_;
  std::unique_ptr<cekirdek::pano::PanoErisim> pano_;
};

const std::vector<std::string> metinler = {
    "Ağaç, ılık su, şüphe: ÇĞİÖŞÜ çğıöşü",
    "😀 👍🏽 🇹🇷 emoji\nikinci satır\n",
    "düz ascii",
};

TEST_F(PanoX11, MetinXclipIleGidisDonus) {
  for (const auto& m : metinler) {
    SCOPED_TRACE(m);
    dosyaya(dizin_ / "m.txt", m);
    xclip_koy(ekran(), "UTF8_STRING", dizin_ / "m.txt");
    EXPECT_EQ(pano().oku(), PanoIcerik(PanoIcerik::Metin{m}));
    EXPECT_TRUE(pano().dosyalar().empty());

    const std::string geri = m + " (geri)";
    pano().yaz(PanoIcerik::Metin{geri});
    const auto s = xclip_al(ekran(), "UTF8_STRING");
    EXPECT_EQ(s.durum, 0);
    EXPECT_EQ(s.cikti, geri);
    EXPECT_EQ(pano().oku(), PanoIcerik(PanoIcerik::Metin{geri}));
  }
}

// Clients that know no UTF-8 read the text too: STRING in Latin-1 where the text has
// such a form (CR LF as newline), TEXT in the encoding the owner names; a text beyond
// Latin-1 offers no STRING, and its TEXT is UTF-8.
TEST_F(PanoX11, EskiIstemcilerStringVeTextAlir) {
  const struct {
    std::string metin;
    std::optional<std::string> latin1;
  } tablo[] = {
      {"café déjà vu\r\nnaïve × ½", std::string("caf\xE9 d\xE9j\xE0 vu\nna\xEFve \xD7 \xBD")},
      {"düz\tsekme\n", std::string("d\xFCz\tsekme\n")},
      {"ağaç ılık", std::nullopt},
      {"emoji 😀", std::nullopt},
      {"zil\a", std::nullopt},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.metin);
    EXPECT_EQ(pelovard::pano::latin1(d.metin), d.latin1 ? std::optional(Baytlar(d.latin1->begin(), d.latin1->end()))
                                                         : std::nullopt);
    pano().yaz(PanoIcerik::Metin{d.metin});
    const auto hedefler = xclip_al(ekran(), "TARGETS");
    ASSERT_EQ(hedefler.durum, 0);
    EXPECT_NE(hedefler.cikti.find("\nTEXT\n"), std::string::npos) << hedefler.cikti;
    EXPECT_EQ(hedefler.cikti.find("\nSTRING\n") != std::string::npos, d.latin1.has_value()) << hedefler.cikti;
    const auto s = xclip_al(ekran(), "STRING");
    const auto t = xclip_al(ekran(), "TEXT");
    EXPECT_EQ(t.durum, 0);
    if (d.latin1) {
      EXPECT_EQ(s.durum, 0);
      EXPECT_EQ(s.cikti, *d.latin1);
      EXPECT_EQ(t.cikti, *d.latin1);
    } else {
      EXPECT_TRUE(s.durum != 0 || s.cikti.empty()) << s.cikti;
      EXPECT_EQ(t.cikti, d.metin);
    }
    // UTF-8 readers are served as before.
    EXPECT_EQ(xclip_al(ekran(), "UTF8_STRING").cikti, d.metin);
  }
}

// Noise so that the PNG stays large: over one X request (INCR both ways) yet within
// what is sent.
TEST_F(PanoX11, ResimXclipIleParcaParca) {
  const std::uint32_t w = 340, h = 300;
  const auto px = gurultu_rgba(w, h, 1);
  const auto png = pelovard::pano::png_kodla({w, h, px});
  ASSERT_TRUE(png);
  ASSERT_GT(png->size(), 262'144U);
  ASSERT_LE(png->size(), pelovard::pano::png_siniri);

  // In: xclip offers the PNG; the adapter reads it through INCR and hands out its own encoding.
  dosyaya(dizin_ / "r.png", metin(*png));
  xclip_koy(ekran(), "image/png", dizin_ / "r.png");
  const auto c = pano().oku();
  ASSERT_TRUE(c && std::holds_alternative<PanoIcerik::Resim>(*c));
  const auto okunan = pelovard::pano::png_coz(std::get<PanoIcerik::Resim>(*c).png);
  ASSERT_TRUE(okunan);
  EXPECT_EQ(okunan->rgba, px);
  EXPECT_EQ(pano().oku(), c) << "an unchanged picture gives the same bytes";
  EXPECT_TRUE(pano().dosyalar().empty());

  // Out: what the peer sent goes out unchanged, and reading it back gives the very
  // same bytes, not our own encoding of it, so the digest does not change and the
  // picture is not sent back (the peer's encoder may not be ours).
  const auto px2 = gurultu_rgba(w, h, 2);
  const auto png2 = std::optional(yabanci_png(w, h, px2));
  ASSERT_NE(pelovard::pano::png_kodla({w, h, px2}), png2);
  ASSERT_LE(png2->size(), pelovard::pano::png_siniri);
  pano().yaz(PanoIcerik::Resim{*png2});
  const auto s = xclip_al(ekran(), "image/png");
  EXPECT_EQ(s.durum, 0);
  EXPECT_TRUE(s.cikti == metin(*png2)) << "xclip read " << s.cikti.size() << " bytes";
  EXPECT_EQ(pano().oku(), PanoIcerik(PanoIcerik::Resim{*png2}));

  // Undecodable data from the peer changes nothing.
  pano().yaz(PanoIcerik::Resim{Baytlar{1, 2, 3}});
  EXPECT_EQ(pano().oku(), PanoIcerik(PanoIcerik::Resim{*png2}));
}

TEST_F(PanoX11, DosyaListeleriVeKomut) {
  const Yollar yollar = {dizin_ / "bir dosya.txt", dizin_ / "çiçek ş.png"};
  for (const auto& y : yollar) dosyaya(y, "x");
  dosyaya(dizin_ / "liste", pelovard::pano::uri_listesi(yollar));
  xclip_koy(ekran(), "text/uri-list", dizin_ / "liste");
  EXPECT_EQ(pano().dosyalar(), yollar);
  EXPECT_EQ(pano().oku(), std::nullopt);

  auto s = destek::calistir({PV_PELOVARD, "pano-dosyalar"});
  EXPECT_EQ(s.durum, 0) << s.hata;
  EXPECT_EQ(s.cikti, "[\"" + yollar[0].string() + "\",\"" + yollar[1].string() + "\"]\n");

  std::string gnome = "cut";
  for (const auto& y : {yollar[1], yollar[0]}) {
    auto u = pelovard::pano::uri_listesi({y});
    gnome += "\n" + u.substr(0, u.size() - 2);
  }
  dosyaya(dizin_ / "gnome", gnome);
  xclip_koy(ekran(), "x-special/gnome-copied-files", dizin_ / "gnome");
  EXPECT_EQ(pano().dosyalar(), (Yollar{yollar[1], yollar[0]}));

  // Out: both forms, read back by xclip.
  pano().dosyalari_yaz(yollar);
  s = xclip_al(ekran(), "text/uri-list");
  EXPECT_EQ(s.cikti, pelovard::pano::uri_listesi(yollar));
  s = xclip_al(ekran(), "x-special/gnome-copied-files");
  EXPECT_EQ(pelovard::pano::uri_listesi_coz(s.cikti), yollar);
  EXPECT_TRUE(s.cikti.starts_with("copy\n"));
  EXPECT_EQ(pano().dosyalar(), yollar);

  // Text on the clipboard: the command prints the empty list.
  dosyaya(dizin_ / "m.txt", "metin");
  xclip_koy(ekran(), "UTF8_STRING", dizin_ / "m.txt");
  s = destek::calistir({PV_PELOVARD, "pano-dosyalar"});
  EXPECT_EQ(s.cikti, "[]\n");
}

TEST_F(PanoX11, PanoResimDosyasiResimOlarakYazilir) {
  const auto png = pelovard::pano::png_kodla({4, 3, gurultu_rgba(4, 3, 5)});
  ASSERT_TRUE(png);
  const auto resim_dosyasi = dizin_ / "PeloVard-pano-1700000000.png";
  dosyaya(resim_dosyasi, metin(*png));
  pano().dosyalari_yaz({resim_dosyasi});
  const auto hedefler = xclip_al(ekran(), "TARGETS").cikti;
  EXPECT_NE(hedefler.find("image/png"), std::string::npos);
  EXPECT_EQ(hedefler.find("text/uri-list"), std::string::npos);
  EXPECT_EQ(xclip_al(ekran(), "image/png").cikti, metin(*png));
  // As long as the picture is unchanged it stands for that file: neither is sent back.
  EXPECT_EQ(pano().dosyalar(), Yollar{resim_dosyasi});
  EXPECT_EQ(pano().oku(), std::nullopt);

  // An undecodable body, or more than one file: put there as files.
  const auto bozuk = dizin_ / "PeloVard-pano-2.png";
  dosyaya(bozuk, "bozuk");
  pano().dosyalari_yaz({bozuk});
  EXPECT_EQ(pano().dosyalar(), Yollar{bozuk});
  EXPECT_EQ(xclip_al(ekran(), "text/uri-list").cikti, pelovard::pano::uri_listesi({bozuk}));
  pano().dosyalari_yaz({resim_dosyasi, bozuk});
  EXPECT_EQ(pano().dosyalar(), (Yollar{resim_dosyasi, bozuk}));
}

TEST_F(PanoX11, MetinVeResimBirlikte) {
  // Another owner of our own kind offers both text and a picture.
  auto baska = SecimSahibi::yeni();
  ASSERT_TRUE(baska);
  const auto png = pelovard::pano::png_kodla({2, 2, gurultu_rgba(2, 2, 3)});
  ASSERT_TRUE(png);
  const std::string m = "yazı";
  ASSERT_TRUE(baska->yaz({{"UTF8_STRING", Baytlar(m.begin(), m.end())}, {"image/png", *png}}));
  EXPECT_EQ(pano().oku(), PanoIcerik(PanoIcerik::Metin{m}));
  EXPECT_TRUE(pano().dosyalar().empty());
  const auto r = pano().resim();
  ASSERT_TRUE(std::holds_alternative<Baytlar>(r));
}

// A client that takes the clipboard and then never answers, or starts a large
// answer and never sends its pieces. It counts the requests it gets.
class SusanSahip {
 public:
  explicit SusanSahip(bool parca_parca) : parca_parca_(parca_parca) {
    auto b = platform::x11::ac();
    if (!b) return;
    b_ = std::move(*b);
    Display* d = b_.get();
    pencere_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), pencere_, CurrentTime);
    XSync(d, False);
    is_ = std::thread([this] { calis(); });
  }
  ~SusanSahip() {
    dur_ = true;
    if (is_.joinable()) is_.join();
  }
  bool hazir() const { return static_cast<bool>(b_); }
  int istek() const { return istek_; }

 private:
  void calis() {
    Display* d = b_.get();
    const Atom incr = XInternAtom(d, "INCR", False);
    while (!dur_) {
      if (XPending(d) == 0) {
        std::this_thread::sleep_for(10ms);
        continue;
      }
      XEvent o;
      XNextEvent(d, &o);
      if (o.type != SelectionRequest) continue;
      ++istek_;
      if (!parca_parca_) continue;
      const auto& r = o.xselectionrequest;
      const long boy = 1'000'000;
      XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&boy), 1);
      XSelectionEvent y{};
      y.type = SelectionNotify;
      y.requestor = r.requestor;
      y.selection = r.selection;
      y.target = r.target;
      y.property = r.property;
      y.time = r.time;
      XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&y));
      XFlush(d);
    }
  }

  bool parca_parca_;
  platform::x11::Baglanti b_;
  Window pencere_ = 0;
  std::thread is_;
  std::atomic<bool> dur_{false};
  std::atomic<int> istek_{0};
};

// Such an owner costs the loop one time-out: it is asked once, however many cycles
// run, and the next owner is read again.
TEST_F(PanoX11, CevapVermeyenSahipDonguyuDurduramaz) {
  for (const bool parca_parca : {false, true}) {
    SCOPED_TRACE(parca_parca ? "parçaları gelmeyen cevap" : "hiç cevap yok");
    auto [og, oa] = cekirdek::asenkron::sinirsiz_kanal<PanoOlayi>();
    auto [gg, ga] = cekirdek::asenkron::sinirsiz_kanal<PanoOlayi>();
    cekirdek::pano::PanoDongusu dongu(pelovard::pano::kurucu()(), std::move(og), std::move(ga));
    {
      SusanSahip sahip(parca_parca);
      ASSERT_TRUE(sahip.hazir());
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(dongu.tur());
      EXPECT_EQ(sahip.istek(), 1);
    }
    dosyaya(dizin_ / "m.txt", "ilk");
    xclip_koy(ekran(), "UTF8_STRING", dizin_ / "m.txt");
    // Nothing was read at the start: the first copy after it is a change.
    ASSERT_TRUE(dongu.tur());
    auto o = oa.dene_al();
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, PanoOlayi(PanoOlayi::Icerik{PanoIcerik::Metin{"ilk"}}));
    dosyaya(dizin_ / "m.txt", "ikinci");
    xclip_koy(ekran(), "UTF8_STRING", dizin_ / "m.txt");
    ASSERT_TRUE(dongu.tur());
    o = oa.dene_al();
    ASSERT_TRUE(o);
    EXPECT_EQ(*o, PanoOlayi(PanoOlayi::Icerik{PanoIcerik::Metin{"ikinci"}}));
  }
}

TEST_F(PanoX11, SunucuGidinceSurecSurer) {
  pano().yaz(PanoIcerik::Metin{"a"});
  auto sahip = SecimSahibi::ortak();
  ASSERT_TRUE(sahip && sahip->canli());
  x_.reset();  // the server goes away
  EXPECT_EQ(pano().oku(), std::nullopt);
  EXPECT_TRUE(pano().dosyalar().empty());
  pano().yaz(PanoIcerik::Metin{"b"});
  EXPECT_FALSE(sahip->canli());
  EXPECT_EQ(SecimSahibi::ortak(), nullptr) << "no display, no clipboard";
  EXPECT_EQ(pelovard::pano::kurucu()(), nullptr);
}

TEST(PanoEkransiz, EkranYoksaPanoYok) {
  unsetenv("DISPLAY");
  EXPECT_EQ(pelovard::pano::kurucu()(), nullptr);
  const auto s = destek::calistir({PV_PELOVARD, "pano-dosyalar"});
  EXPECT_EQ(s.durum, 0);
  EXPECT_EQ(s.cikti, "[]\n");
}

// ---------------------------------------------------------------- two displays

// Two computers' clipboards on two X servers, their loops joined as a session joins
// them and the wire counted: one copy on either side crosses once, and nothing moves
// afterwards for more than 5 s worth of cycles.
TEST(PanoIkiEkran, YankiYok) {
  if (!destek::program_var("Xvfb") || !destek::program_var("xclip")) GTEST_SKIP() << "Xvfb ya da xclip yok";
  struct Taraf {
    destek::Xvfb x;
    std::unique_ptr<cekirdek::pano::PanoDongusu> dongu;
    cekirdek::asenkron::Alici<PanoOlayi> olaylar;
    cekirdek::asenkron::Gonderici<PanoOlayi> geri;
    Taraf() {
      auto p = SecimSahibi::yeni();  // on this side's DISPLAY, set by its Xvfb
      if (!p) return;
      auto [og, oa] = cekirdek::asenkron::sinirsiz_kanal<PanoOlayi>();
      auto [gg, ga] = cekirdek::asenkron::sinirsiz_kanal<PanoOlayi>();
      olaylar = std::move(oa);
      geri = std::move(gg);
      dongu = std::make_unique<cekirdek::pano::PanoDongusu>(std::make_unique<SistemPanosu>(std::move(p)), std::move(og),
                                                            std::move(ga));
    }
  };
  Taraf a, b;
  ASSERT_TRUE(a.dongu && b.dongu);
  const auto dizin = fs::path(destek::gecici_dizin());
  int mesaj = 0;
  auto tasi = [&mesaj](Taraf& kimden, Taraf& kime) {
    while (auto o = kimden.olaylar.dene_al()) {
      ++mesaj;
      ASSERT_TRUE(kime.geri.dene(std::move(*o)));
    }
  };
  auto turlar = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(a.dongu->tur());
      tasi(a, b);
      ASSERT_TRUE(b.dongu->tur());
      tasi(b, a);
    }
  };
  const int bes_saniye = static_cast<int>(5000ms / cekirdek::pano::yoklama_araligi) + 1;
  // What each clipboard holds when the session starts is only recorded.
  dosyaya(dizin / "ilk.txt", "önceden");
  xclip_koy(a.x.ad(), "UTF8_STRING", dizin / "ilk.txt");
  xclip_koy(b.x.ad(), "UTF8_STRING", dizin / "ilk.txt");
  turlar(1);
  EXPECT_EQ(mesaj, 0);

  dosyaya(dizin / "m.txt", "Günaydın 🌅");
  xclip_koy(a.x.ad(), "UTF8_STRING", dizin / "m.txt");
  turlar(bes_saniye);
  EXPECT_EQ(mesaj, 1);
  EXPECT_EQ(xclip_al(b.x.ad(), "UTF8_STRING").cikti, "Günaydın 🌅");

  const auto png = pelovard::pano::png_kodla({64, 48, gurultu_rgba(64, 48, 7)});
  ASSERT_TRUE(png);
  dosyaya(dizin / "r.png", metin(*png));
  xclip_koy(b.x.ad(), "image/png", dizin / "r.png");
  turlar(bes_saniye);
  EXPECT_EQ(mesaj, 2) << "the picture crossed once and did not bounce";
  const auto aldigi = pelovard::pano::png_coz(Baytlar([&] {
    const auto s = xclip_al(a.x.ad(), "image/png").cikti;
    return Baytlar(s.begin(), s.end());
  }()));
  ASSERT_TRUE(aldigi);
  EXPECT_EQ(aldigi->rgba, gurultu_rgba(64, 48, 7));
  fs::remove_all(dizin);
}

}  // namespace
