// The account record ("hesap.json") read from the data folder, with the account
// document inside it, and the strict JSON reader beneath both.
#include "hesap/hesap.hpp"
#include "temel/kati_json.hpp"
#include "veri_klasoru.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pv_fuzz::veri_klasoru_kur();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard;
  const std::string_view metin(reinterpret_cast<const char*>(veri), boy);
  pv_fuzz::veri_dosyasi("hesap.json", veri, boy);
  (void)hesap::oku();
  (void)hesap::belge_oku(metin);
  if (auto d = json::oku(metin)) {
    // The compact form of what was read reads back as the same value.
    const auto s = json::sikistir(*d);
    auto tekrar = json::oku(s);
    if (!tekrar || json::sikistir(*tekrar) != s) pv_fuzz::bulgu("sıkıştırılmış JSON gidiş-dönüşü");
  }
  return 0;
}
