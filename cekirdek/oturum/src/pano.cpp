/*
 * Computes a digest of clipboard content and tells a new local file copy from files that came from
 * the other side. DosyaIzleyici keeps the last list seen and the paths received so far; geldi
 * records arrivals, so that degisti does not report them back.
 */
#include "cekirdek/pano.hpp"

#include <algorithm>

#include <gnutls/crypto.h>

namespace cekirdek::pano {

std::array<std::uint8_t, 32> PanoIcerik::ozet() const {
  std::array<std::uint8_t, 32> sonuc{};
  gnutls_hash_hd_t h = nullptr;
  gnutls_hash_init(&h, GNUTLS_DIG_SHA256);
  std::visit(
      [h](const auto& v) {
        using V = std::remove_cvref_t<decltype(v)>;
        // The kind is hashed ahead of the payload, so text and a picture with equal bytes get
        // different digests.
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

namespace cekirdek::pano {

namespace {

// Only the empty and "." components go: ".." may cross a link, so it stays.
std::filesystem::path sade(const std::filesystem::path& p) {
  std::filesystem::path s;
  for (const auto& parca : p) {
    if (parca.empty() || parca == ".") continue;
    s /= parca;
  }
  if (s.empty()) s = p.has_root_directory() ? p.root_path() : std::filesystem::path(".");
  return s;
}

}  // namespace

Yollar gercek_yollar(const Yollar& yollar) {
  Yollar v;
  v.reserve(yollar.size());
  for (const auto& y : yollar) {
    std::error_code ec;
    auto g = std::filesystem::canonical(y, ec);
    // A path that cannot be resolved, such as a deleted file, is still compared, in its tidied
    // form: "a/./b/" becomes "a/b".
    v.push_back(ec ? sade(y) : std::move(g));
  }
  std::sort(v.begin(), v.end());
  return v;
}

void DosyaIzleyici::geldi(const Yollar& yollar) {
  auto v = gercek_yollar(yollar);
  gelen_yollar_.insert(v.begin(), v.end());
  son_ = std::move(v);
}

bool DosyaIzleyici::degisti(const Yollar& yollar) {
  auto v = gercek_yollar(yollar);
  const bool hepsi_gelen = !gelen_yollar_.empty() && std::all_of(v.begin(), v.end(), [this](const auto& y) {
    return gelen_yollar_.contains(y);
  });
  // The first list is only a baseline, and an empty one is stored but not reported.
  const bool degisik = son_.has_value() && *son_ != v && !yollar.empty() && !hepsi_gelen;
  son_ = std::move(v);
  return degisik;
}

}  // namespace cekirdek::pano
