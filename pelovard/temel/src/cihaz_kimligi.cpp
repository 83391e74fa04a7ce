/*
 * Keeps this computer's identity and the table of keys pinned to targets, both as files in the
 * data folder, and works out the computer's name and the download folder. The identity is stored
 * as a 32-byte seed through the secret-file functions and is made on the first load. Pins are
 * looked up and written under the same normalised target name. A table that cannot be read counts
 * as empty for a lookup but stops a write.
 */
#include "temel/cihaz_kimligi.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "cekirdek/metin.hpp"
#include "temel/kati_json.hpp"
#include "temel/sistem.hpp"

namespace pelovard {

namespace {

using cekirdek::Sonuc;
using cekirdek::kimlik::Kimlik;

constexpr std::string_view sabit_dosyasi = "bilinen-bilgisayarlar.json";

// The key of a target in the pin table; nothing for text that is not UTF-8.
std::optional<std::string> sabit_anahtari(std::string_view hedef) {
  // `kirp` decodes with functions that throw on malformed UTF-8, so this check has to come first.
  if (!utf8::is_valid(hedef.begin(), hedef.end())) return std::nullopt;
  return cekirdek::metin::kucuk_harf(kirp(hedef));
}

// The pin table, or nothing when the file exists but is not a JSON object of texts
// with each target once: a repeated target would leave which key holds to chance, so
// the file is left as it is and nothing is pinned over it.
std::optional<SabitTablosu> sabitleri_oku() {
  auto dosya = sistem::dosya_oku(sistem::veri_klasoru() / sabit_dosyasi);
  if (!dosya) return std::nullopt;
  // A missing file is an empty table and not a failure; otherwise the first pin could never be
  // written.
  if (!*dosya) return SabitTablosu{};
  const auto j = json::oku(std::string_view(reinterpret_cast<const char*>((*dosya)->data()), (*dosya)->size()));
  if (!j || !j->is_object()) return std::nullopt;
  SabitTablosu t;
  for (const auto& [k, v] : j->items()) {
    if (!v.is_string()) return std::nullopt;
    t.emplace(k, v.get<std::string>());
  }
  return t;
}

}  // namespace

// Trims Unicode white space by whole code points, from the front and then from the back. The
// result is a view into `metin`, which must be valid UTF-8 and must outlive it; text of white
// space alone gives an empty view.
std::string_view kirp(std::string_view metin) {
  auto bas = metin.begin();
  auto son = metin.end();
  while (bas != son) {
    auto i = bas;
    const auto kod = utf8::next(i, son);
    if (!u_isUWhiteSpace(static_cast<UChar32>(kod))) break;
    bas = i;
  }
  while (son != bas) {
    auto i = son;
    const auto kod = utf8::prior(i, bas);
    if (!u_isUWhiteSpace(static_cast<UChar32>(kod))) break;
    son = i;
  }
  return {bas, son};
}

std::filesystem::path kimlik_dosyasi() { return sistem::veri_klasoru() / "kimlik.bin"; }

Sonuc<Kimlik> kimlik_yukle(const std::filesystem::path& yol) {
  auto icerik = sistem::gizli_oku(yol);
  // A file that exists but cannot be read ends the call here, so a new identity is not written
  // over it.
  if (!icerik) return cekirdek::hata(icerik.error());
  if (*icerik && (*icerik)->veri.size() == 32) {
    const auto& veri = (*icerik)->veri;
    auto k = Kimlik::baytlardan(std::span<const std::uint8_t, 32>(veri.data(), 32));
    // The result is ignored because the identity is already loaded; after a failed write the next
    // load can try again.
    if ((*icerik)->yeniden_yaz) (void)sistem::gizli_yaz(yol, veri);
    return k;
  }
  auto yeni = Kimlik::yeni();
  auto tohum = yeni.tohum();
  auto yazildi = sistem::gizli_yaz(yol, tohum);
  // The seed is wiped before the result is checked, so the failure path does not leave it in
  // memory either.
  sodium_memzero(tohum.data(), tohum.size());
  if (!yazildi) return cekirdek::hata(yazildi.error());
  return yeni;
}

std::optional<cekirdek::kimlik::Imza> kimlikle_imzala(std::span<const std::uint8_t, 32> acik,
                                                      std::span<const std::uint8_t> mesaj) {
  auto k = kimlik_yukle(kimlik_dosyasi());
  // Signs only with the key the caller named. If the load has just made a new identity, its public
  // key differs from `acik` and the answer is nothing.
  if (!k || std::memcmp(k->acik().data(), acik.data(), 32) != 0) return std::nullopt;
  return k->imzala(mesaj);
}

std::filesystem::path gorunen_ad_dosyasi() { return sistem::veri_klasoru() / "gorunen-ad.txt"; }

std::string bilgisayar_adi() {
  if (auto d = sistem::ortam("COMPUTERNAME")) return *d;
  if (auto d = sistem::ortam("HOSTNAME")) return *d;
  char ad[256] = {};
  // One byte less than the zero-filled buffer is offered, so a cut-off name still ends in a zero.
  if (::gethostname(ad, sizeof ad - 1) == 0) {
    std::string_view s(ad);
    // Keeps the host part: "masa.ev.local" becomes "masa".
    s = s.substr(0, s.find('.'));
    if (utf8::is_valid(s.begin(), s.end())) {
      const auto kisa = kirp(s);
      if (!kisa.empty()) return std::string(kisa);
    }
  }
  return "bilgisayar";
}

std::filesystem::path indirilenler() {
  std::filesystem::path taban;
  if (auto d = sistem::ortam("USERPROFILE")) {
    taban = *d;
  } else if (auto e = sistem::ortam("HOME")) {
    taban = *e;
  } else {
    std::error_code ec;
    taban = std::filesystem::temp_directory_path(ec);
  }
  return taban / "Downloads" / "Pelo Vard";
}

SabitTablosu sabitler() { return sabitleri_oku().value_or(SabitTablosu{}); }

std::optional<cekirdek::kimlik::AcikAnahtar> sabit_anahtar(std::string_view hedef) {
  const auto anahtar = sabit_anahtari(hedef);
  if (!anahtar) return std::nullopt;
  const auto t = sabitler();
  const auto it = t.find(*anahtar);
  if (it == t.end() || it->second.size() != 64) return std::nullopt;
  cekirdek::kimlik::AcikAnahtar k{};
  std::size_t uzunluk = 0;
  // With no end pointer given, libsodium fails unless all 64 characters are hex digits.
  if (sodium_hex2bin(k.data(), k.size(), it->second.data(), it->second.size(), nullptr, &uzunluk, nullptr) != 0 ||
      uzunluk != 32) {
    return std::nullopt;
  }
  return k;
}

void sabitle(std::string_view hedef, std::span<const std::uint8_t, 32> anahtar) {
  const auto ad = sabit_anahtari(hedef);
  // A table that exists but cannot be read is left alone: dropping it would forget
  // every other pinned key.
  auto t = sabitleri_oku();
  if (!ad || !t) return;
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, anahtar.data(), anahtar.size());
  (*t)[*ad] = hex;
  const nlohmann::json j(*t);
  (void)cekirdek::disk::atomik_yaz(sistem::veri_klasoru() / sabit_dosyasi, j.dump(2), cekirdek::disk::kip_duz);
}

}  // namespace pelovard
