/*
 * Converts between PNG bytes and packed RGBA through libspng, with a fresh context for each call.
 * Decoding reads the header and checks the sizes before it allocates the pixels; encoding checks
 * the picture first and feeds the file writer. A failure at any step gives up the whole result, so
 * callers get no partial picture.
 */
#include "gorsel/png.hpp"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "cekirdek/disk.hpp"

namespace pelovard::gorsel {

namespace {

// Frees the context on every early return.
struct SpngSil {
  void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Spng = std::unique_ptr<spng_ctx, SpngSil>;

}  // namespace

// Width and height are 32-bit, so this limit refuses nothing.
std::optional<Resim> png_coz(std::span<const std::uint8_t> png) { return png_coz(png, UINT32_MAX); }

std::optional<Resim> png_coz(std::span<const std::uint8_t> png, std::uint32_t en_buyuk_kenar) {
  Spng c(spng_ctx_new(0));
  if (!c) return std::nullopt;
  // A checksum mismatch fails the decode, in critical and ancillary chunks alike.
  spng_set_crc_action(c.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_chunk_limits(c.get(), png_bellek_siniri, png_bellek_siniri);
  if (spng_set_png_buffer(c.get(), png.data(), png.size()) != 0) return std::nullopt;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(c.get(), &ihdr) != 0) return std::nullopt;
  if (ihdr.width > en_buyuk_kenar || ihdr.height > en_buyuk_kenar) return std::nullopt;
  std::size_t boyut = 0;
  if (spng_decoded_image_size(c.get(), SPNG_FMT_RGBA8, &boyut) != 0) return std::nullopt;
  // 8192 × 4096 × 4 is exactly 134217728 and passes; one more row is refused. The product is
  // computed in `size_t`, so it does not wrap at 32 bits.
  if (boyut > en_buyuk_resim_bayti || boyut != std::size_t{ihdr.width} * ihdr.height * 4) return std::nullopt;
  Resim r{ihdr.width, ihdr.height, std::vector<std::uint8_t>(boyut)};
  // The flag applies the transparency chunk to alpha. Truncated pixel data fails here, and the
  // buffer is dropped.
  if (spng_decode_image(c.get(), r.rgba.data(), boyut, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) != 0) return std::nullopt;
  return r;
}

std::optional<std::vector<std::uint8_t>> png_kodla(const Resim& resim) {
  // A 3 × 2 picture needs 24 bytes. Zero sides are tested apart, since an empty vector would match
  // them.
  if (resim.en == 0 || resim.boy == 0 || resim.rgba.size() != std::size_t{resim.en} * resim.boy * 4)
    return std::nullopt;
  Spng c(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!c) return std::nullopt;
  spng_set_option(c.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = resim.en;
  ihdr.height = resim.boy;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (spng_set_ihdr(c.get(), &ihdr) != 0) return std::nullopt;
  // The pixels are already in the header's format, and finalizing writes the end chunk.
  if (spng_encode_image(c.get(), resim.rgba.data(), resim.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
    return std::nullopt;
  std::size_t uzunluk = 0;
  int hata = 0;
  // The library hands over a `malloc` buffer, which must be released with `free`.
  std::unique_ptr<std::uint8_t, decltype(&std::free)> tampon(
      static_cast<std::uint8_t*>(spng_get_png_buffer(c.get(), &uzunluk, &hata)), &std::free);
  if (!tampon || hata != 0) return std::nullopt;
  return std::vector<std::uint8_t>(tampon.get(), tampon.get() + uzunluk);
}

cekirdek::Sonuc<void> png_yaz(const std::filesystem::path& yol, const Resim& resim) {
  const auto png = png_kodla(resim);
  // A picture that cannot be encoded leaves the disk untouched.
  if (!png) return cekirdek::hata("png: resim kodlanamadı");
  // A picture another process waits for appears whole or not at all.
  if (auto y = cekirdek::disk::atomik_yaz(yol, std::span<const std::uint8_t>(*png), 0644); !y) {
    return cekirdek::hata("{} yazılamadı: {}", yol.string(), y.error().mesaj);
  }
  return {};
}

}  // namespace pelovard::gorsel
