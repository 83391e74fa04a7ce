// One QUIC connection: the stack's callbacks, the send scheduler, timers and close.
#include <algorithm>

#include <fmt/format.h>

#include "tasima_ic.hpp"

namespace cekirdek::tasima::detay {

namespace {

// Connection IDs this system issues.
constexpr std::size_t cid_uzunlugu = 18;
// Packets per send pass before yielding the strand to other work.
constexpr std::size_t en_fazla_paket = 64;
// The largest DATAGRAM frame we accept.
constexpr std::uint64_t en_buyuk_datagram_cercevesi = 65'535;
// Worst-case packet overhead around one DATAGRAM frame: short header with a
// 20-byte connection ID, 4-byte packet number, AEAD tag, frame type and length.
constexpr std::size_t datagram_ek_yuku = 1 + 20 + 4 + 16 + 1 + 4;
// Received stream data is gathered in chunks of this size.
constexpr std::size_t alim_parcasi = 64 * 1024;
// Transport error for a TLS "no_application_protocol" alert.
constexpr std::uint64_t alpn_hatasi_kodu = 0x100 + 120;

BaglantiIc* bi(void* u) {
  return static_cast<BaglantiIc*>(u);
}

void rastgele(std::uint8_t* d, std::size_t n, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, d, n);
}

// The TLS glue knows just the ref stored in the session, so this leads from it back to the QUIC
// connection. The ref is a member of BaglantiIc and therefore lives as long as the object.
ngtcp2_conn* ref_baglanti(ngtcp2_crypto_conn_ref* r) {
  return static_cast<BaglantiIc*>(r->user_data)->ham();
}

// Fills the callback table for one role: the two sides differ in how the first packet is handled,
// and a client also accepts a Retry. The lambdas capture nothing so that they convert to C
// function pointers; u is the BaglantiIc handed to ngtcp2 when the connection was created. A
// non-zero return makes the ngtcp2 call in progress fail.
ngtcp2_callbacks geri_cagrilar(bool sunucu) {
  ngtcp2_callbacks c{};
  if (sunucu) {
    c.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    c.client_initial = ngtcp2_crypto_client_initial_cb;
    c.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  c.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  c.encrypt = ngtcp2_crypto_encrypt_cb;
  c.decrypt = ngtcp2_crypto_decrypt_cb;
  c.hp_mask = ngtcp2_crypto_hp_mask_cb;
  c.update_key = ngtcp2_crypto_update_key_cb;
  c.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  c.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  c.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  c.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  c.rand = rastgele;
  c.handshake_completed = [](ngtcp2_conn*, void* u) { return bi(u)->cb_el_sikisma_tamam(); };
  c.recv_stream_data = [](ngtcp2_conn*, std::uint32_t bayrak, std::int64_t id, std::uint64_t, const std::uint8_t* d,
                          std::size_t n, void* u, void*) {
    return bi(u)->cb_akis_verisi(bayrak, id, {d, n});
  };
  c.stream_open = [](ngtcp2_conn*, std::int64_t id, void* u) { return bi(u)->cb_akis_acildi(id); };
  c.stream_close = [](ngtcp2_conn*, std::uint32_t bayrak, std::int64_t id, std::uint64_t kod, void* u, void*) {
    return bi(u)->cb_akis_kapandi(id, bayrak & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET, kod);
  };
  c.stream_reset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t kod, void* u, void*) {
    return bi(u)->cb_akis_sifirlandi(id, kod);
  };
  c.acked_stream_data_offset = [](ngtcp2_conn*, std::int64_t id, std::uint64_t ofset, std::uint64_t n, void* u, void*) {
    return bi(u)->cb_onaylandi(id, ofset, n);
  };
  c.extend_max_stream_data = [](ngtcp2_conn*, std::int64_t id, std::uint64_t, void* u, void*) {
    return bi(u)->cb_akis_kredisi(id);
  };
  // A larger stream limit concerns no particular stream, so -1 stands in for the id;
  // cb_akis_kredisi ignores its argument.
  c.extend_max_local_streams_bidi = [](ngtcp2_conn*, std::uint64_t, void* u) { return bi(u)->cb_akis_kredisi(-1); };
  c.extend_max_local_streams_uni = [](ngtcp2_conn*, std::uint64_t, void* u) { return bi(u)->cb_akis_kredisi(-1); };
  c.recv_stateless_reset = [](ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* u) {
    bi(u)->cb_durumsuz_sifirlama();
    return 0;
  };
  c.recv_datagram = [](ngtcp2_conn*, std::uint32_t, const std::uint8_t* d, std::size_t n, void* u) {
    return bi(u)->cb_datagram({d, n});
  };
  c.get_new_connection_id = [](ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* belirtec, std::size_t n, void* u) {
    return bi(u)->cb_yeni_cid(cid, belirtec, n);
  };
  c.remove_connection_id = [](ngtcp2_conn*, const ngtcp2_cid* cid, void* u) { return bi(u)->cb_cid_sil(cid); };
  return c;
}

// Raw bytes of the ID as a map key. The length is passed along because an ID may contain zero
// bytes.
std::string cid_anahtari(const ngtcp2_cid& c) {
  return std::string(reinterpret_cast<const char*>(c.data), c.datalen);
}

ngtcp2_cid rastgele_cid() {
  ngtcp2_cid c{};
  c.datalen = cid_uzunlugu;
  gnutls_rnd(GNUTLS_RND_RANDOM, c.data, c.datalen);
  return c;
}

// na ends up pointing into ss, so ss must outlive each use of na. For the connection's own path
// both are members; paket_al keeps them on its stack for one call.
void adres_kopyala(const Adres& a, ngtcp2_sockaddr_storage& ss, ngtcp2_addr& na) {
  std::memcpy(&ss, a.data(), a.size());
  na.addr = reinterpret_cast<ngtcp2_sockaddr*>(&ss);
  na.addrlen = static_cast<ngtcp2_socklen>(a.size());
}

Adres adrese(const ngtcp2_addr& na) {
  Adres a;
  std::memcpy(a.data(), na.addr, na.addrlen);
  a.resize(na.addrlen);
  return a;
}

}  // namespace

