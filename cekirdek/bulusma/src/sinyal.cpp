// Server address resolution and the relay's datagram formats.
#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/sinyal.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/sabitler.hpp"

namespace cekirdek::sinyal {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// All tags are four bytes long, and the parsers below rely on it through fixed offsets: the token
// starts at byte 4, except in PVRL, where the role takes that byte and the token starts at 5.
constexpr std::string_view sihir_pvrl = "PVRL";
constexpr std::string_view sihir_pvrk = "PVRK";
constexpr std::string_view sihir_pvka = "PVKA";
constexpr std::string_view sihir_pvdp = "PVDP";

void sihir_ekle(Baytlar& b, std::string_view sihir) {
  b.insert(b.end(), sihir.begin(), sihir.end());
}

void belirtec_ekle(Baytlar& b, std::uint64_t belirtec) {
  // Most significant byte first, whatever the machine's own order: 0x0102030405060708 goes out as
  // 01, 02 and so on to 08. belirtec_oku is the exact reverse.
  for (int i = 7; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(belirtec >> (8 * i)));
}

bool sihirli(std::span<const std::uint8_t> d, std::string_view sihir) {
  // The length test comes first, as std::equal would otherwise read past the end of a short
  // datagram.
  return d.size() >= sihir.size() && std::equal(sihir.begin(), sihir.end(), d.begin(), [](char a, std::uint8_t b) {
           return static_cast<std::uint8_t>(a) == b;
         });
}

// Reads eight bytes without checking, so callers must test the datagram's length beforehand.
std::uint64_t belirtec_oku(std::span<const std::uint8_t> d) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | d[i];
  return v;
}

// Digits only, like a port in a socket address text.
std::optional<std::uint16_t> port_coz(std::string_view s) {
  // Five digits at most keep the value under 100000, so from_chars cannot overflow and its result
  // needs no check. "00080" gives 80, "000080" is refused and "70000" falls to the range test
  // below.
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  unsigned v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

// "a.b.c.d:port" or "[v6]:port"; nothing else.
std::optional<Adres> soket_adresi_coz(std::string_view s) {
  boost::system::error_code ec;
  if (!s.empty() && s.front() == '[') {
    const auto kapa = s.find("]:");
    if (kapa == std::string_view::npos) return std::nullopt;
    // For "[::1]:5000" `kapa` is 4, so the address is the three characters from 1 and the port
    // starts at 6.
    const auto adres = asio::ip::make_address_v6(std::string(s.substr(1, kapa - 1)), ec);
    const auto port = port_coz(s.substr(kapa + 2));
    if (ec || !port) return std::nullopt;
    return Adres(adres, *port);
  }
  const auto iki = s.rfind(':');
  if (iki == std::string_view::npos) return std::nullopt;
  // A host name or an IPv6 address without brackets fails here, which leaves the text to the
  // resolver path in sunucu_coz.
  const auto adres = asio::ip::make_address_v4(std::string(s.substr(0, iki)), ec);
  const auto port = port_coz(s.substr(iki + 1));
  if (ec || !port) return std::nullopt;
  return Adres(adres, *port);
}

}  // namespace

std::vector<Adres> ipv4_once(std::vector<Adres> adresler) {
  // Stable, so the resolver's own order of preference survives within each family: v6a, v4a, v6b,
  // v4b becomes v4a, v4b, v6a, v6b.
  std::stable_partition(adresler.begin(), adresler.end(), [](const Adres& a) { return a.address().is_v4(); });
  return adresler;
}

