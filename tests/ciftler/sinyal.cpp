// The rendezvous server double as a program, for end-to-end runs:
//   pv_sinyal [--adres IP:PORT] [--aktarici | --aktarici-portu N] [--hata METİN]
//             [--sessiz] [--host-dusur] [--kayda-yok] [--numara N]
// Prints its log as JSON lines on standard output, the first one
// {"olay":"dinliyor","adres":"127.0.0.1:PORT",...}, and runs until SIGINT or SIGTERM.
// With --aktarici it also runs the relay double on the same address (any free port),
// announces that port, and its lines join the log.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ciftler/aktarici_cifti.hpp"
#include "ciftler/program.hpp"
#include "ciftler/sinyal_cifti.hpp"

namespace {

int kullanim() {
  std::fprintf(stderr,
               "kullanım: pv_sinyal [--adres IP:PORT] [--aktarici | --aktarici-portu N] [--hata METİN] [--sessiz] "
               "[--host-dusur] [--kayda-yok] [--numara N]\n");
  return 2;
}

std::optional<unsigned long> sayi(const char* s, unsigned long azami) {
  char* son = nullptr;
  const unsigned long v = std::strtoul(s, &son, 10);
  if (!*s || *son || v > azami) return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  ciftler::SinyalAyari ayar;
  ayar.gunluk = stdout;
  bool aktarici_ac = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool deger_var = i + 1 < argc;
    if (a == "--sessiz") {
      ayar.sessiz = true;
    } else if (a == "--host-dusur") {
      ayar.host_dusur = true;
    } else if (a == "--kayda-yok") {
      ayar.kayda_yok = true;
    } else if (a == "--aktarici") {
      aktarici_ac = true;
    } else if (a == "--hata" && deger_var) {
      ayar.hata = argv[++i];
    } else if (a == "--aktarici-portu" && deger_var) {
      const auto p = sayi(argv[++i], 65535);
      if (!p) return kullanim();
      ayar.aktarici_portu = static_cast<std::uint16_t>(*p);
    } else if (a == "--numara" && deger_var) {
      const auto n = sayi(argv[++i], 4294967295UL);
      if (!n) return kullanim();
      ayar.numara = static_cast<std::uint32_t>(*n);
    } else if (a == "--adres" && deger_var) {
      const auto adres = ciftler::program::adres("pv_sinyal", argv[++i]);
      if (!adres) return 2;
      ayar.adres = *adres;
    } else {
      return kullanim();
    }
  }
  ciftler::program::Sonlanma sonlanma;  // before any serving thread starts

  std::unique_ptr<ciftler::Aktarici> aktarici;
  if (aktarici_ac) {
    ciftler::AktariciAyari a;
    a.adres = boost::asio::ip::udp::endpoint(ayar.adres.address(), 0);
    a.gunluk = stdout;
    auto r = ciftler::Aktarici::ac(a);
    if (!r) {
      std::fprintf(stderr, "pv_sinyal: %s\n", r.error().mesaj.c_str());
      return 1;
    }
    aktarici = std::move(*r);
    ayar.aktarici_portu = aktarici->adres().port();
  }
  auto sunucu = ciftler::SinyalSunucusu::ac(ayar);
  if (!sunucu) {
    std::fprintf(stderr, "pv_sinyal: %s\n", sunucu.error().mesaj.c_str());
    return 1;
  }
  sonlanma.bekle();
  return 0;
}
