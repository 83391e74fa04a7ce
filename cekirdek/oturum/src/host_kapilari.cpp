// The host and viewer sessions' view of the file endpoint and of the clipboard
// synchronisation.
#include "cekirdek/host_kapilari.hpp"

#include <mutex>
#include <thread>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/dosya_teklif.hpp"
#include "cekirdek/pano_esitleme.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;

// The lock is held until the whole message is written, so messages from tasks sharing the stream
// cannot interleave.
asio::awaitable<Sonuc<void>> kontrol_yaz(const KontrolYazici& yazici, const mesaj::Kontrol& k) {
  auto erisim = co_await yazici->kilitle();
  co_return co_await mesaj::yaz(*erisim, k);
}

namespace {

std::vector<std::filesystem::path> yollara(std::vector<std::string> yollar) {
  return {std::make_move_iterator(yollar.begin()), std::make_move_iterator(yollar.end())};
}

// Adapts the file endpoint to the interface the sessions use. Its coroutines reach uc_ through
// this object, so it must stay alive until they have finished.
class UcKapisi final : public DosyaKapisi {
 public:
  explicit UcKapisi(std::shared_ptr<DosyaUcu> uc) : uc_(std::move(uc)) {}
  // Dropping the last handle to the gate is what tells the endpoint that the session is over, even
  // if others still share the endpoint.
  ~UcKapisi() override { uc_->oturum_bitti(); }

  asio::awaitable<std::optional<mesaj::Kontrol>> kontrol_isle(mesaj::Kontrol k) override {
    co_return co_await uc_->kontrol_isle(std::move(k));
  }
  asio::awaitable<void> akis_isle(tasima::AlAkisi akis) override { co_await uc_->akis_isle(std::move(akis)); }
  asio::awaitable<void> yoneticiden_gonder(std::vector<std::string> yollar) override {
    co_await uc_->yoneticiden_gonder(yollara(std::move(yollar)), std::nullopt);
  }
  void indirme_istendi(const std::vector<std::string>& yollar) override { uc_->indirme_istendi(yollar); }
  asio::awaitable<void> grup_gonder(std::vector<std::filesystem::path> yollar) override {
    co_await uc_->grup_gonder(std::move(yollar));
  }
  asio::awaitable<void> yukle(std::vector<std::string> yollar, std::string hedef) override {
    // The target folder is what sets this apart from yoneticiden_gonder above, which passes none.
    std::optional<std::string> h(std::move(hedef));
    co_await uc_->yoneticiden_gonder(yollara(std::move(yollar)), std::move(h));
  }
  // Failure is reported inside the answer: the requested path, no entries and the error text.
  mesaj::KontrolTurleri::Dizin listele(const std::string& yol) override {
    auto l = dosya::erisimle(uc_->erisim(), [&] { return dosya::listele(yol); });
    // Two results are nested here, access outside and listing inside. Lifting the inner error out
    // lets one check below cover both.
    if (l && !*l) l = std::unexpected(l->error());
    if (!l) return {yol, {}, l.error().mesaj};
    return {std::move((*l)->klasor), std::move((*l)->ogeler), std::nullopt};
  }
  DosyaUcu& uc() { return *uc_; }

 private:
  std::shared_ptr<DosyaUcu> uc_;
};

}  // namespace

namespace {

// The session's ends of the two clipboard queues: the back channel to the thread and
// the event queue, which the forwarder takes once.
struct PanoIci {
  asenkron::Gonderici<pano::PanoOlayi> geri;
  std::mutex m;
  std::optional<pano::OlayAlici> olaylar;
  // Last: the thread is stopped and joined when the session's last handle goes.
  std::jthread is;
};

}  // namespace

