// The sign-in dialog in a real window under a private Xvfb, driven with xdotool against
// the account double: "Yenileyin" hands the browser the encoded reset address (a
// recording xdg-open on PATH), and a two-step set-up goes end to end: the QR code read
// from the window's picture by zbarimg is the enrolment address, the code oathtool makes
// signs in and "hesap.json" is written.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "cekirdek/kimlik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using namespace std::chrono_literals;

namespace {

// What the window shows, shared with the test's driving thread.
struct Pano {
  std::mutex m;
  std::map<std::string, ImVec2> yazilar;  // last place each text was drawn
  std::optional<std::pair<std::string, std::string>> kurulum;
  bool pencere_acik = true;
  std::optional<std::filesystem::path> resim_istegi;
  bool resim_hazir = false;
  std::optional<std::string> hata;  // the dialog's error line
  std::string eposta;
  std::atomic<bool> bitir{false};
};

class Surucu final : public pencere::Uygulama {
 public:
  Surucu(Kit& kit, std::filesystem::path veri, Pano& p) : a_(kit, std::move(veri)), p_(p) {
    a_.acik = cekirdek::kimlik::Kimlik::yeni().acik();
    Pencere::Giris g;
    g.eposta = "a+b@c.com";
    g.sifre = "pw";
    a_.pencere = g;
  }
  void kare(Kit& kit) override {
    std::vector<CizilenYazi> yazilar;
    kit.yazi_kaydi = &yazilar;
    a_.kare(kit);
    kit.yazi_kaydi = nullptr;
    kit.yeniden_ciz(0.03);
    std::lock_guard k(p_.m);
    // A dialog's first frame only measures it: it is hidden and not yet centred, and
    // a click aimed at the texts of that frame would land on the backdrop.
    if (!olcum_karesi()) {
      p_.yazilar.clear();
      for (const auto& y : yazilar) p_.yazilar[y.metin] = y.konum;
    }
    const auto* g = a_.pencere ? std::get_if<Pencere::Giris>(&*a_.pencere) : nullptr;
    p_.pencere_acik = g != nullptr;
    if (g && g->kurulum) p_.kurulum = g->kurulum;
    if (g) p_.hata = g->hata;
    if (g) p_.eposta = g->eposta;
    if (p_.resim_istegi) {
      kit.komut(EkranGoruntusu{[this, yol = *p_.resim_istegi](const Resim& r) {
        (void)png_yaz(yol, r);
        std::lock_guard k2(p_.m);
        p_.resim_hazir = true;
      }});
      p_.resim_istegi.reset();
    }
    if (p_.bitir) kit.komut(Kapat{});
  }

 private:
  static bool olcum_karesi() {
    for (const ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && w->Hidden && (w->Flags & ImGuiWindowFlags_Popup)) return true;
    }
    return false;
  }
  Arayuz a_;
  Pano& p_;
};

