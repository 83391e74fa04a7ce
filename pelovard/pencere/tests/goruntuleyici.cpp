// The viewer window without a window system: its events, the text-versus-key rule,
// pointer, wheel and button zones, and the drawing pass (fitting, scaling once, the
// changed rectangles, the transfer box and the frame dump).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "destek/surec.hpp"
#include "pencere/goruntuleyici.hpp"

using namespace pelovard::pencere;
using cekirdek::dosya::AktarimDurumu;
using pelovard::pencere::arac_cubugu::Dugme;
using pelovard::pencere::tuslar::Kod;
using namespace std::chrono_literals;

namespace {

struct Pencere {
  std::vector<Girdi> girdiler;
  std::vector<PencereKomutu> komutlar;
  int secici_acilan = 0;  // file dialogs opened
  std::shared_ptr<AktarimDurumu> aktarim = std::make_shared<AktarimDurumu>();
  Saat::time_point simdi = Saat::now();
  Goruntuleyici g{"192.0.2.7", "tr",
                  Cikislar{[this](Girdi x) {
                             girdiler.push_back(x);
                             return true;
                           },
                           [this](PencereKomutu k) { komutlar.push_back(std::move(k)); }, [this](bool) { ++secici_acilan; }},
                  aktarim, simdi};
  Pencere() {
    g.saat = [this] { return simdi; };
    g.pencere_var(true);
  }
  void tikla(double x, double y, std::uint8_t tus = 0) {
    g.imlec_hareket(x, y);
    g.fare_dugmesi(tus, true);
    g.fare_dugmesi(tus, false);
  }
};

cekirdek::oturum::GoruntuOlayi resim(std::uint32_t w, std::uint32_t h, std::uint32_t renk = 0x336699) {
  return {std::vector<std::uint32_t>(std::size_t{w} * h, renk), 0, 0, w, h};
}

Girdi tus(std::uint8_t k, bool b, bool genis = false) {
  return Girdi::Tus{k, genis, b};
}

}  // namespace

TEST(GoruntuleyiciOlay, BasliklarVeDurumlar) {
  Pencere p;
  EXPECT_EQ(p.g.pencere_basligi, "Pelo Vard — 192.0.2.7 bağlanıyor…");
  EXPECT_EQ(p.g.cubuk.durum, (std::pair{std::string("Bağlanıyor…"), false}));
  EXPECT_FALSE(p.g.cubuk.canli);  // no host yet: no green dot
  // A name with control characters is drawn and titled with them replaced.
  p.g.baglandi(123456789, "Ofis\x1b]0;sahte\x07", "us", false);
  EXPECT_TRUE(p.g.cubuk.canli);
  EXPECT_EQ(p.g.pencere_basligi, "Pelo Vard — Ofis\uFFFD]0;sahte\uFFFD · 123 456 789");
  EXPECT_EQ(p.g.cubuk.baslik, "Ofis\uFFFD]0;sahte\uFFFD");
  EXPECT_EQ(p.g.cubuk.ayrinti, "123 456 789");
  auto i = p.g.istekleri_al();
  EXPECT_EQ(i.baslik, p.g.pencere_basligi);
  EXPECT_TRUE(i.goster && i.yeniden_ciz);
  EXPECT_FALSE(p.g.cubuk.durum);

  // The 26th picture, the first a second after the start, sets the rate.
  for (int n = 0; n < 25; ++n) {
    p.simdi += 30ms;
    p.g.kare(resim(4, 4));
    EXPECT_FALSE(p.g.istekleri_al().baslik);
  }
  p.simdi += 250ms;
  p.g.kare(resim(4, 4));
  EXPECT_EQ(p.g.istekleri_al().baslik, p.g.pencere_basligi + " · 26 kare/sn");

  p.g.gecikme(40, true);
  EXPECT_TRUE(p.g.istekleri_al().yeniden_ciz);
  p.g.gecikme(40, true);
  EXPECT_FALSE(p.g.istekleri_al().yeniden_ciz);
  // The host fell silent (or the session ended): the dot says so at once.
  p.g.gecikme(40, false);
  EXPECT_TRUE(p.g.istekleri_al().yeniden_ciz);
  EXPECT_FALSE(p.g.cubuk.canli);

  p.g.yetki_yaniti(false, std::nullopt);
  EXPECT_EQ(p.g.cubuk.durum, (std::pair{std::string("Yönetici izni verilmedi"), true}));
  EXPECT_FALSE(p.g.cubuk.yetki_bekleniyor);
  p.g.onay_bekleniyor(30);
  EXPECT_TRUE(p.g.onay_bekleme);
  p.g.durum("Bağlanıyor…", false);
  EXPECT_FALSE(p.g.onay_bekleme);

  testing::internal::CaptureStderr();
  p.g.bitti("kimlik\rdoğrulanamadı");
  p.g.bitti("ikinci");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bağlantı bitti: kimlik\uFFFDdoğrulanamadı\n");
  EXPECT_TRUE(p.g.istekleri_al().bitir);
  const auto no = p.g.kare_no;
  p.g.kare(resim(4, 4));
  EXPECT_EQ(p.g.kare_no, no);
}

