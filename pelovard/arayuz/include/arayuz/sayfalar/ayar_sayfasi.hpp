// The settings page: seven sections listed on the left, the chosen one on the right,
// and the host settings ("ayarlar.json") edited through a working copy that is applied
// only by "Değişiklikleri kaydet", which saves and starts the program again.
//
// GUI thread only. What the rows show from files (the saved settings, the company
// policy, the count of saved passwords, the display name) comes from `Yerel`'s caches,
// which read again only when the file behind them changed, so drawing a frame never
// costs a key-store round trip or a process start.
#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"
#include "host/ayarlar.hpp"
#include "host/host.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::ayar_sayfasi {

struct Bolum {
  std::string_view baslik, alt_baslik;
};
// The sections; the position is the section index used everywhere on the page.
inline constexpr std::size_t hesap_bolumu = 5;
extern const std::array<Bolum, 7> BOLUMLER;

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

// The selected section as the current window's memory holds it under "ayar_sekme";
// 0 when absent or out of range.
std::size_t secili_bolum();

// ---- Cached reads and the page's ways out

// What identifies one version of a file without reading it: a rename or a rewrite
// changes the inode, the time or the size.
struct DosyaIzi {
  bool var = false;
  std::uint64_t aygit = 0, inode = 0, boyut = 0;
  std::int64_t zaman_ns = 0;
  bool operator==(const DosyaIzi&) const = default;
};
DosyaIzi dosya_izi(const std::filesystem::path& yol);

// A value computed from files, computed again only when one of their traces changed.
// The traces are taken after computing, since the computation may write what it reads
// (the display name creates a missing identity file).
template <class T>
class Onbellek {
 public:
  template <class I, class F>
  const T& al(I&& izler, F&& hesapla) {
    if (!deger_ || izler() != izler_) {
      deger_ = std::forward<F>(hesapla)();
      izler_ = izler();
    }
    return *deger_;
  }
  void unut() { deger_.reset(); }

 private:
  std::optional<T> deger_;
  std::vector<DosyaIzi> izler_;
};

struct Yerel {
  // The costly reads behind the caches (tests count them).
  std::function<host::ayarlar::Ayarlar()> ayar_oku = [] { return host::ayarlar::oku(); };
  std::function<std::optional<host::MdmAyari>()> mdm_oku = [] { return host::mdm_ayari(); };
  std::function<std::size_t()> kayitli_sifre_sayisi;
  std::function<std::string()> gorunen_ad;
  // Makes the settings take effect through the window's orderly relaunch
  // (`arayuz::yeniden_ac`); a reason it could not is shown (tests replace it).
  std::function<std::optional<std::string>()> yeniden_ac;
  // Starts a manual update check (`Arayuz::guncellemeleri_denetle`).
  std::function<void(Arayuz&)> guncellemeleri_denetle;

  Onbellek<host::ayarlar::Ayarlar> ayarlar;
  Onbellek<std::optional<host::MdmAyari>> mdm;
  Onbellek<std::size_t> sifre_sayisi;
  Onbellek<std::string> ad;

  Yerel();
};
// The page's state of this window, made on first use.
Yerel& yerel(Arayuz& a);

// ---- Rows and controls

// The device-management locks of one frame.
struct Kilitler {
  bool onay = false, pano = false, dosya = false;
};
Kilitler kilitler(const std::optional<host::MdmAyari>& mdm);

// One control of a row: its size and the painter that draws it with the cursor at its
// top-left corner. A row lays its controls from its right edge leftwards.
struct Kontrol {
  ImVec2 boyut;
  std::function<void()> ciz;
};

// The rows of one card, with a 1-point line between rows.
class Kart {
 public:
  explicit Kart(const Renkler& r) : r_(r) {}
  void satir(std::string_view baslik, std::string_view aciklama, bool kilitli, const std::vector<Kontrol>& kontroller);

 private:
  const Renkler& r_;
  bool ilk_ = true;
};
// Draws one row at the cursor across the available width.
void satir(const Renkler& r, std::string_view baslik, std::string_view aciklama, bool kilitli,
           const std::vector<Kontrol>& kontroller);

// The toggle, 40 × 22 at the cursor; true when clicked (the value has then been flipped).
bool anahtar(const Renkler& r, std::string_view kimlik, bool& deger, bool etkin);
// One step of the knob's travel: linear, 0.12 s from one end to the other.
inline constexpr float anahtar_suresi = 0.12f;
float anahtar_adimi(float t, bool hedef, float saniye);
// The knob's position (0 off, 1 on) of the toggle `kimlik` in the current window, as
// last drawn; none before it was drawn.
std::optional<float> anahtar_konumu(std::string_view kimlik);

// Status text with an optional dot on its left.
Kontrol durum(Renk yazi, Renk nokta, std::string metin, bool noktali);

// The segmented choice: a value and its (value, label) options in display order.
template <class T>
using Secenekler = std::vector<std::pair<T, std::string_view>>;
ImVec2 parcali_boyutu(const std::vector<std::string_view>& etiketler);
// Draws at the cursor; the index of the clicked option, if any.
std::optional<std::size_t> parcali(const Renkler& r, std::string_view kimlik, std::optional<std::size_t> secili,
                                   const std::vector<std::string_view>& etiketler);
// The same over values: the option equal to `deger` is selected, a click writes its value.
template <class T>
Kontrol parcali(const Renkler& r, std::string_view kimlik, T& deger, const Secenekler<T>& secenekler) {
  std::vector<std::string_view> etiketler;
  std::optional<std::size_t> secili;
  for (std::size_t i = 0; i < secenekler.size(); ++i) {
    etiketler.push_back(secenekler[i].second);
    if (secenekler[i].first == deger) secili = i;
  }
  const ImVec2 boyut = parcali_boyutu(etiketler);
  return {boyut, [&r, kimlik, &deger, &secenekler, etiketler, secili] {
            if (auto i = parcali(r, kimlik, secili, etiketler)) deger = secenekler[*i].first;
          }};
}

// A miniature window in the preview rectangle, clipped to [sol, sag].
void tema_karti(ImDrawList* boya, ImVec2 sol_ust, ImVec2 sag_alt, float sol, float sag, bool koyu);

// ---- Texts

// "gg.aa.yyyy" of a Unix time in UTC (proleptic Gregorian calendar).
std::string tarih_metni(std::int64_t unix_saniye);
struct SurumMetinleri {
  std::string baslik, aciklama;
  bool mesgul = false;
};
SurumMetinleri surum_metinleri(const Arayuz& a);

// The card of a section, drawn at the cursor.
void kart(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey, std::size_t bolum,
          host::ayarlar::Ayarlar& taslak, const std::optional<host::MdmAyari>& mdm, bool hizmet_kurulu);

// The spinner of the page, a turning arc of the given size at the cursor.
void donen(Renk renk, float boyut);

}  // namespace pelovard::arayuz::ayar_sayfasi
