// The service's ISO 8601 times, against the system's own `date`.
#include <gtest/gtest.h>

#include <limits>

#include "destek/surec.hpp"
#include "hesap/iso_zaman.hpp"

namespace {

using pelovard::hesap::iso_saniye;

TEST(IsoSaniye, Tablo) {
  struct Durum {
    const char* metin;
    std::optional<std::int64_t> saniye;
  };
  // Fields are not checked against the calendar but carried over: hour 25 of 1 March is 01:00 on 2
  // March, 1709251200 + 90000 = 1709341200. Fractions are cut, not rounded, and an offset such as
  // +03:00 is refused. The overflow rows sit close to the edge: 2562047788015216 hours are
  // 9223372036854777600 seconds, 1793 above the largest 64-bit value, while that value itself is
  // accepted as seconds.
  const Durum durumlar[] = {
      {"2024-03-01T12:30:45Z", 1709296245},
      {"2024-03-01T12:30:45.999Z", 1709296245},
      {"2024-03-01T12:30:45", 1709296245},
      {"2024-03-01T12:30:45ZZ", 1709296245},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T00:00:00Z", 951782400},
      {"+2024-03-01T12:30:45Z", 1709296245},
      {"2024-03-01-99T12:30:45:00Z", 1709296245},  // further pieces are ignored
      {"2023-13-01T00:00:00Z", 1704067200},        // month 13 is January of the next year
      {"2024-03-01T25:00:00Z", 1709341200},
      {"2024-03-01 12:30:45Z", std::nullopt},
      {"2024-03-01T12:30Z", std::nullopt},
      {"2024-03-01T12:30:45+03:00", std::nullopt},
      {"2024-03T12:30:45Z", std::nullopt},
      {"2024-03-01T12: 30:45Z", std::nullopt},
      {"", std::nullopt},
      {"T", std::nullopt},
      // Values whose count leaves 64 bits give nothing instead of a wrapped number.
      {"9223372036854775807-03-01T00:00:00Z", std::nullopt},
      {"-9223372036854775808-01-01T00:00:00Z", std::nullopt},
      {"2024-9223372036854775807-01T00:00:00Z", std::nullopt},
      {"2024-01-9223372036854775807T00:00:00Z", std::nullopt},
      {"1970-01-01T2562047788015216:00:00Z", std::nullopt},
      {"1970-01-01T00:00:9223372036854775807Z", 9223372036854775807},
      {"1970-01-01T00:00:01:9223372036854775808Z", 1},
      {"1970-01-01T00:00:9223372036854775808Z", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(iso_saniye(d.metin), d.saniye) << d.metin;
}

TEST(IsoSaniye, SistemTarihiyleAyni) {
  if (!destek::program_var("date")) GTEST_SKIP() << "date yok";
  // The dates surround the leap rule for centuries, as 1900 and 2100 have no 29 February. Those
  // before 1970 give negative counts.
  for (const char* metin : {"2024-03-01T12:30:45Z", "1999-12-31T23:59:59Z", "2100-02-28T06:07:08Z",
                            "1900-03-01T00:00:00Z", "1601-01-01T00:00:00Z"}) {
    const auto s = destek::calistir({"date", "-u", "-d", metin, "+%s"});
    // Parsing the output makes sense only after a successful run, so a failed command stops the
    // test here.
    ASSERT_EQ(s.durum, 0) << s.hata;
    // std::stoll stops at the line break that date prints after the number.
    EXPECT_EQ(iso_saniye(metin), std::stoll(s.cikti)) << metin;
  }
}

}  // namespace
