/*
 * Turns the user's host settings into JSON and back, and adds or removes the desktop entry that
 * starts the program at login. Settings go through `metne` and an atomic write to ayarlar.json,
 * and come back through the strict reader in `metinden`, where unusable input yields the defaults
 * instead of an error. The login switch has no stored flag: the entry's presence on disk is the
 * state, so the functions that test, write and remove it all take its path from `mac_baslatici`.
 * Nothing is cached between calls.
 */
#include "host/ayarlar.hpp"

#include <limits>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "temel/kati_json.hpp"
#include "temel/sistem.hpp"

namespace pelovard::host::ayarlar {

namespace {

using cekirdek::hata;
using cekirdek::Sonuc;
using nlohmann::json;

// Names the autostart entry; with a changed value, an entry written under the old name would no
// longer be found or removed.
constexpr std::string_view uygulama_kimligi = "io.pelovard.PeloVard";

// Negative and fractional numbers fail the unsigned test, and the range check precedes the cast so
// that nothing wraps: a 16-bit field takes 65535 and refuses 65536. On refusal `hedef` keeps its
// value.
template <class T>
bool sayi_al(const json& j, T& hedef) {
  if (!j.is_number_unsigned()) return false;
  const auto d = j.get<std::uint64_t>();
  if (d > std::numeric_limits<T>::max()) return false;
  hedef = static_cast<T>(d);
  return true;
}

bool mantik_al(const json& j, bool& hedef) {
  if (!j.is_boolean()) return false;
  hedef = j.get<bool>();
  return true;
}

}  // namespace

Ayarlar metinden(std::string_view metin) {
  // The strict reader: a key repeated at any depth makes the whole text unusable.
  const auto j = pelovard::json::oku(metin);
  if (!j || !j->is_object()) return {};
  Ayarlar a;
  bool tamam = true;
  // An absent key keeps the field's default, while a wrong type clears `tamam` and the whole
  // result is dropped: {"pano": false, "onay": 1} gives plain defaults, without the valid `pano`.
  auto al = [&](const char* ad, auto& alan) {
    const auto it = j->find(ad);
    if (it == j->end()) return;
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(alan)>, bool>) {
      tamam = tamam && mantik_al(*it, alan);
    } else {
      tamam = tamam && sayi_al(*it, alan);
    }
  };
  al("sifre_uzunlugu", a.sifre_uzunlugu);
  al("oturumdan_sonra_yenile", a.oturumdan_sonra_yenile);
  al("sifre_omru_dk", a.sifre_omru_dk);
  al("onay", a.onay);
  al("pano", a.pano);
  al("dosya", a.dosya);
  al("yetki_istenebilir", a.yetki_istenebilir);
  al("yerel_ag", a.yerel_ag);
  al("hesapla_sifresiz", a.hesapla_sifresiz);
  return tamam ? a : Ayarlar{};
}

// Keys must match those in `metinden`, since a misspelt one would silently read back as its
// default. Only the password length is clamped; the other values are written as given.
std::string metne(const Ayarlar& a) {
  nlohmann::ordered_json j;
  j["sifre_uzunlugu"] = std::clamp(a.sifre_uzunlugu, en_kisa_sifre, en_uzun_sifre);
  j["oturumdan_sonra_yenile"] = a.oturumdan_sonra_yenile;
  j["sifre_omru_dk"] = a.sifre_omru_dk;
  j["onay"] = a.onay;
  j["pano"] = a.pano;
  j["dosya"] = a.dosya;
  j["yetki_istenebilir"] = a.yetki_istenebilir;
  j["yerel_ag"] = a.yerel_ag;
  j["hesapla_sifresiz"] = a.hesapla_sifresiz;
  return j.dump(2);
}

Ayarlar oku() {
  auto dosya = sistem::dosya_oku(sistem::veri_klasoru() / "ayarlar.json");
  if (!dosya || !*dosya) return {};
  return metinden(std::string_view(reinterpret_cast<const char*>((*dosya)->data()), (*dosya)->size()));
}

Sonuc<void> kaydet(const Ayarlar& a) {
  return cekirdek::disk::atomik_yaz(sistem::veri_klasoru() / "ayarlar.json", metne(a), cekirdek::disk::kip_duz);
}

std::optional<std::filesystem::path> mac_baslatici() {
  std::filesystem::path taban;
  // A relative XDG_CONFIG_HOME is ignored and HOME decides: /home/a gives
  // /home/a/.config/autostart/.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    taban = x;
  } else if (const char* ev = std::getenv("HOME"); ev && *ev) {
    taban = std::filesystem::path(ev) / ".config";
  } else {
    return std::nullopt;
  }
  return taban / "autostart" / (std::string(uygulama_kimligi) + ".desktop");
}

bool baslangicta_mi() {
  const auto yol = mac_baslatici();
  std::error_code ec;
  return yol && std::filesystem::exists(*yol, ec);
}

Sonuc<std::string> baslatici_metni(std::string_view program_yolu) {
  // The path is one double-quoted argument of Exec: inside the quotes ", `, $ and \ are
  // escaped with a backslash, then the string value's own escaping doubles every
  // backslash, and a field code's percent sign is doubled. Control characters have no
  // written form there.
  std::string yol;
  utf8::replace_invalid(program_yolu.begin(), program_yolu.end(), std::back_inserter(yol));
  std::string alinti;
  for (const char c : yol) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return hata("program yolu başlatıcıya yazılamaz: {}", yol);
    if (c == '\\') {
      // The literal holds four backslashes: quoting turns one into two, and the string escaping
      // doubles them.
      alinti += "\\\\\\\\";
      continue;
    }
    // Two backslashes go before the character, so a$b becomes a\\$b; 50% becomes 50%%.
    if (c == '"' || c == '`' || c == '$') alinti += "\\\\";
    if (c == '%') alinti += '%';
    alinti += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pelo Vard\n"
         "Exec=\"" + alinti + "\" --arka\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Sonuc<void> baslangic_ayarla(bool acik) {
  const auto yol = mac_baslatici();
  if (!yol) return hata("Ev klasörü bulunamadı");
  if (!acik) {
    // An entry that could not be removed still starts the program at login.
    std::error_code ec;
    // `remove` returns false without an error when the entry is absent, so switching off twice
    // succeeds.
    if (!std::filesystem::remove(*yol, ec) && ec) return hata("{}: {}", yol->string(), ec.message());
    return {};
  }
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return hata("{}", ec.message());
  // Built before the folder is created, so a refused path leaves the disk untouched.
  auto metin = baslatici_metni(program.string());
  if (!metin) return hata(metin.error());
  std::filesystem::create_directories(yol->parent_path(), ec);
  return cekirdek::disk::atomik_yaz(*yol, *metin, cekirdek::disk::kip_duz);
}

}  // namespace pelovard::host::ayarlar
