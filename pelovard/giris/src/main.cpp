// The one executable: start-up, then the first argument alone chooses the mode.
#include <sys/prctl.h>

#include <cstdio>
#include <string_view>

#include <fmt/format.h>
#include <utf8.h>

#include "arayuz/durum/arayuz.hpp"
#include "giris/baglan.hpp"
#include "giris/defter_komut.hpp"
#include "giris/guncelleme_komut.hpp"
#include "giris/hesap_komut.hpp"
#include "giris/host_komut.hpp"
#include "giris/komutlar.hpp"
#include "goruntuleyici/sina.hpp"
#include "hesap/giris.hpp"
#include "hesap/hesap.hpp"
#include "hizli/hizli.hpp"
#include "hizli/pencere.hpp"
#include "pano/sistem_panosu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace {

using pelovard::Argumanlar;
// A mode: its exit status.
using Kip = int (*)(const Argumanlar&);

// The host, the windows and the viewer hold passwords and keys in memory: a release
// build leaves no core dump of them and lets no other process of this user read their
// memory. (Test trees keep dumps, and the sanitizers' use of ptrace on themselves.)
void dokumsuz() {
#ifdef PV_DOKUMSUZ
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

int sonuc(const cekirdek::Sonuc<void>& r) {
  if (r) return 0;
  const auto satir = fmt::format("Hata: {}\n", r.error().mesaj);
  std::fwrite(satir.data(), 1, satir.size(), stderr);
  return 1;
}

// A mode that succeeds or fails: status 0, or "Hata: {}" and status 1.
template <cekirdek::Sonuc<void> (*F)(const Argumanlar&)>
int kip(const Argumanlar& args) {
  return sonuc(F(args));
}

cekirdek::Sonuc<void> pano_dosyalari(const Argumanlar&) {
  return pelovard::pano::dosyalari_yazdir();
}

// First argument → mode, matched byte for byte.
struct Giris {
  std::string_view soz;
  Kip kip;
};
constexpr Giris kipler[] = {
    {"host", kip<pelovard::giris::host>},
    {"kodlayici-sina", kip<pelovard::giris::kodlayici_sina>},
    // The viewer's status also tells how its connection ended.
    {"baglan", pelovard::giris::baglan_durumu},
    {"surum", kip<pelovard::giris::surum>},
    {"version", kip<pelovard::giris::version>},
    {"--version", kip<pelovard::giris::version>},
    {"kaldir", kip<pelovard::giris::kaldir>},
    {"hizmet", kip<pelovard::giris::hizmet>},
    {"giris", kip<pelovard::giris::giris>},
    {"pano-dosyalar", kip<pano_dosyalari>},
    {"defter", kip<pelovard::giris::defter>},
    {"sina", kip<pelovard::goruntuleyici::sina>},
    {"guncelleme-imzala", kip<pelovard::giris::guncelleme_imzala>},
    {"guncelleme-anahtar", kip<pelovard::giris::guncelleme_anahtar>},
    {"guncelleme-denetle", kip<pelovard::giris::guncelleme_denetle>},
};

// The main window: with no argument, with one of its flags first, or for a
// pelovard:// link.
constexpr Kip ana_pencere = kip<pelovard::arayuz::calistir>;
constexpr std::string_view pencere_bayraklari[] = {"--hedef", "--yeniden", "--devam",    "--port",
                                                   "--arka",  "--sinama",  "--sentetik", "--pano-kapali"};

int kullanim() {
  std::fwrite(pelovard::giris::kullanim.data(), 1, pelovard::giris::kullanim.size(), stderr);
  return 0;
}

Kip kip_bul(std::string_view ilk) {
  for (const auto& g : kipler) {
    if (g.soz == ilk) return g.kip;
  }
  for (const auto b : pencere_bayraklari) {
    if (b == ilk) return ana_pencere;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  pelovard::sistem::duz_sirlari_koru();
  pelovard::hesap::duz_jetonlari_koru();

  const Argumanlar args(argv + (argc > 0 ? 1 : argc), argv + argc);
  // `giris`, `defter` and `sina` hold an account, vault or session password too.
  if (args.empty() || args[0] == "host" || args[0] == "baglan" || args[0] == "giris" || args[0] == "defter" ||
      args[0] == "sina" || args[0].starts_with(pelovard::giris::baglanti_oneki) || kip_bul(args[0]) == ana_pencere) {
    dokumsuz();
  }
  if (args.empty()) {
    // A company's quick-support build names its code in its file name; without the
    // company's profile it is an ordinary copy and opens the main window, silently.
    if (const auto kod = pelovard::hizli::kod()) {
      if (auto bilgi = pelovard::hizli::bilgi_al(*kod)) return sonuc(pelovard::hizli::calistir(std::move(*bilgi)));
    }
    return ana_pencere(args);
  }

  if (args[0].starts_with(pelovard::giris::baglanti_oneki)) {
    // A link names a target and nothing more: whatever its text, no flag of the window
    // comes from it (the window refuses a target that reads like one).
    return sonuc(pelovard::arayuz::calistir(pelovard::giris::baglanti_baslangici(args[0])));
  }
  const Kip k = kip_bul(args[0]);
  if (!k) return kullanim();
  // Every mode reads its arguments as text.
  for (const auto& a : args) {
    if (!utf8::is_valid(a.begin(), a.end())) return sonuc(cekirdek::hata("argüman UTF-8 metin değil"));
  }
  return k(args);
}
