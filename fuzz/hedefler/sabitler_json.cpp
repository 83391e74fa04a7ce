// The pinned host keys ("bilinen-bilgisayarlar.json") and the display name file of
// the data folder, read through the application's own functions.
#include "hesap/hesap.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "veri_klasoru.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pv_fuzz::veri_klasoru_kur();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  pv_fuzz::veri_dosyasi("bilinen-bilgisayarlar.json", veri, boy);
  pv_fuzz::veri_dosyasi("gorunen-ad.txt", veri, boy);
  const auto t = pelovard::sabitler();
  for (const auto& [hedef, deger] : t) {
    (void)pelovard::sabit_anahtar(hedef);
  }
  (void)pelovard::sabit_anahtar("ofis");
  (void)pelovard::hesap::gorunen_ad();
  return 0;
}
