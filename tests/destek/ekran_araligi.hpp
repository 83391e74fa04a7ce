// The display numbers private X servers of tests and benchmarks may take. Each caller has
// its own default range; `DISPLAY_ARALIGI` ("300-499", both ends included) replaces it on
// machines where other people's servers hold numbers in that range.
#pragma once

#include <cstdlib>
#include <string>

namespace destek {

struct EkranAraligi {
  int bas = 0, son = 0;  // both included
  int genislik() const { return son - bas + 1; }
  // The `i`-th number of the range, round and round.
  int sec(long i) const { return bas + static_cast<int>(((i % genislik()) + genislik()) % genislik()); }
};

inline EkranAraligi ekran_araligi(int bas, int son) {
  const char* e = std::getenv("DISPLAY_ARALIGI");
  if (e == nullptr) return {bas, son};
  const std::string s = e;
  const auto tire = s.find('-');
  try {
    std::size_t n1 = 0, n2 = 0;
    const int a = std::stoi(s.substr(0, tire), &n1);
    const int b = tire == std::string::npos ? a : std::stoi(s.substr(tire + 1), &n2);
    const bool tam = n1 == (tire == std::string::npos ? s.size() : tire) &&
                     (tire == std::string::npos || n2 == s.size() - tire - 1);
    if (tam && a >= 0 && b >= a && b < 65536) return {a, b};
  } catch (const std::exception&) {
  }
  return {bas, son};
}

}  // namespace destek