// A network that fails under the session: after 2 s without a picture the title's
// rate drops to 0 (pictures may simply pause: the window still shows nothing more); once
// the host is not heard either, a plain overlay dims the last picture and says that the
// window waits. A picture, or a new session, ends it.
TEST(GoruntuleyiciOlay, ResimGelmeyinceBeklediginiGosterir) {
  Pencere p;
  p.g.baglandi(123456789, "Ofis", "tr", false);
  for (int n = 0; n < 30; ++n) {
    p.simdi += 40ms;
    p.g.kare(resim(64, 48));
  }
  ASSERT_GT(p.g.kare_hizi, 0u);
  (void)p.g.istekleri_al();
  auto c = p.g.ciz(1280, 760);
  ASSERT_TRUE(c);
  const std::size_t orta = 400 * 1280 + 300;  // inside the picture, off the middle line
  EXPECT_EQ(c->piksel[orta], 0x336699u);

  p.simdi += 1s;
  p.g.gecikme(40, true);
  EXPECT_FALSE(p.g.istekleri_al().baslik);
  p.simdi += 1s;
  p.g.gecikme(40, true);
  EXPECT_EQ(p.g.istekleri_al().baslik, p.g.pencere_basligi + " · 0 kare/sn");
  EXPECT_FALSE(p.g.bekleniyor);  // the host is still heard: a still screen, not a wait
  p.g.gecikme(40, false);
  EXPECT_TRUE(p.g.bekleniyor);
  EXPECT_TRUE(p.g.istekleri_al().yeniden_ciz);
  c = p.g.ciz(1280, 760);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->piksel[orta], (0x336699u >> 1) & 0x7F7F7Fu);
  // The line in the middle of the picture: light letters on the toolbar's colour.
  const std::size_t merkez = (40 + 720 / 2) * 1280 + 640;
  std::size_t zemin = 0, yazi = 0;
  for (std::size_t y = 400 - 12; y < 400 + 12; ++y) {
    for (std::size_t x = 560; x < 720; ++x) {
      const std::uint32_t v = c->piksel[y * 1280 + x];
      zemin += v == 0x1B1F27u;
      yazi += (v & 0xFF) > 0x80;
    }
  }
  EXPECT_GT(zemin, 0u);
  EXPECT_GT(yazi, 0u);

  // The next picture ends the wait, and the redraw lays the picture back undimmed.
  p.simdi += 100ms;
  p.g.kare(resim(64, 48));
  EXPECT_FALSE(p.g.bekleniyor);
  c = p.g.ciz(1280, 760);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->piksel[orta], 0x336699u);
  EXPECT_EQ(c->piksel[merkez], 0x336699u);

  // Silent again, then a reconnection: the new session starts without the overlay.
  p.simdi += 3s;
  p.g.gecikme(40, false);
  EXPECT_TRUE(p.g.bekleniyor);
  p.g.durum("Bağlantı koptu; yeniden bağlanılıyor…", false);
  p.g.baglandi(123456789, "Ofis", "tr", false);
  p.g.gecikme(40, true);
  EXPECT_FALSE(p.g.bekleniyor);
}

// A layout switched during the session, on either side, changes which keys go as text.
TEST(GoruntuleyiciGirdi, DuzenDegisinceTusKuraliIzler) {
  Pencere p;  // this computer: "tr"
  p.g.baglandi(1, "Ofis", "tr", false);
  p.g.tus({Kod::KeyA, true, "a"});
  EXPECT_EQ(p.girdiler, (std::vector<Girdi>{tus(0x1E, true)}));
  p.girdiler.clear();
  p.g.duzen(true, "us");  // the host switched
  p.g.tus({Kod::KeyI, true, "ı"});
  EXPECT_EQ(p.girdiler, (std::vector<Girdi>{Girdi::Karakter{U'ı'}}));
  p.girdiler.clear();
  p.g.duzen(false, "us");  // and this computer too
  p.g.tus({Kod::KeyA, true, "a"});
  EXPECT_EQ(p.girdiler, (std::vector<Girdi>{tus(0x1E, true)}));
}

TEST(GoruntuleyiciOlay, HazirDosyalarOrtami) {
  Pencere p;
  ::unsetenv("PELOVARD_DOSYALAR");
  p.g.hazir(true);
  EXPECT_TRUE(p.g.cubuk.dosyalar);
  EXPECT_FALSE(p.g.panel.gorunur);
  EXPECT_TRUE(p.komutlar.empty());
  ::setenv("PELOVARD_DOSYALAR", "/tmp/paylaşım", 1);
  p.g.hazir(true);
  ::unsetenv("PELOVARD_DOSYALAR");
  EXPECT_TRUE(p.g.panel.gorunur && p.g.panel.yukleniyor && p.g.cubuk.dosyalar_acik);
  ASSERT_EQ(p.komutlar.size(), 1u);
  EXPECT_EQ(p.komutlar[0], PencereKomutu(PencereKomutu::Listele{"/tmp/paylaşım"}));
}

