// Every screen of the main window's sample mode, in both themes: the program itself is
// started with PELOVARD_ORNEK, PELOVARD_TEMA and PELOVARD_ARAYUZ_KAYDET on private Xvfb
// servers (several pictures at once, each with its own home and port) and its picture
// is probed at points whose colour the theme fixes; the same state drawn headless gives
// the texts the screen must hold and where they are, which places the probes. The
// pictures stay in "ekran_goruntuleri" under the working folder, or in
// PELOVARD_TEST_RESIMLERI=DIR.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/ornek_veri.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

extern char** environ;

using namespace pelovard::arayuz;
using Saat = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Colours of the palette as the theme tables give them, light then dark (0xRRGGBB).
struct IkiRenk {
  std::uint32_t acik, koyu;
};
constexpr IkiRenk ZEMIN{0xFFFFFF, 0x0B1020};
constexpr IkiRenk YUZEY{0xFFFFFF, 0x141B2D};
constexpr IkiRenk ALAN{0xEEF0F4, 0x1C2541};
constexpr IkiRenk VURGU{0x2F54EB, 0x5B74FF};
constexpr IkiRenk VURGU_ZEMIN{0xEEF2FF, 0x18213D};
constexpr IkiRenk YESIL{0x16A34A, 0x3DDC97};
constexpr IkiRenk KIRMIZI{0xC9281C, 0xFF6B5E};
constexpr IkiRenk AMBER{0xD97706, 0xF5B748};
constexpr IkiRenk KUTU_ZEMIN{0xFFFFFF, 0x121828};
constexpr IkiRenk YAN_ZEMIN{0xF3F4F7, 0x0E1426};
constexpr IkiRenk KOYU_KART{0x0F1A45, 0x16224D};
constexpr IkiRenk BEYAZ{0xFFFFFF, 0xFFFFFF};
constexpr IkiRenk KENAR{0xE4E7EE, 0x242D45};
constexpr IkiRenk AYRAC{0xEEF0F4, 0x1A2136};

// A colour under a dialog's backdrop: black at alpha 100 of 255 over it.
constexpr std::uint32_t perdeli(std::uint32_t c) {
  std::uint32_t s = 0;
  for (int k = 0; k < 24; k += 8) s |= ((c >> k & 0xFF) * 155 + 127) / 255 << k;
  return s;
}
constexpr IkiRenk perdeli(IkiRenk r) {
  return {perdeli(r.acik), perdeli(r.koyu)};
}

// One probed point: `yazi` places it (the top left of that text as the headless frame
// drew it: its last occurrence, or its first with `ilk`), `dx`, `dy` move it; without
// a text the point is absolute.
struct Yoklama {
  const char* yazi;
  float dx, dy;
  IkiRenk renk;
  const char* ne;
  bool ilk = false;
};

struct Ekran {
  const char* ornek;                 // PELOVARD_ORNEK
  const char* sekme;                 // the top bar's selected tab
  std::vector<const char*> yazilar;  // drawn in both themes
  std::vector<Yoklama> yoklamalar;
  bool pencere = false;                  // a dialog is open: the window behind it lies under the backdrop
  std::vector<const char*> yoklar = {};  // texts that must not be drawn
  const char* fare = nullptr;            // the pointer rests on this text (its last occurrence)
};

// Every screen: the top bar's fill beside the logo, and its 1-pixel divider in the bar's
// last row, at full strength in one row only (a line on a pixel edge was two faint rows).
const std::vector<Yoklama> UST{{nullptr, 300, 6, ZEMIN, "üst çubuk"},
                               {nullptr, 300, 56, ZEMIN, "üst çubuk çizginin üstü"},
                               {nullptr, 300, 57, AYRAC, "üst çubuk çizgisi"}};
const std::vector<Yoklama> UST_PERDE{{nullptr, 300, 6, perdeli(ZEMIN), "perdeli üst çubuk"},
                                     {nullptr, 300, 56, perdeli(ZEMIN), "perdeli üst çubuk çizginin üstü"},
                                     {nullptr, 300, 57, perdeli(AYRAC), "perdeli üst çubuk çizgisi"}};

