// A stand-in for the rendezvous server on our QUIC transport (ALPN
// "pelovard-sinyal/1"), for tests on one machine.
//
// Each client connection carries one request on one bidirectional stream:
// - Kayit: the signature over the registration label and this connection's channel
//   binding is verified; the host gets `Kayitli` with its number (the one its key
//   derives, unless the settings fix another) and the relay port, and stays
//   registered until its stream or connection ends.
// - Bul: for a registered number a fresh token goes to the host as `Gelen` first,
//   then to the viewer in `Bulundu`; otherwise `Yok`.
// - Durum: `Durumlar` with one flag per number.
// Everything it sees is logged as one JSON object per line.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "cekirdek/hata.hpp"

namespace ciftler {

struct SinyalAyari {
  boost::asio::ip::udp::endpoint adres{boost::asio::ip::make_address("127.0.0.1"), 0};
  std::uint16_t aktarici_portu = 0;     // announced in Kayitli and Bulundu
  std::optional<std::string> hata;      // answer every request with this `Hata`
  bool sessiz = false;                  // take requests but never answer
  bool host_dusur = false;              // close a host's connection right after `Kayitli`
  bool kayda_yok = false;               // answer registrations with `Yok` (an unexpected answer)
  std::optional<std::uint32_t> numara;  // assign this number to every host
  std::optional<std::size_t> kisa_durum;  // answer presence with at most this many flags
  std::FILE* gunluk = nullptr;          // also write the log lines here (flushed per line)
};

class SinyalSunucusu {
 public:
  // Opens the endpoint on a thread of its own, which starts in the calling thread's
  // network namespace.
  static cekirdek::Sonuc<std::unique_ptr<SinyalSunucusu>> ac(SinyalAyari ayar);
  ~SinyalSunucusu();
  SinyalSunucusu(const SinyalSunucusu&) = delete;
  SinyalSunucusu& operator=(const SinyalSunucusu&) = delete;

  boost::asio::ip::udp::endpoint adres() const { return adres_; }
  std::vector<nlohmann::ordered_json> olaylar() const;
  std::size_t say(std::string_view olay) const;

  struct Ic;

 private:
  struct Anahtar {};

 public:
  SinyalSunucusu(Anahtar, std::shared_ptr<Ic> ic);

 private:
  std::shared_ptr<Ic> ic_;
  boost::asio::ip::udp::endpoint adres_;
  std::thread is_;
};

}  // namespace ciftler
