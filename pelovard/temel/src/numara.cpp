/*
 * Picks the server address and the device number the program works with. The number is read from a
 * small text file in the data folder; when that yields nothing, it is derived from the device
 * identity. A suffix value keeps the number files of the different identity kinds apart. A failed
 * read becomes an empty result, and writing is best effort.
 */
#include "temel/numara.hpp"

#include <charconv>
#include <cstdlib>

#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace pelovard::numara {

std::string ekli_ad(std::string_view ad, KimlikEki ek) {
  std::string_view ara;
  switch (ek) {
    case KimlikEki::yok:
      return std::string(ad);
    case KimlikEki::oturum:
      ara = "-oturum.";
      break;
    case KimlikEki::hizli:
      ara = "-hizli.";
      break;
  }
  const auto nokta = ad.find('.');
  if (nokta == std::string_view::npos) return std::string(ad);
  // `ara` brings its own dot, so the first one in the name is skipped: "numara.txt" with `hizli`
  // becomes "numara" + "-hizli." + "txt".
  return std::string(ad.substr(0, nokta)) + std::string(ara) + std::string(ad.substr(nokta + 1));
}

std::optional<std::string> sunucu_secimi(const std::vector<std::string>& args) {
  // The whole list is searched for the opt-out first, so it wins even when it follows a `--sunucu`
  // value.
  for (const auto& a : args) {
    if (a == "--sunucu-yok") return std::nullopt;
  }
  // The bound skips a trailing `--sunucu` that has no value; the environment then decides.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--sunucu") return args[i + 1];
  }
  if (auto d = sistem::ortam("PELOVARD_SUNUCU")) return *d;
  return std::string(cekirdek::sabitler::varsayilan_sunucu);
}

std::filesystem::path numara_dosyasi(KimlikEki ek) { return sistem::veri_klasoru() / ekli_ad("numara.txt", ek); }

std::optional<std::uint32_t> kayitli_numara(KimlikEki ek) {
  auto dosya = sistem::dosya_oku(numara_dosyasi(ek));
  if (!dosya || !*dosya) return std::nullopt;
  const std::string metin((*dosya)->begin(), (*dosya)->end());
  if (!utf8::is_valid(metin.begin(), metin.end())) return std::nullopt;
  auto s = kirp(metin);
  // `from_chars` takes no plus sign, so one is removed here; "++5" still fails.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The number must use up the whole text: "12a" stops early, and 4294967296 is out of range.
  if (hata != std::errc{} || son != s.data() + s.size()) return std::nullopt;
  return n;
}

void numarayi_yaz(std::uint32_t numara, KimlikEki ek) {
  (void)cekirdek::disk::atomik_yaz(numara_dosyasi(ek), std::to_string(numara), cekirdek::disk::kip_duz);
}

std::optional<std::uint32_t> numara_bilgisi(KimlikEki ek) {
  if (auto n = kayitli_numara(ek)) return n;
  auto k = kimlik_yukle(kimlik_dosyasi());
  if (!k) return std::nullopt;
  return cekirdek::kimlik::yerel_numara(k->acik());
}

void numarayi_paylas(std::uint32_t numara, KimlikEki ek) {
  if (ek != KimlikEki::yok) return;
  const auto ortak = sistem::ortam("PELOVARD_ORTAK");
  // The administrator makes the shared folder; a host never does (the first user's
  // host would own it).
  if (!ortak || !std::filesystem::is_directory(*ortak)) return;
  (void)cekirdek::disk::atomik_yaz(std::filesystem::path(*ortak) / "numara.txt", std::to_string(numara),
                                   cekirdek::disk::kip_duz);
}

std::filesystem::path takma_ad_dosyasi() { return sistem::veri_klasoru() / "takma-ad.txt"; }

}  // namespace pelovard::numara
