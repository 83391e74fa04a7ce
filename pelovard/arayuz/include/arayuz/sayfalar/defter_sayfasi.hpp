// The address-book page: the status card while the book is absent or locked; once it
// is open, the sidebar (views, own and shared computers, branches, this computer's
// card), the centre column (toolbar, chips, header, entry list) and, on wide windows,
// the detail panel of the selected entry.
//
// GUI thread only, inside the frame. The painters read `Arayuz`, change only the fields
// that belong to the page (search text, chosen tag, selection, password fields) and
// queue everything else as `Eylem`s. They never wait on the disk or the network: every
// list and count is computed from the loaded book in memory. Text that comes from the
// shared book or the sharing service goes through `gorunur_metin` before it is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::defter_sayfasi {

// ---- Painters (draw into the current window)

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);
// The sidebar body: views, own and shared computers, branches.
void yan(Arayuz& a, const Renkler& r, const defter::Defter& d, std::vector<Eylem>& ey);
// A section heading (Turkish upper case) with an optional add button; true in the frame
// the button is clicked.
bool bolum_basligi(const Renkler& r, std::string_view baslik, std::optional<std::string_view> dugme = std::nullopt);
// One sidebar item, full width × 31.
tema::Yanit oge(const Renkler& r, std::string_view anahtar, std::optional<Renk> nokta, std::string_view etiket,
                std::string_view sayi, bool secili, bool kilitli);
// The contents of a branch's menu (inside an open pop-up).
void sube_menusu(std::string_view grup_id, std::string_view ad, const defter::Grup& grup, std::vector<Eylem>& ey);
// Own computers and computers shared with the user, between views and branches.
void bilgisayarlarim(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey);
// The centre column: toolbar, header, list.
void orta(Arayuz& a, const Renkler& r, const defter::Defter& d, std::vector<Eylem>& ey);
// The status card for a book that is absent, not set up or locked.
void durum_karti(Arayuz& a, const Renkler& r, float en, std::vector<Eylem>& ey);
// The detail content of one entry.
void detay(Arayuz& a, const Renkler& r, const defter::Defter& d, const defter::Kayit& k, std::vector<Eylem>& ey);
// The toolbar over the list: search, "+ Bilgisayar", the "more" menu, the tag chips.
void arac_cubugu(Arayuz& a, const Renkler& r, const defter::Defter& d, const std::vector<const defter::Kayit*>& liste,
                 std::vector<Eylem>& ey);
// The small this-computer card of the sidebar (content only; the caller frames it).
void bu_bilgisayar_kucuk(Arayuz& a, const Renkler& r, float en, std::vector<Eylem>& ey);
// The padlock beside locked private branches, for the reference point (x, y).
void kilit_simgesi(ImDrawList* boya, float x, float y, Renk renk);

// ---- Decisions (pure, tested as tables)

// What the page shows.
enum class SayfaDurumu : std::uint8_t { GirisYok, Yukleniyor, Kurulmamis, Kilitli, Acik };
SayfaDurumu sayfa_durumu(const Arayuz& a);

inline constexpr float yan_eni = 244, detay_eni = 318, detay_esigi = 1060;
inline bool detay_gorunur(float W) {
  return W >= detay_esigi;
}

struct ListeGeometrisi {
  bool genis = false;
  float A = 0, B = 0, C = 0;  // name column width, tag column start, time column start
  bool etiket_sutunu = false, zaman_sutunu = false;
};
ListeGeometrisi liste_geometrisi(float W);

// Turkish upper case of a heading: "i" → "İ", then the Unicode upper-case mapping.
std::string turkce_buyuk(std::string_view metin);

// "Kur" of the set-up card: at least 10 characters, equal to the repetition, no job.
bool kur_etkin(std::string_view sifre, std::string_view tekrar, bool mesgul);

// "Pelo Vard", "Uzak Masaüstü · {}", "Uzak Masaüstü", "SSH".
std::string tur_adi(const defter::Kayit& k);
// The address column: "{}:{}" for RDP and SSH off their default ports, else the address.
std::string adres_metni(const defter::KayitIcerik& k);

// The listed entries of a view, in book order, as pointers into the book.
struct GorunumKayitlari {
  std::string baslik;
  std::vector<const defter::Kayit*> kayitlar;
  bool gruplu = false;
};
GorunumKayitlari gorunum_kayitlari(const Gorunum& g, const defter::Defter& d, const Arayuz& a);
// The tag filter (byte-exact), then the search (`gorunumler::eslesir`).
void suz(std::vector<const defter::Kayit*>& v, const defter::Defter& d, const std::optional<std::string>& etiket,
         std::string_view arama);
// Grouped views: stable sort by the position of the entry's branch in the book; entries
// without a branch, or with an unknown one, last.
void grupla(std::vector<const defter::Kayit*>& v, const defter::Defter& d);
// The chip names: every tag of the entries, byte-sorted, without repeats; all of them
// (the toolbar draws the first `cip_siniri`).
inline constexpr std::size_t cip_siniri = 12;
std::vector<std::string_view> etiket_adlari(const std::vector<const defter::Kayit*>& v);
// The colour of a tag name: the first book tag equal to it ignoring ASCII case, else grey.
defter::Renk etiket_rengi(const defter::Defter& d, std::string_view ad);
// The sidebar counts of the views and branches, over the whole book.
struct Sayilar {
  std::size_t tum = 0, sik = 0, cevrimici = 0, subesiz = 0;
  std::vector<std::pair<std::size_t, std::size_t>> gruplar;  // online, all; in book order
};
Sayilar sayilar(const Arayuz& a, const defter::Defter& d);
// The selection after keys and repair: the index to select in `v`, or none to keep.
// `asagi`/`yukari` are the arrow presses of this frame.
std::optional<std::size_t> secim(const std::vector<const defter::Kayit*>& v, const std::optional<std::string>& secili,
                                 bool asagi, bool yukari);

}  // namespace pelovard::arayuz::defter_sayfasi
