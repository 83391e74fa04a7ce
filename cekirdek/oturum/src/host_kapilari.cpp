// Until the file endpoint is in this library, a session runs without it: offers and
// file streams are dropped unanswered, and copied files are not offered. Each of its
// bodies below becomes a call into that module. The clipboard synchronisation runs.
#include "cekirdek/host_kapilari.hpp"

#include <mutex>

#include "cekirdek/pano_esitleme.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;

asio::awaitable<Sonuc<void>> kontrol_yaz(const KontrolYazici& yazici, const mesaj::Kontrol& k) {
  auto erisim = co_await yazici->kilitle();
  co_return co_await mesaj::yaz(*erisim, k);
}

namespace {

class DosyasizUc final : public DosyaKapisi {
 public:
  asio::awaitable<std::optional<mesaj::Kontrol>> kontrol_isle(mesaj::Kontrol k) override {
    using K = mesaj::KontrolTurleri;
    const bool dosya_mesaji =
        std::holds_alternative<K::Teklif>(k) || std::holds_alternative<K::TeklifKabul>(k) ||
        std::holds_alternative<K::TeklifRed>(k) || std::holds_alternative<K::TeklifSonuc>(k) ||
        std::holds_alternative<K::GrupOnayIste>(k) || std::holds_alternative<K::GrupOnay>(k);
    if (dosya_mesaji) co_return std::nullopt;
    co_return k;
  }
  asio::awaitable<void> akis_isle(tasima::AlAkisi) override { co_return; }
  asio::awaitable<void> yoneticiden_gonder(std::vector<std::string>) override { co_return; }
  mesaj::KontrolTurleri::Dizin listele(const std::string& yol) override {
    return {yol, {}, "Bu bilgisayarda dosya aktarımı kapalı"};
  }
};

}  // namespace

namespace {

// The session's ends of the two clipboard queues: the back channel to the thread and
// the event queue, which the forwarder takes once.
struct PanoIci {
  asenkron::Gonderici<pano::PanoOlayi> geri;
  std::mutex m;
  std::optional<pano::OlayAlici> olaylar;
};

}  // namespace

PanoKanali pano_baslat(pano::PanoKurucu kurucu, std::shared_ptr<std::atomic<bool>> dur) {
  auto [olay_g, olay_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
  auto [geri_g, geri_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
  pano_baslat(std::move(kurucu), std::move(olay_g), std::move(geri_a), std::move(dur));
  auto ic = std::make_shared<PanoIci>();
  ic->geri = geri_g;
  ic->olaylar = std::move(olay_a);
  auto geri = [g = std::move(geri_g)](pano::PanoIcerik c) mutable {
    return g.dene(pano::PanoOlayi::Icerik{std::move(c)}).has_value();
  };
  return {std::move(geri), std::move(ic)};
}

PanoKanali pano_baslat(const HostAyari& ayar, std::shared_ptr<std::atomic<bool>> dur) {
  return pano_baslat(ayar.pano_kurucu, std::move(dur));
}

std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_dosya_kanali(const PanoKanali& pano) {
  const auto ic = std::static_pointer_cast<PanoIci>(pano.ic);
  if (!ic || ic->geri.kapali()) return std::nullopt;
  return ic->geri;
}

std::shared_ptr<DosyaKapisi> dosya_ucu(tasima::Baglanti, KontrolYazici, std::optional<std::filesystem::path>,
                                       const PanoKanali*, const std::shared_ptr<dosya::AktarimDurumu>&) {
  return std::make_shared<DosyasizUc>();
}

asio::awaitable<void> dosya_yoneticisi(DosyaKapisi&, ErisimKancasi) {
  co_return;
}

asio::awaitable<void> pano_gonder(PanoKanali pano, KontrolYazici yazici, std::shared_ptr<DosyaKapisi> uc, bool dosya) {
  const auto ic = std::static_pointer_cast<PanoIci>(pano.ic);
  if (!ic) co_return;
  std::optional<pano::OlayAlici> olaylar;
  {
    std::lock_guard k(ic->m);
    olaylar.swap(ic->olaylar);
  }
  if (!olaylar) co_return;
  auto is = pano_gonder(std::move(*olaylar), std::move(yazici), std::move(uc), dosya);
  co_await std::move(is);
}

std::shared_ptr<dosya::AktarimDurumu> oturum_aktarimi(const std::shared_ptr<dosya::AktarimDurumu>& uygulamanin) {
  return uygulamanin;
}

}  // namespace cekirdek::oturum
