// The drawing half of the viewer window: the transfer box worked out from the shared
// progress, the remote picture fitted below the toolbar band, the overlays over it,
// and the optional frame dump.
//
// The composed window is kept between redraws. A redraw rebuilds only what can have
// changed: the picture where a new scaled copy or a new place puts it, and the
// rectangles of the overlays drawn now or in the last redraw (the background and the
// picture are laid back there first). Those rectangles are what the shell uploads. A
// picture shown unscaled is read where it lies, with no scaled copy beside it.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cekirdek/disk.hpp"
#include "cekirdek/olcekleme.hpp"
#include "pencere/goruntuleyici.hpp"

namespace pelovard::pencere {

namespace {

// The part of a rectangle inside a w × h buffer, in whole pixels (outward rounding).
struct Kutu {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool bos() const { return x0 >= x1 || y0 >= y1; }
};

Kutu kirp(const Alan& a, std::size_t w, std::size_t h) {
  const auto sinirla = [](double v, std::size_t ust) -> std::size_t {
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(ust) ? ust : static_cast<std::size_t>(v);
  };
  return {sinirla(std::floor(a.x), w), sinirla(std::floor(a.y), h), sinirla(std::ceil(a.x + a.en), w),
          sinirla(std::ceil(a.y + a.boy), h)};
}

double yuvarla(double v) {
  return std::round(v);
}  // halves away from zero

// PELOVARD_EKRAN_KAYDET_KARE as a decimal u32 (a leading + accepted), else 3.
std::uint32_t dokum_karesi() {
  const char* d = std::getenv("PELOVARD_EKRAN_KAYDET_KARE");
  if (!d) return 3;
  std::string_view s = d;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (s.empty() || hata != std::errc{} || son != s.data() + s.size()) return 3;
  return n;
}

}  // namespace

std::optional<arac_cubugu::KutuBilgisi> Goruntuleyici::kutu_hesapla(Saat::time_point simdi) {
  if (!aktarim_) return std::nullopt;
  auto& a = *aktarim_;
  if (const auto grup = a.grup_istegi.al()) {
    arac_cubugu::KutuBilgisi k;
    k.tur = grup->karsidan ? arac_cubugu::KutuTuru::KarsiBilgisayar : arac_cubugu::KutuTuru::BuBilgisayar;
    k.boyut = grup->boyut;
    k.adet = grup->adet;
    return k;
  }
  const std::uint64_t R = a.alinan_bayt.load(), RT = a.alinacak_bayt.load(), S = a.gonderilen_bayt.load(),
                      ST = a.gonderilecek_bayt.load();
  const std::uint64_t toplam = RT + ST;
  if (toplam == 0 || (kapatilan_toplam && *kapatilan_toplam == toplam)) {
    kutu_alani.reset();
    return std::nullopt;
  }
  const std::uint64_t biten = std::min(R, RT) + std::min(S, ST);
  if (!hiz_ornegi_) {
    hiz_ornegi_ = std::pair{simdi, biten};
  } else if (const auto gecen = std::chrono::duration<double>(simdi - hiz_ornegi_->first).count(); gecen >= 0.5) {
    const double hiz = static_cast<double>(biten > hiz_ornegi_->second ? biten - hiz_ornegi_->second : 0) / gecen;
    bayt_hizi_ = bayt_hizi_ == 0.0 ? hiz : 0.4 * hiz + 0.6 * bayt_hizi_;
    hiz_ornegi_ = std::pair{simdi, biten};
  }
  if (biten < toplam) {
    bitis_ani_.reset();
  } else if (!bitis_ani_) {
    bitis_ani_ = simdi;
  } else if (simdi - *bitis_ani_ >= std::chrono::seconds(4)) {
    a.alinan_bayt = 0;
    a.alinacak_bayt = 0;
    a.gonderilen_bayt = 0;
    a.gonderilecek_bayt = 0;
    a.son_mesaj.koy(std::nullopt);
    kapatilan_toplam.reset();
    kutu_alani.reset();
    hiz_ornegi_.reset();
    bitis_ani_.reset();
    bayt_hizi_ = 0.0;
    return std::nullopt;
  }
  arac_cubugu::KutuBilgisi k;
  k.tur = arac_cubugu::KutuTuru::Aktarim;
  k.aliniyor = R < RT || S >= ST;
  k.ad = k.aliniyor ? a.alinan_ad.al() : a.gonderilen_ad.al();
  k.hata = a.son_mesaj.al();
  k.aktarilan = biten;
  k.toplam = toplam;
  k.bayt_hizi = bayt_hizi_;
  return k;
}

// The file panel's footer and buttons lie in the window's bottom right corner: while the
// panel is open the transfer box moves left of it, or, where the window leaves no room
// there, above the footer.
std::optional<arac_cubugu::Kose> Goruntuleyici::kutu_kosesi(std::size_t w, std::size_t h) const {
  if (!panel.gorunur) return std::nullopt;
  const double s = olcek_, W = static_cast<double>(w), H = static_cast<double>(h);
  const double panel_sol = W - 440 * s;
  if (panel_sol - (360 + 2 * 16) * s >= 0) return arac_cubugu::Kose{panel_sol, H};
  return arac_cubugu::Kose{W, H - 52 * s};
}

// Works out where the picture goes and makes a new scaled copy when the picture or
// its size changed.
void Goruntuleyici::resim_yerlestir(std::size_t w, std::size_t h, double pw, double th) {
  if (!son_kare_ || son_kare_->genislik == 0 || son_kare_->yukseklik == 0) {
    resim_yeri_.reset();
    return;
  }
  const double fw = son_kare_->genislik, fh = son_kare_->yukseklik;
  const double aw = std::max(static_cast<double>(w) - pw, 1.0), ah = std::max(static_cast<double>(h) - th, 1.0);
  const double k = std::min(aw / fw, ah / fh);
  const auto dw = static_cast<std::uint64_t>(std::max(yuvarla(fw * k), 1.0));
  const auto dh = static_cast<std::uint64_t>(std::max(yuvarla(fh * k), 1.0));
  const double x = (aw - fw * k) / 2, y = (ah - fh * k) / 2 + th;
  resim_alani = {x, y, fw * k, fh * k};
  if (dw == son_kare_->genislik && dh == son_kare_->yukseklik &&
      son_kare_->pikseller.size() >= std::size_t{son_kare_->genislik} * son_kare_->yukseklik) {
    // Unscaled, the picture is its own copy: nothing is scaled or kept twice, and a new
    // picture lays again only the rectangles it changed.
    if (!birebir_ || olcekli.genislik != dw || olcekli.yukseklik != dh || !bekleyen_degisen_) {
      yeniden_olceklenen_.reset();
      resim_yeri_.reset();
    } else if (olcekli.kare_no != kare_no) {
      std::vector<cekirdek::olcekleme::Bolge> bolgeler;
      bolgeler.reserve(bekleyen_degisen_->size());
      for (const auto& g : *bekleyen_degisen_) bolgeler.push_back(g.alan);
      yeniden_olceklenen_ = std::move(bolgeler);
    }
    birebir_ = true;
    bekleyen_degisen_.emplace();
    olcekli.pikseller.reset();
    olcekli.genislik = dw;
    olcekli.yukseklik = dh;
    olcekli.kare_no = kare_no;
    resim_yeri_ = Yer{static_cast<long>(std::trunc(x)), static_cast<long>(std::trunc(y)), dw, dh};
    return;
  }
  birebir_ = false;
  const bool ayni_boy = olcekli.pikseller && olcekli.genislik == dw && olcekli.yukseklik == dh;
  if (ayni_boy && olcekli.kare_no != kare_no && bekleyen_degisen_) {
    // Only what the source pictures changed since the copy was made. Copies (scrolls)
    // move what they carry; without them the rectangles are rescaled as they come.
    const auto& d = *bekleyen_degisen_;
    const std::uint32_t sw = son_kare_->genislik, sh = son_kare_->yukseklik;
    if (std::any_of(d.begin(), d.end(), [](const auto& g) { return g.kaynak.has_value(); })) {
      yeniden_olceklenen_ = cekirdek::olcekleme::olcekle_degisimler(son_kare_->pikseller, sw, sh, *olcekli.pikseller,
                                                                    static_cast<std::uint32_t>(dw),
                                                                    static_cast<std::uint32_t>(dh), d);
    } else {
      std::vector<cekirdek::olcekleme::Bolge> bolgeler;
      bolgeler.reserve(d.size());
      for (const auto& g : d) bolgeler.push_back(g.alan);
      yeniden_olceklenen_ = cekirdek::olcekleme::olcekle_bolgeler(son_kare_->pikseller, sw, sh, *olcekli.pikseller,
                                                                  static_cast<std::uint32_t>(dw),
                                                                  static_cast<std::uint32_t>(dh), bolgeler);
    }
    bekleyen_degisen_->clear();
    olcekli.kare_no = kare_no;
    ++olcekleme_sayisi;
  } else if (!ayni_boy || olcekli.kare_no != kare_no) {
    olcekli.pikseller = cekirdek::olcekleme::olcekle(son_kare_->pikseller, son_kare_->genislik, son_kare_->yukseklik,
                                                     static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh));
    olcekli.genislik = dw;
    olcekli.yukseklik = dh;
    olcekli.kare_no = kare_no;
    bekleyen_degisen_.emplace();
    yeniden_olceklenen_.reset();
    ++olcekleme_sayisi;
    resim_yeri_.reset();  // new pixels: laid again below
  }
  resim_yeri_ = Yer{static_cast<long>(std::trunc(x)), static_cast<long>(std::trunc(y)), dw, dh};
}

