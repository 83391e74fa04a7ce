// Internals of the transport, shared by its source files only.
//
// Everything below except the immutable TLS configurations lives on the endpoint's
// strand: the endpoint, its connections and their streams are touched only there.
// The few values other threads read (close reason, round-trip time) sit behind
// `durum_kilidi`.
#pragma once

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstring>

#include "akis_siralayici.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::tasima::detay {

namespace asio = boost::asio;
using Strand = asio::strand<asio::any_io_executor>;

// Runs `is` on the strand and resumes the caller on its own executor. An abort of
// the caller reaches `is` through a signal that both sides own: Boost 1.81's co_spawn
// would hand it over through a raw pointer into a handler that the operation's
// completion frees, so an abort racing the completion touched freed memory.
template <class T>
asio::awaitable<T> strandde(const Strand& s, asio::awaitable<T> is) {
  auto sinyal = std::make_shared<asio::cancellation_signal>();
  auto durum = co_await asio::this_coro::cancellation_state;
  if (auto yuva = durum.slot(); yuva.is_connected()) {
    yuva.assign([s, sinyal](asio::cancellation_type t) { asio::post(s, [sinyal, t] { sinyal->emit(t); }); });
  }
  co_return co_await asio::co_spawn(s, std::move(is),
                                    asio::bind_cancellation_slot(sinyal->slot(), asio::use_awaitable));
}

struct GnutlsOturumSil {
  void operator()(gnutls_session_t s) const { gnutls_deinit(s); }
};
struct GnutlsKimlikSil {
  void operator()(gnutls_certificate_credentials_t c) const { gnutls_certificate_free_credentials(c); }
};
struct GnutlsOncelikSil {
  void operator()(gnutls_priority_t p) const { gnutls_priority_deinit(p); }
};
struct Ngtcp2Sil {
  void operator()(ngtcp2_conn* c) const { ngtcp2_conn_del(c); }
};
using GnutlsOturum = std::unique_ptr<gnutls_session_int, GnutlsOturumSil>;
using GnutlsKimlik = std::unique_ptr<gnutls_certificate_credentials_st, GnutlsKimlikSil>;
using GnutlsOncelik = std::unique_ptr<gnutls_priority_st, GnutlsOncelikSil>;
using Ngtcp2Baglanti = std::unique_ptr<ngtcp2_conn, Ngtcp2Sil>;

// Immutable after construction; shared by every connection made from it.
struct TlsSunucu {
  std::string alpn;
  GnutlsKimlik kimlik;
  GnutlsOncelik oncelik;
  Baytlar sertifika;
};
struct TlsIstemci {
  std::string alpn;
  GnutlsKimlik kimlik;
  GnutlsOncelik oncelik;
};

// A new TLS session for one connection, configured for QUIC; `ref` is handed to the
// QUIC crypto layer to find the connection.
Sonuc<GnutlsOturum> sunucu_oturumu(const TlsSunucu& t, ngtcp2_crypto_conn_ref* ref);
Sonuc<GnutlsOturum> istemci_oturumu(const TlsIstemci& t, ngtcp2_crypto_conn_ref* ref);
// Whether the negotiated ALPN is the expected one.
bool alpn_dogru(gnutls_session_t s, std::string_view beklenen);
Sonuc<std::array<std::uint8_t, 32>> disa_aktar(gnutls_session_t s);
Baytlar karsi_sertifikasi(gnutls_session_t s);

std::uint64_t simdi();  // ngtcp2 time stamp: monotonic nanoseconds

// Every connection ID we issue is this long; short headers carry no length, so the
// endpoint routes by it.
constexpr std::size_t cid_uzunlugu = 18;

// Wakes every task waiting on it; lives on the strand. A waiter re-checks its
// condition after each wake-up.
class Uyandirici {
 public:
  explicit Uyandirici(const Strand& s);
  asio::awaitable<void> bekle();  // throws operation_aborted on terminal cancellation
  void uyandir() { zamanlayici_.cancel(); }

