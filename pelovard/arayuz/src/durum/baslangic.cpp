// The main window's start-up: flags, the runtime, the in-process host (through the
// same `host::baslat` as the terminal host), the forwarders and the files.
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/cocuk.hpp"
#include "arayuz/durum/gorevler.hpp"
#include "arayuz/durum/ornek_veri.hpp"
#include "arayuz/durum/tek_pencere.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "cekirdek/kesif.hpp"
#include "gorsel/gomulu.hpp"
#include "hesap/hesap.hpp"
#include "host/istemci.hpp"
#include "host/onay.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"

extern char** environ;

namespace pelovard::arayuz {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;

namespace {

// How often a window whose host could not start (its port taken) tries again.
constexpr std::chrono::seconds host_deneme_araligi{3};

// What the window asked for at its end: a relaunch (with its own flags), and whether
// this computer's number is renewed on the way.
struct YenidenDurumu {
  std::mutex m;
  bool istendi = false;
  bool numara = false;
  std::vector<std::string> bayraklar{"--yeniden"};
  std::uint16_t port = 0;
};
YenidenDurumu& yeniden_durumu() {
  static YenidenDurumu d;
  return d;
}

bool var_mi(const Argumanlar& args, std::string_view ad) {
  return std::find(args.begin(), args.end(), ad) != args.end();
}

// The host's events as messages. An elevated restart ends the window through its
// frame (the one orderly way out), never from here.
asio::awaitable<void> olay_aktarici(asenkron::Alici<HostOlayi> olaylar, Postaci p,
                                    std::shared_ptr<std::atomic<bool>> kapanis) {
  for (;;) {
    auto o = co_await olaylar.al();
    if (!o) co_return;
    if (std::holds_alternative<HostOlayi::YoneticiOlarakYeniden>(*o)) {
      kapanis->store(true);
      p.yenileyici()->iste();
      continue;
    }
    p.gonder(Mesaj::Host{std::move(*o)});
  }
}

// One broadcast search of the local network (1.5 s), this computer left out.
asio::awaitable<void> tara(Postaci p, std::optional<std::uint32_t> numara) {
  std::vector<cekirdek::kesif::Bulunan> liste;
  if (!std::getenv("PELOVARD_YEREL_YOK")) {
    const cekirdek::kesif::Adres hedef(asio::ip::address_v4::broadcast(), 7071);
    auto r = co_await cekirdek::kesif::tara_hedefe(hedef, std::chrono::milliseconds(1500));
    if (r) liste = std::move(*r);
  }
  if (numara) std::erase_if(liste, [&](const cekirdek::kesif::Bulunan& b) { return b.numara == *numara; });
  p.gonder(Mesaj::YerelAg{std::move(liste)});
}

}  // namespace

std::uint16_t port_oku(const std::optional<std::string>& metin) {
  if (!metin) return 7070;
  std::string_view s = *metin;
  if (s.starts_with('+')) s.remove_prefix(1);
  std::uint16_t p = 0;
  if (s.empty() || s.front() == '+' || s.front() == '-') return 7070;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), p);
  if (hata != std::errc() || son != s.data() + s.size()) return 7070;
  return p;
}

std::vector<std::string> yeniden_bayraklari(const Argumanlar& args) {
  std::vector<std::string> v{"--yeniden"};
  // The host's flags, each once (the first occurrence is the one that counted); the
  // one-time ones (`--hedef`, `--devam`, `--arka`) do not come back.
  for (const std::string_view ad : {"--port", "--sunucu"}) {
    if (const auto d = arg(args, ad)) {
      v.emplace_back(ad);
      v.push_back(*d);
    }
  }
  for (const std::string_view ad : {"--sunucu-yok", "--pano-kapali", "--sinama", "--sentetik"}) {
    if (var_mi(args, ad)) v.emplace_back(ad);
  }
  return v;
}

Baslangic bayraklari_oku(const Argumanlar& args) {
  Baslangic b;
  b.yeniden = yeniden_bayraklari(args);
  b.cocuk = eylem::cocuk_bayraklari(args);
  b.secenek.sunucu = numara::sunucu_secimi(args);
  b.secenek.port = port_oku(arg(args, "--port"));
  b.secenek.sinama = var_mi(args, "--sinama");
  b.secenek.sentetik = var_mi(args, "--sentetik");
  b.secenek.pano = !var_mi(args, "--pano-kapali");
  b.secenek.arayuz = true;
  b.secenek.hizmet = false;
  b.devam_yolu = arg(args, "--devam");
  b.hedef = arg(args, "--hedef");
  b.arka = var_mi(args, "--arka");
  return b;
}

