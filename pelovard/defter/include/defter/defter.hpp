// The address book's records: the plaintexts sealed into the service's blobs
// (entry, branch, meta), the raw book the service returns, the opened book the
// window works with and the record of the local key store. Each stored record
// declares its fields once; strict reading and compact writing in declaration
// order come from that list (json_kaydi.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cekirdek/hata.hpp"
#include "defter/kasa.hpp"
#include "temel/json_kaydi.hpp"
#include "temel/kati_json.hpp"

namespace pelovard::defter {

using Yazi = nlohmann::ordered_json;

// The connection kind of an entry; shown as "PV", "RDP" and "SSH".
enum class Tur { Vard, Rdp, Ssh };
enum class Renk { Mavi, Yesil, Sari, Kirmizi, Mor, Gri };

std::string_view tur_adi(Tur t);
// The short code lists and rows show: "PV", "RDP" or "SSH".
std::string_view tur_kodu(Tur t);
std::string_view renk_adi(Renk r);
cekirdek::Sonuc<Tur> tur_oku(const json::Deger& d);
cekirdek::Sonuc<Renk> renk_oku(const json::Deger& d);

struct Etiket {
  std::string ad;
  Renk renk = Renk::Mavi;

  CEKIRDEK_KAYIT(Etiket, ad, renk);
};

struct KayitIcerik {
  Tur tur = Tur::Vard;
  std::string ad;
  std::string adres;  // computer number, alias, host name or address
  std::optional<std::uint16_t> port;
  std::optional<std::string> kullanici;
  std::vector<std::string> etiketler;  // names of book tags
  std::optional<std::string> sifre;    // connection password kept in the company book
  std::optional<std::string> not_;     // "not" in JSON

  // Entries written before tags existed have none.
  static constexpr std::array<std::string_view, 1> eksikse_varsayilan = {"etiketler"};

  CEKIRDEK_KAYIT(KayitIcerik, tur, ad, adres, port, kullanici, etiketler, sifre, not_);
};

struct GrupIcerik {
  std::string ad;

  CEKIRDEK_KAYIT(GrupIcerik, ad);
};

struct Meta {
  std::vector<Etiket> etiketler;  // book-wide, in display order

  CEKIRDEK_KAYIT(Meta, etiketler);
};

// The raw book as the service sends it; member names are the service's.

// The own vault of a private branch.
struct Ozel {
  bool sahip = false;
  std::optional<std::vector<std::string>> kisiler;
  std::string salt;
  kasa::Kdf kdf;
  std::string wrappedKey;

  CEKIRDEK_KAYIT(Ozel, sahip, kisiler, salt, kdf, wrappedKey);
};

struct HamKasa {
  std::string salt;
  kasa::Kdf kdf;
  std::string wrappedKey;
  std::int64_t keyVersion = 0;
  std::optional<std::string> metaBlob;

  CEKIRDEK_KAYIT(HamKasa, salt, kdf, wrappedKey, keyVersion, metaBlob);
};

struct HamGrup {
  std::string id;
  std::string blob;
  std::int64_t keyVersion = 0;
  std::optional<Ozel> ozel;

  CEKIRDEK_KAYIT(HamGrup, id, blob, keyVersion, ozel);
};

struct HamKayit {
  std::string id;
  std::optional<std::string> groupId;  // absent: outside every branch
  std::string blob;

  CEKIRDEK_KAYIT(HamKayit, id, groupId, blob);
};

struct Ham {
  std::optional<HamKasa> kasa;  // absent until a vault is set up
  bool kasaYonetebilir = false;
  std::vector<HamGrup> gruplar;
  std::vector<HamKayit> kayitlar;

  CEKIRDEK_KAYIT(Ham, kasa, kasaYonetebilir, gruplar, kayitlar);
};

// A key of the local store: its version and the Base64 text of its 32 bytes.
using SurumluAnahtar = std::pair<std::int64_t, std::string>;

struct Anahtarlar {
  std::optional<std::string> firma_id;
  std::optional<SurumluAnahtar> firma;
  std::map<std::string, SurumluAnahtar> gruplar;  // private branch id -> key

  CEKIRDEK_KAYIT(Anahtarlar, firma_id, firma, gruplar);
};

// The opened book; never stored.
struct Grup {
  std::string id;
  std::optional<std::string> ad;  // absent while the branch's key is missing
  std::int64_t anahtar_surumu = 0;
  std::optional<Ozel> ozel;       // present for a private branch

  bool operator==(const Grup&) const = default;
};

struct Kayit {
  std::string id;
  KayitIcerik icerik;
  std::optional<std::string> grup_id;

  bool operator==(const Kayit&) const = default;
};

struct KasaDurumu {
  bool kurulu = false;
  bool yonetebilir = false;
  bool acik = false;

  bool operator==(const KasaDurumu&) const = default;
};

struct Defter {
  std::vector<Grup> gruplar;
  std::vector<Kayit> kayitlar;
  std::vector<Etiket> etiketler;
  std::uint32_t kilitli = 0;  // entries that could not be opened
  KasaDurumu kasa;

  // The branch's name, or "Şubesiz" (no id, unknown id, locked branch).
  std::string grup_adi(const std::optional<std::string>& id) const;
  bool operator==(const Defter&) const = default;
};

// The tags of a newly set-up vault.
std::vector<Etiket> varsayilan_etiketler();

// What the opened book holds of each text: anyone who may write the shared book could
// otherwise make every window that shows an entry clean and lay out megabytes per
// frame. Longer texts are cut (at a character, with "…") when the book is opened; the
// stored records are left as they are.
inline constexpr std::size_t azami_ad = 256;         // characters: names, addresses, users
inline constexpr std::size_t azami_etiket_adi = 64;  // characters
inline constexpr std::size_t azami_etiket = 64;      // tags of one entry, and of the book
inline constexpr std::size_t azami_not = 4096;       // bytes
// `metin` cut to at most `karakter` characters and `bayt` bytes.
std::string sinirla(std::string metin, std::size_t karakter, std::size_t bayt = SIZE_MAX);
void sinirla(KayitIcerik& k);

// Reads a whole text as one record; errors name the reader's problem and where.
template <class T>
cekirdek::Sonuc<T> metinden(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  auto k = json::kayit_oku<T>(*d);
  if (!k) return cekirdek::hata("{}{}", k.error().mesaj, kasa::son_konum(metin));
  return k;
}

template <class T>
std::string metne(const T& kayit) {
  return json::deger_yaz(kayit).dump(-1, ' ', false, Yazi::error_handler_t::replace);
}

}  // namespace pelovard::defter

namespace pelovard::json {

template <>
struct Cevirici<defter::Tur> {
  static cekirdek::Sonuc<defter::Tur> oku(const Deger& d) { return defter::tur_oku(d); }
  static Yazi yaz(defter::Tur t) { return defter::tur_adi(t); }
};

template <>
struct Cevirici<defter::Renk> {
  static cekirdek::Sonuc<defter::Renk> oku(const Deger& d) { return defter::renk_oku(d); }
  static Yazi yaz(defter::Renk r) { return defter::renk_adi(r); }
};

// A stored key: a two-element array [version, Base64 text].
template <>
struct Cevirici<defter::SurumluAnahtar> {
  static cekirdek::Sonuc<defter::SurumluAnahtar> oku(const Deger& d);
  static Yazi yaz(const defter::SurumluAnahtar& a) { return Yazi::array({a.first, a.second}); }
};

}  // namespace pelovard::json
