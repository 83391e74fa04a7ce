// The first frame of a file data stream.
#include "cekirdek/dosya.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  pv_fuzz::gidis_donus<cekirdek::dosya::DosyaVeri>(pv_fuzz::bayt(veri, boy));
  return 0;
}
