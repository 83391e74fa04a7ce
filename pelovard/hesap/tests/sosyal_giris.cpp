// Social sign-in: the loopback listener as a browser meets it (curl), the PKCE pair as
// an outside hash computes it (Python), and the exchange against the account double,
// which binds every code to the challenge it was issued for. The browser is a script
// standing in for xdg-open that follows the double's redirect with curl.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/sosyal.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;
using namespace std::chrono_literals;

namespace {

const bool anahtar_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::sabit_anahtar('b'));

hesap::Cihaz cihaz() {
  static const auto k = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{9, 1, 9});
  return {k.acik(), "masa-2", 234567891};
}

const std::string sayfa_denetcisi = std::string(PV_KAYNAK_DIZINI) + "/tests/destek/sonuc_sayfasi.py";

// What `curl -si` got, read by the page checker.
nlohmann::json sayfa(const std::string& adres) {
  const auto c = destek::calistir({"curl", "-si", "--max-time", "10", adres});
  const auto d = destek::calistir({destek::sistem_python, sayfa_denetcisi}, c.cikti);
  auto j = nlohmann::json::parse(d.cikti.empty() ? "{}" : d.cikti);
  j["ham"] = c.cikti;
  j["curl"] = c.durum;
  return j;
}

// `bekle` on a worker thread, as the dialog runs it.
struct Bekleyen {
  hesap::sosyal::IptalBayragi iptal = std::make_shared<std::atomic<bool>>(false);
  std::uint16_t port = 0;
  std::string adres, dogrulayici;
  std::future<cekirdek::Sonuc<hesap::Hesap>> sonuc;

  explicit Bekleyen(std::string_view saglayici = "google",
                    std::chrono::steady_clock::duration sinir = hesap::sosyal::bekleme_siniri) {
    auto h = hesap::sosyal::hazirla(saglayici);
    if (!h) throw std::runtime_error(h.error().mesaj);
    port = h->port;
    adres = h->adres;
    dogrulayici = h->dogrulayici;
    sonuc = std::async(std::launch::async, [h = std::move(*h), i = iptal, sinir]() mutable {
      return hesap::sosyal::detay::bekle(std::move(h), i, cihaz(), sinir);
    });
  }
  std::string yerel(const std::string& hedef) const { return fmt::format("http://127.0.0.1:{}{}", port, hedef); }
  cekirdek::Sonuc<hesap::Hesap> al() {
    if (sonuc.wait_for(30s) != std::future_status::ready) throw std::runtime_error("bekle dönmedi");
    return sonuc.get();
  }
};

class SosyalGiris : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(anahtar_kuruldu);
    cift.ortama_koy(ortam);
  }
  std::filesystem::path hesap_dosyasi() const { return ev.veri() / "hesap.json"; }
  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "a@b.c:pw"}};
  destek::Ortam ortam;
};