// The address book's panels: the sidebar's separator in its last column, the detail
// panel's in its first (244 and 318 wide in a 1200 window).
const Yoklama YAN_AYRAC{nullptr, 243, 400, KENAR, "kenar çubuğu ayracı"};
const Yoklama YAN_ICI{nullptr, 242, 400, YAN_ZEMIN, "kenar çubuğu ayracın solu"};
const Yoklama DETAY_AYRAC{nullptr, 882, 400, KENAR, "ayrıntı paneli ayracı"};

// A selected settings section: its item filled, its accent bar beside it.
std::vector<Yoklama> bolum(const char* baslik) {
  return {{baslik, 150, 4, VURGU_ZEMIN, "seçili bölüm", true}, {baslik, -15, 8, VURGU, "bölüm çizgisi", true}};
}

// A dialog's fill beside its first text, inside its margin.
Yoklama pencere_zemini(const char* yazi) {
  return {yazi, -10, 4, YUZEY, "pencere zemini"};
}

const std::vector<Ekran>& ekranlar() {
  static const std::vector<Ekran> e = {
      {"",
       "Bağlan",
       {"Nereye bağlanalım?", "SIK KULLANILANLAR", "KAD-KASA-01", "KDK-POS-SUNUCU",
        "DESTEK ALMAK İÇİN BU NUMARAYI VERİN"},
       {{nullptr, 600, 400, ZEMIN, "sayfa"},
        {"↵ Bağlan", -60, 4, KUTU_ZEMIN, "hedef kutusu"},
        {"DESTEK ALMAK İÇİN BU NUMARAYI VERİN", -10, 4, KOYU_KART, "destek kartı"}}},
      {"sube",
       "Adres defteri",
       {"Kadıköy Mağaza", "11 bilgisayar · 7 çevrimiçi", "KAD-KASA-02", "Şubeyi düzenle", "Arızalı", "Bakımda"},
       {{nullptr, 100, 400, YAN_ZEMIN, "kenar çubuğu"},
        YAN_AYRAC,
        YAN_ICI,
        DETAY_AYRAC,
        {"Kadıköy Mağaza", 125, 4, {0xFFFFFF, ALAN.koyu}, "seçili şube", true},
        {"KAD-KASA-02", 120, 4, VURGU_ZEMIN, "seçili satır"},
        {"Tümü", -4, 7, {0x0F1424, 0xF1F3F9}, "seçili çip"}}},
      {"defter,ara",
       "Adres defteri",
       {"Tüm bilgisayarlar", "\"kasa 3\" için 12 sonuç", "MER-KASA-03", "BAG-KASA-03"},
       {{"MER-KASA-03", 120, 4, VURGU_ZEMIN, "seçili satır"}},
       false,
       {"KAD-KASA-01"}},
      {"defter",
       "Adres defteri",
       {"Tüm bilgisayarlar", "60 bilgisayar · 48 çevrimiçi", "Merkez Ofis", "MER-KASA-01", "KAD-KASA-01"},
       {{nullptr, 100, 400, YAN_ZEMIN, "kenar çubuğu"},
        YAN_AYRAC,
        DETAY_AYRAC,
        {"Tüm bilgisayarlar", 130, 4, {0xFFFFFF, ALAN.koyu}, "seçili görünüm", true}}},
      // Sample mode is signed in to the sample company: the locked book shows its vault card.
      {"defter,kilitli",
       "Adres defteri",
       {"Adres defteri kilitli", "Firmanızın kasa şifresini bu bilgisayarda bir kez girin. Şifre sunucuya gitmez."},
       {{"Adres defteri kilitli", -10, 4, YUZEY, "durum kartı"}},
       false,
       {"KAD-KASA-01", "Giriş yap"}},
      {"yaz",
       "Bağlan",
       {"ADRES DEFTERI", "-MUDUR-PC", "-POS-SUNUCU", "Kadıköy Mağaza · Uzak Masaüstü · Kritik, Sunucu",
        "↑↓ seç · Enter bağlan · Esc kapat"},
       {{"-MUDUR-PC", 150, 4, VURGU_ZEMIN, "seçili öneri"}}},
      {"gecmis", "Geçmiş", {"Son bağlantılar", "Bu ağda", "MUHASEBE-01"}, {{nullptr, 600, 500, ZEMIN, "sayfa"}}},
      {"bagli",
       "Bağlan",
       {"DESTEK-PC (614 207 835) bu bilgisayarı kullanıyor", "00:00", "Bağlantıyı kes"},
       {{"00:00", 60, 0, KIRMIZI, "oturum şeridi"}, {"Bağlantıyı kes", -6, 4, BEYAZ, "kes düğmesi"}}},
      {"ekle",
       "Bağlan",
       {"Kayıt ekle · Kadıköy Mağaza", "Uzak Masaüstü", "Kaydet", "Vazgeç"},
       {pencere_zemini("Kayıt ekle · Kadıköy Mağaza")},
       true},
      {"giris",
       "Bağlan",
       {"E-posta", "Google ile devam et", "Apple ile devam et", "Vazgeç"},
       {pencere_zemini("E-posta")},
       true},
      {"giris-bekle",
       "Bağlan",
       {"Google ile giriş", "Tarayıcı açılmadıysa buraya tıklayın", "Vazgeç"},
       {pencere_zemini("Google ile giriş")},
       true,
       {"E-posta"}},
      {"kur",
       "Bağlan",
       {"Pelo Vard bu bilgisayara kurulu değil", "Kur",
        "Kurarsanız Windows açılınca başlar; ekran başında kimse yokken, kilit ekranında ve RDP kapalıyken de "
        "bağlanılır."},
       {{"Kur", -8, 4, YESIL, "kur düğmesi"}}},
      {"izin",
       "Bağlan",
       {"Bu bilgisayara bağlanılabilmesi için ekran görüntüsü ve XTEST eklentisi gerekli"},
       {},
       false,
       {"Ekran Kaydı", "Erişilebilirlik"}},
      // Both banners at once, the install banner with its button.
      {"izin,kur",
       "Bağlan",
       {"Pelo Vard bu bilgisayara kurulu değil", "Kur",
        "Bu bilgisayara bağlanılabilmesi için ekran görüntüsü ve XTEST eklentisi gerekli"},
       {{"Kur", -8, 4, YESIL, "kur düğmesi"}}},
      // The later keyword wins: the whole book with its own selection, not the branch.
      {"sube,defter",
       "Adres defteri",
       {"Tüm bilgisayarlar", "60 bilgisayar · 48 çevrimiçi"},
       {{"Tüm bilgisayarlar", 130, 4, {0xFFFFFF, ALAN.koyu}, "seçili görünüm", true}},
       false,
       {"Şubeyi düzenle", "11 bilgisayar · 7 çevrimiçi"}},
      {"paylasim",
       "Adres defteri",
       {"BİLGİSAYARLARIM", "NURVE-MACBOOK (bu)", "EV-PC", "2 kişi", "BENİMLE PAYLAŞILANLAR", "ANNEMIN-PC",
        "Davur Barvık paylaştı", "OFIS-SUNUCU", "izleme"},
       {{nullptr, 100, 400, YAN_ZEMIN, "kenar çubuğu"}}},
      {"paylasim,pencere",
       "Adres defteri",
       {"EV-PC paylaşımı", "Davur Barvık", "Selpo Karvet", "Tam denetim", "Paylaş"},
       {pencere_zemini("EV-PC paylaşımı")},
       true,
       {"Firmanız yalnız firma içindeki kişilerle paylaşıma izin veriyor; firmanızdaki e-posta adresini yazın."}},
      {"paylasim,pencere,firma",
       "Adres defteri",
       {"EV-PC paylaşımı", "Davur Barvık",
        "Firmanız yalnız firma içindeki kişilerle paylaşıma izin veriyor; firmanızdaki e-posta adresini yazın."},
       {pencere_zemini("EV-PC paylaşımı")},
       true},
      {"paylasim,defter",
       "Adres defteri",
       {"TDLY paylaşımı", "Henüz kimseyle paylaşılmıyor."},
       {pencere_zemini("TDLY paylaşımı")},
       true},
      {"paylasim,defter,firma",
       "Adres defteri",
       {"TDLY paylaşımı",
        "Firmanız yalnız firma içindeki kişilerle paylaşıma izin veriyor; firmanızdaki e-posta adresini yazın."},
       {pencere_zemini("TDLY paylaşımı")},
       true},
      {"ayarlar-0", "Ayarlar", {"Güvenlik", "Geçici şifre", "Bağlanırken onay iste"}, bolum("Güvenlik")},
      {"ayarlar-1", "Ayarlar", {"Gelen bağlantılar", "Pano paylaşımı"}, bolum("Gelen bağlantılar")},
      {"ayarlar-2", "Ayarlar", {"Başlangıç", "Oturum açılınca başlat"}, bolum("Başlangıç")},
      {"ayarlar-3", "Ayarlar", {"Kimlik", "Görünen ad"}, bolum("Kimlik")},
      {"ayarlar-4", "Ayarlar", {"Görünüm"}, bolum("Görünüm")},
      // Without an account the account section is not listed: its number shows the first.
      {"ayarlar-5", "Ayarlar", {"Güvenlik", "Geçici şifre"}, bolum("Güvenlik"), false, {"Hesap"}},
      {"ayarlar-6", "Ayarlar", {"Hakkında"}, bolum("Hakkında")},
      // The pointer on the frameless "Tema": nothing is painted behind or over its caption.
      {"fare",
       "Bağlan",
       {"Tema", "Giriş yap"},
       {{"Tema", -6, 4, ZEMIN, "Tema düğmesi üzerindeyken"}},
       false,
       {},
       "Tema"},
      {"etiket", "Bağlan", {"Etiketler", "Sil", "Ekle", "Kaydet"}, {pencere_zemini("Etiketler")}, true},
      // A name of 10,000 characters: the title is cut, the buttons are on screen.
      {"sil",
       "Bağlan",
       {"Adres defterinden herkes için silinir.", "Sil", "Vazgeç"},
       {pencere_zemini("Adres defterinden herkes için silinir.")},
       true},
  };
  return e;
}

