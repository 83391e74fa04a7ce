#include "arayuz/durum/tek_pencere.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <utf8.h>

#include "cekirdek/disk.hpp"

namespace pelovard::arayuz {

namespace asio = boost::asio;
using Yerel = asio::local::stream_protocol;

namespace {

constexpr std::string_view kilit_adi = "pelovard-pencere.kilit";
constexpr std::string_view soket_adi = "pelovard-pencere.sock";
// How long a later start keeps trying to reach a window that is still starting (it
// holds the lock but does not listen yet), and how long a line may take to arrive.
constexpr auto ulasma_suresi = std::chrono::seconds(3);
constexpr auto satir_suresi = std::chrono::seconds(2);

bool adres_yap(const std::filesystem::path& yol, sockaddr_un& a) {
  a = {};
  a.sun_family = AF_UNIX;
  const std::string s = yol.string();
  if (s.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, s.data(), s.size());
  return true;
}

// Sends the line to the running window; false when no window answered in time. The
// socket's name is in a folder of ours, yet anything of this user may listen there and
// never accept or read: the socket is non-blocking, a full backlog is tried again, and
// the whole call ends at the deadline.
bool one_cagir(const std::filesystem::path& yol, const std::string& satir) {
  sockaddr_un a;
  if (!adres_yap(yol, a)) return false;
  const auto son = std::chrono::steady_clock::now() + ulasma_suresi;
  const auto kalan_ms = [&son] {
    const auto k = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(k.count(), 0));
  };
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int hata = 0;
      socklen_t n = sizeof hata;
      r = ::poll(&p, 1, kalan_ms()) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &hata, &n) == 0 && hata == 0 ? 0
                                                                                                            : -1;
    }
    if (r == 0) {
      std::size_t yazilan = 0;
      while (yazilan < satir.size() && kalan_ms() > 0) {
        const ssize_t w = ::send(fd, satir.data() + yazilan, satir.size() - yazilan, MSG_NOSIGNAL);
        if (w < 0 && (errno == EINTR || errno == EAGAIN)) {
          pollfd p{fd, POLLOUT, 0};
          (void)::poll(&p, 1, std::min(kalan_ms(), 50));
          continue;
        }
        if (w <= 0) break;
        yazilan += static_cast<std::size_t>(w);
      }
      ::close(fd);
      return yazilan == satir.size();
    }
    ::close(fd);
    if (kalan_ms() <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A target text another start may hand over: UTF-8 without control characters.
bool hedef_gecerli(std::string_view s) {
  if (s.empty() || !utf8::is_valid(s.begin(), s.end())) return false;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// The display the lock's holder wrote, when it reads as one.
std::optional<std::string> sahibin_ekrani(int kilit) {
  char b[256];
  const ssize_t n = ::pread(kilit, b, sizeof b, 0);
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof b) return std::nullopt;
  std::string s(b, static_cast<std::size_t>(n));
  if (!hedef_gecerli(s)) return std::nullopt;
  return s;
}

}  // namespace

