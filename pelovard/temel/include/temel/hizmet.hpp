// The background service exists only on another platform; here it is never installed.
#pragma once

#include <filesystem>
#include <optional>

#include "cekirdek/hata.hpp"

namespace pelovard::hizmet {

// Always false here; the answer is cached for 2 s as a real check would be.
bool kurulu_mu();
// Always "Hizmet yalnız Windows'ta".
cekirdek::Sonuc<void> kur(const std::optional<std::filesystem::path>& veri_klasoru);

}  // namespace pelovard::hizmet
