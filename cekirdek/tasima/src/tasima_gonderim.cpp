// The send side of a connection: the send buffer, the scheduler that fills packets
// (datagrams first, then streams by priority), segmented sends, timers and datagrams.
#include <algorithm>

#include "tasima_ic.hpp"

namespace cekirdek::tasima::detay {

namespace {

// Packets per send pass before yielding the strand to other work.
constexpr std::size_t azami_paket = 64;
// Room for a full batch and the packet that does not fit it any more.
constexpr std::size_t toplu_kapasitesi = (azami_paket + 1) * NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE;
// Emptied send chunks a stream keeps.
constexpr std::size_t azami_bos_parca = 16;
// Worst-case packet overhead around one DATAGRAM frame: short header with a
// 20-byte connection ID, 4-byte packet number, AEAD tag, frame type and length.
constexpr std::size_t datagram_ek_yuku = 1 + 20 + 4 + 16 + 1 + 4;

Adres adrese(const ngtcp2_addr& na) {
  Adres a;
  std::memcpy(a.data(), na.addr, na.addrlen);
  a.resize(na.addrlen);
  return a;
}

}  // namespace

void BaglantiIc::yol_guncelle() {
  const ngtcp2_path* p = ngtcp2_conn_get_path(conn_.get());
  if (p == nullptr || p->remote.addr == nullptr || p->remote.addrlen == 0 || p->remote.addrlen > uzak.capacity())
    return;
  Adres a = adrese(p->remote);
  if (a == uzak) return;
  std::lock_guard k(durum_kilidi);
  uzak = a;
}

// ---------------------------------------------------------------- send buffer

void GonderTamponu::ekle(std::span<const std::uint8_t> b) {
  while (!b.empty()) {
    if (parcalar.empty() || parcalar.back().veri.size() == parcalar.back().veri.capacity()) {
      Parca p;
      p.ofset = yazilan;
      if (b.size() >= parca_boyu && !bos.empty()) {
        p.veri = std::move(bos.back());
        bos.pop_back();
      } else {
        // Small writes (a frame, an input event) do not pin a whole chunk each.
        p.veri.reserve(std::clamp<std::size_t>(b.size(), 4096, parca_boyu));
      }
      parcalar.push_back(std::move(p));
    }
    auto& v = parcalar.back().veri;
    const std::size_t n = std::min(b.size(), v.capacity() - v.size());
    v.insert(v.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    yazilan += n;
    b = b.subspan(n);
  }
}

std::size_t GonderTamponu::vektorler(ngtcp2_vec* v, std::size_t azami) const {
  std::size_t n = 0;
  for (const auto& p : parcalar) {
    if (n == azami) break;
    const std::uint64_t son = p.ofset + p.veri.size();
    if (son <= gonderilen) continue;
    const std::size_t bas = gonderilen > p.ofset ? static_cast<std::size_t>(gonderilen - p.ofset) : 0;
    v[n].base = const_cast<std::uint8_t*>(p.veri.data() + bas);
    v[n].len = p.veri.size() - bas;
    ++n;
  }
  return n;
}

std::uint64_t GonderTamponu::onayla(std::uint64_t son) {
  if (son <= onaylanan) return 0;
  son = std::min(son, yazilan);
  const std::uint64_t yeni = son - onaylanan;
  onaylanan = son;
  // A chunk that may still grow is kept even when acknowledged; it is reused.
  while (!parcalar.empty() && parcalar.front().ofset + parcalar.front().veri.capacity() <= onaylanan) {
    auto& v = parcalar.front().veri;
    if (v.capacity() == parca_boyu && bos.size() < azami_bos_parca) {
      v.clear();
      bos.push_back(std::move(v));
    }
    parcalar.pop_front();
  }
  return yeni;
}

void DatagramKuyrugu::ekle(std::span<const std::uint8_t> d, std::size_t butce) {
  ogeler.emplace_back(d.begin(), d.end());
  bayt += d.size();
  while (bayt > butce && ogeler.size() > 1) al();
}

Baytlar DatagramKuyrugu::al() {
  Baytlar d = std::move(ogeler.front());
  ogeler.pop_front();
  bayt -= d.size();
  return d;
}

// ---------------------------------------------------------------- send pass

void BaglantiIc::yaz_planla() {
  if (yaz_planli_ || kapanis_) return;
  yaz_planli_ = true;
  asio::post(strand, [self = shared_from_this()] { self->yaz(); });
}

bool BaglantiIc::paket_gonder(std::span<const std::uint8_t> p, const Adres& hedef, std::size_t parca) {
  const auto u = uc();
  return !u || u->gonder(p, hedef, parca);
}

// Packets of one size to one address leave in one system call (UDP segmentation).
bool BaglantiIc::toplu_gonder() {
  if (toplu_adet_ == 0) return true;
  const std::size_t parca = toplu_adet_ > 1 ? toplu_parca_ : 0;
  const std::span<const std::uint8_t> veri(toplu_.get(), toplu_boy_);
  const bool tamam = paket_gonder(veri, toplu_hedef_, parca);
  if (!tamam) bekleyenler_.push_back({Baytlar(veri.begin(), veri.end()), parca, toplu_hedef_});
  toplu_boy_ = 0;
  toplu_adet_ = 0;
  son_kucuk_ = false;
  return tamam;
}

std::uint8_t* BaglantiIc::toplu_yeri() {
  if (!toplu_) toplu_ = std::make_unique_for_overwrite<std::uint8_t[]>(toplu_kapasitesi);
  return toplu_.get() + toplu_boy_;
}

bool BaglantiIc::topluya_ekle(std::size_t n, const Adres& hedef) {
  bool tamam = true;
  if (toplu_adet_ > 0 && (n > toplu_parca_ || hedef != toplu_hedef_ || son_kucuk_ || toplu_adet_ == azami_paket)) {
    // The new packet starts another batch: send the ones before it, then move it to the front.
    const std::size_t bas = toplu_boy_;
    tamam = toplu_gonder();
    std::memmove(toplu_.get(), toplu_.get() + bas, n);
  }
  if (toplu_adet_ == 0) {
    toplu_parca_ = n;
    toplu_hedef_ = hedef;
  } else if (n < toplu_parca_) {
    son_kucuk_ = true;
  }
  toplu_boy_ += n;
  ++toplu_adet_;
  return tamam;
}

void BaglantiIc::soket_yazilabilir() {
  soket_bekleniyor_ = false;
  yaz();
}

void BaglantiIc::kuyruga_al(const std::shared_ptr<AkisIc>& a) {
  if (a->gonderecek_var()) gonderim_sirasi_.ekle(a);
}

void BaglantiIc::yaz() {
  yaz_planli_ = false;
  if (kapanis_ || soket_bekleniyor_) return;
  auto self = shared_from_this();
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
    toplu_gonder();
    soket_bekleniyor_ = true;
    if (auto u = uc()) u->yazilabilir_bekle(self);
  };
  const std::uint64_t ts = simdi();
  const std::size_t udp =
      std::min<std::size_t>(NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE, ngtcp2_conn_get_max_tx_udp_payload_size(conn_.get()));
  const std::size_t sinir = std::clamp<std::size_t>(
      ngtcp2_conn_get_send_quantum(conn_.get()) / std::max<std::size_t>(udp, 1), 1, azami_paket);
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi{};
  std::vector<const AkisIc*> tikali;  // streams the stack cannot take more of in this pass
  std::size_t paketler = 0;

  auto ilerlet = [&](const std::shared_ptr<AkisIc>& a, ngtcp2_ssize n, bool fin) {
    a->gonder.gonderilen += static_cast<std::uint64_t>(n);
    if (fin && a->gonder.gonderilen == a->gonder.yazilan) a->fin_gonderildi = true;
    gonderim_sirasi_.yazdi(a, a->gonderecek_var());
  };

  while (paketler < sinir) {
    // Datagrams go ahead of stream data: they carry what is most urgent.
    if (!giden_datagram_.bos()) {
      auto& d = giden_datagram_.ogeler.front();
      ngtcp2_vec dv{d.data(), d.size()};
      int alindi = 0;
      const auto n = ngtcp2_conn_writev_datagram(conn_.get(), &ps.path, &pi, toplu_yeri(), udp, &alindi,
                                                 NGTCP2_WRITE_DATAGRAM_FLAG_MORE, datagram_kimligi_++, &dv, 1, ts);
      if (alindi || n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) {
        // Sent, too large for this path, or refused by the peer: either way it is done.
        giden_datagram_.al();
      }
      if (n == NGTCP2_ERR_WRITE_MORE || n == NGTCP2_ERR_INVALID_ARGUMENT || n == NGTCP2_ERR_INVALID_STATE) continue;
      if (n < 0) {
        hata_ile_kapat(static_cast<int>(n));
        return;
      }
      if (n == 0) break;
      ++paketler;
      if (!topluya_ekle(static_cast<std::size_t>(n), adrese(ps.path.remote))) {
        soketi_bekle();
        break;
      }
      continue;
    }
    auto a = gonderim_sirasi_.siradaki([](const AkisIc& s) { return s.gonderecek_var() && s.ngtcp2_de; },
                                       std::span<const AkisIc* const>(tikali));
    std::array<ngtcp2_vec, 16> v;
    std::size_t nv = 0;
    std::uint32_t bayrak = NGTCP2_WRITE_STREAM_FLAG_MORE;
    std::int64_t id = -1;
    if (a) {
      id = a->kimlik;
      nv = a->gonder.vektorler(v.data(), v.size());
      std::uint64_t toplam = 0;
      for (std::size_t i = 0; i < nv; ++i) toplam += v[i].len;
      if (a->fin_istendi && a->gonder.gonderilen + toplam == a->gonder.yazilan) bayrak |= NGTCP2_WRITE_STREAM_FLAG_FIN;
    }
    ngtcp2_ssize veri = -1;
    const auto n =
        ngtcp2_conn_writev_stream(conn_.get(), &ps.path, &pi, toplu_yeri(), udp, &veri, bayrak, id, v.data(), nv, ts);
    if (n < 0) {
      if (n == NGTCP2_ERR_WRITE_MORE) {
        const bool fin = bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN;
        if (veri == 0 && !fin) tikali.push_back(a.get());
        ilerlet(a, veri, fin);
        continue;
      }
      if (a &&
          (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND)) {
        // Shut for writing without our reset: the peer asked us to stop; the code
        // arrives with the stream's close, the writer learns of the stop now.
        if (n != NGTCP2_ERR_STREAM_DATA_BLOCKED) karsi_durdurdu(*a);
        tikali.push_back(a.get());
        continue;
      }
      hata_ile_kapat(static_cast<int>(n));
      return;
    }
    if (a && veri >= 0) ilerlet(a, veri, bayrak & NGTCP2_WRITE_STREAM_FLAG_FIN);
    if (n == 0) break;
    ++paketler;
    if (!topluya_ekle(static_cast<std::size_t>(n), adrese(ps.path.remote))) {
      soketi_bekle();
      break;
    }
  }

  if (!soket_bekleniyor_ && !toplu_gonder()) soketi_bekle();
  ngtcp2_conn_update_pkt_tx_time(conn_.get(), ts);
  zamanlayici_kur();
  durum_guncelle();
  if (paketler == sinir && !soket_bekleniyor_) yaz_planla();
}

// The timer waits for the stack's earliest deadline. A deadline that moves later (the
// loss timer does after every packet sent) leaves the wait alone: the wake-up comes
// early, finds nothing due and waits again for the new deadline. Only an earlier one
// re-arms at once.
void BaglantiIc::zamanlayici_kur() {
  const std::uint64_t son = ngtcp2_conn_get_expiry(conn_.get());
  if (son == UINT64_MAX) {
    if (kurulu_son_ != UINT64_MAX) sure_.cancel();
    kurulu_son_ = UINT64_MAX;
    return;
  }
  if (son >= kurulu_son_) return;
  kurulu_son_ = son;
  const std::uint64_t t = simdi();
  sure_.expires_after(std::chrono::nanoseconds(son > t ? son - t : 0));
  sure_.async_wait([w = weak_from_this()](boost::system::error_code ec) {
    auto self = w.lock();
    if (ec || !self || self->kapanis_) return;
    self->kurulu_son_ = UINT64_MAX;
    const std::uint64_t simdi_ = simdi();
    if (ngtcp2_conn_get_expiry(self->conn_.get()) > simdi_) {
      self->zamanlayici_kur();
      return;
    }
    if (int rv = ngtcp2_conn_handle_expiry(self->conn_.get(), simdi_); rv != 0) {
      self->hata_ile_kapat(rv);
      return;
    }
    // A failed path validation goes back to the old path.
    self->yol_guncelle();
    self->yaz();
  });
}

void BaglantiIc::durum_guncelle() {
  ngtcp2_conn_stat st{};
  ngtcp2_conn_get_conn_stat(conn_.get(), &st);
  std::optional<std::size_t> dg;
  if (el_sikisma_tamam_) {
    const auto* karsi = ngtcp2_conn_get_remote_transport_params(conn_.get());
    const std::size_t yol = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_.get());
    if (karsi && karsi->max_datagram_frame_size > 3 && yol > datagram_ek_yuku)
      dg = std::min<std::size_t>(static_cast<std::size_t>(karsi->max_datagram_frame_size - 3), yol - datagram_ek_yuku);
  }
  std::lock_guard k(durum_kilidi);
  rtt_ = std::chrono::nanoseconds(st.smoothed_rtt);
  azami_datagram_ = dg;
}

