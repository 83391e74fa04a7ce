// Everything below the top bar: the notifications panel (the session strip, the error
// and the information notice) and the current view's page; the history view with its
// plain rows; the banners of the connect page.
//
// GUI thread only: painters read the state, change their own fields and queue actions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/durum/son.hpp"
#include "arayuz/gorunumler/izinler.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"
#include "cekirdek/kesif.hpp"

namespace cekirdek::dosya {
struct AktarimDurumu;
}

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::gorunumler {

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

// The error and information notices as one band: its height (0 when there is none), and
// the band drawn at `p`, `en` wide (the cursor stays). Each page gives the band a place of
// its own between what it scrolls and what it keeps at its bottom, so that a notice covers
// nothing and moves nothing; a page that gives it none (a card, an empty list, whose
// bottom is empty) gets it over its bottom edge.
float notlar_boyu(const Arayuz& a);
void notlar(Arayuz& a, Kit& kit, const Renkler& r, ImVec2 p, float en);

// ---- Session strip

// Whole seconds since `ilk` (0 when absent or in the future).
std::uint64_t gecen_saniye(std::optional<AnSaat::time_point> ilk, AnSaat::time_point simdi);
// "mm:ss", the minutes not limited to 59.
std::string sure_metni(std::uint64_t saniye);
// "↓ {} geliyor · %{}" for an unfinished incoming transfer, else "↑ {} karşıya gidiyor ·
// %{}" for an unfinished outgoing one, else nothing.
std::optional<std::string> aktarim_metni(const cekirdek::dosya::AktarimDurumu& d);

// ---- History

// The address part of a socket address as text (IPv6 without brackets).
std::string ip_metni(const cekirdek::kesif::Adres& adres);

void gecmis(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

enum class Nokta : std::uint8_t { Yok, Cevrimici, Kapali };
// One row of a list, `en` (0: the available width) × 40; true when clicked. `anahtar` is
// the row's id.
bool basit_satir(std::string_view anahtar, const Renkler& r, std::string_view baslik, std::string_view alt,
                 std::optional<std::string_view> sag, Nokta nokta, float en = 0);

// Queues the connection to a recent record: through the first book entry of the same
// address and kind, else to its target under its name.
void son_baglan(const Arayuz& a, const SonBaglanti& s, std::vector<Eylem>& ey);

// ---- Banners

enum class SeritDugmesi : std::uint8_t { Guncelle, IndirVeKur, YenidenDene, Kapat, Kur };
enum class SeritRengi : std::uint8_t { Vurgu, Kirmizi, Yesil, Amber };
struct Serit {
  SeritRengi renk = SeritRengi::Vurgu;
  std::string baslik, alt;
  // Right to left, as laid out.
  std::vector<SeritDugmesi> dugmeler;
  bool donen = false;
  bool operator==(const Serit&) const = default;
};
// The banners of this frame, in order: the update (or newer-file) banner, the install
// banner, the permission banner. `ornek` is PELOVARD_ORNEK when set.
std::vector<Serit> seritler(const Arayuz& a, std::optional<std::string_view> ornek, Izinler izin);

// Draws the banners and carries out their buttons.
void serit_alani(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);
// The coloured button of the banners: bold 13.5 white on `dolgu`, radius 8, at least 72 × 32.
tema::Dugme renkli_dugme(std::string_view yazi, Renk dolgu);

}  // namespace pelovard::arayuz::gorunumler
