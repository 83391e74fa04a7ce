// QUIC + TLS 1.3 transport: configurations, endpoints, connections and streams.
//
// Threads: an endpoint and every connection it serves run their protocol work on
// one strand of the caller's runtime. Every public operation may be called from any
// task or thread of that runtime; awaitable operations hop onto the strand and
// resume on the caller's executor. Handles are cheap to move; a connection is closed
// (code 0, empty reason) when its last handle, including every stream handle, goes.
// Waiting operations honour terminal cancellation (they throw operation_aborted).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::tasima {

using Adres = boost::asio::ip::udp::endpoint;

// How the transport treats the network's word that a peer is unreachable (an ICMP
// error for a packet of the connection): a connection still in its handshake ends at
// once, as a TCP connect does; an established one ends only when its peer has also
// been silent this long, which a live peer never is (both sides keep alive every
// 2 s), so a forged ICMP message cannot end a working connection.
inline constexpr std::chrono::seconds ulasilamaz_sessizligi{3};

// The transport settings shared by every configuration. Fields a test may shorten.
struct TasimaAyari {
  std::chrono::milliseconds bosta_kalma{15'000};
  std::chrono::milliseconds canli_tutma{2'000};
  std::chrono::milliseconds ilk_gidis_donus{333};
  std::uint64_t cift_akis_siniri = 100;  // concurrent bidirectional streams the peer may open
  std::uint64_t tek_akis_siniri = 100;   // concurrent unidirectional streams the peer may open
  std::uint64_t akis_penceresi = 1'250'000;
  std::uint64_t baglanti_penceresi = (1ULL << 62) - 1;
  // Bytes a connection holds that the peer has not acknowledged; writers wait above it.
  std::uint64_t gonderim_penceresi = 10'000'000;
  std::size_t alinan_datagram_tamponu = 1'250'000;
  std::size_t gonderilecek_datagram_tamponu = 1'048'576;
};

TasimaAyari tasima_ayari();

// How far an unproven peer has come in the session's handshake, as the application
// tells the transport (`Baglanti::ilerledi`): the room for unproven peers makes a peer
// that has said nothing give way before one that said its hello, and that one before
// one that sent its password message.
enum class Ilerleme : std::uint8_t { Hic, Merhaba, Parola };

// What the peer of a connection may hold until the application vouches for it
// (`Baglanti::dogrulandi`): the streams of a handshake on one stream, a small flow
// window, no datagrams. A server endpoint also keeps a room for such peers and a time
// bound on them. Without this, a stranger could keep a hundred streams of unread data
// and crowds of silent connections on the host; a viewer likewise holds a host that
// has not yet proved it knows the password to the same small limits.
struct DogrulanmamisSinir {
  std::uint64_t cift_akis = 1;                   // bidirectional streams it may open
  std::uint64_t tek_akis = 0;                    // unidirectional streams it may open
  std::uint64_t baglanti_penceresi = 64 * 1024;  // bytes it may have unread on all streams
  // The connection window once proven (never more than the configuration's).
  std::uint64_t kanitli_pencere = (1ULL << 62) - 1;
  // Unproven connections a server endpoint holds at once, in all and from one address
  // (an IPv6 peer counts by its /56, which one subscriber usually holds whole). A
  // newcomer is never refused for want of room: one connection gives way, from its own
  // address when that address has used its share, else from all. The one that goes is
  // a stalled one first (on its stage longer than `takilma` and a few round trips),
  // then the least advanced (`Ilerleme`), then the address holding most, then the
  // oldest. So a crowd of many addresses that reconnects without end, silent or stalled
  // after its hello, cannot keep a right viewer out, however far away it is: the
  // viewer moves on while the crowd stands. Each costs about 110 KiB of QUIC and TLS
  // state besides its window.
  std::size_t toplam = 128;
  std::size_t adres_basina = 16;
  std::chrono::milliseconds takilma{150};
  // While the room holds `retrysiz` or more, one address may open this many new
  // unproven connections at once and then `hiz` a second; the rest are refused.
  std::size_t patlama = 16;
  double hiz = 4.0;
  // From this many unproven connections on, a new peer first answers a Retry: one that
  // does not own its source address can then take no room at all.
  std::size_t retrysiz = 16;
  // A server connection still unproven this long after its first packet is closed,
  // whatever stage it is in (TLS, hello, password exchange, a refusal being read).
  std::chrono::milliseconds sure{10'000};
};

namespace detay {
struct TlsSunucu;
struct TlsIstemci;
class UcIc;
class BaglantiIc;
class AkisIc;
struct BaglantiTutamak;
}  // namespace detay

// Accepts any server certificate without looking at it; the TLS 1.3 handshake
// signature is still checked against the presented certificate's key, so the server
// must hold that key. Its table is also the client's signature-scheme preference.
struct HerSertifika {
  static const std::vector<std::string_view>& algoritmalar();
  static std::string metin();
};

class SunucuAyari {
 public:
  TasimaAyari tasima = tasima_ayari();
  // When set, every peer starts held to these limits (the session host sets it).
  std::optional<DogrulanmamisSinir> dogrulanmamis;
  // DER of the freshly generated self-signed certificate.
  const Baytlar& sertifika() const;
  const std::string& alpn() const;

 private:
  friend Sonuc<SunucuAyari> sunucu_ayari(std::string_view);
  friend class detay::UcIc;
  friend class detay::BaglantiIc;
  friend struct SunucuAyariDeneme;
  std::shared_ptr<const detay::TlsSunucu> tls_;
};

class IstemciAyari {
 public:
  TasimaAyari tasima = tasima_ayari();
  const std::string& alpn() const;

 private:
  friend Sonuc<IstemciAyari> istemci_ayari(std::string_view);
  friend class detay::UcIc;
  friend class detay::BaglantiIc;
  std::shared_ptr<const detay::TlsIstemci> tls_;
};

// TLS 1.3 only, one ALPN value, a new ECDSA P-256 certificate on every call.
Sonuc<SunucuAyari> sunucu_ayari(std::string_view alpn);
Sonuc<IstemciAyari> istemci_ayari(std::string_view alpn);

// For tests: a server whose handshake signature is made with a key other than its
// certificate's. Clients must refuse it.
struct SunucuAyariDeneme {
  static Sonuc<SunucuAyari> yanlis_anahtarli(std::string_view alpn);
};

// How a connection ended.
struct KapanisNedeni {
  enum class Tur {
    Uygulama,           // application close (kod, neden); `karsidan` tells who closed
    Tasima,             // transport error (kod, neden), either side
    ZamanAsimi,         // idle time-out
    DurumsuzSifirlama,  // the peer answered with a stateless reset
    Ulasilamaz,         // the network reported the peer unreachable (kod: the errno, neden: its text)
  };
  Tur tur = Tur::Uygulama;
  bool karsidan = false;
  std::uint64_t kod = 0;
  std::string neden;

  std::string metin() const;
  bool operator==(const KapanisNedeni&) const = default;
};

class Baglanti;

// Send half of a stream. Dropping it finishes the stream unless it was reset.
class GonderAkisi {
 public:
  GonderAkisi() = default;
  GonderAkisi(GonderAkisi&&) noexcept = default;
  GonderAkisi& operator=(GonderAkisi&&) noexcept;
  ~GonderAkisi();

  // Returns once every byte sits in the send buffer; waits while the connection's
  // send window is full.
  boost::asio::awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> veri);
  boost::asio::awaitable<Sonuc<void>> bitir();
  boost::asio::awaitable<Sonuc<void>> sifirla(std::uint64_t kod);
  // Higher goes first; equal priorities share the connection round-robin.
  void oncelik(int deger);
  std::int64_t kimlik() const;

 private:
  friend class Baglanti;
  friend class detay::BaglantiIc;
  std::shared_ptr<detay::BaglantiTutamak> baglanti_;
  std::shared_ptr<detay::AkisIc> ic_;
};

// Receive half of a stream. Dropping it before the end asks the peer to stop (code 0).
class AlAkisi {
 public:
  AlAkisi() = default;
  AlAkisi(AlAkisi&&) noexcept = default;
  AlAkisi& operator=(AlAkisi&&) noexcept;
  ~AlAkisi();

  // Fills the whole buffer or fails: the stream ended early, was reset, or the
  // connection was lost (data that arrived before is still delivered).
  boost::asio::awaitable<Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef);
  // At least one byte, or 0 at the end of the stream.
  boost::asio::awaitable<Sonuc<std::size_t>> biraz_oku(std::span<std::uint8_t> hedef);
  boost::asio::awaitable<Sonuc<void>> durdur(std::uint64_t kod);
  std::int64_t kimlik() const;

 private:
  friend class Baglanti;
  friend class detay::BaglantiIc;
  std::shared_ptr<detay::BaglantiTutamak> baglanti_;
  std::shared_ptr<detay::AkisIc> ic_;
};

// Both halves of one bidirectional stream, readable and writable as one.
struct CiftAkis {
  GonderAkisi gonder;
  AlAkisi al;