TEST(GoruntuleyiciGirdi, MetinMiTusMu) {
  struct Durum {
    const char* ad;
    std::optional<std::string> karsi;
    Degistiriciler d;
    TusOlayi olay;
    std::vector<Girdi> beklenen;
  };
  const Degistiriciler yok{}, ctrl{false, true, false, false}, shift{true, false, false, false},
      cmd{false, false, false, true};
  const Durum durumlar[] = {
      {"ş farklı düzende metin", "us", yok, {Kod::Semicolon, true, "ş"}, {Girdi::Karakter{U'ş'}}},
      {"bırakma bir şey göndermez", "us", yok, {Kod::Semicolon, false, "ş"}, {}},
      {"aynı düzende tuş", "tr", yok, {Kod::KeyA, true, "a"}, {tus(0x1E, true)}},
      {"düzen yokken metin", std::nullopt, yok, {Kod::KeyA, true, "a"}, {Girdi::Karakter{U'a'}}},
      {"Control+C tuş", "us", ctrl, {Kod::KeyC, true, "c"}, {tus(0x2E, true)}},
      {"Command tuşu Control olur", "us", cmd, {Kod::SuperLeft, true, ""}, {tus(0x1D, true)}},
      {"Shift+a metin", "us", shift, {Kod::KeyA, true, "A"}, {Girdi::Karakter{U'A'}}},
      {"Enter tuş", "us", yok, {Kod::Enter, true, "\r"}, {tus(0x1C, true)}},
      {"ok genişletilmiş", "us", yok, {Kod::ArrowUp, true, ""}, {tus(0x48, true, true)}},
      {"kodsuz tuş hiçbir şey", "us", yok, {Kod::Pause, true, ""}, {}},
      {"iki karakter", "us", yok, {Kod::KeyE, true, "é!"}, {Girdi::Karakter{U'é'}, Girdi::Karakter{U'!'}}},
      {"yapay tuş yok sayılır", "tr", yok, {Kod::KeyA, true, "a", true}, {}},
      // A letter without a scan code reaches the host as text even when the layouts match.
      {"aynı düzende adsız tuşun harfi metin", "tr", yok, {std::nullopt, true, "ş"}, {Girdi::Karakter{U'ş'}}},
      {"aynı düzende kodsuz tuşun harfi metin", "tr", yok, {Kod::IntlYen, true, "¥"}, {Girdi::Karakter{U'¥'}}},
      {"aynı düzende adsız tuş bırakılınca yok", "tr", yok, {std::nullopt, false, "ş"}, {}},
      {"Control ile adsız tuş yok", "tr", ctrl, {std::nullopt, true, "ş"}, {}},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tus_girdisi(d.olay, d.d, "tr", d.karsi), d.beklenen) << d.ad;
}

TEST(GoruntuleyiciGirdi, ShiftVeMetinSirasi) {
  // Shift+a with different layouts: Shift as a key, a as text, Shift released as a key.
  Pencere p;
  p.g.baglandi(1, "x", "us", false);
  p.g.degistiriciler({true, false, false, false});
  p.g.tus({Kod::ShiftLeft, true, ""});
  p.g.tus({Kod::KeyA, true, "A"});
  p.g.tus({Kod::KeyA, false, ""});
  p.g.degistiriciler({});
  p.g.tus({Kod::ShiftLeft, false, ""});
  EXPECT_EQ(p.girdiler, (std::vector<Girdi>{tus(0x2A, true), Girdi::Karakter{U'A'}, tus(0x2A, false)}));
  // A key whose press went as a key is released as a key even if Control came meanwhile.
  p.girdiler.clear();
  p.g.baglandi(1, "x", "tr", false);
  p.g.tus({Kod::KeyA, true, "a"});
  p.g.degistiriciler({false, true, false, false});
  p.g.tus({Kod::KeyA, false, ""});
  EXPECT_EQ(p.girdiler, (std::vector<Girdi>{tus(0x1E, true), tus(0x1E, false)}));
}

TEST(GoruntuleyiciGirdi, ImlecVeTeker) {
  const Alan r{0, 40, 1280, 720};
  EXPECT_EQ(konum_girdisi(1280, 760, r), std::optional<Girdi>(Girdi::FareKonum{65535, 65535}));
  EXPECT_EQ(konum_girdisi(0, 40, r), std::optional<Girdi>(Girdi::FareKonum{0, 0}));
  EXPECT_EQ(konum_girdisi(640, 400, r), std::optional<Girdi>(Girdi::FareKonum{32767, 32767}));
  EXPECT_FALSE(konum_girdisi(640, 39.9, r));
  EXPECT_FALSE(konum_girdisi(1280.1, 100, r));
  EXPECT_EQ(teker_satir(0, 0.5f), Girdi(Girdi::Teker{0, 60}));
  EXPECT_EQ(teker_satir(0, 400), Girdi(Girdi::Teker{0, 32767}));
  EXPECT_EQ(teker_satir(-1, -400), Girdi(Girdi::Teker{-120, -32768}));
  EXPECT_EQ(teker_piksel(0, -3.7), Girdi(Girdi::Teker{0, -7}));
  EXPECT_EQ(panel_satirlari(40), -3);
  EXPECT_EQ(panel_satirlari(-100), 9);
  EXPECT_EQ(panel_satirlari(0), 3);
}

