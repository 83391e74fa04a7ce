#include "cekirdek/kare_dongusu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "cekirdek/asama.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/karo_plan.hpp"
#include "cekirdek/kodlama.hpp"

namespace cekirdek::oturum {

using namespace std::chrono_literals;

namespace {

class Planlayici final : public KaroPlanlayici {
 public:
  void ekran(const yakalama::Ekran& ekran, Zaman simdi) override { plan_.ekran(ekran, simdi); }
  Sonuc<std::optional<KaroCiktisi>> guncelleme(std::uint32_t sira, std::size_t butce, Zaman simdi) override {
    auto g = plan_.guncelleme(sira, butce, simdi);
    if (!g) return std::nullopt;
    return KaroCiktisi{g->genislik, g->yukseklik, ikili::kodla(*g)};
  }
  void alindi(std::uint32_t sira) override { plan_.alindi(sira); }
  void kayboldu(std::uint32_t sira, Zaman simdi) override { plan_.kayboldu(sira, simdi); }
  void hazirla(std::uint32_t g, std::uint32_t y) override { plan_.hazirla(g, y); }

 private:
  karo_plan::KaroKodlayici plan_ = karo_plan::KaroKodlayici::yeni();
};

}  // namespace

std::unique_ptr<KaroPlanlayici> karo_planlayicisi() {
  return std::make_unique<Planlayici>();
}

namespace {

constexpr Sure bekleme = 5ms;                // poll interval while the in-flight allowance is used up
constexpr std::uint32_t dusuk_kbit = 800;    // below this for 1 s: H.264
constexpr Sure dusuk_sure = 1s;              //
constexpr std::uint32_t yuksek_kbit = 1500;  // at or above this for 5 s: back to tiles
constexpr Sure yuksek_sure = 5s;             //
constexpr std::size_t en_az_karo_butcesi = 8192;
// A picture whose change touches at most this many tiles is a small change: between
// two passes on the pace it goes out with the least budget.
constexpr std::size_t kucuk_degisim_karo = 16;
constexpr std::uint32_t yenileme_en_az_kbit = 400;
constexpr Sure yenileme_en_az_bekleme = 300ms;
constexpr std::uint8_t yenileme_fps = 10;
constexpr Sure iz_araligi = 1s;

// What a pass reads from the send state at its start.
struct Gecis {
  hiz::Hedef hedef;
  Sure rtt{};
  std::size_t yolda = 0;
  bool yer_var = false;
  bool yolda_bos = false;
  bool anahtar_iste = false;
  bool durdur = false;
};

double saniye(Sure s) {
  return static_cast<double>(s.count()) / 1e9;
}

std::uint64_t mikrosaniye(std::chrono::system_clock::time_point t) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  return us < 0 ? 0 : static_cast<std::uint64_t>(us);
}

// Gives up frames in flight for longer than the give-up time plus their own
// transmission time at the pass's rate `kbit`; `bildir` is told each one. Locked
// by the caller. The rate is the one read when the pass began: a give-up that
// lowers it must not lengthen the thresholds of the frames behind it.
template <class F>
void vazgec(Gonderim& d, Zaman simdi, std::uint32_t kbit, F&& bildir) {
  const Sure r = d.son_rtt;
  const Sure t = vazgecme_suresi(r);
  while (!d.yolda.empty()) {
    const auto& ilk = d.yolda.front();
    if (simdi - ilk.gonderim <= t + hiz::gonderim_suresi(ilk.boyut, kbit)) break;
    const std::uint32_t sira = ilk.sira;
    d.yolda.pop_front();
    bildir(sira);
    d.denetci.kare_gonderildi(0, t, r);
  }
}

// Everything but the target, which the pass read before giving frames up.
void durumu_oku(const Gonderim& d, Gecis& g) {
  g.rtt = d.son_rtt;
  g.yolda = d.yolda.size();
  g.yolda_bos = d.yolda.empty();
  std::size_t toplam = 0;
  for (const auto& y : d.yolda) toplam += y.boyut;
  const double izin = static_cast<double>(g.hedef.kbit) * hiz::kbit_basina_bayt * std::max(saniye(g.rtt), 0.02);
  g.yer_var = d.yolda.empty() || static_cast<double>(toplam) < izin;
  g.anahtar_iste = d.anahtar_iste;
}

std::chrono::milliseconds kare_araligi(std::uint8_t fps) {
  return std::chrono::milliseconds(1000 / std::max<std::uint8_t>(fps, 1));
}

// Traces at most once a second while PELOVARD_IZ was set when the cycle started.
class Iz {
 public:
  Iz(const DonguGirdileri& g, Zaman simdi) : acik_(std::getenv("PELOVARD_IZ") != nullptr), cikis_(g.iz), bas_(simdi) {}
  bool zamani(Zaman simdi) const { return acik_ && simdi - bas_ >= iz_araligi; }
  void yaz(const std::string& satir, Zaman simdi) {
    if (cikis_) {
      cikis_(satir);
    } else {
      std::fputs(satir.c_str(), stderr);
    }
    bas_ = simdi;
  }

