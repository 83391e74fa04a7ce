#pragma once

#include <fstream>
#include <string>

namespace bench {

// The machine's load averages as /proc/loadavg gives them, printed beside every figure:
// a figure measured on a busy machine says so.
inline std::string yuk_ortalamasi() {
  std::ifstream f("/proc/loadavg");
  std::string s;
  std::getline(f, s);
  return s;
}

}  // namespace bench
