// The address book's records: the plaintexts sealed into the service's blobs
// (entry, branch, meta), the raw book the service returns, the opened book the
// window works with and the record of the local key store. Records are read
// strictly (see kati_json.hpp) and written compactly with their fields in
// declaration order, an absent optional value written as null.
#pragma once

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

  static cekirdek::Sonuc<Etiket> oku(const json::Deger& d);
  bool operator==(const Etiket&) const = default;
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

  static cekirdek::Sonuc<KayitIcerik> oku(const json::Deger& d);
  bool operator==(const KayitIcerik&) const = default;
};

struct GrupIcerik {
  std::string ad;

  static cekirdek::Sonuc<GrupIcerik> oku(const json::Deger& d);
  bool operator==(const GrupIcerik&) const = default;
};

struct Meta {
  std::vector<Etiket> etiketler;  // book-wide, in display order

  static cekirdek::Sonuc<Meta> oku(const json::Deger& d);
  bool operator==(const Meta&) const = default;
};

// The raw book as the service sends it; member names are the service's.

// The own vault of a private branch.
struct Ozel {
  bool sahip = false;
  std::optional<std::vector<std::string>> kisiler;
  std::string salt;
  kasa::Kdf kdf;
  std::string wrappedKey;

  static cekirdek::Sonuc<Ozel> oku(const json::Deger& d);
  bool operator==(const Ozel&) const = default;
};

struct HamKasa {
  std::string salt;
  kasa::Kdf kdf;
  std::string wrappedKey;
  std::int64_t keyVersion = 0;
  std::optional<std::string> metaBlob;

  static cekirdek::Sonuc<HamKasa> oku(const json::Deger& d);
  bool operator==(const HamKasa&) const = default;
};

struct HamGrup {
  std::string id;
  std::string blob;
  std::int64_t keyVersion = 0;
  std::optional<Ozel> ozel;

  static cekirdek::Sonuc<HamGrup> oku(const json::Deger& d);
  bool operator==(const HamGrup&) const = default;
};

struct HamKayit {
  std::string id;
  std::optional<std::string> groupId;  // absent: outside every branch
  std::string blob;

  static cekirdek::Sonuc<HamKayit> oku(const json::Deger& d);
  bool operator==(const HamKayit&) const = default;
};

struct Ham {
  std::optional<HamKasa> kasa;  // absent until a vault is set up
  bool kasaYonetebilir = false;
  std::vector<HamGrup> gruplar;
  std::vector<HamKayit> kayitlar;

  static cekirdek::Sonuc<Ham> oku(const json::Deger& d);
  bool operator==(const Ham&) const = default;
};

// A key of the local store: its version and the Base64 text of its 32 bytes.
using SurumluAnahtar = std::pair<std::int64_t, std::string>;

struct Anahtarlar {
  std::optional<std::string> firma_id;
  std::optional<SurumluAnahtar> firma;
  std::map<std::string, SurumluAnahtar> gruplar;  // private branch id -> key

  static cekirdek::Sonuc<Anahtarlar> oku(const json::Deger& d);
  bool operator==(const Anahtarlar&) const = default;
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

Yazi json_yaz(const Etiket& e);
Yazi json_yaz(const KayitIcerik& k);
Yazi json_yaz(const GrupIcerik& g);
Yazi json_yaz(const Meta& m);
Yazi json_yaz(const Ozel& o);
Yazi json_yaz(const HamKasa& k);
Yazi json_yaz(const HamGrup& g);
Yazi json_yaz(const HamKayit& k);
Yazi json_yaz(const Ham& h);
Yazi json_yaz(const Anahtarlar& a);

// Reads a whole text as one record; errors name the reader's problem and where.
template <class T>
cekirdek::Sonuc<T> metinden(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return std::unexpected(d.error());
  auto k = T::oku(*d);
  if (!k) return cekirdek::hata("{}{}", k.error().mesaj, kasa::son_konum(metin));
  return k;
}

template <class T>
std::string metne(const T& kayit) {
  return json_yaz(kayit).dump(-1, ' ', false, Yazi::error_handler_t::replace);
}

}  // namespace pelovard::defter
