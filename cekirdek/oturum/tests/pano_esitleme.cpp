/*
 * Exercises clipboard sharing from the content rules up to the thread and the forwarder. A
 * PanoDongusu polls a clipboard through an accessor and puts changes into a channel as PanoOlayi,
 * while events from the peer arrive on a second channel and are written to the clipboard.
 * pano_gonder then turns content events into Kontrol::Pano frames and passes file lists to an
 * endpoint. Most loop tests call tur by hand, so no real time passes; the first cycle merely
 * records what is there, so it has to run before the copy under test is made. The fake accessor
 * shares its state with the test through a shared pointer.
 */
#include "cekirdek/pano_esitleme.hpp"
#include "cekirdek/host_kapilari.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "destek/bellek_akis.hpp"
#include "destek/hex.hpp"
#include "destek/surec.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace cekirdek;
using pano::PanoIcerik;
using pano::PanoOlayi;
using pano::Yollar;

PanoIcerik metin(std::string s) {
  return PanoIcerik::Metin{std::move(s)};
}
// The bytes are filler and not a real picture. gonderilir accepts them, so size decides here and
// not the format.
PanoIcerik resim(std::size_t n) {
  return PanoIcerik::Resim{Baytlar(n, 0x89)};
}
// std::string can repeat a single char but not a multi-byte character, hence this helper. kez
// counts repetitions, so 262144 copies of a four-byte emoji make 1048576 bytes.
std::string tekrar(std::string_view parca, std::size_t kez) {
  std::string s;
  s.reserve(parca.size() * kez);
  for (std::size_t i = 0; i < kez; ++i) s += parca;
  return s;
}

TEST(PanoIcerigi, KodlamaVeOzet) {
  EXPECT_EQ(ikili::kodla(metin("abc")), destek::hex("00 03 61 62 63"));
  const auto o = metin("abc").ozet();
  EXPECT_EQ(Baytlar(o.begin(), o.end()),
            destek::hex("a605839b883ebff40695028175eb1209490f271bd2d526fd9c648733a36fcbc1"));  // SHA-256("mabc")
  // The same three bytes as a picture must hash differently, since the kind goes into the digest
  // as well. Otherwise a change from text to picture with equal bytes would look like no change.
  EXPECT_NE(metin("abc").ozet(), (PanoIcerik{PanoIcerik::Resim{Baytlar{'a', 'b', 'c'}}}.ozet()));
}

