// Endpoints: the UDP socket, its receive loop, connection-ID routing and the accept
// queue; plus the entry points that make endpoints and outgoing connections.
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <time.h>
// After <time.h>: it uses struct timespec without including it.
#include <linux/errqueue.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <tuple>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/sabitler.hpp"
#include "cekirdek/sistem_hatasi.hpp"
#include "tasima_ic.hpp"

namespace cekirdek::tasima {

using namespace detay;

namespace {

// Connections a server endpoint holds before the application accepts them.
constexpr std::size_t azami_bekleyen_kabul = 64;
constexpr std::size_t azami_udp = 65'536;
// Datagrams (or coalesced trains of them) taken from the socket in one call.
constexpr std::size_t azami_toplu_alim = 32;
// Packets handled before the receive loop yields the strand to the work they made.
constexpr std::size_t azami_paket_arasi = 64;
// How long a Retry token is good for: one round trip, with room for a slow path.
constexpr ngtcp2_duration retry_suresi = 10 * NGTCP2_SECONDS;

// The key unproven peers are counted under: an IPv4 address, or an IPv6 /64 (one
// subscriber's network, which it can fill with addresses at will).
std::string adres_anahtari(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return adres_anahtari(asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()));
  if (a.is_v4()) {
    const auto b = a.to_v4().to_bytes();
    return std::string(b.begin(), b.end());
  }
  // A /56: a subscriber's whole delegation, which one attacker can spread over.
  const auto b = a.to_v6().to_bytes();
  return std::string(b.begin(), b.begin() + 7);
}

// The transport codes with which a peer turns a connection away, as a user reads them.
const char* ret_metni(std::uint64_t kod) {
  switch (kod) {
    case NGTCP2_CONNECTION_REFUSED:
      return "karşı taraf bağlantıyı kabul etmedi (kalabalık)";
    case NGTCP2_INVALID_TOKEN:
      return "karşı taraf bağlantıyı kabul etmedi (adres doğrulanamadı)";
    case NGTCP2_CRYPTO_ERROR + 120:  // TLS alert no_application_protocol
      return "karşı taraf bağlantıyı kabul etmedi (protokol uyuşmuyor)";
    default:
      return nullptr;
  }
}

}  // namespace

std::string KapanisNedeni::metin() const {
  const std::string ek = neden.empty() ? std::string{} : fmt::format(": {}", neden);
  switch (tur) {
    case Tur::Uygulama:
      return karsidan ? fmt::format("bağlantı karşı taraftan kapatıldı (kod {}{})", kod, ek)
                      : fmt::format("bağlantı kapatıldı (kod {}{})", kod, ek);
    case Tur::Tasima:
      if (const char* r = karsidan ? ret_metni(kod) : nullptr) return r;
      return fmt::format("taşıma hatası{} (kod {:#x}{})", karsidan ? " karşı tarafta" : "", kod, ek);
    case Tur::ZamanAsimi:
      return "bağlantı zaman aşımına uğradı";
    case Tur::DurumsuzSifirlama:
      return "bağlantı karşı taraftan sıfırlandı";
    case Tur::Ulasilamaz:
      // The user reads our words for the error, not the system's English.
      return kod == ECONNREFUSED ? std::string("karşı tarafta bu portu dinleyen yok")
                                 : fmt::format("ağ, karşı tarafa ulaşılamadığını bildirdi ({})",
                                               sistem_hatasi(static_cast<int>(kod)));
  }
  return "bağlantı kapandı";
}

