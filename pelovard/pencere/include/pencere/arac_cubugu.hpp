// The viewer's overlays over the remote picture: the toolbar across the top, the
// transfer box at the bottom right and the approval card in the middle, with the hit
// list through which the window learns which button a click met.
//
// Sizes are layout constants times the window's scale factor s; W and H are the
// canvas size in physical pixels. The overlays decide nothing: the window sets the
// fields, draws them on every redraw (`ciz`, then `kutu_ciz`, then `onay_ciz`) and
// asks `tiklanan`. Window thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pencere/tuval.hpp"
#include "pencere/katman_yazisi.hpp"

namespace pelovard::pencere::arac_cubugu {

// The palette the overlays and the file panel share.
namespace renk {
inline constexpr std::uint32_t ZEMIN = 0x1B1F27, CIZGI = 0x2A303B, YAZI = 0xE8EAEF, IKINCIL = 0x8F96A3,
                               BEYAZ = 0xFFFFFF, VURGU = 0x5B82FF, BASARI = 0x34C76A, UYARI = 0xF5B544,
                               TEHLIKE = 0xE5484D;
}

struct DugmeTurleri {
  struct YetkiIste {
    bool operator==(const YetkiIste&) const = default;
  };
  struct Bitir {
    bool operator==(const Bitir&) const = default;
  };
  struct Ekran {
    std::uint8_t sira = 0;  // 0-based screen index
    bool operator==(const Ekran&) const = default;
  };
  struct CtrlAltDel {
    bool operator==(const CtrlAltDel&) const = default;
  };
  struct Aktar {
    bool operator==(const Aktar&) const = default;
  };
  struct KutuKapat {
    bool operator==(const KutuKapat&) const = default;
  };
  struct Dosyalar {
    bool operator==(const Dosyalar&) const = default;
  };
  struct Iptal {
    bool operator==(const Iptal&) const = default;
  };
};

// A button of the three overlays, in the order of its tag.
struct Dugme : DugmeTurleri,
               std::variant<DugmeTurleri::YetkiIste, DugmeTurleri::Bitir, DugmeTurleri::Ekran, DugmeTurleri::CtrlAltDel,
                            DugmeTurleri::Aktar, DugmeTurleri::KutuKapat, DugmeTurleri::Dosyalar, DugmeTurleri::Iptal> {
  using variant::variant;
};

enum class KutuTuru : std::uint8_t { BuBilgisayar = 0, KarsiBilgisayar = 1, Aktarim = 2 };

// What the transfer box shows; built by the window for each redraw.
struct KutuBilgisi {
  std::string ad;                   // file being transferred (Aktarim)
  std::optional<std::string> hata;  // transfer error (Aktarim)
  std::uint64_t boyut = 0;          // size of the waiting group (the two group kinds)
  std::uint32_t adet = 0;           // items of the waiting group
  KutuTuru tur = KutuTuru::Aktarim;
  std::uint64_t aktarilan = 0;
  std::uint64_t toplam = 0;
  double bayt_hizi = 0;
  bool aliniyor = false;
};

// The corner the transfer box sits in, 16s inside it: the window's bottom right unless
// the window gives it another (the file panel takes that corner).
struct Kose {
  double x = 0, y = 0;
};

// The toolbar's state; the texts that come from the host are cleaned where they are set.
class AracCubugu {
 public:
  static AracCubugu yeni(std::string baslik);

  std::vector<std::pair<Dugme, Alan>> dugmeler;  // buttons of the last redraw, in drawing order
  std::string baslik;
  std::string ayrinti;
  std::optional<std::pair<std::string, bool>> durum;  // (text, is an error)
  Yazi yazi;
  std::string_view yol;  // route label, empty when none
  std::uint32_t gecikme = 0;
  bool canli = false;  // a host is heard now: the dot is green only then
  bool yonetici = false;
  bool yetki_bekleniyor = false;
  bool ctrl_alt_del = false;
  bool dosyalar = false;
  bool dosyalar_acik = false;
  std::uint8_t ekran_sayisi = 0;
  std::uint8_t secili_ekran = 0;

  // Draws the bar and rebuilds `dugmeler`. Below the width everything needs, the left
  // texts give way from their end and then the lightest buttons, never "Bitir".
  void ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s);
  // Whether `ciz` would now draw exactly what it drew last.
  bool ayni_cizilir(std::size_t w, std::size_t h, double s) const { return son_ && *son_ == durum_of(w, h, s); }
  // In place of `ciz` when the bar it drew last is still there: `dugmeler` are the bar's
  // buttons of then (the box's and the card's are appended again).
  void cizili_kalsin() { dugmeler.resize(std::min(dugmeler.size(), kendi_dugmeleri_)); }
  // Draws the transfer box, appends its buttons and returns its rectangle.
  Alan kutu_ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s, const KutuBilgisi& kutu,
                std::optional<Kose> kose = std::nullopt);
  // Draws the approval card with the seconds left and appends its button.
  void onay_ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, double s, std::uint64_t kalan_sn);
  // The first button whose rectangle holds the point, edges included.
  std::optional<Dugme> tiklanan(double x, double y) const;

  // Where the box and the card are drawn (their borders included), for the window's
  // bookkeeping of what changed between redraws.
  static Alan kutu_alani(std::size_t w, std::size_t h, double s, KutuTuru tur, std::optional<Kose> kose = std::nullopt);
  static Alan onay_alani(std::size_t w, std::size_t h, double s);

 private:
  // Everything the bar's pixels follow (the font stays).
  struct Durum {
    std::size_t w = 0, h = 0;
    double s = 0;
    std::string baslik, ayrinti, yol;
    std::optional<std::pair<std::string, bool>> durum;
    std::uint32_t gecikme = 0;
    bool canli = false, yonetici = false, yetki_bekleniyor = false, ctrl_alt_del = false, dosyalar = false,
         dosyalar_acik = false;
    std::uint8_t ekran_sayisi = 0, secili_ekran = 0;
    bool operator==(const Durum&) const = default;
  };
  Durum durum_of(std::size_t w, std::size_t h, double s) const {
    return {w,        h,       s,         baslik,           ayrinti,      std::string(yol), durum,         gecikme,
            canli,    yonetici, yetki_bekleniyor, ctrl_alt_del, dosyalar, dosyalar_acik, ekran_sayisi, secili_ekran};
  }
  std::optional<Durum> son_;
  std::size_t kendi_dugmeleri_ = 0;
};

// The third line's remaining-time part: " · 59 sn kaldı", " · 2 dk kaldı" or nothing.
std::string kalan_sure(std::uint64_t aktarilan, std::uint64_t toplam, double bayt_hizi);
// The percentage text of the box: "%" and 100 × f with no decimals.
std::string yuzde_metni(double f);

}  // namespace pelovard::pencere::arac_cubugu