  boost::asio::awaitable<Sonuc<void>> tam_oku(std::span<std::uint8_t> b) { return al.tam_oku(b); }
  boost::asio::awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> b) { return gonder.hepsini_yaz(b); }
};

class Baglanti {
 public:
  Baglanti() = default;

  boost::asio::awaitable<Sonuc<CiftAkis>> cift_ac();
  boost::asio::awaitable<Sonuc<GonderAkisi>> tek_ac();
  // Fail with the close reason's text once the connection has ended.
  boost::asio::awaitable<Sonuc<CiftAkis>> cift_kabul();
  boost::asio::awaitable<Sonuc<AlAkisi>> tek_kabul();

  // Sends what is already queued, then the close; does not wait.
  void kapat(std::uint64_t kod, std::string_view neden) const;
  // The peer proved itself to the application: it gets the configuration's full
  // limits and leaves the endpoint's room for unproven peers. Nothing happens on a
  // connection that started without limits (`SunucuAyari::dogrulanmamis`, the
  // `kisit` of `baglan`).
  void dogrulandi() const;
  // The unproven peer reached `i` (never goes back); nothing happens on a proven one.
  void ilerledi(Ilerleme i) const;
  boost::asio::awaitable<KapanisNedeni> kapanis() const;
  std::optional<KapanisNedeni> kapanis_nedeni() const;