cekirdek::Sonuc<std::unique_ptr<Arayuz>> Arayuz::yeni(Kit& kit, Baslangic b) {
  const auto klasor = sistem::veri_klasoru();
  tema::ana_pencere_baslangici(kit, klasor);
  if (b.arka) kit.komut(Kucult{});

  Dis dis;
  dis.tara = nullptr;  // set below, once the runtime exists
  // Without the identity (it may not load): the child asks the key store.
  dis.goruntuleyici = [ek = b.cocuk](std::uint64_t id, const std::string& hedef, const std::string& sifre,
                                     Postaci p) { return eylem::pelo_vard(id, hedef, sifre, std::move(p), nullptr, ek); };
  dis.one_getir = eylem::one_getir;
  auto a = std::make_unique<Arayuz>(kit, klasor, std::move(dis));
  try {
    a->calisma_ortami = std::make_unique<asenkron::Calisma>(asenkron::oturum_is_parcacigi);
  } catch (const std::exception& e) {
    return cekirdek::hata("{}", e.what());
  }
  auto* ortam = a->calisma_ortami.get();
  a->gorevler_ = std::make_shared<asenkron::GorevGrubu>(ortam->yurutucu());
  a->dis_.tara = [g = a->gorevler_](Postaci p, std::optional<std::uint32_t> n) { g->baslat(tara(std::move(p), n)); };
  {
    std::lock_guard k(yeniden_durumu().m);
    yeniden_durumu().bayraklar = b.yeniden;
    yeniden_durumu().port = b.secenek.port;
  }

  auto [olay_gonderen, olay_alan] = asenkron::sinirsiz_kanal<HostOlayi>();
  a->sunucu = b.secenek.sunucu;
  std::optional<host::Devam> devam;
  if (b.devam_yolu) devam = host::devam_oku(*b.devam_yolu);
  // A background service that serves this computer keeps the host; without one (the
  // usual case here) the host runs in this process.
  if (auto u = host::boru::istemci(*ortam, olay_gonderen, std::nullopt)) {
    a->host = std::move(*u);
  } else if (auto h = host::baslat(*ortam, b.secenek, devam, olay_gonderen, a->kes_sinyali)) {
    a->host = std::move(*h);
    a->onaya_abone_ol(*a->host->onay, kit.yenileyici());
  } else {
    a->host_hatasi = h.error().mesaj;
    a->host_baslangici_ = HostBaslangici{b.secenek, olay_gonderen, AnSaat::now() + host_deneme_araligi};
  }
  olay_gonderen = {};
  a->gorevler_->baslat(olay_aktarici(std::move(olay_alan), a->postaci_, a->kapanis_));
  if (b.one_gel >= 0) a->gorevler_->baslat(one_gel_dinle(std::exchange(b.one_gel, -1), a->postaci_));

  if (auto l = png_coz(gorsel::gomulu_logo())) a->logo = kit.doku("logo", *l, true);
  if (auto k = kimlik_yukle(klasor / "kimlik.bin")) {
    a->acik = k->acik();
    // The viewers this window starts get the identity from it, not from the key store.
    auto kimlik = std::make_shared<const cekirdek::kimlik::Kimlik>(std::move(*k));
    a->dis_.goruntuleyici = [kimlik, ek = b.cocuk](std::uint64_t id, const std::string& hedef,
                                                   const std::string& sifre, Postaci p) {
      return eylem::pelo_vard(id, hedef, sifre, std::move(p), kimlik.get(), ek);
    };
  }
  a->numara = a->host ? std::optional<std::uint32_t>(a->host->numara) : numara::numara_bilgisi();
  a->kaydet_yolu = sistem::ortam("PELOVARD_ARAYUZ_KAYDET");
  a->hesap = pelovard::hesap::oku();
  // Sample mode: the sample company instead of the book, and no network activity of
  // the window's own (the host still starts).
  const auto ornek_degeri = sistem::ortam("PELOVARD_ORNEK");
  const bool ornek = ornek_degeri.has_value();
  if (ornek) {
    a->ornek_veri(kit, *ornek_degeri);
    if (ornek_degeri->find("ayarlar") != std::string::npos) a->gorunum = Gorunum::AyarSayfasi{};
    a->ayar_sekmesi = ornek::ayar_sekmesi(*ornek_degeri);
  } else {
    a->defteri_ac();
    // A user signed in before this start sees their computers as after signing in.
    a->bilgisayarlarimi_yukle();
    a->tarama_baslat();
    if (a->sunucu) {
      a->gorevler_->baslat(
          durum_izle(a->postaci_, a->izlenen_kilidi, a->izlenen_numaralar, *a->sunucu, a->yeni_izlenen));
    }
  }
  guncelleme::artiklari_temizle();
  if (!ornek) a->guncelleme_denetle();
  if (b.hedef) a->eylemler.push_back(Eylem::HedefeBaglan{std::move(*b.hedef), std::nullopt});
  return a;
}

void yeniden_ac() {
  std::lock_guard k(yeniden_durumu().m);
  yeniden_durumu().istendi = true;
}

void numarayi_yenileyerek_ac() {
  std::lock_guard k(yeniden_durumu().m);
  yeniden_durumu().istendi = true;
  yeniden_durumu().numara = true;
}

bool yeniden_acilacak() {
  std::lock_guard k(yeniden_durumu().m);
  return yeniden_durumu().istendi;
}