TEST(GoruntuleyiciGirdi, DugmeBolgeleri) {
  Pencere p;
  p.g.kare(resim(1920, 1080));
  ASSERT_TRUE(p.g.ciz(1280, 760));
  // Picture zone: buttons as FareTus, positions inside the picture.
  p.girdiler.clear();
  p.tikla(640, 400, 1);
  EXPECT_EQ(p.girdiler,
            (std::vector<Girdi>{Girdi::FareKonum{32767, 32767}, Girdi::FareTus{1, true}, Girdi::FareTus{1, false}}));
  p.girdiler.clear();
  p.tikla(640, 400, 4);  // back/forward: ignored
  EXPECT_EQ(p.girdiler.size(), 1u);
  // Toolbar band: a right click or a click beside the buttons sends nothing.
  p.girdiler.clear();
  p.tikla(640, 20, 1);
  p.tikla(640, 20, 0);
  EXPECT_TRUE(p.girdiler.empty());
  EXPECT_TRUE(p.komutlar.empty());
  // The elevation button sends one command however often it is clicked.
  const auto yer = [&](const Dugme& d) {
    for (const auto& [x, a] : p.g.cubuk.dugmeler)
      if (x == d) return a;
    return Alan{};
  };
  const Alan yetki = yer(Dugme::YetkiIste{});
  p.tikla(yetki.x + 2, yetki.y + 2);
  p.tikla(yetki.x + 2, yetki.y + 2);
  EXPECT_EQ(p.komutlar, (std::vector<PencereKomutu>{PencereKomutu::YetkiIste{}}));
  // The current screen's button sends nothing, another one its index.
  p.komutlar.clear();
  p.g.ekranlar(2, 0);
  p.g.ciz(1280, 760);
  const Alan e1 = yer(Dugme::Ekran{0}), e2 = yer(Dugme::Ekran{1});
  p.tikla(e1.x + 3, e1.y + 3);
  p.tikla(e2.x + 3, e2.y + 3);
  EXPECT_EQ(p.komutlar, (std::vector<PencereKomutu>{PencereKomutu::EkranSec{1}}));
  // While the approval card is up, Bitir does nothing and Iptal ends the cycle.
  p.g.onay_bekleniyor(30);
  p.g.ciz(1280, 760);
  p.g.istekleri_al();
  const Alan bitir = yer(Dugme::Bitir{}), iptal = yer(Dugme::Iptal{});
  p.girdiler.clear();
  p.tikla(bitir.x + 2, bitir.y + 2);
  p.tikla(640, 700);
  EXPECT_FALSE(p.g.istekleri_al().bitir);
  EXPECT_EQ(p.girdiler.size(), 1u);  // only the pointer position over the picture
  p.tikla(iptal.x + 2, iptal.y + 2);
  EXPECT_TRUE(p.g.istekleri_al().bitir);
}

