// Preloaded into another program (LD_PRELOAD), gives each of its UDP sockets the buffers
// our transport asks for, 4 MiB each way, so that a foreign QUIC pair is measured on the
// same terms as ours. With PV_SOKET_TAMPONU_KAYIT set, appends what the kernel granted
// ("alma gonderme" in bytes, one line per socket) to that file.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr int istenen = 4 << 20;

void buyut(int fd) {
  for (const auto& [zorla, olagan] : {std::pair{SO_RCVBUFFORCE, SO_RCVBUF}, std::pair{SO_SNDBUFFORCE, SO_SNDBUF}}) {
    if (::setsockopt(fd, SOL_SOCKET, zorla, &istenen, sizeof istenen) == 0) continue;
    (void)::setsockopt(fd, SOL_SOCKET, olagan, &istenen, sizeof istenen);
  }
  const char* kayit = std::getenv("PV_SOKET_TAMPONU_KAYIT");
  if (kayit == nullptr) return;
  int alma = 0, gonderme = 0;
  socklen_t n = sizeof alma;
  (void)::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &alma, &n);
  n = sizeof gonderme;
  (void)::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &gonderme, &n);
  const int k = ::open(kayit, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (k < 0) return;
  char satir[64];
  const int boy = std::snprintf(satir, sizeof satir, "%d %d\n", alma, gonderme);
  if (boy > 0) (void)!::write(k, satir, static_cast<std::size_t>(boy));
  ::close(k);
}

}  // namespace

extern "C" int socket(int alan, int tur, int protokol) {
  using Ozgun = int (*)(int, int, int);
  static const auto ozgun = reinterpret_cast<Ozgun>(::dlsym(RTLD_NEXT, "socket"));
  const int fd = ozgun(alan, tur, protokol);
  constexpr int tur_maskesi = 0xf;  // the type without SOCK_NONBLOCK / SOCK_CLOEXEC
  if (fd >= 0 && (alan == AF_INET || alan == AF_INET6) && (tur & tur_maskesi) == SOCK_DGRAM) buyut(fd);
  return fd;
}
