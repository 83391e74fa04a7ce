// H.264 frames from the host through the viewer's decoder. The input is a series of
// frames, each behind a 3-byte big-endian length (the seeds hold real encoder output).
#include "cekirdek/kodlama.hpp"
#include "ortak.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek;
  // One decoder for the whole run, as a viewer keeps one for a session (and creating
  // one costs more than decoding a small frame): it must stay usable after any input.
  static auto c = kodlama::Cozucu::yeni();
  if (!c) pv_fuzz::bulgu("çözücü kurulamadı");
  auto d = pv_fuzz::bayt(veri, boy);
  while (d.size() >= 3) {
    const std::size_t n = std::min<std::size_t>((std::size_t{d[0]} << 16) | (std::size_t{d[1]} << 8) | d[2], d.size() - 3);
    const auto kare = d.subspan(3, n);
    d = d.subspan(3 + n);
    (void)kodlama::anahtar_kare_mi(kare);
    auto r = c->coz(kare);
    if (r && *r) {
      const auto& k = **r;
      if (k.pikseller.size() != std::size_t{k.genislik} * k.yukseklik || k.genislik > kodlama::azami_cozulen_kenar ||
          k.yukseklik > kodlama::azami_cozulen_kenar) {
        pv_fuzz::bulgu("çözülen kare boyu");
      }
      c->geri_ver(std::move((*r)->pikseller));
    }
  }
  return 0;
}
