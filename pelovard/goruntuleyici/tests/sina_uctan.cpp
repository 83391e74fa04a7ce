// `pelovard sina` as a process against `pelovard host` processes, each with its own
// HOME and port: the saved picture of the synthetic screen, the scripted input as the
// test-mode host prints it, the failure texts and exit statuses, and resolution by
// number through the rendezvous double (punched and relayed), through the local
// network between two network namespaces, and against a changed host key; a host
// name with a line break stays on one line of the probe's output.
#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cekirdek/ikili.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/yakalama.hpp"
#include "ciftler/sunucu_ciftleri.hpp"
#include "destek/ag_alani.hpp"
#include "destek/arka_surec.hpp"
#include "destek/oturum_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/sentetik_ppm.hpp"
#include "destek/surec.hpp"
#include "destek/terminal_host.hpp"
#include "goruntuleyici/betik.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace asio = boost::asio;

using Bilgisayar = destek::PelovardEvi;

std::vector<std::string> satirlar(const std::string& metin) {
  std::vector<std::string> v;
  std::size_t bas = 0;
  for (auto n = metin.find('\n'); n != std::string::npos; n = metin.find('\n', bas)) {
    v.push_back(metin.substr(bas, n - bas));
    bas = n + 1;
  }
  if (bas < metin.size()) v.push_back(metin.substr(bas));
  return v;
}

// The probe's lines without the host notices it prints as they come (screen list and
// privilege level), which are checked apart.
struct Cikti {
  std::vector<std::string> ana, bildirim;
};
Cikti ayir(const std::string& metin) {
  Cikti c;
  for (auto& s : satirlar(metin)) {
    (s.starts_with("Monitörler: ") || s.starts_with("Karşı taraf ") ? c.bildirim : c.ana).push_back(std::move(s));
  }
  return c;
}