template <class F>
bool bekle(F kosul, std::chrono::seconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (std::chrono::steady_clock::now() < son) {
    if (kosul()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string oku(const std::filesystem::path& yol) {
  std::ifstream f(yol);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(GirisX11, SifreYenilemeVeIkiAsamaliKurulum) {
  for (const char* p : {"Xvfb", "xdotool", "zbarimg", "oathtool"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciVeri ev;
  destek::HesapCifti cift({"--kullanici", "a@b.c:pw:kurulum"});
  destek::Ortam ortam;
  cift.ortama_koy(ortam);
  // A recording xdg-open first on PATH: it writes its arguments, one per line.
  const auto bin = ev.dizin() / "bin";
  std::filesystem::create_directories(bin);
  const auto kayit = ev.dizin() / "xdg-open.txt";
  {
    std::ofstream f(bin / "xdg-open");
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << kayit.string() << ".tmp'\nmv '"
      << kayit.string() << ".tmp' '" << kayit.string() << "'\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ortam.koy("PATH", bin.string() + ":" + std::getenv("PATH"));
  ortam.koy("DISPLAY", x.ad());

  Pano pano;
  std::string hata;
  std::thread surucu([&] {
    auto yer = [&](const std::string& metin) -> std::optional<ImVec2> {
      std::lock_guard k(pano.m);
      const auto it = pano.yazilar.find(metin);
      if (it == pano.yazilar.end()) return std::nullopt;
      return it->second;
    };
    std::string id;
    auto tikla = [&](const std::string& metin, float dy = 0) {
      std::optional<ImVec2> p;
      if (!bekle([&] { return (p = yer(metin)).has_value(); })) {
        hata += "çizilmedi: " + metin + "\n";
        return;
      }
      destek::calistir({"xdotool", "mousemove", "--window", id, std::to_string(static_cast<int>(p->x + 4)),
                        std::to_string(static_cast<int>(p->y + 6 + dy))});
      std::this_thread::sleep_for(150ms);
      destek::calistir({"xdotool", "click", "1"});
      std::this_thread::sleep_for(250ms);
    };
    auto yaz = [&](const std::string& metin) {
      // The click put the cursor at the start of the field.
      destek::calistir({"xdotool", "key", "--repeat", "12", "--delay", "120", "Delete"});
      destek::calistir({"xdotool", "type", "--delay", "30", metin});
      std::this_thread::sleep_for(300ms);
    };
    const auto ara = destek::calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", "Pelo Vard"});
    id = ara.cikti.substr(0, ara.cikti.find('\n'));
    destek::calistir({"xdotool", "windowfocus", "--sync", id});
    [&] {
      tikla("Yenileyin");
      if (!bekle([&] { return std::filesystem::exists(kayit); })) {
        hata += "xdg-open çağrılmadı\n";
        return;
      }
      const std::string adres = oku(kayit);
      if (adres != cift.dinliyor()["adres"].get<std::string>() + "/sifremi-unuttum?eposta=a%2Bb@c.com\n") {
        hata += "adres: " + adres;
      }
      tikla("E-posta", 26);
      yaz("a@b.c");
      tikla("Giriş yap");  // the button: drawn after the title
      if (!bekle([&] {
            std::lock_guard k(pano.m);
            return pano.kurulum.has_value();
          })) {
        std::lock_guard k(pano.m);
        hata += "kurulum ekranı gelmedi: " + pano.hata.value_or("-") + " [" + pano.eposta + "]\n";
        return;
      }
      std::this_thread::sleep_for(500ms);
      const auto resim = ev.dizin() / "kurulum.png";
      {
        std::lock_guard k(pano.m);
        pano.resim_istegi = resim;
      }
      bekle([&] {
        std::lock_guard k(pano.m);
        return pano.resim_hazir;
      });
      if (const char* k = std::getenv("PELOVARD_PENCERE_RESIMLERI")) {
        std::error_code ec;
        std::filesystem::copy_file(resim, std::filesystem::path(k) / "giris-kurulum.png",
                                   std::filesystem::copy_options::overwrite_existing, ec);
      }
      const auto qr = destek::calistir({"zbarimg", "--raw", "-q", resim.string()});
      std::pair<std::string, std::string> kurulum;
      {
        std::lock_guard k(pano.m);
        kurulum = *pano.kurulum;
      }
      if (qr.cikti != kurulum.second + "\n") hata += "QR: " + qr.cikti + " beklenen " + kurulum.second + "\n";
      const auto kod = destek::calistir({"oathtool", "--totp", "-b", kurulum.first});
      tikla("Doğrulayıcıdaki kod", 26);
      yaz(kod.cikti.substr(0, 6));
      tikla("Kur ve giriş yap");
      if (!bekle([&] { return std::filesystem::exists(ev.veri() / "hesap.json"); })) {
        std::lock_guard k(pano.m);
        hata += "hesap.json yok: " + pano.hata.value_or("-") + "\n";
      }
      if (!bekle([&] {
            std::lock_guard k(pano.m);
            return !pano.pencere_acik;
          })) {
        hata += "pencere kapanmadı\n";
      }
    }();
    pano.bitir = true;
  });
  auto s = pencere::calistir(pencere::ana_pencere_ayari(),
                             [&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
                               tema::yazi_tipleri(kit);
                               tema::gorunum(kit);
                               kit.tercih = Tercih::Acik;
                               return std::make_unique<Surucu>(kit, ev.veri(), pano);
                             });
  surucu.join();
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(hata, "");
}
