#include "temel/surec_bekcisi.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace pelovard::sistem {

namespace {

constexpr std::size_t okuma_tamponu = 8192;
// Without a pidfd (an old kernel) a child's end is looked for this often.
constexpr int yoklama_ms = 200;

void kapat(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Cocuk {
  pid_t pid = -1;
  int pidfd = -1;
  std::vector<Boru> borular;
  std::function<void(int)> bitince;

  bool borular_bitti() const {
    for (const auto& b : borular) {
      if (b.fd >= 0) return false;
    }
    return true;
  }
  void hepsini_kapat() {
    for (auto& b : borular) kapat(b.fd);
    kapat(pidfd);
  }
};

template <class F, class... A>
void cagir(const F& f, A&&... a) {
  if (!f) return;
  try {
    f(std::forward<A>(a)...);
  } catch (...) {
    // A callback's failure must not end the watch of the others.
  }
}

// Reads what one pipe has; false once it has ended.
bool oku(Boru& b) {
  std::array<char, okuma_tamponu> tampon;
  const ssize_t n = ::read(b.fd, tampon.data(), tampon.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n > 0) {
    cagir(b.veri, std::string_view(tampon.data(), static_cast<std::size_t>(n)));
    return true;
  }
  kapat(b.fd);
  cagir(b.veri, std::string_view());
  return false;
}

// Collects the child if it has ended: its wait status, -1 when it was no longer ours
// to collect (collected elsewhere), nothing while it runs.
std::optional<int> topla(Cocuk& c) {
  int durum = 0;
  pid_t r;
  do {
    r = ::waitpid(c.pid, &durum, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return std::nullopt;
  kapat(c.pidfd);
  return r < 0 ? -1 : durum;
}

}  // namespace

struct SurecBekcisi::Ic {
  int uyandirma = -1;
  std::mutex m;
  std::vector<Cocuk> yeni;  // handed to the thread under `m`
  std::atomic<std::size_t> sayi{0};
  std::jthread is;

  void uyandir() const {
    const std::uint64_t bir = 1;
    (void)!::write(uyandirma, &bir, sizeof bir);
  }

  void dongu(const std::stop_token& dur) {
    std::vector<Cocuk> canli;
    std::vector<pollfd> pfd;
    struct Yer {
      std::size_t cocuk;
      int boru;  // -1: the pidfd
    };
    std::vector<Yer> yerler;
    while (!dur.stop_requested()) {
      {
        std::lock_guard k(m);
        for (auto& c : yeni) canli.push_back(std::move(c));
        yeni.clear();
      }
      pfd.assign(1, pollfd{uyandirma, POLLIN, 0});
      yerler.assign(1, Yer{0, -2});
      bool yoklamali = false;
      for (std::size_t i = 0; i < canli.size(); ++i) {
        auto& c = canli[i];
        for (std::size_t j = 0; j < c.borular.size(); ++j) {
          if (c.borular[j].fd < 0) continue;
          pfd.push_back(pollfd{c.borular[j].fd, POLLIN, 0});
          yerler.push_back(Yer{i, static_cast<int>(j)});
        }
        // Collected only once its output has been read to the end.
        if (!c.borular_bitti()) continue;
        if (c.pidfd >= 0) {
          pfd.push_back(pollfd{c.pidfd, POLLIN, 0});
          yerler.push_back(Yer{i, -1});
        } else {
          yoklamali = true;
        }
      }
      const int r = ::poll(pfd.data(), pfd.size(), yoklamali ? yoklama_ms : -1);
      if (r < 0 && errno != EINTR) break;
      if (pfd[0].revents != 0) {
        std::uint64_t n = 0;
        (void)!::read(uyandirma, &n, sizeof n);
      }
      for (std::size_t p = 1; p < pfd.size(); ++p) {
        if (pfd[p].revents == 0) continue;
        auto& c = canli[yerler[p].cocuk];
        if (yerler[p].boru >= 0) (void)oku(c.borular[static_cast<std::size_t>(yerler[p].boru)]);
      }
      // The ends: a readable pidfd, or a look without one.
      std::vector<std::pair<std::function<void(int)>, int>> bitenler;
      std::erase_if(canli, [&](Cocuk& c) {
        if (!c.borular_bitti()) return false;
        const auto durum = topla(c);
        if (!durum) return false;
        bitenler.emplace_back(std::move(c.bitince), *durum);
        return true;
      });
      // Counted out before reported, so that a report's reader finds the count settled.
      sayi.fetch_sub(bitenler.size());
      for (auto& [bitince, durum] : bitenler) cagir(bitince, durum);
    }
    for (auto& c : canli) c.hepsini_kapat();
  }
};

SurecBekcisi::SurecBekcisi() : ic_(std::make_unique<Ic>()) {
  ic_->uyandirma = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ic_->uyandirma < 0) throw std::system_error(errno, std::system_category(), "eventfd");
  Ic* ic = ic_.get();
  ic_->is = std::jthread([ic](std::stop_token dur) {
    std::stop_callback uyan(dur, [ic] { ic->uyandir(); });
    ic->dongu(dur);
  });
}

SurecBekcisi::~SurecBekcisi() {
  ic_->is.request_stop();
  if (ic_->is.joinable()) ic_->is.join();
  for (auto& c : ic_->yeni) c.hepsini_kapat();
  kapat(ic_->uyandirma);
}

cekirdek::Sonuc<void> SurecBekcisi::izle(Izlem izlem) {
  Cocuk c{izlem.pid, -1, std::move(izlem.borular), std::move(izlem.bitince)};
  if (c.pid <= 0) {
    c.hepsini_kapat();
    return cekirdek::hata("geçersiz süreç");
  }
  // Without a pidfd (old kernel, no descriptor left) the child is looked for instead.
  c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, c.pid, 0));
  ic_->sayi.fetch_add(1);
  {
    std::lock_guard k(ic_->m);
    ic_->yeni.push_back(std::move(c));
  }
  ic_->uyandir();
  return {};
}

std::size_t SurecBekcisi::izlenen() const {
  return ic_->sayi.load();
}

SurecBekcisi& arka_plan_bekcisi() {
  static SurecBekcisi bekci;
  return bekci;
}

}  // namespace pelovard::sistem
