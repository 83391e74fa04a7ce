// Two computers' clipboards in step through a real session: the host and the viewer
// on loopback, each with the clipboard of its own X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/yakalama.hpp"
#include "destek/surec.hpp"
#include "destek/xclip.hpp"
#include "destek/xvfb.hpp"
#include "pano/sistem_panosu.hpp"
#include "platform/x11_pano.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using pano::PanoIcerik;

constexpr auto bekleme = 20s;  // hang guard, never a timing assertion

class SessizGirdi final : public girdi::GirdiUygulayici {
 public:
  void uygula(const mesaj::Girdi&) override {}
  void ekran(std::optional<yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}
};

// The adapter on one X server, counting the clipboard thread's cycles (one file-list
// read each) and what the peer wrote.
struct Sayac {
  std::atomic<int> tur{0};
  std::atomic<int> yazma{0};
};

class SayanPano final : public pano::PanoErisim {
 public:
  SayanPano(std::shared_ptr<platform::x11::SecimSahibi> s, std::shared_ptr<Sayac> sayac)
      : p_(std::move(s)), sayac_(std::move(sayac)) {}
  std::optional<PanoIcerik> oku() override { return p_.oku(); }
  void yaz(const PanoIcerik& c) override {
    ++sayac_->yazma;
    p_.yaz(c);
  }
  pano::Yollar dosyalar() override {
    ++sayac_->tur;
    return p_.dosyalar();
  }
  void dosyalari_yaz(const pano::Yollar& y) override {
    ++sayac_->yazma;
    p_.dosyalari_yaz(y);
  }

 private:
  pelovard::pano::SistemPanosu p_;
  std::shared_ptr<Sayac> sayac_;
};

