// PNG files from the peer's clipboard or a clipboard picture file, through the
// picture decoder; what decodes must encode and decode to the same pixels.
#include "ortak.hpp"
#include "pano.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::pano;
  const auto r = png_coz(pv_fuzz::bayt(veri, boy));
  if (!r) return 0;
  if (r->rgba.size() != std::size_t{r->genislik} * r->yukseklik * 4) pv_fuzz::bulgu("çözülen resmin boyu");
  (void)imza(r->genislik, r->yukseklik, r->rgba);
  // Re-encoding is what the clipboard does to a picture; keep it to small ones.
  if (r->rgba.size() > (1u << 20)) return 0;
  const auto p = png_kodla(r->genislik, r->yukseklik, r->rgba);
  if (!p) pv_fuzz::bulgu("çözülen resim kodlanamıyor");
  const auto tekrar = png_coz(*p);
  if (!tekrar || tekrar->genislik != r->genislik || tekrar->yukseklik != r->yukseklik || tekrar->rgba != r->rgba)
    pv_fuzz::bulgu("PNG gidiş-dönüşü");
  return 0;
}