std::string dosya_adi(std::string_view ornek, bool koyu) {
  std::string s = ornek.empty() ? "bos" : std::string(ornek);
  for (char& c : s)
    if (c == ',') c = '+';
  return s + (koyu ? "-koyu" : "-acik");
}

// The screen drawn headless with the sample data, as the program's start-up sets it
// up: the texts of the last of a few frames (layouts settle over the first ones). One
// harness serves every screen, so that its fonts are baked once; an empty frame first
// lets every window of the previous screen lapse, so each appears afresh, as in a new
// program.
std::vector<CizilenYazi> basliksiz_yazilar(Basliksiz& h, const Ekran& e, bool koyu) {
  ::setenv("PELOVARD_ORNEK", e.ornek, 1);
  ::setenv("PELOVARD_TEMA", koyu ? "koyu" : "acik", 1);
  destek::GeciciEv ev;
  Dis dis;
  dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
  dis.goruntuleyici = [](std::uint64_t, const std::string&, const std::string&, Postaci) -> cekirdek::Sonuc<void> {
    return {};
  };
  dis.pano = [](const std::string&) {};
  h.kare([](Kit&) {}, false);
  Arayuz a(h.kit(), ev.veri(), std::move(dis));
  a.numara = 844735519;
  a.ornek_veri(h.kit(), e.ornek);
  if (std::string_view(e.ornek).find("ayarlar") != std::string_view::npos) a.gorunum = Gorunum::AyarSayfasi{};
  a.ayar_sekmesi = ornek::ayar_sekmesi(e.ornek);
  KareSonucu s;
  for (int i = 0; i < 4; ++i) s = h.kare([&](Kit& k) { a.kare(k); }, false);
  ::unsetenv("PELOVARD_ORNEK");
  ::unsetenv("PELOVARD_TEMA");
  return std::move(s.yazilar);
}

