// PNG files from the peer's clipboard or a clipboard picture file, through the
// picture decoder; what decodes must encode and decode to the same pixels.
#include "ortak.hpp"
#include "pano/sistem_panosu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::pano;
  const auto r = png_coz(pv_fuzz::bayt(veri, boy));
  if (!r) return 0;
  if (r->rgba.size() != std::size_t{r->en} * r->boy * 4) pv_fuzz::bulgu("çözülen resmin boyu");
  (void)imza(r->en, r->boy, r->rgba);
  // Re-encoding is what the clipboard does to a picture; keep it to small ones.
  if (r->rgba.size() > (1u << 20)) return 0;
  const auto p = png_kodla({r->en, r->boy, r->rgba});
  if (!p) pv_fuzz::bulgu("çözülen resim kodlanamıyor");
  const auto tekrar = png_coz(*p);
  if (!tekrar || tekrar->en != r->en || tekrar->boy != r->boy || tekrar->rgba != r->rgba)
    pv_fuzz::bulgu("PNG gidiş-dönüşü");
  return 0;
}