// Lays the background and the picture back into one rectangle of the kept window.
void Goruntuleyici::zemin_yenile(const Alan& a) {
  const Kutu k = kirp(a, kare_w_, kare_h_);
  if (k.bos()) return;
  const std::uint32_t* kaynak_resim = birebir_ && son_kare_ ? son_kare_->pikseller.data()
                                      : olcekli.pikseller   ? olcekli.pikseller->data()
                                                            : nullptr;
  for (std::size_t r = k.y0; r < k.y1; ++r) {
    std::uint32_t* satir = kare_.data() + r * kare_w_;
    // The picture's columns of this row, if it has any; the background only beside them.
    long c0 = 0, c1 = 0;
    if (resim_yeri_ && kaynak_resim) {
      const Yer& y = *resim_yeri_;
      const long rr = static_cast<long>(r) - y.y;
      if (rr >= 0 && rr < static_cast<long>(y.y_)) {
        c0 = std::max<long>(static_cast<long>(k.x0), std::max<long>(y.x, 0));
        c1 = std::min<long>(static_cast<long>(k.x1), y.x + static_cast<long>(y.g));
        if (c0 < c1) {
          const std::uint32_t* kaynak = kaynak_resim + static_cast<std::size_t>(rr) * y.g;
          std::memcpy(satir + c0, kaynak + (c0 - y.x), static_cast<std::size_t>(c1 - c0) * 4);
        }
      }
    }
    if (c0 >= c1) {
      std::fill(satir + k.x0, satir + k.x1, ARKA_PLAN);
    } else {
      std::fill(satir + k.x0, satir + c0, ARKA_PLAN);
      std::fill(satir + c1, satir + k.x1, ARKA_PLAN);
    }
  }
}

