#include "host/host.hpp"

#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cekirdek/sifre.hpp"
#include "temel/kati_json.hpp"
#include "temel/sistem.hpp"

namespace pelovard::host {

namespace fs = std::filesystem;

namespace {

// One object and the fields of a record; anything else gives no record.
std::optional<json::Kayit> nesne(const json::Deger& d, std::initializer_list<std::string_view> alanlar) {
  if (!d.is_object()) return std::nullopt;
  auto k = json::Kayit::ac(d, alanlar, "nesne");
  if (!k) return std::nullopt;
  return std::move(*k);
}

// "devam-" + six characters + ".json".
bool devam_adi_mi(const std::string& ad) {
  constexpr std::string_view on = "devam-";
  constexpr std::string_view son = ".json";
  if (ad.size() != on.size() + 6 + son.size()) return false;
  if (!ad.starts_with(on) || !ad.ends_with(son)) return false;
  for (std::size_t i = on.size(); i < on.size() + 6; ++i) {
    const unsigned char c = static_cast<unsigned char>(ad[i]);
    if (!std::isalnum(c)) return false;
  }
  return true;
}

}  // namespace

std::string devam_metni(const Devam& d) {
  // Written in the record's key order (nlohmann's ordered form).
  nlohmann::ordered_json j;
  j["kimlik"] = d.kimlik;
  j["gecici"] = d.gecici;
  j["kalici"] = d.kalici ? nlohmann::ordered_json(*d.kalici) : nlohmann::ordered_json(nullptr);
  j["port"] = d.port;
  j["sinama"] = d.sinama;
  j["sentetik"] = d.sentetik;
  j["arayuz"] = d.arayuz;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Devam> devam_coz(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return std::nullopt;
  auto k = nesne(*d, {"kimlik", "gecici", "kalici", "port", "sinama", "sentetik", "arayuz"});
  if (!k) return std::nullopt;
  auto kimlik = k->metin(0);
  auto gecici = k->metin(1);
  auto kalici = k->secimli_metin(2);
  auto port = k->u32(3);
  if (!k->var(4) || !k->var(5)) return std::nullopt;
  auto sinama = k->mantik(4, false);
  auto sentetik = k->mantik(5, false);
  auto arayuz = k->mantik(6, false);
  if (!kimlik || !gecici || !kalici || !port || *port > 65535 || !sinama || !sentetik || !arayuz) return std::nullopt;
  return Devam{*kimlik, *gecici, *kalici, static_cast<std::uint16_t>(*port), *sinama, *sentetik, *arayuz};
}

std::optional<MdmAyari> mdm_coz(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return std::nullopt;
  auto k = nesne(*d, {"firmaId", "gozetimsiz", "dosya", "pano", "onay"});
  if (!k) return std::nullopt;
  auto firma = k->metin(0);
  auto gozetimsiz = k->mantik(1, false);
  auto dosya = k->mantik(2, true);
  auto pano = k->mantik(3, true);
  auto onay = k->mantik(4, false);
  if (!firma || !gozetimsiz || !dosya || !pano || !onay || firma->empty()) return std::nullopt;
  return MdmAyari{*firma, *gozetimsiz, *dosya, *pano, *onay};
}

std::optional<Devam> devam_oku(const fs::path& yol) {
  auto icerik = sistem::gizli_oku(yol);
  // The file acts once: it goes whatever the read gave, but only when it is a
  // hand-over file of our data folder, never an arbitrary path from the command line.
  std::error_code e;
  const auto klasor = fs::weakly_canonical(sistem::veri_klasoru(), e);
  const auto ust = fs::weakly_canonical(yol.parent_path().empty() ? fs::path(".") : yol.parent_path(), e);
  if (!e && ust == klasor && devam_adi_mi(yol.filename().string()) && fs::is_regular_file(fs::symlink_status(yol, e))) {
    fs::remove(yol, e);
  }
  if (!icerik || !*icerik) return std::nullopt;
  const auto& v = (*icerik)->veri;
  return devam_coz(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

fs::path devam_yolu() {
  return sistem::veri_klasoru() / ("devam-" + cekirdek::sifre::gecici_sifre_uzunlukta(6) + ".json");
}

std::optional<MdmAyari> mdm_ayari() {
  const auto ortak = sistem::ortam("PELOVARD_ORTAK");
  if (!ortak) return std::nullopt;
  auto b = sistem::dosya_oku(fs::path(*ortak) / "mdm.json");
  if (!b || !*b) return std::nullopt;
  const auto& v = **b;
  return mdm_coz(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}

}  // namespace pelovard::host
