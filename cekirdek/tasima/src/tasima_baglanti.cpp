// One QUIC connection: set-up, packets in, the stack's callbacks and close.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "tasima_ic.hpp"

namespace cekirdek::tasima::detay {

namespace {

// The largest DATAGRAM frame we accept.
constexpr std::uint64_t azami_datagram_cercevesi = 65'535;
// Received stream data is gathered in chunks of this size.
constexpr std::size_t alim_parcasi = 64 * 1024;
// Emptied chunks kept per connection: about two stream windows' worth.
constexpr std::size_t azami_bos_alim_parcasi = 40;
// Transport error for a TLS "no_application_protocol" alert.
constexpr std::uint64_t alpn_hatasi_kodu = 0x100 + 120;

// Every callback's last user argument is the `this` that istemci_kur and sunucu_kur hand to ngtcp2
// when they create the connection, which is what makes this cast valid.
BaglantiIc* bi(void* u) {
  return static_cast<BaglantiIc*>(u);
}

void rastgele(std::uint8_t* d, std::size_t n, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, d, n);
}

// The TLS side reaches the QUIC connection through ref_, whose user_data the constructor sets to
// the BaglantiIc itself.
ngtcp2_conn* ref_baglanti(ngtcp2_crypto_conn_ref* r) {
  return static_cast<BaglantiIc*>(r->user_data)->ham();
}

// Both roles share one table except for the first-flight entries. The callbacks run inside ngtcp2
// calls such as ngtcp2_conn_read_pkt. A non-zero return makes that call fail with
// NGTCP2_ERR_CALLBACK_FAILURE, which hata_ile_kapat then turns into a close.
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
    // The code means something only when this flag is set, so the flag travels along with it.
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
  // A larger stream limit belongs to no single stream, hence -1. The handler ignores the ID in any
  // case and wakes the connection.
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

// The raw bytes go in with an explicit length, so an ID that contains zero bytes is not cut short.
std::string cid_anahtari(const ngtcp2_cid& c) {
  return std::string(reinterpret_cast<const char*>(c.data), c.datalen);
}

ngtcp2_cid rastgele_cid() {
  ngtcp2_cid c{};
  c.datalen = cid_uzunlugu;
  gnutls_rnd(GNUTLS_RND_RANDOM, c.data, c.datalen);
  return c;
}

// na only points into ss, so ss must live as long as na is used. The set-up methods pass members
// for this reason, while paket_al passes a local that lasts for one call.
void adres_kopyala(const Adres& a, ngtcp2_sockaddr_storage& ss, ngtcp2_addr& na) {
  std::memcpy(&ss, a.data(), a.size());
  na.addr = reinterpret_cast<ngtcp2_sockaddr*>(&ss);
  na.addrlen = static_cast<ngtcp2_socklen>(a.size());
}

}  // namespace

// ngtcp2 needs time stamps that never run backwards and all come from one clock, so each time
// given to the stack in this code is taken here.
std::uint64_t simdi() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// With its expiry at the far end of the clock, the timer does not fire by itself; a waiter
// continues only when the wait is cut short.
Uyandirici::Uyandirici(const Strand& s) : zamanlayici_(s) {
  zamanlayici_.expires_at(asio::steady_timer::time_point::max());
}