  // Unreliable datagrams. Sending queues the datagram (the oldest queued ones are
  // dropped beyond the send buffer); it fails when the peer takes none, when it is
  // larger than `azami_datagram`, or once the connection has closed.
  boost::asio::awaitable<Sonuc<void>> datagram_gonder(std::span<const std::uint8_t> veri) const;
  // The next received datagram; fails once the connection has closed and none is left.
  boost::asio::awaitable<Sonuc<Baytlar>> datagram_al() const;
  // Every received datagram queued now, oldest first (at least one; waits for it);
  // fails once the connection has closed and none is left. A reader that keeps up
  // with bursts takes them this way.
  boost::asio::awaitable<Sonuc<std::vector<Baytlar>>> datagramlari_al() const;
  // The largest datagram that fits now; none when the peer accepts no datagrams.
  std::optional<std::size_t> azami_datagram() const;

  Sure gidis_donus() const;
  // How long nothing has come from the peer (keep-alives included).
  Sure sessizlik() const;
  // Stream bytes that arrived and that no reader has taken or dropped yet. Each holds
  // connection credit: once every stream has been read or dropped this is 0, and the
  // peer again has the whole connection window.
  std::uint64_t okunmamis_bayt() const;
  // The peer's address on the path in use now.
  Adres uzak_adres() const;
  // DER of the certificate the server presented (client side; empty on the server).
  Baytlar karsi_sertifika() const;
  explicit operator bool() const { return static_cast<bool>(t_); }

