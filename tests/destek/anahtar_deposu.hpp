// The key store each test runs with. One test program holds the tests of a whole folder,
// and a process works out its data key once, at its first use: so each test file names the
// store its tests need, and that store is put in place as one of its tests starts. CTest runs
// every test in a process of its own; a test whose store comes too late fails and says so.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "destek/bellek_deposu.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/sistem.hpp"

namespace destek {

// Always the same key (64 hex digits of `harf`) and never a write; without a letter, a
// store that cannot be reached.
class SabitDepo final : public platform::AnahtarDeposu {
 public:
  explicit SabitDepo(std::optional<char> harf) : harf_(harf) {}
  Okuma oku(std::string_view, std::string_view) override {
    if (!harf_) return {Durum::hata, {}};
    return {Durum::var, std::string(64, *harf_)};
  }
  bool yaz(std::string_view, std::string_view, std::string_view) override { return false; }

 private:
  std::optional<char> harf_;
};

using DepoKurucu = std::function<std::unique_ptr<platform::AnahtarDeposu>()>;

inline DepoKurucu sabit_anahtar(char harf) {
  return [harf] { return std::make_unique<SabitDepo>(harf); };
}
inline DepoKurucu ulasilamayan_depo() {
  return [] { return std::make_unique<SabitDepo>(std::nullopt); };
}
// An in-memory store holding `metin` as its item.
inline DepoKurucu bellekte(std::string metin) {
  return [metin] {
    auto d = std::make_shared<DepoDurumu>();
    d->okuma = platform::AnahtarDeposu::Durum::var;
    d->metin = metin;
    return std::make_unique<BellekDeposu>(d);
  };
}

namespace depo_ic {

inline std::map<std::string, DepoKurucu>& depolar() {
  static std::map<std::string, DepoKurucu> m;
  return m;
}

class DepoDinleyici final : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo& test) override {
    const auto i = depolar().find(test.file());
    if (i == depolar().end()) return;
    if (!pelovard::sistem::anahtar_deposu_kur(i->second()))
      ADD_FAILURE() << "the data key was worked out before this test's key store was set: "
                       "run the tests one to a process (ctest)";
  }
};

}  // namespace depo_ic

// The tests defined in source file `dosya` (its __FILE__) run with the store `kurucu` makes.
// Called once per file, from a namespace-scope initialiser.
inline bool anahtar_deposu_sec(std::string dosya, DepoKurucu kurucu) {
  static const bool dinleyici = [] {
    // The listener list owns what it is given.
    testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<depo_ic::DepoDinleyici>().release());
    return true;
  }();
  depo_ic::depolar()[std::move(dosya)] = std::move(kurucu);
  return dinleyici;
}

}  // namespace destek
