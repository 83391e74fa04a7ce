/*
 * Draws the viewer's toolbar, the transfer box and the approval card into a pixel buffer, and
 * turns a click into the button under it. Drawing and hit-testing share one list: ciz empties it
 * and enters the bar's buttons, kutu_ciz and onay_ciz append theirs, and tiklanan searches it. In
 * one redraw ciz must therefore come before the other two, or it would wipe their buttons. Lengths
 * are multiplied by the scale s, and kutu_alani and onay_alani give the outer rectangles without
 * drawing, so a caller can lay the background back first.
 */
#include "pencere/arac_cubugu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace pelovard::pencere::arac_cubugu {

namespace {

// Compared with yol byte for byte in ciz: this route is drawn muted, a different non-empty one in
// the success colour. Whoever sets yol must use the same spelling.
constexpr std::string_view AKTARICI = "Aktarıcı üzerinden";

Tuval tuval_of(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h) {
  return Tuval{piksel, w, h};
}

// The box's rule for a file name or an error: keep the end, "…" in front.
constexpr Sigdirma KUTU_SIGDIRMA{Kirp::Bas, 5, 4, true, true, true};

}  // namespace

AracCubugu AracCubugu::yeni(std::string baslik) {
  AracCubugu c;
  c.baslik = std::move(baslik);
  c.yazi = yazi_yukle();
  return c;
}