TEST(GoruntuleyiciGirdi, PanelTekerVeYukleme) {
  Pencere p;
  p.g.hazir(true);
  p.g.ciz(1280, 760);
  const auto yer = [&](const Dugme& d) {
    for (const auto& [x, a] : p.g.cubuk.dugmeler)
      if (x == d) return a;
    return Alan{};
  };
  const Alan dosyalar = yer(Dugme::Dosyalar{});
  p.tikla(dosyalar.x + 2, dosyalar.y + 2);
  EXPECT_EQ(p.komutlar, (std::vector<PencereKomutu>{PencereKomutu::Listele{""}}));
  std::vector<cekirdek::dosya::DizinOgesi> o;
  for (int i = 0; i < 100; ++i) o.push_back({"f" + std::to_string(i), false, 10, 0});
  p.g.dizin("/ev", o, std::nullopt);
  p.g.ciz(1280, 760);
  p.girdiler.clear();
  p.g.imlec_hareket(1000, 300);
  p.g.teker_satir(0, -1);
  EXPECT_EQ(p.g.panel.ilk_satir, 3u);
  p.g.teker_piksel(0, -100);
  EXPECT_EQ(p.g.panel.ilk_satir, 12u);
  p.g.teker_satir(0, -1000);
  EXPECT_EQ(p.g.panel.ilk_satir, 100u - p.g.panel.gorunen_satir);
  EXPECT_TRUE(p.girdiler.empty());
  // Upload: the dialog opens and the window goes on; a cancelled dialog sends nothing
  // and leaves the info line.
  Alan yukle{};
  for (const auto& [ad, a] : p.g.panel.dugmeler)
    if (ad == "yukle") yukle = a;
  p.komutlar.clear();
  p.tikla(yukle.x + 2, yukle.y + 2);
  EXPECT_EQ(p.secici_acilan, 1);
  p.g.dosyalar_secildi(std::vector<std::string>{});
  EXPECT_TRUE(p.komutlar.empty());
  EXPECT_FALSE(p.g.panel.bilgi);
  // One dialog at a time: a click while it is open opens no second one. The files
  // chosen go to the folder shown when the dialog was opened.
  p.tikla(yukle.x + 2, yukle.y + 2);
  p.tikla(yukle.x + 2, yukle.y + 2);
  EXPECT_EQ(p.secici_acilan, 2);
  p.g.dizin("/ev", o, std::nullopt);
  p.g.dosyalar_secildi(std::vector<std::string>{"/tmp/a.txt", "/tmp/b.txt"});
  EXPECT_EQ(p.komutlar, (std::vector<PencereKomutu>{PencereKomutu::Yukle{{"/tmp/a.txt", "/tmp/b.txt"}, "/ev"}}));
  EXPECT_EQ(p.g.panel.bilgi, "2 dosya yükleniyor…");
  p.g.dosyalar_secildi(std::vector<std::string>{"/tmp/c.txt"});  // no dialog open: nothing
  EXPECT_EQ(p.komutlar.size(), 1u);

  // Once the host reports an uploaded entry in place, the folder shown is listed again
  // (once per change), so the new files appear without leaving it; the info line counts
  // until the last file is in place.
  p.komutlar.clear();
  p.g.tik();
  EXPECT_TRUE(p.komutlar.empty());
  ++p.aktarim->karsida_yerlesen;
  p.g.tik();
  p.g.tik();
  EXPECT_EQ(p.komutlar, (std::vector<PencereKomutu>{PencereKomutu::Listele{"/ev"}}));
  EXPECT_TRUE(p.g.panel.yukleniyor);
  EXPECT_EQ(p.g.panel.bilgi, "2 dosya yükleniyor…");
  ++p.aktarim->karsida_yerlesen;
  p.g.tik();
  EXPECT_EQ(p.komutlar.size(), 2u);
  EXPECT_EQ(p.g.panel.bilgi, "2 dosya yüklendi");
  // An upload the host refuses ends the count with the reason; an older message of the
  // transfer box does not.
  p.aktarim->son_mesaj.koy("Reddedildi: eski");
  p.tikla(yukle.x + 2, yukle.y + 2);
  p.g.dosyalar_secildi(std::vector<std::string>{"/tmp/d.txt"});
  p.g.tik();
  EXPECT_EQ(p.g.panel.bilgi, "1 dosya yükleniyor…");
  p.aktarim->son_mesaj.koy("Reddedildi: diskte yer yok");
  p.g.tik();
  EXPECT_EQ(p.g.panel.bilgi, "Yükleme bitmedi: Reddedildi: diskte yer yok");
  // Another folder on show: nothing to list again.
  p.g.dizin("/baska", o, std::nullopt);
  p.komutlar.clear();
  ++p.aktarim->karsida_yerlesen;
  p.g.tik();
  EXPECT_TRUE(p.komutlar.empty());
  // The panel's close mark closes it and unmarks the toolbar button.
  Alan kapat{};
  for (const auto& [ad, a] : p.g.panel.dugmeler)
    if (ad == "kapat") kapat = a;
  p.tikla(kapat.x + 2, kapat.y + 2);
  EXPECT_FALSE(p.g.panel.gorunur);
  EXPECT_FALSE(p.g.cubuk.dosyalar_acik);
}

TEST(GoruntuleyiciCizim, ResimYerlesimiVeTekOlcekleme) {
  Pencere p;
  p.g.kare(resim(1920, 1080));
  auto c = p.g.ciz(1280, 760);
  ASSERT_TRUE(c);
  EXPECT_EQ(p.g.resim_alani.x, 0);
  EXPECT_EQ(p.g.resim_alani.y, 40);
  EXPECT_EQ(p.g.resim_alani.en, 1280);
  EXPECT_EQ(p.g.resim_alani.boy, 720);
  EXPECT_EQ(c->piksel[500 * 1280 + 10], 0x336699u);
  EXPECT_EQ(p.g.olcekleme_sayisi, 1u);
  // A redraw without a new picture reuses the copy, and the toolbar that looks the same
  // is neither drawn nor uploaded again; once it changes, only its band is.
  c = p.g.ciz(1280, 760);
  EXPECT_EQ(p.g.olcekleme_sayisi, 1u);
  EXPECT_TRUE(c->degisen.empty());
  p.g.gecikme(35, true);
  c = p.g.ciz(1280, 760);
  ASSERT_EQ(c->degisen.size(), 1u);
  EXPECT_EQ(c->degisen[0].boy, 40);
  EXPECT_EQ(c->degisen[0].en, 1280);
  // A new picture of the same size scales again.
  p.g.kare(resim(1024, 768, 0x010203));
  c = p.g.ciz(1280, 760);
  EXPECT_EQ(p.g.olcekleme_sayisi, 2u);
  EXPECT_DOUBLE_EQ(p.g.resim_alani.x, 160);
  EXPECT_EQ(p.g.olcekli.genislik, 960u);
  EXPECT_EQ(c->piksel[400 * 1280 + 100], ARKA_PLAN);  // the margin is background again
  EXPECT_EQ(c->piksel[400 * 1280 + 200], 0x010203u);
  // A small picture is scaled up; the panel narrows the area.
  p.g.kare(resim(100, 50));
  p.g.panel.gorunur = true;
  p.g.ciz(1280, 760);
  EXPECT_DOUBLE_EQ(p.g.resim_alani.en, 1280 - 440);
  // Nothing composed without a window or with a zero side.
  EXPECT_FALSE(p.g.ciz(0, 760));
  p.g.pencere_var(false);
  EXPECT_FALSE(p.g.ciz(1280, 760));
}

