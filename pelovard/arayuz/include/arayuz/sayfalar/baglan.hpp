// The connect page: the heading, the target box with its suggestions, the running
// sessions and the banners above; this computer's card and the shortcut cards in the
// strip below. The box's decisions (which suggestions, in which order, what a choice
// connects to) are pure functions here so that they are tested as tables.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/durum/son.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"
#include "defter/defter.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::baglan {

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

// ---- Page geometry (from the width at the start of the frame)

float alt_boyu(float en);     // the bottom strip: 178, 150 below 560
float ust_boslugu(float en);  // space above the heading: 40, 22 below 600
float sutun_eni(float en);    // the target column: en − 72 within 420..760

// ---- This computer's card and the shortcut cards

// "ID: {}\nŞifre: {}" with the number and the temporary password while a host runs, "ID:
// {}" without one, nothing while the number is unknown.
std::optional<std::string> kopya_metni(const Arayuz& a);
inline constexpr std::string_view kopya_anahtari = "baglanti";
// "Kopyalandı ✓" for 1.5 s after a copy under `anahtar`.
bool kopyalandi_mi(const Arayuz& a, std::string_view anahtar, AnSaat::time_point simdi);

// The online state of an entry for its dot: 0 offline, 1 online, 2 unknown (RDP, SSH,
// not a computer number, no presence known).
std::uint8_t durum(const Arayuz& a, const defter::KayitIcerik& k);

namespace kisayollar {
struct Kart {
  std::string ust_satir;
  std::string ad;
  std::string adres;
  Eylem eylem;
  std::uint8_t durum = 2;
};
struct Bolum {
  std::string baslik;
  Gorunum tumu;
  std::vector<Kart> kartlar;  // empty: the empty-state text
};
// The first of favourites, recent connections and the local network that has cards, at
// most 4 cards.
Bolum sec(const Arayuz& a);
}  // namespace kisayollar

// ---- Target box

struct OneriTurleri {
  struct Hedef {
    std::string metin;
  };
  struct Kayit {
    defter::Kayit kayit;
    std::string sube;
  };
  struct Son {
    SonBaglanti son;
  };
  struct YerelAg {
    std::string ad;
    std::string adres;
    std::uint32_t numara = 0;
  };
};
struct Oneri : OneriTurleri,
               std::variant<OneriTurleri::Hedef, OneriTurleri::Kayit, OneriTurleri::Son, OneriTurleri::YerelAg> {
  using variant::variant;
};

inline constexpr std::size_t kayit_onerisi_siniri = 6;
inline constexpr std::size_t son_onerisi_siniri = 3;
inline constexpr std::size_t oneri_siniri = 8;

// Whether a typed text is offered as a target of its own: a computer number, an alias,
// an IP address, or a host name (with an optional port).
bool hedef_gibi(std::string_view t);
// The suggestions for the trimmed, non-empty text `t`.
std::vector<Oneri> oneriler(const Arayuz& a, std::string_view t);
// The action that connects to a suggestion.
void oneriye_baglan(const Arayuz& a, const Oneri& o, std::vector<Eylem>& ey);

// The box and its pop-up over the available width.
void kutu(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);
// One suggestion row of width `en`; true when clicked.
bool oneri_satiri(const Arayuz& a, const Renkler& r, const Oneri& o, bool secili, float en);

// A title split for highlighting: before, the match, after (character positions of the
// title). No match: everything in `once`.
struct Vurgu {
  std::string once, eslesen, sonra;
  bool operator==(const Vurgu&) const = default;
};
// Finds the first word of `hedef` in `baslik`, both folded one character to one.
Vurgu vurgulu(std::string_view baslik, std::string_view hedef);

}  // namespace pelovard::arayuz::baglan
