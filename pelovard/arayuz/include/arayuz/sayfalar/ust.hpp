// The top bar: brand mark, tabs, connection status, theme and account menus.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::ust {

inline constexpr float bar_boyu = 58;

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

// The selected tab of a view (0 "Bağlan", 1 "Adres defteri", 2 "Geçmiş", 3 "Ayarlar").
int secili_sekme(const Gorunum& g);
// The view a click on a tab goes to.
Gorunum sekme_hedefi(const Arayuz& a, int sekme);

// The connection status: the dot's colour, the text and the hover text.
enum class Nokta : std::uint8_t { Kirmizi, Yesil, Vurgu };
struct Durum {
  Nokta nokta = Nokta::Yesil;
  std::string metin;
  std::optional<std::string> ipucu;
  bool operator==(const Durum&) const = default;
};
// None while no host runs (the caller then shows the start error, if any).
std::optional<Durum> durum(const Arayuz& a);

}  // namespace pelovard::arayuz::ust
