// A plain blocking UDP socket for tests that play one side of a datagram exchange.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "cekirdek/ikili.hpp"

namespace destek {

struct UdpAlinan {
  cekirdek::Baytlar veri;
  boost::asio::ip::udp::endpoint kimden;
};

class UdpUc {
 public:
  // Binds to `adres` (port 0 picks one) on the calling thread's network namespace.
  explicit UdpUc(const boost::asio::ip::udp::endpoint& adres) {
    fd_ = ::socket(adres.address().is_v6() ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, adres.data(), static_cast<socklen_t>(adres.size())) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("udp: bind");
    }
  }
  // Adopts a descriptor (a socket handed back by the code under test).
  explicit UdpUc(int fd) : fd_(fd) {}
  UdpUc(const UdpUc&) = delete;
  UdpUc& operator=(const UdpUc&) = delete;
  ~UdpUc() {
    if (fd_ >= 0) ::close(fd_);
  }

  void yayina_izin() const {
    const int bir = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &bir, sizeof bir);
  }

  boost::asio::ip::udp::endpoint adres() const {
    boost::asio::ip::udp::endpoint a;
    socklen_t boy = static_cast<socklen_t>(a.capacity());
    ::getsockname(fd_, a.data(), &boy);
    a.resize(boy);
    return a;
  }

  void gonder(const cekirdek::Baytlar& d, const boost::asio::ip::udp::endpoint& kime) const {
    ::sendto(fd_, d.data(), d.size(), 0, kime.data(), static_cast<socklen_t>(kime.size()));
  }
  void gonder(std::string_view d, const boost::asio::ip::udp::endpoint& kime) const {
    gonder(cekirdek::Baytlar(d.begin(), d.end()), kime);
  }

  // The next datagram, or nothing within `sure` (a hang guard, not a measurement).
  std::optional<UdpAlinan> al(std::chrono::milliseconds sure = std::chrono::seconds(10)) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(sure.count())) <= 0) return std::nullopt;
    UdpAlinan a;
    a.veri.resize(65536);
    socklen_t boy = static_cast<socklen_t>(a.kimden.capacity());
    const ssize_t n = ::recvfrom(fd_, a.veri.data(), a.veri.size(), 0, a.kimden.data(), &boy);
    if (n < 0) return std::nullopt;
    a.veri.resize(static_cast<std::size_t>(n));
    a.kimden.resize(boy);
    return a;
  }

 private:
  int fd_ = -1;
};

}  // namespace destek