void AracCubugu::ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s) {
  son_ = durum_of(w, h, s);
  Tuval t = tuval_of(piksel, w, h);
  const double W = static_cast<double>(w), H = static_cast<double>(h);
  // The band never exceeds the window's height, and its bottom line stays at least one pixel thick
  // at scales below 1.
  const double hb = std::min(40 * s, H), cy = hb / 2, ci = std::max(s, 1.0);
  t.dikdortgen(renk::ZEMIN, 0, 0, W, hb, 0);
  t.dikdortgen(renk::CIZGI, 0, hb - ci, W, ci, 0);
  t.daire(canli ? renk::BASARI : renk::CIZGI, 18 * s, cy, 4 * s);
  const auto buyuk = static_cast<float>(13.5 * s), kucuk = static_cast<float>(12 * s);
  const double sol_bas = 30 * s;

  // The buttons first, from the right edge leftwards in the order of their weight. In a
  // window too narrow for all of them, a button that would leave the left texts less
  // than `sol_pay` is left out with every one after it: "Bitir" is always there.
  const double sol_pay = 80 * s;
  // Drops the box's and the card's entries too, so those have to be drawn again after this call to
  // stay clickable.
  dugmeler.clear();
  double R = W - 10 * s;
  bool yer_var = true;
  const auto metin_dugmesi = [&](Dugme d, std::string_view etiket, std::uint32_t zemin, std::uint32_t yazi_rengi) {
    if (!yer_var) return;
    const double g = olc(yazi, etiket, buyuk) + 24 * s;
    // The first button skips the width test because the list is still empty. Once one fails,
    // yer_var stays false, so a narrower later button cannot slip in out of order.
    if (!dugmeler.empty() && R - g < sol_bas + sol_pay) {
      yer_var = false;
      return;
    }
    const Alan a{R - g, cy - 14 * s, g, 28 * s};
    t.dikdortgen(zemin, a.x, a.y, a.en, a.boy, 6 * s);
    yaz(t, yazi, etiket, yazi_rengi, buyuk, a.x + 12 * s, cy);
    dugmeler.emplace_back(std::move(d), a);
    // R is the right edge for the next button. At scale 1 and width 1280 it starts at 1270; a
    // label 40 wide makes a button of 64 at 1206, and R becomes 1198.
    R = a.x - 8 * s;
  };
  metin_dugmesi(Dugme::Bitir{}, "Bitir", renk::TEHLIKE, renk::BEYAZ);
  if (!yonetici) {
    // Both labels carry the same YetkiIste action; waiting changes the text and colour, not what a
    // click returns.
    if (yetki_bekleniyor)
      metin_dugmesi(Dugme::YetkiIste{}, "İzin bekleniyor…", renk::CIZGI, renk::IKINCIL);
    else
      metin_dugmesi(Dugme::YetkiIste{}, "Yönetici yetkisi iste", renk::CIZGI, renk::VURGU);
  }
  if (ctrl_alt_del) metin_dugmesi(Dugme::CtrlAltDel{}, "Ctrl+Alt+Del", renk::CIZGI, renk::YAZI);
  if (dosyalar) {
    if (dosyalar_acik)
      metin_dugmesi(Dugme::Dosyalar{}, "Dosyalar", renk::VURGU, renk::BEYAZ);
    else
      metin_dugmesi(Dugme::Dosyalar{}, "Dosyalar", renk::CIZGI, renk::YAZI);
  }
  const double ekran_g = olc(yazi, "Ekran", kucuk);
  // The screen buttons and their label go together or not at all.
  if (ekran_sayisi >= 2 && yer_var && R - 4 * s - ekran_sayisi * 32 * s - 4 * s - ekran_g >= sol_bas + sol_pay) {
    R -= 4 * s;
    double bir_sol = R;
    // Runs from the highest number down because R moves leftwards, so the row reads 1, 2, 3 from
    // the left. Labels count from 1, secili_ekran and the stored index from 0.
    for (int i = ekran_sayisi; i >= 1; --i) {
      const Alan a{R - 28 * s, cy - 14 * s, 28 * s, 28 * s};
      const bool secili = i - 1 == secili_ekran;
      t.dikdortgen(secili ? renk::VURGU : renk::CIZGI, a.x, a.y, a.en, a.boy, 6 * s);
      const std::string no = std::to_string(i);
      yaz(t, yazi, no, secili ? renk::BEYAZ : renk::YAZI, buyuk, a.x + (28 * s - olc(yazi, no, buyuk)) / 2, cy);
      dugmeler.emplace_back(Dugme::Ekran{static_cast<std::uint8_t>(i - 1)}, a);
      bir_sol = a.x;
      R = a.x - 4 * s;
    }
    // The label starts exactly where the room test above measured: at scale 1 with two screens, 72
    // plus its own width left of the old R.
    yaz(t, yazi, "Ekran", renk::IKINCIL, kucuk, bir_sol - 8 * s - ekran_g, cy);
    R = bir_sol - 8 * s - ekran_g - 8 * s;
  }

  // The left texts up to where the buttons begin. Those that do not fit give way from
  // the end (delay, route, privilege, number); the name alone is shortened at its end.
  struct SolYazi {
    std::string metin;
    std::uint32_t renk;
    float boyut;
    double once;  // the gap before it
  };
  std::vector<SolYazi> sol;
  sol.push_back({baslik, renk::YAZI, buyuk, 0});
  sol.push_back({ayrinti, renk::IKINCIL, buyuk, 8 * s});
  sol.push_back(yonetici ? SolYazi{"Yönetici yetkisiyle", renk::BASARI, kucuk, 12 * s}
                         : SolYazi{"Kullanıcı yetkisiyle", renk::IKINCIL, kucuk, 12 * s});
  if (!yol.empty())
    sol.push_back({fmt::format("· {}", yol), yol == AKTARICI ? renk::IKINCIL : renk::BASARI, kucuk, 12 * s});
  // A delay of 0 shows nothing. 59 ms is green, 60 to 149 the warning colour, 150 and above the
  // danger colour.
  if (gecikme != 0) {
    const std::uint32_t r = gecikme < 60 ? renk::BASARI : gecikme < 150 ? renk::UYARI : renk::TEHLIKE;
    sol.push_back({fmt::format("· {} ms", gecikme), r, kucuk, 12 * s});
  }
  const double sol_sinir = R - 4 * s;
  std::vector<double> genislik;
  for (const auto& y : sol) genislik.push_back(olc(yazi, y.metin, y.boyut));
  std::size_t sigan = 0;
  // Counts the leading texts that fit and stops at the first that does not, even if a later one is
  // shorter. With scale 1, limit 250 and widths 100, 60 and 120 the ends are 130, 198 and 330, so
  // two are drawn.
  for (double x = sol_bas; sigan < sol.size(); ++sigan) {
    x += sol[sigan].once + genislik[sigan];
    if (x > sol_sinir) break;
  }
  // Not even the full name fits. It is cut to at least one character plus the ellipsis and
  // measured again; if that is still too wide, sigan stays 0 and the left side is empty.
  if (sigan == 0) {
    sol[0].metin = sigdir(yazi, baslik, buyuk, sol_sinir - sol_bas, Sigdirma{Kirp::Son, 0, 1, true, true, false});
    genislik[0] = olc(yazi, sol[0].metin, buyuk);
    if (sol_bas + genislik[0] <= sol_sinir) sigan = 1;
  }
  double x = sol_bas;
  for (std::size_t i = 0; i < sigan; ++i) {
    x += sol[i].once;
    x += yaz(t, yazi, sol[i].metin, sol[i].renk, sol[i].boyut, x, cy);
  }
  const double sol_son = x;

  // The status message is never shortened: it appears whole with a gap of 12 points on both sides,
  // or not at all. The pair's second value selects the error colour.
  if (durum) {
    const double g = olc(yazi, durum->first, kucuk);
    const double dx = sol_son + 12 * s;
    if (R - 12 * s > dx + g) yaz(t, yazi, durum->first, durum->second ? renk::TEHLIKE : renk::YAZI, kucuk, dx, cy);
  }
  kendi_dugmeleri_ = dugmeler.size();
}

