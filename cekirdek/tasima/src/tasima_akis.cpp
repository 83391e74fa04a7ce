// Streams and the connection's public handle: the strand-side operations and the
// wrappers that carry callers onto the strand.
#include <algorithm>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tasima_ic.hpp"

namespace cekirdek::tasima {

using namespace detay;

namespace detay {

// ---------------------------------------------------------------- strand side

Sonuc<void> BaglantiIc::akis_hatasi(const AkisIc& a, bool okuma) const {
  if (okuma) {
    if (a.karsi_sifirladi) return hata("akış karşı taraftan sıfırlandı (kod {})", *a.karsi_sifirladi);
    if (a.durdurdum) return hata("akış okuması durduruldu");
  } else {
    if (a.sifirlandi) return hata("akış sıfırlandı (kod {})", *a.sifirlandi);
    if (a.durduruldu) return hata("akış karşı taraftan durduruldu (kod {})", *a.durduruldu);
    if (a.yazilamaz) return hata("akış karşı taraftan durduruldu");
    if (a.fin_istendi) return hata("akış bitirildi");
  }
  if (kapanis_) return hata(kapanis_hatasi());
  return {};
}

asio::awaitable<Sonuc<void>> BaglantiIc::el_sikisma_bekle() {
  for (;;) {
    if (el_sikisma_tamam_) co_return Sonuc<void>{};
    if (kapanis_) co_return hata(kapanis_hatasi());
    co_await uyandirici_.bekle();
  }
}

asio::awaitable<KapanisNedeni> BaglantiIc::kapanis_bekle() {
  while (!kapanis_) co_await uyandirici_.bekle();
  co_return *kapanis_;
}

asio::awaitable<Sonuc<std::shared_ptr<AkisIc>>> BaglantiIc::akis_ac(bool cift) {
  for (;;) {
    if (kapanis_) co_return hata(kapanis_hatasi());
    std::int64_t id = -1;
    const int rv = cift ? ngtcp2_conn_open_bidi_stream(conn_.get(), &id, nullptr)
                        : ngtcp2_conn_open_uni_stream(conn_.get(), &id, nullptr);
    if (rv == 0) {
      auto a = akis_olustur(id);
      a->kabul_edildi = true;
      co_return a;
    }
    if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) co_return hata("akış açılamadı: {}", ngtcp2_strerror(rv));
    co_await uyandirici_.bekle();
  }
}

asio::awaitable<Sonuc<std::shared_ptr<AkisIc>>> BaglantiIc::akis_kabul(bool cift) {
  auto& kuyruk = cift ? gelen_cift_ : gelen_tek_;
  for (;;) {
    // Streams that arrived before the close are still handed out.
    if (!kuyruk.empty()) {
      auto a = std::move(kuyruk.front());
      kuyruk.pop_front();
      a->kabul_edildi = true;
      hak_ver_gerekirse(*a);
      co_return a;
    }
    if (kapanis_) co_return hata(kapanis_hatasi());
    co_await uyandirici_.bekle();
  }
}

// A writer held up waits for a chunk's worth of room (or what it still has to write, if
// less) rather than taking each acknowledgement's few bytes: a bulk writer woken for
// every ACK spent more time waking than copying.
asio::awaitable<Sonuc<void>> BaglantiIc::akis_yaz(std::shared_ptr<AkisIc> a, std::span<const std::uint8_t> veri) {
  std::size_t k = 0;
  for (;;) {
    if (auto h = akis_hatasi(*a, false); !h) co_return h;
    if (k == veri.size()) co_return Sonuc<void>{};
    const std::uint64_t bos = yazilabilir(*a);
    const std::uint64_t gereken =
        std::min<std::uint64_t>({veri.size() - k, GonderTamponu::parca_boyu, ayar_.gonderim_penceresi});
    if (bos == 0 || bos < gereken) {
      yer_bekleyenler_.push_back({a.get(), gereken});
      struct Birak {
        std::vector<YerBekleyen>& v;
        const AkisIc* a;
        ~Birak() {
          std::erase_if(v, [this](const YerBekleyen& y) { return y.akis == a; });
        }
      } birak{yer_bekleyenler_, a.get()};
      co_await uyandirici_.bekle();
      continue;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bos, veri.size() - k));
    a->gonder.ekle(veri.subspan(k, n));
    pencere_ekle(a->oncelik, static_cast<std::int64_t>(n));
    k += n;
    kuyruga_al(a);
    yaz_planla();
  }
}

