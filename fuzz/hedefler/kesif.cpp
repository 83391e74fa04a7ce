// Local-network discovery: answers read by a searching viewer, aliases in queries.
#include "cekirdek/kesif.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek;
  // Answers are read into a buffer of this size; longer ones are cut.
  const std::string_view metin(reinterpret_cast<const char*>(veri), std::min(boy, kesif::tampon_boyu));
  if (auto y = kesif::yanit_coz(metin)) {
    // What was read back is written and read again the same way.
    auto tekrar = kesif::yanit_coz(kesif::yanit(y->numara, y->port, y->ad));
    if (!tekrar || tekrar->numara != y->numara || tekrar->port != y->port) pv_fuzz::bulgu("keşif yanıtı gidiş-dönüşü");
  }
  (void)kesif::takma_ad_bicimi(metin);
  (void)kesif::yanit(1, 2, std::string_view(reinterpret_cast<const char*>(veri), boy));
  return 0;
}
