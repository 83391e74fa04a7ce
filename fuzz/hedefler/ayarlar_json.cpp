// The host settings file ("ayarlar.json"), which any local program may have written.
#include "host/ayarlar.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::host::ayarlar;
  const auto a = metinden(std::string_view(reinterpret_cast<const char*>(veri), boy));
  // What was read is saved clamped; reading the saved text gives the same settings.
  const auto yazilan = metne(a);
  const auto tekrar = metinden(yazilan);
  if (metne(tekrar) != yazilan) pv_fuzz::bulgu("ayarlar gidiş-dönüşü");
  return 0;
}