// The whole way: the start address carries the origin and an S256 challenge of the
// verifier; "xdg-open" gets the address as its only argument; the browser follows the
// double's redirect to the listener and sees the success page; the program exchanges
// the code with its verifier and the account record appears.
TEST_F(SosyalGiris, BrowserRoundTripSignsIn) {
  const auto bin = ev.dizin() / "bin";
  std::filesystem::create_directories(bin);
  const auto tarayici = bin / "xdg-open";
  destek::yaz(tarayici, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '{0}/argv'\n"
                                    "exec curl -sL --max-time 10 -o '{0}/sayfa' \"$1\"\n",
                                    ev.dizin().string()));
  std::filesystem::permissions(tarayici, std::filesystem::perms::owner_all);
  ortam.koy("PATH", bin.string() + ":" + std::getenv("PATH"));

  Bekleyen b;
  const std::string onek = fmt::format("{}/auth/sosyal/google/baslat?koken=uygulama%3A{}&cc=", cift.api(), b.port);
  ASSERT_TRUE(b.adres.starts_with(onek)) << b.adres;
  const auto cc = b.adres.substr(onek.size());
  const auto py = destek::calistir(
      {destek::sistem_python, "-c",
       "import sys,hashlib,base64;print(base64.urlsafe_b64encode(hashlib.sha256(sys.argv[1].encode()).digest())"
       ".rstrip(b'=').decode())",
       b.dogrulayici});
  EXPECT_EQ(cc + "\n", py.cikti);
  EXPECT_EQ(b.dogrulayici.size(), 43u);
  EXPECT_EQ(b.dogrulayici.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  ASSERT_TRUE(sistem::tarayicida_ac(b.adres));
  auto h = b.al();
  ASSERT_TRUE(h) << h.error().mesaj;
  EXPECT_EQ(h->belge.firma_id, "firma-1");
  EXPECT_EQ(destek::oku(ev.dizin() / "argv"), "1\n" + b.adres + "\n");
  EXPECT_NE(destek::oku(ev.dizin() / "sayfa").find("<h1>Giriş yapıldı</h1>"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(hesap_dosyasi()));
  EXPECT_EQ(destek::kip(hesap_dosyasi()), 0600u);
  EXPECT_TRUE(destek::oku(hesap_dosyasi()).find("\"jeton\": \"dp1:") != std::string::npos);

  const auto takas = cift.istek("/api/auth/sosyal/takas");
  ASSERT_TRUE(takas);
  EXPECT_EQ((*takas)["pkce"], "dogru");
  EXPECT_EQ((*takas)["govde"]["dogrulayici"], b.dogrulayici);
  EXPECT_TRUE(cift.istek("/api/vard/etkinlestir"));
}

// A code that another program obtained for its own challenge and pushed at our
// listener does not sign anyone in here: the exchange with our verifier is refused.
TEST_F(SosyalGiris, YabanciKodReddedilir) {
  const std::string yabanci_cc(43, 'A');
  const auto c = destek::calistir(
      {"curl", "-si", "--max-time", "10",
       cift.api() + "/auth/sosyal/google/baslat?koken=uygulama%3A9&cc=" + yabanci_cc});
  const auto konum = c.cikti.find("kod=");
  ASSERT_NE(konum, std::string::npos) << c.cikti;
  const auto kod = c.cikti.substr(konum + 4, c.cikti.find('\r', konum) - konum - 4);

  Bekleyen b;
  EXPECT_EQ(sayfa(b.yerel("/pelovard-giris?kod=" + kod)).value("h1", ""), "Giriş yapıldı");
  auto h = b.al();
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().mesaj, "Giriş doğrulanamadı (PKCE)");
  EXPECT_FALSE(std::filesystem::exists(hesap_dosyasi()));
  const auto takas = cift.istek("/api/auth/sosyal/takas");
  ASSERT_TRUE(takas);
  EXPECT_EQ((*takas)["pkce"], "yanlis");
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/vard/etkinlestir"), 0u);
}

// Only its one path, only until the first result: anything else gets the 64-byte 404
// and the wait goes on; after the result page the port no longer answers.
TEST_F(SosyalGiris, DinleyiciIlkSonucaDekYalnizKendiYolunaYanitVerir) {
  Bekleyen b;
  const auto w = destek::calistir({"sh", "-c", fmt::format("curl -si 127.0.0.1:{}/favicon.ico | wc -c", b.port)});
  EXPECT_EQ(w.cikti, "64\n");
  for (const auto* hedef : {"/", "/pelovard-giris", "/pelovard-giris/x?kod=1", "/PELOVARD-GIRIS?kod=1"}) {
    const auto s = sayfa(b.yerel(hedef));
    EXPECT_EQ(s.value("durum", ""), "HTTP/1.1 404 Not Found") << hedef;
    EXPECT_EQ(s.value("ham", ""), hesap::sosyal::bulunamadi_yaniti) << hedef;
  }
  const auto s = sayfa(b.yerel("/pelovard-giris?hata=bitti"));
  EXPECT_EQ(s.value("h1", ""), "Giriş tamamlanamadı");
  auto h = b.al();
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().mesaj, "bitti");
  const auto sonra = destek::calistir({"curl", "-s", "--max-time", "5", b.yerel("/pelovard-giris?kod=x")});
  EXPECT_EQ(sonra.durum, 7) << "connection refused expected, curl " << sonra.durum;
}

