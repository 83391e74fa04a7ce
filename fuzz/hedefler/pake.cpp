// SPAKE2 messages of the peer: the host finishing with the viewer's message, and the
// viewer answering up to five host candidates (one more than allowed).
#include "cekirdek/pake.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek;
  static const pake::Tohum tohum{1, 2, 3};
  static const std::array<std::uint8_t, 32> bag{9, 8, 7};
  const auto d = pv_fuzz::bayt(veri, boy);
  if (d.empty()) return 0;
  // The first byte cuts the rest into host messages of equal length (at most five).
  const std::size_t adet = d[0] % 6;
  const auto govde = d.subspan(1);
  (void)pake::Spake2::tohumdan("123456", tohum).bitir(govde);
  if (adet == 0) return 0;
  std::vector<Baytlar> mesajlar;
  const std::size_t parca = govde.size() / adet;
  for (std::size_t i = 0; i < adet; ++i) {
    auto p = govde.subspan(i * parca, parca);
    mesajlar.emplace_back(p.begin(), p.end());
  }
  auto y = pake::goruntuleyici_yaniti("123456", tohum, mesajlar, bag);
  if (!y) {
    if (adet <= pake::azami_host_mesaji) pv_fuzz::bulgu("izin verilen sayıda mesaj reddedildi");
    return 0;
  }
  if (y->anahtarlar.size() != adet || y->onaylar.size() != adet) pv_fuzz::bulgu("yanıt sayısı");
  (void)pake::host_eslesmesi(y->anahtarlar, y->onaylar, bag);
  (void)pake::goruntuleyici_eslesmesi(y->anahtarlar, y->onaylar[0], bag);
  return 0;
}