bool bekle(const std::function<bool()>& kosul) {
  const auto son = std::chrono::steady_clock::now() + bekleme;
  while (std::chrono::steady_clock::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

struct Taraf {
  destek::Xvfb x;
  std::shared_ptr<platform::x11::SecimSahibi> sahip = platform::x11::SecimSahibi::yeni();
  std::shared_ptr<Sayac> sayac = std::make_shared<Sayac>();
  // How long the clipboard takes to open (the first opening of a display's may take a while).
  std::chrono::milliseconds acilis{0};
  pano::PanoKurucu kurucu() const {
    return [s = sahip, y = sayac, a = acilis] {
      std::this_thread::sleep_for(a);
      return std::make_unique<SayanPano>(s, y);
    };
  }
  // Waits until the clipboard thread has run `n` more cycles.
  bool turlar(int n) const {
    const int hedef = sayac->tur + n;
    return bekle([&] { return sayac->tur >= hedef; });
  }
};

using destek::xclip_koy;
std::string xclip_al(const std::string& ekran, const std::string& hedef) {
  return destek::xclip_al(ekran, hedef).cikti;
}

// A host and a viewer in session on loopback, each with the clipboard of its own X server;
// `alma` (where given) holds both receive folders, "host_al" and "izl_al".
class PanoluOturum {
 public:
  PanoluOturum(const Taraf& h, const Taraf& v, const std::optional<fs::path>& alma = std::nullopt) {
    HostAyari ayar;
    ayar.ad = "uzak";
    ayar.kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
    auto [og, oa] = asenkron::sinirsiz_kanal<HostOlayi>();
    ayar.olaylar = std::move(og);
    host_olaylari_ = std::move(oa);
    ayar.gecici_sifre->yaz("246810");
    ayar.numara->store(987'654'321);
    ayar.pano_kurucu = h.kurucu();
    if (alma) ayar.alma_klasoru = *alma / "host_al";
    auto sunucu = HostSunucusu::yeni(std::move(ayar), std::make_unique<yakalama::SentetikKaynak>(1, 0, 320, 240),
                                     std::make_unique<SessizGirdi>());
    host_.calistir([](std::shared_ptr<HostSunucusu> s, tasima::Uc& u) -> asio::awaitable<void> {
      auto a = tasima::sunucu_ayari(sabitler::alpn_oturum);
      auto yeni = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*a));
      u = std::move(*yeni);
      asenkron::baslat(co_await asio::this_coro::executor, HostSunucusu::dinle(s, u));
    }(sunucu, uc_));

    auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(16);
    auto [tg, ta] = asenkron::tek<KarsiTaraf>();
    girdi_.emplace(std::move(ig));
    karsi_.emplace(std::move(ta));
    BaglanSecenek sec;
    sec.pano_kurucu = std::make_shared<pano::PanoKurucu>(v.kurucu());
    if (alma) sec.alma_klasoru = (*alma / "izl_al").string();
    BaglanGirdileri g{"246810",
                      "izleyen",
                      "bilinmiyor",
                      uc_.yerel_adres(),
                      std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni()),
                      std::move(sec),
                      std::move(gg),
                      std::move(ia),
                      std::move(tg)};
    gorev_.emplace(asenkron::baslat(izleyici_.yurutucu(), detay::baglan_calistir(std::move(g), detay::Deneme{})));
    // Pictures are taken, so the session runs on.
    pencere_ = std::thread([this, a = std::move(ga)]() mutable {
      while (!bitti_) {
        if (!a.dene_al()) std::this_thread::sleep_for(10ms);
      }
    });
  }

  PanoluOturum(const PanoluOturum&) = delete;
  PanoluOturum& operator=(const PanoluOturum&) = delete;

  ~PanoluOturum() { durdur(); }

  // The host has admitted the viewer.
  bool acildi() {
    return bekle([&] { return host_olaylari_->dene_al().has_value(); });
  }
  // The viewer's session stands (what its window hears as connected).
  bool duruyor() {
    return bekle([&] { return karsi_->dene_al().has_value(); });
  }

  // The viewer leaves cleanly and the host sees its session end.
  void bitir() {
    pencere_durdur();
    auto sonuc = izleyici_.calistir([](asenkron::Gorev<Sonuc<void>>& gr) -> asio::awaitable<Sonuc<void>> {
      auto r = co_await gr.bekle();
      if (!r) co_return hata(r.error());
      co_return *r;
    }(*gorev_));
    EXPECT_TRUE(sonuc) << sonuc.error().mesaj;
    EXPECT_TRUE(bekle([&] {
      auto o = host_olaylari_->dene_al();
      return o && o->index() == 1;
    }));
    durdur();
  }

 private:
  void pencere_durdur() {
    bitti_ = true;
    if (pencere_.joinable()) pencere_.join();
  }
  // Also the way out of a test that failed half-way: the runtimes stop before their tasks go.
  void durdur() {
    pencere_durdur();
    izleyici_.durdur();
    uc_.kapat();
    host_.durdur();
  }

  asenkron::Calisma host_{3};
  std::optional<asenkron::Alici<HostOlayi>> host_olaylari_;
  tasima::Uc uc_;
  asenkron::Calisma izleyici_{3};
  std::optional<asenkron::Gonderici<mesaj::Girdi>> girdi_;
  std::optional<asenkron::TekAlici<KarsiTaraf>> karsi_;
  std::optional<asenkron::Gorev<Sonuc<void>>> gorev_;
  std::atomic<bool> bitti_{false};
  std::thread pencere_;
};