void BaglantiIc::akis_bitir(AkisIc& a) {
  if (a.fin_istendi || a.sifirlandi || a.durduruldu || kapanis_) return;
  a.fin_istendi = true;
  if (auto it = akislar_.find(a.kimlik); it != akislar_.end()) kuyruga_al(it->second);
  yaz_planla();
}

void BaglantiIc::akis_sifirla(AkisIc& a, std::uint64_t kod) {
  if (a.sifirlandi || a.fin_gonderildi || kapanis_) return;
  a.sifirlandi = kod;
  pencereden_cikar(a);
  if (a.ngtcp2_de) ngtcp2_conn_shutdown_stream_write(conn_.get(), a.kimlik, kod);
  a.uyandirici.uyandir();
  uyandirici_.uyandir();
  yaz_planla();
}

// Every byte the stack hands us counts against the connection window until we give it
// back: when the reader takes it, or when it is dropped unread (the stream stopped,
// reset or abandoned). The stream's own credit matters only while the stack still
// knows the stream, but the connection's must come back whatever became of it, or a
// bound on the connection turns into a budget for the whole session.
void BaglantiIc::baglanti_kredisi(std::uint64_t n) {
  if (n == 0 || kapanis_) return;
  ngtcp2_conn_extend_max_offset(conn_.get(), n);
  yaz_planla();
}

std::uint64_t AkisIc::okunmamis() const {
  std::uint64_t n = 0;
  for (const auto& p : alinan) n += p.size();
  return n - ilk_okunan;
}

// The stack tells the peer of new stream credit only once more than half the window is
// owed, so between its updates the peer may be just half a window ahead of the reader:
// a fast reader parked the other half, and one stream moved half a window per round
// trip. A stream that has carried half a window (bulk data) gets that half on top, once,
// in the update the stack sends then anyway: the peer is never held to less than the
// window, and short streams see no change at all.
void BaglantiIc::krediyi_ac(AkisIc& a, std::size_t n) {
  okunmamis_.fetch_sub(n, std::memory_order_relaxed);
  if (n == 0 || kapanis_) return;
  if (a.ngtcp2_de) {
    a.okunan += n;
    std::uint64_t ek = 0;
    if (!a.ek_kredi && a.okunan > ayar_.akis_penceresi / 2) {
      a.ek_kredi = true;
      ek = ayar_.akis_penceresi / 2;
    }
    ngtcp2_conn_extend_max_stream_offset(conn_.get(), a.kimlik, n + ek);
  }
  baglanti_kredisi(n);
}

asio::awaitable<Sonuc<std::size_t>> BaglantiIc::akis_oku(std::shared_ptr<AkisIc> a, std::span<std::uint8_t> hedef,
                                                         bool tam) {
  std::size_t k = 0;
  for (;;) {
    std::size_t bu = 0;
    while (k < hedef.size() && !a->alinan.empty()) {
      auto& on = a->alinan.front();
      const std::size_t n = std::min(hedef.size() - k, on.size() - a->ilk_okunan);
      std::copy_n(on.begin() + static_cast<std::ptrdiff_t>(a->ilk_okunan), n,
                  hedef.begin() + static_cast<std::ptrdiff_t>(k));
      k += n;
      bu += n;
      a->ilk_okunan += n;
      if (a->ilk_okunan == on.size()) {
        alim_parcasi_birak(std::move(on));
        a->alinan.pop_front();
        a->ilk_okunan = 0;
      }
    }
    krediyi_ac(*a, bu);
    if (k == hedef.size() || (!tam && k > 0)) co_return k;
    if (a->fin_alindi) {
      if (tam) co_return hata("akış beklenmedik biçimde bitti");
      co_return k;
    }
    if (auto h = akis_hatasi(*a, true); !h) co_return hata(h.error());
    co_await a->uyandirici.bekle();
  }
}