// The last picture dimmed to half, with one line in its middle.
void Goruntuleyici::bekleme_ciz(std::span<std::uint32_t> p, std::size_t w, std::size_t h, const Alan& a) {
  const Kutu k = kirp(a, w, h);
  if (k.bos()) return;
  for (std::size_t r = k.y0; r < k.y1; ++r) {
    for (std::uint32_t* q = p.data() + r * w + k.x0; q != p.data() + r * w + k.x1; ++q) *q = (*q >> 1) & 0x7F7F7F;
  }
  const double s = olcek_;
  const auto boyut = static_cast<float>(15 * s);
  constexpr std::string_view metin = "Bağlantı bekleniyor…";
  const double g = arac_cubugu::olc(cubuk.yazi, metin, boyut);
  const double cx = a.x + a.en / 2, cy = a.y + a.boy / 2;
  arac_cubugu::Tuval t{p, w, h};
  t.dikdortgen(arac_cubugu::renk::ZEMIN, cx - g / 2 - 18 * s, cy - 20 * s, g + 36 * s, 40 * s, 10 * s);
  arac_cubugu::yaz(t, cubuk.yazi, metin, arac_cubugu::renk::YAZI, boyut, cx - g / 2, cy);
}

void Goruntuleyici::dokum(std::size_t w, std::size_t h) {
  if (kaydedildi_ || kare_no < dokum_karesi()) return;
  kaydedildi_ = true;
  const char* yol_metni = std::getenv("PELOVARD_EKRAN_KAYDET");
  if (!yol_metni) return;
  const std::string yol_s = yol_metni;
  if (arac_cubugu::utf8(arac_cubugu::karakterler(yol_s)) != yol_s) return;
  // Written beside the target and renamed into place: a reader never opens half a
  // picture, and a link planted at the target is replaced, never followed.
  std::string ppm = fmt::format("P6 {} {} 255\n", w, h);
  const std::size_t bas = ppm.size();
  ppm.resize(bas + w * h * 3);
  auto* d = reinterpret_cast<unsigned char*>(ppm.data() + bas);
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint32_t p = kare_[i];
    d[i * 3] = static_cast<unsigned char>(p >> 16);
    d[i * 3 + 1] = static_cast<unsigned char>(p >> 8);
    d[i * 3 + 2] = static_cast<unsigned char>(p);
  }
  (void)cekirdek::disk::atomik_yaz(yol_s, ppm, cekirdek::disk::kip_duz);
}

