// Local-network discovery over UDP broadcast to port 7071.
//
//   "PVRD?123456789"   is the host with this number here?
//   "PVRD?@ofis"       is the host with this alias here? (alias trimmed, lower case)
//   "PVRD?*"           every host that allows listing, answer
//   "PVRD!n;port;name" the answer, sent back to the asker; the asker pairs the
//                      answer's source address with the port in the text
//
// Each operation is one task with a socket of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "cekirdek/hata.hpp"

namespace cekirdek::kesif {

using Adres = boost::asio::ip::udp::endpoint;

// Names in answers are cut to this many Unicode scalar values.
inline constexpr std::size_t ad_siniri = 64;
// Queries and answers are read into a buffer of this size; longer ones are cut. An
// answer with a name of 64 four-byte characters needs about 280 bytes.
inline constexpr std::size_t tampon_boyu = 512;

struct Yanit {
  std::uint32_t numara = 0;
  std::uint16_t port = 0;
  std::string ad;
  bool operator==(const Yanit&) const = default;
};

// A host found on the local network: its number, the answer's source address with
// the answered port, and its name.
struct Bulunan {
  std::uint32_t numara = 0;
  Adres adres;
  std::string ad;
  bool operator==(const Bulunan&) const = default;
};

// The host's alias, which the application may change at any time. An empty alias
// counts as none.
struct TakmaAd {
  std::mutex kilit;
  std::optional<std::string> ad;
};

// How often the responder answers one source address: a burst of `yigin` answers,
// then one per `aralik`. An answer is many times the size of a query, and a query's
// source address can be forged: without a bound the responder would flood whoever an
// attacker names. Searches and scans ask every 200 or 300 ms, so askers behind one
// address are still answered at full rate.
struct YanitSiniri {
  std::size_t yigin = 32;
  std::chrono::milliseconds aralik{200};
  std::size_t azami_kaynak = 1024;  // sources remembered at once; beyond, a new one waits
};

// Per-source token buckets, in the time the caller gives. Not thread-safe.
class KaynakSiniri {
 public:
  using An = std::chrono::steady_clock::time_point;
  explicit KaynakSiniri(YanitSiniri s = {}) : s_(s) {}
  // Whether `kaynak` may have an answer at `simdi`; takes it from its budget when so.
  bool izin(const boost::asio::ip::address& kaynak, An simdi);

 private:
  YanitSiniri s_;
  // When each source's budget is whole again (the bucket as one instant); a source
  // whose instant has passed has its full burst and may be forgotten.
  std::unordered_map<std::string, An> dolu_;
};

// "PVRD!{numara};{port};{ad}" with every ';' taken out of the name and the name cut
// to its first 64 scalar values.
std::string yanit(std::uint32_t numara, std::uint16_t port, std::string_view ad);
// Reads an answer; anything malformed is no answer.
std::optional<Yanit> yanit_coz(std::string_view metin);

// The alias as the searching side sends it: white space trimmed, lower case.
std::string takma_ad_bicimi(std::string_view ad);

// The host's responder on 0.0.0.0:7071. Runs until a receive error (or cancellation)
// ends it and returns that error. A source over its `sinir` is not answered.
boost::asio::awaitable<Hata> yanitla(std::uint32_t numara, std::uint16_t port, std::string ad,
                                     std::shared_ptr<TakmaAd> takma_ad, bool listeye_izin, YanitSiniri sinir = {});

// Searches for one host for `sure`, querying `hedef` every 200 ms. Nothing found is
// not an error; failing to bind, to allow broadcast or to send is.
boost::asio::awaitable<Sonuc<std::optional<Bulunan>>> ara_hedefe(std::uint32_t numara, Adres hedef,
                                                                 std::chrono::milliseconds sure);
boost::asio::awaitable<Sonuc<std::optional<Bulunan>>> ara_ad_hedefe(std::string_view takma_ad, Adres hedef,
                                                                    std::chrono::milliseconds sure);
// Every host that answers a scan within `sure` (query every 300 ms), sorted by name.
boost::asio::awaitable<Sonuc<std::vector<Bulunan>>> tara_hedefe(Adres hedef, std::chrono::milliseconds sure);

}  // namespace cekirdek::kesif
