// A picture sent as a QUIC datagram: header length, header, payload.
#include "cekirdek/kare_dongusu.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const auto d = pv_fuzz::bayt(veri, boy);
  auto c = cekirdek::oturum::datagram_coz(d);
  if (!c) return 0;
  auto yeniden = cekirdek::oturum::datagram_karesi(c->first, c->second);
  if (!yeniden) return 0;
  auto tekrar = cekirdek::oturum::datagram_coz(*yeniden);
  if (!tekrar || !(tekrar->first == c->first) || tekrar->second != c->second) pv_fuzz::bulgu("datagram gidiş-dönüşü");
  return 0;
}
