/*
 * Runs a small UDP relay on one io thread: it binds the socket, starts the receive coroutine and
 * sorts each datagram into a registration or something to forward. Registrations fill two tables,
 * one from token to both endpoints and one from sender to token; forwarding reads the second to
 * find the pair and the first to find the other side. Only the io thread touches these tables, so
 * they have no lock. The log is what callers on other threads read.
 */
#include "ciftler/aktarici_cifti.hpp"

#include <map>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/sinyal.hpp"
#include "ciftler/gunluk.hpp"

namespace ciftler {

namespace asio = boost::asio;
using asio::ip::udp;
using json = nlohmann::ordered_json;
namespace sinyal = cekirdek::sinyal;

std::string adres_metni(const udp::endpoint& a) {
  if (a.address().is_v6()) return fmt::format("[{}]:{}", a.address().to_string(), a.port());
  return fmt::format("{}:{}", a.address().to_string(), a.port());
}

struct Aktarici::Ic {
  AktariciAyari ayar;
  asio::io_context io;
  udp::socket soket{io};

  struct Cift {
    std::optional<udp::endpoint> host, goruntuleyici;
  };
  std::map<std::uint64_t, Cift> ciftler;                            // token → both sides
  // Holds at most one entry per sender, since kayit erases the old one before it appends.
  std::vector<std::pair<udp::endpoint, std::uint64_t>> kayitlilar;  // sender → token

  Gunluk gunluk;

  void yaz(json olay) { gunluk.yaz(std::move(olay)); }

  // A failed send is dropped like a lost datagram; throwing here would end the receive coroutine.
  void gonder(const cekirdek::Baytlar& d, const udp::endpoint& kime) {
    boost::system::error_code ec;
    soket.send_to(asio::buffer(d), kime, 0, ec);
  }

  std::optional<std::uint64_t> belirteci(const udp::endpoint& kimden) const {
    for (const auto& [a, b] : kayitlilar) {
      if (sinyal::ayni_gonderen(a, kimden)) return b;
    }
    return std::nullopt;
  }

  void kayit(const sinyal::AktariciKaydi& k, const udp::endpoint& kimden) {
    const bool host = k.rol == sinyal::Rol::host;
    yaz({{"olay", "kayit"}, {"rol", host ? "H" : "V"}, {"belirtec", k.belirtec}, {"kimden", adres_metni(kimden)}});
    // Nothing is stored in silent mode, so later datagrams from this sender are still logged as
    // "yabanci".
    if (ayar.sessiz) return;
    auto& cift = ciftler[k.belirtec];
    (host ? cift.host : cift.goruntuleyici) = kimden;
    // A sender that registers again moves to the new token; belirteci takes the first match and
    // would otherwise keep returning the old one.
    std::erase_if(kayitlilar, [&](const auto& p) { return sinyal::ayni_gonderen(p.first, kimden); });
    kayitlilar.emplace_back(kimden, k.belirtec);
    gonder(sinyal::pvrk(k.belirtec), kimden);
    if (ayar.pvka_yok || !cift.host || !cift.goruntuleyici) return;
    for (const auto& [kime, karsi] :
         {std::pair(*cift.host, *cift.goruntuleyici), std::pair(*cift.goruntuleyici, *cift.host)}) {
      yaz({{"olay", "pvka"}, {"belirtec", k.belirtec}, {"kime", adres_metni(kime)}, {"karsi", adres_metni(karsi)}});
      gonder(sinyal::pvka(k.belirtec, karsi), kime);
    }
  }

  void aktar(std::span<const std::uint8_t> d, const udp::endpoint& kimden) {
    const auto belirtec = belirteci(kimden);
    json olay = {{"olay", "aktarim"}, {"kimden", adres_metni(kimden)}, {"boy", d.size()}};
    if (belirtec) {
      if (const auto tur = sinyal::pvdp_coz(d, *belirtec)) olay["pvdp"] = std::string(1, static_cast<char>(*tur));
    }
    if (ayar.sessiz || !belirtec) {
      olay["olay"] = "yabanci";
      yaz(std::move(olay));
      return;
    }
    const auto& cift = ciftler[*belirtec];
    // A sender that isn't the stored host is taken for the viewer. If the other side hasn't
    // registered, the chosen optional is empty and the datagram is logged but not sent.
    const auto& kime = cift.host && sinyal::ayni_gonderen(*cift.host, kimden) ? cift.goruntuleyici : cift.host;
    if (!kime) {
      olay["olay"] = "yabanci";
      yaz(std::move(olay));
      return;
    }
    // Logged before it goes, so that whoever receives it finds it in the log.
    olay["kime"] = adres_metni(*kime);
    yaz(std::move(olay));
    gonder(cekirdek::Baytlar(d.begin(), d.end()), *kime);
  }

  asio::awaitable<void> dinle() {
    // Larger than any UDP payload, so nothing is cut short.
    std::vector<std::uint8_t> tampon(65536);
    for (;;) {
      udp::endpoint kimden;
      auto [ec, n] =
          co_await soket.async_receive_from(asio::buffer(tampon), kimden, asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      const std::span<const std::uint8_t> d(tampon.data(), n);
      // Tried first, so a registration is never forwarded, even from a registered side.
      if (const auto k = sinyal::pvrl_coz(d)) {
        kayit(*k, kimden);
      } else {
        aktar(d, kimden);
      }
    }
  }
};

Aktarici::Aktarici(Anahtar, std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}

cekirdek::Sonuc<std::unique_ptr<Aktarici>> Aktarici::ac(AktariciAyari ayar) {
  auto ic = std::make_unique<Ic>();
  ic->ayar = ayar;
  ic->gunluk.dosya_sec(ayar.gunluk);
  boost::system::error_code ec;
  ic->soket.open(ayar.adres.protocol(), ec);
  if (!ec) ic->soket.bind(ayar.adres, ec);
  if (ec) return cekirdek::hata("aktarıcı {} adresine bağlanamadı: {}", adres_metni(ayar.adres), ec.message());
  auto a = std::make_unique<Aktarici>(Anahtar{}, std::move(ic));
  // Read back because port 0 lets the system choose the port.
  a->adres_ = a->ic_->soket.local_endpoint();
  a->ic_->yaz(
      {{"olay", "dinliyor"}, {"adres", adres_metni(a->adres_)}, {"sessiz", ayar.sessiz}, {"pvka_yok", ayar.pvka_yok}});
  // Queued before the thread starts; run() would return at once if it had no work.
  asio::co_spawn(a->ic_->io, a->ic_->dinle(), asio::detached);
  a->is_ = std::thread([ic = a->ic_.get()] { ic->io.run(); });
  return a;
}

// The thread uses a raw pointer to Ic, so it must be joined before the socket closes and ic_ is
// freed.
Aktarici::~Aktarici() {
  ic_->io.stop();
  if (is_.joinable()) is_.join();
  boost::system::error_code ec;
  ic_->soket.close(ec);
}

std::vector<json> Aktarici::olaylar() const {
  return ic_->gunluk.olaylar();
}

std::size_t Aktarici::say(std::string_view olay) const {
  return ic_->gunluk.say(olay);
}

}  // namespace ciftler
