// The relay double as a program, for end-to-end runs:
//   pv_aktarici [--adres IP:PORT] [--sessiz] [--pvka-yok]
// Prints its log as JSON lines on standard output, the first one
// {"olay":"dinliyor","adres":"127.0.0.1:PORT",...}, and runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "cekirdek/sinyal.hpp"
#include "ciftler/aktarici_cifti.hpp"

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
      boost::asio::io_context io;
      auto f = boost::asio::co_spawn(io, cekirdek::sinyal::sunucu_coz(argv[++i]), boost::asio::use_future);
      io.run();
      const auto adres = f.get();
      if (!adres) {
        std::fprintf(stderr, "pv_aktarici: %s\n", adres.error().mesaj.c_str());
        return 2;
      }
      ayar.adres = *adres;
    } else {
      std::fprintf(stderr, "kullanım: pv_aktarici [--adres IP:PORT] [--sessiz] [--pvka-yok]\n");
      return 2;
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t sinyaller;
  sigemptyset(&sinyaller);
  sigaddset(&sinyaller, SIGINT);
  sigaddset(&sinyaller, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sinyaller, nullptr);  // before the serving thread starts

  auto aktarici = ciftler::Aktarici::ac(ayar);
  if (!aktarici) {
    std::fprintf(stderr, "pv_aktarici: %s\n", aktarici.error().mesaj.c_str());
    return 1;
  }
  int gelen = 0;
  sigwait(&sinyaller, &gelen);
  return 0;
}
