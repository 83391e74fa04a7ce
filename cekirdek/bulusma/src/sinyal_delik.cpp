// One meeting at the relay: registration, the other side's address, hole punching.
#include <algorithm>
#include <cstdlib>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/sinyal.hpp"
#include "udp_al.hpp"

namespace cekirdek::sinyal {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using detay::udp_al;
using detay::uyu;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kayit_penceresi = 6s;
constexpr auto kayit_araligi = 250ms;
constexpr auto host_karsi_beklemesi = 4s;
constexpr auto goruntuleyici_karsi_beklemesi = 800ms;
constexpr auto karsi_dilimi = 200ms;
constexpr auto delik_penceresi = 1s;
constexpr auto yoklama_araligi = 40ms;
// The verdict may be lost like any datagram, so it is sent in several copies.
constexpr auto karar_beklemesi = 30ms;
constexpr int karar_kopyasi = 3;
// Receive buffers: the acknowledgement is 12 bytes, anything else fits a path MTU.
constexpr std::size_t kayit_tamponu = 64;
constexpr std::size_t delik_tamponu = 1500;

std::string metin(const boost::system::error_code& ec) {
  return cekirdek::sistem_hatasi(ec);
}

// Send errors are dropped on purpose: a failed send counts as a lost datagram, and whatever goes
// through here is sent repeatedly.
void gonder(udp::socket& s, const Baytlar& d, const Adres& hedef) {
  boost::system::error_code yok_sayilan;
  s.send_to(asio::buffer(d), hedef, 0, yok_sayilan);
}

Sonuc<DelikSonucu> teslim(udp::socket s, std::optional<Adres> karsi) {
  boost::system::error_code ec;
  // Once released, the descriptor is out of Asio's hands, so non-blocking mode is set on the
  // descriptor itself. On an error before the release `s` still owns and closes it; afterwards
  // Soket does.
  s.native_non_blocking(true, ec);
  if (ec) return hata("{}", metin(ec));
  const int fd = s.release(ec);
  if (ec) return hata("{}", metin(ec));
  return DelikSonucu{Soket(fd), karsi};
}

std::span<const std::uint8_t> ilk(const std::vector<std::uint8_t>& t, std::size_t n) {
  // Clipped to the buffer, so a reported length larger than it cannot lead outside.
  return std::span(t).first(std::min(n, t.size()));
}

}  // namespace

asio::awaitable<Sonuc<udp::socket>> aktarici_soketi(Adres aktarici, std::uint64_t belirtec, Rol rol) {
  const auto ex = co_await asio::this_coro::executor;
  udp::socket s(ex);
  boost::system::error_code ec;
  // The socket takes the relay's address family, as it could not send to the relay otherwise.
  const udp protokol = aktarici.address().is_v6() ? udp::v6() : udp::v4();
  s.open(protokol, ec);
  if (!ec) s.bind(Adres(protokol, 0), ec);
  if (!ec) s.non_blocking(true, ec);
  if (ec) co_return hata("{}", metin(ec));

  asio::steady_timer saat(ex);
  const Baytlar kayit = pvrl(rol, belirtec);
  const Baytlar beklenen = pvrk(belirtec);
  std::vector<std::uint8_t> tampon(kayit_tamponu);
  const auto son = steady_clock::now() + kayit_penceresi;
  // Sends keep a steady 250 ms cadence from the first one, so a slow wake-up does not
  // cost a registration datagram.
  auto sonraki = steady_clock::now();
  for (;;) {
    if (steady_clock::now() >= son) co_return hata("aktarıcıya bağlanılamadı (UDP {} kapalı olabilir)", aktarici.port());
    s.send_to(asio::buffer(kayit), aktarici, 0, ec);
    // Unlike the sends made through gonder later on, a failed registration send ends the attempt
    // at once.
    if (ec) co_return hata("{}", metin(ec));
    // Send times are reckoned from the schedule, not from the wake-up: woken at 260 ms, the next
    // send is still due at 500, not 510. After a long stall max() moves the schedule up to the
    // present, so missed sends do not go out in a burst.
    sonraki = std::max(sonraki + kayit_araligi, steady_clock::now());
    const auto bekle = std::min(sonraki, son);
    for (;;) {
      auto r = co_await udp_al(s, saat, tampon, bekle);
      if (!r) {
        co_await uyu(saat, bekle);  // a failing receive would otherwise spin
        break;
      }
      if (!*r) break;
      // Both the sender and all bytes must match. Anything else is ignored and the wait goes on to
      // the same instant, without an extra registration.
      if (ayni_gonderen((*r)->gonderen, aktarici) && std::ranges::equal(ilk(tampon, (*r)->boy), beklenen)) {
        co_return std::move(s);
      }
    }
  }
}

asio::awaitable<Sonuc<DelikSonucu>> aktarici_ve_delik(Adres aktarici, std::uint64_t belirtec, Rol rol) {
  // The variable's mere presence turns punching off; even an empty value does.
  co_return co_await aktarici_ve_delik(aktarici, belirtec, rol, std::getenv("PELOVARD_DELIK_YOK") != nullptr);
}