 private:
  bool acik_;
  std::function<void(std::string_view)> cikis_;
  Zaman bas_;
};

// Captures under the capturer's lock and notes a changed screen layout.
Sonuc<std::optional<yakalama::Ekran>> yakala(DonguGirdileri& g, std::chrono::milliseconds sure, std::uint32_t& surum) {
  Sonuc<std::optional<yakalama::Ekran>> sonuc;
  bool degisti = false;
  {
    std::lock_guard kilit(g.yakalayici->kilit);
    sonuc = g.yakalayici->yakalayici->yakala(sure);
    if (!sonuc) return sonuc;
    const std::uint32_t yeni = g.yakalayici->yakalayici->ekran_surumu();
    if (yeni != surum) {
      surum = yeni;
      degisti = true;
    }
  }
  if (degisti) {
    std::lock_guard kilit(g.gonderim->kilit);
    g.gonderim->durum.ekranlar_degisti = true;
  }
  return sonuc;
}

// The start of a cycle: its encoder starts empty, so it asks the capturer for the
// screen as it is now (a still screen sends nothing otherwise), in the form the
// mode encodes, and notes the layout.
std::uint32_t cevrim_basi(DonguGirdileri& g, bool i420) {
  std::lock_guard kilit(g.yakalayici->kilit);
  g.yakalayici->yakalayici->i420_iste(i420);
  g.yakalayici->yakalayici->tazele();
  return g.yakalayici->yakalayici->ekran_surumu();
}

// Records the frame in flight, then queues it: an acknowledgement can never
// arrive for a frame the send state does not know yet. False when the session
// has closed the queue.
bool gonder(DonguGirdileri& g, mesaj::KareBasligi baslik, Baytlar veri, bool karo, Zaman simdi) {
  {
    std::lock_guard kilit(g.gonderim->kilit);
    auto& d = g.gonderim->durum;
    d.yolda.push_back({baslik.sira, simdi, veri.size()});
    if (!karo && baslik.anahtar_kare) d.anahtar_iste = false;
  }
  return g.kuyruk(KareOgesi{baslik, std::move(veri), karo});
}

// The rest of the interval; with `girdiye_dek` set, none while input is fresh or once
// the capture has a picture grabbed out of its pace: the pictures that show input's
// result, and small changes, go out as the capture delivers them, still within the
// in-flight allowance.
void bekle_kalan(DonguGirdileri& g, Zaman bas, std::chrono::milliseconds aralik) {
  const Sure gecen = g.saat->simdi() - bas;
  if (gecen >= aralik) return;
  if (g.girdiye_dek) {
    g.girdiye_dek(aralik - gecen);
  } else {
    g.saat->uyu(aralik - gecen);
  }
}

// Whether the picture says it changed in only a few tiles.
bool kucuk_degisim(const yakalama::Ekran& e) {
  if (!e.degisen) return false;
  std::size_t karolar = 0;
  for (const auto& d : *e.degisen) {
    karolar += std::size_t{(d.genislik + karo::KARO - 1) / karo::KARO + (d.x % karo::KARO != 0)} *
               ((d.yukseklik + karo::KARO - 1) / karo::KARO + (d.y % karo::KARO != 0));
    if (karolar > kucuk_degisim_karo) return false;
  }
  return true;
}

// One encoded frame of a pass, ready for its header.
struct Cikti {
  std::uint32_t sira = 0;
  std::uint32_t genislik = 0;
  std::uint32_t yukseklik = 0;
  bool anahtar = false;
  Baytlar veri;
};

// The pass both cycles share: trace, give-ups and the send state, the mode's
// switch rule, the in-flight allowance, one capture at the target's frame interval,
// the mode's encoding, sending, and the rest of the interval. `Kip` is what differs
// between tiles and H.264.
template <class Kip>
Sonuc<DonguSonu> dongu(DonguGirdileri& g, Kip& kip) {
  Saat& saat = *g.saat;
  std::uint32_t surum = cevrim_basi(g, !Kip::karo);
  Iz iz(g, saat.simdi());
  kip.basla();
  std::size_t bayt = 0;
  Gecis gec;
  // The start of the last pass on the pace. The passes a cut-short wait lets in
  // between leave it where it was: a picture out of pace does not delay the next one
  // on the pace.
  std::optional<Zaman> tempo_bas;
  for (;;) {
    Zaman simdi = saat.simdi();
    if (iz.zamani(simdi)) {
      iz.yaz(fmt::format("[{}] hedef {} rtt {} yolda {} | {}\n", Kip::iz_etiketi, hiz::metin(gec.hedef),
                         hiz::sure_metni(gec.rtt), gec.yolda, kip.iz_ozeti(bayt / hiz::kbit_basina_bayt)),
             simdi);
      bayt = 0;
    }
    {
      std::lock_guard kilit(g.gonderim->kilit);
      auto& d = g.gonderim->durum;
      if (d.durdur) return DonguSonu::dur;
      gec.hedef = d.denetci.hedef();
      kip.vazgec(d, simdi, gec.hedef.kbit);
      durumu_oku(d, gec);
      kip.durumdan(d);
    }
    if (auto son = kip.yer_sormadan(gec, simdi)) return *son;
    if (!gec.yer_var) {
      saat.uyu(bekleme);
      continue;
    }
    if (auto son = kip.yer_varken(gec, simdi)) return *son;
    const auto aralik = kare_araligi(gec.hedef.fps);
    const Zaman bas = saat.simdi();
    const bool tempoda = !tempo_bas || bas >= *tempo_bas + aralik;
    if (tempoda) tempo_bas = bas;
    auto resim = yakala(g, aralik, surum);
    if (!resim) return hata(resim.error());
    auto kare = kip.kodla(std::move(*resim), gec, aralik, tempoda);
    if (!kare) return hata(kare.error());
    if (!*kare) continue;
    asama::damga("kodlandi");
    Cikti& c = **kare;
    const std::size_t boyut = c.veri.size();
    mesaj::KareBasligi baslik{c.sira, mikrosaniye(saat.duvar()), static_cast<std::uint16_t>(c.genislik),
                              static_cast<std::uint16_t>(c.yukseklik), c.anahtar};
    if (!gonder(g, baslik, std::move(c.veri), Kip::karo, saat.simdi())) return DonguSonu::dur;
    bekle_kalan(g, *tempo_bas, aralik);
    bayt += boyut;
  }
}

// Tile updates from the planner; to H.264 when the rate stays low.
class KaroKipi {
 public:
  static constexpr bool karo = true;
  static constexpr std::string_view iz_etiketi = "iz-karo";

