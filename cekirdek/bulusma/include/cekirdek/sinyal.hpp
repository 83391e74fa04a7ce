// Records of the conversation with the rendezvous server.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/kimlik.hpp"

namespace cekirdek::sinyal {

struct SinyalTurleri {
  // Host → server, first record of a registration stream.
  struct Kayit {
    std::array<std::uint8_t, 32> acik{};  // the host's Ed25519 public key
    Baytlar imza;                         // signature over the registration label and channel binding
    std::string ad;
    std::string surum;
    CEKIRDEK_KAYIT(Kayit, acik, imza, ad, surum);
  };
  // Server → host: registered under `numara`; the relay listens on port `aktarici`.
  struct Kayitli {
    std::uint32_t numara = 0;
    std::uint16_t aktarici = 0;
    CEKIRDEK_KAYIT(Kayitli, numara, aktarici);
  };
  // Server → host: a viewer looked this host up; `belirtec` names the meeting.
  struct Gelen {
    std::uint64_t belirtec = 0;
    CEKIRDEK_KAYIT(Gelen, belirtec);
  };
  // Viewer → server, first record of a lookup stream.
  struct Bul {
    std::uint32_t numara = 0;
    CEKIRDEK_KAYIT(Bul, numara);
  };
  struct Bulundu {
    std::uint64_t belirtec = 0;
    std::array<std::uint8_t, 32> acik{};
    std::string ad;
    std::uint16_t aktarici = 0;
    CEKIRDEK_KAYIT(Bulundu, belirtec, acik, ad, aktarici);
  };
  // The number cannot be put through; the text is shown to the user.
  struct Yok {
    std::string metin;
    CEKIRDEK_DEMET(Yok, metin);
  };
  // The server refuses a request; the text is shown to the user.
  struct Hata {
    std::string metin;
    CEKIRDEK_DEMET(Hata, metin);
  };
  // Main window → server, first record of a presence stream.
  struct Durum {
    std::vector<std::uint32_t> numaralar;
    CEKIRDEK_KAYIT(Durum, numaralar);
  };
  // One flag per number of the query, in its order: true when online.
  struct Durumlar {
    std::vector<bool> cevrimici;
    CEKIRDEK_DEMET(Durumlar, cevrimici);
  };
};

struct Sinyal : SinyalTurleri,
                std::variant<SinyalTurleri::Kayit, SinyalTurleri::Kayitli, SinyalTurleri::Gelen, SinyalTurleri::Bul,
                             SinyalTurleri::Bulundu, SinyalTurleri::Yok, SinyalTurleri::Hata, SinyalTurleri::Durum,
                             SinyalTurleri::Durumlar> {
  using variant::variant;
};

using Adres = boost::asio::ip::udp::endpoint;

// ---------------------------------------------------------------- server address

// The configured server text as one socket address: "10.0.0.5:9000" and
// "[2001:db8::1]:7070" as they stand; a name without port gets 7070; names are
// resolved on a blocking thread, IPv4 answers preferred.
boost::asio::awaitable<Sonuc<Adres>> sunucu_coz(std::string metin);
// The resolver's answers with every IPv4 address first, each family in its order.
std::vector<Adres> ipv4_once(std::vector<Adres> adresler);

// ---------------------------------------------------------------- relay datagrams
//
// All integers big-endian; the token `belirtec` names one viewer-to-host meeting.
//   PVRL role token          13 bytes, either side → relay: register this socket
//   PVRK token               12 bytes, relay → side: registration received
//   PVKA token 4|6 addr port 19 or 31 bytes, relay → side: the other side's address
//   PVDP token kind          13 bytes, hole punching between the sides

enum class Rol : std::uint8_t { host = 0x48, goruntuleyici = 0x56 };

enum class DelikTuru : std::uint8_t { yokla = 0x3F, cevap = 0x21, dogrudan = 0x3D, aktarici = 0x7E };

inline constexpr std::size_t pvrl_boyu = 13;
inline constexpr std::size_t pvrk_boyu = 12;
inline constexpr std::size_t pvka4_boyu = 19;
inline constexpr std::size_t pvka6_boyu = 31;
inline constexpr std::size_t pvdp_boyu = 13;

Baytlar pvrl(Rol rol, std::uint64_t belirtec);
Baytlar pvrk(std::uint64_t belirtec);
Baytlar pvka(std::uint64_t belirtec, const Adres& karsi);
Baytlar pvdp(std::uint64_t belirtec, DelikTuru tur);

struct AktariciKaydi {
  Rol rol;
  std::uint64_t belirtec;
  bool operator==(const AktariciKaydi&) const = default;
};
// A "PVRL" datagram of exactly 13 bytes with a known role byte.
std::optional<AktariciKaydi> pvrl_coz(std::span<const std::uint8_t> d);
// The relay's "PVKA" reply for this token; every malformed reply is no answer.
std::optional<Adres> karsi_coz(std::span<const std::uint8_t> d, std::uint64_t belirtec);
// The kind byte of a 13-byte "PVDP" datagram carrying this token, any byte value.
std::optional<std::uint8_t> pvdp_coz(std::span<const std::uint8_t> d, std::uint64_t belirtec);

// Exact sender match: family, address and port, and for IPv6 also flow
// information and scope identifier.
bool ayni_gonderen(const Adres& a, const Adres& b);

// ---------------------------------------------------------------- relay and punching

// An operating-system UDP socket in non-blocking mode, owned and closed by this
// handle; `birak` hands the descriptor on (to a QUIC endpoint).
class Soket {
 public:
  Soket() = default;
  explicit Soket(int fd) : fd_(fd) {}
  Soket(Soket&& o) noexcept : fd_(o.birak()) {}
  Soket& operator=(Soket&& o) noexcept;
  Soket(const Soket&) = delete;
  Soket& operator=(const Soket&) = delete;
  ~Soket();