 private:
  asio::steady_timer zamanlayici_;
};

// Bytes of one send direction: appended by writers, handed to the QUIC stack, freed
// when acknowledged. Chunks never reallocate, because the stack keeps pointers to
// data it may retransmit.
struct GonderTamponu {
  static constexpr std::size_t parca_boyu = 64 * 1024;
  struct Parca {
    std::uint64_t ofset = 0;
    std::vector<std::uint8_t> veri;
  };
  std::deque<Parca> parcalar;
  // Acknowledged whole chunks, kept for the next writes (a few, not a window's worth).
  std::vector<std::vector<std::uint8_t>> bos;
  std::uint64_t yazilan = 0;     // end offset of appended data
  std::uint64_t gonderilen = 0;  // end offset handed to the stack
  std::uint64_t onaylanan = 0;   // acknowledged prefix

  void ekle(std::span<const std::uint8_t> b);
  // Up to `azami` vectors describing data from `gonderilen` on.
  std::size_t vektorler(ngtcp2_vec* v, std::size_t azami) const;
  // Returns the bytes newly acknowledged.
  std::uint64_t onayla(std::uint64_t son);
  std::uint64_t bekleyen() const { return yazilan - onaylanan; }
};

// Datagrams waiting in one direction; beyond the byte budget the oldest are dropped,
// but the newest is always kept.
struct DatagramKuyrugu {
  std::deque<Baytlar> ogeler;
  std::size_t bayt = 0;

  void ekle(std::span<const std::uint8_t> d, std::size_t butce);
  Baytlar al();  // the oldest; the queue must not be empty
  void temizle() {
    ogeler.clear();
    bayt = 0;
  }
  bool bos() const { return ogeler.empty(); }
};

class AkisIc {
 public:
  AkisIc(std::int64_t id, const Strand& s) : kimlik(id), uyandirici(s) {}

  const std::int64_t kimlik;
  Uyandirici uyandirici;
  bool ngtcp2_de = true;  // the QUIC stack still knows the stream

  // send side
  GonderTamponu gonder;
  bool fin_istendi = false;
  bool fin_gonderildi = false;
  std::optional<std::uint64_t> sifirlandi;  // we reset it with this code
  std::optional<std::uint64_t> durduruldu;  // the peer asked us to stop
  int oncelik = 0;
  bool kuyrukta = false;
  bool pencere_disi = false;  // its bytes no longer count against the send window
  // The stack refuses more data: the peer asked us to stop. Its code is known only
  // once the stack closes the stream (`durduruldu`).
  bool yazilamaz = false;

  // receive side
  std::deque<Baytlar> alinan;
  std::size_t ilk_okunan = 0;  // consumed bytes of alinan.front()
  bool fin_alindi = false;
  std::optional<std::uint64_t> karsi_sifirladi;
  std::optional<std::uint64_t> durdurdum;  // we asked the peer to stop
  bool kabul_edildi = false;
  bool hak_verildi = false;  // the peer got its stream credit back for this one
  std::uint64_t okunan = 0;  // bytes the reader has taken
  bool ek_kredi = false;     // the half window on top has been given
  // Received bytes the reader has not taken; each still holds connection credit.
  std::uint64_t okunmamis() const;

  bool gonderecek_var() const {
    return !sifirlandi && !durduruldu && !yazilamaz &&
           (gonder.gonderilen < gonder.yazilan || (fin_istendi && !fin_gonderildi));
  }
};

class UcIc;

// Lets maps keyed by connection ID be searched with a view of the received bytes.
struct CidOzeti {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <class T>
using CidHaritasi = std::unordered_map<std::string, T, CidOzeti, std::equal_to<>>;

class BaglantiIc : public std::enable_shared_from_this<BaglantiIc> {
 public:
  BaglantiIc(const std::shared_ptr<UcIc>& uc, bool sunucu, const TasimaAyari& ayar);
  ~BaglantiIc();

