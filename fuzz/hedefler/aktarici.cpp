// Datagrams on the relay socket: registrations (relay side), the relay's answers and
// hole-punching probes (client side).
#include "cekirdek/sinyal.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek::sinyal;
  const auto d = pv_fuzz::bayt(veri, boy);
  // The token the client waits for: the one the datagram carries (when long enough),
  // so that the checks past the token are reached, and a fixed one.
  std::uint64_t belirtec = 0;
  for (std::size_t i = 4; i < 12 && i < d.size(); ++i) belirtec = (belirtec << 8) | d[i];
  for (const std::uint64_t b : {belirtec, std::uint64_t{0x0102030405060708}}) {
    if (auto k = karsi_coz(d, b)) {
      auto tekrar = karsi_coz(pvka(b, *k), b);
      if (!tekrar || tekrar->address() != k->address() || tekrar->port() != k->port()) {
        pv_fuzz::bulgu("PVKA gidiş-dönüşü");
      }
    }
    (void)pvdp_coz(d, b);
  }
  if (auto r = pvrl_coz(d)) {
    if (pvrl(r->rol, r->belirtec) != cekirdek::Baytlar(d.begin(), d.end())) pv_fuzz::bulgu("PVRL gidiş-dönüşü");
  }
  return 0;
}