  int fd() const { return fd_; }
  int birak() noexcept {
    const int f = fd_;
    fd_ = -1;
    return f;
  }
  explicit operator bool() const { return fd_ >= 0; }
  // The address the socket is bound to.
  Sonuc<Adres> yerel_adres() const;

 private:
  int fd_ = -1;
};

struct DelikSonucu {
  Soket soket;
  // The other side's address when the viewer confirmed a direct path; absent means
  // the relay carries the session (the host never gets one).
  std::optional<Adres> karsi;
};

// Registers a fresh UDP socket with the relay for the meeting `belirtec` and, unless
// `PELOVARD_DELIK_YOK` is set (any value, even empty), learns the other side's
// address and tries to punch a direct path to it. Fails only when the socket cannot
// be bound, a registration send fails, the relay stays silent for 6 s, or a receive
// fails while waiting for the other side's address.
boost::asio::awaitable<Sonuc<DelikSonucu>> aktarici_ve_delik(Adres aktarici, std::uint64_t belirtec, Rol rol);

// The same with the environment already read: `delik_yok` stops after registration.
boost::asio::awaitable<Sonuc<DelikSonucu>> aktarici_ve_delik(Adres aktarici, std::uint64_t belirtec, Rol rol,
                                                             bool delik_yok);

// The first step alone: a socket bound to the relay's family, registered under the
// token (sent every 250 ms until "PVRK" comes back, for at most 6 s).
boost::asio::awaitable<Sonuc<boost::asio::ip::udp::socket>> aktarici_soketi(Adres aktarici, std::uint64_t belirtec,
                                                                            Rol rol);

// ---------------------------------------------------------------- rendezvous exchanges
//
// Each runs on a QUIC connection of its own to the server (ALPN "pelovard-sinyal/1")
// and one bidirectional stream the client opens. Connecting is bounded by 8 s; the
// lookup and the presence check also wait at most 8 s for their answer.

inline constexpr std::chrono::seconds sinyal_baglanti_siniri{8};
inline constexpr std::chrono::seconds sinyal_yanit_siniri{8};

// What registration learned: the number the server assigned and its relay's address.
struct HostKaydi {
  std::uint32_t numara = 0;
  Adres aktarici;
};

// A viewer looked this host up: meet it at the relay under `belirtec`.
struct GelenIstek {
  std::uint64_t belirtec = 0;
  Adres aktarici;
};

// Registers the host and keeps the registration: `kayitli` runs once the server
// accepted it, `gelen` for every announced viewer (the caller queues them; it must not
// block). Ends only with the error that ended the registration: "sunucuya
// ulaşılamadı", the server's `Hata` text, "beklenmeyen yanıt: {}" for any other first
// answer, or the transport's text when the stream or connection ends.
boost::asio::awaitable<Hata> host_kaydi(Adres sunucu, const kimlik::Kimlik& kimlik, std::string ad,
                                        std::function<void(const HostKaydi&)> kayitli,
                                        std::function<void(const GelenIstek&)> gelen);

// The server's `Bulundu` for a number; its `Yok` or `Hata` text as the error.
boost::asio::awaitable<Sonuc<SinyalTurleri::Bulundu>> bul(Adres sunucu, std::uint32_t numara);

// One flag per number, true when that host is online.
boost::asio::awaitable<Sonuc<std::vector<bool>>> durumlar(Adres sunucu, std::vector<std::uint32_t> numaralar);

// The 47 bytes a host signs to register: the registration label and the channel
// binding of this very connection.
Baytlar kayit_mesaji(std::span<const std::uint8_t, 32> baglanti_bagi);

}  // namespace cekirdek::sinyal