  KaroKipi(DonguGirdileri& g, Sayaclar& sayac) : g_(g), sayac_(sayac), plan_(g.karo_planlayici()) {}

  void basla() {
    std::lock_guard kilit(g_.gonderim->kilit);
    g_.gonderim->durum.karo_sonuclari.clear();
  }
  std::string iz_ozeti(std::size_t kbit) {
    auto o = fmt::format("{} güncelleme {} kbit kayıp {}", guncellemeler_, kbit, kayip_);
    guncellemeler_ = kayip_ = 0;
    return o;
  }
  // Under the send-state lock. A given-up update reaches the planner as lost.
  void vazgec(Gonderim& d, Zaman simdi, std::uint32_t kbit) {
    oturum::vazgec(d, simdi, kbit, [&d](std::uint32_t sira) { d.karo_sonuclari.push_back({sira, false}); });
  }
  void durumdan(Gonderim& d) {
    sonuclar_.clear();
    sonuclar_.swap(d.karo_sonuclari);
  }
  std::optional<DonguSonu> yer_sormadan(const Gecis& gec, Zaman simdi) {
    if (gec.hedef.kbit < dusuk_kbit) {
      if (!dusuk_bas_) dusuk_bas_ = simdi;
      if (simdi - *dusuk_bas_ >= dusuk_sure) return DonguSonu::h264;
    } else {
      dusuk_bas_.reset();
    }
    for (const auto& s : sonuclar_) {
      if (s.alindi) {
        plan_->alindi(s.sira);
      } else {
        ++kayip_;
        plan_->kayboldu(s.sira, simdi);
      }
    }
    return std::nullopt;
  }
  std::optional<DonguSonu> yer_varken(const Gecis&, Zaman) { return std::nullopt; }

