#pragma once

#include <algorithm>
#include <vector>

namespace bench {

// The median of repeated runs with their spread, as every table of figures prints them.
struct Ozet {
  double orta = 0, en_az = 0, en_cok = 0;
};

inline Ozet ozetle(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double orta = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {orta, v.front(), v.back()};
}

}  // namespace bench
