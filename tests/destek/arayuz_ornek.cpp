// The main-window kit's demonstration page in a real window, for the window tests
// and trying the kit by hand.
//
//   pv_arayuz_ornek [--koyu] [--isaretsiz] [--saniye N]
//
// With --saniye the window closes itself after N seconds (plus 2 s of start-up) and
// prints "kareler <frames> islemci_ms <milliseconds>" for those N seconds. When the
// window cannot open: "Pelo Vard açılamadı: <reason>" on standard error, status 1.
#include <cstdio>
#include <cstring>
#include <string>

#include "arayuz/kit/ornek.hpp"

int main(int argc, char** argv) {
  pelovard::arayuz::OrnekAyari ayar;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--koyu") == 0) ayar.koyu = true;
    if (std::strcmp(argv[i], "--isaretsiz") == 0) ayar.isaret = false;
    if (std::strcmp(argv[i], "--saniye") == 0 && i + 1 < argc) ayar.saniye = std::stod(argv[++i]);
  }
  const auto s = pelovard::arayuz::ornek_penceresi(ayar);
  if (!s) return 1;
  if (ayar.saniye > 0)
    std::printf("kareler %llu islemci_ms %.0f\n", static_cast<unsigned long long>(s->kareler), s->islemci_sn * 1000);
  return 0;
}
