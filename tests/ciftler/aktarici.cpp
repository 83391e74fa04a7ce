// The relay double as a program, for end-to-end runs:
//   pv_aktarici [--adres IP:PORT] [--sessiz] [--pvka-yok]
// Prints its log as JSON lines on standard output, the first one
// {"olay":"dinliyor","adres":"127.0.0.1:PORT",...}, and runs until SIGINT or SIGTERM.
#include <cstdio>
#include <string_view>

#include "ciftler/aktarici_cifti.hpp"
#include "ciftler/program.hpp"

int main(int argc, char** argv) {
  ciftler::AktariciAyari ayar;
  ayar.gunluk = stdout;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--sessiz") {
      ayar.sessiz = true;
    } else if (a == "--pvka-yok") {
      ayar.pvka_yok = true;
    } else if (a == "--adres" && i + 1 < argc) {
      const auto adres = ciftler::program::adres("pv_aktarici", argv[++i]);
      if (!adres) return 2;
      ayar.adres = *adres;
    } else {
      std::fprintf(stderr, "kullanım: pv_aktarici [--adres IP:PORT] [--sessiz] [--pvka-yok]\n");
      return 2;
    }
  }
  ciftler::program::Sonlanma sonlanma;  // before any serving thread starts

  auto aktarici = ciftler::Aktarici::ac(ayar);
  if (!aktarici) {
    std::fprintf(stderr, "pv_aktarici: %s\n", aktarici.error().mesaj.c_str());
    return 1;
  }
  sonlanma.bekle();
  return 0;
}
