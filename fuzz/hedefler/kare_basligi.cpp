// The header in front of every picture the host sends.
#include "cekirdek/mesaj.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  pv_fuzz::gidis_donus<cekirdek::mesaj::KareBasligi>(pv_fuzz::bayt(veri, boy));
  return 0;
}