// The three pages are well-formed documents; the provider's text arrives decoded and
// goes onto the page escaped and bounded, and comes back as the error.
TEST_F(SosyalGiris, SonucSayfalariVeSorguCozme) {
  struct Durum {
    std::string sorgu;
    std::string baslik;
    std::string paragraf;  // as a reader sees it
    std::string hata;      // what bekle returns
  };
  const std::string basarisiz = "Giriş tamamlanamadı", iptal = "Giriş iptal edildi";
  const std::string iptal_p = "Pelo Vard uygulamasına dönüp yeniden deneyebilirsiniz.";
  const std::string uzun(400, 'x');
  const std::vector<Durum> durumlar{
      {"hata=%3Cb%3Eyan%C4%B1t+yok%3C%2Fb%3E+%26+%22t%22", basarisiz, "<b>yanıt yok</b> & \"t\"",
       "<b>yanıt yok</b> & \"t\""},
      {"hata=<b>kalın</b>", basarisiz, "<b>kalın</b>", "<b>kalın</b>"},
      {"kod=&hata=Sa%C4%9Flay%C4%B1c%C4%B1+reddetti", basarisiz, "Sağlayıcı reddetti", "Sağlayıcı reddetti"},
      {"kod&hata=ilk&hata=ikinci", basarisiz, "ilk", "ilk"},
      {"hata=%ZZ%4", basarisiz, "%ZZ%4", "%ZZ%4"},
      {"hata=%FFa", basarisiz, "\xEF\xBF\xBD" "a", "\xEF\xBF\xBD" "a"},
      {"hata=a%0Ab", basarisiz, "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b"},
      {"hata=" + uzun, basarisiz, std::string(300, 'x') + "…", std::string(300, 'x') + "…"},
      {"durum=x", iptal, iptal_p, ""},
      {"kod=&hata=", iptal, iptal_p, ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.sorgu);
    Bekleyen b;
    const auto s = sayfa(b.yerel("/pelovard-giris?" + d.sorgu));
    ASSERT_FALSE(s.contains("hata")) << s.dump();
    EXPECT_EQ(s.value("durum", ""), "HTTP/1.1 200 OK");
    EXPECT_EQ(s["basliklar"].value("content-type", ""), "text/html; charset=utf-8");
    EXPECT_EQ(s["basliklar"].value("cache-control", ""), "no-store");
    EXPECT_EQ(s.value("lang", ""), "tr");
    EXPECT_EQ(s.value("title", ""), "Pelo Vard");
    EXPECT_EQ(s.value("h1", ""), d.baslik);
    EXPECT_EQ(s.value("p", ""), d.paragraf);
    auto h = b.al();
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().mesaj, d.hata);
  }
  // The escaping, seen in the bytes: no tag of the provider's reaches the page.
  Bekleyen b;
  const auto s = sayfa(b.yerel("/pelovard-giris?hata=%3Cb%3E%22x%22%26"));
  EXPECT_NE(s.value("ham", "").find("<p>&lt;b&gt;&quot;x&quot;&amp;</p>"), std::string::npos);
  (void)b.al();
}

TEST(SosyalGirisBirim, HtmlKacisVeBaslangicAdresi) {
  EXPECT_EQ(hesap::sosyal::html_kacis("a&b<c>d\"e'f&amp;"), "a&amp;b&lt;c&gt;d&quot;e'f&amp;amp;");
  destek::Ortam o;
  o.koy("PELOVARD_API", "http://127.0.0.1:1/api");
  const auto [adres, dogrulayici] = hesap::sosyal_istek("apple", "uygulama:49152");
  EXPECT_TRUE(adres.starts_with("http://127.0.0.1:1/api/auth/sosyal/apple/baslat?koken=uygulama%3A49152&cc=")) << adres;
  EXPECT_EQ(adres.size(), std::string("http://127.0.0.1:1/api/auth/sosyal/apple/baslat?koken=uygulama%3A49152&cc=").size() + 43);
  EXPECT_NE(hesap::sosyal_istek("apple", "uygulama:1").second, dogrulayici);
}

// Cancelling the running wait ends it with the cancel's empty text, long before its own
// limit (five minutes; `al` gives up after 30 s). Without a return the wait ends with
// its own text.
TEST_F(SosyalGiris, IptalVeZamanAsimi) {
  {
    Bekleyen b;
    // The wait is in its loop once it answers a stray request; then nothing connects.
    const auto s = destek::calistir(
        {"curl", "-s", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}", b.yerel("/baska")});
    ASSERT_EQ(s.cikti, "404");
    b.iptal->store(true);
    auto h = b.al();
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().mesaj, "");
  }
  {
    Bekleyen b("google", 300ms);
    auto h = b.al();
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().mesaj, "Tarayıcıda giriş tamamlanmadı; yeniden deneyin");
  }
}

// An exchange whose reply asks for a two-step code cannot finish here.
TEST(SosyalGirisKodlu, TwoStepReplyCannotFinish) {
  ASSERT_TRUE(anahtar_kuruldu);
  destek::GeciciVeri ev;
  destek::HesapCifti cift{{"--kullanici", "k@b.c:pw:kod"}};
  destek::Ortam ortam;
  cift.ortama_koy(ortam);
  Bekleyen b;
  (void)destek::calistir({"curl", "-sL", "--max-time", "10", "-o", "/dev/null", b.adres});
  auto h = b.al();
  ASSERT_FALSE(h);
  EXPECT_EQ(h.error().mesaj, "Giriş tamamlanamadı");
  EXPECT_FALSE(std::filesystem::exists(ev.veri() / "hesap.json"));
}

}  // namespace
