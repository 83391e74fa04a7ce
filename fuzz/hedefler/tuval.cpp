// Tile updates from the host applied to the viewer's canvas; two in a row, so that
// a size change and the reused buffers are covered too.
#include "cekirdek/karo.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek;
  karo::Tuval tuval;
  ikili::Okuyucu o(pv_fuzz::bayt(veri, boy));
  for (int i = 0; i < 2 && o.kalan() > 0; ++i) {
    auto g = o.oku<karo::KaroGuncelleme>();
    if (!g) break;
    if (!tuval.uygula(*g)) continue;
    if (tuval.genislik != g->genislik || tuval.yukseklik != g->yukseklik ||
        tuval.pikseller.size() != std::size_t{tuval.genislik} * tuval.yukseklik) {
      pv_fuzz::bulgu("tuval boyu güncellemeyle uyuşmuyor");
    }
  }
  return 0;
}
