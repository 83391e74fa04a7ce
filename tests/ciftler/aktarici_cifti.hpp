// A stand-in for the relay of the rendezvous server, for tests on one machine.
//
// Plain UDP: a "PVRL" registration is answered with "PVRK"; once both sides of a
// token have registered, each registration also tells both sides the other's
// address with "PVKA"; every other datagram from a registered side goes to the other
// side of its pair. Everything it sees is logged as one JSON object per line.
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "cekirdek/hata.hpp"

namespace ciftler {

struct AktariciAyari {
  boost::asio::ip::udp::endpoint adres{boost::asio::ip::make_address("127.0.0.1"), 0};
  bool sessiz = false;          // answer and forward nothing, only log
  bool pvka_yok = false;        // never tell the sides each other's address
  std::FILE* gunluk = nullptr;  // also write the log lines here (flushed per line)
};

class Aktarici {
 public:
  // Binds on the calling thread (so in its network namespace) and serves on a
  // thread of its own until destroyed.
  static cekirdek::Sonuc<std::unique_ptr<Aktarici>> ac(AktariciAyari ayar);
  ~Aktarici();
  Aktarici(const Aktarici&) = delete;
  Aktarici& operator=(const Aktarici&) = delete;

  boost::asio::ip::udp::endpoint adres() const { return adres_; }
  // The log so far.
  std::vector<nlohmann::ordered_json> olaylar() const;
  // How many logged events have this "olay" value.
  std::size_t say(std::string_view olay) const;

  struct Ic;

 private:
  struct Anahtar {};

 public:
  Aktarici(Anahtar, std::unique_ptr<Ic> ic);

 private:
  std::unique_ptr<Ic> ic_;
  boost::asio::ip::udp::endpoint adres_;
  std::thread is_;
};

// "a.b.c.d:port" / "[v6]:port"
std::string adres_metni(const boost::asio::ip::udp::endpoint& a);

}  // namespace ciftler
