#include "giris/baglan.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <functional>
#include <mutex>
#include <span>
#include <spanstream>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <utf8.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_yol.hpp"
#include "goruntuleyici/olay.hpp"
#include "goruntuleyici/pompalar.hpp"
#include "goruntuleyici/surucu.hpp"
#include "temel/dosya_secici.hpp"
#include "pencere/goruntuleyici.hpp"
#include "pencere/sdl_pencere.hpp"
#include "platform/x11.hpp"
#include "platform/x11_girdi.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::giris {

namespace asenkron = cekirdek::asenkron;
namespace gor = goruntuleyici;
using namespace std::chrono_literals;
using cekirdek::hata;
using cekirdek::Sonuc;
using cekirdek::mesaj::Girdi;
using cekirdek::oturum::GoruntuOlayi;

namespace {

// What a lost display needs to end the viewer in order: the way to tell the session.
std::mutex kopus_kilidi;
std::function<void()> kopus_haberi;

// The X server has gone (log-out, a display restart): the window cannot go on, and
// Xlib's own exit() would run the exit handlers under the runtime's running threads.
// The session is told (the host hears the viewer's goodbye), the end line says why,
// and the process ends with its error status.
void ekran_gitti(const char* ekran) {
  std::function<void()> haber;
  {
    std::lock_guard k(kopus_kilidi);
    haber = kopus_haberi;
  }
  if (haber) {
    haber();
    std::this_thread::sleep_for(300ms);  // the goodbye's time, as at a normal close
  }
  const auto satir = fmt::format("Bağlantı bitti: X sunucusuyla bağlantı koptu ({})\n", ekran);
  std::fwrite(satir.data(), 1, satir.size(), stderr);
  std::fflush(stderr);
  ::_exit(1);
}

// How long a viewer asked to end by a signal gives its window to close before it ends
// without it.
constexpr auto sinyal_suresi = 3s;
constexpr std::string_view kullanim_metni = "kullanım: pelovard baglan <numara|ip> --sifre <şifre>";

// Unicode's White_Space property.
bool bosluk_mu(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One event from the process, applied to the window on the main thread.
void uygula(pencere::Goruntuleyici& g, gor::Olay o) {
  using O = gor::OlayTurleri;
  std::visit(Ziyaret{
                 [&](O::Acildi&) { g.acildi(); },
                 [&](O::Baglandi& v) { g.baglandi(v.numara, v.ad, std::move(v.duzen), v.yonetici); },
                 [&](O::Kare& v) { g.kare(std::move(v.goruntu)); },
                 [&](O::Durum& v) { g.durum(v.metin, v.hata); },
                 [&](O::YetkiYaniti& v) { g.yetki_yaniti(v.verildi, v.metin); },
                 [&](O::Ekranlar& v) { g.ekranlar(v.sayi, v.secili); },
                 [&](O::YetkiDuzeyi& v) { g.yetki_duzeyi(v.duzey); },
                 [&](O::Tik&) { g.tik(); },
                 [&](O::Hazir& v) { g.hazir(v.dosyalar); },
                 [&](O::Dizin& v) { g.dizin(std::move(v.yol), std::move(v.ogeler), std::move(v.hata)); },
                 [&](O::OnayBekleniyor& v) { g.onay_bekleniyor(v.saniye); },
                 [&](O::Yol& v) { g.yol(v.yol); },
                 [&](O::Gecikme& v) { g.gecikme(v.ms, v.canli); },
                 [&](O::Bitti& v) { g.bitti(v.metin); },
                 [&](O::Duzen& v) { g.duzen(v.karsi, std::move(v.duzen)); },
             },
             static_cast<gor::Olay::variant&>(o));
}

// The event's name, for the event log.
std::string_view olay_adi(const gor::Olay& o) {
  return std::visit([](const auto& v) { return v.olay_adi; }, static_cast<const gor::Olay::variant&>(o));
}

// The window's command as the pumps' command (one to one; `Kapat` is the process's own).
gor::Komut komut_cevir(pencere::PencereKomutu k) {
  using P = pencere::PencereKomutuTurleri;
  using K = gor::KomutTurleri;
  return std::visit(
      [](auto&& v) -> gor::Komut {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, P::YetkiIste>) return K::YetkiIste{};
        if constexpr (std::is_same_v<T, P::EkranSec>) return K::EkranSec{v.sira};
        if constexpr (std::is_same_v<T, P::CtrlAltDel>) return K::CtrlAltDel{};
        if constexpr (std::is_same_v<T, P::AktarimOnayla>) return K::AktarimOnayla{};
        if constexpr (std::is_same_v<T, P::Listele>) return K::Listele{std::move(v.yol)};
        if constexpr (std::is_same_v<T, P::Indir>) return K::Indir{std::move(v.yollar)};
        if constexpr (std::is_same_v<T, P::Yukle>) return K::Yukle{std::move(v.dosyalar), std::move(v.hedef)};
      },
      static_cast<
          std::variant<P::YetkiIste, P::EkranSec, P::CtrlAltDel, P::AktarimOnayla, P::Listele, P::Indir, P::Yukle>&&>(
          k));
}

}  // namespace