std::optional<Cizim> Goruntuleyici::ciz(std::size_t w, std::size_t h, std::span<std::uint32_t> hedef, bool yeniden) {
  const auto simdi = saat();
  const auto kutu = kutu_hesapla(simdi);
  if (!pencere_var_ || w == 0 || h == 0) return std::nullopt;

  const double s = olcek_;
  const double pw = panel.gorunur ? std::min(440 * s, 0.6 * static_cast<double>(w)) : 0.0;
  const double th = yuvarla(40 * s);

  std::vector<Alan> degisen;
  bool cubuk_yerinde = false;
  const bool disari = hedef.size() == w * h;
  const bool tam = w != kare_w_ || h != kare_h_ || yeniden || (disari ? hedef.data() != kare_.data() : kendi_.empty());
  if (tam) {
    // Laid whole below, background first.
    if (disari) {
      std::vector<std::uint32_t>().swap(kendi_);
      kare_ = hedef;
    } else {
      kendi_.resize(w * h);
      kare_ = kendi_;
    }
    kare_w_ = w, kare_h_ = h;
    resim_yeri_.reset();
    katmanlar_.clear();
  }
  const std::optional<Yer> eski_yer = resim_yeri_;
  const auto eski_no = olcekli.kare_no;
  resim_yerlestir(w, h, pw, th);
  const bool resim_degisti = resim_yeri_ != eski_yer || (resim_yeri_ && olcekli.kare_no != eski_no);

  // The overlays of this redraw, in drawing order.
  std::vector<Alan> katmanlar;
  std::optional<Alan> bekleme;
  if (bekleniyor && resim_yeri_) {
    bekleme = Alan{static_cast<double>(resim_yeri_->x), static_cast<double>(resim_yeri_->y),
                   static_cast<double>(resim_yeri_->g), static_cast<double>(resim_yeri_->y_)};
    katmanlar.push_back(*bekleme);
  }
  if (panel.gorunur) katmanlar.push_back({static_cast<double>(w) - 440 * s, th, 440 * s, static_cast<double>(h) - th});
  const Alan bant{0, 0, static_cast<double>(w), std::min(40 * s, static_cast<double>(h))};
  katmanlar.push_back(bant);
  const auto kose = kutu_kosesi(w, h);
  if (kutu) katmanlar.push_back(arac_cubugu::AracCubugu::kutu_alani(w, h, s, kutu->tur, kose));
  if (onay_bekleme) katmanlar.push_back(arac_cubugu::AracCubugu::onay_alani(w, h, s));

  if (tam) {
    degisen.push_back({0, 0, static_cast<double>(w), static_cast<double>(h)});
    zemin_yenile(degisen.back());
  } else {
    if (resim_degisti && resim_yeri_ == eski_yer && yeniden_olceklenen_) {
      for (const auto& b : *yeniden_olceklenen_)
        degisen.push_back({static_cast<double>(resim_yeri_->x + static_cast<long>(b.x)),
                           static_cast<double>(resim_yeri_->y + static_cast<long>(b.y)), static_cast<double>(b.en),
                           static_cast<double>(b.boy)});
    } else if (resim_degisti) {
      if (eski_yer)
        degisen.push_back({static_cast<double>(eski_yer->x), static_cast<double>(eski_yer->y),
                           static_cast<double>(eski_yer->g), static_cast<double>(eski_yer->y_)});
      if (resim_yeri_)
        degisen.push_back({static_cast<double>(resim_yeri_->x), static_cast<double>(resim_yeri_->y),
                           static_cast<double>(resim_yeri_->g), static_cast<double>(resim_yeri_->y_)});
    }
    const auto ayni = [](const Alan& a, const Alan& b) { return a.x == b.x && a.y == b.y && a.en == b.en && a.boy == b.boy; };
    // An overlay that stays where it was (the toolbar, always) is laid and uploaded once.
    for (const auto& a : katmanlar_) degisen.push_back(a);
    for (const auto& a : katmanlar)
      if (std::none_of(katmanlar_.begin(), katmanlar_.end(), [&](const Alan& b) { return ayni(a, b); }))
        degisen.push_back(a);
    // The toolbar that would look as it does, with nothing laid or drawn over its band,
    // stays as it is: a new picture costs no text.
    const Kutu bk = kirp(bant, w, h);
    cubuk_yerinde = cubuk.ayni_cizilir(w, h, s) && std::none_of(degisen.begin(), degisen.end(), [&](const Alan& a) {
                      const Kutu k = kirp(a, w, h);
                      return !ayni(a, bant) && !k.bos() && k.x0 < bk.x1 && bk.x0 < k.x1 && k.y0 < bk.y1 && bk.y0 < k.y1;
                    });
    if (cubuk_yerinde) std::erase_if(degisen, [&](const Alan& a) { return ayni(a, bant); });
    for (const auto& a : degisen) zemin_yenile(a);
  }
  katmanlar_ = katmanlar;

  const std::span<std::uint32_t> p = kare_;
  if (bekleme) bekleme_ciz(p, w, h, *bekleme);
  if (panel.gorunur) panel.ciz(p, w, h, arac_cubugu::yazi_yukle_onbellek(), th, s);
  if (cubuk_yerinde) {
    cubuk.cizili_kalsin();
  } else {
    cubuk.ciz(p, w, h, s);
  }
  if (kutu) kutu_alani = cubuk.kutu_ciz(p, w, h, s, *kutu, kose);
  if (onay_bekleme) {
    const auto gecen = std::chrono::duration_cast<std::chrono::seconds>(simdi - onay_bekleme->first).count();
    const auto toplam = static_cast<std::int64_t>(onay_bekleme->second);
    cubuk.onay_ciz(p, w, h, s,
                   static_cast<std::uint64_t>(std::max<std::int64_t>(toplam - std::max<std::int64_t>(gecen, 0), 0)));
  }
  dokum(w, h);

  Cizim c{kare_, w, h, {}};
  for (const auto& a : degisen) {
    const Kutu k = kirp(a, w, h);
    if (!k.bos())
      c.degisen.push_back({static_cast<double>(k.x0), static_cast<double>(k.y0), static_cast<double>(k.x1 - k.x0),
                           static_cast<double>(k.y1 - k.y0)});
  }
  return c;
}

}  // namespace pelovard::pencere
