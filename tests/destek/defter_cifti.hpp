// Company books for the account-service double, made and opened by
// pelovard/defter/tests/defter_cift.py (python3-argon2 and python3-nacl, apart from the
// program's code). Header-only.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"

namespace destek {

inline std::string defter_betigi() { return std::string(PV_KAYNAK_DIZINI) + "/pelovard/defter/tests/defter_cift.py"; }

inline nlohmann::json defter_betik(std::vector<std::string> args) {
  args.insert(args.begin(), {sistem_python, defter_betigi()});
  const auto s = calistir(args);
  if (s.durum != 0) throw std::runtime_error("defter_cift.py: " + s.hata);
  return s.cikti.empty() ? nlohmann::json() : nlohmann::json::parse(s.cikti);
}

// A sealed book (vault " kasa şifresi 1 " at key version 3; shared branch "g-ortak"
// named "merkez" with two entries; private branch "g-ozel" named "Muhasebe" at version
// 5 under "şube şifresi 22" with `ozel` entries; one entry outside branches). Returns
// the passwords and the keys in hex.
inline nlohmann::json defter_kur(const std::filesystem::path& dosya, int ozel = 1) {
  return defter_betik({"kur", dosya.string(), "--ozel-sayisi", std::to_string(ozel)});
}

// Every blob of the double's state that opens under the company password (and the
// given "branch-id:password" pairs): {"meta", "gruplar": {id: plaintext}, "kayitlar":
// {id: plaintext}, "acilmayan": [ids]}.
inline nlohmann::json defter_ac(const std::filesystem::path& dosya, const std::string& sifre,
                                const std::vector<std::string>& subeler = {}) {
  std::vector<std::string> a{"ac", dosya.string(), sifre};
  a.insert(a.end(), subeler.begin(), subeler.end());
  return defter_betik(a);
}

inline nlohmann::json durum_oku(const std::filesystem::path& dosya) { return nlohmann::json::parse(oku(dosya)); }

}  // namespace destek