std::string ekran_adi(std::string_view ekran) {
  const auto iki_nokta = ekran.rfind(':');
  const auto nokta = ekran.rfind('.');
  if (iki_nokta != std::string_view::npos && nokta != std::string_view::npos && nokta > iki_nokta &&
      nokta + 1 < ekran.size() &&
      std::all_of(ekran.begin() + static_cast<std::ptrdiff_t>(nokta) + 1, ekran.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    ekran = ekran.substr(0, nokta);
  }
  return std::string(ekran);
}

void PencereKilidi::birak() {
  if (dinleyen_ >= 0) {
    std::error_code ec;
    std::filesystem::remove(soket_, ec);
    ::close(std::exchange(dinleyen_, -1));
  }
  if (kilit_ >= 0) ::close(std::exchange(kilit_, -1));
}

std::expected<std::unique_ptr<PencereKilidi>, KilitBaskasinda> pencere_kilidi_al(const std::optional<std::string>& hedef,
                                                                                 std::string_view ekran) {
  const std::string bu_ekran = ekran_adi(ekran);
  const auto klasor = cekirdek::disk::ozel_gecici_klasor();
  if (!klasor) return std::make_unique<PencereKilidi>();
  const auto kilit_yolu = *klasor / kilit_adi;
  const auto soket = *klasor / soket_adi;
  const int kilit = ::open(kilit_yolu.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (kilit < 0) return std::make_unique<PencereKilidi>();
  if (::flock(kilit, LOCK_EX | LOCK_NB) != 0) {
    const auto orada = sahibin_ekrani(kilit);
    ::close(kilit);
    if (orada && !bu_ekran.empty() && *orada != bu_ekran) return std::unexpected(KilitBaskasinda{orada});
    std::string satir = "one\n";
    if (hedef && hedef_gecerli(*hedef) && hedef->size() + 7 <= azami_satir) satir = "hedef " + *hedef + "\n";
    (void)one_cagir(soket, satir);
    return std::unexpected(KilitBaskasinda{});
  }
  // Where this window is, for the starts that follow.
  if (::ftruncate(kilit, 0) == 0 && !bu_ekran.empty() && hedef_gecerli(bu_ekran)) {
    [[maybe_unused]] const ssize_t n = ::pwrite(kilit, bu_ekran.data(), bu_ekran.size(), 0);
  }
  // The lock is ours: a socket left by a window that died is stale.
  ::unlink(soket.c_str());
  sockaddr_un a;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || !adres_yap(soket, a) || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 8) != 0) {
    if (fd >= 0) ::close(fd);
    return std::make_unique<PencereKilidi>(kilit, -1, soket);
  }
  return std::make_unique<PencereKilidi>(kilit, fd, soket);
}

namespace {

asio::awaitable<void> satir_oku(Yerel::socket s, Postaci p) {
  using namespace asio::experimental::awaitable_operators;
  // Only this user's own programs are heard.
  ucred kim{};
  socklen_t boy = sizeof kim;
  if (::getsockopt(s.native_handle(), SOL_SOCKET, SO_PEERCRED, &kim, &boy) != 0 || kim.uid != ::geteuid()) co_return;
  asio::streambuf tampon(azami_satir);
  asio::steady_timer saat(co_await asio::this_coro::executor, satir_suresi);
  boost::system::error_code e;
  auto oku = asio::async_read_until(s, tampon, '\n', asio::redirect_error(asio::use_awaitable, e));
  auto bekle = saat.async_wait(asio::use_awaitable);
  const auto sonuc = co_await (std::move(oku) || std::move(bekle));
  if (sonuc.index() != 0 || e) co_return;
  std::string satir(asio::buffers_begin(tampon.data()), asio::buffers_end(tampon.data()));
  satir = satir.substr(0, satir.find('\n'));
  if (satir == "one") {
    p.gonder(Mesaj::OneGel{});
  } else if (satir.starts_with("hedef ") && hedef_gecerli(std::string_view(satir).substr(6))) {
    p.gonder(Mesaj::OneGel{satir.substr(6)});
  }
}

}  // namespace

asio::awaitable<void> one_gel_dinle(int fd, Postaci p) {
  const auto ex = co_await asio::this_coro::executor;
  Yerel::acceptor dinleyen(ex);
  boost::system::error_code e;
  dinleyen.assign(Yerel(), fd, e);
  if (e) {
    ::close(fd);
    co_return;
  }
  for (;;) {
    Yerel::socket s(ex);
    co_await dinleyen.async_accept(s, asio::redirect_error(asio::use_awaitable, e));
    if (e) co_return;
    // One at a time: a start that sends nothing is dropped after a short wait.
    auto is = satir_oku(std::move(s), p);
    co_await std::move(is);
  }
}

}  // namespace pelovard::arayuz
