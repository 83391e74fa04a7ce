#include "arayuz/gorunumler/arama.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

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

// The folding without ICU's string round trip: per character the simple lower-case
// mapping, which equals the full one for every character but "İ" (replaced first) and the
// capital sigma (whose form depends on its neighbours). A sigma or a byte that is not
// UTF-8 leaves the text to the full path; `out` then holds a partial result.
bool hizli_katla(std::string_view metin, std::string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(metin.data());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(metin.size(), INT32_MAX));
  if (static_cast<std::size_t>(n) != metin.size()) return false;
  for (std::int32_t i = 0; i < n;) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      ++i;
      if (b == 'I') {
        out += "\xc4\xb1";  // ı
      } else {
        out += static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      }
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0 || c == 0x3A3) return false;
    const UChar32 k = c == 0x130 ? 'i' : u_tolower(c);
    char t[4];
    std::int32_t m = 0;
    U8_APPEND_UNSAFE(t, m, k);
    out.append(t, static_cast<std::size_t>(m));
  }
  return true;
}

std::string utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

// The words of a folded text, split at runs of Unicode white space.
std::vector<std::string_view> kelimeler(std::string_view u) {
  std::vector<std::string_view> sonuc;
  const auto* p = reinterpret_cast<const std::uint8_t*>(u.data());
  const auto n = static_cast<std::int32_t>(u.size());
  std::int32_t bas = -1;
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t once = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    const bool bosluk = c >= 0 && u_isUWhiteSpace(c);
    if (bosluk && bas >= 0) {
      sonuc.push_back(u.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(once - bas)));
      bas = -1;
    } else if (!bosluk && bas < 0) {
      bas = once;
    }
  }
  if (bas >= 0) sonuc.push_back(u.substr(static_cast<std::size_t>(bas)));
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
  std::string s;
  s.reserve(metin.size() + 8);
  if (hizli_katla(metin, s)) return s;
  return utf8(katla(metin));
}

bool eslesir(std::string_view arama, const defter::Kayit& kayit, std::string_view sube_adi) {
  // Called once per entry per frame: the buffers are reused instead of allocated.
  thread_local std::string ham, metin, katli;
  const auto& c = kayit.icerik;
  // "{} {} {} {} {}" of the name, the address, the address without spaces, the tags
  // joined by spaces and the branch.
  ham.clear();
  ham += c.ad;
  ham += ' ';
  ham += c.adres;
  ham += ' ';
  for (char ch : c.adres)
    if (ch != ' ') ham += ch;
  ham += ' ';
  for (std::size_t i = 0; i < c.etiketler.size(); ++i) {
    if (i) ham += ' ';
    ham += c.etiketler[i];
  }
  ham += ' ';
  ham += sube_adi;
  metin.clear();
  if (!hizli_katla(ham, metin)) metin = utf8(katla(ham));
  katli.clear();
  if (!hizli_katla(arama, katli)) katli = utf8(katla(arama));

  std::optional<std::vector<std::string_view>> sayilar;
  for (const auto k : kelimeler(katli)) {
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
