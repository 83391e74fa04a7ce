/*
 * Runs one viewer session from command-line arguments, writes its progress to standard output and
 * saves the last frame received as a binary PPM picture. The synchronous entry checks the
 * arguments and drives the coroutine, which resolves the target, starts the session as its own
 * task and waits for the host to accept. Channels then link the two: commands and input go to the
 * session, while notifications and frames come back to small reader tasks. The frame reader shares
 * just the newest picture with the main coroutine, which takes it once the script has played. The
 * elevation script leaves this path early and tests reconnection instead, with no picture saved.
 */
#include "goruntuleyici/sina.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/disk.hpp"
#include "cekirdek/izleyici.hpp"
#include "goruntuleyici/betik.hpp"
#include "goruntuleyici/hedef.hpp"
#include "goruntuleyici/surucu.hpp"
#include "hesap/bilet.hpp"
#include "hesap/hesap.hpp"
#include "hesap/izleyici_kurulumu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"

namespace pelovard::goruntuleyici {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using namespace std::chrono_literals;
using cekirdek::hata;
using cekirdek::Sonuc;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::Kontrol;
using cekirdek::oturum::GoruntuOlayi;
using cekirdek::oturum::KarsiTaraf;
using K = cekirdek::mesaj::KontrolTurleri;

// The body is sized from the pixel vector, not from the header's dimensions, so the picture is
// valid only if the vector holds width times height pixels. A 2x1 frame gives the 11-byte header
// "P6 2 1 255\n" and 6 bytes of colour, 17 in all.
std::string ppm_yaz(const GoruntuOlayi& kare) {
  std::string s = fmt::format("P6 {} {} 255\n", kare.genislik, kare.yukseklik);
  const auto bas = s.size();
  s.resize(bas + 3 * kare.pikseller.size());
  char* p = s.data() + bas;
  // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is
  // dropped, as P6 has no fourth channel.
  for (const std::uint32_t px : kare.pikseller) {
    *p++ = static_cast<char>((px >> 16) & 0xFF);
    *p++ = static_cast<char>((px >> 8) & 0xFF);
    *p++ = static_cast<char>(px & 0xFF);
  }
  return s;
}

// Turns the user's count from one into an index from zero: "2" and "+2" both give 1, while "0" and
// "1" both give 0. Malformed text gives nullopt just as a missing option does, so the caller then
// sends no screen choice.
std::optional<std::uint8_t> ekran_sirasi(const Argumanlar& args) {
  auto d = arg(args, "--ekran");
  if (!d) return std::nullopt;
  std::string_view s = *d;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Three digits at most keep n at 999 or below, so the sum cannot overflow before the range
  // check.
  if (s.empty() || s.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 255) return std::nullopt;
  return static_cast<std::uint8_t>(n == 0 ? 0 : n - 1);
}

std::string monitor_satiri(const K::Ekranlar& e) {
  std::string liste;
  for (const auto& b : e.ekranlar) {
    if (!liste.empty()) liste += ", ";
    liste += fmt::format("{} {}x{}", tek_satir(b.ad), b.genislik, b.yukseklik);
  }
  // The selected index counts from zero and is shown from one, matching what --ekran accepts. It
  // is widened to unsigned so that it prints as a number.
  return fmt::format("Monitörler: {} (görüntülenen {})\n", liste, unsigned{e.secili} + 1);
}

namespace {

void yaz(std::string_view s) {
  standart_cikti(s);
}

constexpr std::string_view komut_gitmedi = "oturum kapandı; komut gönderilemedi";
// How long the probe waits for the host to accept, and what it says when it gave up.
constexpr auto karsi_beklemesi = 10s;
// The text spells out the 10 seconds of karsi_beklemesi; change both together.
constexpr std::string_view yanit_yok = "karşı bilgisayar 10 saniyede kabul etmedi";

// Holds one frame, not a queue: a newer one replaces it, and the mutex covers both the storing
// task and the final take.
struct SonKare {
  std::mutex m;
  std::optional<GoruntuOlayi> kare;
};

// Prints screen lists and privilege levels and drops other kinds of notification. It ends when the
// channel yields nothing more.
asio::awaitable<void> bildirim_yazici(asenkron::Alici<Kontrol> bildirimler) {
  for (;;) {
    auto k = co_await bildirimler.al();
    if (!k) co_return;
    if (const auto* e = std::get_if<K::Ekranlar>(&*k)) {
      yaz(monitor_satiri(*e));
    } else if (const auto* y = std::get_if<K::Yetki>(&*k)) {
      yaz(fmt::format("Karşı taraf {}\n", y->duzey ? "hizmet olarak çalışıyor" : "uygulama olarak çalışıyor"));
    }
  }
}

asio::awaitable<void> kare_saklayici(asenkron::Alici<GoruntuOlayi> kareler, std::shared_ptr<SonKare> son) {
  for (;;) {
    auto k = co_await kareler.al();
    if (!k) co_return;
    // Locked only after the wait has finished, so the mutex is never held across a suspension.
    std::lock_guard kilit(son->m);
    son->kare = std::move(*k);
  }
}

// The session task: the ticket first (a number target without a password only: a
// password given is the one used), then the session.
asio::awaitable<Sonuc<void>> oturum(cekirdek::oturum::BaglanGirdileri g, std::optional<std::uint32_t> numara) {
  if (numara && g.sifre.empty()) {
    auto is = [acik = g.kimlik->acik(), n = *numara] { return hesap::bilet_al(acik, n); };
    std::optional<std::pair<std::string, std::string>> bilet;
    // A failed ticket request is not an error here: bilet stays empty and the session is still
    // tried.
    if (auto r = co_await asenkron::engelleyen(std::move(is)); r) bilet = std::move(*r);
    // Key and ticket are replaced as a pair, since a ticket may supply a key that resolution did
    // not. If neither source gives one, the ticket is left out.
    auto secim = bilet_sec(g.secenek.sunucu_anahtari, std::move(bilet));
    g.secenek.bilet = std::move(secim.bilet);
    g.secenek.sunucu_anahtari = secim.anahtar;
  }
  co_return co_await cekirdek::oturum::baglan_calistir(std::move(g));
}

// The outer result fails when the task itself failed, the inner one when the session ended with an
// error; the outer must be checked first.
std::string bitis_nedeni(const Sonuc<Sonuc<void>>& r) {
  if (!r) return r.error().mesaj;
  if (!*r) return r->error().mesaj;
  return "bitti";
}

// Reconnection after a granted elevation: the target is resolved again (the relay
// and punched paths need a fresh meeting) and the host must be the same computer.
asio::awaitable<Sonuc<void>> yetkiyle_yeniden(const std::string& hedef, const std::optional<std::string>& sunucu,
                                              const std::string& sifre, const cekirdek::kimlik::AcikAnahtar& anahtar) {
  const auto ex = co_await asio::this_coro::executor;
  // Each round sleeps 1 s and waits up to 3 s for the host, so 30 rounds take about two minutes
  // plus resolution time. A failed resolution uses up a round; a changed key or a failed setup
  // ends the loop at once.
  for (int deneme = 1; deneme <= 30; ++deneme) {
    co_await asenkron::uyu(1s);
    auto h = hedef;
    auto s = sunucu;
    auto cozum = co_await hedef_coz(std::move(h), std::move(s));
    if (!cozum) continue;
    if (cozum->anahtar && *cozum->anahtar != anahtar) co_return hata("{}", kimlik_degisti(hedef));
    cekirdek::oturum::BaglanSecenek sec;
    sec.uc = std::move(cozum->uc);
    // The earlier host's key is set even when resolution returned none, so the session still
    // expects that computer.
    sec.sunucu_anahtari = anahtar;
    auto kurulum = hesap::izleyici_kur(sifre, cozum->adres, std::move(sec), 4, 4);
    if (!kurulum) co_return hata(kurulum.error());
    auto& ta = kurulum->uclar.karsi;
    auto g = std::move(kurulum->girdiler);
    auto gorev = asenkron::baslat(ex, cekirdek::oturum::baglan_calistir(std::move(g)));
    auto is = ta.al();
    auto karsi = co_await asenkron::zaman_asimi(3s, std::move(is));
    // Cancelled on success too: the host's answer is all this test needs.
    gorev.iptal();
    if (karsi && *karsi) {
      yaz(fmt::format("Yeniden bağlandı ({}. deneme): {} — yönetici: {}\n", deneme, tek_satir((*karsi)->ad),
                      (*karsi)->hizmet_mi));
      co_return Sonuc<void>{};
    }
  }
  co_return hata("yeniden bağlanılamadı");
}

}  // namespace

asio::awaitable<Sonuc<void>> sina(std::string hedef, Argumanlar args, std::string sifre, std::string cikti) {
  const auto ex = co_await asio::this_coro::executor;
  const auto sunucu = numara::sunucu_secimi(args);
  auto h = hedef;
  auto s = sunucu;
  auto cozum = co_await hedef_coz(std::move(h), std::move(s));
  if (!cozum) co_return hata(cozum.error());

  auto [komut_g, komut_a] = asenkron::kanal<Kontrol>(4);
  auto [bildirim_g, bildirim_a] = asenkron::sinirsiz_kanal<Kontrol>();
  cekirdek::oturum::BaglanSecenek sec;
  sec.komutlar = std::move(komut_a);
  sec.olaylar = std::move(bildirim_g);
  sec.uc = std::move(cozum->uc);
  sec.sunucu_anahtari = cozum->anahtar;
  auto kurulum = hesap::izleyici_kur(sifre, cozum->adres, std::move(sec), 4, 512);
  if (!kurulum) co_return hata(kurulum.error());
  // Bound by reference, so kurulum must outlive the use of these endpoints; only girdiler is moved
  // out of it.
  auto& [kare_a, girdi_g, karsi_a] = kurulum->uclar;
  auto g = std::move(kurulum->girdiler);
  auto gorev = asenkron::baslat(ex, oturum(std::move(g), cozum->numara));

  auto bekle = karsi_a.al();
  auto karsi_sonucu = co_await asenkron::zaman_asimi(karsi_beklemesi, std::move(bekle));
  // An empty outer value means the wait ran out; an empty inner one, below, means the session
  // ended before the host accepted, and its own result then gives the reason.
  if (!karsi_sonucu) {
    // The host may still accept later (its user approving, say): the probe has given up
    // by then, so the session is ended here and says goodbye to the host.
    gorev.iptal();
    auto kapanis = gorev.bekle();
    (void)co_await asenkron::zaman_asimi(1s, std::move(kapanis));
    co_return hata("bağlanılamadı: {}", yanit_yok);
  }
  if (!*karsi_sonucu) {
    auto r = co_await gorev.bekle();
    co_return hata("bağlanılamadı: {}", bitis_nedeni(r));
  }
  const KarsiTaraf karsi = std::move(**karsi_sonucu);
  yaz(fmt::format("Bağlandı: {} (klavye düzeni {}, yönetici: {})\n", tek_satir(karsi.ad), tek_satir(karsi.duzen),
                  karsi.hizmet_mi));

  const auto betik_adi = arg(args, "--betik");
  // Must come before the notification reader starts, because the reply is read from bildirim_a
  // directly here.
  if (betik_adi == "yetki") {
    Kontrol istek = K::YetkiIste{};
    if (!co_await komut_g.gonder(std::move(istek))) co_return hata("{}", komut_gitmedi);
    yaz("Yönetici yetkisi istendi; destek alan bilgisayarda UAC onayı bekleniyor…\n");
    std::optional<K::YetkiYaniti> yanit;
    while (!yanit) {
      // The 120 s apply to each message, not to the whole wait: an unrelated notification starts
      // them again.
      auto m = co_await bildirim_a.al(120s);
      if (!m) co_return hata("yanıt gelmedi");
      if (auto* y = std::get_if<K::YetkiYaniti>(&*m)) yanit = std::move(*y);
    }
    yaz(fmt::format("Yanıt: {} {}\n", yanit->verildi ? "onaylandı" : "olmadı:", tek_satir(yanit->metin.value_or(""))));
    gorev.iptal();
    // A refusal is a valid answer to the request, so it is reported as success.
    if (!yanit->verildi) co_return Sonuc<void>{};
    co_return co_await yetkiyle_yeniden(hedef, sunucu, sifre, karsi.acik);
  }

  if (const auto ekran = ekran_sirasi(args)) {
    Kontrol secim = K::EkranSec{*ekran};
    if (!co_await komut_g.gonder(std::move(secim))) co_return hata("{}", komut_gitmedi);
  }
  if (std::find(args.begin(), args.end(), "--ctrl-alt-del") != args.end()) {
    co_await asenkron::uyu(500ms);
    Kontrol cad = K::CtrlAltDel{};
    if (!co_await komut_g.gonder(std::move(cad))) co_return hata("{}", komut_gitmedi);
  }
  // Shared ownership keeps the slot alive for whichever ends last, the storing task or this
  // coroutine. Notifications that arrived earlier have waited in the unbounded channel.
  auto son = std::make_shared<SonKare>();
  asenkron::baslat(ex, bildirim_yazici(std::move(bildirim_a)));
  asenkron::baslat(ex, kare_saklayici(std::move(kare_a), son));

  if (auto b = co_await betik::betik_oynat(betik_adi, args, girdi_g); !b) co_return b;

  std::optional<GoruntuOlayi> kare;
  {
    std::lock_guard k(son->m);
    // Moved out under the lock, so that encoding and disk writing do not hold up the storing task.
    kare = std::exchange(son->kare, std::nullopt);
  }
  if (!kare) co_return hata("hiç kare gelmedi");
  {
    // Replaced whole: a link planted at the path is not followed, a reader never sees
    // half a picture.
    const auto bayt = ppm_yaz(*kare);
    if (auto y = cekirdek::disk::atomik_yaz(cikti, bayt, cekirdek::disk::kip_duz); !y)
      co_return hata("{}: {}", cikti, y.error().mesaj);
  }
  yaz(fmt::format("Son kare kaydedildi: {} ({}×{})\n", cikti, kare->genislik, kare->yukseklik));

  Kontrol bitir = K::Bitir{};
  (void)co_await komut_g.gonder(std::move(bitir));
  // Gives the goodbye time to leave before the session is cancelled below. The send result is
  // ignored, as the picture is already saved.
  co_await asenkron::uyu(400ms);
  if (auto b = co_await betik::betik_kapat(betik_adi, girdi_g); !b) co_return b;
  gorev.iptal();
  co_return Sonuc<void>{};
}

Sonuc<void> sina(const Argumanlar& args) {
  // The target must be the second argument, ahead of the options. These checks run before the
  // runtime is created, so bad arguments cause no network traffic.
  if (args.size() < 2 || args[1].starts_with("--")) return hata("hedef gerekli");
  if (!hedef_gecerli(args[1])) return hata("{}", gecersiz_hedef);
  const auto sifre = arg(args, "--sifre");
  // Only a missing option is refused here; an empty password makes the session try an account
  // ticket for a number target.
  if (!sifre) return hata("--sifre gerekli");
  const auto cikti = arg(args, "--cikti").value_or("sina.ppm");
  asenkron::Calisma calisma;
  auto sonuc = calisma.calistir(pelovard::goruntuleyici::sina(args[1], args, *sifre, cikti));
  calisma.durdur();
  return sonuc;
}

}  // namespace pelovard::goruntuleyici
