// Address-book entries imported from a spreadsheet's CSV text.
#include "defter/csv.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::defter;
  auto satirlar = csv_oku(std::string_view(reinterpret_cast<const char*>(veri), boy));
  if (!satirlar) return 0;
  // Every accepted entry is one the book can seal and open again.
  for (const auto& [grup, k] : *satirlar) {
    const auto yazi = metne(k);
    auto tekrar = metinden<KayitIcerik>(yazi);
    if (!tekrar) pv_fuzz::bulgu("CSV'den gelen kayıt okunmuyor");
    if (!(*tekrar == k)) pv_fuzz::bulgu("CSV'den gelen kaydın gidiş-dönüşü");
    (void)grup;
  }
  return 0;
}
