// The account service's replies about shared computers: the user's own and shared
// computers, and the people one computer is shared with, with the end times shown.
#include "hesap/iso_zaman.hpp"
#include "hesap/paylasim.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::hesap::paylasim;
  if (boy == 0) return 0;
  const std::string_view metin(reinterpret_cast<const char*>(veri) + 1, boy - 1);
  constexpr std::int64_t simdi = 1'700'000'000;
  if (veri[0] & 1) {
    if (auto k = kisiler_oku(metin)) {
      for (const auto& kisi : *k) {
        if (kisi.bitis) (void)bitis_metni_anda(*kisi.bitis, simdi);
      }
    }
  } else if (auto b = bilgisayarlarim_oku(metin)) {
    for (const auto& p : b->paylasilanlar) {
      (void)yol_parcasi(p.paylasim_id);
      if (p.bitis) (void)bitis_metni_anda(*p.bitis, simdi);
    }
  }
  (void)pelovard::hesap::iso_saniye(metin);
  return 0;
}
