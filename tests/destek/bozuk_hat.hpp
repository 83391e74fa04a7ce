// A lossy, slow, reordering UDP link on loopback, for tests on machines whose
// kernel has no netem. It forwards between the one peer that writes to `adres()`
// and a fixed target: each datagram, in each direction, is dropped with the given
// probability or held for the delay plus a uniformly drawn jitter, so datagrams
// that arrive within the jitter of each other may overtake one another.
//
// Loss and delay come from a seeded generator per direction: for the same sequence
// of datagrams a run drops and delays exactly the same ones.
//
// Threads: the link runs on a thread of its own; the counters may be read from any
// thread. Destroying the link (or `durdur`) closes its sockets and joins the thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/asio/ip/udp.hpp>

#include "cekirdek/hata.hpp"

namespace destek {

struct HatAyari {
  double kayip = 0.05;
  std::chrono::microseconds gecikme{40'000};
  std::chrono::microseconds oynama{10'000};
  std::uint64_t tohum = 1;
  // Datagrams held at once, in bytes; beyond it new ones are dropped (a full router queue).
  std::size_t kuyruk_siniri = 64u << 20;
  // The largest datagram the path carries (0: any); a larger one is lost, as on a path
  // with a small MTU that drops what does not fit.
  std::size_t yol_siniri = 0;
};

// What one direction did with the datagrams it received.
struct YonSayaci {
  std::atomic<std::uint64_t> gelen{0};
  std::atomic<std::uint64_t> kaybedilen{0};  // dropped on purpose
  std::atomic<std::uint64_t> buyuk{0};       // larger than the path carries
  std::atomic<std::uint64_t> tasan{0};       // queue full, or the socket would block
  std::atomic<std::uint64_t> iletilen{0};
  std::atomic<std::uint64_t> iletilen_bayt{0};  // payload bytes of those forwarded
  std::atomic<std::uint64_t> gecilen{0};  // sent after one that arrived later than it

  std::string metin() const;
};

class BozukHat {
 public:
  // Binds a socket on 127.0.0.1 for the peer and one for the target side.
  static cekirdek::Sonuc<std::unique_ptr<BozukHat>> ac(const boost::asio::ip::udp::endpoint& hedef,
                                                       const HatAyari& ayar = {});
  ~BozukHat();
  BozukHat(const BozukHat&) = delete;
  BozukHat& operator=(const BozukHat&) = delete;

  // Where the peer sends to reach the target.
  boost::asio::ip::udp::endpoint adres() const;
  // Towards the target, and back towards the peer.
  const YonSayaci& ileri() const;
  const YonSayaci& geri() const;
  // Drops every datagram of one direction (towards the peer when `geri`) that
  // arrives within the next `sure`, on top of the random loss.
  void kes(bool geri, std::chrono::microseconds sure);
  // Moves the target side to a new local port, as a NAT that maps the peer anew:
  // the target sees the peer's datagrams come from the returned address from now on.
  boost::asio::ip::udp::endpoint yeni_esleme();
  // Drops what is still held; idempotent.
  void durdur();

 private:
  struct Ic;
  struct Anahtar {
    explicit Anahtar() = default;
  };

 public:
  explicit BozukHat(Anahtar);

 private:
  std::unique_ptr<Ic> ic_;
  boost::asio::ip::udp::endpoint adres_;
  std::thread ip_;
};

}  // namespace destek
