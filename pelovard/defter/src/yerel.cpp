/*
 * Keeps two protected files on this computer: the vault keys of one company, and saved connection
 * passwords by target. Both pass through gizli_metin() and gizli_metin_yaz(), which wipe the plain
 * buffers they handle. A file that cannot be read or parsed counts as empty, so callers see a
 * locked vault or no saved password, not an error. A change reads the whole record, edits it and
 * writes it back.
 */
#include "defter/yerel.hpp"

#include <sodium.h>

#include <filesystem>

#include <utf8.h>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/metin.hpp"
#include "defter/csv.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace pelovard::defter {

namespace {

std::filesystem::path anahtar_dosyasi() { return sistem::veri_klasoru() / "defter-anahtarlari.bin"; }
std::filesystem::path sifre_dosyasi() { return sistem::veri_klasoru() / "kayitli-sifreler.bin"; }

// The file's plain bytes, or nothing for any failure; wiped by the caller.
std::optional<std::string> gizli_metin(const std::filesystem::path& yol) {
  auto r = sistem::gizli_oku(yol);
  if (!r || !*r) return std::nullopt;
  std::string s((*r)->veri.begin(), (*r)->veri.end());
  sodium_memzero((*r)->veri.data(), (*r)->veri.size());
  return s;
}

// Wipes the caller's text whether or not the write succeeded, so metin holds only zeros
// afterwards.
cekirdek::Sonuc<void> gizli_metin_yaz(const std::filesystem::path& yol, std::string& metin) {
  auto r = sistem::gizli_yaz(
      yol, std::span(reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size()));
  sodium_memzero(metin.data(), metin.size());
  return r;
}

}  // namespace

Anahtarlar anahtarlar_oku(std::string_view firma_id) {
  auto metin = gizli_metin(anahtar_dosyasi());
  if (!metin) return {};
  auto k = metinden<Anahtarlar>(*metin);
  sodium_memzero(metin->data(), metin->size());
  // The file holds one company's keys. Another company's record reads as empty, and the next
  // anahtarlar_yaz() replaces it.
  if (!k || !k->firma_id || *k->firma_id != firma_id) return {};
  return std::move(*k);
}

void anahtarlar_yaz(std::string_view firma_id, Anahtarlar& kayit) {
  // Stamped on every write, because anahtarlar_oku() rejects a record without a matching id.
  kayit.firma_id = std::string(firma_id);
  auto metin = metne(kayit);
  (void)gizli_metin_yaz(anahtar_dosyasi(), metin);
}

void anahtarlari_unut() {
  // With an error code, remove() does not throw, and a file that is already gone is no error.
  std::error_code ec;
  std::filesystem::remove(anahtar_dosyasi(), ec);
}

std::optional<kasa::Anahtar> b64_anahtar(std::string_view metin) {
  auto b = kodlama::base64_coz(metin);
  if (!b) return std::nullopt;
  // Placed before the length check so that a key of the wrong length is wiped too.
  kasa::Silici sil(*b);
  if (b->size() != 32) return std::nullopt;
  kasa::Anahtar a{};
  std::copy(b->begin(), b->end(), a.begin());
  return a;
}

// Brings different spellings of a target to one map key, for both saving and lookup. The number 42
// becomes "000000042"; other text is trimmed and lower-cased, after invalid UTF-8 has been
// replaced.
std::string yerel_anahtar(std::string_view hedef) {
  if (const auto n = cekirdek::kimlik::numara_coz(hedef)) return fmt::format("{:09}", *n);
  std::string gecerli;
  utf8::replace_invalid(hedef.begin(), hedef.end(), std::back_inserter(gecerli));
  return cekirdek::metin::kucuk_harf(kirp(gecerli));
}

std::map<std::string, std::string> yerel_sifreler() {
  auto metin = gizli_metin(sifre_dosyasi());
  if (!metin) return {};
  auto d = json::oku(*metin);
  sodium_memzero(metin->data(), metin->size());
  if (!d || !d->is_object()) return {};
  std::map<std::string, std::string> m;
  for (const auto& [k, v] : d->items()) {
    // One value that is not a string makes the whole file count as empty, not just that member.
    if (!v.is_string()) return {};
    m.emplace(k, v.get<std::string>());
  }
  return m;
}

std::optional<std::string> yerel_sifre(std::string_view hedef) {
  const auto m = yerel_sifreler();
  const auto i = m.find(yerel_anahtar(hedef));
  if (i == m.end()) return std::nullopt;
  return i->second;
}

// Without a password the target's entry is removed; erasing one that does not exist changes
// nothing.
cekirdek::Sonuc<void> yerel_sifre_yaz(std::string_view hedef, const std::optional<std::string>& sifre) {
  auto m = yerel_sifreler();
  const auto anahtar = yerel_anahtar(hedef);
  if (sifre) m[anahtar] = *sifre;
  else m.erase(anahtar);
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : m) j[k] = v;
  // The replace handler matters here: by default dump() throws on text that is not valid UTF-8.
  auto metin = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  for (auto& [k, v] : m) sodium_memzero(v.data(), v.size());
  return gizli_metin_yaz(sifre_dosyasi(), metin);
}

void yerel_sifreleri_sil() {
  std::error_code ec;
  std::filesystem::remove(sifre_dosyasi(), ec);
}

}  // namespace pelovard::defter
