/*
 * Converts pictures between PNG bytes and 8-bit RGBA through libspng. Decoding caps the dimensions
 * and checks the output size before it allocates pixels; encoding works in memory, and the file
 * writer builds on it. Each call owns its own libspng context, freed on every return path, and
 * library failures come back as error results carrying libspng's text.
 */
#include "arayuz/resim.hpp"

#include <spng.h>

#include <cstdio>
#include <memory>

namespace pelovard::arayuz {

namespace {
struct SpngSil {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngSil>;
// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct DosyaKapat {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

cekirdek::Sonuc<Resim> png_coz(std::span<const std::uint8_t> png) {
  SpngPtr c(spng_ctx_new(0));
  if (!c) return cekirdek::hata("png: bellek yok");
  spng_set_image_limits(c.get(), png_en_fazla, png_en_fazla);
  // At most 1 MiB for one chunk and 64 MiB for all the chunks libspng keeps.
  spng_set_chunk_limits(c.get(), 1 << 20, 64 << 20);
  if (int r = spng_set_png_buffer(c.get(), png.data(), png.size()); r != 0) return cekirdek::hata("png: {}", spng_strerror(r));
  spng_ihdr ihdr{};
  if (int r = spng_get_ihdr(c.get(), &ihdr); r != 0) return cekirdek::hata("png: {}", spng_strerror(r));
  // Both sides are within the limit above, so this cannot overflow.
  const std::size_t boyut = std::size_t{ihdr.width} * ihdr.height * 4;
  std::size_t beklenen = 0;
  // The buffer is sized from the header, so libspng must agree before it writes there: 2x3 pixels
  // give 24 bytes.
  if (int r = spng_decoded_image_size(c.get(), SPNG_FMT_RGBA8, &beklenen); r != 0 || beklenen != boyut)
    return cekirdek::hata("png: beklenmeyen boyut");
  Resim resim{ihdr.width, ihdr.height, std::vector<std::uint8_t>(boyut)};
  // The TRNS flag turns a tRNS chunk's transparency into alpha values.
  if (int r = spng_decode_image(c.get(), resim.rgba.data(), boyut, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS); r != 0)
    return cekirdek::hata("png: {}", spng_strerror(r));
  return resim;
}

cekirdek::Sonuc<std::vector<std::uint8_t>> png_kodla(const Resim& resim) {
  if (resim.rgba.size() != std::size_t{resim.en} * resim.boy * 4 || resim.en == 0 || resim.boy == 0)
    return cekirdek::hata("png: resim boyutu tutarsız");
  SpngPtr c(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!c) return cekirdek::hata("png: bellek yok");
  spng_set_option(c.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = resim.en;
  ihdr.height = resim.boy;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(c.get(), &ihdr);
  if (int r = spng_encode_image(c.get(), resim.rgba.data(), resim.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); r != 0)
    return cekirdek::hata("png: {}", spng_strerror(r));
  std::size_t uzunluk = 0;
  int r = 0;
  // The caller owns the buffer libspng returns, which comes from malloc, hence free.
  std::unique_ptr<void, decltype(&std::free)> tampon(spng_get_png_buffer(c.get(), &uzunluk, &r), &std::free);
  if (!tampon || r != 0) return cekirdek::hata("png: {}", spng_strerror(r));
  const auto* p = static_cast<const std::uint8_t*>(tampon.get());
  return std::vector<std::uint8_t>(p, p + uzunluk);
}

cekirdek::Sonuc<void> png_yaz(const std::filesystem::path& yol, const Resim& resim) {
  // Encoding comes first, so a picture that is refused leaves an existing file untouched.
  auto png = png_kodla(resim);
  if (!png) return std::unexpected(png.error());
  std::unique_ptr<std::FILE, DosyaKapat> f(std::fopen(yol.c_str(), "wb"));
  if (!f) return cekirdek::hata("{} yazılamadı", yol.string());
  if (std::fwrite(png->data(), 1, png->size(), f.get()) != png->size()) return cekirdek::hata("{} yazılamadı", yol.string());
  // Closing flushes buffered bytes, so a full disk may show only here; release() prevents a second
  // close.
  if (std::fclose(f.release()) != 0) return cekirdek::hata("{} yazılamadı", yol.string());
  return {};
}

}  // namespace pelovard::arayuz