// A UDP port nobody uses now (the host of each picture needs its own).
int bos_port() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(s);
  return port;
}

std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The environment of a picture's program: the test's own, without anything that
// leads to the user's data, keyring, display or servers, plus the given variables.
std::vector<std::string> ortam(const std::vector<std::string>& ek) {
  static const std::vector<std::string> kaldir = {"HOME=", "DISPLAY=", "XDG_",
                                                  "DBUS_SESSION_BUS_ADDRESS=", "PELOVARD_"};
  std::vector<std::string> o;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    bool at = false;
    for (const auto& k : kaldir) at = at || v.starts_with(k);
    if (!at) o.emplace_back(v);
  }
  o.insert(o.end(), ek.begin(), ek.end());
  return o;
}

// Runs the program until its picture is there (or it ends, or a minute passes) and
// stops it; the picture, or nothing.
std::optional<Resim> resim_al(const std::string& ekran, const Ekran& e, bool koyu, const fs::path& png,
                              const std::vector<std::string>& taban_ortam) {
  // The home lies beside the picture: other threads may not read this process's
  // environment while the texts are drawn.
  fs::path ev = png;
  ev.replace_extension(".ev");
  std::error_code ec;
  fs::remove_all(ev, ec);
  fs::create_directories(ev);
  std::vector<std::string> o = taban_ortam;
  o.push_back("HOME=" + ev.string());
  // A runtime folder of its own: a background service socket there would otherwise be
  // shared by every program of this user (another test's service would serve this window).
  const fs::path calisma = ev / "calisma";
  fs::create_directories(calisma);
  fs::permissions(calisma, fs::perms::owner_all, ec);
  o.push_back("XDG_RUNTIME_DIR=" + calisma.string());
  o.push_back("DISPLAY=" + ekran);
  o.push_back("PELOVARD_YEREL_YOK=1");
  o.push_back(std::string("PELOVARD_ORNEK=") + e.ornek);
  o.push_back(std::string("PELOVARD_TEMA=") + (koyu ? "koyu" : "acik"));
  o.push_back("PELOVARD_ARAYUZ_KAYDET=" + png.string());
  std::vector<std::string> arg = {PV_PELOVARD, "--port", std::to_string(bos_port()), "--sunucu-yok"};
  std::vector<char*> argv, envp;
  for (auto& a : arg) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& a : o) envp.push_back(a.data());
  envp.push_back(nullptr);
  fs::path gunluk = png;
  gunluk.replace_extension(".log");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, gunluk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  fs::remove(png, ec);
  pid_t pid = -1;
  const int r = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  std::optional<Resim> resim;
  if (r == 0) {
    // A loaded machine may take long to start an instrumented program; the picture is
    // written whole (renamed into place), so a file that is there decodes.
    const auto son = Saat::now() + std::chrono::seconds(90);
    bool bitti = false;
    while (!resim && !bitti && Saat::now() < son) {
      if (fs::exists(png)) {
        const std::string b = oku(png);
        resim = png_coz(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
      }
      int d = 0;
      bitti = ::waitpid(pid, &d, WNOHANG) == pid;
      if (!resim && !bitti) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!bitti) {
      ::kill(pid, SIGTERM);
      const auto kapanis = Saat::now() + std::chrono::seconds(10);
      int d = 0;
      while (::waitpid(pid, &d, WNOHANG) != pid) {
        if (Saat::now() > kapanis) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &d, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  fs::remove_all(ev, ec);
  return resim;
}

std::uint32_t piksel(const Resim& r, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.en + static_cast<std::size_t>(x)) * 4;
  return std::uint32_t{r.rgba[i]} << 16 | std::uint32_t{r.rgba[i + 1]} << 8 | r.rgba[i + 2];
}

bool yakin(std::uint32_t a, std::uint32_t b) {
  for (int k = 0; k < 24; k += 8) {
    const int fa = static_cast<int>(a >> k & 0xFF), fb = static_cast<int>(b >> k & 0xFF);
    if (std::abs(fa - fb) > 2) return false;
  }
  return true;
}

std::string hex(std::uint32_t c) {
  char b[8];
  std::snprintf(b, sizeof b, "#%06X", c);
  return b;
}

// The texts of a frame, for a failure's message.
std::string dokum(const std::vector<CizilenYazi>& y) {
  std::string s;
  for (const auto& c : y) {
    s += c.metin;
    s += " | ";
  }
  return s;
}

struct Is {
  std::size_t ekran;
  bool koyu;
};

}  // namespace

TEST(EkranGoruntuleriX11, OrnekKipininHerEkraniIkiTemada) {
  for (const char* p : {"Xvfb", "xdotool"}) {
    if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
  }
  const char* klasor_ortami = std::getenv("PELOVARD_TEST_RESIMLERI");
  const fs::path klasor = klasor_ortami ? fs::path(klasor_ortami) : fs::current_path() / "ekran_goruntuleri";
  fs::create_directories(klasor);
  const auto& tablo = ekranlar();

  // The pictures: a few servers, each drawing one picture after another; the pointer
  // waits outside the window so that nothing shows as hovered.
  const std::vector<std::string> taban = ortam({});
  const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u);
  std::vector<std::unique_ptr<destek::Xvfb>> sunucular;
  for (unsigned i = 0; i < n; ++i) {
    auto x = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x->hazir());
    const auto m = destek::calistir({"env", "DISPLAY=" + x->ad(), "xdotool", "mousemove", "1590", "990"});
    ASSERT_EQ(m.durum, 0) << m.hata;
    sunucular.push_back(std::move(x));
  }
  std::vector<Is> isler;
  for (std::size_t i = 0; i < tablo.size(); ++i) {
    isler.push_back({i, false});
    isler.push_back({i, true});
  }
  // Where the pointer rests for the screens that ask for it: the headless frame places
  // the text.
  std::map<std::size_t, std::pair<int, int>> fareler;
  {
    Basliksiz b(Tercih::Sistem, {1200, 760});
    b.fare({1500, 900});
    for (std::size_t i = 0; i < tablo.size(); ++i) {
      if (!tablo[i].fare) continue;
      const auto y = basliksiz_yazilar(b, tablo[i], false);
      const CizilenYazi* bulunan = nullptr;
      for (const auto& c : y) {
        if (c.metin == tablo[i].fare) bulunan = &c;
      }
      ASSERT_TRUE(bulunan) << tablo[i].fare;
      fareler[i] = {static_cast<int>(bulunan->konum.x) + 8, static_cast<int>(bulunan->konum.y) + 6};
    }
  }
  std::atomic<std::size_t> sira{0};
  std::mutex m;
  std::vector<std::string> hatalar;
  std::vector<std::thread> iscier;
  for (const auto& x : sunucular) {
    iscier.emplace_back([&, ad = x->ad()] {
      for (std::size_t j; (j = sira.fetch_add(1)) < isler.size();) {
        const Ekran& e = tablo[isler[j].ekran];
        const std::string dosya = dosya_adi(e.ornek, isler[j].koyu);
        std::vector<std::string> h;
        auto fare = [&](int fx, int fy) {
          const auto c = destek::calistir(
              {"env", "DISPLAY=" + ad, "xdotool", "mousemove", std::to_string(fx), std::to_string(fy)});
          if (c.durum != 0) h.push_back(dosya + ": xdotool: " + c.hata);
        };
        const auto f = fareler.find(isler[j].ekran);
        if (f != fareler.end()) fare(f->second.first, f->second.second);
        if (!resim_al(ad, e, isler[j].koyu, klasor / (dosya + ".png"), taban)) {
          h.push_back(dosya + ": resim yazılmadı (" + (klasor / (dosya + ".log")).string() + ")");
        }
        if (f != fareler.end()) fare(1590, 990);
        const std::string gunluk = oku(klasor / (dosya + ".log"));
        for (const char* iz : {"AddressSanitizer", "runtime error:"}) {
          if (gunluk.find(iz) != std::string::npos) h.push_back(dosya + ": " + iz + "\n" + gunluk);
        }
        std::lock_guard k(m);
        hatalar.insert(hatalar.end(), h.begin(), h.end());
      }
    });
  }

  // Meanwhile the texts, on this thread (the headless frames set variables of this
  // process; the pictures' programs get environments of their own).
  std::map<std::string, std::vector<CizilenYazi>> yazilar;
  Basliksiz basliksiz(Tercih::Sistem, {1200, 760});
  basliksiz.fare({1500, 900});  // outside the window, as the pictures' pointer
  for (const auto& e : tablo) {
    for (const bool koyu : {false, true}) {
      auto y = basliksiz_yazilar(basliksiz, e, koyu);
      for (const char* beklenen : e.yazilar) {
        const bool var = std::any_of(y.begin(), y.end(), [&](const auto& c) { return c.metin == beklenen; });
        EXPECT_TRUE(var) << dosya_adi(e.ornek, koyu) << ": \"" << beklenen << "\" çizilmedi; çizilenler: " << dokum(y);
      }
      for (const char* yok : e.yoklar) {
        const bool var = std::any_of(y.begin(), y.end(), [&](const auto& c) { return c.metin == yok; });
        EXPECT_FALSE(var) << dosya_adi(e.ornek, koyu) << ": \"" << yok << "\" çizildi";
      }
      yazilar[dosya_adi(e.ornek, koyu)] = std::move(y);
    }
  }
  for (auto& t : iscier) t.join();
  for (const auto& h : hatalar) ADD_FAILURE() << h;

  // The probes, where the headless frame put the texts they hang on.
  for (const auto& [ekran, koyu] : isler) {
    const Ekran& e = tablo[ekran];
    const std::string dosya = dosya_adi(e.ornek, koyu);
    const std::string b = oku(klasor / (dosya + ".png"));
    const auto resim = png_coz(std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
    if (!resim) continue;  // reported above
    if (resim->en != 1200 || resim->boy != 760) {
      ADD_FAILURE() << dosya << ": boyut " << resim->en << "x" << resim->boy;
      continue;
    }
    std::vector<Yoklama> y = e.yoklamalar;
    for (const auto& u : e.pencere ? UST_PERDE : UST) y.push_back(u);
    // The selected tab: its pill white (light) or `alan` (dark) on the tab track.
    const IkiRenk sekme{0xFFFFFF, ALAN.koyu};
    y.push_back({e.sekme, -4, 6, e.pencere ? perdeli(sekme) : sekme, "seçili sekme", true});
    const auto& metinler = yazilar.at(dosya);
    for (const auto& p : y) {
      float x0 = 0, y0 = 0;
      if (p.yazi) {
        const CizilenYazi* bulunan = nullptr;
        for (const auto& c : metinler) {
          if (c.metin == p.yazi && !(p.ilk && bulunan)) bulunan = &c;
        }
        if (!bulunan) {
          ADD_FAILURE() << dosya << ": " << p.ne << ": \"" << p.yazi << "\" yok";
          continue;
        }
        x0 = bulunan->konum.x;
        y0 = bulunan->konum.y;
      }
      const int px = static_cast<int>(x0 + p.dx), py = static_cast<int>(y0 + p.dy);
      const std::uint32_t beklenen = koyu ? p.renk.koyu : p.renk.acik;
      const std::uint32_t olan = piksel(*resim, px, py);
      EXPECT_TRUE(yakin(olan, beklenen)) << dosya << ": " << p.ne << " (" << px << "," << py << ") " << hex(olan)
                                         << ", beklenen " << hex(beklenen);
    }
  }
}