  Sonuc<std::optional<Cikti>> kodla(std::optional<yakalama::Ekran> resim, const Gecis& gec,
                                    std::chrono::milliseconds aralik, bool tempoda) {
    Saat& saat = *g_.saat;
    // An I420 picture grabbed before the cycle asked for BGRA: the picture asked for
    // at the start follows it.
    if (resim && resim->veri.empty()) resim.reset();
    const bool kucuk = !tempoda && resim && kucuk_degisim(*resim);
    if (resim) {
      plan_->ekran(*resim, saat.simdi());
      // The planner keeps what it needs; the capturer may fill the memory again.
      std::lock_guard kilit(g_.yakalayici->kilit);
      g_.yakalayici->yakalayici->geri_ver(std::move(*resim));
    }
    const std::size_t butce =
        kucuk ? en_az_karo_butcesi
              : std::max<std::size_t>(std::uint64_t{gec.hedef.kbit} * aralik.count() * hiz::kbit_basina_bayt / 1000,
                                      en_az_karo_butcesi);
    const std::uint32_t sira = (sayac_.karo + 1) | karo_biti;
    auto guncelleme = plan_->guncelleme(sira, butce, saat.simdi());
    if (!guncelleme) return hata(guncelleme.error());
    if (!*guncelleme) return std::nullopt;
    sayac_.karo = sira;
    ++guncellemeler_;
    auto& cikti = **guncelleme;
    return Cikti{sira, cikti.genislik, cikti.yukseklik, false, std::move(cikti.veri)};
  }

 private:
  DonguGirdileri& g_;
  Sayaclar& sayac_;
  std::unique_ptr<KaroPlanlayici> plan_;
  std::optional<Zaman> dusuk_bas_;
  std::vector<KaroSonucu> sonuclar_;
  std::size_t guncellemeler_ = 0, kayip_ = 0;
};

// H.264 frames; back to tiles when the rate stays high and tiles are allowed.
class H264Kipi {
 public:
  static constexpr bool karo = false;
  static constexpr std::string_view iz_etiketi = "iz";

  H264Kipi(DonguGirdileri& g, Sayaclar& sayac) : g_(g), sayac_(sayac), kodlayici_(g.saat) {}