  // Construction, on the strand.
  Sonuc<void> istemci_kur(const IstemciAyari& ayar, const Adres& uzak, const std::optional<DogrulanmamisSinir>& kisit);
  // `retry_odcid`: the client's first destination ID when it came back with our Retry token.
  Sonuc<void> sunucu_kur(const SunucuAyari& ayar, const Adres& uzak, const ngtcp2_pkt_hd& hd,
                         const ngtcp2_cid* retry_odcid);
  // Counted by the endpoint under `anahtar` while unproven, and closed when still
  // unproven after `sure`.
  void sayilsin(std::string anahtar, std::chrono::milliseconds sure);
  // Closed to make room for a newer unproven peer, or for taking too long to prove
  // itself: a refusal (transport code CONNECTION_REFUSED) with `neden`.
  void reddederek_kapat(std::string_view neden);

  void paket_al(std::span<const std::uint8_t> p, const Adres& kimden);
  void yaz_planla();
  void yaz();
  void kapat(std::uint64_t kod, std::string_view neden);
  void dogrulandi();
  void ilerledi(Ilerleme i);
  // Whether the unproven peer has stood on its stage longer than `taban` and three of
  // its round trips (the stack's first guess until it has measured one): a peer on its
  // way moves on within about one.
  bool takildi_mi(std::chrono::steady_clock::time_point simdi, std::chrono::milliseconds taban) const;
  Ilerleme ilerleme() const { return ilerleme_; }
  void soket_yazilabilir();
  ngtcp2_conn* ham() const { return conn_.get(); }

  // Stream operations, on the strand.
  asio::awaitable<Sonuc<std::shared_ptr<AkisIc>>> akis_ac(bool cift);
  asio::awaitable<Sonuc<std::shared_ptr<AkisIc>>> akis_kabul(bool cift);
  asio::awaitable<Sonuc<void>> akis_yaz(std::shared_ptr<AkisIc> a, std::span<const std::uint8_t> veri);
  void akis_bitir(AkisIc& a);
  void akis_sifirla(AkisIc& a, std::uint64_t kod);
  asio::awaitable<Sonuc<std::size_t>> akis_oku(std::shared_ptr<AkisIc> a, std::span<std::uint8_t> hedef, bool tam);
  void akis_durdur(AkisIc& a, std::uint64_t kod);
  void akis_oncelik(AkisIc& a, int oncelik);
  asio::awaitable<Sonuc<void>> el_sikisma_bekle();
  asio::awaitable<KapanisNedeni> kapanis_bekle();
  Sonuc<void> datagram_gonder(std::span<const std::uint8_t> veri);
  asio::awaitable<Sonuc<Baytlar>> datagram_al();
  asio::awaitable<Sonuc<std::vector<Baytlar>>> datagramlari_al();
  std::optional<std::size_t> azami_datagram() const;

  std::optional<KapanisNedeni> kapanis_nedeni() const;
  std::chrono::nanoseconds gidis_donus() const;
  std::chrono::nanoseconds sessizlik() const;
  std::uint64_t okunmamis_bayt() const { return okunmamis_.load(std::memory_order_relaxed); }
  // The network reported the peer unreachable (`hata`: the errno of the ICMP error).
  void ulasilamaz(int hata);
  Hata kapanis_hatasi() const;
  Sonuc<void> akis_hatasi(const AkisIc& a, bool okuma) const;

  // Weak, so that an endpoint and its connections never keep each other alive; the
  // endpoint lives while its receive loop runs.
  std::shared_ptr<UcIc> uc() const { return uc_.lock(); }
  const std::weak_ptr<UcIc> uc_;
  const Strand strand;
  const bool sunucu;
  // The peer's address now: the path the QUIC stack uses, which changes when the
  // peer's address does (a NAT's new mapping). Written on the strand under
  // `durum_kilidi`; other threads read it through `uzak_adresi`.
  Adres uzak;
  Adres uzak_adresi() const {
    std::lock_guard k(durum_kilidi);
    return uzak;
  }
  std::array<std::uint8_t, 32> bag{};
  Baytlar karsi_sertifika;