// Bytes still unread are dropped and their connection credit given back. The peer is
// asked to stop only while it may still send: after its end or its reset the stack
// already has the stream's final size.
void BaglantiIc::akis_durdur(AkisIc& a, std::uint64_t kod) {
  if (a.durdurdum || (a.fin_alindi && a.alinan.empty())) return;
  a.durdurdum = kod;
  const std::uint64_t atilan = a.okunmamis();
  a.alinan.clear();
  a.ilk_okunan = 0;
  okunmamis_.fetch_sub(atilan, std::memory_order_relaxed);
  if (!kapanis_) {
    if (a.ngtcp2_de && !a.karsi_sifirladi && !a.fin_alindi) ngtcp2_conn_shutdown_stream_read(conn_.get(), a.kimlik, kod);
    baglanti_kredisi(atilan);
    if (auto it = akislar_.find(a.kimlik); it != akislar_.end()) uzak_tek_bitti(it->second);
  }
  a.uyandirici.uyandir();
}

// Unacknowledged bytes count against the window of their stream's priority and of
// every lower one, so bulk data of low priority never holds up a writer above it.
std::uint64_t BaglantiIc::pencere_dolulugu(int oncelik) const {
  std::uint64_t t = 0;
  for (auto it = oncelik_bekleyen_.lower_bound(oncelik); it != oncelik_bekleyen_.end(); ++it) t += it->second;
  return t;
}

// A stream buffers at most what the peer lets it send plus one chunk: bytes beyond the
// peer's credit cannot leave, and while they count against the send window a stream
// whose reader stopped reading would hold the window of every other writer.
std::uint64_t BaglantiIc::yazilabilir(const AkisIc& a) const {
  const std::uint64_t dolu = pencere_dolulugu(a.oncelik);
  const std::uint64_t pencere = ayar_.gonderim_penceresi > dolu ? ayar_.gonderim_penceresi - dolu : 0;
  // The stack's own count of sent bytes is `gonder.gonderilen`.
  const std::uint64_t kredi =
      a.ngtcp2_de && !kapanis_ ? ngtcp2_conn_get_max_stream_data_left(conn_.get(), a.kimlik) : 0;
  const std::uint64_t tavan = a.gonder.gonderilen + kredi + GonderTamponu::parca_boyu;
  const std::uint64_t akis = tavan > a.gonder.yazilan ? tavan - a.gonder.yazilan : 0;
  return std::min(pencere, akis);
}

bool BaglantiIc::yazana_yer_acildi() const {
  return std::any_of(yer_bekleyenler_.begin(), yer_bekleyenler_.end(),
                     [this](const YerBekleyen& y) { return yazilabilir(*y.akis) >= y.gereken; });
}

void BaglantiIc::pencere_ekle(int oncelik, std::int64_t n) {
  auto& d = oncelik_bekleyen_[oncelik];
  d = static_cast<std::uint64_t>(static_cast<std::int64_t>(d) + n);
  if (d == 0) oncelik_bekleyen_.erase(oncelik);
}

void BaglantiIc::pencereden_cikar(AkisIc& a) {
  if (a.pencere_disi) return;
  pencere_ekle(a.oncelik, -static_cast<std::int64_t>(a.gonder.bekleyen()));
  a.pencere_disi = true;
}

void BaglantiIc::karsi_durdurdu(AkisIc& a) {
  if (a.yazilamaz) return;
  a.yazilamaz = true;
  pencereden_cikar(a);
  // Bytes the stack never took go now; those it took stay until it closes the stream,
  // since it may still read them for a retransmission.
  auto& g = a.gonder;
  while (!g.parcalar.empty() && g.parcalar.back().ofset >= g.gonderilen) g.parcalar.pop_back();
  a.uyandirici.uyandir();
  uyandirici_.uyandir();
}

void BaglantiIc::akis_oncelik(AkisIc& a, int oncelik) {
  if (a.oncelik == oncelik) return;
  if (!a.pencere_disi && a.gonder.bekleyen() > 0) {
    const auto n = static_cast<std::int64_t>(a.gonder.bekleyen());
    pencere_ekle(a.oncelik, -n);
    pencere_ekle(oncelik, n);
    uyandirici_.uyandir();
  }
  gonderim_sirasi_.oncelik_degistir(a, oncelik);
}

BaglantiTutamak::~BaglantiTutamak() {
  if (!ic) return;
  const auto s = ic->strand;
  asio::post(s, [b = std::move(ic)] { b->kapat(0, {}); });
}

}  // namespace detay

// ---------------------------------------------------------------- handles