namespace detay {

UcIc::UcIc(asio::ip::udp::socket s, std::optional<SunucuAyari> sun, std::optional<IstemciAyari> ist)
    : strand(asio::make_strand(s.get_executor())),
      soket(std::move(s)),
      sunucu(std::move(sun)),
      istemci(std::move(ist)),
      kapanan_sayaci_(strand),
      uyandirici_(strand) {}

void UcIc::baslat() {
  gnutls_rnd(GNUTLS_RND_RANDOM, sifirlama_sirri_.data(), sifirlama_sirri_.size());
  gnutls_rnd(GNUTLS_RND_RANDOM, retry_sirri_.data(), retry_sirri_.size());
  asio::co_spawn(
      strand, [self = shared_from_this()]() -> asio::awaitable<void> { co_await self->alim_dongusu(); },
      asio::detached);
}

namespace {

// Buffers of one receive call: datagrams of up to 64 KiB each, which is also the
// largest train the kernel coalesces for us.
struct AlimTamponu {
  static constexpr std::size_t adet = azami_toplu_alim;
  static constexpr std::size_t kontrol_boyu = CMSG_SPACE(sizeof(int));
  // Left uninitialised: only the pages datagrams land in are ever touched.
  std::unique_ptr<std::uint8_t[]> bellek = std::make_unique_for_overwrite<std::uint8_t[]>(adet * azami_udp);
  std::array<mmsghdr, adet> m{};
  std::array<iovec, adet> iov{};
  std::array<sockaddr_storage, adet> adres{};
  std::array<std::array<char, kontrol_boyu>, adet> kontrol{};

  AlimTamponu() {
    for (std::size_t i = 0; i < adet; ++i) {
      iov[i] = {bellek.get() + i * azami_udp, azami_udp};
      m[i].msg_hdr.msg_iov = &iov[i];
      m[i].msg_hdr.msg_iovlen = 1;
    }
  }
  // Resets what the kernel overwrites on each call.
  void hazirla() {
    for (std::size_t i = 0; i < adet; ++i) {
      auto& h = m[i].msg_hdr;
      h.msg_name = &adres[i];
      h.msg_namelen = sizeof(sockaddr_storage);
      h.msg_control = kontrol[i].data();
      h.msg_controllen = kontrol_boyu;
      h.msg_flags = 0;
    }
  }
};

// The segment size of a coalesced train (UDP GRO), or 0 for a plain datagram.
std::size_t segment_boyu(msghdr& h) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c)) {
    if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
      int boy = 0;
      std::memcpy(&boy, CMSG_DATA(c), sizeof boy);
      return boy > 0 ? static_cast<std::size_t>(boy) : 0;
    }
  }
  return 0;
}

}  // namespace

asio::awaitable<void> UcIc::alim_dongusu() {
  auto t = std::make_unique<AlimTamponu>();
  boost::system::error_code nb;
  soket.non_blocking(true, nb);
  const int fd = soket.native_handle();
  // Where the kernel offers it, packets of one sender that arrive together come up as
  // one train with their segment size; a kernel that refuses the option hands them
  // over one by one.
  const int acik = 1;
  (void)::setsockopt(fd, SOL_UDP, UDP_GRO, &acik, sizeof acik);
  std::size_t islenen = 0;
  // A closed endpoint keeps reading while it answers closed connections' peers.
  while (soket.is_open()) {
    t->hazirla();
    const int n = ::recvmmsg(fd, t->m.data(), static_cast<unsigned>(t->m.size()), MSG_DONTWAIT, nullptr);
    if (n < 0) {
      const int hata = errno;
      if (hata == EINTR) continue;
      // Any other error reports an ICMP error for an earlier packet (whatever a router
      // sent, one per call), or, with nothing to read, may have been taken by a send:
      // the queued errors say which peer they concern. Only a broken socket ends the loop.
      hatalari_oku();
      if (hata == EBADF || hata == ENOTSOCK || hata == EINVAL || hata == EFAULT) break;
      if (hata != EAGAIN && hata != EWOULDBLOCK) continue;
      // Nothing queued: sleep until the socket is readable.
      auto [ec] = co_await soket.async_wait(asio::socket_base::wait_read, asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted || !soket.is_open()) break;
      continue;
    }
    for (int i = 0; i < n && soket.is_open(); ++i) {
      auto& h = t->m[i].msg_hdr;
      if (h.msg_flags & MSG_TRUNC) continue;
      Adres kimden;
      if (h.msg_namelen > kimden.capacity()) continue;
      std::memcpy(kimden.data(), h.msg_name, h.msg_namelen);
      kimden.resize(h.msg_namelen);
      const std::span<const std::uint8_t> veri(t->bellek.get() + static_cast<std::size_t>(i) * azami_udp,
                                               t->m[i].msg_len);
      // A train: every segment but the last is exactly `seg` bytes.
      const std::size_t seg = segment_boyu(h);
      const std::size_t adim = seg == 0 ? veri.size() : seg;
      for (std::size_t k = 0; k < veri.size() && soket.is_open(); k += adim) {
        paket_isle(veri.subspan(k, std::min(adim, veri.size() - k)), kimden);
        // Let the work these packets made (acknowledgements, readers) run now and then:
        // a sender waits for our acknowledgements.
        if (++islenen % azami_paket_arasi == 0) co_await asio::post(strand, asio::use_awaitable);
      }
    }
  }
}