std::string yuzde_metni(double f) {
  return fmt::format("%{:.0f}", 100.0 * f);
}

std::string kalan_sure(std::uint64_t aktarilan, std::uint64_t toplam, double bayt_hizi) {
  // Written as a negation so that a NaN speed also ends here. At one byte per second or less no
  // estimate is given.
  if (!(bayt_hizi > 1.0)) return {};
  const double kalan = static_cast<double>(toplam > aktarilan ? toplam - aktarilan : 0) / bayt_hizi;
  // Converting a double beyond the 64-bit range is undefined in C++, so such values are capped
  // first.
  const std::uint64_t sn =
      kalan >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(kalan);
  if (sn == 0) return {};
  if (sn < 60) return fmt::format(" · {} sn kaldı", sn);
  // Whole minutes plus one, so 90 seconds read as 2 dk.
  return fmt::format(" · {} dk kaldı", sn / 60 + 1);
}

// The box with its frame of one point on each side. The geometry is repeated in kutu_ciz and must
// change in both, or a redraw restores the wrong rectangle. At scale 1 in 1280 × 760 without a
// corner given, a transfer box yields 903, 659, 362, 86.
Alan AracCubugu::kutu_alani(std::size_t w, std::size_t h, double s, KutuTuru tur, std::optional<Kose> kose) {
  const Kose k = kose.value_or(Kose{static_cast<double>(w), static_cast<double>(h)});
  const double bw = 360 * s, bh = (tur == KutuTuru::Aktarim ? 84 : 92) * s;
  const double bx = k.x - bw - 16 * s, by = k.y - bh - 16 * s;
  return {bx - s, by - s, bw + 2 * s, bh + 2 * s};
}

