// The display name for a caller that holds the device identity already (a viewer's
// session set-up): as `gorunen_ad()` of hesap.hpp, without asking the key store for the
// identity again.
#pragma once

#include <string>

#include "cekirdek/kimlik.hpp"

namespace pelovard::hesap {

std::string gorunen_ad(const cekirdek::kimlik::Kimlik& kimlik);

}  // namespace pelovard::hesap
