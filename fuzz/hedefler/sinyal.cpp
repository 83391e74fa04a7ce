// Records of the rendezvous conversation, from the server or from a client.
#include "cekirdek/sinyal.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  pv_fuzz::gidis_donus<cekirdek::sinyal::Sinyal>(pv_fuzz::bayt(veri, boy));
  return 0;
}