TEST(GoruntuleyiciCizim, KismiCizimTamCizimleAyni) {
  // Redraws that rebuild only the changed rectangles end with the same window as a
  // window composed from scratch, however the overlays came and went.
  Pencere p, q;
  p.g.kare(resim(1920, 1080, 0x445566));
  p.g.ciz(1280, 760);
  p.g.panel.gorunur = true;
  p.g.ciz(1280, 760);
  p.g.onay_bekleniyor(30);
  p.g.ciz(1280, 760);
  p.g.durum("tamam", false);
  p.g.panel.gorunur = false;
  p.aktarim->gonderilecek_bayt = 100;
  p.g.ciz(1280, 760);
  p.aktarim->gonderilecek_bayt = 0;
  const auto c = p.g.ciz(1280, 760);

  q.g.kare(resim(1920, 1080, 0x445566));
  q.g.durum("tamam", false);
  const auto d = q.g.ciz(1280, 760);
  ASSERT_TRUE(c && d);
  EXPECT_TRUE(std::equal(c->piksel.begin(), c->piksel.end(), d->piksel.begin()));
}

// The window composed into the shell's memory (the window's surface) shows exactly
// what it composes into its own, redraw after redraw, however overlays and pictures
// come; memory it has not drawn (new, or whose content was lost) is drawn whole, and
// memory of the wrong size is not used.
TEST(GoruntuleyiciCizim, YuzeyeCizimKendiBellegineCizimleAyni) {
  for (const auto& [W, H] : {std::pair<std::size_t, std::size_t>{1920, 1120}, {1280, 760}}) {
    SCOPED_TRACE(fmt::format("{}x{}", W, H));
    Pencere kendi, yuzeyli;
    std::vector<std::uint32_t> yuzey(W * H, 0xDEADBE);
    std::mt19937 r(5);
    auto kaynak = resim(1920, 1080);
    for (auto& px : kaynak.pikseller) px = r() & 0xFFFFFF;
    const auto ikisine = [&](auto&& f) {
      f(kendi);
      f(yuzeyli);
    };
    const auto karsilastir = [&](const char* adim, bool yeniden = false) {
      SCOPED_TRACE(adim);
      const auto a = kendi.g.ciz(W, H);
      const auto b = yuzeyli.g.ciz(W, H, yuzey, yeniden);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(b->piksel.data(), yuzey.data());
      EXPECT_NE(a->piksel.data(), yuzey.data());
      ASSERT_TRUE(std::equal(a->piksel.begin(), a->piksel.end(), yuzey.begin(), yuzey.end()));
    };
    ikisine([&](Pencere& p) { p.g.kare(kaynak); });
    karsilastir("ilk resim");
    ikisine([&](Pencere& p) { p.g.panel.gorunur = true; });
    karsilastir("panel");
    // A scroll by 7 rows with new rows at the bottom, told as a copy.
    auto k = kaynak;
    std::memmove(k.pikseller.data(), k.pikseller.data() + 7 * 1920, std::size_t{1920} * 1073 * 4);
    for (std::size_t i = std::size_t{1073} * 1920; i < k.pikseller.size(); ++i) k.pikseller[i] = r() & 0xFFFFFF;
    k.degisen = std::vector<cekirdek::karo::Dikdortgen>{{0, 0, 1920, 1073, std::pair{0u, 7u}}, {0, 1073, 1920, 7}};
    ikisine([&](Pencere& p) { p.g.kare(k); });
    karsilastir("kaydirma");
    ikisine([&](Pencere& p) {
      p.g.panel.gorunur = false;
      p.aktarim->gonderilecek_bayt = 100;
      p.g.onay_bekleniyor(30);
    });
    karsilastir("kutu ve onay");
    // New memory of the same size, holding something else.
    std::vector<std::uint32_t> baska(W * H, 0x123456);
    std::swap(yuzey, baska);
    karsilastir("yeni bellek");
    // The same memory, its content lost.
    std::fill(yuzey.begin(), yuzey.end(), 0x654321);
    karsilastir("içeriği giden bellek", true);
    // Memory of another size is not written: the window composes into its own.
    std::vector<std::uint32_t> kucuk(W * H - 1, 0x777777);
    const auto c = yuzeyli.g.ciz(W, H, kucuk);
    ASSERT_TRUE(c);
    EXPECT_NE(c->piksel.data(), kucuk.data());
    EXPECT_TRUE(std::all_of(kucuk.begin(), kucuk.end(), [](std::uint32_t v) { return v == 0x777777; }));
    const auto a = kendi.g.ciz(W, H);
    EXPECT_TRUE(std::equal(a->piksel.begin(), a->piksel.end(), c->piksel.begin(), c->piksel.end()));
  }
}