asio::awaitable<Sonuc<Adres>> sunucu_coz(std::string metin) {
  // A literal address is returned at once, without any lookup.
  if (auto a = soket_adresi_coz(metin)) co_return *a;
  // The default port is added only if there is no colon at all, so the split at the last colon
  // below always finds one.
  if (metin.find(':') == std::string::npos) metin += fmt::format(":{}", sabitler::varsayilan_port);

  const auto iki = metin.rfind(':');
  const std::string ad = metin.substr(0, iki);
  const std::string port = metin.substr(iki + 1);
  // Checked before the lookup because the resolver would also take service names: "host:http" is
  // refused here.
  if (!port_coz(port)) co_return hata("geçersiz port: {}", metin);

  // The resolver runs the system's lookup on a thread of its own, off the runtime.
  udp::resolver cozucu(co_await asio::this_coro::executor);
  auto [ec, sonuclar] = co_await cozucu.async_resolve(ad, port, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return hata("{}", cekirdek::sistem_hatasi(ec));
  std::vector<Adres> adresler;
  for (const auto& s : sonuclar) adresler.push_back(s.endpoint());
  adresler = ipv4_once(std::move(adresler));
  if (adresler.empty()) co_return hata("{} çözülemedi", metin);
  co_return adresler.front();
}

// ---------------------------------------------------------------- datagrams

Baytlar pvrl(Rol rol, std::uint64_t belirtec) {
  Baytlar b;
  sihir_ekle(b, sihir_pvrl);
  // Layout: tag 0-3, role 4, token 5-12, 13 bytes in all.
  b.push_back(static_cast<std::uint8_t>(rol));
  belirtec_ekle(b, belirtec);
  return b;
}

// Tag and token only, 12 bytes. The registering side builds the same bytes and compares the whole
// datagram with them.
Baytlar pvrk(std::uint64_t belirtec) {
  Baytlar b;
  sihir_ekle(b, sihir_pvrk);
  belirtec_ekle(b, belirtec);
  return b;
}

Baytlar pvka(std::uint64_t belirtec, const Adres& karsi) {
  Baytlar b;
  sihir_ekle(b, sihir_pvka);
  belirtec_ekle(b, belirtec);
  if (karsi.address().is_v4()) {
    // Byte 12 names the address family and so fixes the length: 19 bytes in all for IPv4, 31 for
    // IPv6.
    b.push_back(4);
    const auto baytlar = karsi.address().to_v4().to_bytes();
    b.insert(b.end(), baytlar.begin(), baytlar.end());
  } else {
    b.push_back(6);
    const auto baytlar = karsi.address().to_v6().to_bytes();
    b.insert(b.end(), baytlar.begin(), baytlar.end());
  }
  // The port goes high byte first: 5000 is 0x1388 and is sent as 0x13, 0x88.
  b.push_back(static_cast<std::uint8_t>(karsi.port() >> 8));
  b.push_back(static_cast<std::uint8_t>(karsi.port()));
  return b;
}

Baytlar pvdp(std::uint64_t belirtec, DelikTuru tur) {
  Baytlar b;
  sihir_ekle(b, sihir_pvdp);
  belirtec_ekle(b, belirtec);
  b.push_back(static_cast<std::uint8_t>(tur));
  return b;
}

std::optional<AktariciKaydi> pvrl_coz(std::span<const std::uint8_t> d) {
  if (d.size() != pvrl_boyu || !sihirli(d, sihir_pvrl)) return std::nullopt;
  // Only the two known roles pass, so the cast below always yields a real enumerator.
  if (d[4] != static_cast<std::uint8_t>(Rol::host) && d[4] != static_cast<std::uint8_t>(Rol::goruntuleyici)) {
    return std::nullopt;
  }
  return AktariciKaydi{static_cast<Rol>(d[4]), belirtec_oku(d.subspan(5))};
}

std::optional<Adres> karsi_coz(std::span<const std::uint8_t> d, std::uint64_t belirtec) {
  // Fifteen bytes are enough to read the token and the family byte at 12. The exact length is
  // tested per family before the address and port are touched.
  if (d.size() < 15 || !sihirli(d, sihir_pvka) || belirtec_oku(d.subspan(4)) != belirtec) return std::nullopt;
  const auto port = [&](std::size_t i) { return static_cast<std::uint16_t>((d[i] << 8) | d[i + 1]); };
  if (d[12] == 4 && d.size() == pvka4_boyu) {
    asio::ip::address_v4::bytes_type a;
    std::copy_n(d.begin() + 13, a.size(), a.begin());
    // The IPv4 address fills bytes 13-16 and the port 17-18; for IPv6 they are 13-28 and 29-30.
    return Adres(asio::ip::address_v4(a), port(17));
  }
  if (d[12] == 6 && d.size() == pvka6_boyu) {
    asio::ip::address_v6::bytes_type a;
    std::copy_n(d.begin() + 13, a.size(), a.begin());
    return Adres(asio::ip::address_v6(a), port(29));
  }
  return std::nullopt;
}

std::optional<std::uint8_t> pvdp_coz(std::span<const std::uint8_t> d, std::uint64_t belirtec) {
  if (d.size() != pvdp_boyu || !sihirli(d, sihir_pvdp) || belirtec_oku(d.subspan(4)) != belirtec) return std::nullopt;
  // The kind is passed on as a raw byte, not checked against DelikTuru, so callers must expect
  // values that match no enumerator.
  return d[12];
}

// Families must match first, so an IPv4 address and its IPv4-mapped IPv6 form count as different
// senders. For IPv6 the flow label and the scope must agree as well.
bool ayni_gonderen(const Adres& a, const Adres& b) {
  const auto* x = a.data();
  const auto* y = b.data();
  if (x->sa_family != y->sa_family) return false;
  if (x->sa_family == AF_INET) {
    const auto* p = reinterpret_cast<const sockaddr_in*>(x);
    const auto* q = reinterpret_cast<const sockaddr_in*>(y);
    return p->sin_port == q->sin_port && p->sin_addr.s_addr == q->sin_addr.s_addr;
  }
  if (x->sa_family == AF_INET6) {
    const auto* p = reinterpret_cast<const sockaddr_in6*>(x);
    const auto* q = reinterpret_cast<const sockaddr_in6*>(y);
    return p->sin6_port == q->sin6_port && p->sin6_flowinfo == q->sin6_flowinfo &&
           p->sin6_scope_id == q->sin6_scope_id && std::memcmp(&p->sin6_addr, &q->sin6_addr, sizeof p->sin6_addr) == 0;
  }
  return false;
}

// ---------------------------------------------------------------- socket handle

Soket& Soket::operator=(Soket&& o) noexcept {
  // Self-assignment must be skipped: it would close the very descriptor that is to be kept.
  // Otherwise the old one is closed first, so it does not leak.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.birak();
  }
  return *this;
}

Soket::~Soket() {
  if (fd_ >= 0) ::close(fd_);
}

Sonuc<Adres> Soket::yerel_adres() const {
  Adres a;
  // getsockname takes the room available in `boy` and leaves the real length there; resize then
  // fits the endpoint to the family that came back.
  socklen_t boy = static_cast<socklen_t>(a.capacity());
  if (::getsockname(fd_, a.data(), &boy) != 0) return hata("{}", std::strerror(errno));
  a.resize(boy);
  return a;
}

}  // namespace cekirdek::sinyal
