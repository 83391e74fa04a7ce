// The main window's start-up: flags, the runtime, the in-process host (through the
// same `host::baslat` as the terminal host), the forwarders and the files.
#include <spawn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/cocuk.hpp"
#include "arayuz/durum/gorevler.hpp"
#include "arayuz/durum/ornek_veri.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "cekirdek/kesif.hpp"
#include "gorsel/gomulu.hpp"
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

Baslangic bayraklari_oku(const Argumanlar& args) {
  Baslangic b;
  b.secenek.sunucu = host::sunucu_secimi(args);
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
  dis.goruntuleyici = eylem::pelo_vard;
  dis.one_getir = eylem::one_getir;
  auto a = std::make_unique<Arayuz>(kit, klasor, std::move(dis));
  try {
    a->calisma_ortami = std::make_unique<asenkron::Calisma>(asenkron::oturum_is_parcacigi);
  } catch (const std::exception& e) {
    return cekirdek::hata("{}", e.what());
  }
  auto* ortam = a->calisma_ortami.get();
  a->dis_.tara = [ortam](Postaci p, std::optional<std::uint32_t> n) {
    asio::co_spawn(ortam->yurutucu(), tara(std::move(p), n), asio::detached);
  };

  auto [olay_gonderen, olay_alan] = asenkron::sinirsiz_kanal<HostOlayi>();
  a->sunucu = b.secenek.sunucu;
  std::optional<host::Devam> devam;
  if (b.devam_yolu) devam = host::devam_oku(*b.devam_yolu);
  // A background service that serves this computer keeps the host; without one (the
  // usual case here) the host runs in this process.
  if (auto u = boru::istemci(*ortam, olay_gonderen, std::nullopt)) {
    a->host = std::move(*u);
  } else if (auto h = host::baslat(*ortam, b.secenek, devam, std::move(olay_gonderen), a->kes_sinyali)) {
    a->host = std::move(*h);
    a->onaya_abone_ol(*a->host->onay, kit.yenileyici());
  } else {
    a->host_hatasi = h.error().mesaj;
  }
  asio::co_spawn(ortam->yurutucu(), olay_aktarici(std::move(olay_alan), a->postaci_, a->kapanis_), asio::detached);

  if (auto l = png_coz(gorsel::gomulu_logo())) a->logo = kit.doku("logo", *l, true);
  if (auto k = kimlik_yukle(klasor / "kimlik.bin")) a->acik = k->acik();
  a->numara = a->host ? std::optional<std::uint32_t>(a->host->numara) : host::numara_bilgisi();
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
    a->tarama_baslat();
    if (a->sunucu) {
      asio::co_spawn(ortam->yurutucu(),
                     durum_izle(a->postaci_, a->izlenen_kilidi, a->izlenen_numaralar, *a->sunucu), asio::detached);
    }
  }
  guncelleme::artiklari_temizle();
  if (!ornek) a->guncelleme_denetle();
  if (b.hedef) a->eylemler.push_back(Eylem::HedefeBaglan{std::move(*b.hedef), std::nullopt});
  return a;
}

namespace {
std::atomic<bool> yeniden_acilsin{false};
}  // namespace

void yeniden_ac() { yeniden_acilsin.store(true); }
bool yeniden_acilacak() { return yeniden_acilsin.load(); }

cekirdek::Sonuc<void> yeniden_baslat(const std::filesystem::path& program) {
  const std::string yol = program.string();
  char bayrak[] = "--yeniden";
  char* argv[] = {const_cast<char*>(yol.c_str()), bayrak, nullptr};
  pid_t pid = 0;
  // Nothing of this process may reach the new one: a socket left open there (the
  // host's UDP port above all) would keep the new host from binding.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  // A path, not a name looked up in PATH: the program itself, never a namesake.
  const int e = ::posix_spawn(&pid, yol.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) return cekirdek::hata("{}: {}", yol, std::strerror(e));
  return {};
}

cekirdek::Sonuc<void> calistir(const Argumanlar& args) {
  return calistir(bayraklari_oku(args));
}

cekirdek::Sonuc<void> calistir(Baslangic b) {
  auto sonuc = pencere::ana_pencereyi_calistir(
      [b = std::move(b)](Kit& kit) mutable -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
        auto a = Arayuz::yeni(kit, std::move(b));
        if (!a) return cekirdek::hata(a.error());
        return std::unique_ptr<pencere::Uygulama>(std::move(*a));
      });
  if (sonuc && yeniden_acilacak()) {
    // The window is gone and its host with it: the new process finds the port free.
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) (void)yeniden_baslat(program);
  }
  return sonuc;
}

}  // namespace pelovard::arayuz
