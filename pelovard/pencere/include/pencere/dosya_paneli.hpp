// The remote file panel along the right edge of the viewer window: one remote folder
// at a time, going up, opening folders by double click, selecting rows, asking for
// downloads and starting uploads into the folder shown.
//
// The panel never talks to the host: the window hands it the listings that arrive,
// draws it, passes it the clicks in its area and carries out its `Istek`. Paths are
// the host's, as text; slash and backslash both separate, and drive prefixes such as
// "C:" are understood. A listing keeps at most `OGE_SINIRI` entries, and only the
// rows that fit are drawn, so a huge folder neither stalls the window nor grows
// without bound. Window thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/dosya.hpp"
#include "cekirdek/dosya_teklif.hpp"
#include "pencere/tuval.hpp"
#include "pencere/katman_yazisi.hpp"

namespace pelovard::pencere::dosya_paneli {

using arac_cubugu::Alan;
using Saat = std::chrono::steady_clock;

struct IstekTurleri {
  struct Listele {
    std::string yol;
    bool operator==(const Listele&) const = default;
  };
  struct Indir {
    std::vector<std::string> yollar;
    bool operator==(const Indir&) const = default;
  };
  struct Yukle {
    std::string hedef;
    bool klasor = false;  // folders are chosen, not files
    bool operator==(const Yukle&) const = default;
  };
  struct Kapat {
    bool operator==(const Kapat&) const = default;
  };
};

// What a click asks the window to do.
struct Istek : IstekTurleri,
               std::variant<IstekTurleri::Listele, IstekTurleri::Indir, IstekTurleri::Yukle, IstekTurleri::Kapat> {
  using variant::variant;
};

// Entries kept of one listing, the most a host lists; the rest are dropped and
// counted in `atlanan`.
inline constexpr std::size_t OGE_SINIRI = cekirdek::dosya::en_cok_dizin_ogesi;
// Two clicks on the same row closer than this open it.
inline constexpr std::chrono::milliseconds CIFT_TIK{450};

struct Panel {
  std::string yol;  // the folder shown; empty is the host's top level (its drives)
  std::vector<cekirdek::dosya::DizinOgesi> ogeler;
  std::vector<std::pair<std::string_view, Alan>> dugmeler;  // "kapat", "yukari", "indir", "yukle", "klasor"
  std::optional<std::string> hata;
  std::optional<std::string> bilgi;
  std::optional<std::pair<std::size_t, Saat::time_point>> son_tik;
  std::set<std::size_t> secili;
  std::size_t ilk_satir = 0;
  Alan alan;
  double liste_ust = 0;
  std::size_t gorunen_satir = 0;
  bool gorunur = false;
  bool yukleniyor = false;
  std::size_t atlanan = 0;  // entries of the shown listing beyond OGE_SINIRI

  Istek ac();
  void dizin_geldi(std::string yeni_yol, std::vector<cekirdek::dosya::DizinOgesi> yeni_ogeler,
                   std::optional<std::string> yeni_hata);
  void ciz(std::span<std::uint32_t> piksel, std::size_t w, std::size_t h, const arac_cubugu::Yazi& yazi, double ust,
           double s);
  std::optional<Istek> tikla(bool ekle, double x, double y, double s, Saat::time_point simdi = Saat::now());
  // Scrolls by whole rows (negative up), kept between the first row and the row at
  // which the last `gorunen_satir` rows show.
  void kaydir(long satir);
  std::size_t en_son_ilk_satir() const;
};

// "05.03.2024" at UTC+3, empty for 0; constant time for every value.
std::string tarih(std::uint64_t zaman);
// The folder path joined with a name, with the host's separator.
std::string birlestir(std::string_view klasor, std::string_view ad);
// The folder above a path; empty is the top level.
std::string ust_klasor(std::string_view yol);

}  // namespace pelovard::pencere::dosya_paneli
