/*
 * Draws a file browser docked to the right edge of the window and turns clicks on it into requests
 * for the caller. No directory is read and no file is moved here: ac and tikla return an Istek,
 * and a listing comes back through dizin_geldi, which replaces path and rows together. ciz runs
 * before tikla can work, because it records the button boxes, the top of the list and the number
 * of visible rows that tikla tests against. An empty yol stands for the list of drives, where
 * uploads are refused.
 */
#include "pencere/dosya_paneli.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "pencere/arac_cubugu.hpp"

namespace pelovard::pencere::dosya_paneli {

namespace renk = arac_cubugu::renk;
using arac_cubugu::Kirp;
using arac_cubugu::olc;
using arac_cubugu::Sigdirma;
using arac_cubugu::sigdir;
using arac_cubugu::temiz_metin;
using arac_cubugu::yaz;

namespace {

// Background of a selected row and fill of the folder icon.
constexpr std::uint32_t SECIM = 0x233A6E, KLASOR = 0xE8B04B;

// The path line keeps its end, the names their start, the info line its end.
constexpr Sigdirma YOL_SIGDIRMA{Kirp::Bas, 7, 6, false, true, false};
constexpr Sigdirma AD_SIGDIRMA{Kirp::Son, 4, 3, false, true, false};
constexpr Sigdirma BILGI_SIGDIRMA{Kirp::Bas, 5, 4, false, false, false};

// Both separators count, so Windows and Unix style paths go through the same helpers.
bool ayirici(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Formats seconds since 1970 as day.month.year at a fixed offset of three hours. 75600 (21:00 on
// the first day) becomes day 1 and gives 02.01.1970. Zero means no date and gives an empty text.
std::string tarih(std::uint64_t zaman) {
  if (zaman == 0) return {};
  // (zaman + 3 h) / 1 day without the sum wrapping around.
  const std::int64_t gun = static_cast<std::int64_t>(zaman / 86400 + (zaman % 86400 + 10800) / 86400);
  // Days since 1970-01-01 to the Gregorian date (eras of 400 years from 0000-03-01).
  const std::int64_t z = gun + 719468;
  const std::int64_t cag = z / 146097;
  const std::int64_t gc = z - cag * 146097;                                // day of the era
  // The three corrections take out the leap days, so that dividing by 365 doesn't slip into the
  // next year near the end of a cycle.
  const std::int64_t yc = (gc - gc / 1460 + gc / 36524 - gc / 146096) / 365;  // year of the era
  const std::int64_t yg = gc - (365 * yc + yc / 4 - yc / 100);             // day of the year from March
  // Months count from March as 0, which puts the leap day at the end of the year; 153 days is the
  // length of each run of five months from March.
  const std::int64_t mp = (5 * yg + 2) / 153;
  const std::int64_t g = yg - (153 * mp + 2) / 5 + 1;
  const std::int64_t a = mp < 10 ? mp + 3 : mp - 9;
  // January and February are months 10 and 11 of a year that began in March, so they belong to the
  // next calendar year.
  const std::int64_t y = yc + cag * 400 + (a <= 2 ? 1 : 0);
  return fmt::format("{:02}.{:02}.{}", g, a, y);
}

// Joins with the separator the folder already uses: "C:" and "a" give "C:\a", "/home" and "a" give
// "/home/a", and "/" and "etc" give "/etc". With no folder the name is already the whole path, as
// for a drive.
std::string birlestir(std::string_view klasor, std::string_view ad) {
  if (klasor.empty()) return std::string(ad);
  const bool ters = klasor.find('\\') != std::string_view::npos || klasor.back() == ':';
  if (ayirici(klasor.back())) return fmt::format("{}{}", klasor, ad);
  return fmt::format("{}{}{}", klasor, ters ? '\\' : '/', ad);
}

// Goes one level up: "C:\Users\" gives "C:\", "/home" gives "/", and both "C:\" and "/" give the
// empty path.
std::string ust_klasor(std::string_view yol) {
  while (!yol.empty() && ayirici(yol.back())) yol.remove_suffix(1);
  if (yol.empty()) return {};
  if (yol.size() == 2 && yol[1] == ':') return {};
  const auto i = yol.find_last_of("/\\");
  if (i == std::string_view::npos) return {};
  if (i == 0) return "/";
  // The separator is put back because a bare "C:" isn't the root of the drive.
  if (yol[i - 1] == ':') return fmt::format("{}\\", yol.substr(0, i));
  return std::string(yol.substr(0, i));
}

// The old rows stay in place until dizin_geldi brings the answer.
Istek Panel::ac() {
  gorunur = true;
  yukleniyor = true;
  return Istek::Listele{yol};
}

void Panel::dizin_geldi(std::string yeni_yol, std::vector<cekirdek::dosya::DizinOgesi> yeni_ogeler,
                        std::optional<std::string> yeni_hata) {
  yukleniyor = false;
  // On failure the old path, rows and selection stay, so the user can go on from the last folder
  // that opened.
  if (yeni_hata) {
    hata = std::move(yeni_hata);
    return;
  }
  // Counted before the resize below, which would lose the number.
  atlanan = yeni_ogeler.size() > OGE_SINIRI ? yeni_ogeler.size() - OGE_SINIRI : 0;
  if (atlanan != 0) {
    yeni_ogeler.resize(OGE_SINIRI);
    yeni_ogeler.shrink_to_fit();
    bilgi = fmt::format("İlk {} öğe gösteriliyor", OGE_SINIRI);
  }
  yol = std::move(yeni_yol);
  ogeler = std::move(yeni_ogeler);
  // The selection and the last click hold row indexes, which would point at other entries in the
  // new list.
  secili.clear();
  son_tik.reset();
  ilk_satir = 0;
  hata.reset();
}

// Largest scroll offset that still fills the view: 100 entries with 20 visible rows give 80.
std::size_t Panel::en_son_ilk_satir() const {
  const std::size_t g = std::max<std::size_t>(gorunen_satir, 1);
  return ogeler.size() > g ? ogeler.size() - g : 0;
}

// Negative moves towards the start. The comparison comes before the subtraction because the
// unsigned offset would wrap below zero.
void Panel::kaydir(long satir) {
  if (satir < 0) {
    const auto geri = static_cast<std::size_t>(-satir);
    ilk_satir = ilk_satir > geri ? ilk_satir - geri : 0;
  } else {
    ilk_satir = std::min(ilk_satir + static_cast<std::size_t>(satir), en_son_ilk_satir());
  }
}

// Lays everything out in units scaled by s, below ust. The button list is rebuilt on each call, so
// the click boxes match what was drawn last.
void Panel::ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, const arac_cubugu::Yazi& yazi,
                double ust, double s) {
  arac_cubugu::Tuval t{piksel, w, h};
  const double W = static_cast<double>(w), H = static_cast<double>(h);
  const double pw = 440 * s, px = W - pw, ph = H - ust;
  alan = {px, ust, pw, ph};
  dugmeler.clear();
  const auto b13 = static_cast<float>(13 * s), b12 = static_cast<float>(12 * s);
  t.dikdortgen(renk::ZEMIN, px, ust, pw, ph, 0);
  t.dikdortgen(renk::CIZGI, px, ust, std::max(s, 1.0), ph, 0);

  yaz(t, yazi, "Dosyalar", renk::YAZI, b13, px + 14 * s, ust + 20 * s);
  yaz(t, yazi, "×", renk::IKINCIL, b13, W - 22 * s, ust + 20 * s);
  dugmeler.emplace_back("kapat", Alan{W - 30 * s, ust + 6 * s, 26 * s, 28 * s});
  const Alan yukari{px + 14 * s, ust + 40 * s, 30 * s, 26 * s};
  t.dikdortgen(renk::CIZGI, yukari.x, yukari.y, yukari.en, yukari.boy, 5 * s);
  yaz(t, yazi, "↑", renk::YAZI, b13, px + 24 * s, ust + 53 * s);
  dugmeler.emplace_back("yukari", yukari);

  const std::string yol_metni = yol.empty() ? std::string("Bu bilgisayar (sürücüler)") : temiz_metin(yol);
  yaz(t, yazi, sigdir(yazi, yol_metni, b12, pw - 74 * s, YOL_SIGDIRMA), renk::IKINCIL, b12, px + 54 * s,
      ust + 53 * s);

  liste_ust = ust + 76 * s;
  const double satir = 28 * s;
  // Whole rows between the header and the 52-unit footer: with s = 1, H = 720 and ust = 40 there
  // are 552 pixels, so 19 rows of 28. The cap keeps the cast to an integer in range.
  const double sigan = std::floor(std::max(H - liste_ust - 52 * s, 0.0) / satir);
  gorunen_satir = std::max<std::size_t>(sigan >= 1 ? static_cast<std::size_t>(std::min(sigan, 1e6)) : 0, 1);

  const double durum_y = liste_ust + 14 * s;
  if (yukleniyor)
    yaz(t, yazi, "Yükleniyor…", renk::IKINCIL, b12, px + 14 * s, durum_y);
  else if (hata)
    yaz(t, yazi, temiz_metin(*hata), renk::TEHLIKE, b12, px + 14 * s, durum_y);
  else if (ogeler.empty())
    yaz(t, yazi, "Klasör boş", renk::IKINCIL, b12, px + 14 * s, durum_y);

  for (std::size_t r = 0; r < gorunen_satir && ilk_satir + r < ogeler.size(); ++r) {
    const std::size_t i = ilk_satir + r;
    const auto& o = ogeler[i];
    const double sy = liste_ust + static_cast<double>(r) * satir, c = sy + 14 * s;
    if (secili.contains(i)) t.dikdortgen(SECIM, px + 6 * s, sy, pw - 12 * s, satir, 5 * s);
    if (o.klasor)
      t.dikdortgen(KLASOR, px + 14 * s, c - 6 * s, 16 * s, 12 * s, 2 * s);
    else
      t.dikdortgen(renk::IKINCIL, px + 16 * s, c - 8 * s, 12 * s, 16 * s, 2 * s);
    const std::string sag = o.klasor ? tarih(o.zaman) : fmt::format("{}   {}", arac_cubugu::boyut_metni(o.boyut), tarih(o.zaman));
    const double sg = olc(yazi, sag, b12);
    yaz(t, yazi, sag, renk::IKINCIL, b12, W - 14 * s - sg, c);
    // Room left for the name between the icon and the right-aligned text: with s = 1 and a text
    // 150 wide it is 224.
    const double sinir = (W - 14 * s - sg) - (px + 40 * s) - 12 * s;
    yaz(t, yazi, sigdir(yazi, temiz_metin(o.ad), b12, sinir, AD_SIGDIRMA), renk::YAZI, b12, px + 40 * s, c);
  }

  t.dikdortgen(renk::CIZGI, px, H - 52 * s, pw, std::max(s, 1.0), 0);
  // Buttons are placed from the right; each returned box gives the next one its right edge, so a
  // wider label such as "İndir (12)" pushes the others left.
  const auto footer_dugmesi = [&](std::string_view ad, const std::string& etiket, double sag, std::uint32_t zemin,
                                  std::uint32_t yazi_rengi) {
    const double g = olc(yazi, etiket, b12) + 24 * s;
    const Alan a{sag - g, H - 40 * s, g, 28 * s};
    t.dikdortgen(zemin, a.x, a.y, a.en, a.boy, 6 * s);
    yaz(t, yazi, etiket, yazi_rengi, b12, a.x + 12 * s, H - 26 * s);
    dugmeler.emplace_back(ad, a);
    return a;
  };
  const Alan indir = secili.empty()
                         ? footer_dugmesi("indir", "İndir", W - 14 * s, renk::CIZGI, renk::IKINCIL)
                         : footer_dugmesi("indir", fmt::format("İndir ({})", secili.size()), W - 14 * s, renk::VURGU,
                                          renk::BEYAZ);
  const Alan yukle =
      footer_dugmesi("yukle", "Yükle…", indir.x - 8 * s, renk::CIZGI, yol.empty() ? renk::IKINCIL : renk::YAZI);
  // Folders have a button of their own: the file dialog opens a folder instead of
  // choosing it.
  const Alan klasor_yukle = footer_dugmesi("klasor", "Klasör yükle…", yukle.x - 8 * s, renk::CIZGI,
                                           yol.empty() ? renk::IKINCIL : renk::YAZI);
  if (bilgi) {
    const double sinir = (klasor_yukle.x - 8 * s) - (px + 14 * s) - 8 * s;
    yaz(t, yazi, sigdir(yazi, temiz_metin(*bilgi), b12, sinir, BILGI_SIGDIRMA), renk::IKINCIL, b12, px + 14 * s,
        H - 26 * s);
  }
}

// Buttons are tried before rows. s has to be the scale of the last ciz, since the row height of 28
// * s is worked out again here.
std::optional<Istek> Panel::tikla(bool ekle, double x, double y, double s, Saat::time_point simdi) {
  for (const auto& [ad, a] : dugmeler) {
    if (!a.icinde(x, y)) continue;
    if (ad == "kapat") {
      gorunur = false;
      return Istek::Kapat{};
    }
    if (ad == "yukari") {
      yukleniyor = true;
      return Istek::Listele{ust_klasor(yol)};
    }
    if (ad == "indir") {
      if (secili.empty()) return std::nullopt;
      bilgi = "İndiriliyor…";
      std::vector<std::string> yollar;
      // The indexes are valid because dizin_geldi clears the selection whenever it replaces the
      // rows.
      for (std::size_t i : secili) yollar.push_back(birlestir(yol, ogeler[i].ad));
      return Istek::Indir{std::move(yollar)};
    }
    if (ad == "yukle" || ad == "klasor") {
      if (yol.empty()) return std::nullopt;
      return Istek::Yukle{yol, ad == "klasor"};
    }
  }
  if (y < liste_ust) return std::nullopt;
  const double satir = 28 * s;
  const double sira = std::trunc((y - liste_ust) / satir);
  // Written as a negation so that NaN is turned away too; the second test keeps clicks in the
  // footer off the rows.
  if (!(sira >= 0) || sira >= static_cast<double>(gorunen_satir)) return std::nullopt;
  const std::size_t i = ilk_satir + static_cast<std::size_t>(sira);
  if (i >= ogeler.size() || i >= ilk_satir + gorunen_satir) return std::nullopt;

  // A second click on the same row within CIFT_TIK. The min stops a time earlier than the stored
  // one from giving a negative gap.
  if (son_tik && son_tik->first == i && simdi - std::min(simdi, son_tik->second) < CIFT_TIK) {
    son_tik = std::pair{i, simdi};
    if (ogeler[i].klasor) {
      yukleniyor = true;
      // Forgetting the click keeps a third quick one from counting as another double click. A file
      // falls through to the selection below.
      son_tik.reset();
      return Istek::Listele{birlestir(yol, ogeler[i].ad)};
    }
  } else {
    son_tik = std::pair{i, simdi};
  }
  // A plain click selects just this row; with ekle the row is toggled and the others stay.
  if (!ekle) {
    secili.clear();
    secili.insert(i);
  } else if (!secili.erase(i)) {
    secili.insert(i);
  }
  return std::nullopt;
}

}  // namespace pelovard::pencere::dosya_paneli