TEST(GoruntuleyiciCizim, AktarimKutusuYasami) {
  Pencere p;
  p.aktarim->gonderilecek_bayt = 100;
  p.aktarim->gonderilen_bayt = 100;
  p.g.ciz(1280, 760);
  ASSERT_TRUE(p.g.kutu_alani);
  p.simdi += 3900ms;
  p.g.ciz(1280, 760);
  EXPECT_TRUE(p.g.kutu_alani);
  p.simdi += 200ms;
  p.g.ciz(1280, 760);
  EXPECT_FALSE(p.g.kutu_alani);
  EXPECT_EQ(p.aktarim->gonderilecek_bayt.load(), 0u);
  EXPECT_EQ(p.aktarim->gonderilen_bayt.load(), 0u);

  // Closed by the user: hidden while the total stays, back when it grows.
  p.aktarim->alinacak_bayt = 1000;
  p.g.ciz(1280, 760);
  ASSERT_TRUE(p.g.kutu_alani);
  const Alan k = *p.g.kutu_alani;
  p.tikla(k.x + k.en - 10, k.y + 10);
  EXPECT_FALSE(p.g.kutu_alani);
  p.g.ciz(1280, 760);
  EXPECT_FALSE(p.g.kutu_alani);
  p.aktarim->alinacak_bayt = 2000;
  p.g.ciz(1280, 760);
  EXPECT_TRUE(p.g.kutu_alani);
  // A pending group shows even after a closed box.
  p.tikla(k.x + k.en - 10, k.y + 10);
  p.aktarim->grup_istegi.koy(cekirdek::dosya::GrupIstegi{1, 5000, 2, true});
  p.g.ciz(1280, 760);
  EXPECT_TRUE(p.g.kutu_alani);
}

// The transfer box never covers the open file panel's footer and buttons: it sits left
// of the panel, or above its footer where the window leaves no room beside it.
TEST(GoruntuleyiciCizim, AktarimKutusuPaneliOrtmez) {
  const std::pair<std::size_t, std::size_t> boyutlar[] = {{1280, 760}, {700, 500}, {500, 300}};
  for (const auto& [w, h] : boyutlar) {
    SCOPED_TRACE(fmt::format("{}x{}", w, h));
    Pencere p;
    p.g.hazir(true);
    p.g.ciz(w, h);
    for (const auto& [d, a] : p.g.cubuk.dugmeler)
      if (std::holds_alternative<Dugme::Dosyalar>(d)) p.tikla(a.x + 2, a.y + 2);
    p.g.dizin("/ev", {{"a", false, 1, 0}}, std::nullopt);
    p.aktarim->gonderilecek_bayt = 1000;
    p.aktarim->gonderilen_bayt = 10;
    p.g.ciz(w, h);
    ASSERT_TRUE(p.g.panel.gorunur);
    ASSERT_TRUE(p.g.kutu_alani);
    const Alan k = *p.g.kutu_alani;
    const auto kesisir = [](const Alan& a, const Alan& b) {
      return a.x < b.x + b.en && b.x < a.x + a.en && a.y < b.y + b.boy && b.y < a.y + a.boy;
    };
    // The footer: its line and everything below it.
    const Alan alt{p.g.panel.alan.x, static_cast<double>(h) - 52, p.g.panel.alan.en, 52};
    EXPECT_FALSE(kesisir(k, alt)) << k.x << "," << k.y;
    for (const auto& [ad, a] : p.g.panel.dugmeler) EXPECT_FALSE(kesisir(k, a)) << ad;
    // A click on the upload button reaches the panel, not the box.
    for (const auto& [ad, a] : p.g.panel.dugmeler)
      if (ad == "yukle") p.tikla(a.x + 2, a.y + 2);
    EXPECT_EQ(p.secici_acilan, 1);
  }
}

TEST(GoruntuleyiciCizim, CerceveDokumu) {
  const auto dizin = std::filesystem::path(destek::gecici_dizin());
  const auto yol = dizin / "kare.ppm";
  ::setenv("PELOVARD_EKRAN_KAYDET", yol.c_str(), 1);
  struct Durum {
    const char* n;
    std::uint32_t resimler;
    bool yazilir;
  };
  for (const auto& d : {Durum{nullptr, 2, false}, Durum{nullptr, 3, true}, Durum{"+5", 4, false}, Durum{"+5", 5, true},
                        Durum{"abc", 3, true}, Durum{"0", 0, true}}) {
    std::filesystem::remove(yol);
    if (d.n)
      ::setenv("PELOVARD_EKRAN_KAYDET_KARE", d.n, 1);
    else
      ::unsetenv("PELOVARD_EKRAN_KAYDET_KARE");
    Pencere p;
    for (std::uint32_t i = 0; i < d.resimler; ++i) p.g.kare(resim(2, 1));
    p.g.ciz(20, 10);
    EXPECT_EQ(std::filesystem::exists(yol), d.yazilir) << (d.n ? d.n : "-") << " " << d.resimler;
  }
  // The header and the pixels: the buffer's red, green and blue bytes, row by row.
  ::setenv("PELOVARD_EKRAN_KAYDET_KARE", "1", 1);
  std::filesystem::remove(yol);
  Pencere p;
  p.g.kare(resim(2, 1));
  const auto c = p.g.ciz(64, 48);
  std::ifstream f(yol, std::ios::binary);
  const std::string veri((std::istreambuf_iterator<char>(f)), {});
  const std::string bas = "P6 64 48 255\n";
  ASSERT_EQ(veri.size(), bas.size() + 64 * 48 * 3);
  EXPECT_EQ(veri.substr(0, bas.size()), bas);
  for (std::size_t i = 0; i < 64 * 48; ++i) {
    const auto v = c->piksel[i];
    ASSERT_EQ(static_cast<unsigned char>(veri[bas.size() + 3 * i]), (v >> 16) & 0xFF);
    ASSERT_EQ(static_cast<unsigned char>(veri[bas.size() + 3 * i + 1]), (v >> 8) & 0xFF);
    ASSERT_EQ(static_cast<unsigned char>(veri[bas.size() + 3 * i + 2]), v & 0xFF);
  }
  // Once per process: a later redraw does not write again.
  std::filesystem::remove(yol);
  p.g.kare(resim(2, 1));
  p.g.ciz(64, 48);
  EXPECT_FALSE(std::filesystem::exists(yol));
  ::unsetenv("PELOVARD_EKRAN_KAYDET");
  ::unsetenv("PELOVARD_EKRAN_KAYDET_KARE");
  std::filesystem::remove_all(dizin);
}

