#include "cekirdek/goruntu_pompasi.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "cekirdek/asama.hpp"
#include "cekirdek/yakalama.hpp"

namespace cekirdek::oturum {

using K = mesaj::Kontrol;

namespace {

// Tile pictures whose changes are remembered; older memory handed back is copied whole.
constexpr std::size_t azami_gecmis = 8;

}  // namespace

void PikselIadesi::ver(std::vector<std::uint32_t> pikseller) {
  std::lock_guard kilit(mutex_);
  if (yigin_.size() < 2) yigin_.push_back(std::move(pikseller));
}

std::optional<std::vector<std::uint32_t>> PikselIadesi::al() {
  std::lock_guard kilit(mutex_);
  if (yigin_.empty()) return std::nullopt;
  auto p = std::move(yigin_.front());
  yigin_.erase(yigin_.begin());
  return p;
}

std::optional<IlkBellek> ilk_bellek(std::uint32_t genislik, std::uint32_t yukseklik) {
  genislik &= ~1u;
  yukseklik &= ~1u;
  if (genislik < 1 || genislik > karo::AZAMI_GENISLIK || yukseklik < 1 || yukseklik > karo::AZAMI_YUKSEKLIK) {
    return std::nullopt;
  }
  const std::size_t n = std::size_t{genislik} * yukseklik;
  // Zero-filled: every page is touched here, in huge pages where the system has them
  // (a page fault each 4 KiB costs tens of milliseconds for a large screen).
  IlkBellek b{genislik, yukseklik, {}, {}};
  const auto yap = [n](std::vector<std::uint32_t>& v) {
    yakalama::iri_ayir(v, n);
    v.resize(n);
  };
  // The two side by side: the faults of one core do not wait for the other's.
  std::thread resim([&] { yap(b.resim); });
  yap(b.tuval);
  resim.join();
  return b;
}

struct IlkBellekHazirligi::Ic {
  std::mutex kilit;
  std::condition_variable bitti;
  bool istendi = false, yapiliyor = false, alindi = false;
  std::optional<IlkBellek> bellek;
};

IlkBellekHazirligi::IlkBellekHazirligi() : ic_(std::make_shared<Ic>()) {}

void IlkBellekHazirligi::baslat(std::uint32_t genislik, std::uint32_t yukseklik) {
  {
    std::lock_guard k(ic_->kilit);
    if (ic_->istendi || ic_->alindi) return;
    ic_->istendi = ic_->yapiliyor = true;
  }
  // Detached: it only allocates, and holds what it fills.
  std::thread([ic = ic_, genislik, yukseklik] {
    auto b = ilk_bellek(genislik, yukseklik);
    {
      std::lock_guard k(ic->kilit);
      if (!ic->alindi) ic->bellek = std::move(b);
      ic->yapiliyor = false;
    }
    ic->bitti.notify_all();
  }).detach();
}

std::optional<IlkBellek> IlkBellekHazirligi::al(std::chrono::milliseconds sinir) {
  std::unique_lock k(ic_->kilit);
  ic_->bitti.wait_for(k, sinir, [&] { return !ic_->yapiliyor; });
  ic_->alindi = true;
  return std::exchange(ic_->bellek, std::nullopt);
}

void GoruntuPompasi::hazirla(IlkBellek b) {
  if (!tuval_.pikseller.empty() || son_gosterilen_ != 0 || bekleyen_karo_) return;
  if (b.tuval.size() != std::size_t{b.genislik} * b.yukseklik || b.resim.size() != b.tuval.size()) return;
  tuval_.pikseller = std::move(b.tuval);
  tuval_.genislik = b.genislik;
  tuval_.yukseklik = b.yukseklik;
  iade_->ver(std::move(b.resim));
}

std::vector<std::uint32_t> GoruntuPompasi::karo_resmi() {
  std::vector<std::uint32_t> p;
  if (auto g = iade_->al()) p = std::move(*g);
  std::optional<std::uint64_t> surum;
  for (const auto& [bellek, s] : verilen_) {
    if (bellek == p.data() && !p.empty()) surum = s;
  }
  // What changed since that memory was offered: the pictures after it and what
  // the canvas went through since the last one.
  bool bilinir = surum && p.size() == tuval_.pikseller.size() && surum_ - *surum <= gecmis_.size() && tuval_kaydi_;
  std::vector<karo::Dikdortgen> alanlar;
  for (std::size_t i = gecmis_.size() - (bilinir ? surum_ - *surum : 0); bilinir && i < gecmis_.size(); ++i) {
    if (!gecmis_[i]) {
      bilinir = false;
    } else {
      alanlar.insert(alanlar.end(), gecmis_[i]->begin(), gecmis_[i]->end());
    }
  }
  if (!bilinir) {
    p.assign(tuval_.pikseller.begin(), tuval_.pikseller.end());
    return p;
  }
  alanlar.insert(alanlar.end(), tuval_kaydi_->begin(), tuval_kaydi_->end());
  const std::uint32_t G = tuval_.genislik, Y = tuval_.yukseklik;
  // Every area is read from the canvas as it is now, so one inside an area already
  // copied is skipped: a steady scroll repeats the same large rectangle each picture.
  const auto icinde = [](const karo::Dikdortgen& a, const karo::Dikdortgen& b) {
    return b.x <= a.x && b.y <= a.y && std::uint64_t{a.x} + a.genislik <= std::uint64_t{b.x} + b.genislik &&
           std::uint64_t{a.y} + a.yukseklik <= std::uint64_t{b.y} + b.yukseklik;
  };
  std::vector<karo::Dikdortgen> kopyalanan;
  for (const auto& a : alanlar) {
    if (a.x >= G || a.y >= Y) continue;
    if (std::any_of(kopyalanan.begin(), kopyalanan.end(), [&](const auto& b) { return icinde(a, b); })) continue;
    kopyalanan.push_back(a);
    const std::uint32_t w = std::min(a.genislik, G - a.x), h = std::min(a.yukseklik, Y - a.y);
    for (std::uint32_t r = a.y; r < a.y + h; ++r) {
      const std::size_t o = std::size_t{r} * G + a.x;
      std::copy_n(tuval_.pikseller.begin() + static_cast<std::ptrdiff_t>(o), w,
                  p.begin() + static_cast<std::ptrdiff_t>(o));
    }
  }
  return p;
}

void GoruntuPompasi::ekle(GelenKare kare, SiraZamani simdi) {
  if (kare.karo) {
    karo_.ekle(kare.baslik, std::move(kare.veri), simdi);
  } else {
    h264_.ekle(kare.baslik, std::move(kare.veri), simdi);
  }
}

std::vector<mesaj::Kontrol> GoruntuPompasi::isle(SiraSuresi bekleme, SiraZamani simdi, const GoruntuSun& sun) {
  std::vector<mesaj::Kontrol> cikti;
  for (auto& o : h264_.al(bekleme, simdi)) {
    if (auto* k = std::get_if<SiraliKare>(&o)) {
      h264_isle(std::move(*k), cikti, sun);
    } else {
      cikti.emplace_back(K::AnahtarKareIste{});
    }
  }
  for (auto& o : karo_.al(bekleme, simdi)) {
    if (auto* k = std::get_if<SiraliKare>(&o)) {
      karo_isle(std::move(*k), cikti);
    } else {
      cikti.emplace_back(K::KareKayip{std::get<KayipKare>(o).sira});
    }
  }
  if (bekleyen_karo_) {
    if (bekleyen_karo_->zaman < son_gosterilen_) {
      bekleyen_karo_.reset();
    } else {
      auto resim = karo_resmi();
      asama::damga("kopyalandi");
      const std::uint32_t* bellek = resim.data();
      if (sun(GoruntuOlayi{std::move(resim), bekleyen_karo_->zaman, bekleyen_karo_->sira, tuval_.genislik,
                           tuval_.yukseklik, karo_degisen_, iade_})) {
        // Only a picture the window took counts as shown; a full queue keeps it
        // pending and the next cycle offers the canvas as it is then.
        son_gosterilen_ = bekleyen_karo_->zaman;
        bekleyen_karo_.reset();
        karo_degisen_.emplace();
        ++surum_;
        gecmis_.push_back(std::exchange(tuval_kaydi_, std::vector<karo::Dikdortgen>{}));
        if (gecmis_.size() > azami_gecmis) gecmis_.pop_front();
        std::erase_if(verilen_, [&](const auto& v) { return v.first == bellek; });
        verilen_.emplace_back(bellek, surum_);
        if (verilen_.size() > azami_gecmis) verilen_.erase(verilen_.begin());
      }
    }
  }
  return cikti;
}

void GoruntuPompasi::h264_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti, const GoruntuSun& sun) {
  // Memory the window handed back is decoded into; it no longer holds a tile picture.
  if (auto g = iade_->al()) {
    std::erase_if(verilen_, [&](const auto& v) { return v.first == g->data(); });
    cozucu_.geri_ver(std::move(*g));
  }
  // The picture shown last is the decoder's own until its next call; a picture not
  // to be shown would take its place there, so it is converted out first.
  if (tohumla_ && !son_h264_ && kare.baslik.zaman < son_gosterilen_) son_h264_ = cozucu_.son_resim();
  auto resim = cozucu_.coz(kare.veri);
  if (!resim) {
    cikti.emplace_back(K::AnahtarKareIste{});
  } else if (*resim && kare.baslik.zaman >= son_gosterilen_) {
    son_gosterilen_ = kare.baslik.zaman;
    auto& r = **resim;
    son_h264_.reset();
    tohumla_ = host_surumu_ >= 3;
    // Whether or not the window takes it, its last picture is no longer the canvas.
    karo_degisen_.reset();
    sun(GoruntuOlayi{std::move(r.pikseller), kare.baslik.zaman, kare.baslik.sira, r.genislik, r.yukseklik,
                     std::nullopt, iade_});
  } else if (*resim) {
    // Older than what is shown: decoded for the reference chain, not shown.
    cozucu_.geri_ver(std::move((*resim)->pikseller));
  }
  cikti.emplace_back(K::KareAlindi{kare.baslik.sira});
}