  // Callbacks of the QUIC stack.
  int cb_el_sikisma_tamam();
  int cb_akis_verisi(std::uint32_t bayraklar, std::int64_t id, std::span<const std::uint8_t> veri);
  int cb_akis_acildi(std::int64_t id);
  int cb_akis_kapandi(std::int64_t id, bool kodlu, std::uint64_t kod);
  int cb_akis_sifirlandi(std::int64_t id, std::uint64_t kod);
  int cb_onaylandi(std::int64_t id, std::uint64_t ofset, std::uint64_t uzunluk);
  int cb_akis_kredisi(std::int64_t id);
  void cb_durumsuz_sifirlama();
  int cb_datagram(std::span<const std::uint8_t> veri);
  // Takes the stack's current path as the peer's address.
  void yol_guncelle();
  int cb_yeni_cid(ngtcp2_cid* cid, std::uint8_t* belirtec, std::size_t uzunluk);
  int cb_cid_sil(const ngtcp2_cid* cid);

 private:
  void kapandi(KapanisNedeni n);
  void hata_ile_kapat(int ngtcp2_hatasi);
  void kapanis_gonder(const ngtcp2_connection_close_error& cc);
  void zamanlayici_kur();
  void durum_guncelle();
  std::shared_ptr<AkisIc> akis_olustur(std::int64_t id);
  void kuyruga_al(const std::shared_ptr<AkisIc>& a);
  void krediyi_ac(AkisIc& a, std::size_t n);
  void baglanti_kredisi(std::uint64_t n);
  Sonuc<void> ortak_kur();
  bool paket_gonder(std::span<const std::uint8_t> p, const Adres& hedef, std::size_t parca);
  bool toplu_gonder();
  std::uint8_t* toplu_yeri();
  // Adds the `n` bytes the stack just wrote at `toplu_yeri()`.
  bool topluya_ekle(std::size_t n, const Adres& hedef);
  void akis_hakki_ver(std::int64_t id);
  std::uint64_t pencere_dolulugu(int oncelik) const;
  void pencere_ekle(int oncelik, std::int64_t n);
  // Bytes a writer of `a` may add now: room in the send window of its priority, and
  // room under the peer's credit for the stream plus one chunk.
  std::uint64_t yazilabilir(const AkisIc& a) const;
  // Whether a waiting writer now has the room it waits for.
  bool yazana_yer_acildi() const;
  // Stops counting the stream's unacknowledged bytes (reset or closed).
  void pencereden_cikar(AkisIc& a);
  // The stack refuses the stream's data: the peer stopped it.
  void karsi_durdurdu(AkisIc& a);
  void uzak_tek_bitti(std::shared_ptr<AkisIc> a);
  // Receive chunks a reader has emptied, kept for the next packets: a bulk transfer
  // otherwise makes the allocator hand memory back to the system and fault it in again.
  Baytlar alim_parcasi_al(std::size_t en_az);
  void alim_parcasi_birak(Baytlar p);
  void hak_ver_gerekirse(AkisIc& a);
  void sayimdan_cik();

  TasimaAyari ayar_;
  // The limits the peer is held to until the application vouches for it.
  std::optional<DogrulanmamisSinir> kisit_;
  std::optional<std::string> sayim_;
  Ilerleme ilerleme_ = Ilerleme::Hic;
  std::chrono::steady_clock::time_point ilerleme_zamani_ = std::chrono::steady_clock::now();
  Ngtcp2Baglanti conn_;
  GnutlsOturum tls_;
  ngtcp2_crypto_conn_ref ref_{};
  std::string alpn_;
  ngtcp2_sockaddr_storage yerel_sa_{}, uzak_sa_{};
  ngtcp2_path yol_{};
  std::vector<std::string> cidler_;

