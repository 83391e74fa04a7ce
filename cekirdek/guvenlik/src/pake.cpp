#include "cekirdek/pake.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "cekirdek/sabitler.hpp"
#include "sodyum.hpp"

namespace cekirdek::pake {

namespace {

using Nokta = std::array<std::uint8_t, crypto_core_ed25519_BYTES>;

// The blinding point of the symmetric mode: the suite's hash-to-group of the seed
// "symmetric" (HKDF-SHA256, info "SPAKE2 arbitrary element", 48 bytes big-endian taken
// modulo p as a y coordinate, the first that lies on the curve with even x, times 8).
// Its derivation is one-off, so only its compressed form is kept here.
constexpr Nokta korleme_noktasi = {0x6f, 0x00, 0xda, 0xe8, 0x7c, 0x1b, 0xe1, 0xa7, 0x3b, 0x59, 0x22,
                                   0xef, 0x43, 0x1c, 0xd8, 0xf5, 0x78, 0x79, 0x56, 0x9c, 0x22, 0x2d,
                                   0x22, 0xb1, 0xcd, 0x71, 0xe8, 0x54, 0x6a, 0xb8, 0xe6, 0xf1};

std::span<const std::uint8_t> baytlari(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> veri) {
  std::array<std::uint8_t, 32> ozet;
  crypto_hash_sha256(ozet.data(), veri.data(), veri.size());
  return ozet;
}

// HKDF-SHA256 (RFC 5869) with an empty salt and the info "SPAKE2 pw", 48 bytes read as a
// big-endian integer and reduced modulo the group order: the extra 16 bytes keep the
// reduction's bias negligible.
std::array<std::uint8_t, 32> sifre_skaleri(std::string_view sifre) {
  constexpr std::string_view bilgi = "SPAKE2 pw";
  constexpr std::uint8_t bos_tuz = 0;
  std::array<std::uint8_t, 32> prk;
  crypto_auth_hmacsha256_state d;
  crypto_auth_hmacsha256_init(&d, &bos_tuz, 0);
  crypto_auth_hmacsha256_update(&d, baytlari(sifre).data(), sifre.size());
  crypto_auth_hmacsha256_final(&d, prk.data());

  std::array<std::uint8_t, 64> okm{};
  for (std::uint8_t blok = 1; blok <= 2; ++blok) {
    crypto_auth_hmacsha256_init(&d, prk.data(), prk.size());
    if (blok > 1) crypto_auth_hmacsha256_update(&d, okm.data(), 32);
    crypto_auth_hmacsha256_update(&d, baytlari(bilgi).data(), bilgi.size());
    crypto_auth_hmacsha256_update(&d, &blok, 1);
    crypto_auth_hmacsha256_final(&d, okm.data() + 32 * (blok - 1));
  }
  std::array<std::uint8_t, 64> kucuk_uclu{};  // the 48 bytes reversed into little-endian
  for (std::size_t i = 0; i < 48; ++i) kucuk_uclu[i] = okm[47 - i];
  std::array<std::uint8_t, 32> skaler;
  crypto_core_ed25519_scalar_reduce(skaler.data(), kucuk_uclu.data());
  sodium_memzero(prk.data(), prk.size());
  sodium_memzero(okm.data(), okm.size());
  sodium_memzero(kucuk_uclu.data(), kucuk_uclu.size());
  sodium_memzero(&d, sizeof d);
  return skaler;
}

}  // namespace

Spake2::Spake2(std::string_view sifre, std::span<const std::uint8_t, 64> rastgele) {
  std::array<std::uint8_t, 64> genis;
  std::ranges::copy(rastgele, genis.begin());
  crypto_core_ed25519_scalar_reduce(gizli_.data(), genis.data());
  sodium_memzero(genis.data(), genis.size());
  auto sifre_skaler = sifre_skaleri(sifre);
  sifre_ozeti_ = sha256(baytlari(sifre));

  // X* = x·G + w·S. A zero scalar is refused by libsodium's multiplications: x is never
  // zero (the callers redraw), and for w = 0 the term is the identity and is left out.
  Nokta x_g;
  crypto_scalarmult_ed25519_base_noclamp(x_g.data(), gizli_.data());
  mesaj_[0] = simetrik_taraf;
  Nokta w_s;
  if (crypto_scalarmult_ed25519_noclamp(w_s.data(), sifre_skaler.data(), korleme_noktasi.data()) == 0) {
    crypto_core_ed25519_add(mesaj_.data() + 1, x_g.data(), w_s.data());
    korleme_ = w_s;
    sodium_memzero(w_s.data(), w_s.size());
  } else {
    std::ranges::copy(x_g, mesaj_.begin() + 1);
  }
  sodium_memzero(x_g.data(), x_g.size());
  sodium_memzero(sifre_skaler.data(), sifre_skaler.size());
}

Spake2 Spake2::yeni(std::string_view sifre) {
  detay::sodyum_hazirla();
  std::array<std::uint8_t, 64> rastgele;
  std::array<std::uint8_t, 32> skaler;
  do {
    randombytes_buf(rastgele.data(), rastgele.size());
    crypto_core_ed25519_scalar_reduce(skaler.data(), rastgele.data());
  } while (sodium_is_zero(skaler.data(), skaler.size()));
  Spake2 s(sifre, rastgele);
  sodium_memzero(rastgele.data(), rastgele.size());
  return s;
}

Spake2 Spake2::tohumdan(std::string_view sifre, const Tohum& tohum) {
  detay::sodyum_hazirla();
  // SHA-512 of the seed and a counter: 64 bytes per draw, a further draw only in the
  // practically impossible case of a zero scalar.
  std::array<std::uint8_t, 64> rastgele;
  std::array<std::uint8_t, 32> skaler;
  std::uint8_t sayac = 0;
  do {
    crypto_hash_sha512_state d;
    crypto_hash_sha512_init(&d);
    crypto_hash_sha512_update(&d, tohum.data(), tohum.size());
    crypto_hash_sha512_update(&d, &sayac, 1);
    crypto_hash_sha512_final(&d, rastgele.data());
    ++sayac;
    crypto_core_ed25519_scalar_reduce(skaler.data(), rastgele.data());
  } while (sodium_is_zero(skaler.data(), skaler.size()));
  Spake2 s(sifre, rastgele);
  sodium_memzero(rastgele.data(), rastgele.size());
  return s;
}

Spake2::Spake2(Spake2&& o) noexcept
    : gizli_(o.gizli_), sifre_ozeti_(o.sifre_ozeti_), korleme_(o.korleme_), mesaj_(o.mesaj_) {
  o.sil();
}

Spake2::~Spake2() {
  sil();
}

void Spake2::sil() {
  sodium_memzero(gizli_.data(), gizli_.size());
  sodium_memzero(sifre_ozeti_.data(), sifre_ozeti_.size());
  if (korleme_) sodium_memzero(korleme_->data(), korleme_->size());
}

Sonuc<Anahtar> Spake2::bitir(std::span<const std::uint8_t> gelen) && {
  if (gelen.size() != mesaj_boyu) return hata("spake2 mesajı {} bayt, {} olmalı", gelen.size(), mesaj_boyu);
  if (gelen[0] != simetrik_taraf) return hata("spake2 mesajının taraf baytı yanlış");
  const auto y = gelen.subspan<1, 32>();
  // Canonical, on the curve, in the prime-order subgroup and not of small order.
  if (!crypto_core_ed25519_is_valid_point(y.data())) return hata("spake2 mesajı grubun bir öğesi değil");
  const auto bizim = std::span<const std::uint8_t>(mesaj_).subspan<1, 32>();
  if (std::ranges::equal(y, bizim)) return hata("spake2 mesajı bizimkinin yansıması");

  // K = x·(Y* − w·S)
  Nokta y_cozuk;
  if (korleme_) {
    if (crypto_core_ed25519_sub(y_cozuk.data(), y.data(), korleme_->data()) != 0)
      return hata("spake2 noktası çıkarılamadı");
  } else {
    std::ranges::copy(y, y_cozuk.begin());
  }
  Nokta k;
  if (crypto_scalarmult_ed25519_noclamp(k.data(), gizli_.data(), y_cozuk.data()) != 0) {
    return hata("spake2 ortak noktası geçersiz");
  }

  // The symmetric transcript: both elements in byte order, so both sides hash alike.
  const bool biz_once = std::ranges::lexicographical_compare(bizim, y);
  const auto ilk = biz_once ? bizim : y;
  const auto ikinci = biz_once ? y : bizim;
  const auto kimlik_ozeti = sha256(baytlari(sabitler::pake_kimligi));
  crypto_hash_sha256_state d;
  crypto_hash_sha256_init(&d);
  crypto_hash_sha256_update(&d, sifre_ozeti_.data(), sifre_ozeti_.size());
  crypto_hash_sha256_update(&d, kimlik_ozeti.data(), kimlik_ozeti.size());
  crypto_hash_sha256_update(&d, ilk.data(), ilk.size());
  crypto_hash_sha256_update(&d, ikinci.data(), ikinci.size());
  crypto_hash_sha256_update(&d, k.data(), k.size());
  Anahtar anahtar;
  crypto_hash_sha256_final(&d, anahtar.data());
  sodium_memzero(k.data(), k.size());
  sodium_memzero(&d, sizeof d);
  return anahtar;
}

Onay onay(std::string_view rol, std::span<const std::uint8_t> anahtar, std::span<const std::uint8_t, 32> bag) {
  detay::sodyum_hazirla();
  crypto_hash_sha256_state d;
  crypto_hash_sha256_init(&d);
  crypto_hash_sha256_update(&d, baytlari(sabitler::onay_etiketi).data(), sabitler::onay_etiketi.size());
  crypto_hash_sha256_update(&d, baytlari(rol).data(), rol.size());
  crypto_hash_sha256_update(&d, anahtar.data(), anahtar.size());
  crypto_hash_sha256_update(&d, bag.data(), bag.size());
  Onay o;
  crypto_hash_sha256_final(&d, o.data());
  return o;
}

bool esit(const Onay& a, const Onay& b) {
  // Every byte's difference is folded in before deciding: no early exit.
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

Mesaj goruntuleyici_mesaji(std::string_view sifre, const Tohum& tohum) {
  return Spake2::tohumdan(sifre, tohum).mesaj();
}

Sonuc<GoruntuleyiciYaniti> goruntuleyici_yaniti(std::string_view sifre, const Tohum& tohum,
                                                std::span<const Baytlar> host_mesajlari,
                                                std::span<const std::uint8_t, 32> bag) {
  if (host_mesajlari.empty() || host_mesajlari.size() > azami_host_mesaji) {
    return hata("beklenmeyen el sıkışma mesajı");
  }
  GoruntuleyiciYaniti yanit;
  for (const Baytlar& m : host_mesajlari) {
    // The same seed gives the same secret that produced our single message.
    auto anahtar = Spake2::tohumdan(sifre, tohum).bitir(m);
    if (anahtar) {
      yanit.onaylar.push_back(onay(sabitler::rol_goruntuleyici, *anahtar, bag));
      yanit.anahtarlar.emplace_back(*anahtar);
    } else {
      yanit.onaylar.push_back(Onay{});
      yanit.anahtarlar.emplace_back(std::nullopt);
    }
  }
  return yanit;
}

std::optional<std::size_t> host_eslesmesi(std::span<const std::optional<Anahtar>> anahtarlar,
                                          std::span<const Onay> onaylar, std::span<const std::uint8_t, 32> bag) {
  const std::size_t n = std::min(anahtarlar.size(), onaylar.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (anahtarlar[i] && esit(onaylar[i], onay(sabitler::rol_goruntuleyici, *anahtarlar[i], bag))) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> goruntuleyici_eslesmesi(std::span<const std::optional<Anahtar>> anahtarlar,
                                                   const Onay& host_onayi, std::span<const std::uint8_t, 32> bag) {
  for (std::size_t i = 0; i < anahtarlar.size(); ++i) {
    if (anahtarlar[i] && esit(host_onayi, onay(sabitler::rol_host, *anahtarlar[i], bag))) return i;
  }
  return std::nullopt;
}

}  // namespace cekirdek::pake