void UcIc::hatalari_oku() {
  const int fd = soket.native_handle();
  for (;;) {
    sockaddr_storage hedef{};
    std::array<char, 512> kontrol{};
    std::array<std::uint8_t, 64> veri;  // the start of the packet the error is about: unused
    iovec iov{veri.data(), veri.size()};
    msghdr m{};
    m.msg_name = &hedef;
    m.msg_namelen = sizeof hedef;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = kontrol.data();
    m.msg_controllen = kontrol.size();
    if (::recvmsg(fd, &m, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    const sock_extended_err* e = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
      if ((c->cmsg_level == SOL_IP && c->cmsg_type == IP_RECVERR) ||
          (c->cmsg_level == SOL_IPV6 && c->cmsg_type == IPV6_RECVERR)) {
        e = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      }
    }
    // Only what a router or the peer's host said; a path too narrow is no unreachable peer.
    if (e == nullptr || (e->ee_origin != SO_EE_ORIGIN_ICMP && e->ee_origin != SO_EE_ORIGIN_ICMP6) ||
        e->ee_errno == EMSGSIZE) {
      continue;
    }
    Adres a;
    if (m.msg_namelen > a.capacity()) continue;
    std::memcpy(a.data(), &hedef, m.msg_namelen);
    a.resize(m.msg_namelen);
    // Closing removes a connection from the set: walk a copy.
    const std::vector<std::shared_ptr<BaglantiIc>> hepsi(baglantilar.begin(), baglantilar.end());
    for (const auto& b : hepsi) {
      if (b->uzak == a) b->ulasilamaz(static_cast<int>(e->ee_errno));
    }
  }
}

void UcIc::paket_isle(std::span<const std::uint8_t> p, const Adres& kimden) {
  ngtcp2_version_cid vc{};
  if (ngtcp2_pkt_decode_version_cid(&vc, p.data(), p.size(), cid_uzunlugu) != 0) return;
  const std::string_view k(reinterpret_cast<const char*>(vc.dcid), vc.dcidlen);
  if (auto it = cid_haritasi_.find(k); it != cid_haritasi_.end()) {
    if (auto b = it->second.lock()) b->paket_al(p, kimden);
    return;
  }
  if (auto it = kapananlar_.find(k); it != kapananlar_.end()) {
    auto& kp = *it->second;
    // Answer the 1st, 2nd, 4th, 8th … packet: a peer that keeps sending is told
    // again, without us sending a close for every packet it fires.
    const std::uint64_t sira = ++kp.gelen;
    if (std::chrono::steady_clock::now() < kp.bitis && (sira & (sira - 1)) == 0) {
      (void)gonder(kp.paket, kp.uzak);
    }
    return;
  }
  if (!sunucu || kapali_ || kullanici_yok_) return;
  // Connections that closed while they waited to be taken (given way to, timed out,
  // closed by their peer) are of no use to the application: a crowd whose connections
  // are dropped as fast as it opens them must not fill the queue and keep newcomers out.
  if (kabul_kuyrugu_.size() >= azami_bekleyen_kabul) {
    std::erase_if(kabul_kuyrugu_, [](const auto& b) { return b->kapanis_nedeni().has_value(); });
  }
  if (kabul_kuyrugu_.size() >= azami_bekleyen_kabul) return;
  yeni_karsi(p, kimden);
}

void UcIc::yeni_karsi(std::span<const std::uint8_t> p, const Adres& kimden) {
  ngtcp2_pkt_hd hd{};
  if (ngtcp2_accept(&hd, p.data(), p.size()) != 0) return;
  std::optional<ngtcp2_cid> odcid;
  std::string anahtar;
  if (const auto& k = sunucu->dogrulanmamis) {
    if (hd.token.len > 0) {
      ngtcp2_cid c{};
      const bool gecerli = hd.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY &&
                           ngtcp2_crypto_verify_retry_token(
                               &c, hd.token.base, hd.token.len, retry_sirri_.data(), retry_sirri_.size(), hd.version,
                               reinterpret_cast<const ngtcp2_sockaddr*>(kimden.data()),
                               static_cast<ngtcp2_socklen>(kimden.size()), &hd.dcid, retry_suresi, simdi()) == 0;
      if (!gecerli) {
        durumsuz_kapat(hd, kimden, NGTCP2_INVALID_TOKEN);
        return;
      }
      odcid = c;
    } else if (dogrulanmamis_toplam_ >= k->retrysiz) {
      retry_gonder(hd, kimden);
      return;
    }
    anahtar = adres_anahtari(kimden.address());
    if (k->toplam == 0 || k->adres_basina == 0) {
      durumsuz_kapat(hd, kimden, NGTCP2_CONNECTION_REFUSED);
      return;
    }
    if (dogrulanmamis_toplam_ >= k->retrysiz && !hiz_izni(anahtar, *k)) {
      durumsuz_kapat(hd, kimden, NGTCP2_CONNECTION_REFUSED);
      return;
    }
    yer_ac(anahtar, *k);
  }
  auto b = std::make_shared<BaglantiIc>(shared_from_this(), true, sunucu->tasima);
  if (!b->sunucu_kur(*sunucu, kimden, hd, odcid ? &*odcid : nullptr)) return;
  if (const auto& k = sunucu->dogrulanmamis) {
    dogrulanmamis_adres_[anahtar].push_back({dogrulanmamis_sirasi_++, b});
    ++dogrulanmamis_toplam_;
    b->sayilsin(std::move(anahtar), k->sure);
  }
  baglantilar.insert(b);
  kabul_kuyrugu_.push_back(b);
  uyandirici_.uyandir();
  b->paket_al(p, kimden);
}

void UcIc::yer_ac(const std::string& anahtar, const DogrulanmamisSinir& k) {
  const auto simdi = std::chrono::steady_clock::now();
  // The one that goes first: stalled, least advanced, of the address holding most, oldest.
  struct Aday {
    bool ilerliyor;
    Ilerleme ilerleme;
    std::size_t adres_payi;  // negated order: more goes first
    std::uint64_t sira;
    std::weak_ptr<BaglantiIc> b;
  };
  std::optional<Aday> secilen;
  const auto bak = [&](const std::deque<Dogrulanmamis>& liste) {
    for (const auto& d : liste) {
      const auto b = d.b.lock();
      if (!b) continue;
      Aday a{!b->takildi_mi(simdi, k.takilma), b->ilerleme(), liste.size(), d.sira, b};
      if (!secilen || std::tie(a.ilerliyor, a.ilerleme, secilen->adres_payi, a.sira) <
                          std::tie(secilen->ilerliyor, secilen->ilerleme, a.adres_payi, secilen->sira)) {
        secilen = std::move(a);
      }
    }
  };
  if (auto it = dogrulanmamis_adres_.find(anahtar);
      it != dogrulanmamis_adres_.end() && it->second.size() >= k.adres_basina) {
    bak(it->second);
  } else if (dogrulanmamis_toplam_ >= k.toplam) {
    for (const auto& [_, liste] : dogrulanmamis_adres_) bak(liste);
  }
  if (!secilen) return;
  // Closing it takes it off the lists (`dogrulanmamis_birak`).
  if (auto b = secilen->b.lock()) b->reddederek_kapat("yer açıldı");
}

bool UcIc::hiz_izni(const std::string& anahtar, const DogrulanmamisSinir& k) {
  const auto simdi = std::chrono::steady_clock::now();
  const auto dolu = static_cast<double>(k.patlama);
  // Buckets that have filled up again say nothing: dropped when the map grows.
  if (kovalar_.size() >= 4096) {
    std::erase_if(kovalar_, [&](const auto& e) {
      return e.second.jeton + std::chrono::duration<double>(simdi - e.second.zaman).count() * k.hiz >= dolu;
    });
    // Still full: forget them all rather than turn away addresses never seen.
    if (kovalar_.size() >= 4096) kovalar_.clear();
  }
  auto [it, yeni] = kovalar_.try_emplace(anahtar, Kova{dolu, simdi});
  auto& kova = it->second;
  kova.jeton = std::min(dolu, kova.jeton + std::chrono::duration<double>(simdi - kova.zaman).count() * k.hiz);
  kova.zaman = simdi;
  if (kova.jeton < 1.0) {
    return false;
  }
  kova.jeton -= 1.0;
  return true;
}

void UcIc::dogrulanmamis_birak(const std::string& anahtar, const BaglantiIc* b) {
  if (auto it = dogrulanmamis_adres_.find(anahtar); it != dogrulanmamis_adres_.end()) {
    std::erase_if(it->second, [b](const Dogrulanmamis& d) {
      const auto s = d.b.lock();
      return !s || s.get() == b;
    });
    if (it->second.empty()) dogrulanmamis_adres_.erase(it);
  }
  if (dogrulanmamis_toplam_ > 0) --dogrulanmamis_toplam_;
}

// Stateless: the peer must come back from the same address with the token before it
// costs us a connection.
void UcIc::retry_gonder(const ngtcp2_pkt_hd& hd, const Adres& kimden) {
  const ngtcp2_cid scid = [] {
    ngtcp2_cid c{};
    c.datalen = cid_uzunlugu;
    gnutls_rnd(GNUTLS_RND_RANDOM, c.data, c.datalen);
    return c;
  }();
  std::array<std::uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> belirtec{};
  const auto n =
      ngtcp2_crypto_generate_retry_token(belirtec.data(), retry_sirri_.data(), retry_sirri_.size(), hd.version,
                                         reinterpret_cast<const ngtcp2_sockaddr*>(kimden.data()),
                                         static_cast<ngtcp2_socklen>(kimden.size()), &scid, &hd.dcid, simdi());
  if (n < 0) return;
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> paket{};
  const auto boy = ngtcp2_crypto_write_retry(paket.data(), paket.size(), hd.version, &hd.scid, &scid, &hd.dcid,
                                             belirtec.data(), static_cast<std::size_t>(n));
  if (boy > 0) (void)gonder({paket.data(), static_cast<std::size_t>(boy)}, kimden);
}

void UcIc::durumsuz_kapat(const ngtcp2_pkt_hd& hd, const Adres& kimden, std::uint64_t kod) {
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> paket{};
  const auto boy =
      ngtcp2_crypto_write_connection_close(paket.data(), paket.size(), hd.version, &hd.scid, &hd.dcid, kod, nullptr, 0);
  if (boy > 0) (void)gonder({paket.data(), static_cast<std::size_t>(boy)}, kimden);
}

namespace {

// One datagram; 1 sent, 0 refused for now, -1 failed (counts as a lost packet).
int tek_gonder(int fd, std::span<const std::uint8_t> p, const Adres& hedef) {
  for (;;) {
    if (::sendto(fd, p.data(), p.size(), MSG_DONTWAIT, hedef.data(), hedef.size()) >= 0) return 1;
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) ? 0 : -1;
  }
}

}  // namespace