  std::unordered_map<std::int64_t, std::shared_ptr<AkisIc>> akislar_;
  std::deque<std::shared_ptr<AkisIc>> gelen_cift_, gelen_tek_;
  // Streams with something to send.
  AkisSiralayici<AkisIc> gonderim_sirasi_;
  // Unacknowledged bytes per stream priority, against the send window.
  std::map<int, std::uint64_t> oncelik_bekleyen_;
  // Writers waiting for room in the send window, and how much each waits for.
  struct YerBekleyen {
    const AkisIc* akis;
    std::uint64_t gereken;
  };
  std::vector<YerBekleyen> yer_bekleyenler_;

  Uyandirici uyandirici_;
  asio::steady_timer sure_;
  asio::steady_timer kanit_suresi_;  // the time bound of an unproven server connection
  std::uint64_t kurulu_son_ = UINT64_MAX;  // the deadline `sure_` waits for (none: max)
  bool yaz_planli_ = false;
  bool el_sikisma_tamam_ = false;
  bool soket_bekleniyor_ = false;
  bool durumsuz_ = false;
  // Packets of the current pass, gathered for one segmented send. The stack writes
  // each packet straight behind the ones before it (`toplu_yeri`).
  std::unique_ptr<std::uint8_t[]> toplu_;
  std::size_t toplu_boy_ = 0;
  std::size_t toplu_parca_ = 0, toplu_adet_ = 0;
  bool son_kucuk_ = false;
  Adres toplu_hedef_;
  // Batches the socket refused; sent first next time.
  struct Bekleyen {
    Baytlar veri;
    std::size_t parca;
    Adres hedef;
  };
  std::deque<Bekleyen> bekleyenler_;
  std::optional<KapanisNedeni> kapanis_;  // set once, on the strand
  Baytlar kapanis_paketi_;                // the close we sent, for the closing period
  std::optional<KapanisNedeni> yerel_hata_;

  std::vector<Baytlar> bos_alim_parcalari_;
  DatagramKuyrugu gelen_datagram_, giden_datagram_;
  std::uint64_t datagram_kimligi_ = 0;

  // When the last packet of the peer was taken (steady clock, nanoseconds); read from
  // any thread.
  std::atomic<std::int64_t> son_alim_;
  // Stream bytes received and still held for readers: the connection credit they keep.
  // Written on the strand, read from any thread.
  std::atomic<std::uint64_t> okunmamis_{0};

  mutable std::mutex durum_kilidi;
  std::optional<std::size_t> azami_datagram_;
  std::optional<KapanisNedeni> kapanis_kopyasi_;
  std::chrono::nanoseconds rtt_{};
};

// What a user handle of a connection owns; its end closes the connection.
struct BaglantiTutamak {
  std::shared_ptr<BaglantiIc> ic;
  BaglantiTutamak() = default;
  BaglantiTutamak(const BaglantiTutamak&) = delete;
  BaglantiTutamak& operator=(const BaglantiTutamak&) = delete;
  ~BaglantiTutamak();
};

class UcIc : public std::enable_shared_from_this<UcIc> {
 public:
  UcIc(asio::ip::udp::socket soket, std::optional<SunucuAyari> sunucu, std::optional<IstemciAyari> istemci);