Alan AracCubugu::kutu_ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s, const KutuBilgisi& k,
                          std::optional<Kose> kose) {
  Tuval t = tuval_of(piksel, w, h);
  const Kose ko = kose.value_or(Kose{static_cast<double>(w), static_cast<double>(h)});
  const double bw = 360 * s, bh = (k.tur == KutuTuru::Aktarim ? 84 : 92) * s;
  const double bx = ko.x - bw - 16 * s, by = ko.y - bh - 16 * s;
  t.dikdortgen(renk::CIZGI, bx - s, by - s, bw + 2 * s, bh + 2 * s, 10 * s);
  t.dikdortgen(renk::ZEMIN, bx, by, bw, bh, 10 * s);
  const auto b13 = static_cast<float>(13 * s), b12 = static_cast<float>(12 * s);
  yaz(t, yazi, "×", renk::IKINCIL, b13, bx + bw - 20 * s, by + 18 * s);
  dugmeler.emplace_back(Dugme::KutuKapat{}, Alan{bx + bw - 26 * s, by + 6 * s, 22 * s, 24 * s});

  if (k.tur == KutuTuru::Aktarim) {
    // A zero total gives 0 instead of a division by zero, and a count beyond the total is held at
    // a full bar.
    const double f =
        k.toplam != 0 ? std::min(static_cast<double>(k.aktarilan) / static_cast<double>(k.toplam), 1.0) : 0.0;
    const bool bitti = k.toplam != 0 && k.aktarilan >= k.toplam;
    const std::string_view ust_yazi = bitti ? "Aktarım tamamlandı" : k.aliniyor ? "↓ Alınıyor" : "↑ Gönderiliyor";
    const double bg = yaz(t, yazi, ust_yazi, bitti ? renk::BASARI : renk::YAZI, b13, bx + 14 * s, by + 20 * s);
    const std::string yuzde = yuzde_metni(f);
    const double yg = olc(yazi, yuzde, b13);
    yaz(t, yazi, yuzde, renk::YAZI, b13, bx + bw - 34 * s - yg, by + 20 * s);
    const double bar = bw - 28 * s;
    if (!bitti && !k.ad.empty()) {
      // The limit leaves 10 points before the percentage. At scale 1 with a heading of 70 and a
      // percentage of 30, the name starts at 94 and may take 192, ending at 286 while the
      // percentage starts at 296. The rule's four-character minimum can exceed this in tight
      // cases.
      const std::string ad = sigdir(yazi, temiz_metin(k.ad), b12, bar - bg - yg - 40 * s, KUTU_SIGDIRMA);
      yaz(t, yazi, ad, renk::IKINCIL, b12, bx + 14 * s + bg + 10 * s, by + 20 * s);
    }
    t.dikdortgen(renk::CIZGI, bx + 14 * s, by + 36 * s, bar, 6 * s, 3 * s);
    // The fill is at least as wide as it is high, so its rounded ends keep their shape: at 1 % of
    // 332 points it is 6 wide, not 3.32.
    if (f > 0)
      t.dikdortgen(bitti ? renk::BASARI : renk::VURGU, bx + 14 * s, by + 36 * s, std::max(f * bar, 6 * s), 6 * s,
                   3 * s);
    // An error takes the bottom line even when the transfer is complete.
    if (k.hata) {
      yaz(t, yazi, sigdir(yazi, temiz_metin(*k.hata), b12, bar, KUTU_SIGDIRMA), renk::TEHLIKE, b12, bx + 14 * s,
          by + 62 * s);
    } else if (bitti) {
      yaz(t, yazi, boyut_metni(k.toplam), renk::IKINCIL, b12, bx + 14 * s, by + 62 * s);
    } else {
      const double hiz = k.bayt_hizi;
      // A negative or NaN speed becomes 0 and a huge one is capped, since the conversion to an
      // integer is defined only within range.
      const std::uint64_t hiz_bayt = !(hiz > 0)                      ? 0
                                     : hiz >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                                     : static_cast<std::uint64_t>(hiz);
      yaz(t, yazi,
          fmt::format("{} / {} · {}/sn{}", boyut_metni(k.aktarilan), boyut_metni(k.toplam), boyut_metni(hiz_bayt),
                      kalan_sure(k.aktarilan, k.toplam, hiz)),
          renk::IKINCIL, b12, bx + 14 * s, by + 62 * s);
    }
  } else {
    yaz(t, yazi, k.tur == KutuTuru::BuBilgisayar ? "Bu bilgisayarda kopyalandı" : "Karşı bilgisayarda kopyalandı",
        renk::YAZI, b13, bx + 14 * s, by + 20 * s);
    yaz(t, yazi, fmt::format("{} öğe · {} · büyük olduğu için onay bekliyor", k.adet, boyut_metni(k.boyut)),
        renk::IKINCIL, b12, bx + 14 * s, by + 42 * s);
    const std::string etiket = fmt::format("{} aktar", boyut_metni(k.boyut));
    const double g = olc(yazi, etiket, b13) + 24 * s;
    // Sized from its label and aligned to the right edge, 14 points in; the same rectangle is
    // painted and entered for clicks.
    const Alan a{bx + bw - g - 14 * s, by + bh - 38 * s, g, 28 * s};
    t.dikdortgen(renk::VURGU, a.x, a.y, a.en, a.boy, 6 * s);
    yaz(t, yazi, etiket, renk::BEYAZ, b13, a.x + 12 * s, a.y + 14 * s);
    dugmeler.emplace_back(Dugme::Aktar{}, a);
  }
  // The inner box without the frame, unlike kutu_alani.
  return {bx, by, bw, bh};
}