std::optional<std::size_t> BaglantiIc::azami_datagram() const {
  std::lock_guard k(durum_kilidi);
  if (kapanis_kopyasi_) return std::nullopt;
  return azami_datagram_;
}

Sonuc<void> BaglantiIc::datagram_gonder(std::span<const std::uint8_t> veri) {
  if (kapanis_) return hata(kapanis_hatasi());
  durum_guncelle();
  const auto sinir = azami_datagram();
  if (!sinir) return hata("karşı taraf datagram almıyor");
  if (veri.size() > *sinir) return hata("datagram çok büyük ({} bayt, en çok {})", veri.size(), *sinir);
  giden_datagram_.ekle(veri, ayar_.gonderilecek_datagram_tamponu);
  yaz_planla();
  return {};
}

asio::awaitable<Sonuc<Baytlar>> BaglantiIc::datagram_al() {
  for (;;) {
    if (!gelen_datagram_.bos()) co_return gelen_datagram_.al();
    if (kapanis_) co_return hata(kapanis_hatasi());
    co_await uyandirici_.bekle();
  }
}

// Everything queued at once: a reader that took one datagram per trip through the
// strand fell behind a burst, and the queue dropped what it had not taken yet.
asio::awaitable<Sonuc<std::vector<Baytlar>>> BaglantiIc::datagramlari_al() {
  for (;;) {
    if (!gelen_datagram_.bos()) {
      std::vector<Baytlar> hepsi;
      hepsi.reserve(gelen_datagram_.ogeler.size());
      while (!gelen_datagram_.bos()) hepsi.push_back(gelen_datagram_.al());
      co_return hepsi;
    }
    if (kapanis_) co_return hata(kapanis_hatasi());
    co_await uyandirici_.bekle();
  }
}

int BaglantiIc::cb_datagram(std::span<const std::uint8_t> veri) {
  // Datagrams know no flow control: an unproven peer's are not kept.
  if (kisit_) return 0;
  gelen_datagram_.ekle(veri, ayar_.alinan_datagram_tamponu);
  uyandirici_.uyandir();
  return 0;
}

}  // namespace cekirdek::tasima::detay
