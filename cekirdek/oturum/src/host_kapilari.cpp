// Until the file endpoint and the clipboard synchronisation are in this library,
// a session runs without them: offers and file streams are dropped unanswered, the
// clipboard never starts. Each body below becomes a call into those modules.
#include "cekirdek/host_kapilari.hpp"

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

PanoKanali pano_baslat(const HostAyari&, std::shared_ptr<std::atomic<bool>>) {
  return {[](pano::PanoIcerik) { return false; }, nullptr};
}

std::shared_ptr<DosyaKapisi> dosya_ucu(tasima::Baglanti, KontrolYazici, std::optional<std::filesystem::path>,
                                       const PanoKanali*, const std::shared_ptr<dosya::AktarimDurumu>&) {
  return std::make_shared<DosyasizUc>();
}

asio::awaitable<void> dosya_yoneticisi(DosyaKapisi&, ErisimKancasi) {
  co_return;
}

asio::awaitable<void> pano_gonder(PanoKanali, KontrolYazici, std::shared_ptr<DosyaKapisi>, bool) {
  co_return;
}

std::shared_ptr<dosya::AktarimDurumu> oturum_aktarimi(const std::shared_ptr<dosya::AktarimDurumu>& uygulamanin) {
  return uygulamanin;
}

}  // namespace cekirdek::oturum
