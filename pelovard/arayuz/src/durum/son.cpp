/*
 * Keeps the recent connections and the frequently used targets as two JSON files in a given
 * folder. Reading goes from the file's text through a parser to the value, and a file that is
 * absent or does not parse gives an empty value instead of an error. Writing turns the whole value
 * into text and replaces the file atomically. Adding a row changes the list in memory only, so the
 * caller has to write it afterwards for the change to last.
 */
#include "arayuz/durum/son.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "cekirdek/disk.hpp"
#include "goruntuleyici/hedef.hpp"
#include "temel/kati_json.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz {

namespace {

using Sirali = nlohmann::ordered_json;
// The recents may hold host names a peer reported: readable only by this user.
constexpr mode_t dosya_kipi = 0600;

// The indexes passed to `metin`, `ham`, `u32` and `u64` are positions in the name list given to
// `ac`, so reordering that list means renumbering the calls. `numara` may be absent or null and
// then stays unset; an absent `tur` keeps the default of `SonBaglanti`.
cekirdek::Sonuc<SonBaglanti> kayit_oku(const json::Deger& d) {
  auto k = json::Kayit::ac(d, {"hedef", "ad", "numara", "zaman", "tur"}, "struct SonBaglanti");
  if (!k) return cekirdek::hata(k.error());
  SonBaglanti s;
  auto hedef = k->metin(0);
  if (!hedef) return cekirdek::hata(hedef.error());
  s.hedef = std::move(*hedef);
  auto ad = k->metin(1);
  if (!ad) return cekirdek::hata(ad.error());
  s.ad = std::move(*ad);
  if (const auto* n = k->ham(2); n && !n->is_null()) {
    auto numara = k->u32(2);
    if (!numara) return cekirdek::hata(numara.error());
    s.numara = *numara;
  }
  auto zaman = k->u64(3);
  if (!zaman) return cekirdek::hata(zaman.error());
  s.zaman = *zaman;
  if (const auto* t = k->ham(4)) {
    auto tur = defter::tur_oku(*t);
    if (!tur) return cekirdek::hata("{} for field `tur`", tur.error().mesaj);
    s.tur = *tur;
  }
  return s;
}

// A failed read and a read without content both give nullopt, so the callers treat them alike.
std::optional<std::string> dosya_metni(const std::filesystem::path& yol) {
  auto b = sistem::dosya_oku(yol);
  if (!b || !*b) return std::nullopt;
  return std::string((*b)->begin(), (*b)->end());
}

}  // namespace

void son_listeye_ekle(std::vector<SonBaglanti>& liste, SonBaglanti yeni) {
  // One row per computer among its names (its number and aliases); an address is
  // another way in, and reaching the computer by it leaves the row of the name
  // (a book entry's) in place, and the other way round.
  const bool adresle = goruntuleyici::ip_hedefi(yeni.hedef).has_value();
  std::erase_if(liste, [&](const SonBaglanti& s) {
    return s.hedef == yeni.hedef ||
           (yeni.numara && s.numara == yeni.numara && goruntuleyici::ip_hedefi(s.hedef).has_value() == adresle);
  });
  // `yeni` is moved only after the lambda above has finished reading it. The newest row goes in
  // front, so the cut at the limit drops the oldest.
  liste.insert(liste.begin(), std::move(yeni));
  if (liste.size() > son_siniri) liste.resize(son_siniri);
}

// Compares the address text exactly and keeps the list's order, so with the newest in front the
// limit leaves the latest rows.
std::vector<SonBaglanti> kayit_gecmisi(const std::vector<SonBaglanti>& liste, std::string_view adres, defter::Tur tur) {
  std::vector<SonBaglanti> v;
  for (const auto& s : liste) {
    if (v.size() == kayit_gecmisi_siniri) break;
    if (s.hedef == adres && s.tur == tur) v.push_back(s);
  }
  return v;
}

std::string son_metni(const std::vector<SonBaglanti>& liste) {
  Sirali dizi = Sirali::array();
  for (const auto& s : liste) {
    Sirali o = Sirali::object();
    o["hedef"] = s.hedef;
    o["ad"] = s.ad;
    // An unset number is written as null, which `kayit_oku` reads back as unset.
    o["numara"] = s.numara ? Sirali(*s.numara) : Sirali(nullptr);
    o["zaman"] = s.zaman;
    o["tur"] = std::string(defter::tur_adi(s.tur));
    dizi.push_back(std::move(o));
  }
  // Names come from peers: bytes that are not UTF-8 are replaced rather than refused.
  return dizi.dump(2, ' ', false, Sirali::error_handler_t::replace);
}

// One bad row fails the whole text; the rows read before it are discarded.
cekirdek::Sonuc<std::vector<SonBaglanti>> son_coz(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  if (!d->is_array()) return cekirdek::hata("invalid type: {}, expected a sequence", json::tur_adi(*d));
  std::vector<SonBaglanti> v;
  for (const auto& e : *d) {
    auto s = kayit_oku(e);
    if (!s) return cekirdek::hata(s.error());
    v.push_back(std::move(*s));
  }
  return v;
}

std::string sik_metni(const SikKullanilanlar& sik) {
  Sirali dizi = Sirali::array();
  for (const auto& k : sik) dizi.push_back(k);
  // An indent of -1 puts the whole array on one line.
  return dizi.dump(-1, ' ', false, Sirali::error_handler_t::replace);
}

cekirdek::Sonuc<SikKullanilanlar> sik_coz(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  if (!d->is_array()) return cekirdek::hata("invalid type: {}, expected a sequence", json::tur_adi(*d));
  SikKullanilanlar s;
  for (const auto& e : *d) {
    if (!e.is_string()) return cekirdek::hata("invalid type: {}, expected a string", json::tur_adi(e));
    s.insert(e.get<std::string>());
  }
  return s;
}

std::vector<SonBaglanti> son_oku(const std::filesystem::path& klasor) {
  const auto m = dosya_metni(klasor / son_dosyasi);
  if (!m) return {};
  auto v = son_coz(*m);
  return v ? std::move(*v) : std::vector<SonBaglanti>{};
}

SikKullanilanlar sik_oku(const std::filesystem::path& klasor) {
  const auto m = dosya_metni(klasor / sik_dosyasi);
  if (!m) return {};
  auto s = sik_coz(*m);
  return s ? std::move(*s) : SikKullanilanlar{};
}

cekirdek::Sonuc<void> son_yaz(const std::filesystem::path& klasor, const std::vector<SonBaglanti>& liste) {
  return cekirdek::disk::atomik_yaz(klasor / son_dosyasi, son_metni(liste), dosya_kipi);
}

cekirdek::Sonuc<void> sik_yaz(const std::filesystem::path& klasor, const SikKullanilanlar& sik) {
  return cekirdek::disk::atomik_yaz(klasor / sik_dosyasi, sik_metni(sik), dosya_kipi);
}

}  // namespace pelovard::arayuz