Alan AracCubugu::onay_alani(std::size_t w, std::size_t h, double s) {
  const double W = static_cast<double>(w), H = static_cast<double>(h);
  double cw = std::min(440 * s, W - 32 * s);
  if (std::isnan(W - 32 * s)) cw = 440 * s;
  const double cx = (W - cw) / 2, cy = (H - 176 * s) / 2;
  return {cx - s, cy - s, cw + 2 * s, 176 * s + 2 * s};
}

void AracCubugu::onay_ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s,
                          std::uint64_t kalan_sn) {
  Tuval t = tuval_of(piksel, w, h);
  const Alan dis = onay_alani(w, h, s);
  // Takes the frame off again, so the card's place is worked out in onay_alani alone.
  const double cx = dis.x + s, cy = dis.y + s, cw = dis.en - 2 * s, ch = 176 * s;
  t.dikdortgen(renk::CIZGI, dis.x, dis.y, dis.en, dis.boy, 14 * s);
  t.dikdortgen(renk::ZEMIN, cx, cy, cw, ch, 14 * s);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The lit dot comes from the wall clock, with no stored state: it moves on every 400 ms, so 1000
  // ms gives dot 2, but shows only when redrawn. A time before the epoch is set to 0, as a
  // negative remainder would light no dot.
  const auto etkin = ms < 0 ? 0 : (ms / 400) % 3;
  for (int i = 0; i < 3; ++i)
    t.daire(i == etkin ? renk::VURGU : renk::CIZGI, cx + (29 + 14 * i) * s, cy + 34 * s, 4 * s);
  yaz(t, yazi, "Karşı tarafın onayı bekleniyor", renk::YAZI, static_cast<float>(17 * s), cx + 24 * s, cy + 66 * s);
  yaz(t, yazi, "Bilgisayardaki kullanıcı bağlantıya izin vermeli", renk::IKINCIL, static_cast<float>(13 * s),
      cx + 24 * s, cy + 92 * s);
  yaz(t, yazi, fmt::format("{} sn içinde yanıt gelmezse bağlantı düşer", kalan_sn), renk::IKINCIL,
      static_cast<float>(12.5 * s), cx + 24 * s, cy + 140 * s);
  const auto b14 = static_cast<float>(14 * s);
  const double g = olc(yazi, "İptal", b14) + 32 * s;
  const Alan a{cx + cw - g - 20 * s, cy + ch - 52 * s, g, 34 * s};
  t.dikdortgen(renk::CIZGI, a.x, a.y, a.en, a.boy, 8 * s);
  yaz(t, yazi, "İptal", renk::YAZI, b14, a.x + 16 * s, a.y + 17 * s);
  dugmeler.emplace_back(Dugme::Iptal{}, a);
}

// Returns the first entry containing the point, edges included, in the order they were entered;
// nothing when the point is on no button.
std::optional<Dugme> AracCubugu::tiklanan(double x, double y) const {
  for (const auto& [d, a] : dugmeler)
    if (a.icinde(x, y)) return d;
  return std::nullopt;
}

}  // namespace pelovard::pencere::arac_cubugu