  void basla() { son_yeni_ = g_.saat->simdi(); }
  std::string iz_ozeti(std::size_t kbit) {
    auto o =
        fmt::format("{} kare {} kbit anahtar {} iptal {}", kareler_, kbit, ikili::metin(anahtar_boyutlari_), iptal_);
    kareler_ = iptal_ = 0;
    anahtar_boyutlari_.clear();
    return o;
  }
  // Under the send-state lock. A given-up frame breaks the reference chain: the
  // next one must be a key frame.
  void vazgec(Gonderim& d, Zaman simdi, std::uint32_t kbit) {
    oturum::vazgec(d, simdi, kbit, [&](std::uint32_t) {
      ++iptal_;
      d.anahtar_iste = true;
    });
  }
  void durumdan(Gonderim&) {}
  std::optional<DonguSonu> yer_sormadan(const Gecis&, Zaman) { return std::nullopt; }
  std::optional<DonguSonu> yer_varken(const Gecis& gec, Zaman simdi) {
    if (!g_.karo) return std::nullopt;
    if (gec.hedef.kbit >= yuksek_kbit) {
      if (!yuksek_bas_) yuksek_bas_ = simdi;
      if (simdi - *yuksek_bas_ >= yuksek_sure) return DonguSonu::karo;
    } else {
      yuksek_bas_.reset();
    }
    return std::nullopt;
  }

  Sonuc<std::optional<Cikti>> kodla(std::optional<yakalama::Ekran> resim, const Gecis& gec, std::chrono::milliseconds,
                                    bool) {
    Saat& saat = *g_.saat;
    const std::uint32_t k = gec.hedef.kbit;
    Sonuc<kodlama::Kodlanmis> kod;
    std::uint32_t genislik = 0, yukseklik = 0;
    if (!resim) {
      // A static screen: one refresh at full size and a raised rate, once all
      // earlier frames have arrived, so that it does not fight them for the link.
      const Sure simdi_gecen = saat.simdi() - son_yeni_;
      const bool yenile =
          gec.yolda_bos && k >= yenileme_en_az_kbit && !yenilendi_ && tutulan_ &&
          simdi_gecen >= std::max<Sure>(3 * hiz::gonderim_suresi(son_boyut_, k), yenileme_en_az_bekleme);
      if (!yenile) return std::nullopt;
      yenilendi_ = true;
      const std::uint32_t yukselt =
          std::max(k, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                          std::uint64_t{4} * k, std::uint64_t{2} * std::max(g_.azami_kbit, k))));
      kod = kodlayici_.kodla(*tutulan_, yukselt, yenileme_fps, true);
      genislik = tutulan_->genislik;
      yukseklik = tutulan_->yukseklik;
    } else {
      son_yeni_ = saat.simdi();
      yenilendi_ = false;
      yakalama::Ekran& yakalanan = *resim;
      const bool kucultulecek = gec.hedef.olcek < 1.0f && static_cast<bool>(g_.kucult);
      // Reduced pictures are scaled from BGRA; the rest come converted by the capture.
      if (kucultulecek == i420_isteniyor_) {
        i420_isteniyor_ = !kucultulecek;
        std::lock_guard kilit(g_.yakalayici->kilit);
        g_.yakalayici->yakalayici->i420_iste(i420_isteniyor_);
      }
      // An I420 picture cannot be scaled as BGRA is: the screen is asked for again.
      if (kucultulecek && yakalanan.veri.empty()) {
        std::lock_guard kilit(g_.yakalayici->kilit);
        g_.yakalayici->yakalayici->tazele();
        return std::nullopt;
      }
      if (kucultulecek) {
        const auto kucuk = g_.kucult(yakalanan, gec.hedef.olcek);
        kod = kodlayici_.kodla(kucuk, k, gec.hedef.fps, gec.anahtar_iste);
        genislik = kucuk.genislik;
        yukseklik = kucuk.yukseklik;
      } else {
        kod = kodlayici_.kodla(yakalanan, k, gec.hedef.fps, gec.anahtar_iste);
        genislik = yakalanan.genislik;
        yukseklik = yakalanan.yukseklik;
      }
      tutulan_ = std::move(yakalanan);
    }
    if (!kod) return hata(kod.error());
    if (kod->veri.empty()) return std::nullopt;