Sonuc<std::string> sifre_satiri_oku(std::istream& girdi) {
  std::string satir;
  std::getline(girdi, satir);
  if (girdi.bad()) return hata("standart girdi okunamadı");
  if (!utf8::is_valid(satir.begin(), satir.end())) return hata("standart girdi geçerli UTF-8 metin değil");
  // Trim whole code points from both ends.
  auto bas = satir.begin();
  while (bas != satir.end()) {
    auto it = bas;
    if (!bosluk_mu(utf8::next(it, satir.end()))) break;
    bas = it;
  }
  auto son = satir.end();
  while (son != bas) {
    auto it = son;
    if (!bosluk_mu(utf8::prior(it, bas))) break;
    son = it;
  }
  return std::string(bas, son);
}

Sonuc<cekirdek::kimlik::Kimlik> kimlik_satiri_oku(std::istream& girdi) {
  std::string satir;
  satir.reserve(128);  // no copy of the seed left behind by a growing buffer
  std::getline(girdi, satir);
  if (!satir.empty() && satir.back() == '\r') satir.pop_back();
  std::array<std::uint8_t, 32> tohum{};
  std::size_t n = 0;
  const char* son = nullptr;
  const bool tamam = satir.size() == 2 * tohum.size() &&
                     sodium_hex2bin(tohum.data(), tohum.size(), satir.data(), satir.size(), nullptr, &n, &son) == 0 &&
                     n == tohum.size() && son == satir.data() + satir.size();
  sodium_memzero(satir.data(), satir.size());
  if (!tamam) {
    sodium_memzero(tohum.data(), tohum.size());
    return hata("standart girdide cihaz kimliği yok");
  }
  auto k = cekirdek::kimlik::Kimlik::baytlardan(tohum);
  sodium_memzero(tohum.data(), tohum.size());
  return k;
}

Sonuc<BaglanGirdisi> baglan_argumanlari(const Argumanlar& args, std::istream& girdi) {
  // An option in the target's place means the target is missing.
  if (args.size() < 2 || args[1].starts_with("--")) return hata("{}", kullanim_metni);
  if (!goruntuleyici::hedef_gecerli(args[1])) return hata("{}", goruntuleyici::gecersiz_hedef);
  BaglanGirdisi b{args[1], {}, std::nullopt};
  if (std::find(args.begin(), args.end(), "--sifre-stdin") != args.end()) {
    auto s = sifre_satiri_oku(girdi);
    if (!s) return hata(s.error());
    b.sifre = std::move(*s);
    if (std::find(args.begin(), args.end(), "--kimlik-stdin") != args.end()) {
      auto k = kimlik_satiri_oku(girdi);
      if (!k) return hata(k.error());
      b.kimlik = std::move(*k);
    }
    return b;
  }
  auto s = arg(args, "--sifre");
  if (!s) return hata("--sifre gerekli");
  b.sifre = std::move(*s);
  return b;
}

