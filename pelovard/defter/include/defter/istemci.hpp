// The client of the company's shared address book on the account service. The
// service holds only sealed blobs, ids and key versions; every content is sealed and
// opened on this computer under the company key or a private branch's own key, which
// the local key store (defter_yerel.hpp) keeps once a password has opened them.
//
// All calls block on HTTPS (10 s per request) and are made by one thread at a time:
// the main window holds its client behind a mutex for a whole operation, the terminal
// command owns its own. A key reaches the key store only after the service accepted
// the change that needs it (or the password proved right), so a refused or failed
// request leaves the store as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"
#include "defter/csv.hpp"
#include "defter/defter.hpp"
#include "defter/kasa.hpp"
#include "temel/kati_json.hpp"

namespace pelovard::defter {

// A key and the version the service knows it by.
using SurumluKasaAnahtari = std::pair<std::int64_t, kasa::Anahtar>;

struct Kisi {
  std::string id;
  std::string ad;
  bool ben = false;  // the signed-in user
  bool operator==(const Kisi&) const = default;
};

// Bulk imports go out in requests of at most this many rows.
inline constexpr std::size_t toplu_parca = 500;

inline constexpr std::string_view kasa_kurulmadi_metni = "Adres defteri kasası kurulmadı";
inline constexpr std::string_view kasa_sifresi_girin_metni = "Adres defterini açmak için kasa şifresini girin";
inline constexpr std::string_view sube_kilitli_metni = "Bu şube kilitli; şube şifresini girin";

class Istemci {
 public:
  std::string cihaz;     // lower-case hex of this device's public key
  std::string jeton;     // the device token
  std::string firma_id;  // selects the key store's record
  std::optional<Ham> ham;  // the last fetched raw book; the opened book is rebuilt from it

  // Nothing when this computer is not signed in or its record holds no device token.
  static std::optional<Istemci> yeni(std::span<const std::uint8_t, 32> acik);

  // One request under "/vard/" with the device headers; the body (when given) as JSON.
  // The reply must be a JSON document.
  cekirdek::Sonuc<json::Deger> json(std::string_view yontem, std::string_view yol,
                                    const json::Deger* govde = nullptr) const;

  // ---- loading and opening ------------------------------------------------------------
  cekirdek::Sonuc<Defter> yukle();
  // Opens the held raw book with this computer's keys; what cannot be opened becomes an
  // absent name, a skipped entry of a locked private branch, or a count in `kilitli`.
  // Texts are cut to the opened book's bounds (`sinirla`) unless `tam`.
  Defter ac(bool tam = false) const;
  cekirdek::Sonuc<SurumluKasaAnahtari> firma() const;
  // The key that seals a branch's name and entries: its own for a private branch, the
  // company key for anything else.
  cekirdek::Sonuc<SurumluKasaAnahtari> grup_anahtari(const std::optional<std::string>& grup_id) const;
  cekirdek::Sonuc<std::vector<Kisi>> kisiler() const;
  // Computers of the company's device management not yet in the book, as import rows,
  // and the number the service reported.
  cekirdek::Sonuc<std::pair<std::vector<CsvSatiri>, std::size_t>> mdm_bilgisayarlari() const;

  // ---- changes ------------------------------------------------------------------------
  cekirdek::Sonuc<void> kayit_kaydet(const std::optional<std::string>& id, const std::optional<std::string>& grup_id,
                                     const KayitIcerik& icerik) const;
  cekirdek::Sonuc<std::string> grup_kaydet(const std::optional<std::string>& id, std::string_view ad) const;
  // True when a new entry was made, false when an existing one got the password.
  cekirdek::Sonuc<bool> sifre_kaydet(std::string_view hedef, std::string_view ad, std::string_view sifre);
  cekirdek::Sonuc<void> etiketleri_kaydet(const std::vector<Etiket>& etiketler);
  // Rows go into their branch by name (created as shared branches when missing), each
  // sealed under its branch's key, in requests of at most `toplu_parca` rows per key.
  cekirdek::Sonuc<std::uint64_t> toplu_ekle(const std::vector<CsvSatiri>& satirlar);
  cekirdek::Sonuc<void> kayit_sil(std::string_view id) const;
  cekirdek::Sonuc<void> grup_sil(std::string_view id) const;
  cekirdek::Sonuc<std::string> ad_ver(std::string_view ad, std::uint32_t numara) const;

  // ---- the vault and private branches -------------------------------------------------
  cekirdek::Sonuc<void> kasa_ac(std::string_view sifre) const;
  cekirdek::Sonuc<void> grup_ac(std::string_view grup_id, std::string_view sifre) const;
  // Sets up the company vault or changes its password, re-sealing every shared name
  // and entry under the new key.
  cekirdek::Sonuc<void> kasa_kur(std::string_view sifre);
  cekirdek::Sonuc<std::string> ozel_grup_ekle(std::string_view ad, std::string_view sifre,
                                              const std::vector<std::string>& kisiler) const;
  cekirdek::Sonuc<void> grup_kasa_degistir(std::string_view grup_id, std::string_view sifre,
                                           const std::vector<std::string>& kisiler) const;

 private:
  const HamGrup* ham_grup(std::string_view id) const;
};

}  // namespace pelovard::defter