 private:
  friend class Gelen;
  friend class Uc;
  friend boost::asio::awaitable<Sonuc<Baglanti>> baglan(const class Uc&, const Adres&,
                                                        std::optional<DogrulanmamisSinir>);
  friend std::array<std::uint8_t, 32> baglanti_bagi(const Baglanti&);
  boost::asio::awaitable<Sonuc<std::shared_ptr<detay::AkisIc>>> akis(bool cift, bool kabul) const;
  boost::asio::awaitable<Sonuc<CiftAkis>> cift(bool kabul) const;
  // A stream handle that keeps this connection alive.
  template <class H>
  H tutamak(std::shared_ptr<detay::AkisIc> a) const;
  std::shared_ptr<detay::BaglantiTutamak> t_;
};

// The 32-byte TLS exporter value of an established connection; both ends agree.
std::array<std::uint8_t, 32> baglanti_bagi(const Baglanti& b);

// A connection a server endpoint received, before its handshake has finished.
class Gelen {
 public:
  boost::asio::awaitable<Sonuc<Baglanti>> tamamla();
  Adres uzak_adres() const;

 private:
  friend class Uc;
  Baglanti b_;
};

// One UDP socket serving many connections.
class Uc {
 public:
  Uc() = default;

  // The next incoming connection; none once the endpoint is closed.
  boost::asio::awaitable<std::optional<Gelen>> kabul() const;
  Adres yerel_adres() const;
  // Closes every connection (code 0, empty reason) and the socket.
  void kapat() const;
  explicit operator bool() const { return static_cast<bool>(t_); }

 private:
  friend boost::asio::awaitable<Sonuc<Uc>> uc_ac(boost::asio::ip::udp::socket, std::optional<SunucuAyari>,
                                                 std::optional<IstemciAyari>);
  friend boost::asio::awaitable<Sonuc<Baglanti>> baglan(const Uc&, const Adres&, std::optional<DogrulanmamisSinir>);
  struct Tutamak;
  std::shared_ptr<Tutamak> t_;
};

// Takes an open, bound UDP socket. A server configuration makes the endpoint accept
// connections; a client configuration is the default for `baglan`.
boost::asio::awaitable<Sonuc<Uc>> uc_ac(boost::asio::ip::udp::socket soket, std::optional<SunucuAyari> sunucu,
                                        std::optional<IstemciAyari> istemci);
// A server endpoint bound to `adres`.
boost::asio::awaitable<Sonuc<Uc>> sunucu_ucu(const Adres& adres, SunucuAyari ayar);
// Takes over a bound UDP socket (from hole punching or the relay): a server endpoint
// for the session protocol when `sunucu` (its peers held to `DogrulanmamisSinir` until
// proven), else a client one. The socket is closed on any error.
boost::asio::awaitable<Sonuc<Uc>> soketten_uc(boost::asio::ip::udp::socket soket, bool sunucu);
// A client-only endpoint on "[::]:0" (IPv4 peers reachable too), else "0.0.0.0:0".
boost::asio::awaitable<Sonuc<Uc>> istemci_ucu(std::string_view alpn);
// Opens a connection with server name "pelovard" and waits for both handshakes.
// No time-out of its own: callers bound it. With `kisit` the server is held to those
// limits until `Baglanti::dogrulandi` (room and time bound do not apply to clients).
boost::asio::awaitable<Sonuc<Baglanti>> baglan(const Uc& uc, const Adres& adres,
                                               std::optional<DogrulanmamisSinir> kisit = std::nullopt);

}  // namespace cekirdek::tasima