void GoruntuPompasi::karo_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti) {
  if (std::exchange(tohumla_, false)) {
    if (!son_h264_) son_h264_ = cozucu_.son_resim();
    if (son_h264_) {
      // The tile canvas continues the picture the user saw last.
      tuval_.pikseller = std::move(son_h264_->pikseller);
      tuval_.genislik = son_h264_->genislik;
      tuval_.yukseklik = son_h264_->yukseklik;
      son_h264_.reset();
      karo_degisen_.reset();
      tuval_kaydi_.reset();
    }
  }
  auto g = ikili::coz<karo::KaroGuncelleme>(kare.veri);
  std::vector<karo::Dikdortgen> degisen;
  Sonuc<void> s = g ? tuval_.uygula(*g, &degisen) : Sonuc<void>(std::unexpected(g.error()));
  if (!s) {
    // A refused update may have written part of its tiles.
    if (g) {
      karo_degisen_.reset();
      tuval_kaydi_.reset();
    }
    cikti.emplace_back(K::KareKayip{kare.baslik.sira});
    return;
  }
  if (karo_degisen_) karo_degisen_->insert(karo_degisen_->end(), degisen.begin(), degisen.end());
  if (tuval_kaydi_) tuval_kaydi_->insert(tuval_kaydi_->end(), degisen.begin(), degisen.end());
  asama::damga("islendi");
  bekleyen_karo_ = Bekleyen{kare.baslik.sira, kare.baslik.zaman};
  cikti.emplace_back(K::KareAlindi{kare.baslik.sira});
}

}  // namespace cekirdek::oturum