asio::awaitable<Sonuc<DelikSonucu>> aktarici_ve_delik(Adres aktarici, std::uint64_t belirtec, Rol rol, bool delik_yok) {
  auto kayitli = co_await aktarici_soketi(aktarici, belirtec, rol);
  if (!kayitli) co_return hata(kayitli.error());
  udp::socket s = std::move(*kayitli);
  if (delik_yok) co_return teslim(std::move(s), std::nullopt);

  const bool host = rol == Rol::host;
  asio::steady_timer saat(s.get_executor());
  std::vector<std::uint8_t> tampon(delik_tamponu);
  const Baytlar kayit = pvrl(rol, belirtec);

  // The other side's address as the relay sees it.
  std::optional<Adres> karsi;
  const auto karsi_sonu = steady_clock::now() + (host ? host_karsi_beklemesi : goruntuleyici_karsi_beklemesi);
  while (!karsi && steady_clock::now() < karsi_sonu) {
    // Waits in slices of 200 ms, and each silent one repeats the registration. In the viewer's 800
    // ms that makes three repeats, at about 200, 400 and 600 ms, since none is sent once the time
    // is up.
    auto r = co_await udp_al(s, saat, tampon, std::min(karsi_sonu, steady_clock::now() + karsi_dilimi));
    // A receive error ends the meeting here, whereas the punching loop below sleeps it off.
    if (!r) co_return hata(r.error());
    if (!*r) {
      if (steady_clock::now() < karsi_sonu) gonder(s, kayit, aktarici);
      continue;
    }
    // A relay datagram that does not parse or carries another token leaves `karsi` empty, and the
    // loop continues.
    if (ayni_gonderen((*r)->gonderen, aktarici)) karsi = karsi_coz(ilk(tampon, (*r)->boy), belirtec);
  }
  // Not learning the address is no failure: the registered socket is handed over without a direct
  // peer.
  if (!karsi) co_return teslim(std::move(s), std::nullopt);

  // Punching: both sides probe; the viewer decides.
  const Baytlar yoklama = pvdp(belirtec, DelikTuru::yokla);
  const Baytlar cevap = pvdp(belirtec, DelikTuru::cevap);
  bool dogrudan = false;
  const auto delik_sonu = steady_clock::now() + delik_penceresi;
  auto yoklama_zamani = steady_clock::now();
  while (!dogrudan && steady_clock::now() < delik_sonu) {
    // The first probe leaves at once, later ones 40 ms after the last, about 25 in the one-second
    // window. Datagrams that arrive in between do not hasten them.
    if (steady_clock::now() >= yoklama_zamani) {
      gonder(s, yoklama, *karsi);
      yoklama_zamani = steady_clock::now() + yoklama_araligi;
    }
    const auto bekle = std::min(delik_sonu, yoklama_zamani);
    auto r = co_await udp_al(s, saat, tampon, bekle);
    if (!r) {
      co_await uyu(saat, bekle);
      continue;
    }
    if (!*r) continue;
    const auto& [boy, gonderen] = **r;
    const bool karsidan = ayni_gonderen(gonderen, *karsi);
    // Verdicts and the viewer's traffic count only from the other side or the relay:
    // anyone else who learned the token must not end the host's punching.
    const bool bilinen = karsidan || ayni_gonderen(gonderen, aktarici);
    if (const auto tur = pvdp_coz(ilk(tampon, boy), belirtec)) {
      if (*tur == static_cast<std::uint8_t>(DelikTuru::yokla) && karsidan) {
        // Both roles answer probes, but only to the address the relay named.
        gonder(s, cevap, gonderen);
      } else if (*tur == static_cast<std::uint8_t>(DelikTuru::cevap) && karsidan && !host) {
        // An answer shows that the path works both ways: the probe got there and the reply came
        // back. Only the viewer draws this conclusion, so for the host `dogrudan` stays false.
        dogrudan = true;
      } else if ((*tur == static_cast<std::uint8_t>(DelikTuru::dogrudan) ||
                  *tur == static_cast<std::uint8_t>(DelikTuru::aktarici)) &&
                 host && bilinen) {
        // Either verdict ends the host's punching with the same result; the host hands over no
        // peer address whichever path was chosen.
        co_return teslim(std::move(s), std::nullopt);
      }
    } else if (host && boy > pvdp_boyu && bilinen) {
      // The viewer's QUIC traffic has begun; this first packet is given up.
      co_return teslim(std::move(s), std::nullopt);
    }
  }
  // With no verdict within the window the host still succeeds and hands over its socket.
  if (host) co_return teslim(std::move(s), std::nullopt);

  const Baytlar karar = pvdp(belirtec, dogrudan ? DelikTuru::dogrudan : DelikTuru::aktarici);
  // The verdict travels along the path it names, to the peer if direct and to the relay otherwise.
  for (int i = 0; i < karar_kopyasi; ++i) gonder(s, karar, dogrudan ? *karsi : aktarici);
  co_await uyu(saat, steady_clock::now() + karar_beklemesi);
  // Only here is a peer address handed over; an empty one tells the caller that no direct path was
  // found.
  co_return teslim(std::move(s), dogrudan ? karsi : std::nullopt);
}

}  // namespace cekirdek::sinyal