Sonuc<BaglanGirdisi> baglan_argumanlari(const Argumanlar& args, int fd, std::span<char> tampon) {
  std::size_t dolu = 0;
  bool okunamadi = false;
  if (std::find(args.begin(), args.end(), "--sifre-stdin") != args.end()) {
    const int satirlar = std::find(args.begin(), args.end(), "--kimlik-stdin") != args.end() ? 2 : 1;
    int gelen = 0;
    while (gelen < satirlar && dolu < tampon.size()) {
      const ssize_t n = ::read(fd, tampon.data() + dolu, 1);
      if (n < 0 && errno == EINTR) continue;
      okunamadi = n < 0;
      if (n <= 0) break;
      gelen += tampon[dolu++] == '\n';
    }
  }
  auto girdi = [&]() -> Sonuc<BaglanGirdisi> {
    if (okunamadi) return hata("standart girdi okunamadı");
    std::ispanstream akis(std::span<const char>(tampon.data(), dolu));
    return baglan_argumanlari(args, akis);
  }();
  sodium_memzero(tampon.data(), tampon.size());
  return girdi;
}

namespace {

// The password line and the identity line together; more is no password.
constexpr std::size_t azami_girdi = 64 * 1024;

// PELOVARD_OLAY_KAYDI names a file that gets the name of every event the window
// applies, one a line, in the order applied (for diagnosis and the tests); none without it.
Sonuc<std::shared_ptr<std::ofstream>> olay_kaydi_ac() {
  const char* y = std::getenv("PELOVARD_OLAY_KAYDI");
  if (y == nullptr || *y == '\0') return std::shared_ptr<std::ofstream>();
  auto kayit = std::make_shared<std::ofstream>(y, std::ios::binary | std::ios::trunc);
  if (!*kayit) return hata("olay kaydı açılamadı: {}", y);
  return kayit;
}

// Every event goes to the main thread, is logged, and marks an end in error in `hatali`
// before the window applies it.
gor::OlayVekili olay_vekili(std::shared_ptr<pencere::Posta> posta, std::shared_ptr<std::ofstream> olay_kaydi,
                            std::shared_ptr<std::atomic<bool>> hatali) {
  return [posta, olay_kaydi, hatali](gor::Olay o) {
    return posta->gonder([o = std::move(o), olay_kaydi, hatali](pencere::Goruntuleyici& g) mutable {
      if (olay_kaydi) *olay_kaydi << olay_adi(o) << std::endl;
      if (const auto* b = std::get_if<gor::OlayTurleri::Bitti>(&o); b != nullptr && b->hata) hatali->store(true);
      uygula(g, std::move(o));
    });
  };
}

// SIGUSR1 brings the window to the front; SIGTERM and SIGINT close it as by its button,
// and a process that cannot close it (its main thread stuck) still ends, shortly after.
void sinyalleri_dinle(asenkron::GorevGrubu& isler, boost::asio::signal_set& one_gel,
                      boost::asio::signal_set& son_sinyali, std::shared_ptr<pencere::Posta> posta) {
  isler.baslat([](boost::asio::signal_set& s, auto p) -> boost::asio::awaitable<void> {
    for (;;) {
      auto [ec, n] = co_await s.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      (void)n;
      if (!p->gonder([](pencere::Goruntuleyici& g) { g.one_gel(); })) co_return;
    }
  }(one_gel, posta));
  isler.baslat([](boost::asio::signal_set& s, auto p) -> boost::asio::awaitable<void> {
    auto [ec, n] = co_await s.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return;
    if (p->gonder([](pencere::Goruntuleyici& g) { g.kapat_iste(); })) co_await asenkron::uyu(sinyal_suresi);
    const auto satir = fmt::format("Bağlantı bitti: {} sinyaliyle sonlandırıldı\n", n == SIGINT ? "SIGINT" : "SIGTERM");
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    std::fflush(stderr);
    ::_exit(1);
  }(son_sinyali, posta));
}

// The opening timer (once, 1.5 s from now), the delay timer (every 500 ms until the
// window has gone) and the tick.
void zamanlayicilari_baslat(asenkron::GorevGrubu& isler, const gor::OlayVekili& vekil,
                            std::shared_ptr<std::atomic<std::uint32_t>> gecikme,
                            std::shared_ptr<std::atomic<bool>> canli) {
  isler.baslat([](gor::OlayVekili v) -> boost::asio::awaitable<void> {
    co_await asenkron::uyu(1500ms);
    (void)v(gor::OlayTurleri::Acildi{});
  }(vekil));
  isler.baslat([](gor::OlayVekili v, std::shared_ptr<std::atomic<std::uint32_t>> ms,
                  std::shared_ptr<std::atomic<bool>> duyuluyor) -> boost::asio::awaitable<void> {
    for (;;) {
      co_await asenkron::uyu(500ms);
      if (!v(gor::OlayTurleri::Gecikme{ms->load(), duyuluyor->load()})) co_return;
    }
  }(vekil, std::move(gecikme), std::move(canli)));
  isler.baslat(goruntuleyici::pompa::tik(vekil));
}

// What the window sends out: input and commands to the session; the file dialog runs
// beside the event cycle and answers on the main thread.
pencere::Cikislar cikislar_kur(const asenkron::Gonderici<Girdi>& girdiler,
                               const asenkron::Gonderici<gor::Komut>& komutlar, dosya_secici::ArkaSecici& secici,
                               std::shared_ptr<pencere::Posta> posta) {
  pencere::Cikislar cikislar;
  cikislar.girdi = [g = girdiler](Girdi x) mutable { return g.dene(std::move(x)).has_value(); };
  cikislar.komut = [k = komutlar](pencere::PencereKomutu c) mutable { (void)k.dene(komut_cevir(std::move(c))); };
  cikislar.dosya_sec = [&secici, posta](bool klasor) {
    secici.ac(
        [posta](cekirdek::Sonuc<std::vector<std::string>> r) {
          (void)posta->gonder(
              [r = std::move(r)](pencere::Goruntuleyici& g) mutable { g.dosyalar_secildi(std::move(r)); });
        },
        klasor ? dosya_secici::zenity_komutu("Karşıya yüklenecek klasörler", true)
               : dosya_secici::zenity_komutu("Karşıya yüklenecek dosyalar"));
  };
  return cikislar;
}

// What a lost display does while the session runs; nothing before or after it.
void kopus_haberi_ver(std::function<void()> haber) {
  std::lock_guard k(kopus_kilidi);
  kopus_haberi = std::move(haber);
}

// The window has gone: the session ends with a goodbye to the host. A session still
// in its handshake cannot take the command yet; the driver is then aborted, which
// aborts the session and returns once its connection is closed, so the host is free
// again at once.
void oturumu_bitir(asenkron::Calisma& calisma, asenkron::Gonderici<gor::Komut>& komutlar,
                   asenkron::Gorev<void> surucu) {
  (void)komutlar.dene(gor::KomutTurleri::Kapat{});
  std::this_thread::sleep_for(300ms);
  surucu.iptal();
  kopus_haberi_ver(nullptr);
  calisma.calistir([](asenkron::Gorev<void> s) -> boost::asio::awaitable<void> {
    auto bekle = s.bekle();
    (void)co_await asenkron::zaman_asimi(1s, std::move(bekle));
  }(std::move(surucu)));
}

}  // namespace