GonderAkisi& GonderAkisi::operator=(GonderAkisi&& o) noexcept {
  GonderAkisi eski(std::move(o));
  std::swap(baglanti_, eski.baglanti_);
  std::swap(ic_, eski.ic_);
  return *this;
}

GonderAkisi::~GonderAkisi() {
  if (!ic_ || !baglanti_) return;
  asio::post(baglanti_->ic->strand, [b = baglanti_->ic, a = std::move(ic_)] { b->akis_bitir(*a); });
}

asio::awaitable<Sonuc<void>> GonderAkisi::hepsini_yaz(std::span<const std::uint8_t> veri) {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  co_return co_await strandde(b->strand, b->akis_yaz(ic_, veri));
}

asio::awaitable<Sonuc<void>> GonderAkisi::bitir() {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  co_return co_await strandde(
      b->strand, [](std::shared_ptr<BaglantiIc> bag, std::shared_ptr<AkisIc> a) -> asio::awaitable<Sonuc<void>> {
        if (auto h = bag->akis_hatasi(*a, false); !h) co_return h;
        bag->akis_bitir(*a);
        co_return Sonuc<void>{};
      }(b, ic_));
}

asio::awaitable<Sonuc<void>> GonderAkisi::sifirla(std::uint64_t kod) {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  co_return co_await strandde(
      b->strand,
      [](std::shared_ptr<BaglantiIc> bag, std::shared_ptr<AkisIc> a, std::uint64_t k) -> asio::awaitable<Sonuc<void>> {
        bag->akis_sifirla(*a, k);
        co_return Sonuc<void>{};
      }(b, ic_, kod));
}

void GonderAkisi::oncelik(int deger) {
  if (!ic_) return;
  asio::post(baglanti_->ic->strand, [b = baglanti_->ic, a = ic_, deger] { b->akis_oncelik(*a, deger); });
}

std::int64_t GonderAkisi::kimlik() const {
  return ic_ ? ic_->kimlik : -1;
}

AlAkisi& AlAkisi::operator=(AlAkisi&& o) noexcept {
  AlAkisi eski(std::move(o));
  std::swap(baglanti_, eski.baglanti_);
  std::swap(ic_, eski.ic_);
  return *this;
}

AlAkisi::~AlAkisi() {
  if (!ic_ || !baglanti_) return;
  asio::post(baglanti_->ic->strand, [b = baglanti_->ic, a = std::move(ic_)] { b->akis_durdur(*a, 0); });
}

asio::awaitable<Sonuc<void>> AlAkisi::tam_oku(std::span<std::uint8_t> hedef) {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  auto s = co_await strandde(b->strand, b->akis_oku(ic_, hedef, true));
  if (!s) co_return hata(s.error());
  co_return Sonuc<void>{};
}

asio::awaitable<Sonuc<std::size_t>> AlAkisi::biraz_oku(std::span<std::uint8_t> hedef) {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  co_return co_await strandde(b->strand, b->akis_oku(ic_, hedef, false));
}

asio::awaitable<Sonuc<void>> AlAkisi::durdur(std::uint64_t kod) {
  if (!ic_) co_return hata("akış yok");
  auto b = baglanti_->ic;
  co_return co_await strandde(
      b->strand,
      [](std::shared_ptr<BaglantiIc> bag, std::shared_ptr<AkisIc> a, std::uint64_t k) -> asio::awaitable<Sonuc<void>> {
        bag->akis_durdur(*a, k);
        co_return Sonuc<void>{};
      }(b, ic_, kod));
}

std::int64_t AlAkisi::kimlik() const {
  return ic_ ? ic_->kimlik : -1;
}

asio::awaitable<Sonuc<std::shared_ptr<AkisIc>>> Baglanti::akis(bool cift, bool kabul) const {
  if (!t_) co_return hata("bağlantı yok");
  auto b = t_->ic;
  auto is = kabul ? b->akis_kabul(cift) : b->akis_ac(cift);
  co_return co_await strandde(b->strand, std::move(is));
}

template <class H>
H Baglanti::tutamak(std::shared_ptr<AkisIc> a) const {
  H h;
  h.baglanti_ = t_;
  h.ic_ = std::move(a);
  return h;
}

