#include "host/host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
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

namespace {

// A policy is a few hundred bytes.
constexpr off_t azami_mdm = 64 * 1024;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Only the administrator or this user may have written it: owned by root or by us,
// and writable by nobody else.
bool guvenilir(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::optional<MdmAyari> mdm_ayari() {
  const auto ortak = sistem::ortam("PELOVARD_ORTAK");
  if (!ortak || ortak->empty()) return std::nullopt;
  // The policy decides who may connect without a password: a file another local user
  // could have written or swapped is no policy.
  Fd klasor{::open(ortak->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  struct stat st {};
  if (klasor.fd < 0 || ::fstat(klasor.fd, &st) != 0 || !guvenilir(st)) return std::nullopt;
  Fd dosya{::openat(klasor.fd, "mdm.json", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (dosya.fd < 0 || ::fstat(dosya.fd, &st) != 0 || !S_ISREG(st.st_mode) || !guvenilir(st) || st.st_size > azami_mdm)
    return std::nullopt;
  std::string metin(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t n = 0;
  while (n < metin.size()) {
    const auto r = ::read(dosya.fd, metin.data() + n, metin.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  if (n > static_cast<std::size_t>(azami_mdm)) return std::nullopt;
  metin.resize(n);
  return mdm_coz(metin);
}

}  // namespace pelovard::host