bool UcIc::gonder(std::span<const std::uint8_t> p, const Adres& hedef, std::size_t parca) {
  if (!soket.is_open()) return true;
  const int fd = soket.native_handle();
  if (parca > 0 && !gso_yok_) {
    std::array<char, CMSG_SPACE(sizeof(std::uint16_t))> kontrol{};
    iovec iov{const_cast<std::uint8_t*>(p.data()), p.size()};
    msghdr m{};
    m.msg_name = const_cast<void*>(static_cast<const void*>(hedef.data()));
    m.msg_namelen = static_cast<socklen_t>(hedef.size());
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = kontrol.data();
    m.msg_controllen = kontrol.size();
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_UDP;
    c->cmsg_type = UDP_SEGMENT;
    c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
    const auto boy = static_cast<std::uint16_t>(parca);
    std::memcpy(CMSG_DATA(c), &boy, sizeof(boy));
    for (;;) {
      if (::sendmsg(fd, &m, MSG_DONTWAIT) >= 0) return true;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return false;
      break;
    }
    // No segmentation offload here: send the packets one by one from now on.
    gso_yok_ = true;
  }
  if (parca == 0) return tek_gonder(fd, p, hedef) != 0;
  for (std::size_t k = 0; k < p.size(); k += parca) {
    const int r = tek_gonder(fd, p.subspan(k, std::min(parca, p.size() - k)), hedef);
    if (r == 0 && k == 0) return false;
    if (r == 0) break;  // the rest counts as lost
  }
  return true;
}