asio::awaitable<Sonuc<CiftAkis>> Baglanti::cift(bool kabul) const {
  auto a = co_await akis(true, kabul);
  if (!a) co_return hata(a.error());
  co_return CiftAkis{tutamak<GonderAkisi>(*a), tutamak<AlAkisi>(*a)};
}

asio::awaitable<Sonuc<CiftAkis>> Baglanti::cift_ac() {
  return cift(false);
}

asio::awaitable<Sonuc<CiftAkis>> Baglanti::cift_kabul() {
  return cift(true);
}

asio::awaitable<Sonuc<GonderAkisi>> Baglanti::tek_ac() {
  auto a = co_await akis(false, false);
  if (!a) co_return hata(a.error());
  co_return tutamak<GonderAkisi>(std::move(*a));
}

asio::awaitable<Sonuc<AlAkisi>> Baglanti::tek_kabul() {
  auto a = co_await akis(false, true);
  if (!a) co_return hata(a.error());
  co_return tutamak<AlAkisi>(std::move(*a));
}

void Baglanti::kapat(std::uint64_t kod, std::string_view neden) const {
  if (!t_) return;
  asio::post(t_->ic->strand, [b = t_->ic, kod, n = std::string(neden)] { b->kapat(kod, n); });
}

void Baglanti::dogrulandi() const {
  if (!t_) return;
  asio::post(t_->ic->strand, [b = t_->ic] { b->dogrulandi(); });
}

void Baglanti::ilerledi(Ilerleme i) const {
  if (!t_) return;
  asio::post(t_->ic->strand, [b = t_->ic, i] { b->ilerledi(i); });
}

asio::awaitable<KapanisNedeni> Baglanti::kapanis() const {
  if (!t_) co_return KapanisNedeni{};
  auto b = t_->ic;
  co_return co_await strandde(b->strand, b->kapanis_bekle());
}

asio::awaitable<Sonuc<void>> Baglanti::datagram_gonder(std::span<const std::uint8_t> veri) const {
  if (!t_) co_return hata("bağlantı yok");
  auto b = t_->ic;
  co_return co_await strandde(
      b->strand, [](std::shared_ptr<BaglantiIc> bag, std::span<const std::uint8_t> v) -> asio::awaitable<Sonuc<void>> {
        co_return bag->datagram_gonder(v);
      }(b, veri));
}

asio::awaitable<Sonuc<Baytlar>> Baglanti::datagram_al() const {
  if (!t_) co_return hata("bağlantı yok");
  auto b = t_->ic;
  co_return co_await strandde(b->strand, b->datagram_al());
}

asio::awaitable<Sonuc<std::vector<Baytlar>>> Baglanti::datagramlari_al() const {
  if (!t_) co_return hata("bağlantı yok");
  auto b = t_->ic;
  co_return co_await strandde(b->strand, b->datagramlari_al());
}

std::optional<std::size_t> Baglanti::azami_datagram() const {
  return t_ ? t_->ic->azami_datagram() : std::nullopt;
}

std::optional<KapanisNedeni> Baglanti::kapanis_nedeni() const {
  return t_ ? t_->ic->kapanis_nedeni() : std::nullopt;
}
Sure Baglanti::gidis_donus() const {
  return t_ ? t_->ic->gidis_donus() : Sure{};
}
Sure Baglanti::sessizlik() const {
  return t_ ? t_->ic->sessizlik() : Sure{};
}
std::uint64_t Baglanti::okunmamis_bayt() const {
  return t_ ? t_->ic->okunmamis_bayt() : 0;
}
Adres Baglanti::uzak_adres() const {
  return t_ ? t_->ic->uzak_adresi() : Adres{};
}
Baytlar Baglanti::karsi_sertifika() const {
  return t_ ? t_->ic->karsi_sertifika : Baytlar{};
}

std::array<std::uint8_t, 32> baglanti_bagi(const Baglanti& b) {
  return b.t_->ic->bag;
}

asio::awaitable<Sonuc<Baglanti>> Gelen::tamamla() {
  if (!b_.t_) co_return hata("bağlantı yok");
  auto b = b_.t_->ic;
  auto s = co_await strandde(b->strand, b->el_sikisma_bekle());
  if (!s) co_return hata(s.error());
  co_return std::move(b_);
}

Adres Gelen::uzak_adres() const {
  return b_.uzak_adres();
}

}  // namespace cekirdek::tasima