Sonuc<BaglanSonu> baglan(const Argumanlar& args) {
  // The main window that started this viewer reads its standard output; once that
  // window has closed, a marker line must fail as a write, not end the session.
  std::signal(SIGPIPE, SIG_IGN);
  // The password and identity lines are read with read(2) into one buffer that is
  // wiped at once: none of them stays behind in the standard input's buffer.
  std::vector<char> tampon(azami_girdi);
  auto girdi = baglan_argumanlari(args, STDIN_FILENO, tampon);
  if (!girdi) return hata(girdi.error());
  // Received files wait in the private folder: one that another user made first (in
  // /tmp, where anyone may) is refused here, before any window, as a failure.
  if (auto alma = cekirdek::dosya::kisisel_klasor("PeloVard"); !alma) {
    return hata("{}: {}", goruntuleyici::surucu_metni::alma_klasoru, alma.error().mesaj);
  }

  asenkron::Calisma calisma(asenkron::oturum_is_parcacigi);
  // The main window that started this viewer asks for its window with SIGUSR1 (its
  // computer was opened again there); taken from the start, never the default's end.
  boost::asio::signal_set one_gel(calisma.yurutucu(), SIGUSR1);
  boost::asio::signal_set son_sinyali(calisma.yurutucu(), SIGTERM, SIGINT);
  platform::x11::kopunca(ekran_gitti);
  const auto sunucu = numara::sunucu_secimi(args);
  const auto kendi_numara = numara::kayitli_numara();
  // The window that started this viewer handed its identity over; otherwise the key
  // store is asked.
  auto kimlik = girdi->kimlik ? Sonuc<cekirdek::kimlik::Kimlik>(std::move(*girdi->kimlik))
                              : kimlik_yukle(kimlik_dosyasi());
  if (!kimlik) return hata(kimlik.error());

  auto dongu = pencere::SdlDongusu::yeni();
  if (!dongu) return hata(dongu.error());
  const auto posta = (*dongu)->posta();
  auto olay_kaydi = olay_kaydi_ac();
  if (!olay_kaydi) return hata(olay_kaydi.error());
  // Whether the end the window took was an error: the process's exit status says so.
  auto hatali = std::make_shared<std::atomic<bool>>(false);
  const gor::OlayVekili vekil = olay_vekili(posta, std::move(*olay_kaydi), hatali);

  const auto ex = calisma.yurutucu();
  // The window's timers and pumps: ended with the window, before the runtime stops.
  asenkron::GorevGrubu pencere_isleri(ex);
  sinyalleri_dinle(pencere_isleri, one_gel, son_sinyali, posta);

  auto [girdi_g, girdi_a] = asenkron::kanal<Girdi>(256);
  auto [komut_g, komut_a] = asenkron::sinirsiz_kanal<gor::Komut>();
  auto [kare_g, kare_a] = asenkron::kanal<GoruntuOlayi>(2);
  auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
  auto gecikme = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto canli = std::make_shared<std::atomic<bool>>(false);
  zamanlayicilari_baslat(pencere_isleri, vekil, gecikme, canli);

  auto [yukleme_g, yukleme_a] = asenkron::sinirsiz_kanal<gor::YuklemeIstegi>();
  const std::string duzen = platform::x11::duzen_kimligi();
  // A layout switched while the window is open reaches the window's key rules.
  const auto duzen_izleyici = platform::x11::DuzenIzleyici::baslat(
      [vekil](const std::string& d) { (void)vekil(gor::OlayTurleri::Duzen{false, d}); });
  pencere_isleri.baslat(goruntuleyici::pompa::kare_pompasi(std::move(kare_a), vekil));

  goruntuleyici::SurucuGirdileri sg;
  sg.vekil = vekil;
  sg.hedef = girdi->hedef;
  sg.sifre = std::move(girdi->sifre);
  sg.duzen = duzen;
  sg.sunucu = sunucu;
  sg.kendi_numara = kendi_numara;
  sg.girdiler = goruntuleyici::pompa::ortak(std::move(girdi_a));
  sg.yuklemeler = goruntuleyici::pompa::ortak(std::move(yukleme_a));
  sg.komutlar = goruntuleyici::pompa::ortak(std::move(komut_a));
  sg.yukleme_gonder = std::move(yukleme_g);
  sg.aktarim = aktarim;
  sg.gecikme_ms = gecikme;
  sg.canli = canli;
  sg.kimlik = std::make_shared<const cekirdek::kimlik::Kimlik>(std::move(*kimlik));
  sg.kareler = std::move(kare_g);
  auto surucu = asenkron::baslat(ex, goruntuleyici::baglanti_surucusu(std::move(sg)));
  kopus_haberi_ver([komutlar = komut_g]() mutable { (void)komutlar.dene(gor::KomutTurleri::Kapat{}); });

  dosya_secici::ArkaSecici secici(dosya_secici::zenity_komutu("Karşıya yüklenecek dosyalar"));
  pencere::Goruntuleyici pencere(girdi->hedef, duzen, cikislar_kur(girdi_g, komut_g, secici, posta), aktarim,
                                 pencere::Saat::now());

  const auto pencere_islerini_bitir = [&] {
    pencere_isleri.hepsini_iptal();
    calisma.calistir(pencere_isleri.hepsini_bekle());
  };
  auto calisti = (*dongu)->calistir(pencere);
  if (!calisti) {
    pencere_islerini_bitir();
    return hata(calisti.error());
  }
  oturumu_bitir(calisma, komut_g, std::move(surucu));
  pencere_islerini_bitir();
  calisma.durdur();
  return hatali->load() ? BaglanSonu::Hatali : BaglanSonu::Kapandi;
}

int baglan_durumu(const Argumanlar& args) {
  const auto r = baglan(args);
  if (!r) {
    const auto satir = fmt::format("Hata: {}\n", r.error().mesaj);
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return 1;
  }
  return *r == BaglanSonu::Hatali ? 1 : 0;
}

}  // namespace pelovard::giris