  void baslat();
  void kapat();
  void kullanici_birakti();
  // A packet for `hedef`; false when the socket cannot take it now.
  // `parca` > 0: `p` holds packets of that size (the last may be shorter).
  bool gonder(std::span<const std::uint8_t> p, const Adres& hedef, std::size_t parca = 0);
  void yazilabilir_bekle(std::shared_ptr<BaglantiIc> b);
  void cid_kaydet(const std::string& cid, const std::shared_ptr<BaglantiIc>& b);
  void cid_sil(const std::string& cid);
  void baglanti_bitti(const std::shared_ptr<BaglantiIc>& b);
  // A connection this side closed: for `sure` its IDs stay routed here, and packets
  // of the peer are answered with `paket` (the close), so that a lost close does not
  // leave the peer waiting for its idle time-out.
  void kapanis_donemi(const std::vector<std::string>& cidler, Baytlar paket, const Adres& uzak,
                      std::chrono::nanoseconds sure);
  void sifirlama_belirteci(const ngtcp2_cid* cid, std::uint8_t* belirtec) const;
  // An unproven connection counted under `anahtar` was proven or closed.
  void dogrulanmamis_birak(const std::string& anahtar, const BaglantiIc* b);
  asio::awaitable<std::optional<std::shared_ptr<BaglantiIc>>> kabul();

  const Strand strand;
  asio::ip::udp::socket soket;
  std::optional<SunucuAyari> sunucu;
  std::optional<IstemciAyari> istemci;
  Adres yerel;
  std::set<std::shared_ptr<BaglantiIc>> baglantilar;  // live connections

 private:
  asio::awaitable<void> alim_dongusu();
  void paket_isle(std::span<const std::uint8_t> p, const Adres& kimden);
  // A new peer's first packet: a connection, or a Retry, or a refusal.
  void yeni_karsi(std::span<const std::uint8_t> p, const Adres& kimden);
  void retry_gonder(const ngtcp2_pkt_hd& hd, const Adres& kimden);
  void durumsuz_kapat(const ngtcp2_pkt_hd& hd, const Adres& kimden, std::uint64_t kod);
  // Closes the unproven connection that must make room for a newcomer under `anahtar`.
  void yer_ac(const std::string& anahtar, const DogrulanmamisSinir& k);
  // Takes the ICMP errors the kernel queued for our packets and tells the connections
  // whose peer they name.
  void hatalari_oku();
  void kapanmayi_dene();
  void soketi_kapat();
  void kapananlari_temizle();

  struct Kapanan {
    Baytlar paket;
    Adres uzak;
    std::chrono::steady_clock::time_point bitis;
    std::vector<std::string> cidler;
    std::uint64_t gelen = 0;  // packets of the peer seen since the close
  };
  CidHaritasi<std::shared_ptr<Kapanan>> kapananlar_;
  asio::steady_timer kapanan_sayaci_;
  bool kapanan_sayaci_kurulu_ = false;

  CidHaritasi<std::weak_ptr<BaglantiIc>> cid_haritasi_;
  std::deque<std::shared_ptr<BaglantiIc>> kabul_kuyrugu_;
  std::vector<std::weak_ptr<BaglantiIc>> yazma_bekleyenler_;
  bool yazma_bekleniyor_ = false;
  Uyandirici uyandirici_;
  std::array<std::uint8_t, 32> sifirlama_sirri_{};
  std::array<std::uint8_t, 32> retry_sirri_{};
  // Unproven connections (server endpoints with `dogrulanmamis`), by address, oldest
  // first, and in all.
  struct Dogrulanmamis {
    std::uint64_t sira;  // arrival order
    std::weak_ptr<BaglantiIc> b;
  };
  std::unordered_map<std::string, std::deque<Dogrulanmamis>> dogrulanmamis_adres_;
  // New unproven connections per address under load: a token bucket each.
  struct Kova {
    double jeton;
    std::chrono::steady_clock::time_point zaman;
  };
  std::unordered_map<std::string, Kova> kovalar_;
  // Whether `anahtar` may open one more unproven connection now (takes its token).
  bool hiz_izni(const std::string& anahtar, const DogrulanmamisSinir& k);
  std::uint64_t dogrulanmamis_sirasi_ = 0;
  std::size_t dogrulanmamis_toplam_ = 0;
  bool kapali_ = false;
  bool kullanici_yok_ = false;
  bool gso_yok_ = false;
};

}  // namespace cekirdek::tasima::detay
