#include "cekirdek/dosya_akis.hpp"

#include <gnutls/crypto.h>

#include <stdexcept>

namespace cekirdek::dosya {

Ozet::Ozet() {
  // Without a digest both ends would agree on nothing being checked.
  if (gnutls_hash_init(&h_, GNUTLS_DIG_SHA256) != 0) throw std::runtime_error("SHA-256 başlatılamadı");
}

Ozet::~Ozet() {
  if (h_) gnutls_hash_deinit(h_, nullptr);
}

void Ozet::ekle(std::span<const std::uint8_t> v) {
  if (!v.empty()) gnutls_hash(h_, v.data(), v.size());
}

std::array<std::uint8_t, ozet_uzunlugu> Ozet::bitir() {
  std::array<std::uint8_t, ozet_uzunlugu> o{};
  gnutls_hash_output(h_, o.data());  // also resets the state
  return o;
}

namespace detay {

Sonuc<std::size_t> oku(int fd, std::uint8_t* b, std::size_t n) {
  for (;;) {
    const auto r = ::read(fd, b, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return hata("{}", sistem_metni(errno));
  }
}

Sonuc<void> yaz(int fd, const std::uint8_t* b, std::size_t n) {
  while (n > 0) {
    const auto r = ::write(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return hata("{}", sistem_metni(errno));
    if (r == 0) return hata("{}", sistem_metni(EIO));
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return {};
}

Sonuc<bool> onek_oku(int fd, std::uint64_t n, Ozet& ozet, std::vector<std::uint8_t>& tampon) {
  while (n > 0) {
    auto r = oku(fd, tampon.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, tampon.size())));
    if (!r) return hata(r.error());
    if (*r == 0) return false;
    ozet.ekle(std::span<const std::uint8_t>(tampon.data(), *r));
    n -= *r;
  }
  return true;
}

}  // namespace detay

}  // namespace cekirdek::dosya