void UcIc::yazilabilir_bekle(std::shared_ptr<BaglantiIc> b) {
  yazma_bekleyenler_.push_back(b);
  if (yazma_bekleniyor_ || !soket.is_open()) return;
  yazma_bekleniyor_ = true;
  soket.async_wait(asio::socket_base::wait_write,
                   asio::bind_executor(strand, [self = shared_from_this()](boost::system::error_code) {
                     self->yazma_bekleniyor_ = false;
                     auto liste = std::move(self->yazma_bekleyenler_);
                     self->yazma_bekleyenler_.clear();
                     for (auto& w : liste)
                       if (auto bag = w.lock()) bag->soket_yazilabilir();
                   }));
}

void UcIc::cid_kaydet(const std::string& cid, const std::shared_ptr<BaglantiIc>& b) {
  cid_haritasi_[cid] = b;
}
void UcIc::cid_sil(const std::string& cid) {
  cid_haritasi_.erase(cid);
}

void UcIc::sifirlama_belirteci(const ngtcp2_cid* cid, std::uint8_t* belirtec) const {
  ngtcp2_crypto_generate_stateless_reset_token(belirtec, sifirlama_sirri_.data(), sifirlama_sirri_.size(), cid);
}

void UcIc::baglanti_bitti(const std::shared_ptr<BaglantiIc>& b) {
  baglantilar.erase(b);
  kapanmayi_dene();
}

