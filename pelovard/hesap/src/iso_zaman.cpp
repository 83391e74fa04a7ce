/*
 * Turns an ISO-style date and time into seconds since 1970-01-01 00:00:00, and reads the current
 * time in the same unit. The text is cut at 'T', both halves are split into pieces, and the
 * numbers go through checked arithmetic, so malformed or overflowing input gives no value instead
 * of a wrong one. No zone conversion happens: the fields are counted as UTC.
 */
#include "hesap/iso_zaman.hpp"

#include <charconv>
#include <chrono>

namespace pelovard::hesap {

namespace {

// A signed decimal: an optional '+' or '-', then digits only.
std::optional<std::int64_t> sayi(std::string_view s) {
  bool eksi = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    eksi = s[0] == '-';
    s.remove_prefix(1);
  }
  // Also catches a sign with no digits after it, such as "-".
  if (s.empty()) return std::nullopt;
  std::int64_t d = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // Built negative so that the most negative value fits too.
    if (__builtin_mul_overflow(d, 10, &d) || __builtin_sub_overflow(d, c - '0', &d)) return std::nullopt;
  }
  // The one negative value without a positive twin fails here: "9223372036854775808" gives
  // nothing, while the same digits after '-' are accepted.
  if (!eksi && __builtin_mul_overflow(d, -1, &d)) return std::nullopt;
  return d;
}

// The piece before the i-th separator (counting from 0), or nothing.
std::optional<std::string_view> parca(std::string_view s, char ayirici, int i) {
  for (; i > 0; --i) {
    const auto n = s.find(ayirici);
    if (n == std::string_view::npos) return std::nullopt;
    s.remove_prefix(n + 1);
  }
  // With no further separator, find gives npos and substr takes the whole rest, so the last piece
  // needs no closing separator. For "2024-05-06" and i = 1, the loop drops "2024-" and this
  // returns "05". A piece may be empty; sayi then refuses it.
  return s.substr(0, s.find(ayirici));
}

std::optional<std::int64_t> parca_sayi(std::string_view s, char ayirici, int i) {
  const auto p = parca(s, ayirici, i);
  return p ? sayi(*p) : std::nullopt;
}

}  // namespace

std::optional<std::int64_t> iso_saniye(std::string_view metin) {
  const auto t = metin.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  const std::string_view tarih = metin.substr(0, t);
  std::string_view saat = metin.substr(t + 1);
  while (!saat.empty() && saat.back() == 'Z') saat.remove_suffix(1);

  const auto yil = parca_sayi(tarih, '-', 0);
  const auto ay = parca_sayi(tarih, '-', 1);
  const auto gun = parca_sayi(tarih, '-', 2);
  if (!yil || !ay || !gun) return std::nullopt;
  const auto sa = parca_sayi(saat, ':', 0);
  const auto dk = parca_sayi(saat, ':', 1);
  const auto sn_parca = parca(saat, ':', 2);
  if (!sa || !dk || !sn_parca) return std::nullopt;
  // The fraction is cut off, not rounded: "07.950" counts as 7.
  const auto sn = sayi(sn_parca->substr(0, sn_parca->find('.')));
  if (!sn) return std::nullopt;

  // Days in the proleptic Gregorian calendar, counted from a March-based year.
  std::int64_t y = *yil;
  // March is month 0 and February month 11 of the previous year, which puts the leap day at the
  // very end of the year.
  std::int64_t m = 0;
  if (*ay >= 3) {
    m = *ay - 3;
  } else {
    if (__builtin_add_overflow(*ay, 9, &m) || __builtin_sub_overflow(y, 1, &y)) return std::nullopt;
  }
  std::int64_t era = y / 400;
  // Division truncates toward zero, so negative years need one step down: y = -1 gives era -1 and
  // yoe 399.
  if (y % 400 < 0) --era;
  std::int64_t era_yili = 0;
  if (__builtin_mul_overflow(era, 400, &era_yili)) return std::nullopt;
  const std::int64_t yoe = y - era_yili;  // 0..399, so nothing below overflows on it
  // Traced for 1970-01-01: y = 1969, m = 10, era = 4, yoe = 369. That is 584388 + 134774 days for
  // the years, 1532 / 5 = 306 for the months and 1 for the day, 719469 together, so the
  // subtraction leaves 0.
  std::int64_t gunler = 0;
  std::int64_t ay_gunu = 0;
  if (__builtin_mul_overflow(era, 146'097, &gunler) ||
      __builtin_add_overflow(gunler, yoe * 365 + yoe / 4 - yoe / 100, &gunler) ||
      __builtin_mul_overflow(m, 153, &ay_gunu) || __builtin_add_overflow(ay_gunu, 2, &ay_gunu) ||
      __builtin_add_overflow(gunler, ay_gunu / 5, &gunler) || __builtin_add_overflow(gunler, *gun, &gunler) ||
      __builtin_sub_overflow(gunler, 719'469, &gunler))
    return std::nullopt;

  std::int64_t toplam = 0;
  std::int64_t ek = 0;
  if (__builtin_mul_overflow(gunler, 86'400, &toplam) || __builtin_mul_overflow(*sa, 3'600, &ek) ||
      __builtin_add_overflow(toplam, ek, &toplam) || __builtin_mul_overflow(*dk, 60, &ek) ||
      __builtin_add_overflow(toplam, ek, &toplam) || __builtin_add_overflow(toplam, *sn, &toplam))
    return std::nullopt;
  return toplam;
}

std::int64_t simdi_saniye() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
  // A clock set before 1970 reads as 0, so callers don't get a negative time.
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

}  // namespace pelovard::hesap