cekirdek::Sonuc<void> yeniden_baslat(const std::filesystem::path& program, const std::vector<std::string>& bayraklar) {
  const std::string yol = program.string();
  std::vector<std::string> metinler{yol};
  metinler.insert(metinler.end(), bayraklar.begin(), bayraklar.end());
  std::vector<char*> argv;
  for (auto& m : metinler) argv.push_back(m.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Nothing of this process may reach the new one: a socket left open there (the
  // host's UDP port above all) would keep the new host from binding.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // A path, not a name looked up in PATH: the program itself, never a namesake.
  const int e = ::posix_spawn(&pid, yol.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return cekirdek::hata("{}: {}", yol, std::strerror(e));
  return {};
}

namespace {

// True once `port` can be bound on UDP again (the window's host let it go), waiting at
// most `sure`.
bool port_bosaldi(std::uint16_t port, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    int hayir = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &hayir, sizeof hayir);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_any;
    const bool bos = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || errno != EADDRINUSE;
    ::close(fd);
    if (bos || std::chrono::steady_clock::now() >= son) return bos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

cekirdek::Sonuc<void> yeniden_acilacaksa_baslat(const std::filesystem::path& program) {
  std::vector<std::string> bayraklar;
  std::uint16_t port = 0;
  bool numara = false;
  {
    std::lock_guard k(yeniden_durumu().m);
    if (!std::exchange(yeniden_durumu().istendi, false)) return {};
    numara = std::exchange(yeniden_durumu().numara, false);
    bayraklar = yeniden_durumu().bayraklar;
    port = yeniden_durumu().port;
  }
  if (numara) {
    // Only now that the host is gone: it can no longer write its number back. The next
    // start makes a new identity, and so a new number.
    std::error_code ec;
    std::filesystem::remove(kimlik_dosyasi(), ec);
    std::filesystem::remove(numara::numara_dosyasi(), ec);
    std::filesystem::remove(numara::takma_ad_dosyasi(), ec);
    pelovard::hesap::kaldir();
  }
  if (port != 0) (void)port_bosaldi(port, std::chrono::seconds(3));
  return yeniden_baslat(program, bayraklar);
}

void Arayuz::hostu_yeniden_dene(Kit& kit) {
  if (host || !host_baslangici_ || !calisma_ortami) return;
  auto& hb = *host_baslangici_;
  if (AnSaat::now() < hb.sonraki) {
    kit.yeniden_ciz(std::chrono::duration<double>(hb.sonraki - AnSaat::now()).count());
    return;
  }
  if (auto h = host::baslat(*calisma_ortami, hb.secenek, std::nullopt, hb.olaylar, kes_sinyali)) {
    host = std::move(*h);
    host_hatasi.reset();
    host_baslangici_.reset();
    onaya_abone_ol(*host->onay, kit.yenileyici());
    numara = host->numara;
    return;
  }
  hb.sonraki = AnSaat::now() + host_deneme_araligi;
  kit.yeniden_ciz(std::chrono::duration<double>(host_deneme_araligi).count());
}

cekirdek::Sonuc<void> calistir(const Argumanlar& args) {
  return calistir(bayraklari_oku(args));
}

cekirdek::Sonuc<void> calistir(Baslangic b) {
  // A second window of this user brings the first forward instead (sample windows,
  // which only show, are not counted; without a display no window can open at all).
  std::unique_ptr<PencereKilidi> kilit;
  const bool ekran = sistem::ortam("DISPLAY") || sistem::ortam("WAYLAND_DISPLAY");
  if (ekran && !sistem::ortam("PELOVARD_ORNEK")) {
    auto k = pencere_kilidi_al(b.hedef, sistem::ortam("DISPLAY").value_or(sistem::ortam("WAYLAND_DISPLAY").value_or("")));
    if (!k && k.error().baska_ekran) {
      return cekirdek::hata(
          "Pelo Vard bu kullanıcı için başka bir ekranda ({}) zaten açık; bu ekranda ikinci bir pencere açılmaz: "
          "önce oradaki pencereyi kapatın",
          *k.error().baska_ekran);
    }
    if (!k) return {};
    kilit = std::move(*k);
    if (kilit->dinleyen() >= 0) b.one_gel = ::fcntl(kilit->dinleyen(), F_DUPFD_CLOEXEC, 0);
  }
  auto sonuc = pencere::ana_pencereyi_calistir(
      [b = std::move(b)](Kit& kit) mutable -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
        auto a = Arayuz::yeni(kit, std::move(b));
        if (!a) return cekirdek::hata(a.error());
        return std::unique_ptr<pencere::Uygulama>(std::move(*a));
      });
  // The next window (the relaunch's, or one started meanwhile) may take over now.
  if (kilit) kilit->birak();
  if (sonuc && yeniden_acilacak()) {
    // The window is gone and its host with it: the new process finds the port free.
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) (void)yeniden_acilacaksa_baslat(program);
  }
  // Jobs still waiting on a silent service were left to end by themselves: they hold
  // nothing of the window, and the process does not wait for them.
  if (Isler::birakilanlar() > 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(sonuc ? 0 : 1);
  }
  return sonuc;
}

}  // namespace pelovard::arayuz
