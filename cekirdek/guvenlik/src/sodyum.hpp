// libsodium must pick its implementations once before first use; every module that
// calls it goes through here.
#pragma once

#include <sodium.h>

namespace cekirdek::detay {

inline void sodyum_hazirla() {
  // sodium_init is idempotent and thread-safe; a failure leaves the process without a
  // usable random source, which no caller could recover from.
  static const bool hazir = [] { return sodium_init() >= 0; }();
  if (!hazir) __builtin_trap();
}

}  // namespace cekirdek::detay
