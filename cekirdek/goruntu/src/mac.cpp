/*
 * Captures a display through an `EkranArkasi` backend and hands the newest picture to a polling
 * reader. Backend calls that finish through a callback become waits with a time limit by way of
 * `TekYer`. `Paylasim` is a one-picture slot shared with the stream: an unread picture is
 * replaced, and its list of changes is merged into the newer one. `MacYakalayici` lists the
 * displays, builds a stream for the selected one in `kur`, and builds it again after a selection
 * or layout change. `GecikmeliMacYakalayici` puts off creating that capturer until it is needed,
 * so that listing and preparing stay silent without permission.
 */
#include "cekirdek/mac.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "cekirdek/asama.hpp"

namespace cekirdek::mac {

namespace {

// A one-place channel for a completion that may arrive late or never. The waiter
// closes it when it gives up, and a late sender's value is dropped.
template <class T>
class TekYer {
 public:
  void gonder(T deger) {
    {
      std::lock_guard kilit(mutex_);
      // The first value wins; later ones are dropped, as is anything sent after `al` has returned.
      if (kapali_ || deger_) return;
      deger_ = std::move(deger);
    }
    kosul_.notify_all();
  }
  // For one call per channel: it closes the channel whether or not a value came. An empty result
  // means the time ran out.
  std::optional<T> al(std::chrono::milliseconds sure) {
    std::unique_lock kilit(mutex_);
    kosul_.wait_for(kilit, sure, [&] { return deger_.has_value(); });
    kapali_ = true;
    return std::move(deger_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable kosul_;
  std::optional<T> deger_;
  bool kapali_ = false;
};

std::int32_t i32_doyur(double d) {
  // `clamp` lets NaN through, and converting NaN or an out-of-range double to an integer is
  // undefined. With both handled first, 3e9 becomes 2147483647.
  if (std::isnan(d)) return 0;
  return static_cast<std::int32_t>(std::clamp(d, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                              static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

std::uint32_t u32_doyur(double d) {
  if (std::isnan(d)) return 0;
  return static_cast<std::uint32_t>(std::clamp(d, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// Pictures come at point resolution: the mode's pixel size only when it is the
// smaller (a scaled mode), and always an even number for the encoder.
std::uint32_t akis_boyu(std::uint32_t piksel, std::uint32_t nokta) {
  // A pixel size of 0 falls back to the point size. Pixels 3420 with points 1710 give 1710; pixels
  // 1365 with points 1920 give 1365, then 1364 after the low bit is cleared.
  const std::uint32_t b = (piksel != 0 && piksel < nokta) ? piksel : nokta;
  return b & ~1u;
}

}  // namespace

std::string EkranArkasi::izin_yok_metni() {
  return "ekran yakalanamıyor: sistem izin vermiyor";
}

std::string EkranArkasi::liste_hatasi(const std::string& sistem) {
  return fmt::format("ekran listesi alınamadı: {}", sistem);
}

void Paylasim::koy(yakalama::Ekran ekran) {
  std::optional<yakalama::Ekran> eski;  // freed outside the lock
  {
    std::lock_guard kilit(mutex_);
    // The first picture after `bosalt` loses its list of changes, because that list would be
    // relative to a picture the reader may not have.
    if (std::exchange(hepsi_degisti_, false)) ekran.degisen.reset();
    // The reader never saw the waiting picture, so its changes must be carried over. If either
    // picture has no list, the result has none: a partial list would hide changes.
    if (yuva_ && ekran.degisen) {
      if (yuva_->degisen) {
        ekran.degisen->insert(ekran.degisen->end(), yuva_->degisen->begin(), yuva_->degisen->end());
      } else {
        ekran.degisen.reset();
      }
    }
    eski = std::exchange(yuva_, std::move(ekran));
    // Replaced pictures are kept for `geri_al`, at most two; beyond that the picture is freed when
    // `eski` goes out of scope.
    if (eski && geri_.size() < 2) {
      geri_.push_back(std::move(*eski));
      eski.reset();
    }
  }
  kosul_.notify_all();
}

std::optional<yakalama::Ekran> Paylasim::al(std::chrono::milliseconds sure) {
  std::unique_lock kilit(mutex_);
  kosul_.wait_for(kilit, sure, [&] { return yuva_.has_value(); });
  return std::exchange(yuva_, std::nullopt);
}

void Paylasim::bosalt() {
  // Declared before the lock, these are destroyed after it is released, so freeing pictures does
  // not hold up `koy` or `al`.
  std::optional<yakalama::Ekran> eski;
  std::vector<yakalama::Ekran> geri;
  std::lock_guard kilit(mutex_);
  eski = std::exchange(yuva_, std::nullopt);
  geri.swap(geri_);
  hepsi_degisti_ = true;
}

void Paylasim::geri_ver(yakalama::Ekran ekran) {
  std::lock_guard kilit(mutex_);
  if (geri_.size() < 2) geri_.push_back(std::move(ekran));
}

std::optional<yakalama::Ekran> Paylasim::geri_al() {
  std::lock_guard kilit(mutex_);
  if (geri_.empty()) return std::nullopt;
  auto e = std::move(geri_.front());
  geri_.erase(geri_.begin());
  return e;
}

Sonuc<std::vector<ListeOgesi>> ekran_listesi(EkranArkasi& arka, std::chrono::milliseconds bekleme) {
  // Shared ownership lets the callback outlive this call: after a timeout it still has a valid
  // channel to send to.
  auto kanal = std::make_shared<TekYer<IcerikSonucu>>();
  arka.icerik_al([kanal](IcerikSonucu s) { kanal->gonder(std::move(s)); });
  auto sonuc = kanal->al(bekleme);
  if (!sonuc) return hata("ekran listesi zaman aşımı");
  if (!*sonuc) {
    return hata("{}", arka.liste_hatasi(sonuc->error()));
  }
  std::vector<ListeOgesi> liste;
  for (const auto& a : **sonuc) {
    liste.push_back({a, yakalama::EkranBilgisi{
                            {}, i32_doyur(a.x), i32_doyur(a.y), u32_doyur(a.genislik), u32_doyur(a.yukseklik), a.ana}});
  }
  // Ordered left to right, then top to bottom; displays with the same origin keep the backend's
  // order. Names follow this order, so origins x = 0 and x = -1920 become "Ekran 2" and "Ekran 1".
  std::stable_sort(liste.begin(), liste.end(), [](const ListeOgesi& p, const ListeOgesi& q) {
    return std::pair(p.bilgi.x, p.bilgi.y) < std::pair(q.bilgi.x, q.bilgi.y);
  });
  for (std::size_t i = 0; i < liste.size(); ++i) liste[i].bilgi.ad = fmt::format("Ekran {}", i + 1);
  return liste;
}

MacYakalayici::~MacYakalayici() = default;

Sonuc<std::unique_ptr<MacYakalayici>> MacYakalayici::yeni(std::shared_ptr<EkranArkasi> arka,
                                                          std::chrono::milliseconds bekleme, bool baslat) {
  if (!arka->izin_var()) {
    // The request is made but its answer is not awaited; this call fails either way and the caller
    // has to try again.
    arka->izin_iste();
    return hata("{}", arka->izin_yok_metni());
  }
  auto liste = ekran_listesi(*arka, bekleme);
  if (!liste) return hata(liste.error());
  // Read before `arka` is moved away, and before `kur` lists again: a layout change after this
  // point shows up as a version difference in `ekran_surumu`.
  const std::uint32_t arka_surumu = arka->duzen_surumu();
  auto y = std::make_unique<MacYakalayici>(Anahtar{}, std::move(arka), bekleme);
  y->arka_surumu_ = arka_surumu;
  y->calissin_ = baslat;
  for (std::size_t i = 0; i < liste->size(); ++i) {
    if ((*liste)[i].bilgi.ana) {
      y->secili_ = i;
      break;
    }
  }
  // `kur` finds the selected display by comparing origins with this list, so it has to be filled
  // first.
  for (auto& o : *liste) y->ekranlar_.push_back(std::move(o.bilgi));
  if (auto k = y->kur(); !k) return hata(k.error());
  return y;
}

// Any failure leaves `akis_` empty, which makes the next `yakala` run this again. When listing
// fails, the old list and selection are still there for that retry to match against.
Sonuc<void> MacYakalayici::kur() {
  asama::damga("kur");
  akis_.reset();
  akis_basladi_ = false;
  // The old stream's thread has ended: nothing of the previous display can arrive
  // from now on. Emptied here, not after the start, the slot keeps the new stream's
  // first picture, which on a still screen is the only one it sends.
  paylasim_->bosalt();
  auto liste = ekran_listesi(*arka_, bekleme_);
  if (!liste) return hata(liste.error());
  if (liste->empty()) return hata("ekran bulunamadı");

  // The display keeps its identity across a re-list through its origin only.
  std::optional<std::size_t> yeni_sira;
  if (secili_ < ekranlar_.size()) {
    const auto& onceki = ekranlar_[secili_];
    for (std::size_t i = 0; i < liste->size(); ++i) {
      if ((*liste)[i].bilgi.x == onceki.x && (*liste)[i].bilgi.y == onceki.y) {
        yeni_sira = i;
        break;
      }
    }
  }
  // The selected display is gone, so the primary one takes over, or the first in the list if none
  // is marked primary.
  if (!yeni_sira) {
    yeni_sira = 0;
    for (std::size_t i = 0; i < liste->size(); ++i) {
      if ((*liste)[i].bilgi.ana) {
        yeni_sira = i;
        break;
      }
    }
  }
  secili_ = *yeni_sira;
  ekranlar_.clear();
  for (const auto& o : *liste) ekranlar_.push_back(o.bilgi);

  const auto& secilen = (*liste)[secili_];
  AkisAyari ayar;
  ayar.ekran = secilen.arka;
  ayar.genislik = akis_boyu(secilen.arka.piksel_genislik, secilen.bilgi.genislik);
  ayar.yukseklik = akis_boyu(secilen.arka.piksel_yukseklik, secilen.bilgi.yukseklik);
  ayar.en_kisa_aralik = en_kisa_kare_araligi;
  ayar.i420 = i420_;
  auto akis = arka_->akis_olustur(ayar, paylasim_);
  if (!akis) return hata("yakalama kurulamadı: {}", akis.error());
  akis_ = std::move(*akis);
  asama::damga("kuruldu");
  // Without `calissin_` the stream is only built; the first `yakala` starts it.
  return calissin_ ? akisi_baslat() : Sonuc<void>{};
}

Sonuc<void> MacYakalayici::akisi_baslat() {
  auto kanal = std::make_shared<TekYer<std::optional<std::string>>>();
  arka_->baslat(*akis_, [kanal](std::optional<std::string> h) { kanal->gonder(std::move(h)); });
  // A start that never reports counts as started.
  if (auto s = kanal->al(bekleme_); s && *s) {
    akis_.reset();
    return hata("ekran yakalama başlamadı: {}", **s);
  }
  akis_basladi_ = true;
  return {};
}

Sonuc<std::optional<yakalama::Ekran>> MacYakalayici::yakala(std::chrono::milliseconds zaman_asimi) {
  // Stays set, so that later rebuilds from `sec` or `ekran_surumu` also start their stream at
  // once.
  calissin_ = true;
  if (!akis_) {
    if (auto k = kur(); !k) return hata(k.error());
  } else if (!akis_basladi_) {
    if (auto k = akisi_baslat(); !k) return hata(k.error());
  }
  // An empty optional here means no picture came in time; errors come only from building or
  // starting the stream.
  return paylasim_->al(zaman_asimi);
}

void MacYakalayici::tazele() {
  if (akis_) akis_->tazele();
}

void MacYakalayici::i420_iste(bool i420) {
  // Remembered as well as passed on, because `kur` gives it to every stream it builds later.
  i420_ = i420;
  if (akis_) akis_->i420_iste(i420);
}

std::vector<yakalama::EkranBilgisi> MacYakalayici::ekranlar() {
  return ekranlar_;
}

std::uint32_t MacYakalayici::ekran_surumu() {
  const std::uint32_t s = arka_->duzen_surumu();
  if (s != arka_surumu_) {
    // Stored before the rebuild: a change during `kur` is noticed on the next call, and a failed
    // rebuild is not repeated on every poll.
    arka_surumu_ = s;
    // Re-list and rebuild on the same display when it still exists; a failure
    // leaves no stream and the next capture reports it.
    (void)kur();
    ++surum_;
  }
  return surum_;
}

Sonuc<void> MacYakalayici::sec(std::size_t sira) {
  if (sira >= ekranlar_.size()) return hata("böyle bir ekran yok");
  // The index counts in the current list. `kur` lists again and looks for this display's origin,
  // so `secili_` may end up different from `sira`.
  secili_ = sira;
  return kur();
}

Sonuc<std::optional<yakalama::Ekran>> GecikmeliMacYakalayici::yakala(std::chrono::milliseconds zaman_asimi) {
  if (!ic_) {
    // Without permission this is the call that asks for it. `ic_` stays empty on failure, so each
    // capture tries again.
    auto y = MacYakalayici::yeni(arka_, bekleme_);
    if (!y) return hata(y.error());
    ic_ = std::move(*y);
    ic_->i420_iste(i420_);
  }
  return ic_->yakala(zaman_asimi);
}

std::vector<yakalama::EkranBilgisi> GecikmeliMacYakalayici::ekranlar() {
  if (!ic_) {
    // Listing must never be what prompts the user.
    if (!arka_->izin_var()) return {};
    auto y = MacYakalayici::yeni(arka_, bekleme_);
    if (!y) return {};
    ic_ = std::move(*y);
    ic_->i420_iste(i420_);
  }
  return ic_->ekranlar();
}

void GecikmeliMacYakalayici::hazirla() {
  if (ic_ || !arka_->izin_var()) return;
  // Passing false builds the stream without starting it, which leaves only the start for the first
  // `yakala`. A failure is ignored here; that capture then tries again and reports it.
  auto y = MacYakalayici::yeni(arka_, bekleme_, false);
  if (!y) return;
  ic_ = std::move(*y);
  ic_->i420_iste(i420_);
}

Sonuc<void> GecikmeliMacYakalayici::sec(std::size_t sira) {
  if (!ic_) return {};
  return ic_->sec(sira);
}

}  // namespace cekirdek::mac