TEST(PanoSinirlari, GonderilenlerVeFrameSiniri) {
  struct Satir {
    const char* ad;
    PanoIcerik icerik;
    bool gider;
  };
  // Text is limited to 262144 characters, not bytes, and the whole message to 1048576 bytes. The
  // message adds 5 bytes: the Kontrol index, the content index and a three-byte length. So 262143
  // emoji need 1048572 + 5 = 1048577 bytes, one too many, while 262142 need 1048573 and pass.
  // Two-byte letters reach the character limit first.
  const std::vector<Satir> tablo = {
      {"boş metin", metin(""), false},
      {"bir karakter", metin("a"), true},
      {"262144 karakter", metin(std::string(262'144, 'a')), true},
      {"262145 karakter", metin(std::string(262'145, 'a')), false},
      {"262144 iki baytlık karakter", metin(tekrar("ş", 262'144)), true},
      {"262145 iki baytlık karakter", metin(tekrar("ş", 262'145)), false},
      // Within the character limit but past the frame limit once encoded.
      {"262144 dört baytlık karakter", metin(tekrar("😀", 262'144)), false},
      {"262143 dört baytlık karakter", metin(tekrar("😀", 262'143)), false},
      {"262142 dört baytlık karakter", metin(tekrar("😀", 262'142)), true},
      {"geçersiz utf-8", metin("a\xff"), false},
      {"boş resim", resim(0), false},
      {"921600 baytlık png", resim(921'600), true},
      {"921601 baytlık png", resim(921'601), false},
  };
  for (const auto& s : tablo) {
    SCOPED_TRACE(s.ad);
    EXPECT_EQ(pano::gonderilir(s.icerik), s.gider);
    const Baytlar govde = ikili::kodla(mesaj::Kontrol{mesaj::Kontrol::Pano{s.icerik}});
    // The computed size must match the real encoding for refused content too, because the frame
    // limit is decided by it; an error of one byte would move the boundary rows above.
    EXPECT_EQ(pano::pano_mesaji_boyu(s.icerik), govde.size());
    if (s.gider) {
      EXPECT_LE(govde.size(), mesaj::azami_cerceve);
    }
  }
}

// Gives each test its own directory with real files in it, as gercek_yollar resolves paths against
// the file system. The directory goes with its contents in TearDown.
class GeciciDizin : public ::testing::Test {
 protected:
  void SetUp() override { kok_ = fs::path(destek::gecici_dizin()); }
  void TearDown() override { fs::remove_all(kok_); }
  fs::path dosya(const std::string& ad) {
    const auto y = kok_ / ad;
    std::ofstream(y) << ad;
    return y;
  }
  fs::path kok_;
};

using DosyaIzleyiciTest = GeciciDizin;

TEST_F(DosyaIzleyiciTest, YalnizYerelYeniListelerGider) {
  const auto a = dosya("a"), b = dosya("b"), c = dosya("c"), d = dosya("d");
  // One watcher is used throughout, so every expectation depends on the calls before it.
  // Reordering the lines changes what counts as new.
  pano::DosyaIzleyici iz;
  EXPECT_FALSE(iz.degisti({a})) << "the first observation is never a change";
  EXPECT_FALSE(iz.degisti({a}));
  EXPECT_TRUE(iz.degisti({b, a}));
  EXPECT_FALSE(iz.degisti({a, b})) << "same set in another order";
  EXPECT_FALSE(iz.degisti({})) << "an emptied list is not sent";
  EXPECT_TRUE(iz.degisti({a}));

  // geldi records the peer's list without reporting it. A later list made up of such files alone
  // is held back, which stops two machines from passing the same files back and forth.
  iz.geldi({c, d});
  EXPECT_FALSE(iz.degisti({c, d})) << "what came from the peer is not sent back";
  EXPECT_FALSE(iz.degisti({d})) << "nor a part of it";
  EXPECT_TRUE(iz.degisti({c, d, a})) << "with one file of our own, all of it goes";
}

TEST_F(DosyaIzleyiciTest, GercekYollar) {
  const auto a = dosya("a");
  fs::create_directory(kok_ / "k");
  fs::create_symlink(a, kok_ / "k" / "bag");
  // A path that exists is resolved through its links, and one that does not is kept in tidied form
  // instead of being dropped. The result keeps its order and its duplicates: the link and the
  // plain path both yield a. The .. stays because x could be a link, in which case removing x/..
  // would change the target.
  const Yollar v = pano::gercek_yollar({kok_ / "k" / "bag", kok_ / "." / "a", fs::path("/yok//./x/../y")});
  ASSERT_EQ(v.size(), 3U);
  EXPECT_EQ(v[0], fs::canonical(a));
  EXPECT_EQ(v[1], fs::canonical(a));
  EXPECT_EQ(v[2], fs::path("/yok/x/../y")) << "unresolvable: empty and '.' components dropped only";

  // A link and its target are one file for the watcher.
  pano::DosyaIzleyici iz;
  iz.geldi({kok_ / "k" / "bag"});
  EXPECT_FALSE(iz.degisti({a}));
}

// A clipboard in memory that counts what is done to it.
struct Pano {
  // Empty means that the clipboard has nothing readable, which is different from holding an empty
  // text.
  std::optional<PanoIcerik> icerik;
  Yollar dosyalar;
  int okuma = 0;
  int yazma = 0;
  // Set by the accessor's destructor, so a test can tell that the loop has let go of it.
  bool bitti = false;
};

// The loop owns and destroys this accessor, while the Pano behind it stays with the test. Writing
// content clears the files and writing files clears the content, so after a write the clipboard
// holds one kind.
class SahtePano final : public pano::PanoErisim {
 public:
  explicit SahtePano(std::shared_ptr<Pano> p) : p_(std::move(p)) {}
  ~SahtePano() override { p_->bitti = true; }
  std::optional<PanoIcerik> oku() override {
    ++p_->okuma;
    return p_->icerik;
  }
  void yaz(const PanoIcerik& c) override {
    ++p_->yazma;
    p_->icerik = c;
    p_->dosyalar.clear();
  }
  Yollar dosyalar() override { return p_->dosyalar; }
  void dosyalari_yaz(const Yollar& y) override {
    ++p_->yazma;
    p_->dosyalar = y;
    p_->icerik.reset();
  }

 private:
  std::shared_ptr<Pano> p_;
};

// One side: its clipboard, its loop, the ends the session would hold.
struct Taraf {
  std::shared_ptr<Pano> pano = std::make_shared<Pano>();
  // The session's end of the outgoing channel: what the loop reports arrives here.
  asenkron::Alici<PanoOlayi> olaylar;
  // Stands in for the peer: events put in here are what the loop writes to the clipboard.
  asenkron::Gonderici<PanoOlayi> geri;
  std::unique_ptr<pano::PanoDongusu> dongu;

  Taraf() {
    auto [og, oa] = asenkron::sinirsiz_kanal<PanoOlayi>();
    auto [gg, ga] = asenkron::sinirsiz_kanal<PanoOlayi>();
    olaylar = std::move(oa);
    geri = std::move(gg);
    dongu = std::make_unique<pano::PanoDongusu>(std::make_unique<SahtePano>(pano), std::move(og), std::move(ga));
  }
  // Takes what is queued and does not wait, so it must come after the cycle that produces the
  // events. A second call returns just what was added since.
  std::vector<PanoOlayi> cikanlar() {
    std::vector<PanoOlayi> v;
    while (auto o = olaylar.dene_al()) v.push_back(std::move(*o));
    return v;
  }
};

TEST(PanoDongusu, IlkIcerikYalnizKaydedilir) {
  Taraf t;
  t.pano->icerik = metin("önceden");
  ASSERT_TRUE(t.dongu->tur());
  EXPECT_TRUE(t.cikanlar().empty()) << "what was there when the session began is not sent";
  t.pano->icerik = metin("yeni");
  ASSERT_TRUE(t.dongu->tur());
  // The extra cycle sees unchanged content, so the count of one below also proves that nothing is
  // sent twice.
  ASSERT_TRUE(t.dongu->tur());
  const auto c = t.cikanlar();
  ASSERT_EQ(c.size(), 1U);
  EXPECT_EQ(c[0], PanoOlayi(PanoOlayi::Icerik{metin("yeni")}));
}

// A clipboard that held nothing readable when the session began (a fresh desktop, or
// only a picture too large to encode): the first copy made afterwards is sent.
TEST(PanoDongusu, BasladigindaOkunurIcerikYokkenIlkKopyaGider) {
  // The second case holds a picture one byte over the limit. In both cases the idle cycles must
  // not treat the first real copy as starting content, or the user's first copy would be lost.
  for (const bool buyuk_resim : {false, true}) {
    SCOPED_TRACE(buyuk_resim);
    Taraf t;
    if (buyuk_resim) t.pano->icerik = resim(921'601);
    ASSERT_TRUE(t.dongu->tur());
    ASSERT_TRUE(t.dongu->tur());
    EXPECT_TRUE(t.cikanlar().empty());
    t.pano->icerik = metin("ilk");
    ASSERT_TRUE(t.dongu->tur());
    ASSERT_TRUE(t.dongu->tur());
    auto c = t.cikanlar();
    ASSERT_EQ(c.size(), 1U);
    EXPECT_EQ(c[0], PanoOlayi(PanoOlayi::Icerik{metin("ilk")}));
    t.pano->icerik = metin("ikinci");
    ASSERT_TRUE(t.dongu->tur());
    EXPECT_EQ(t.cikanlar().size(), 1U);
  }
}

TEST(PanoDongusu, SinirDisiIcerikHatirlanirGonderilmez) {
  Taraf t;
  t.pano->icerik = metin("a");
  ASSERT_TRUE(t.dongu->tur());
  // Neither the oversized picture nor the empty text may produce an event or end the loop, and a
  // picture at the exact limit still goes out afterwards.
  t.pano->icerik = resim(921'601);
  ASSERT_TRUE(t.dongu->tur());
  t.pano->icerik = metin("");
  ASSERT_TRUE(t.dongu->tur());
  EXPECT_TRUE(t.cikanlar().empty());
  t.pano->icerik = resim(921'600);
  ASSERT_TRUE(t.dongu->tur());
  EXPECT_EQ(t.cikanlar().size(), 1U);
}

TEST(PanoDongusu, KarsidanGelenGeriGonderilmez) {
  Taraf t;
  t.pano->icerik = metin("a");
  ASSERT_TRUE(t.dongu->tur());
  ASSERT_TRUE(t.geri.dene(PanoOlayi::Icerik{metin("karşıdan")}));
  // One cycle writes the peer's text to the clipboard; the further ones give the loop the chance
  // to read it back and wrongly report it as a local copy.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.dongu->tur());
  EXPECT_EQ(t.pano->icerik, metin("karşıdan"));
  EXPECT_TRUE(t.cikanlar().empty());
}

TEST_F(GeciciDizin, DosyaDegisinceIcerikBirSonrakiTurdaBakilir) {
  const auto a = dosya("a"), b = dosya("b");
  Taraf t;
  t.pano->dosyalar = {a};
  t.pano->icerik = metin("x");  // recorded as what was there at the start
  ASSERT_TRUE(t.dongu->tur());
  ASSERT_TRUE(t.dongu->tur());
  t.pano->dosyalar = {a, b};
  t.pano->icerik = metin("y");
  // Remembered just before the cycle so that a single read of the content would show. Files and
  // content change together here: the file event comes first and the content must follow in the
  // next cycle, not get lost.
  const int okuma = t.pano->okuma;
  ASSERT_TRUE(t.dongu->tur());
  EXPECT_EQ(t.pano->okuma, okuma) << "content is not examined in a cycle whose file list changed";
  auto c = t.cikanlar();
  ASSERT_EQ(c.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<PanoOlayi::Dosyalar>(c[0]));
  ASSERT_TRUE(t.dongu->tur());
  c = t.cikanlar();
  ASSERT_EQ(c.size(), 1U);
  EXPECT_EQ(c[0], PanoOlayi(PanoOlayi::Icerik{metin("y")}));
}

TEST_F(GeciciDizin, GelenDosyalarPanoyaYazilirGeriGitmez) {
  const auto a = dosya("a");
  Taraf t;
  t.pano->icerik = metin("x");
  ASSERT_TRUE(t.dongu->tur());
  ASSERT_TRUE(t.geri.dene(PanoOlayi::Dosyalar{{a}}));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.dongu->tur());
  EXPECT_EQ(t.pano->dosyalar, Yollar{a});
  EXPECT_TRUE(t.cikanlar().empty());
}

TEST(PanoDongusu, OturumGidinceBiter) {
  Taraf t;
  t.pano->icerik = metin("a");
  ASSERT_TRUE(t.dongu->tur());
  // Closing the receiving end is how the loop learns that the session is gone. The new text
  // matters, because it gives the loop something to send, and tur returns false when that cannot
  // be delivered.
  t.olaylar.kapat();
  t.pano->icerik = metin("b");
  EXPECT_FALSE(t.dongu->tur());
}

// Two sides joined as a session joins them, the wire counted: one copy on either
// side crosses once, and then nothing moves for well over 5 s worth of cycles.
TEST(PanoDongusu, IkiTarafArasindaYankiYok) {
  Taraf a, b;
  int mesaj = 0;
  // Carries events as the network would, counting each one. The assertion returns from the lambda
  // alone, so a failure is recorded while the caller's loop goes on.
  auto tasi = [&mesaj](Taraf& kimden, Taraf& kime) {
    for (auto& o : kimden.cikanlar()) {
      ++mesaj;
      ASSERT_TRUE(kime.geri.dene(std::move(o)));
    }
  };
  // In one round a's copy reaches b within the same pass, and anything b reports is handed to a
  // for the next. An echo would therefore show up as a growing count.
  auto turlar = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(a.dongu->tur());
      tasi(a, b);
      ASSERT_TRUE(b.dongu->tur());
      tasi(b, a);
    }
  };
  // Dividing two durations gives a whole number of cycles, rounded down; adding one makes it more
  // than five seconds' worth.
  const int bes_saniye = static_cast<int>(std::chrono::milliseconds(5000) / pano::yoklama_araligi) + 1;
  a.pano->icerik = metin("önceden A");
  b.pano->icerik = metin("önceden B");
  turlar(1);
  EXPECT_EQ(mesaj, 0);
  a.pano->icerik = metin("İstanbul 😀");
  turlar(bes_saniye);
  EXPECT_EQ(mesaj, 1);
  EXPECT_EQ(b.pano->icerik, metin("İstanbul 😀"));
  b.pano->icerik = PanoIcerik::Resim{destek::hex("89 50 4E 47")};
  turlar(bes_saniye);
  EXPECT_EQ(mesaj, 2);
  EXPECT_EQ(a.pano->icerik, b.pano->icerik);
}

TEST(PanoBaslat, KurucuYoksaIsParcacigiHemenBiter) {
  for (const bool kurucu_var : {false, true}) {
    auto [og, oa] = asenkron::sinirsiz_kanal<PanoOlayi>();
    auto [gg, ga] = asenkron::sinirsiz_kanal<PanoOlayi>();
    pano::PanoKurucu k;
    // The second case has a factory that returns no accessor. Like the missing factory, it must
    // end the thread and drop its sender, or al_bekle below would wait for an event that never
    // comes.
    if (kurucu_var) k = [] { return std::unique_ptr<pano::PanoErisim>(); };
    auto is = oturum::pano_baslat(k, std::move(og), std::move(ga), std::make_shared<std::atomic<bool>>(false));
    EXPECT_EQ(oa.al_bekle().error(), asenkron::AlHatasi::Kapali);
  }
}

TEST(PanoBaslat, DurBayragiylaBiterErisimIsParcacigindaBirakilir) {
  auto p = std::make_shared<Pano>();
  p->icerik = metin("a");
  auto [og, oa] = asenkron::sinirsiz_kanal<PanoOlayi>();
  auto [gg, ga] = asenkron::sinirsiz_kanal<PanoOlayi>();
  auto dur = std::make_shared<std::atomic<bool>>(false);
  auto is = oturum::pano_baslat([p] { return std::make_unique<SahtePano>(p); }, std::move(og), std::move(ga), dur);
  // The peer's text reaches the clipboard; it is not reported back.
  ASSERT_TRUE(gg.dene(PanoOlayi::Icerik{metin("karşıdan")}));
  dur->store(true);
  // Blocks until the thread has dropped its sender. If the peer's text had been reported back,
  // that event would come out here instead of Kapali.
  EXPECT_EQ(oa.al_bekle().error(), asenkron::AlHatasi::Kapali);
  EXPECT_TRUE(p->bitti);
}

// The session's handle owns the thread: dropping its last copy stops the thread in
// its wait between cycles and joins it, the accessor gone with it, without the
// session's own stop flag ever being set.
TEST(PanoBaslat, SonTutamakGidinceIsParcacigiBirlesir) {
  auto p = std::make_shared<Pano>();
  p->icerik = metin("a");
  const auto dur = std::make_shared<std::atomic<bool>>(false);
  // Held in an optional so that the first handle can be destroyed at a chosen point while the copy
  // lives on.
  auto kanal = std::make_optional(oturum::pano_baslat([p] { return std::make_unique<SahtePano>(p); }, dur));
  auto kopya = *kanal;
  ASSERT_TRUE(kopya.geri(metin("karşıdan")));
  kanal.reset();
  ASSERT_TRUE(kopya.geri(metin("yine")));  // one copy left: still running
  // Assigning an empty handle releases the last copy. The join happens inside this statement, so
  // bitti can be read right after it without waiting.
  kopya = {};
  EXPECT_TRUE(p->bitti);
  EXPECT_FALSE(dur->load());
}

// ---------------------------------------------------------------- forwarder

struct SahteUc {
  std::vector<Yollar> gruplar;
  // Records the group and finishes without suspending, so the test can count how often files were
  // handed over.
  asio::awaitable<void> grup_gonder(Yollar y) {
    gruplar.push_back(std::move(y));
    co_return;
  }
};

// A stream whose writes fail but are counted, which shows whether the forwarder tries again after
// an error.
struct BozukAkis {
  int yazma = 0;
  asio::awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t>) {
    ++yazma;
    co_return hata("akış kapandı");
  }
};

TEST(PanoGonder, IcerikCerceveDosyalarUcaGider) {
  // With dosya false a file list is taken from the queue and dropped, and the content events
  // around it must still be written.
  for (const bool dosya : {true, false}) {
    SCOPED_TRACE(dosya);
    auto [og, oa] = asenkron::sinirsiz_kanal<PanoOlayi>();
    auto yazici = std::make_shared<asenkron::Kilit<destek::BellekAkis>>();
    auto uc = std::make_shared<SahteUc>();
    ASSERT_TRUE(og.dene(PanoOlayi::Icerik{metin("merhaba")}));
    ASSERT_TRUE(og.dene(PanoOlayi::Dosyalar{{"/tmp/a", "/tmp/b"}}));
    // Past the frame limit: skipped, the forwarder goes on.
    ASSERT_TRUE(og.dene(PanoOlayi::Icerik{metin(std::string(mesaj::azami_cerceve, 'a'))}));
    ASSERT_TRUE(og.dene(PanoOlayi::Icerik{resim(3)}));
    // Dropping the sender lets the forwarder finish once the queue is empty; without this, bekle
    // would wait for more events.
    og.birak();
    destek::bekle(oturum::pano_gonder(std::move(oa), yazici, uc, dosya));

    // The writer is passed as a parameter, so the coroutine keeps its own reference, and the
    // stream is copied out under the lock to be read at leisure.
    auto akis = destek::bekle([](auto y) -> asio::awaitable<destek::BellekAkis> {
      co_return *co_await y->kilitle();
    }(yazici));
    auto k1 = destek::bekle(mesaj::oku<mesaj::Kontrol>(akis));
    auto k2 = destek::bekle(mesaj::oku<mesaj::Kontrol>(akis));
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(*k1, mesaj::Kontrol(mesaj::Kontrol::Pano{metin("merhaba")}));
    EXPECT_EQ(*k2, mesaj::Kontrol(mesaj::Kontrol::Pano{resim(3)}));
    // Nothing may remain after the two frames: the oversized text must leave no bytes behind, not
    // even a length.
    EXPECT_EQ(akis.konum, akis.veri.size());
    if (dosya) {
      ASSERT_EQ(uc->gruplar.size(), 1U);
      EXPECT_EQ(uc->gruplar[0], (Yollar{"/tmp/a", "/tmp/b"}));
    } else {
      EXPECT_TRUE(uc->gruplar.empty());
    }
  }
}

TEST(PanoGonder, YazmaHatasiBitirir) {
  auto [og, oa] = asenkron::sinirsiz_kanal<PanoOlayi>();
  auto yazici = std::make_shared<asenkron::Kilit<BozukAkis>>();
  // Two events are queued so that the second is available when the first write fails. A count of
  // one below means that it was never attempted.
  ASSERT_TRUE(og.dene(PanoOlayi::Icerik{metin("a")}));
  ASSERT_TRUE(og.dene(PanoOlayi::Icerik{metin("b")}));
  // The queue stays open: only the write error can end the forwarder.
  destek::bekle(oturum::pano_gonder(std::move(oa), yazici, std::shared_ptr<SahteUc>(), true));
  auto yazma = destek::bekle([](auto y) -> asio::awaitable<int> { co_return (*co_await y->kilitle()).yazma; }(yazici));
  EXPECT_EQ(yazma, 1);
}

}  // namespace