asio::awaitable<void> Uyandirici::bekle() {
  // A wait that is cut short reports an error. as_tuple turns it into a value, so an ordinary
  // wake-up returns normally instead of throwing.
  co_await zamanlayici_.async_wait(asio::as_tuple(asio::use_awaitable));
  // A cancelled coroutine ends the wait in the same way as a wake-up does. Only the cancellation
  // state tells them apart, and without this check a cancelled caller would go on looping.
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

// ---------------------------------------------------------------- set-up

BaglantiIc::BaglantiIc(const std::shared_ptr<UcIc>& u, bool sunucu_mu, const TasimaAyari& ayar)
    : uc_(u),
      strand(u->strand),
      sunucu(sunucu_mu),
      ayar_(ayar),
      uyandirici_(strand),
      sure_(strand),
      kanit_suresi_(strand),
      son_alim_(std::chrono::steady_clock::now().time_since_epoch().count()) {
  // ref_ and the stack both keep raw pointers into this object, so it must stay at one address for
  // its whole life. ref_ has to be filled before a TLS session is made, since the session receives
  // its address.
  ref_.get_conn = ref_baglanti;
  ref_.user_data = this;
}

// The connection holds the raw TLS handle that ortak_kur gave it, so it goes first. The explicit
// resets fix this order whatever order the members are declared in.
BaglantiIc::~BaglantiIc() {
  conn_.reset();
  tls_.reset();
}

// Last step of both set-up paths: conn_ and tls_ must both exist by now. The keep-alive setting is
// in milliseconds and ngtcp2 counts nanoseconds, so 15,000 becomes 15,000,000,000.
Sonuc<void> BaglantiIc::ortak_kur() {
  ngtcp2_conn_set_tls_native_handle(conn_.get(), tls_.get());
  ngtcp2_conn_set_keep_alive_timeout(conn_.get(),
                                     static_cast<ngtcp2_duration>(ayar_.canli_tutma.count()) * NGTCP2_MILLISECONDS);
  return {};
}

namespace {

// What an unproven peer gets is never more than the configuration gives a proven one.
DogrulanmamisSinir kisitla(DogrulanmamisSinir k, const TasimaAyari& a) {
  // dogrulandi later subtracts these values from the configured ones in unsigned arithmetic. The
  // clamping here keeps those differences from wrapping below zero.
  k.cift_akis = std::min(k.cift_akis, a.cift_akis_siniri);
  k.tek_akis = std::min(k.tek_akis, a.tek_akis_siniri);
  k.baglanti_penceresi = std::min(k.baglanti_penceresi, a.baglanti_penceresi);
  return k;
}

ngtcp2_settings ayarlar(const TasimaAyari& a, const std::optional<DogrulanmamisSinir>& kisit) {
  ngtcp2_settings s;
  ngtcp2_settings_default(&s);
  s.initial_ts = simdi();
  s.cc_algo = NGTCP2_CC_ALGO_BBR;
  s.initial_rtt = static_cast<ngtcp2_duration>(a.ilk_gidis_donus.count()) * NGTCP2_MILLISECONDS;
  // Callers bound the handshake themselves.
  s.handshake_timeout = UINT64_MAX;
  // parametreler advertises this same size as the initial stream window, so automatic tuning has
  // no room to grow it.
  s.max_stream_window = a.akis_penceresi;
  // The stack would otherwise grow an unproven peer's window by itself. The proof
  // later raises the window by hand, which this does not limit.
  s.max_window = kisit ? kisit->baglanti_penceresi : a.baglanti_penceresi;
  return s;
}

// The connection window and stream counts must follow the same limit that ayarlar uses. With 100
// two-way streams configured and a limit of 4, the peer starts with 4 and dogrulandi adds the
// other 96.
ngtcp2_transport_params parametreler(const TasimaAyari& a, const std::optional<DogrulanmamisSinir>& kisit) {
  ngtcp2_transport_params p;
  ngtcp2_transport_params_default(&p);
  p.initial_max_stream_data_bidi_local = a.akis_penceresi;
  p.initial_max_stream_data_bidi_remote = a.akis_penceresi;
  p.initial_max_stream_data_uni = a.akis_penceresi;
  p.initial_max_data = kisit ? kisit->baglanti_penceresi : a.baglanti_penceresi;
  p.initial_max_streams_bidi = kisit ? kisit->cift_akis : a.cift_akis_siniri;
  p.initial_max_streams_uni = kisit ? kisit->tek_akis : a.tek_akis_siniri;
  p.max_idle_timeout = static_cast<ngtcp2_duration>(a.bosta_kalma.count()) * NGTCP2_MILLISECONDS;
  p.max_datagram_frame_size = azami_datagram_cercevesi;
  return p;
}

}  // namespace

// The object must already be owned by a shared_ptr, because shared_from_this is used below. An
// early error return happens before the connection ID is registered, so a failed set-up leaves no
// entry at the endpoint.
Sonuc<void> BaglantiIc::istemci_kur(const IstemciAyari& ayar, const Adres& uzak_adres,
                                    const std::optional<DogrulanmamisSinir>& kisit) {
  uzak = uzak_adres;
  alpn_ = ayar.alpn();
  // Has to precede ayarlar and parametreler, which both read kisit_.
  if (kisit) kisit_ = kisitla(*kisit, ayar_);
  const auto u = uc();
  adres_kopyala(u->yerel, yerel_sa_, yol_.local);
  adres_kopyala(uzak, uzak_sa_, yol_.remote);
  const ngtcp2_cid dcid = rastgele_cid(), scid = rastgele_cid();
  const auto cb = geri_cagrilar(false);
  const auto s = ayarlar(ayar_, kisit_);
  const auto p = parametreler(ayar_, kisit_);
  ngtcp2_conn* c = nullptr;
  if (int rv = ngtcp2_conn_client_new(&c, &dcid, &scid, &yol_, NGTCP2_PROTO_VER_V1, &cb, &s, &p, nullptr, this);
      rv != 0)
    return hata("quic bağlantısı kurulamadı: {}", ngtcp2_strerror(rv));
  conn_.reset(c);
  auto t = istemci_oturumu(*ayar.tls_, &ref_);
  if (!t) return hata(t.error());
  tls_ = std::move(*t);
  const auto k = cid_anahtari(scid);
  cidler_.push_back(k);
  u->cid_kaydet(k, shared_from_this());
  return ortak_kur();
}

// hd is the header of the client's first packet: its source ID becomes the ID we send to. As in
// istemci_kur, the object must be owned by a shared_ptr, and IDs are registered only after the
// connection and the TLS session exist.
Sonuc<void> BaglantiIc::sunucu_kur(const SunucuAyari& ayar, const Adres& uzak_adres, const ngtcp2_pkt_hd& hd,
                                   const ngtcp2_cid* retry_odcid) {
  uzak = uzak_adres;
  alpn_ = ayar.alpn();
  if (ayar.dogrulanmamis) kisit_ = kisitla(*ayar.dogrulanmamis, ayar_);
  const auto u = uc();
  adres_kopyala(u->yerel, yerel_sa_, yol_.local);
  adres_kopyala(uzak, uzak_sa_, yol_.remote);
  const ngtcp2_cid scid = rastgele_cid();
  const auto cb = geri_cagrilar(true);
  auto s = ayarlar(ayar_, kisit_);
  auto p = parametreler(ayar_, kisit_);
  if (retry_odcid) {
    // The client now talks to the ID our Retry gave it; both IDs go into its checks.
    p.original_dcid = *retry_odcid;
    p.retry_scid = hd.dcid;
    p.retry_scid_present = 1;
    s.token = hd.token;
  } else {
    p.original_dcid = hd.dcid;
  }
  // Only a server may send this token in its transport parameters. It is derived from scid by the
  // same endpoint call that cb_yeni_cid uses for later IDs.
  p.stateless_reset_token_present = 1;
  u->sifirlama_belirteci(&scid, p.stateless_reset_token);
  ngtcp2_conn* c = nullptr;
  if (int rv = ngtcp2_conn_server_new(&c, &hd.scid, &scid, &yol_, hd.version, &cb, &s, &p, nullptr, this); rv != 0)
    return hata("quic bağlantısı kurulamadı: {}", ngtcp2_strerror(rv));
  conn_.reset(c);
  auto t = sunucu_oturumu(*ayar.tls_, &ref_);
  if (!t) return hata(t.error());
  tls_ = std::move(*t);
  // The client keeps addressing packets to the ID in hd until it has learned ours, so both must
  // lead to this connection.
  for (const auto& k : {cid_anahtari(hd.dcid), cid_anahtari(scid)}) {
    cidler_.push_back(k);
    u->cid_kaydet(k, shared_from_this());
  }
  return ortak_kur();
}

// ---------------------------------------------------------------- packets in and out

void BaglantiIc::paket_al(std::span<const std::uint8_t> p, const Adres& kimden) {
  // After the close nothing more reaches the stack from here.
  if (kapanis_) return;
  ngtcp2_sockaddr_storage ss{};
  // Only the remote half of the copied path is replaced. A packet from another address thus shows
  // up in the stack as a path change, while yol_ itself stays as it was.
  ngtcp2_path yol = yol_;
  adres_kopyala(kimden, ss, yol.remote);
  ngtcp2_pkt_info pi{};
  // The stream, handshake and ID callbacks run inside this call. Their failures come back as rv.
  if (int rv = ngtcp2_conn_read_pkt(conn_.get(), &yol, &pi, p.data(), p.size(), simdi()); rv != 0) {
    hata_ile_kapat(rv);
    return;
  }
  // Reached only when the stack took the packet without an error, so a packet that ends the
  // connection does not count as a sign of life.
  son_alim_.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  yol_guncelle();
  // Reading may have produced acknowledgements, credit or handshake data that now has to go out.
  yaz_planla();
}

void BaglantiIc::ulasilamaz(int hata) {
  if (kapanis_) return;
  // Before the handshake is done, one error report ends the connection. Afterwards it counts only
  // if the peer has also been silent for at least ulasilamaz_sessizligi.
  if (el_sikisma_tamam_ && sessizlik() < ulasilamaz_sessizligi) return;
  // Nothing is sent: nobody would read it.
  kapandi({KapanisNedeni::Tur::Ulasilamaz, false, static_cast<std::uint64_t>(hata),
           std::error_code(hata, std::generic_category()).message()});
}

// ---------------------------------------------------------------- close

void BaglantiIc::kapat(std::uint64_t kod, std::string_view neden) {
  // The first close wins: later calls change neither the recorded reason nor what was sent.
  if (kapanis_) return;
  // What writers queued before the close goes out first.
  yaz();
  // Writing can itself end the connection. The reason recorded then stands, and no second close is
  // sent.
  if (kapanis_) return;
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  ngtcp2_connection_close_error_set_application_error(&cc, kod, reinterpret_cast<const std::uint8_t*>(neden.data()),
                                                      neden.size());
  // Must come before kapandi, which hands the packet stored by this call to the endpoint and then
  // lets go of the connection IDs.
  kapanis_gonder(cc);
  kapandi({KapanisNedeni::Tur::Uygulama, false, kod, std::string(neden)});
}

// Lifts the limits of an unproven peer, once: a second call finds kisit_ empty and returns. The
// old limits are copied first because the increments below are computed from them.
void BaglantiIc::dogrulandi() {
  if (!kisit_ || kapanis_) return;
  const auto k = *kisit_;
  kisit_.reset();
  sayimdan_cik();
  // The stack counts these as increments on top of what the peer already has.
  ngtcp2_conn_extend_max_streams_bidi(conn_.get(), static_cast<std::size_t>(ayar_.cift_akis_siniri - k.cift_akis));
  ngtcp2_conn_extend_max_streams_uni(conn_.get(), static_cast<std::size_t>(ayar_.tek_akis_siniri - k.tek_akis));
  // The proven window is capped by the configuration but never falls below what was already
  // granted. With 16 MiB configured, 8 MiB proven and 1 MiB granted, the result is 8 and the peer
  // gets 7 more. With only 512 KiB proven it stays at 1 MiB and the increment is 0 rather than a
  // wrapped number.
  const auto pencere = std::max(std::min(ayar_.baglanti_penceresi, k.kanitli_pencere), k.baglanti_penceresi);
  ngtcp2_conn_extend_max_offset(conn_.get(), pencere - k.baglanti_penceresi);
  yaz_planla();
}

// Only a step beyond the furthest one so far renews the time. A peer that repeats an old step
// therefore still runs into the limit of takildi_mi.
void BaglantiIc::ilerledi(Ilerleme i) {
  if (!kisit_ || i <= ilerleme_) return;
  ilerleme_ = i;
  ilerleme_zamani_ = std::chrono::steady_clock::now();
}

bool BaglantiIc::takildi_mi(std::chrono::steady_clock::time_point simdi, std::chrono::milliseconds taban) const {
  ngtcp2_conn_stat st{};
  ngtcp2_conn_get_conn_stat(conn_.get(), &st);
  // Slow paths get more time: with a floor of 500 ms, a round trip of 300 ms gives a limit of 900
  // ms, while one of 100 ms leaves it at 500 ms.
  const auto sinir = std::max<std::chrono::nanoseconds>(taban, 3 * std::chrono::nanoseconds(st.smoothed_rtt));
  return simdi - ilerleme_zamani_ > sinir;
}

// Remembers the key under which the endpoint counts this unproven peer and starts the time it has
// for its proof. The timer holds only a weak pointer, so it does not keep a finished connection
// alive.
void BaglantiIc::sayilsin(std::string anahtar, std::chrono::milliseconds sure) {
  sayim_ = std::move(anahtar);
  kanit_suresi_.expires_after(sure);
  kanit_suresi_.async_wait([w = weak_from_this()](boost::system::error_code ec) {
    if (ec) return;
    // Cancelling does not recall a handler that is already queued, so kisit_ is checked again:
    // dogrulandi may have cleared it in the meantime.
    if (auto self = w.lock(); self && self->kisit_) self->reddederek_kapat("süre doldu");
  });
}

// Unlike kapat, this sends a transport error and does not flush queued data first.
void BaglantiIc::reddederek_kapat(std::string_view neden) {
  if (kapanis_) return;
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  ngtcp2_connection_close_error_set_transport_error(&cc, NGTCP2_CONNECTION_REFUSED,
                                                    reinterpret_cast<const std::uint8_t*>(neden.data()), neden.size());
  kapanis_gonder(cc);
  kapandi({KapanisNedeni::Tur::Tasima, false, NGTCP2_CONNECTION_REFUSED, std::string(neden)});
}

// Both dogrulandi and kapandi come through here. Clearing sayim_ makes sure the endpoint is told
// only once.
void BaglantiIc::sayimdan_cik() {
  kanit_suresi_.cancel();
  if (!sayim_) return;
  if (auto u = uc()) u->dogrulanmamis_birak(*sayim_, this);
  sayim_.reset();
}

// Maps an ngtcp2 error to two things: the reason kept for the application, and whether a close
// packet is sent and with which code. Cases that clear `gonder` end the connection silently.
void BaglantiIc::hata_ile_kapat(int rv) {
  if (kapanis_) return;
  KapanisNedeni n{KapanisNedeni::Tur::Tasima, false, 0, ngtcp2_strerror(rv)};
  ngtcp2_connection_close_error cc;
  ngtcp2_connection_close_error_default(&cc);
  bool gonder = true;
  switch (rv) {
    case NGTCP2_ERR_DRAINING: {
      gonder = false;
      // The stack reports a stateless reset and a regular close by the peer with the same error.
      // The flag from cb_durumsuz_sifirlama tells them apart, since a reset carries no code or
      // text to read.
      if (durumsuz_) {
        n = {KapanisNedeni::Tur::DurumsuzSifirlama, true, 0, {}};
        break;
      }
      ngtcp2_connection_close_error karsi;
      ngtcp2_conn_get_connection_close_error(conn_.get(), &karsi);
      n.karsidan = true;
      n.kod = karsi.error_code;
      // The reason is bytes with a length, not a terminated string, and is copied because it
      // belongs to the connection.
      n.neden.assign(reinterpret_cast<const char*>(karsi.reason), karsi.reasonlen);
      if (karsi.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION) n.tur = KapanisNedeni::Tur::Uygulama;
      break;
    }
    // QUIC ends an idle connection without a packet, so only the local reason is set.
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
      // QUIC carries a TLS alert as 0x100 plus its number: alert 120 becomes 376, the value of
      // alpn_hatasi_kodu.
      n.kod = 0x100U + uyari;
      n.neden = fmt::format("tls el sıkışması başarısız: {}", ad ? ad : "?");
      break;
    }
    case NGTCP2_ERR_CALLBACK_FAILURE:
      // Set by cb_el_sikisma_tamam, because the stack itself reports only that some callback
      // failed. Other failing callbacks, such as cb_yeni_cid without an endpoint, leave it empty
      // and fall through to the general mapping.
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
  if (gonder) kapanis_gonder(cc);
  kapandi(std::move(n));
}

void BaglantiIc::kapanis_gonder(const ngtcp2_connection_close_error& cc) {
  std::array<std::uint8_t, NGTCP2_MAX_UDP_PAYLOAD_SIZE> tampon;
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  const auto n =
      ngtcp2_conn_write_connection_close(conn_.get(), &ps.path, &pi, tampon.data(), tampon.size(), &cc, simdi());
  // Zero means there was nothing to write and a negative value is an error. kapanis_paketi_ then
  // stays empty, and kapandi starts no closing period.
  if (n <= 0) return;
  kapanis_paketi_.assign(tampon.data(), tampon.data() + n);
  // To the path the stack wrote it for: the peer's address may have changed.
  yol_guncelle();
  paket_gonder({tampon.data(), static_cast<std::size_t>(n)}, uzak, 0);
}

// Every close path ends here, and it runs once. It records the reason before waking anyone, so
// that a woken coroutine sees the close, then drops the streams and queues, and finally leaves the
// endpoint.
void BaglantiIc::kapandi(KapanisNedeni n) {
  if (kapanis_) return;
  // Keeps the object alive to the end of this function, even if the endpoint gives up its
  // references below.
  auto self = shared_from_this();
  kapanis_ = n;
  {
    // kapanis_ is used without a lock by the connection's own code; this second copy is for
    // kapanis_nedeni, which reads under the lock.
    std::lock_guard k(durum_kilidi);
    kapanis_kopyasi_ = std::move(n);
  }
  sure_.cancel();
  kurulu_son_ = UINT64_MAX;
  uyandirici_.uyandir();
  for (auto& [id, a] : akislar_) {
    // Readers and writers may still hold the stream through their own shared_ptr. The flag tells
    // them that the stack no longer knows it.
    a->ngtcp2_de = false;
    a->uyandirici.uyandir();
  }
  akislar_.clear();
  gonderim_sirasi_.temizle();
  giden_datagram_.temizle();
  sayimdan_cik();
  if (auto u = uc()) {
    // The IDs stop leading to this connection before kapanis_donemi receives the same list. That
    // is also why cidler_ is cleared only at the very end.
    for (const auto& k : cidler_) u->cid_sil(k);
    // Empty when the peer closed, when the connection timed out, or when no close packet could be
    // written.
    if (!kapanis_paketi_.empty()) {
      // Three probe time-outs, as the peer's own retransmissions would take.
      ngtcp2_conn_stat st{};
      ngtcp2_conn_get_conn_stat(conn_.get(), &st);
      // For a round trip of 40 ms with a variation of 5 ms this gives 40 + max(20, 1) + 25 = 85
      // ms, so the closing period lasts 255 ms.
      const auto pto =
          std::chrono::nanoseconds(st.smoothed_rtt) +
          std::max(std::chrono::nanoseconds(4 * st.rttvar), std::chrono::nanoseconds(NGTCP2_MILLISECONDS)) +
          std::chrono::nanoseconds(NGTCP2_DEFAULT_MAX_ACK_DELAY);
      u->kapanis_donemi(cidler_, std::move(kapanis_paketi_), uzak, 3 * pto);
    }
    u->baglanti_bitti(self);
  }
  cidler_.clear();
}

std::optional<KapanisNedeni> BaglantiIc::kapanis_nedeni() const {
  std::lock_guard k(durum_kilidi);
  return kapanis_kopyasi_;
}

std::chrono::nanoseconds BaglantiIc::gidis_donus() const {
  std::lock_guard k(durum_kilidi);
  return rtt_;
}

// son_alim_ starts at the time of construction, so before the first packet this measures the
// connection's age. The result is never negative.
std::chrono::nanoseconds BaglantiIc::sessizlik() const {
  const auto son = std::chrono::steady_clock::time_point(
      std::chrono::steady_clock::duration(son_alim_.load(std::memory_order_relaxed)));
  return std::max(std::chrono::steady_clock::now() - son, std::chrono::steady_clock::duration::zero());
}

// Reads kapanis_ rather than the locked copy, so it must run where kapandi runs. Without a
// recorded reason it falls back to a general text.
Hata BaglantiIc::kapanis_hatasi() const {
  return Hata{kapanis_ ? kapanis_->metin() : "bağlantı kapandı"};
}

// ---------------------------------------------------------------- callbacks

int BaglantiIc::cb_el_sikisma_tamam() {
  // A callback can return only a bare failure, so the actual reason is left in yerel_hata_ for
  // hata_ile_kapat.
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
  // Set only after the protocol check and the export have both succeeded, and before waiters wake.
  // From here on ulasilamaz tolerates error reports from a peer heard recently.
  el_sikisma_tamam_ = true;
  durum_guncelle();
  uyandirici_.uyandir();
  return 0;
}

// The map and the caller share ownership, so a stream outlives its map entry while someone still
// uses it.
std::shared_ptr<AkisIc> BaglantiIc::akis_olustur(std::int64_t id) {
  auto a = std::make_shared<AkisIc>(id, strand);
  akislar_[id] = a;
  return a;
}

// Received bytes use up both the stream's and the connection's window. Bytes that nobody will read
// must be credited here, or the connection window would shrink for good.
int BaglantiIc::cb_akis_verisi(std::uint32_t bayrak, std::int64_t id, std::span<const std::uint8_t> veri) {
  auto it = akislar_.find(id);
  if (it == akislar_.end()) {
    // A stream we no longer keep: nobody will read these bytes.
    baglanti_kredisi(veri.size());
    return 0;
  }
  auto& a = *it->second;
  if (a.durdurdum) {
    // Nobody reads it any more: give the credit straight back.
    ngtcp2_conn_extend_max_stream_offset(conn_.get(), id, veri.size());
    baglanti_kredisi(veri.size());
  } else if (!veri.empty()) {
    // Packets are small: fill chunks of a fixed size instead of one vector each.
    if (a.alinan.empty() || a.alinan.back().capacity() - a.alinan.back().size() < veri.size())
      a.alinan.push_back(alim_parcasi_al(veri.size()));
    // A chunk with too little room was replaced above, so this insert does not reallocate. With
    // 65,000 of 65,536 bytes used, a packet of 1,200 bytes starts a new chunk and the last 536
    // bytes stay unused.
    a.alinan.back().insert(a.alinan.back().end(), veri.begin(), veri.end());
    okunmamis_.fetch_add(veri.size(), std::memory_order_relaxed);
  }
  // Stands outside the data branches because the end mark can arrive with no bytes at all.
  if (bayrak & NGTCP2_STREAM_DATA_FLAG_FIN) a.fin_alindi = true;
  a.uyandirici.uyandir();
  // Must stay last: it may erase the map entry, after which `it` is no longer valid.
  if (a.fin_alindi) uzak_tek_bitti(it->second);
  return 0;
}

Baytlar BaglantiIc::alim_parcasi_al(std::size_t en_az) {
  // Pooled chunks have room for exactly alim_parcasi bytes, so a larger request gets a buffer of
  // its own.
  if (en_az <= alim_parcasi && !bos_alim_parcalari_.empty()) {
    Baytlar p = std::move(bos_alim_parcalari_.back());
    bos_alim_parcalari_.pop_back();
    return p;
  }
  Baytlar p;
  p.reserve(std::max(en_az, alim_parcasi));
  return p;
}

void BaglantiIc::alim_parcasi_birak(Baytlar p) {
  // Only chunks of the standard size return to the pool, at most 40 of them, or 2.5 MiB. Others
  // are freed when p goes out of scope.
  if (p.capacity() != alim_parcasi || bos_alim_parcalari_.size() >= azami_bos_alim_parcasi) return;
  p.clear();
  bos_alim_parcalari_.push_back(std::move(p));
}

// The stack never closes a stream the peer opened for sending only, so its end is
// noticed here: the entry is dropped and, once taken, the peer gets its credit back.
void BaglantiIc::uzak_tek_bitti(std::shared_ptr<AkisIc> a) {
  // Two-way streams and our own one-way streams are left to cb_akis_kapandi. The pointer is taken
  // by value, so the stream survives the erase below.
  if (ngtcp2_is_bidi_stream(a->kimlik) || ngtcp2_conn_is_local_stream(conn_.get(), a->kimlik)) return;
  a->ngtcp2_de = false;
  akislar_.erase(a->kimlik);
  hak_ver_gerekirse(*a);
}

// Credit is due once the application has taken the stream and the stack is done with it, in
// whichever order that happens; hak_verildi prevents a second grant. A peer whose streams are not
// accepted therefore runs out of its limit.
void BaglantiIc::hak_ver_gerekirse(AkisIc& a) {
  if (a.hak_verildi || !a.kabul_edildi || a.ngtcp2_de) return;
  if (ngtcp2_conn_is_local_stream(conn_.get(), a.kimlik)) return;
  a.hak_verildi = true;
  akis_hakki_ver(a.kimlik);
}

int BaglantiIc::cb_akis_acildi(std::int64_t id) {
  auto a = akis_olustur(id);
  (ngtcp2_is_bidi_stream(id) ? gelen_cift_ : gelen_tek_).push_back(std::move(a));
  uyandirici_.uyandir();
  return 0;
}

int BaglantiIc::cb_akis_kapandi(std::int64_t id, bool kodlu, std::uint64_t kod) {
  auto it = akislar_.find(id);
  if (it == akislar_.end()) return 0;
  // Keeps the stream alive past the erase.
  auto a = it->second;
  akislar_.erase(it);
  a->ngtcp2_de = false;
  const bool gonderen = ngtcp2_is_bidi_stream(id) || ngtcp2_conn_is_local_stream(conn_.get(), id);
  const bool tamam = a->fin_gonderildi && a->gonder.onaylanan == a->gonder.yazilan;
  // Tells the writer that its data did not fully arrive, unless we reset the stream or a stop code
  // is already known. With 10,000 bytes written, 8,000 acknowledged and a close with code 7,
  // durduruldu becomes 7; without a code it becomes 0.
  if (gonderen && !a->sifirlandi && !tamam && !a->durduruldu) a->durduruldu = kodlu ? kod : 0;
  // The map entry is gone, so cb_onaylandi can no longer lower the window count for this stream.
  pencereden_cikar(*a);
  a->gonder.parcalar.clear();
  // The peer may open another stream in its place, once this one has been taken.
  hak_ver_gerekirse(*a);
  a->uyandirici.uyandir();
  uyandirici_.uyandir();
  return 0;
}

void BaglantiIc::akis_hakki_ver(std::int64_t id) {
  if (kapanis_) return;
  if (ngtcp2_is_bidi_stream(id)) {
    ngtcp2_conn_extend_max_streams_bidi(conn_.get(), 1);
  } else {
    ngtcp2_conn_extend_max_streams_uni(conn_.get(), 1);
  }
  // The new limit helps the peer only once a packet has carried it there.
  yaz_planla();
}

int BaglantiIc::cb_akis_sifirlandi(std::int64_t id, std::uint64_t kod) {
  if (auto it = akislar_.find(id); it != akislar_.end()) {
    // The code is stored before the wake-up so that the reader finds it. uzak_tek_bitti comes last
    // because it may erase the entry.
    it->second->karsi_sifirladi = kod;
    it->second->uyandirici.uyandir();
    uzak_tek_bitti(it->second);
  }
  return 0;
}

int BaglantiIc::cb_onaylandi(std::int64_t id, std::uint64_t ofset, std::uint64_t uzunluk) {
  if (auto it = akislar_.find(id); it != akislar_.end()) {
    auto& a = *it->second;
    // onayla takes the end of the acknowledged range: offset 3,000 and length 1,000 give 4,000.
    // Its result is what leaves the window count, unless the stream is not counted there.
    const auto yeni = a.gonder.onayla(ofset + uzunluk);
    if (!a.pencere_disi && yeni > 0) {
      pencere_ekle(a.oncelik, -static_cast<std::int64_t>(yeni));
      // Only a writer waiting for room cares, and only once it has enough.
      if (yazana_yer_acildi()) uyandirici_.uyandir();
    }
  }
  return 0;
}

// New credit can unblock both a waiting coroutine and data already queued, so it wakes the one and
// schedules a write for the other.
int BaglantiIc::cb_akis_kredisi(std::int64_t) {
  uyandirici_.uyandir();
  yaz_planla();
  return 0;
}

void BaglantiIc::cb_durumsuz_sifirlama() {
  durumsuz_ = true;
}

int BaglantiIc::cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* belirtec, std::size_t n) {
  cid->datalen = n;
  gnutls_rnd(GNUTLS_RND_RANDOM, cid->data, n);
  auto u = uc();
  if (!u) return NGTCP2_ERR_CALLBACK_FAILURE;
  // Token and registration must be in place before returning, because the peer may use the ID as
  // soon as the stack announces it. cidler_ keeps the key so that kapandi can remove it.
  u->sifirlama_belirteci(cid, belirtec);
  auto k = cid_anahtari(*cid);
  u->cid_kaydet(k, shared_from_this());
  cidler_.push_back(std::move(k));
  return 0;
}

// Removes a retired ID from both the endpoint and cidler_; otherwise kapandi would still pass it
// on to the closing period.
int BaglantiIc::cb_cid_sil(const ngtcp2_cid* cid) {
  const auto k = cid_anahtari(*cid);
  if (auto u = uc()) u->cid_sil(k);
  std::erase(cidler_, k);
  return 0;
}

}  // namespace cekirdek::tasima::detay