void UcIc::kapanis_donemi(const std::vector<std::string>& cidler, Baytlar paket, const Adres& uzak,
                          std::chrono::nanoseconds sure) {
  if (!soket.is_open() || cidler.empty()) return;
  auto k =
      std::make_shared<Kapanan>(Kapanan{std::move(paket), uzak, std::chrono::steady_clock::now() + sure, cidler, 0});
  for (const auto& c : cidler) kapananlar_[c] = k;
  if (kapanan_sayaci_kurulu_ && kapanan_sayaci_.expiry() <= k->bitis) return;
  kapanan_sayaci_kurulu_ = true;
  kapanan_sayaci_.expires_at(k->bitis);
  kapanan_sayaci_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    self->kapanan_sayaci_kurulu_ = false;
    self->kapananlari_temizle();
  });
}

void UcIc::kapananlari_temizle() {
  const auto simdi = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> sonraki;
  std::erase_if(kapananlar_, [&](const auto& e) {
    if (e.second->bitis <= simdi) return true;
    if (!sonraki || e.second->bitis < *sonraki) sonraki = e.second->bitis;
    return false;
  });
  if (sonraki) {
    kapanan_sayaci_kurulu_ = true;
    kapanan_sayaci_.expires_at(*sonraki);
    kapanan_sayaci_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      self->kapanan_sayaci_kurulu_ = false;
      self->kapananlari_temizle();
    });
    return;
  }
  if (kapali_) soketi_kapat();
  kapanmayi_dene();
}

void UcIc::kapanmayi_dene() {
  if (kullanici_yok_ && baglantilar.empty()) kapat();
}

void UcIc::kapat() {
  if (!kapali_) {
    kapali_ = true;
    auto self = shared_from_this();
    kabul_kuyrugu_.clear();
    // Closing removes a connection from the set: walk a copy.
    const std::vector<std::shared_ptr<BaglantiIc>> hepsi(baglantilar.begin(), baglantilar.end());
    for (const auto& b : hepsi) b->kapat(0, {});
    uyandirici_.uyandir();
  }
  // The socket stays for the closing period of what was just closed.
  if (kapananlar_.empty()) soketi_kapat();
}

void UcIc::soketi_kapat() {
  boost::system::error_code ec;
  kapanan_sayaci_.cancel();
  kapanan_sayaci_kurulu_ = false;
  kapananlar_.clear();
  soket.close(ec);
  uyandirici_.uyandir();
}

