// Control messages of a session as they arrive from the peer.
#include "cekirdek/mesaj.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  pv_fuzz::gidis_donus<cekirdek::mesaj::Kontrol>(pv_fuzz::bayt(veri, boy));
  return 0;
}
