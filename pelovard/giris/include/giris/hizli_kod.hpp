// The quick-support code a company's build carries in its file name ("…Destek-XXXXXXXX…").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelovard::hizli {

// The 8 characters right after the first "Destek-" in a file name, upper-cased, when
// all 8 are in the code alphabet (no 0, 1, I, L, O); characters after the eighth do not
// count. Nothing otherwise.
std::optional<std::string> kod_adindan(std::string_view dosya_adi);
// The code of the running executable's own file name.
std::optional<std::string> kod();

}  // namespace pelovard::hizli
