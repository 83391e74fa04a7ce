// The account service's times: "YYYY-MM-DDTHH:MM:SS", optionally with a fraction of
// a second and a final "Z", always UTC.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelovard::hesap {

// Seconds since 1970-01-01T00:00:00Z, or nothing when the text does not have the
// form above. Fields are not range-checked (a month 13 is counted on), but every
// step of the arithmetic is: a value whose count does not fit in 64 bits gives
// nothing rather than a wrapped number.
std::optional<std::int64_t> iso_saniye(std::string_view metin);

// Whole seconds of the system clock since the epoch, 0 before it.
std::int64_t simdi_saniye();

}  // namespace pelovard::hesap
