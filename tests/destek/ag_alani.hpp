// Network namespaces that a test creates for itself (`ip netns`), so that broadcasts
// and traffic between "machines" never leave them. Each namespace is private to one
// test process and removed (with its links) when the object goes.
//
// Code runs inside a namespace on a thread of its own: a network namespace belongs to
// a thread, and every socket stays in the namespace of the thread that opened it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "destek/surec.hpp"

namespace destek {

class AgAlanlari {
 public:
  AgAlanlari() = default;
  AgAlanlari(const AgAlanlari&) = delete;
  AgAlanlari& operator=(const AgAlanlari&) = delete;
  ~AgAlanlari() {
    for (const auto& [kisa, ad] : adlar_) calistir({"ip", "netns", "del", ad});
  }

  // Why the last step failed; empty while all went well. A test skips when a
  // namespace cannot be made at all (no privilege to do so).
  const std::string& hata() const { return hata_; }

  // A new namespace with its loopback up.
  bool ekle(const std::string& kisa) {
    static std::atomic<int> sayac{0};
    const std::string ad = "pv" + std::to_string(::getpid()) + "-" + std::to_string(sayac++) + "-" + kisa;
    if (!ip({"netns", "add", ad})) return false;
    adlar_[kisa] = ad;
    return ip({"-n", ad, "link", "set", "lo", "up"});
  }

  // A veth pair between two namespaces with one IPv4 address (with prefix) on each end.
  bool bagla(const std::string& a, const std::string& a_arayuz, const std::string& a_adres, const std::string& b,
             const std::string& b_arayuz, const std::string& b_adres) {
    return ip({"-n", ad(a), "link", "add", a_arayuz, "type", "veth", "peer", "name", b_arayuz, "netns", ad(b)}) &&
           ip({"-n", ad(a), "addr", "add", a_adres, "dev", a_arayuz}) &&
           ip({"-n", ad(b), "addr", "add", b_adres, "dev", b_arayuz}) &&
           ip({"-n", ad(a), "link", "set", a_arayuz, "up"}) && ip({"-n", ad(b), "link", "set", b_arayuz, "up"});
  }

  // `ip -n <namespace> <args...>`
  bool icinde_ip(const std::string& kisa, std::vector<std::string> args) {
    args.insert(args.begin(), {"-n", ad(kisa)});
    return ip(std::move(args));
  }

  // Runs `f` on a new thread inside the namespace.
  template <class F>
  auto icinde(const std::string& kisa, F f) {
    return std::async(std::launch::async, [yol = "/run/netns/" + ad(kisa), f = std::move(f)]() mutable {
      const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("setns " + yol);
      }
      ::close(fd);
      return f();
    });
  }

  // Turns IPv4 forwarding on or off inside a namespace (a router between two others).
  bool yonlendir(const std::string& kisa, bool acik) {
    return icinde(kisa,
                  [acik] {
                    const int fd = ::open("/proc/sys/net/ipv4/ip_forward", O_WRONLY | O_CLOEXEC);
                    if (fd < 0) return false;
                    const bool tamam = ::write(fd, acik ? "1\n" : "0\n", 2) == 2;
                    ::close(fd);
                    return tamam;
                  })
        .get();
  }

  // Two sides behind a router: namespaces "h" (host, `on`.1.2) and "v" (viewer, `on`.2.2)
  // each on a link of their own to "r", which routes between them and holds one public
  // address `on`.0.1 for the servers both sides reach. `on` is the first two octets,
  // e.g. "10.79". False with `hata()` set where a step fails; `kuruldu` stays false when
  // the namespaces themselves cannot be made (no privilege: the test skips).
  bool iki_yan(const std::string& on, bool& kuruldu) {
    kuruldu = ekle("r") && ekle("h") && ekle("v");
    return kuruldu && bagla("r", "rh", on + ".1.1/24", "h", "hr", on + ".1.2/24") &&
           bagla("r", "rv", on + ".2.1/24", "v", "vr", on + ".2.2/24") &&
           icinde_ip("r", {"addr", "add", on + ".0.1/32", "dev", "lo"}) &&
           icinde_ip("h", {"route", "add", "default", "via", on + ".1.1"}) &&
           icinde_ip("v", {"route", "add", "default", "via", on + ".2.1"});
  }

  const std::string& ad(const std::string& kisa) const { return adlar_.at(kisa); }

 private:
  bool ip(std::vector<std::string> args) {
    args.insert(args.begin(), "ip");
    const auto s = calistir(args);
    if (s.durum != 0) {
      hata_ = args[1] + " " + args[2] + ": " + (s.hata.empty() ? "ip çalıştırılamadı" : s.hata);
      return false;
    }
    return true;
  }

  std::map<std::string, std::string> adlar_;
  std::string hata_;
};

}  // namespace destek