void UcIc::kullanici_birakti() {
  kullanici_yok_ = true;
  // Nobody will take these any more.
  auto bekleyenler = std::move(kabul_kuyrugu_);
  kabul_kuyrugu_.clear();
  for (auto& b : bekleyenler) b->kapat(0, {});
  uyandirici_.uyandir();
  kapanmayi_dene();
}

asio::awaitable<std::optional<std::shared_ptr<BaglantiIc>>> UcIc::kabul() {
  for (;;) {
    if (!kabul_kuyrugu_.empty()) {
      auto b = std::move(kabul_kuyrugu_.front());
      kabul_kuyrugu_.pop_front();
      co_return b;
    }
    if (kapali_ || kullanici_yok_) co_return std::nullopt;
    co_await uyandirici_.bekle();
  }
}

}  // namespace detay

struct Uc::Tutamak {
  std::shared_ptr<UcIc> ic;
  Tutamak() = default;
  Tutamak(const Tutamak&) = delete;
  Tutamak& operator=(const Tutamak&) = delete;
  ~Tutamak() {
    if (!ic) return;
    const auto s = ic->strand;
    asio::post(s, [u = std::move(ic)] { u->kullanici_birakti(); });
  }
};

asio::awaitable<std::optional<Gelen>> Uc::kabul() const {
  if (!t_) co_return std::nullopt;
  auto u = t_->ic;
  auto b = co_await strandde(u->strand, u->kabul());
  if (!b) co_return std::nullopt;
  Gelen g;
  g.b_.t_ = std::make_shared<BaglantiTutamak>();
  g.b_.t_->ic = std::move(*b);
  co_return g;
}

Adres Uc::yerel_adres() const {
  return t_ ? t_->ic->yerel : Adres{};
}

void Uc::kapat() const {
  if (!t_) return;
  asio::post(t_->ic->strand, [u = t_->ic] { u->kapat(); });
}

namespace {

// The kernel's default buffers (about 208 KiB) overflow under our own send bursts:
// ask for more, past the system's limit where the process may.
constexpr int istenen_tampon = 4 << 20;

void tamponlari_buyut(int fd) {
  const std::pair<int, int> secenekler[] = {{SO_RCVBUFFORCE, SO_RCVBUF}, {SO_SNDBUFFORCE, SO_SNDBUF}};
  for (const auto& [zorla, olagan] : secenekler) {
    if (::setsockopt(fd, SOL_SOCKET, zorla, &istenen_tampon, sizeof istenen_tampon) == 0) continue;
    (void)::setsockopt(fd, SOL_SOCKET, olagan, &istenen_tampon, sizeof istenen_tampon);
  }
}

// An unconnected UDP socket hears nothing of the ICMP errors its packets cause unless
// asked: then the kernel queues each with the address it concerns. (An IPv6 socket
// also serves IPv4 peers, whose errors come under the IPv4 option.)
void hata_bildirimi_iste(int fd, bool v6) {
  const int acik = 1;
  (void)::setsockopt(fd, SOL_IP, IP_RECVERR, &acik, sizeof acik);
  if (v6) (void)::setsockopt(fd, SOL_IPV6, IPV6_RECVERR, &acik, sizeof acik);
}

}  // namespace

asio::awaitable<Sonuc<Uc>> uc_ac(asio::ip::udp::socket soket, std::optional<SunucuAyari> sunucu,
                                 std::optional<IstemciAyari> istemci) {
  if (!soket.is_open()) co_return hata("soket açık değil");
  tamponlari_buyut(soket.native_handle());
  boost::system::error_code ec;
  const auto yerel = soket.local_endpoint(ec);
  if (ec) co_return hata("soket adresi alınamadı: {}", sistem_hatasi(ec));
  hata_bildirimi_iste(soket.native_handle(), yerel.address().is_v6());
  auto ic = std::make_shared<UcIc>(std::move(soket), std::move(sunucu), std::move(istemci));
  ic->yerel = yerel;
  ic->baslat();
  Uc u;
  u.t_ = std::make_shared<Uc::Tutamak>();
  u.t_->ic = std::move(ic);
  co_return u;
}

