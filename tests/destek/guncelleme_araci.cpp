// Self-update from a process of its own, for the tests that copy this program into a
// fake application folder and let it act on the folder it runs from:
//   pv_guncelleme_araci kur <goruntu> <surum.json>   installs; on success the process
//       ends inside `kur` with status 0 and the new program starts
//   pv_guncelleme_araci temizle                      clears what an earlier update left
// A failure is printed as "Hata: {}" on standard error with status 1.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "guncelleme/guncelleme.hpp"

int main(int argc, char** argv) {
  const std::string_view kip = argc > 1 ? argv[1] : "";
  if (kip == "temizle" && argc == 2) {
    pelovard::guncelleme::artiklari_temizle();
    return 0;
  }
  if (kip != "kur" || argc != 4) {
    std::fprintf(stderr, "kullanım: pv_guncelleme_araci kur <goruntu> <surum.json> | temizle\n");
    return 2;
  }
  std::ifstream f(argv[3], std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  auto kayit = pelovard::guncelleme::surum_oku(s.str());
  if (!kayit) {
    std::fprintf(stderr, "Hata: %s\n", kayit.error().mesaj.c_str());
    return 1;
  }
  const auto h = pelovard::guncelleme::kur(argv[2], *kayit);
  std::fprintf(stderr, "Hata: %s\n", h.mesaj.c_str());
  return 1;
}