TEST(PanoOturum, MetinVeResimIkiYondeEsitlenir) {
  if (!destek::program_var("Xvfb") || !destek::program_var("xclip")) GTEST_SKIP() << "Xvfb ya da xclip yok";
  Taraf h_taraf, v_taraf;
  ASSERT_TRUE(h_taraf.sahip && v_taraf.sahip);
  const auto dizin = fs::path(destek::gecici_dizin());
  // Text on both clipboards before the session: recorded, never sent.
  std::ofstream(dizin / "ilk.txt") << "önceden";
  xclip_koy(h_taraf.x.ad(), "UTF8_STRING", dizin / "ilk.txt");
  xclip_koy(v_taraf.x.ad(), "UTF8_STRING", dizin / "ilk.txt");

  PanoluOturum oturum(h_taraf, v_taraf);
  // Both clipboard threads run and have recorded what was there.
  ASSERT_TRUE(oturum.acildi());
  ASSERT_TRUE(h_taraf.turlar(2) && v_taraf.turlar(2));

  std::ofstream(dizin / "h.txt") << "Hosttan: ağaç 🌳";
  xclip_koy(h_taraf.x.ad(), "UTF8_STRING", dizin / "h.txt");
  EXPECT_TRUE(bekle([&] { return xclip_al(v_taraf.x.ad(), "UTF8_STRING") == "Hosttan: ağaç 🌳"; }));

  std::ofstream(dizin / "v.txt") << "İzleyiciden: şüphe";
  xclip_koy(v_taraf.x.ad(), "UTF8_STRING", dizin / "v.txt");
  EXPECT_TRUE(bekle([&] { return xclip_al(h_taraf.x.ad(), "UTF8_STRING") == "İzleyiciden: şüphe"; }));

  Baytlar px(48 * 32 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + (i >> 5));
  const auto png = pelovard::pano::png_kodla({48, 32, px});
  ASSERT_TRUE(png);
  std::ofstream(dizin / "r.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  xclip_koy(v_taraf.x.ad(), "image/png", dizin / "r.png");
  EXPECT_TRUE(bekle([&] {
    const auto s = xclip_al(h_taraf.x.ad(), "image/png");
    const auto r = pelovard::pano::png_coz(Baytlar(s.begin(), s.end()));
    return r && r->rgba == px;
  }));

  // One write on the other side per copy, and nothing more for some cycles: no echo.
  const int h_yazma = h_taraf.sayac->yazma, v_yazma = v_taraf.sayac->yazma;
  EXPECT_EQ(v_yazma, 1);
  EXPECT_EQ(h_yazma, 2);
  ASSERT_TRUE(h_taraf.turlar(5) && v_taraf.turlar(5));
  EXPECT_EQ(h_taraf.sayac->yazma.load(), h_yazma);
  EXPECT_EQ(v_taraf.sayac->yazma.load(), v_yazma);

  oturum.bitir();
  fs::remove_all(dizin);
}

// A copy made as soon as the session stands is sent, however long either clipboard took
// to open: what was there "before" is what the clipboard held before the session stood.
TEST(PanoOturum, IlkKopyaKaybolmaz) {
  if (!destek::program_var("Xvfb") || !destek::program_var("xclip")) GTEST_SKIP() << "Xvfb ya da xclip yok";
  Taraf h_taraf, v_taraf;
  ASSERT_TRUE(h_taraf.sahip && v_taraf.sahip);
  h_taraf.acilis = 700ms;
  v_taraf.acilis = 700ms;
  const auto dizin = fs::path(destek::gecici_dizin());
  std::ofstream(dizin / "ilk.txt") << "önceden";
  xclip_koy(h_taraf.x.ad(), "UTF8_STRING", dizin / "ilk.txt");

  PanoluOturum oturum(h_taraf, v_taraf);
  ASSERT_TRUE(oturum.duruyor());
  std::ofstream(dizin / "h.txt") << "ilk kopya";
  xclip_koy(h_taraf.x.ad(), "UTF8_STRING", dizin / "h.txt");
  EXPECT_TRUE(bekle([&] { return xclip_al(v_taraf.x.ad(), "UTF8_STRING") == "ilk kopya"; }));
  // And the other way, first copy on the viewer.
  std::ofstream(dizin / "v.txt") << "izleyicinin ilki";
  xclip_koy(v_taraf.x.ad(), "UTF8_STRING", dizin / "v.txt");
  EXPECT_TRUE(bekle([&] { return xclip_al(h_taraf.x.ad(), "UTF8_STRING") == "izleyicinin ilki"; }));
  oturum.bitir();
  fs::remove_all(dizin);
}

// The file URIs of a clipboard's list, as paths.
std::vector<fs::path> uri_yollari(const std::string& liste) {
  std::vector<fs::path> o;
  std::istringstream satirlar(liste);
  std::string satir;
  while (std::getline(satirlar, satir)) {
    if (!satir.empty() && satir.back() == '\r') satir.pop_back();
    if (satir.rfind("file://", 0) != 0) continue;
    std::string yol;
    for (std::size_t i = 7; i < satir.size(); ++i) {
      if (satir[i] == '%' && i + 2 < satir.size()) {
        yol.push_back(static_cast<char>(std::stoi(satir.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        yol.push_back(satir[i]);
      }
    }
    o.emplace_back(yol);
  }
  return o;
}

std::string uri(const fs::path& p) {
  std::string s = "file://";
  for (const unsigned char c : p.native()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
      s += static_cast<char>(c);
    else
      s += fmt::format("%{:02X}", c);
  }
  return s;
}

std::string sha256(const fs::path& p) {
  const auto c = destek::calistir({"sha256sum", "--", p.string()}).cikti;
  return c.substr(0, c.find(' '));
}

// Files copied on one computer arrive on the other as files in its receive folder,
// and its clipboard then lists the received copies; the list is not sent back.
TEST(PanoOturum, KopyalananDosyalarDosyaOlarakGider) {
  if (!destek::program_var("Xvfb") || !destek::program_var("xclip")) GTEST_SKIP() << "Xvfb ya da xclip yok";
  Taraf h_taraf, v_taraf;
  ASSERT_TRUE(h_taraf.sahip && v_taraf.sahip);
  const auto dizin = fs::path(destek::gecici_dizin());

  PanoluOturum oturum(h_taraf, v_taraf, dizin);
  ASSERT_TRUE(oturum.acildi());
  ASSERT_TRUE(h_taraf.turlar(2) && v_taraf.turlar(2));

  // {copied on, received in, the other side's display}
  struct Yon {
    std::string ad;
    const Taraf* kaynak;
    const Taraf* hedef;
    fs::path alma;
  };
  const std::vector<Yon> yonler{{"host to viewer", &h_taraf, &v_taraf, dizin / "izl_al"},
                                {"viewer to host", &v_taraf, &h_taraf, dizin / "host_al"}};
  int n = 0;
  for (const auto& y : yonler) {
    SCOPED_TRACE(y.ad);
    const fs::path kopya = dizin / ("kopya" + std::to_string(++n));
    fs::create_directories(kopya / "Klasör A" / "iç");
    std::ofstream(kopya / "Klasör A" / "iç" / "not ğüş.txt") << "içerik " << n;
    std::ofstream(kopya / "rapor.bin", std::ios::binary) << std::string(300'000 + n, static_cast<char>('a' + n));
    std::ofstream(dizin / "liste.txt") << uri(kopya / "rapor.bin") << "\r\n" << uri(kopya / "Klasör A") << "\r\n";
    const int yazma = y.hedef->sayac->yazma;
    xclip_koy(y.kaynak->x.ad(), "text/uri-list", dizin / "liste.txt");
    std::vector<fs::path> gelen;
    EXPECT_TRUE(bekle([&] {
      gelen = uri_yollari(xclip_al(y.hedef->x.ad(), "text/uri-list"));
      return gelen.size() == 2 && std::all_of(gelen.begin(), gelen.end(), [&](const fs::path& p) {
               return p.string().rfind(y.alma.string() + "/", 0) == 0;
             });
    }));
    ASSERT_EQ(gelen.size(), 2u);
    // The receiver lists a finished group's items in path order.
    std::sort(gelen.begin(), gelen.end());
    EXPECT_EQ(gelen[0].filename(), "Klasör A");
    EXPECT_EQ(sha256(gelen[0] / "iç" / "not ğüş.txt"), sha256(kopya / "Klasör A" / "iç" / "not ğüş.txt"));
    EXPECT_EQ(gelen[1].filename(), "rapor.bin");
    EXPECT_EQ(sha256(gelen[1]), sha256(kopya / "rapor.bin"));
    EXPECT_EQ(y.hedef->sayac->yazma.load(), yazma + 1);
  }
  // The received lists are not offered back: nothing more is written on either side.
  const int h_yazma = h_taraf.sayac->yazma, v_yazma = v_taraf.sayac->yazma;
  ASSERT_TRUE(h_taraf.turlar(5) && v_taraf.turlar(5));
  EXPECT_EQ(h_taraf.sayac->yazma.load(), h_yazma);
  EXPECT_EQ(v_taraf.sayac->yazma.load(), v_yazma);

  oturum.bitir();
  fs::remove_all(dizin);
}

}  // namespace