asio::awaitable<Sonuc<Uc>> sunucu_ucu(const Adres& adres, SunucuAyari ayar) {
  asio::ip::udp::socket s(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  s.open(adres.protocol(), ec);
  if (!ec && adres.address().is_v6()) s.set_option(asio::ip::v6_only(false), ec), ec = {};
  if (!ec) s.bind(adres, ec);
  if (ec) co_return hata("udp soketi {} adresine bağlanamadı: {}", adres.address().to_string(), sistem_hatasi(ec));
  co_return co_await uc_ac(std::move(s), std::move(ayar), std::nullopt);
}

asio::awaitable<Sonuc<Uc>> soketten_uc(asio::ip::udp::socket soket, bool sunucu) {
  if (sunucu) {
    auto ayar = sunucu_ayari(sabitler::alpn_oturum);
    if (!ayar) co_return hata(ayar.error());
    ayar->dogrulanmamis.emplace();
    co_return co_await uc_ac(std::move(soket), std::move(*ayar), std::nullopt);
  }
  auto ayar = istemci_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  co_return co_await uc_ac(std::move(soket), std::nullopt, std::move(*ayar));
}

asio::awaitable<Sonuc<Uc>> istemci_ucu(std::string_view alpn) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::udp::socket s(ex);
  boost::system::error_code ec;
  s.open(asio::ip::udp::v6(), ec);
  if (!ec) {
    // Reach IPv4 peers through mapped addresses; without it the socket stays IPv6 only.
    boost::system::error_code yok;
    s.set_option(asio::ip::v6_only(false), yok);
    s.bind(Adres(asio::ip::address_v6::any(), 0), ec);
  }
  if (ec) {
    s = asio::ip::udp::socket(ex);
    ec = {};
    s.open(asio::ip::udp::v4(), ec);
    if (!ec) s.bind(Adres(asio::ip::address_v4::any(), 0), ec);
  }
  if (ec) co_return hata("udp soketi açılamadı: {}", sistem_hatasi(ec));
  auto ayar = istemci_ayari(alpn);
  if (!ayar) co_return hata(ayar.error());
  co_return co_await uc_ac(std::move(s), std::nullopt, std::move(*ayar));
}

asio::awaitable<Sonuc<Baglanti>> baglan(const Uc& uc, const Adres& adres, std::optional<DogrulanmamisSinir> kisit) {
  if (!uc.t_) co_return hata("uç yok");
  auto u = uc.t_->ic;
  if (!u->istemci) co_return hata("uçta istemci ayarı yok");
  Adres hedef = adres;
  const bool uc_v6 = u->yerel.address().is_v6();
  if (uc_v6 && hedef.address().is_v4()) {
    hedef = Adres(asio::ip::make_address_v6(asio::ip::v4_mapped, hedef.address().to_v4()), hedef.port());
  } else if (!uc_v6 && hedef.address().is_v6()) {
    const auto v6 = hedef.address().to_v6();
    if (!v6.is_v4_mapped()) co_return hata("ipv4 uçtan ipv6 adrese bağlanılamaz");
    hedef = Adres(asio::ip::make_address_v4(asio::ip::v4_mapped, v6), hedef.port());
  }
  auto b = co_await strandde(
      u->strand,
      [](std::shared_ptr<UcIc> uc_ic, Adres uzak,
         std::optional<DogrulanmamisSinir> k) -> asio::awaitable<Sonuc<std::shared_ptr<BaglantiIc>>> {
        if (!uc_ic->soket.is_open()) co_return hata("uç kapandı");
        auto yeni = std::make_shared<BaglantiIc>(uc_ic, false, uc_ic->istemci->tasima);
        if (auto s = yeni->istemci_kur(*uc_ic->istemci, uzak, k); !s) co_return hata(s.error());
        uc_ic->baglantilar.insert(yeni);
        yeni->yaz();
        co_return yeni;
      }(u, hedef, std::move(kisit)));
  if (!b) co_return hata(b.error());
  Baglanti baglanti;
  baglanti.t_ = std::make_shared<BaglantiTutamak>();
  baglanti.t_->ic = *b;
  auto s = co_await strandde(u->strand, (*b)->el_sikisma_bekle());
  if (!s) co_return hata(s.error());
  co_return baglanti;
}

}  // namespace cekirdek::tasima
