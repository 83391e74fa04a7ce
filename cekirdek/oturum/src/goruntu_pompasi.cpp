#include "cekirdek/goruntu_pompasi.hpp"

#include <utility>

namespace cekirdek::oturum {

using K = mesaj::Kontrol;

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
    } else if (sun(GoruntuOlayi{tuval_.pikseller, bekleyen_karo_->zaman, bekleyen_karo_->sira, tuval_.genislik,
                                tuval_.yukseklik, karo_degisen_})) {
      // Only a picture the window took counts as shown; a full queue keeps it
      // pending and the next cycle offers the canvas as it is then.
      son_gosterilen_ = bekleyen_karo_->zaman;
      bekleyen_karo_.reset();
      karo_degisen_.emplace();
    }
  }
  return cikti;
}

void GoruntuPompasi::h264_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti, const GoruntuSun& sun) {
  auto resim = cozucu_.coz(kare.veri);
  if (!resim) {
    cikti.emplace_back(K::AnahtarKareIste{});
  } else if (*resim && kare.baslik.zaman >= son_gosterilen_) {
    son_gosterilen_ = kare.baslik.zaman;
    auto& r = **resim;
    if (host_surumu_ >= 3) {
      son_h264_ = r;
      tohumla_ = true;
    }
    // Whether or not the window takes it, its last picture is no longer the canvas.
    karo_degisen_.reset();
    sun(GoruntuOlayi{std::move(r.pikseller), kare.baslik.zaman, kare.baslik.sira, r.genislik, r.yukseklik});
  } else if (*resim) {
    // Older than what is shown: decoded for the reference chain, not shown.
    cozucu_.geri_ver(std::move((*resim)->pikseller));
  }
  cikti.emplace_back(K::KareAlindi{kare.baslik.sira});
}

void GoruntuPompasi::karo_isle(SiraliKare kare, std::vector<mesaj::Kontrol>& cikti) {
  if (std::exchange(tohumla_, false) && son_h264_) {
    // The tile canvas continues the picture the user saw last.
    tuval_.pikseller = son_h264_->pikseller;
    tuval_.genislik = son_h264_->genislik;
    tuval_.yukseklik = son_h264_->yukseklik;
    karo_degisen_.reset();
  }
  auto g = ikili::coz<karo::KaroGuncelleme>(kare.veri);
  std::vector<karo::Dikdortgen> degisen;
  Sonuc<void> s = g ? tuval_.uygula(*g, &degisen) : Sonuc<void>(std::unexpected(g.error()));
  if (!s) {
    // A refused update may have written part of its tiles.
    if (g) karo_degisen_.reset();
    cikti.emplace_back(K::KareKayip{kare.baslik.sira});
    return;
  }
  if (karo_degisen_) karo_degisen_->insert(karo_degisen_->end(), degisen.begin(), degisen.end());
  bekleyen_karo_ = Bekleyen{kare.baslik.sira, kare.baslik.zaman};
  cikti.emplace_back(K::KareAlindi{kare.baslik.sira});
}

}  // namespace cekirdek::oturum
