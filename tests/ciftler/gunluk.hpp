// The event log of a test double: kept in memory for the test and, when a file is
// given, written there as one JSON line per event, flushed per line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ciftler {

class Gunluk {
 public:
  // Also write every event to `dosya`; set before the double starts serving.
  void dosya_sec(std::FILE* dosya) { dosya_ = dosya; }

  void yaz(nlohmann::ordered_json olay) {
    const std::string satir = olay.dump();
    {
      std::lock_guard k(kilit_);
      olaylar_.push_back(std::move(olay));
    }
    if (dosya_) {
      std::fprintf(dosya_, "%s\n", satir.c_str());
      std::fflush(dosya_);
    }
  }

  std::vector<nlohmann::ordered_json> olaylar() const {
    std::lock_guard k(kilit_);
    return olaylar_;
  }

  // How many logged events have this "olay" value.
  std::size_t say(std::string_view olay) const {
    std::lock_guard k(kilit_);
    return static_cast<std::size_t>(
        std::ranges::count_if(olaylar_, [&](const nlohmann::ordered_json& j) { return j.value("olay", "") == olay; }));
  }

 private:
  std::FILE* dosya_ = nullptr;
  mutable std::mutex kilit_;
  std::vector<nlohmann::ordered_json> olaylar_;
};

}  // namespace ciftler