// Nanoseconds on the steady clock, the unit ngtcp2 expects. Timestamps given to one connection
// must not run backwards, so they need to come from here and not from the wall clock.
std::uint64_t simdi() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// With its expiry at the end of time the timer does not fire by itself; a wait ends by being
// cancelled.
Uyandirici::Uyandirici(const Strand& s) : zamanlayici_(s) {
  zamanlayici_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> Uyandirici::bekle() {
  // as_tuple turns the aborted wait into a value, so an ordinary wake-up returns normally. A
  // wake-up says nothing about its cause, and callers have to test their condition again, as
  // datagram_al does in its loop.
  co_await zamanlayici_.async_wait(asio::as_tuple(asio::use_awaitable));
  auto cs = co_await asio::this_coro::cancellation_state;
  // Cancelling the coroutine itself also aborts the wait; this check tells it apart from a wake-up
  // and passes it on as an exception.
  if (cs.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

// ---------------------------------------------------------------- send buffer

void GonderTamponu::ekle(std::span<const std::uint8_t> b) {
  while (!b.empty()) {
    // A chunk is full once its reserved capacity is used. Filling it no further means the vector
    // does not reallocate, and pointers handed out by vektorler stay valid while the stack may
    // still retransmit from them.
    if (parcalar.empty() || parcalar.back().veri.size() == parcalar.back().veri.capacity()) {
      Parca p;
      // Chunks carry their absolute position in the stream, so sent and acknowledged offsets can
      // be compared with them after earlier chunks have gone.
      p.ofset = yazilan;
      p.veri.reserve(parca_boyu);
      parcalar.push_back(std::move(p));
    }
    auto& v = parcalar.back().veri;
    const std::size_t n = std::min(b.size(), v.capacity() - v.size());
    v.insert(v.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    yazilan += n;
    b = b.subspan(n);
  }
}

// Lists the written but unsent bytes without copying them, using at most en_fazla entries. It
// leaves gonderilen alone, because the stack may accept less than it is offered; ilerlet in yaz
// advances it by the accepted amount.
std::size_t GonderTamponu::vektorler(ngtcp2_vec* v, std::size_t en_fazla) const {
  std::size_t n = 0;
  for (const auto& p : parcalar) {
    if (n == en_fazla) break;
    const std::uint64_t son = p.ofset + p.veri.size();
    if (son <= gonderilen) continue;
    // The first unsent chunk may be partly sent: with offset 0, 100 bytes stored and gonderilen at
    // 30, the entry starts at byte 30 and is 70 long.
    const std::size_t bas = gonderilen > p.ofset ? static_cast<std::size_t>(gonderilen - p.ofset) : 0;
    v[n].base = const_cast<std::uint8_t*>(p.veri.data() + bas);
    v[n].len = p.veri.size() - bas;
    ++n;
  }
  return n;
}

std::uint64_t GonderTamponu::onayla(std::uint64_t son) {
  // Takes the end of the acknowledged range and returns how many bytes are new, so a repeated
  // report counts as 0. With onaylanan at 100, an end of 250 returns 150.
  if (son <= onaylanan) return 0;
  son = std::min(son, yazilan);
  const std::uint64_t yeni = son - onaylanan;
  onaylanan = son;
  // A chunk that may still grow is kept even when acknowledged; it is reused.
  while (!parcalar.empty() && parcalar.front().ofset + parcalar.front().veri.capacity() <= onaylanan)
    parcalar.pop_front();
  return yeni;
}

// ---------------------------------------------------------------- set-up

BaglantiIc::BaglantiIc(const std::shared_ptr<UcIc>& u, bool sunucu_mu, const TasimaAyari& ayar)
    : uc_(u), strand(u->strand), sunucu(sunucu_mu), ayar_(ayar), uyandirici_(strand), sure_(strand) {
  // The ref has to be complete before a TLS session is created with it. It stores this, so the
  // object must keep its address.
  ref_.get_conn = ref_baglanti;
  ref_.user_data = this;
}

BaglantiIc::~BaglantiIc() {
  // The connection keeps a raw handle to the TLS session and is therefore freed before it.
  conn_.reset();
  tls_.reset();
}

// Last step of both set-ups; conn_ and tls_ must exist by now. Settings are in milliseconds and
// ngtcp2 counts nanoseconds, hence the factor.
Sonuc<void> BaglantiIc::ortak_kur() {
  ngtcp2_conn_set_tls_native_handle(conn_.get(), tls_.get());
  ngtcp2_conn_set_keep_alive_timeout(conn_.get(),
                                     static_cast<ngtcp2_duration>(ayar_.canli_tutma.count()) * NGTCP2_MILLISECONDS);
  return {};
}

namespace {

ngtcp2_settings ayarlar(const TasimaAyari& a) {
  ngtcp2_settings s;
  ngtcp2_settings_default(&s);
  // Must come from the same clock as the times passed to later calls.
  s.initial_ts = simdi();
  s.cc_algo = NGTCP2_CC_ALGO_BBR;
  s.initial_rtt = static_cast<ngtcp2_duration>(a.ilk_gidis_donus.count()) * NGTCP2_MILLISECONDS;
  // Callers bound the handshake themselves.
  s.handshake_timeout = UINT64_MAX;
  // Upper limits for ngtcp2's automatic window growth. They equal the initial windows set in
  // parametreler, so the windows start at their limit.
  s.max_stream_window = a.akis_penceresi;
  s.max_window = a.baglanti_penceresi;
  return s;
}

// What this side announces to its peer: how much it may send, how many streams it may open and how
// long the connection may idle. The stream counts are starting credit; akis_hakki_ver grants one
// more for a finished stream.
ngtcp2_transport_params parametreler(const TasimaAyari& a) {
  ngtcp2_transport_params p;
  ngtcp2_transport_params_default(&p);
  p.initial_max_stream_data_bidi_local = a.akis_penceresi;
  p.initial_max_stream_data_bidi_remote = a.akis_penceresi;
  p.initial_max_stream_data_uni = a.akis_penceresi;
  p.initial_max_data = a.baglanti_penceresi;
  p.initial_max_streams_bidi = a.cift_akis_siniri;
  p.initial_max_streams_uni = a.tek_akis_siniri;
  p.max_idle_timeout = static_cast<ngtcp2_duration>(a.bosta_kalma.count()) * NGTCP2_MILLISECONDS;
  p.max_datagram_frame_size = en_buyuk_datagram_cercevesi;
  return p;
}

}  // namespace

// Creates the client side. It uses shared_from_this, so the object must already be owned by a
// shared_ptr, and the endpoint must be alive. An error return comes before the connection ID is
// registered, so a failed set-up leaves no entry behind.
Sonuc<void> BaglantiIc::istemci_kur(const IstemciAyari& ayar, const Adres& uzak_adres) {
  uzak = uzak_adres;
  alpn_ = ayar.alpn();
  const auto u = uc();
  // The path holds pointers to the two address members and has to be filled before the connection
  // is created from it.
  adres_kopyala(u->yerel, yerel_sa_, yol_.local);
  adres_kopyala(uzak, uzak_sa_, yol_.remote);
  // A client makes up both IDs: dcid addresses the server until it names its own, and scid is the
  // one the server will use to reach us.
  const ngtcp2_cid dcid = rastgele_cid(), scid = rastgele_cid();
  const auto cb = geri_cagrilar(false);
  const auto s = ayarlar(ayar_);
  const auto p = parametreler(ayar_);
  ngtcp2_conn* c = nullptr;
  if (int rv = ngtcp2_conn_client_new(&c, &dcid, &scid, &yol_, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr, this);
      rv != 0)
    return hata("quic bağlantısı kurulamadı: {}", ngtcp2_strerror(rv));
  conn_.reset(c);
  // The session is built around ref_, through which the TLS callbacks find conn_, so conn_ is set
  // first.
  auto t = istemci_oturumu(*ayar.tls_, &ref_);
  if (!t) return hata(t.error());
  tls_ = std::move(*t);
  const auto k = cid_anahtari(scid);
  cidler_.push_back(k);
  // From here on packets that carry scid can be matched to this connection.
  u->cid_kaydet(k, shared_from_this());
  return ortak_kur();
}

// Creates the server side from the header of a client's first packet. As on the client, the IDs
// are registered after the connection and the TLS session both exist.
Sonuc<void> BaglantiIc::sunucu_kur(const SunucuAyari& ayar, const Adres& uzak_adres, const ngtcp2_pkt_hd& hd) {
  uzak = uzak_adres;
  alpn_ = ayar.alpn();
  const auto u = uc();
  adres_kopyala(u->yerel, yerel_sa_, yol_.local);
  adres_kopyala(uzak, uzak_sa_, yol_.remote);
  const ngtcp2_cid scid = rastgele_cid();
  const auto cb = geri_cagrilar(true);
  const auto s = ayarlar(ayar_);
  auto p = parametreler(ayar_);
  // The client compares this with the ID it first used, to confirm that the handshake was not
  // redirected.
  p.original_dcid = hd.dcid;
  p.stateless_reset_token_present = 1;
  // The token belongs to scid, the ID we hand out; IDs added later get theirs in cb_yeni_cid.
  u->sifirlama_belirteci(&scid, p.stateless_reset_token);
  ngtcp2_conn* c = nullptr;
  // The client's source ID becomes our destination ID, and scid is ours.
  if (int rv = ngtcp2_conn_server_new(&c, &hd.scid, &scid, &yol_, hd.version, &cb, &s, &p, nullptr, this); rv != 0)
    return hata("quic bağlantısı kurulamadı: {}", ngtcp2_strerror(rv));
  conn_.reset(c);
  auto t = sunucu_oturumu(*ayar.tls_, &ref_);
  if (!t) return hata(t.error());
  tls_ = std::move(*t);
  // Both IDs must lead here: the client goes on using the one it invented until it has seen a
  // packet with ours.
  for (const auto& k : {cid_anahtari(hd.dcid), cid_anahtari(scid)}) {
    cidler_.push_back(k);
    u->cid_kaydet(k, shared_from_this());
  }
  return ortak_kur();
}

// ---------------------------------------------------------------- packets in and out

void BaglantiIc::paket_al(std::span<const std::uint8_t> p, const Adres& kimden) {
  if (kapanis_) return;
  ngtcp2_sockaddr_storage ss{};
  // A copy of the path whose remote part points at ss, so the packet's real sender is reported
  // without touching the stored path. ngtcp2 can notice from it that the peer has changed address.
  ngtcp2_path yol = yol_;
  adres_kopyala(kimden, ss, yol.remote);
  ngtcp2_pkt_info pi{};
  // The cb_ methods for received data run inside this call. They must not write packets
  // themselves, which is why they go through yaz_planla.
  if (int rv = ngtcp2_conn_read_pkt(conn_.get(), &yol, &pi, p.data(), p.size(), simdi()); rv != 0) {
    hata_ile_kapat(rv);
    return;
  }
  // Reading may have created acknowledgements, handshake data or new credit, even if no stream has
  // anything to say.
  yaz_planla();
}

// Merges requests: however many arrive before the posted pass runs, one yaz follows. The lambda
// holds a shared_ptr so the object survives until then.
void BaglantiIc::yaz_planla() {
  if (yaz_planli_ || kapanis_) return;
  yaz_planli_ = true;
  asio::post(strand, [self = shared_from_this()] { self->yaz(); });
}

// False means the socket did not take the packet and the caller may keep it. If the endpoint is
// gone the packet is dropped and counts as sent, so nobody waits for a socket that no longer
// exists.
bool BaglantiIc::paket_gonder(std::span<const std::uint8_t> p, const Adres& hedef, std::size_t parca) {
  const auto u = uc();
  return !u || u->gonder(p, hedef, parca);
}

// Packets of one size to one address leave in one system call (UDP segmentation).
bool BaglantiIc::toplu_gonder() {
  if (toplu_adet_ == 0) return true;
  // The segment size matters from two packets on; 0 marks a single packet.
  const std::size_t parca = toplu_adet_ > 1 ? toplu_parca_ : 0;
  const bool tamam = paket_gonder(toplu_, toplu_hedef_, parca);
  // A refused batch is kept, not rebuilt, because its packets are already sealed and numbered and
  // the stack regards them as sent. yaz delivers these before it makes new ones.
  if (!tamam) bekleyenler_.push_back({std::move(toplu_), parca, toplu_hedef_});
  toplu_.clear();
  toplu_adet_ = 0;
  son_kucuk_ = false;
  return tamam;
}

// Adds a packet to the current batch and first sends the batch if the packet does not fit it.
// Segments must be equally long except for the last: after 1200, 1200 and 800 bytes another 1200
// starts a new batch. A false result concerns the earlier batch; p itself has been stored either
// way.
bool BaglantiIc::topluya_ekle(std::span<const std::uint8_t> p, const Adres& hedef) {
  bool tamam = true;
  if (toplu_adet_ > 0 &&
      (p.size() > toplu_parca_ || hedef != toplu_hedef_ || son_kucuk_ || toplu_adet_ == en_fazla_paket))
    tamam = toplu_gonder();
  if (toplu_adet_ == 0) {
    toplu_parca_ = p.size();
    toplu_hedef_ = hedef;
  } else if (p.size() < toplu_parca_) {
    son_kucuk_ = true;
  }
  toplu_.insert(toplu_.end(), p.begin(), p.end());
  ++toplu_adet_;
  return tamam;
}

void BaglantiIc::soket_yazilabilir() {
  // Cleared first, since yaz returns at once while the flag is set.
  soket_bekleniyor_ = false;
  yaz();
}

void BaglantiIc::kuyruga_al(const std::shared_ptr<AkisIc>& a) {
  // The flag keeps a stream from standing in the queue twice. Streams with nothing to send stay
  // out, so writers call this after adding data.
  if (a->kuyrukta || !a->gonderecek_var()) return;
  a->kuyrukta = true;
  gonderim_sirasi_[a->oncelik].push_back(a);
}

void BaglantiIc::yaz() {
  // Reset before the work starts, so that a request made during the pass posts another one.
  yaz_planli_ = false;
  if (kapanis_ || soket_bekleniyor_) return;
  // Closing inside the pass can release the owner's reference; this one keeps the object alive to
  // the end.
  auto self = shared_from_this();
  // Batches refused earlier go first and in order. As long as one is stuck no new packets are
  // made.
  while (!bekleyenler_.empty()) {
    const auto& b = bekleyenler_.front();
    if (!paket_gonder(b.veri, b.hedef, b.parca)) {
      soket_bekleniyor_ = true;
      if (auto u = uc()) u->yazilabilir_bekle(self);
      return;
    }
    bekleyenler_.pop_front();
  }
  // The socket refused a batch: wait until it can take more.
  auto soketi_bekle = [&] {
    // The batch begun by topluya_ekle after the refusal holds the newest packet. It is sent or put
    // in bekleyenler_ here, so it is not lost.
    toplu_gonder();
    soket_bekleniyor_ = true;
    if (auto u = uc()) u->yazilabilir_bekle(self);
  };
  // One time for the whole pass, passed to the write calls and to the pacing update at the end.
  const std::uint64_t ts = simdi();
  std::array<std::uint8_t, NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE> tampon;
  const std::size_t udp = std::min(tampon.size(), ngtcp2_conn_get_max_tx_udp_payload_size(conn_.get()));
  // Turns the congestion controller's burst size into packets: 30,000 bytes at 1,200 each allow
  // 25. At least one packet is allowed, even when the quantum is smaller than a packet.
  const std::size_t sinir = std::clamp<std::size_t>(
      ngtcp2_conn_get_send_quantum(conn_.get()) / std::max<std::size_t>(udp, 1), 1, en_fazla_paket);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  std::vector<const AkisIc*> tikali;  // streams the stack cannot take more of in this pass
  std::size_t paketler = 0;

  // The first stream, by priority, that has something to send and is not blocked.
  auto siradaki = [&]() -> std::shared_ptr<AkisIc> {
    for (auto it = gonderim_sirasi_.begin(); it != gonderim_sirasi_.end();) {
      auto& q = it->second;
      for (auto j = q.begin(); j != q.end();) {
        // Streams that have run dry or left the stack are removed here while searching, so closing
        // a stream needs no search through the queues. Blocked ones stay queued for a later pass.
        if (!(*j)->gonderecek_var() || !(*j)->ngtcp2_de) {
          (*j)->kuyrukta = false;
          j = q.erase(j);
          continue;
        }
        if (std::find(tikali.begin(), tikali.end(), j->get()) == tikali.end()) return *j;
        ++j;
      }
      it = q.empty() ? gonderim_sirasi_.erase(it) : std::next(it);
    }
    return nullptr;
  };
  // Moves a stream that still has data to the back of its priority's queue.
  auto ilerlet = [&](const std::shared_ptr<AkisIc>& a, ngtcp2_ssize n, bool fin) {
    // Advances by what the stack accepted, which may be less than vektorler offered.
    a->gonder.gonderilen += static_cast<std::uint64_t>(n);
    // The end counts as sent once the last byte has been accepted too; otherwise FIN has to be
    // offered again.
    if (fin && a->gonder.gonderilen == a->gonder.yazilan) a->fin_gonderildi = true;
    auto& q = gonderim_sirasi_[a->oncelik];
    // Rotation gives streams of equal priority turns: A, B becomes B, A. A stream standing behind
    // a blocked one is not at the front and keeps its place.
    if (!q.empty() && q.front() == a) {
      q.pop_front();
      if (a->gonderecek_var()) {
        q.push_back(a);
      } else {
        a->kuyrukta = false;
      }
    }
  };

  while (paketler < sinir) {
    // Datagrams go ahead of stream data: they carry what is most urgent.
    if (!giden_datagram_.empty()) {
      auto& d = giden_datagram_.front();
      ngtcp2_vec dv{d.data(), d.size()};
      int alindi = 0;
      // The MORE flag asks the stack to leave the packet open while there is room, so further
      // datagrams or stream data can share it. An open packet lives in tampon and must be
      // continued by the next write call with the same buffer.
      const auto n = ngtcp2_conn_writev_datagram(conn_.get(), &ps.path, &pi, tampon.data(), udp, &alindi,
                                                 NGTCP2_WRITE_DATAGRAM_FLAG_MORE, datagram_kimligi_++, &dv, 1, ts);
      // A packet can also come out without the datagram in it; then alindi is 0 and the datagram
      // stays in front for the next round.
      if (alindi || n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) {
        // Sent, too large for this path, or refused by the peer: either way it is done.
        giden_datagram_bayt_ -= d.size();
        giden_datagram_.pop_front();
      }
      if (n == NGTCP2_ERR_WRITE_MORE || n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) continue;
      if (n < 0) {
        hata_ile_kapat(static_cast<int>(n));
        return;
      }
      // Zero means nothing may leave now, for example because the congestion window is full.
      if (n == 0) break;
      ++paketler;
      const std::span<const std::uint8_t> paket(tampon.data(), static_cast<std::size_t>(n));
      if (!topluya_ekle(paket, adrese(ps.path.remote))) {
        soketi_bekle();
        break;
      }
      continue;
    }
    // Without a stream the call below is still made, with id -1: it writes acknowledgements and
    // handshake data and closes a packet that datagrams left open.
    auto a = siradaki();
    std::array<ngtcp2_vec, 16> v;
    std::size_t nv = 0;
    std::uint32_t bayrak = NGTCP2_WRITE_STREAM_FLAG_MORE;
    std::int64_t id = -1;
    if (a) {
      id = a->kimlik;
      nv = a->gonder.vektorler(v.data(), v.size());
      std::uint64_t toplam = 0;
      for (std::size_t i = 0; i < nv; ++i) toplam += v[i].len;
      // FIN may accompany the data only if the list reaches the end of what was written. The list
      // has 16 entries, so a long backlog does not fit and FIN waits for a later round.
      if (a->fin_istendi && a->gonder.gonderilen + toplam == a->gonder.yazilan) bayrak |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize veri = -1;
    const auto n =
        ngtcp2_conn_writev_stream(conn_.get(), &ps.path, &pi, tampon.data(), udp, &veri, bayrak, id, v.data(), nv, ts);
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) {
        const bool fin = bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN;
        // Zero bytes accepted without FIN is no progress; unless the stream is set aside, siradaki
        // would pick it again and the loop would not end.
        if (veri == 0 && !fin) tikali.push_back(a.get());
        ilerlet(a, veri, fin);
        continue;
      }
      if (a &&
          (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        // Shut for writing without our reset: the peer asked us to stop; the code
        // arrives with the stream's close.
        if (n != NGTCP2_ERR_STREAM_DATA_BLOCKED) a->yazilamaz = true;
        // Set aside for this pass alone, so other streams can go on. When credit arrives,
        // cb_akis_kredisi schedules a new pass and the list starts empty.
        tikali.push_back(a.get());
        continue;
      }
      hata_ile_kapat(static_cast<int>(n));
      return;
    }
    // veri stays at -1 when the packet carries no stream data; it must not be added to the offset.
    if (a && veri >= 0) ilerlet(a, veri, bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN);
    if (n == 0) break;
    ++paketler;
    const std::span<const std::uint8_t> paket(tampon.data(), static_cast<std::size_t>(n));
    if (!topluya_ekle(paket, adrese(ps.path.remote))) {
      soketi_bekle();
      break;
    }
  }

  // Sends the last, possibly partial batch. If that is refused, toplu_gonder has already stored it
  // and soketi_bekle just starts the wait.
  if (!soket_bekleniyor_ && !toplu_gonder()) soketi_bekle();
  // Tells the pacer that a burst has ended, which may set the earliest time for the next one. The
  // timer is therefore armed after this line.
  ngtcp2_conn_update_pkt_tx_time(conn_.get(), ts);
  zamanlayici_kur();
  durum_guncelle();
  // Reaching the limit suggests that more is waiting. Posting a new pass instead of looping lets
  // other work on the strand run; while the socket is full, soket_yazilabilir resumes instead.
  if (paketler == sinir && !soket_bekleniyor_) yaz_planla();
}

// Arms the one timer for whatever the stack needs next, such as loss detection, pacing or idling.
// UINT64_MAX means that nothing is due.
void BaglantiIc::zamanlayici_kur() {
  const std::uint64_t son = ngtcp2_conn_get_expiry(conn_.get());
  if (son == UINT64_MAX) {
    sure_.cancel();
    return;
  }
  const std::uint64_t t = simdi();
  // A deadline already past becomes a zero delay, as the unsigned subtraction would wrap around.
  // Setting the expiry also cancels the previous wait, so a single one is pending.
  sure_.expires_after(std::chrono::nanoseconds(son > t ? son - t : 0));
  // A weak pointer, so that a pending timer does not keep a dropped connection alive.
  sure_.async_wait([w = weak_from_this()](boost::system::error_code ec) {
    auto self = w.lock();
    if (ec || !self || self->kapanis_) return;
    if (int rv = ngtcp2_conn_handle_expiry(self->conn_.get(), simdi()); rv != 0) {
      self->hata_ile_kapat(rv);
      return;
    }
    // Handling the expiry merely updates the stack's state; the probes or retransmissions it asks
    // for are produced by this write, which normally arms the timer again.
    self->yaz();
  });
}

// Copies figures out of the stack into fields guarded by durum_kilidi. Readers then need the lock
// but not the strand, which the ngtcp2 connection itself requires.
void BaglantiIc::durum_guncelle() {
  ngtcp2_conn_stat st{};
  ngtcp2_conn_get_conn_stat(conn_.get(), &st);
  std::optional<std::size_t> dg;
  if (el_sikisma_tamam_) {
    const auto* karsi = ngtcp2_conn_get_remote_transport_params(conn_.get());
    const std::size_t yol = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_.get());
    // The smaller of the peer's limit and the room on the path counts. With a 1,200-byte path the
    // overhead of 46 leaves 1,154 bytes, even if the peer would take 65,535. A peer that announces
    // 0 accepts no datagrams, and dg stays empty.
    if (karsi && karsi->max_datagram_frame_size > 3 && yol > datagram_ek_yuku)
      dg = std::min<std::size_t>(static_cast<std::size_t>(karsi->max_datagram_frame_size - 3), yol - datagram_ek_yuku);
  }
  std::lock_guard k(durum_kilidi);
  rtt_ = std::chrono::nanoseconds(st.smoothed_rtt);
  en_buyuk_datagram_ = dg;
}

// Empty before the handshake is complete, after the close and when the peer takes no datagrams;
// datagram_gonder treats empty as an error.
std::optional<std::size_t> BaglantiIc::en_buyuk_datagram() const {
  std::lock_guard k(durum_kilidi);
  if (kapanis_kopyasi_) return std::nullopt;
  return en_buyuk_datagram_;
}

Sonuc<void> BaglantiIc::datagram_gonder(std::span<const std::uint8_t> veri) {
  if (kapanis_) return hata(kapanis_hatasi());
  // The path limit can change while the connection lives, so the size is checked against a fresh
  // value.
  durum_guncelle();
  const auto sinir = en_buyuk_datagram();
  if (!sinir) return hata("karşı taraf datagram almıyor");
  if (veri.size() > *sinir) return hata("datagram çok büyük ({} bayt, en çok {})", veri.size(), *sinir);
  giden_datagram_.emplace_back(veri.begin(), veri.end());
  giden_datagram_bayt_ += veri.size();
  // Over the limit the oldest datagrams are dropped, as fresh ones matter more. With a limit of
  // 3,000 and three of 1,200 queued, the first goes and 2,400 remain. The newest is kept even if
  // it exceeds the limit alone. Success means queued, not delivered.
  while (giden_datagram_bayt_ > ayar_.gonderilecek_datagram_tamponu && giden_datagram_.size() > 1) {
    giden_datagram_bayt_ -= giden_datagram_.front().size();
    giden_datagram_.pop_front();
  }
  yaz_planla();
  return {};
}

asio::awaitable<Sonuc<Baytlar>> BaglantiIc::datagram_al() {
  for (;;) {
    // The queue is looked at before the close state, so datagrams that arrived before the end can
    // still be fetched.
    if (!gelen_datagram_.empty()) {
      Baytlar d = std::move(gelen_datagram_.front());
      gelen_datagram_.pop_front();
      gelen_datagram_bayt_ -= d.size();
      co_return d;
    }
    if (kapanis_) co_return hata(kapanis_hatasi());
    co_await uyandirici_.bekle();
  }
}

int BaglantiIc::cb_datagram(std::span<const std::uint8_t> veri) {
  // The span belongs to the stack and ends with the callback, hence the copy.
  gelen_datagram_.emplace_back(veri.begin(), veri.end());
  gelen_datagram_bayt_ += veri.size();
  // Same policy as for sending: a slow reader loses the oldest datagrams, and memory stays bounded
  // by the limit or by one datagram that is larger.
  while (gelen_datagram_bayt_ > ayar_.alinan_datagram_tamponu && gelen_datagram_.size() > 1) {
    gelen_datagram_bayt_ -= gelen_datagram_.front().size();
    gelen_datagram_.pop_front();
  }
  uyandirici_.uyandir();
  return 0;
}

// ---------------------------------------------------------------- close

void BaglantiIc::kapat(std::uint64_t kod, std::string_view neden) {
  if (kapanis_) return;
  // What writers queued before the close goes out first.
  yaz();
  // The write pass may itself have hit an error and closed the connection; that first reason
  // stands.
  if (kapanis_) return;
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  ngtcp2_connection_close_error_set_application_error(&cc, kod, reinterpret_cast<const std::uint8_t*>(neden.data()),
                                                      neden.size());
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> tampon;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const auto n =
      ngtcp2_conn_write_connection_close(conn_.get(), &ps.path, &pi, tampon.data(), tampon.size(), &cc, simdi());
  // Sent directly and not through the batch, because kapandi ends the write passes that would
  // flush it.
  if (n > 0) paket_gonder({tampon.data(), static_cast<std::size_t>(n)}, uzak, 0);
  kapandi({KapanisNedeni::Tur::Uygulama, false, kod, std::string(neden)});
}

// Translates an ngtcp2 error into two things: n, the reason kept for local callers, and cc, the
// close frame for the peer. gonder is cleared where no close frame is to be sent. Later calls
// return at once, so the first reason is the one that lasts.
void BaglantiIc::hata_ile_kapat(int rv) {
  if (kapanis_) return;
  KapanisNedeni n{KapanisNedeni::Tur::Tasima, false, 0, ngtcp2_strerror(rv)};
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  bool gonder = true;
  switch (rv) {
    case NGTCP2_ERR_DRAINING: {
      gonder = false;
      // The reset callback ran within the same read and left this mark. A stateless reset carries
      // no code or text, so there is nothing to fetch from the stack.
      if (durumsuz_) {
        n = {KapanisNedeni::Tur::DurumsuzSifirlama, true, 0, {}};
        break;
      }
      ngtcp2_connection_close_error karsi;
      // The peer closed first: its code and text become the reason, and its frame type tells an
      // application close from a transport one.
      ngtcp2_conn_get_connection_close_error(conn_.get(), &karsi);
      n.karsidan = true;
      n.kod = karsi.error_code;
      n.neden.assign(reinterpret_cast<const char*>(karsi.reason), karsi.reasonlen);
      if (karsi.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) n.tur = KapanisNedeni::Tur::Uygulama;
      break;
    }
    // An idle connection ends silently; both sides time it out by themselves.
    case NGTCP2_ERR_IDLE_CLOSE:
      gonder = false;
      n = {KapanisNedeni::Tur::ZamanAsimi, false, 0, {}};
      break;
    case NGTCP2_ERR_DROP_CONN:
    case NGTCP2_ERR_RETRY:
      gonder = false;
      break;
    case NGTCP2_ERR_CRYPTO: {
      const auto uyari = ngtcp2_conn_get_tls_alert(conn_.get());
      ngtcp2_connection_close_error_set_transport_error_tls_alert(&cc, uyari, nullptr, 0);
      const char* ad = gnutls_alert_get_name(static_cast<gnutls_alert_description_t>(uyari));
      // QUIC carries TLS alerts as transport errors from 0x100 upwards: alert 40 becomes 0x128.
      n.kod = 0x100U + uyari;
      n.neden = fmt::format("tls el sıkışması başarısız: {}", ad ? ad : "?");
      break;
    }
    case NGTCP2_ERR_CALLBACK_FAILURE:
      // The stack reports a bare callback failure. The callback stored the real reason beforehand,
      // and its code goes to the peer as well; without one the general case below applies.
      if (yerel_hata_) {
        n = *yerel_hata_;
        ngtcp2_connection_close_error_set_transport_error(&cc, n.kod, nullptr, 0);
        break;
      }
      [[fallthrough]];
    default:
      ngtcp2_connection_close_error_set_transport_error_liberr(&cc, rv, nullptr, 0);
      break;
  }
  if (gonder) {
    std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> tampon;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    const auto k =
        ngtcp2_conn_write_connection_close(conn_.get(), &ps.path, &pi, tampon.data(), tampon.size(), &cc, simdi());
    if (k > 0) paket_gonder({tampon.data(), static_cast<std::size_t>(k)}, uzak, 0);
  }
  kapandi(std::move(n));
}

// The common end of both ways to close. It sets the state before waking anybody, so that resumed
// code finds the reason. conn_ is left for the destructor, since callers may still be inside a
// method that uses it.
void BaglantiIc::kapandi(KapanisNedeni n) {
  if (kapanis_) return;
  auto self = shared_from_this();
  kapanis_ = n;
  {
    // kapanis_ belongs to the strand and needs no lock; this copy is for readers elsewhere.
    std::lock_guard k(durum_kilidi);
    kapanis_kopyasi_ = std::move(n);
  }
  sure_.cancel();
  uyandirici_.uyandir();
  for (auto& [id, a] : akislar_) {
    // Users may still hold the stream through their own shared_ptr. The flag tells them that the
    // stack no longer knows it, and the wake-up ends their waits.
    a->ngtcp2_de = false;
    a->uyandirici.uyandir();
  }
  // Received datagrams are not cleared here, so datagram_al can still hand them out.
  akislar_.clear();
  gonderim_sirasi_.clear();
  giden_datagram_.clear();
  giden_datagram_bayt_ = 0;
  if (auto u = uc()) {
    // The endpoint must forget the IDs, or later packets would still be routed to a closed
    // connection.
    for (const auto& k : cidler_) u->cid_sil(k);
    u->baglanti_bitti(self);
  }
  cidler_.clear();
}

std::optional<KapanisNedeni> BaglantiIc::kapanis_nedeni() const {
  // Reads the locked copy and not kapanis_, so it can be called from outside the strand.
  std::lock_guard k(durum_kilidi);
  return kapanis_kopyasi_;
}

std::chrono::nanoseconds BaglantiIc::gidis_donus() const {
  std::lock_guard k(durum_kilidi);
  return rtt_;
}

Hata BaglantiIc::kapanis_hatasi() const {
  return Hata{kapanis_ ? kapanis_->metin() : "bağlantı kapandı"};
}

// ---------------------------------------------------------------- callbacks

int BaglantiIc::cb_el_sikisma_tamam() {
  // The handshake can succeed without agreement on a protocol, so that is checked here. The reason
  // goes into yerel_hata_ before the failure is returned, because hata_ile_kapat would otherwise
  // see just a general code.
  if (!alpn_dogru(tls_.get(), alpn_)) {
    yerel_hata_ = KapanisNedeni{KapanisNedeni::Tur::Tasima, false, alpn_hatasi_kodu, "alpn uyuşmadı"};
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  auto b = disa_aktar(tls_.get());
  if (!b) {
    yerel_hata_ = KapanisNedeni{KapanisNedeni::Tur::Tasima, false, 1, b.error().mesaj};
    return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  bag = *b;
  if (!sunucu) karsi_sertifika = karsi_sertifikasi(tls_.get());
  // Must precede durum_guncelle, which computes the datagram limit only when this is set. Waiters
  // are woken last and find the complete state.
  el_sikisma_tamam_ = true;
  durum_guncelle();
  uyandirici_.uyandir();
  return 0;
}

std::shared_ptr<AkisIc> BaglantiIc::akis_olustur(std::int64_t id) {
  // The map holds one reference and the caller gets another, so the stream outlives its removal
  // from the map while somebody uses it.
  auto a = std::make_shared<AkisIc>(id, strand);
  akislar_[id] = a;
  return a;
}

int BaglantiIc::cb_akis_verisi(std::uint32_t bayrak, std::int64_t id, std::span<const std::uint8_t> veri) {
  auto it = akislar_.find(id);
  // Data for a stream that has already been dropped is ignored and is no error.
  if (it == akislar_.end()) return 0;
  auto& a = *it->second;
  if (a.durdurdum) {
    // Nobody reads it any more: give the credit straight back.
    ngtcp2_conn_extend_max_stream_offset(conn_.get(), id, veri.size());
    // The credit of the whole connection must be returned too, or an abandoned stream would slowly
    // use up the window of the others.
    ngtcp2_conn_extend_max_offset(conn_.get(), veri.size());
  } else if (!veri.empty()) {
    // Packets are small: fill chunks of a fixed size instead of one vector each.
    if (a.alinan.empty() || a.alinan.back().capacity() - a.alinan.back().size() < veri.size()) {
      // A packet is not split across chunks: with 65,000 of 65,536 bytes used, 1,200 new ones open
      // another chunk and 536 stay unused. A chunk therefore does not grow beyond its reservation.
      a.alinan.emplace_back();
      a.alinan.back().reserve(std::max(veri.size(), alim_parcasi));
    }
    a.alinan.back().insert(a.alinan.back().end(), veri.begin(), veri.end());
  }
  // The end may arrive with no data, so it is handled apart from the branches above.
  if (bayrak & NGTCP2_STREAM_DATA_FLAG_FIN) a.fin_alindi = true;
  a.uyandirici.uyandir();
  // Must come last: it may erase the map entry, after which the iterator is invalid. The pointer
  // is passed by value to keep the stream alive meanwhile.
  if (a.fin_alindi) uzak_tek_bitti(it->second);
  return 0;
}

// The stack never closes a stream the peer opened for sending only, so its end is
// noticed here: the entry is dropped and, once taken, the peer gets its credit back.
void BaglantiIc::uzak_tek_bitti(std::shared_ptr<AkisIc> a) {
  // Applies to one-way streams from the peer; the others are finished in cb_akis_kapandi.
  if (ngtcp2_is_bidi_stream(a->kimlik) || ngtcp2_conn_is_local_stream(conn_.get(), a->kimlik)) return;
  a->ngtcp2_de = false;
  akislar_.erase(a->kimlik);
  hak_ver_gerekirse(*a);
}

// Grants the peer a new stream once this one has both been accepted and left the stack, whichever
// happens second. hak_verildi makes repeated calls harmless. Streams we opened count against the
// peer's limit and not ours, so they give nothing back.
void BaglantiIc::hak_ver_gerekirse(AkisIc& a) {
  if (a.hak_verildi || !a.kabul_edildi || a.ngtcp2_de) return;
  if (ngtcp2_conn_is_local_stream(conn_.get(), a.kimlik)) return;
  a.hak_verildi = true;
  akis_hakki_ver(a.kimlik);
}

int BaglantiIc::cb_akis_acildi(std::int64_t id) {
  // The new stream waits in the queue for its kind until it is taken. Until then no credit is
  // returned for it, so the announced stream limit also bounds how many can pile up.
  auto a = akis_olustur(id);
  (ngtcp2_is_bidi_stream(id) ? gelen_cift_ : gelen_tek_).push_back(std::move(a));
  uyandirici_.uyandir();
  return 0;
}

int BaglantiIc::cb_akis_kapandi(std::int64_t id, bool kodlu, std::uint64_t kod) {
  auto it = akislar_.find(id);
  if (it == akislar_.end()) return 0;
  // Copy the pointer before erasing; the map may hold the last reference.
  auto a = it->second;
  akislar_.erase(it);
  a->ngtcp2_de = false;
  // Whether this side could send on the stream; a one-way stream from the peer has no send side to
  // judge.
  const bool gonderen = ngtcp2_is_bidi_stream(id) || ngtcp2_conn_is_local_stream(conn_.get(), id);
  const bool tamam = a->fin_gonderildi && a->gonder.onaylanan == a->gonder.yazilan;
  // The send side ended early without our own reset, so the peer stopped it. The code is stored
  // for the writer, or 0 if none came, and a code already recorded is kept.
  if (gonderen && !a->sifirlandi && !tamam && !a->durduruldu) a->durduruldu = kodlu ? kod : 0;
  if (!a->pencere_disi) {
    // Takes the outstanding bytes off the window account exactly once. The flag stops cb_onaylandi
    // from subtracting for this stream again.
    pencere_ekle(*a, -static_cast<std::int64_t>(a->gonder.bekleyen()));
    a->pencere_disi = true;
  }
  // The stack kept pointers into these chunks for retransmission; with the stream closed they are
  // no longer needed.
  a->gonder.parcalar.clear();
  // The peer may open another stream in its place, once this one has been taken.
  hak_ver_gerekirse(*a);
  a->uyandirici.uyandir();
  // Wakes waiters on the connection as well, since both window space and a stream slot may have
  // become free.
  uyandirici_.uyandir();
  return 0;
}

// Raises the peer's limit by one for this kind of stream. The peer learns of it from a frame in
// the next packet, hence the scheduled write.
void BaglantiIc::akis_hakki_ver(std::int64_t id) {
  if (kapanis_) return;
  if (ngtcp2_is_bidi_stream(id)) {
    ngtcp2_conn_extend_max_streams_bidi(conn_.get(), 1);
  } else {
    ngtcp2_conn_extend_max_streams_uni(conn_.get(), 1);
  }
  yaz_planla();
}

int BaglantiIc::cb_akis_sifirlandi(std::int64_t id, std::uint64_t kod) {
  if (auto it = akislar_.find(id); it != akislar_.end()) {
    // The code is stored before the reader wakes. A two-way stream stays in the map because its
    // send side may go on; uzak_tek_bitti removes just one-way streams from the peer.
    it->second->karsi_sifirladi = kod;
    it->second->uyandirici.uyandir();
    uzak_tek_bitti(it->second);
  }
  return 0;
}

int BaglantiIc::cb_onaylandi(std::int64_t id, std::uint64_t ofset, std::uint64_t uzunluk) {
  if (auto it = akislar_.find(id); it != akislar_.end()) {
    auto& a = *it->second;
    // The stack reports a range and onayla wants its end: 500 bytes from offset 1,000 give 1,500.
    const auto yeni = a.gonder.onayla(ofset + uzunluk);
    // Acknowledged bytes free room in the window, so waiting writers are woken. Repeated
    // acknowledgements yield 0 and wake nobody.
    if (!a.pencere_disi && yeni > 0) {
      pencere_ekle(a, -static_cast<std::int64_t>(yeni));
      uyandirici_.uyandir();
    }
  }
  return 0;
}

// New credit can help a blocked stream or somebody waiting to open one. Blocked streams are still
// in the send queues, so a new pass finds them without knowing the id.
int BaglantiIc::cb_akis_kredisi(std::int64_t) {
  uyandirici_.uyandir();
  yaz_planla();
  return 0;
}

void BaglantiIc::cb_durumsuz_sifirlama() {
  // Just a mark: the read in progress then returns NGTCP2_ERR_DRAINING, and hata_ile_kapat uses
  // the mark to tell a reset from an ordinary close.
  durumsuz_ = true;
}

// Supplies a further ID when the stack wants one, with the length n it asks for. It is registered
// before the return, because the peer may use it as soon as it has been announced.
int BaglantiIc::cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* belirtec, std::size_t n) {
  cid->datalen = n;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, n);
  auto u = uc();
  // Without the endpoint there is neither a reset token nor a place to register the ID, so the
  // connection fails.
  if (!u) return NGTCP2_ERR_CALLBACK_FAILURE;
  u->sifirlama_belirteci(cid, belirtec);
  auto k = cid_anahtari(*cid);
  u->cid_kaydet(k, shared_from_this());
  cidler_.push_back(std::move(k));
  return 0;
}

int BaglantiIc::cb_cid_sil(const ngtcp2_cid* cid) {
  const auto k = cid_anahtari(*cid);
  if (auto u = uc()) u->cid_sil(k);
  // The list must match the endpoint's table, since kapandi uses it to remove what is left.
  std::erase(cidler_, k);
  return 0;
}

}  // namespace cekirdek::tasima::detay