// Wires two queues in opposite directions: the thread sends on the first and receives on the
// second, while the session keeps the other ends. The returned handle owns the thread, so it must
// be held for as long as the clipboard should work.
PanoKanali pano_baslat(pano::PanoKurucu kurucu, std::shared_ptr<std::atomic<bool>> dur) {
  auto [olay_g, olay_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
  auto [geri_g, geri_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
  auto ic = std::make_shared<PanoIci>();
  // Copied, not moved: the callback below takes its own sender to the same queue.
  ic->geri = geri_g;
  ic->olaylar = std::move(olay_a);
  auto hazir = std::make_shared<asenkron::Bildirim>();
  ic->is = pano_baslat(std::move(kurucu), std::move(olay_g), std::move(geri_a), std::move(dur), hazir);
  // Returns false when the content could not be queued.
  auto geri = [g = std::move(geri_g)](pano::PanoIcerik c) mutable {
    return g.dene(pano::PanoOlayi::Icerik{std::move(c)}).has_value();
  };
  return {std::move(geri), std::move(ic), std::move(hazir)};
}

PanoKanali pano_baslat(const HostAyari& ayar, std::shared_ptr<std::atomic<bool>> dur) {
  return pano_baslat(ayar.pano_kurucu, std::move(dur));
}

// Gives a further sender to the back channel, or none when there is no clipboard state or the
// channel is closed. The cast is unchecked, so pano.ic must come from pano_baslat.
std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_dosya_kanali(const PanoKanali& pano) {
  const auto ic = std::static_pointer_cast<PanoIci>(pano.ic);
  if (!ic || ic->geri.kapali()) return std::nullopt;
  return ic->geri;
}

asio::awaitable<std::shared_ptr<DosyaKapisi>> dosya_ucu(tasima::Baglanti baglanti, KontrolYazici yazici,
                                                        std::optional<std::filesystem::path> alma_klasoru,
                                                        const PanoKanali* pano,
                                                        const std::shared_ptr<dosya::AktarimDurumu>& aktarim) {
  // Taken before the co_await: g++ 12 mishandles temporaries built inside one.
  std::optional<asenkron::Gonderici<pano::PanoOlayi>> kanal;
  // Without a clipboard the channel stays empty and the endpoint is still created.
  if (pano) kanal = pano_dosya_kanali(*pano);
  auto uc = co_await DosyaUcu::durumla(std::move(baglanti), std::move(yazici), std::move(alma_klasoru),
                                       std::move(kanal), aktarim);
  co_return std::make_shared<UcKapisi>(std::move(uc));
}

// The gate must be one made by dosya_ucu, because the cast to UcKapisi below is unchecked. An
// empty access hook is passed on as an empty one.
asio::awaitable<void> dosya_yoneticisi(DosyaKapisi& uc, ErisimKancasi erisim,
                                       std::optional<std::filesystem::path> teslim_klasoru, Yukleme yukleme) {
  dosya::Erisim kanca;
  if (erisim) {
    kanca = [erisim = std::move(erisim)](const std::function<void()>& islem) -> Sonuc<void> {
      auto s = erisim(islem);
      // The error text goes in as an argument, so braces in it are not read as format fields.
      if (!s) return hata("{}", s.error());
      return {};
    };
  }
  co_await static_cast<UcKapisi&>(uc).uc().dosya_yoneticisi(std::move(kanca), std::move(teslim_klasoru), yukleme);
}

// Forwards clipboard events for one session. The first call takes the event queue and later calls
// return at once. Holding pano by value keeps the clipboard thread's owner alive while forwarding
// runs.
asio::awaitable<void> pano_gonder(PanoKanali pano, KontrolYazici yazici, std::shared_ptr<DosyaKapisi> uc, bool dosya) {
  const auto ic = std::static_pointer_cast<PanoIci>(pano.ic);
  if (!ic) co_return;
  std::optional<pano::OlayAlici> olaylar;
  {
    std::lock_guard k(ic->m);
    // Swapping leaves the stored optional empty; moving from it would leave it engaged, and a
    // second caller would get a spent queue. The lock ends with this block, before anything is
    // awaited.
    olaylar.swap(ic->olaylar);
  }
  if (!olaylar) co_return;
  auto is = pano_gonder(std::move(*olaylar), std::move(yazici), std::move(uc), dosya);
  co_await std::move(is);
}

// A state supplied by the application is reset in place, so its other holders see the new session
// start from a cleared state; null gets a private one.
std::shared_ptr<dosya::AktarimDurumu> oturum_aktarimi(const std::shared_ptr<dosya::AktarimDurumu>& uygulamanin) {
  auto d = uygulamanin ? uygulamanin : std::make_shared<dosya::AktarimDurumu>();
  d->sifirla();
  return d;
}

}  // namespace cekirdek::oturum