// Pictures that tell what changed, or whose changes a comparison with the picture
// before finds, are rescaled (or, unscaled, laid) and uploaded only there, and the
// window then shows exactly what a window given only the last picture shows; a new
// size brings the whole picture back.
TEST(GoruntuleyiciCizim, DegisenAlanlarYalnizOradaOlceklenir) {
  // Scaled, and unscaled (the picture read where it lies).
  for (const auto& [W, H] : {std::pair<std::size_t, std::size_t>{1280, 760}, {1920, 1120}}) {
    SCOPED_TRACE(fmt::format("{}x{}", W, H));
    const double resim_alani = static_cast<double>(W) * static_cast<double>(H - 40);
    std::mt19937 r(3);
    auto rastgele = [&](std::uint32_t w, std::uint32_t h) {
      auto k = resim(w, h);
      for (auto& px : k.pikseller) px = r() & 0xFFFFFF;
      return k;
    };
    Pencere p;
    auto kaynak = rastgele(1920, 1080);
    p.g.kare(kaynak);
    ASSERT_TRUE(p.g.ciz(W, H));
    for (int tur = 0; tur < 3; ++tur) {
      // Two pictures, each changed in one rectangle, before one redraw.
      std::vector<cekirdek::karo::Dikdortgen> d1{{64, 128, 64, 64}}, d2{{1800, 1000, 120, 80}};
      auto degistir = [&](cekirdek::oturum::GoruntuOlayi k, const cekirdek::karo::Dikdortgen& d) {
        for (std::uint32_t y = d.y; y < d.y + d.yukseklik; ++y)
          for (std::uint32_t x = d.x; x < d.x + d.genislik; ++x)
            k.pikseller[std::size_t{y} * 1920 + x] = r() & 0xFFFFFF;
        return k;
      };
      auto ara = degistir(kaynak, d1[0]);
      ara.degisen = d1;
      auto k = degistir(ara, d2[0]);
      p.g.kare(ara);
      k.degisen = d2;
      if (tur == 2) k.degisen.reset();  // found by comparing
      p.g.kare(k);
      kaynak = k;
      const auto c = p.g.ciz(W, H);
      ASSERT_TRUE(c);
      Pencere yeni;
      kaynak.degisen.reset();
      yeni.g.kare(kaynak);
      const auto b = yeni.g.ciz(W, H);
      ASSERT_TRUE(b);
      ASSERT_TRUE(std::equal(c->piksel.begin(), c->piksel.end(), b->piksel.begin(), b->piksel.end())) << tur;
      double alan = 0;
      for (const auto& a : c->degisen) alan += a.en * a.boy;
      EXPECT_LT(alan, resim_alani / 4) << tur;  // the toolbar and the two places
    }
    // A scroll: the copy's target moved, the new lines at the bottom rescaled, by 3 rows
    // (two scaled rows) and by 13 (no whole number of them). Unscaled, only what the
    // copy and the new lines cover is laid again.
    for (const std::uint32_t dy : {3u, 13u}) {
      auto k = kaynak;
      std::memmove(k.pikseller.data(), k.pikseller.data() + std::size_t{dy} * 1920,
                   std::size_t{1920} * (1080 - dy) * 4);
      for (std::size_t i = std::size_t{1080 - dy} * 1920; i < k.pikseller.size(); ++i) k.pikseller[i] = r() & 0xFFFFFF;
      k.degisen =
          std::vector<cekirdek::karo::Dikdortgen>{{0, 0, 1920, 1080 - dy, std::pair{0u, dy}}, {0, 1080 - dy, 1920, dy}};
      p.g.kare(k);
      kaynak = k;
      const auto c = p.g.ciz(W, H);
      ASSERT_TRUE(c);
      Pencere yeni;
      kaynak.degisen.reset();
      yeni.g.kare(kaynak);
      const auto b = yeni.g.ciz(W, H);
      ASSERT_TRUE(b);
      ASSERT_TRUE(std::equal(c->piksel.begin(), c->piksel.end(), b->piksel.begin(), b->piksel.end())) << dy;
      double alan = 0;
      for (const auto& a : c->degisen) alan += a.en * a.boy;
      EXPECT_LE(alan, resim_alani + static_cast<double>(W) * 40) << dy;
    }
    p.g.kare(rastgele(1600, 900));
    const auto c = p.g.ciz(W, H);
    ASSERT_TRUE(c);
    double alan = 0;
    for (const auto& a : c->degisen) alan += a.en * a.boy;
    EXPECT_GE(alan, resim_alani);
  }
}