    const std::uint32_t sira = (sayac_.h264 + 1) & ~karo_biti;
    sayac_.h264 = sira;
    ++kareler_;
    const std::size_t boyut = kod->veri.size();
    if (kod->anahtar) anahtar_boyutlari_.push_back(boyut);
    son_boyut_ = boyut;
    return Cikti{sira, genislik, yukseklik, kod->anahtar, std::move(kod->veri)};
  }

 private:
  DonguGirdileri& g_;
  Sayaclar& sayac_;
  kodlama::Kodlayici kodlayici_;
  std::optional<Zaman> yuksek_bas_;
  std::optional<yakalama::Ekran> tutulan_;  // the last captured picture, for a refresh
  bool i420_isteniyor_ = true;              // what the cycle's start asked the capturer for
  Zaman son_yeni_{};
  bool yenilendi_ = false;
  std::size_t son_boyut_ = 0;
  std::size_t kareler_ = 0, iptal_ = 0;
  std::vector<std::size_t> anahtar_boyutlari_;
};

}  // namespace

Sonuc<DonguSonu> karo_dongusu(DonguGirdileri& g, Sayaclar& sayac) {
  KaroKipi kip(g, sayac);
  return dongu(g, kip);
}

Sonuc<DonguSonu> h264_dongusu(DonguGirdileri& g, Sayaclar& sayac) {
  H264Kipi kip(g, sayac);
  return dongu(g, kip);
}

Sonuc<void> kare_is_parcacigi(DonguGirdileri g) {
  asama::damga("dongu");
  Sayaclar sayac;
  bool karo = g.karo && static_cast<bool>(g.karo_planlayici);
  g.karo = karo;
  for (;;) {
    auto s = karo ? karo_dongusu(g, sayac) : h264_dongusu(g, sayac);
    if (!s) return hata(s.error());
    switch (*s) {
      case DonguSonu::dur:
        return {};
      case DonguSonu::karo:
        karo = true;
        break;
      case DonguSonu::h264: {
        std::lock_guard kilit(g.gonderim->kilit);
        g.gonderim->durum.anahtar_iste = true;
        karo = false;
        break;
      }
    }
  }
}

mesaj::KontrolTurleri::Ekranlar ekranlari_bildir(OrtakYakalayici& yakalayici, OrtakGirdi& girdi) {
  mesaj::KontrolTurleri::Ekranlar e;
  std::size_t secili = 0;
  {
    std::lock_guard kilit(yakalayici.kilit);
    e.ekranlar = yakalayici.yakalayici->ekranlar();
    secili = yakalayici.yakalayici->secili();
  }
  {
    std::lock_guard kilit(girdi.kilit);
    girdi.uygulayici->ekran(secili < e.ekranlar.size() ? std::optional(e.ekranlar[secili]) : std::nullopt);
  }
  e.secili = static_cast<std::uint8_t>(secili);
  return e;
}

Sonuc<Baytlar> datagram_karesi(const mesaj::KareBasligi& baslik, std::span<const std::uint8_t> veri) {
  const Baytlar b = ikili::kodla(baslik);
  if (b.size() > 0xFFFF) return hata("kare başlığı çok uzun ({} bayt)", b.size());
  Baytlar d;
  d.reserve(2 + b.size() + veri.size());
  d.push_back(static_cast<std::uint8_t>(b.size() >> 8));
  d.push_back(static_cast<std::uint8_t>(b.size() & 0xFF));
  d.insert(d.end(), b.begin(), b.end());
  d.insert(d.end(), veri.begin(), veri.end());
  return d;
}

std::optional<std::pair<mesaj::KareBasligi, Baytlar>> datagram_coz(std::span<const std::uint8_t> d) {
  if (d.size() < 2) return std::nullopt;
  const std::size_t n = (std::size_t{d[0]} << 8) | d[1];
  if (d.size() < n + 2) return std::nullopt;
  auto baslik = ikili::coz<mesaj::KareBasligi>(d.subspan(2, n));
  if (!baslik) return std::nullopt;
  return std::pair{*baslik, Baytlar(d.begin() + static_cast<std::ptrdiff_t>(n + 2), d.end())};
}

}  // namespace cekirdek::oturum
