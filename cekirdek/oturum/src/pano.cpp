#include "cekirdek/pano.hpp"

#include <gnutls/crypto.h>

namespace cekirdek::pano {

std::array<std::uint8_t, 32> PanoIcerik::ozet() const {
  std::array<std::uint8_t, 32> sonuc{};
  gnutls_hash_hd_t h = nullptr;
  gnutls_hash_init(&h, GNUTLS_DIG_SHA256);
  std::visit(
      [h](const auto& v) {
        using V = std::remove_cvref_t<decltype(v)>;
        const char tur = std::same_as<V, Metin> ? 'm' : 'r';
        gnutls_hash(h, &tur, 1);
        const auto& yuk = std::get<0>(v.alanlar());
        gnutls_hash(h, yuk.data(), yuk.size());
      },
      static_cast<const variant&>(*this));
  gnutls_hash_deinit(h, sonuc.data());
  return sonuc;
}

}  // namespace cekirdek::pano
