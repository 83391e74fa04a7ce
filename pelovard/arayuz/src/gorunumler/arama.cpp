#include "arayuz/gorunumler/arama.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace pelovard::arayuz::gorunumler {

namespace {

icu::UnicodeString katla(std::string_view metin) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(metin.data(), static_cast<int32_t>(metin.size())));
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x49)), icu::UnicodeString(static_cast<UChar32>(0x131)));
  u.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x130)), icu::UnicodeString(static_cast<UChar32>(0x69)));
  u.toLower(icu::Locale::getRoot());
  return u;
}

std::string utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

// The words of a folded text, split at runs of Unicode white space.
std::vector<std::string> kelimeler(const icu::UnicodeString& u) {
  std::vector<std::string> sonuc;
  int32_t i = 0;
  const int32_t n = u.length();
  while (i < n) {
    while (i < n && u_isUWhiteSpace(u.char32At(i))) i = u.moveIndex32(i, 1);
    const int32_t bas = i;
    while (i < n && !u_isUWhiteSpace(u.char32At(i))) i = u.moveIndex32(i, 1);
    if (i > bas) sonuc.push_back(utf8(icu::UnicodeString(u, bas, i - bas)));
  }
  return sonuc;
}

bool rakam(char c) {
  return c >= '0' && c <= '9';
}

std::string_view sifirsiz(std::string_view s) {
  while (!s.empty() && s.front() == '0') s.remove_prefix(1);
  return s;
}

// The numbers in an entry's name: its runs of ASCII digits without leading zeros.
std::vector<std::string_view> ad_sayilari(std::string_view ad) {
  std::vector<std::string_view> sonuc;
  std::size_t i = 0;
  while (i < ad.size()) {
    if (!rakam(ad[i])) {
      ++i;
      continue;
    }
    const std::size_t bas = i;
    while (i < ad.size() && rakam(ad[i])) ++i;
    sonuc.push_back(sifirsiz(ad.substr(bas, i - bas)));
  }
  return sonuc;
}

bool kisa_sayi(std::string_view k) {
  return !k.empty() && k.size() <= 2 && std::all_of(k.begin(), k.end(), rakam);
}

}  // namespace

std::string kucuk(std::string_view metin) {
  return utf8(katla(metin));
}

bool eslesir(std::string_view arama, const defter::Kayit& kayit, std::string_view sube_adi) {
  const auto& c = kayit.icerik;
  std::string bosluksuz = c.adres;
  std::erase(bosluksuz, ' ');
  std::string etiketler;
  for (const auto& e : c.etiketler) {
    if (!etiketler.empty()) etiketler += ' ';
    etiketler += e;
  }
  const std::string metin = kucuk(fmt::format("{} {} {} {} {}", c.ad, c.adres, bosluksuz, etiketler, sube_adi));
  std::optional<std::vector<std::string_view>> sayilar;
  for (const auto& k : kelimeler(katla(arama))) {
    if (kisa_sayi(k)) {
      if (!sayilar) sayilar = ad_sayilari(c.ad);
      if (std::find(sayilar->begin(), sayilar->end(), sifirsiz(k)) == sayilar->end()) return false;
    } else if (metin.find(k) == std::string::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace pelovard::arayuz::gorunumler