TEST(Sina, SentetikEkraninSonKaresiKaydedilir) {
  destek::TerminalHost h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  Bilgisayar v;
  const auto ppm = (v.dizin / "f.ppm").string();
  const auto r = destek::calistir(
      v.komut({"sina", h.adres(), "--sifre", h.sifre, "--betik", "yok", "--cikti", ppm, "--sunucu-yok"}));
  ASSERT_EQ(r.durum, 0) << r.hata;
  const auto c = ayir(r.cikti);
  const auto& s = c.ana;
  ASSERT_EQ(s.size(), 2u) << r.cikti;
  // One synthetic screen is no list; the terminal host runs as an application.
  EXPECT_EQ(c.bildirim,
            (std::vector<std::string>{"Monitörler:  (görüntülenen 1)", "Karşı taraf uygulama olarak çalışıyor"}));
  EXPECT_TRUE(std::regex_match(s[0], std::regex("Bağlandı: .+ \\(klavye düzeni .+, yönetici: false\\)"))) << s[0];
  EXPECT_EQ(s[1], fmt::format("Son kare kaydedildi: {} (1280×720)", ppm));
  std::ifstream f(ppm, std::ios::binary);
  const std::string icerik((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto beklenen = destek::sentetik_ppm(icerik);
  ASSERT_TRUE(beklenen) << "not a picture of the synthetic screen";
  EXPECT_TRUE(icerik == *beklenen) << "the saved picture differs from the synthetic screen";
}

// Every event of the "hiz" script with a click reaches the host in order; the test-mode
// host prints all but pointer moves.
TEST(Sina, HizBetigininOlaylariHostaSirayiylaUlasir) {
  destek::TerminalHost h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  Bilgisayar v;
  const pelovard::Argumanlar args{"sina",        h.adres(), "--sifre", h.sifre,   "--betik",
                                  "hiz",         "--tikla", "0.5,0.5", "--cikti", (v.dizin / "hiz.ppm").string(),
                                  "--sunucu-yok"};
  const auto r = destek::calistir(v.komut(args));
  ASSERT_EQ(r.durum, 0) << r.hata;

  std::vector<std::string> beklenen;
  for (const auto& a : pelovard::goruntuleyici::betik::adimlar("hiz", args)) {
    const auto* g = std::get_if<cekirdek::mesaj::Girdi>(&a);
    if (g && !std::holds_alternative<cekirdek::mesaj::GirdiTurleri::FareKonum>(*g)) {
      beklenen.push_back("[sınama] girdi: " + cekirdek::ikili::metin(*g));
    }
  }
  ASSERT_EQ(beklenen.size(), 51u);
  std::vector<std::string> gelen;
  while (auto s = h.satir(5s)) {
    if (s->starts_with("[sınama] girdi: ")) gelen.push_back(*s);
    if (*s == "Bağlantı bitti") break;
  }
  EXPECT_EQ(gelen, beklenen);
}

TEST(Sina, BaglanamamaMetinleriVeCikisDurumu) {
  destek::TerminalHost h;
  ASSERT_NO_FATAL_FAILURE(h.baslat());
  Bilgisayar v;
  const auto yanlis = destek::calistir(v.komut({"sina", h.adres(), "--sifre", "yanlis", "--sunucu-yok"}));
  EXPECT_EQ(yanlis.durum, 1);
  EXPECT_TRUE(yanlis.hata.starts_with("Hata: bağlanılamadı: ")) << yanlis.hata;
  EXPECT_NE(yanlis.hata.find("ifre yanlış"), std::string::npos) << yanlis.hata;
  EXPECT_EQ(yanlis.cikti, "");

  // While another viewer holds the host, the probe is refused as busy.
  auto cihaz = std::make_shared<const cekirdek::kimlik::Kimlik>(cekirdek::kimlik::Kimlik::yeni());
  {
    destek::Izleyici ilk(cekirdek::tasima::Adres(asio::ip::make_address("127.0.0.1"), h.port), h.sifre, {}, cihaz);
    ASSERT_TRUE(ilk.bekle([](const auto&) { return true; }, 20s));
    const auto mesgul = destek::calistir(v.komut({"sina", h.adres(), "--sifre", h.sifre, "--sunucu-yok"}));
    EXPECT_EQ(mesgul.durum, 1);
    EXPECT_TRUE(mesgul.hata.starts_with("Hata: bağlanılamadı: ")) << mesgul.hata;
    EXPECT_NE(mesgul.hata.find("Bu bilgisayara şu an başka biri bağlı"), std::string::npos) << mesgul.hata;
    ilk.goruntu.reset();
    (void)ilk.sonuc();
  }

  // A number that nobody answers for, with the local network and the server both off.
  const auto yok =
      destek::calistir(v.komut({"sina", "123 456 789", "--sifre", "x", "--sunucu-yok"}, {"PELOVARD_YEREL_YOK=1"}));
  EXPECT_EQ(yok.durum, 1);
  EXPECT_EQ(yok.hata, "Hata: 123 456 789 yerel ağda bulunamadı\n");
  EXPECT_EQ(yok.cikti, "");

  // What names no computer is refused before any lookup (the account service and the
  // local network would otherwise be asked about it; here they stay on loopback).
  for (const auto& [hedef, metin] :
       {std::pair<std::string, std::string>{"127.0.0.l:7070",
                                            "Hata: 9 haneli Pelo "
                                            "numarası, takma ad "
                                            "(ad@firma) ya da IP adresi "
                                            "yazın\n"},
        {"12345678", "Hata: 9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın\n"},
        {"--sifre", "Hata: hedef gerekli\n"}}) {
    const auto r = destek::calistir(v.komut({"sina", hedef, "--sifre", "x", "--sunucu-yok"},
                                            {"PELOVARD_YEREL_YOK=1", "PELOVARD_API=http://127.0.0.1:9"}));
    EXPECT_EQ(r.durum, 1) << hedef;
    EXPECT_EQ(r.hata, metin) << hedef;
  }
}

// A host registered with the rendezvous double (its name carrying a forged marker
// line) is found by number and reached by a punched path or, with punching off on
// the probe's side, through the relay.
class SunucuUzerinden : public ::testing::TestWithParam<bool> {};

TEST_P(SunucuUzerinden, NumarayaGoreBulunurVeBaglanilir) {
  const bool dogrudan = GetParam();
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(271828182);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  auto& sunucu = ciftler_->sinyal;
  const auto sunucu_metni = ciftler_->adres();

  destek::TerminalHost h;
  h.ad = "ofis\n@baglandi 1 sahte";
  ASSERT_NO_FATAL_FAILURE(h.baslat({"--sunucu", sunucu_metni}));
  for (int i = 0; i < 300 && sunucu->say("kayitli") == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(sunucu->say("kayitli"), 1u);

  Bilgisayar v;
  std::vector<std::string> ortam{"PELOVARD_YEREL_YOK=1"};
  if (!dogrudan) ortam.emplace_back("PELOVARD_DELIK_YOK=1");
  const auto r = destek::calistir(v.komut({"sina", "271828182", "--sifre", h.sifre, "--betik", "yok", "--cikti",
                                           (v.dizin / "s.ppm").string(), "--sunucu", sunucu_metni},
                                          ortam));
  ASSERT_EQ(r.durum, 0) << r.hata << r.cikti;
  const auto s = ayir(r.cikti).ana;
  ASSERT_EQ(s.size(), 3u) << r.cikti;
  // A punched path leads to the socket the host opened for this meeting.
  const auto yol = dogrudan
                       ? std::string("Doğrudan \\(127\\.0\\.0\\.1:[0-9]+\\)")
                       : fmt::format("Aktarıcı üzerinden \\(127\\.0\\.0\\.1:{}\\)", ciftler_->aktarici->adres().port());
  EXPECT_TRUE(std::regex_match(s[0], std::regex("Sunucu üzerinden bulundu: ofis @baglandi 1 sahte · " + yol))) << s[0];
  EXPECT_TRUE(s[1].starts_with("Bağlandı: ofis @baglandi 1 sahte (klavye düzeni ")) << s[1];
  EXPECT_TRUE(s[2].starts_with("Son kare kaydedildi: ")) << s[2];
}

INSTANTIATE_TEST_SUITE_P(Yollar, SunucuUzerinden, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Dogrudan" : "AktariciUzerinden"; });

// A number whose pinned key is not the key the server reports for it: the probe stops
// with the changed-identity text before it goes to the relay.
TEST(Sina, DegisenKimlikAktariciyaGitmedenDurdurur) {
  auto ciftler_ = ciftler::sunucu_ciftleri_ac(141421356);
  ASSERT_TRUE(ciftler_) << ciftler_.error().mesaj;
  auto& sunucu = ciftler_->sinyal;
  const auto sunucu_metni = ciftler_->adres();
  destek::TerminalHost h;
  ASSERT_NO_FATAL_FAILURE(h.baslat({"--sunucu", sunucu_metni}));
  for (int i = 0; i < 300 && sunucu->say("kayitli") == 0; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_GE(sunucu->say("kayitli"), 1u);

  Bilgisayar v;
  v.yaz("bilinen-bilgisayarlar.json", R"({"141421356": ")" + std::string(64, 'a') + R"("})");
  const auto r = destek::calistir(
      v.komut({"sina", "141421356", "--sifre", h.sifre, "--sunucu", sunucu_metni}, {"PELOVARD_YEREL_YOK=1"}));
  EXPECT_EQ(r.durum, 1);
  EXPECT_EQ(r.hata,
            "Hata: 141421356 bilgisayarının kimliği değişti. Bilgisayar yeniden kurulduysa normaldir; emin "
            "değilseniz bağlanmayın.\n");
  EXPECT_EQ(r.cikti, "");
  std::this_thread::sleep_for(300ms);
  for (const auto& o : ciftler_->aktarici->olaylar()) {
    EXPECT_FALSE(o.value("olay", "") == "kayit" && o.value("rol", "") == "V") << o.dump();
  }
}

// Between two network namespaces joined by a veth pair the probe finds the host by its
// number with a real broadcast; the name from the answer stays on its line.
TEST(Sina, YerelAgdaNumarayaGoreBulunur) {
  destek::AgAlanlari ag;
  if (!ag.ekle("h") || !ag.ekle("v")) GTEST_SKIP() << "ağ alanı kurulamadı: " << ag.hata();
  ASSERT_TRUE(ag.bagla("h", "sh", "10.83.0.1/24", "v", "sv", "10.83.0.2/24")) << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("h", {"route", "add", "default", "dev", "sh"})) << ag.hata();
  ASSERT_TRUE(ag.icinde_ip("v", {"route", "add", "default", "dev", "sv"})) << ag.hata();

  destek::TerminalHost h;
  h.ad = "yerel\rsahte";
  ASSERT_NO_FATAL_FAILURE(
      h.baslat({"--sunucu-yok"}, {"ip", "netns", "exec", ag.ad("h"), "env", "-u", "PELOVARD_YEREL_YOK"}));
  Bilgisayar v;
  const auto r = destek::calistir(v.komut(
      {"sina", h.numara, "--sifre", h.sifre, "--betik", "yok", "--cikti", (v.dizin / "y.ppm").string(), "--sunucu-yok"},
      {}, {"ip", "netns", "exec", ag.ad("v"), "env", "-u", "PELOVARD_YEREL_YOK"}));
  ASSERT_EQ(r.durum, 0) << r.hata << r.cikti;
  const auto s = ayir(r.cikti).ana;
  ASSERT_EQ(s.size(), 3u) << r.cikti;
  EXPECT_EQ(s[0], fmt::format("Yerel ağda bulundu: yerel sahte (10.83.0.1:{})", h.port));
  EXPECT_TRUE(s[1].starts_with("Bağlandı: yerel sahte (")) << s[1];
  EXPECT_TRUE(s[2].starts_with("Son kare kaydedildi: ")) << s[2];
  h.p.reset();
}

}  // namespace
