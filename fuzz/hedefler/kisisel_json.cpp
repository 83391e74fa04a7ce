// The host's personal identity ("kisisel.json") and the account link a company stored
// here ("uzak-bag.json"), read from the data folder through the application's own
// functions. A link whose fingerprint does not fit is dropped and reported to the
// account service: only links made for the target's own password are handed over, so
// that nothing is sent anywhere.
#include "hesap/kisisel.hpp"
#include "temel/kati_json.hpp"
#include "veri_klasoru.hpp"

namespace {

constexpr std::string_view kalici = "kalici-sifre-1";

// Whether the text is a link whose fingerprint is that of `kalici`.
bool bizim_bag(std::string_view metin) {
  const auto d = pelovard::json::oku(metin);
  if (!d) return false;
  const pelovard::json::Deger* p = nullptr;
  if (d->is_object() && d->contains("parmak")) p = &(*d)["parmak"];
  if (d->is_array() && d->size() > 4) p = &(*d)[4];
  return p && p->is_string() && p->get<std::string>() == pelovard::hesap::kalici_parmak(kalici);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pv_fuzz::veri_klasoru_kur();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::hesap;
  const std::string_view metin(reinterpret_cast<const char*>(veri), boy);
  pv_fuzz::veri_dosyasi("kisisel.json", veri, boy);
  detay::kisisel_onbellek_bosalt();
  const std::array<std::uint8_t, 32> acik{1, 2, 3};
  (void)kisisel_kimlik(acik);
  if (bizim_bag(metin)) {
    pv_fuzz::veri_dosyasi("uzak-bag.json", veri, boy);
    if (const auto b = uzak_bag(std::string(kalici))) {
      // What was read is stored again in the same form and reads back the same.
      if (!uzak_bag_ayarla(*b)) pv_fuzz::bulgu("okunan bağ yazılamıyor");
      if (uzak_bag(std::string(kalici)) != b) pv_fuzz::bulgu("bağ gidiş-dönüşü");
    }
  }
  return 0;
}
