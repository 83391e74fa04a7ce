#include "cekirdek/pano_esitleme.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cekirdek::pano {

namespace {

std::size_t varint_boyu(std::size_t n) {
  std::size_t b = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++b;
  }
  return b;
}

// Valid UTF-8 is assumed: every byte that is not a continuation byte starts a scalar value.
std::size_t karakter_sayisi(const std::string& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

std::size_t pano_mesaji_boyu(const PanoIcerik& icerik) {
  constexpr std::size_t kontrol_turu = 1;  // index 11
  constexpr std::size_t icerik_turu = 1;   // index 0 or 1
  const std::size_t n = std::visit([](const auto& v) { return std::get<0>(v.alanlar()).size(); },
                                   static_cast<const PanoIcerik::variant&>(icerik));
  return kontrol_turu + icerik_turu + varint_boyu(n) + n;
}

bool gonderilir(const PanoIcerik& icerik) {
  if (pano_mesaji_boyu(icerik) > mesaj::azami_cerceve) return false;
  if (const auto* m = std::get_if<PanoIcerik::Metin>(&icerik)) {
    // The peer's decoder refuses invalid UTF-8 and would give the control stream up.
    if (m->metin.empty() || !ikili::utf8_gecerli(m->metin)) return false;
    return karakter_sayisi(m->metin) <= en_cok_metin_karakteri;
  }
  const auto& r = std::get<PanoIcerik::Resim>(icerik);
  return !r.png.empty() && r.png.size() <= en_cok_png_bayti;
}

PanoDongusu::PanoDongusu(std::unique_ptr<PanoErisim> erisim, OlayGonderici olaylar, OlayAlici geri)
    : olaylar_(std::move(olaylar)), geri_(std::move(geri)), erisim_(std::move(erisim)) {}

bool PanoDongusu::gonder(PanoOlayi olay) {
  return olaylar_.dene(std::move(olay)).has_value();
}

bool PanoDongusu::tur() {
  for (;;) {
    auto gelen = geri_.dene_al();
    if (!gelen) break;
    if (auto* d = std::get_if<PanoOlayi::Dosyalar>(&*gelen)) {
      erisim_->dosyalari_yaz(d->yollar);
      izleyici_.geldi(d->yollar);
      if (auto c = erisim_->oku()) son_ozet_ = c->ozet();
    } else {
      const auto& c = std::get<PanoOlayi::Icerik>(*gelen).icerik;
      erisim_->yaz(c);
      son_ozet_ = c.ozet();
    }
  }

  auto dosyalar = erisim_->dosyalar();
  if (izleyici_.degisti(dosyalar)) return gonder(PanoOlayi::Dosyalar{std::move(dosyalar)});

  auto c = erisim_->oku();
  // The first cycle records what was there before the session, an empty clipboard
  // included: the first copy made afterwards is a change like any other.
  const bool baslangic = !baslangic_kayitli_;
  baslangic_kayitli_ = true;
  if (!c) return !olaylar_.kapali();
  const auto ozet = c->ozet();
  if (son_ozet_ == ozet) return !olaylar_.kapali();
  son_ozet_ = ozet;
  if (!baslangic && gonderilir(*c)) return gonder(PanoOlayi::Icerik{std::move(*c)});
  return !olaylar_.kapali();
}

}  // namespace cekirdek::pano

namespace cekirdek::oturum {

std::jthread pano_baslat(pano::PanoKurucu kurucu, pano::OlayGonderici olaylar, pano::OlayAlici geri,
                         std::shared_ptr<std::atomic<bool>> dur, std::shared_ptr<asenkron::Bildirim> hazir) {
  return std::jthread([kurucu = std::move(kurucu), olaylar = std::move(olaylar), geri = std::move(geri),
                       dur = std::move(dur), hazir = std::move(hazir)](std::stop_token durdur) mutable {
    // Told once, however the thread goes on or ends.
    struct Haber {
      std::shared_ptr<asenkron::Bildirim> h;
      void ver() {
        if (h) std::exchange(h, nullptr)->bildir_biri();
      }
      ~Haber() { ver(); }
    } haber{std::move(hazir)};
    auto erisim = kurucu ? kurucu() : nullptr;
    if (!erisim) return;
    pano::PanoDongusu dongu(std::move(erisim), std::move(olaylar), std::move(geri));
    std::mutex m;
    std::condition_variable_any uyandir;
    while (!durdur.stop_requested() && !dur->load(std::memory_order_relaxed)) {
      if (!dongu.tur()) return;
      haber.ver();
      std::unique_lock k(m);
      // Woken early only by a stop request.
      (void)uyandir.wait_for(k, durdur, pano::yoklama_araligi, [] { return false; });
    }
  });
}

}  // namespace cekirdek::oturum
