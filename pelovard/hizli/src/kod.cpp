/*
 * Takes the company's code out of the executable's name: `kod` resolves the running program's path
 * and passes its last part to `kod_adindan`, which checks the text without touching the file
 * system. A failure at either step gives nothing, not an error.
 */
#include "hizli/hizli.hpp"

#include <filesystem>
#include <system_error>

namespace pelovard::hizli {

namespace {
constexpr std::string_view alfabe = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::string_view isaret = "Destek-";
constexpr std::size_t kod_boyu = 8;
}  // namespace

std::optional<std::string> kod_adindan(std::string_view dosya_adi) {
  const auto yer = dosya_adi.find(isaret);
  if (yer == std::string_view::npos) return std::nullopt;
  const auto kalan = dosya_adi.substr(yer + isaret.size());
  if (kalan.size() < kod_boyu) return std::nullopt;
  std::string kod;
  for (char c : kalan.substr(0, kod_boyu)) {
    // Upper-casing comes before the alphabet check, so "l" becomes "L" and is refused. Only ASCII
    // letters are changed.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (alfabe.find(c) == std::string_view::npos) return std::nullopt;
    kod += c;
  }
  return kod;
}

std::optional<std::string> kod() {
  std::error_code ec;
  const auto yol = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Only the file's own name counts; a root, "." or ".." is no name at all.
  const auto ad = yol.filename();
  if (ad.empty() || ad == "." || ad == "..") return std::nullopt;
  return kod_adindan(ad.string());
}

}  // namespace pelovard::hizli
