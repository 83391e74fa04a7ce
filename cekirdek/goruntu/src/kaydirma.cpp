/*
 * Finds vertical scrolling between two pictures of equal size and describes it as copy rectangles.
 * The picture is cut into vertical strips KARO pixels wide, and a strip's rows are reduced to
 * signatures: a hash and a flag for flat rows. Within a strip, changed rows vote for a row offset
 * by looking up their hash among the old rows, and the winning offset is then tested row by row to
 * find the run it explains. Neighbouring strips with the same run are joined into one rectangle.
 */
#include "cekirdek/kaydirma.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "is_parcaciklari.hpp"
#include "satir_ozeti.hpp"

namespace cekirdek::kaydirma {

namespace {

using detay::Carpim;
using detay::satir_ozeti;
using detay::satir_ozetleri4;

void imzalar(std::span<const std::uint32_t> resim, std::uint32_t W, std::uint32_t H, std::uint32_t x0, std::uint32_t x1,
             Imza* cikti) {
  const std::uint32_t n = x1 - x0;
  std::uint32_t y = 0;
  for (std::uint64_t u[4]; y + 4 <= H; y += 4) {
    satir_ozetleri4(resim.data() + std::size_t{y} * W + x0, W, n, u);
    for (std::uint32_t k = 0; k < 4; ++k) cikti[y + k].ozet = u[k];
  }
  for (; y < H; ++y) cikti[y].ozet = satir_ozeti(resim.data() + std::size_t{y} * W + x0, n);
  for (y = 0; y < H; ++y) cikti[y].duz = detay::duz_mu(resim.data() + std::size_t{y} * W + x0, n);
}

// Old rows under one signature: only lists of 1 to 4 rows vote.
struct Satirlar {
  std::uint32_t sayi = 0;
  std::array<std::uint32_t, 4> y{};
};

constexpr std::uint32_t en_az_aday = 8;
constexpr std::uint32_t en_az_bilgili = 8;
// May not exceed the length of Satirlar::y, because the vote reads y[0] to y[sayi - 1] for any
// sayi up to this.
constexpr std::uint32_t azami_oy_veren = 4;

}  // namespace

Imza imza(const std::uint32_t* p, std::uint32_t n) {
  return {satir_ozeti(p, n), detay::duz_mu(p, n)};
}

std::optional<SeritSonucu> serit_kaymasi(std::span<const std::uint32_t> eski, std::span<const std::uint32_t> yeni,
                                         std::uint32_t W, std::uint32_t H, std::uint32_t x0, std::uint32_t x1) {
  // The first two tests together rule out W = 0 before anything is divided by it, and dividing
  // avoids a W * H product that could overflow.
  if (x1 <= x0 || x1 > W || eski.size() / W < H || yeni.size() / W < H) return std::nullopt;
  std::vector<Imza> O(H), N(H);
  imzalar(eski, W, H, x0, x1, O.data());
  imzalar(yeni, W, H, x0, x1, N.data());
  return serit_kaymasi(O, N);
}

// The offset d is the old row minus the new row: if new row 10 shows what old row 40 showed, d is
// +30 and the content moved up.
std::optional<SeritSonucu> serit_kaymasi(std::span<const Imza> O, std::span<const Imza> N) {
  if (O.size() != N.size()) return std::nullopt;
  const auto H = static_cast<std::uint32_t>(O.size());
  std::vector<std::uint32_t> adaylar;
  for (std::uint32_t y = 0; y < H; ++y) {
    if (O[y].ozet != N[y].ozet && !N[y].duz) adaylar.push_back(y);
  }
  const auto K = static_cast<std::uint32_t>(adaylar.size());
  if (K < en_az_aday) return std::nullopt;

  std::unordered_map<std::uint64_t, Satirlar, Carpim> dizin;
  dizin.reserve(H);
  for (std::uint32_t y = 0; y < H; ++y) {
    if (O[y].duz) continue;
    Satirlar& s = dizin[O[y].ozet];
    if (s.sayi < s.y.size()) s.y[s.sayi] = y;
    // Counting goes on past the four stored rows, so that a hash shared by five or more is
    // recognised later and kept from voting.
    ++s.sayi;
  }

  std::unordered_map<std::uint64_t, std::uint32_t, Carpim> oylar;
  for (std::uint32_t g : adaylar) {
    const auto it = dizin.find(N[g].ozet);
    if (it == dizin.end() || it->second.sayi > azami_oy_veren) continue;
    for (std::uint32_t i = 0; i < it->second.sayi; ++i) {
      // A negative offset wraps to a large unsigned key here and is turned back when the votes are
      // read.
      ++oylar[static_cast<std::uint64_t>(std::int64_t{it->second.y[i]} - std::int64_t{g})];
    }
  }
  // Most votes; among equals the larger |d|, and then the positive one, so the
  // choice does not depend on the table's order.
  std::int64_t d = 0;
  std::uint32_t en_cok = 0;
  for (const auto& [anahtar, oy] : oylar) {
    const auto k = static_cast<std::int64_t>(anahtar);
    if (k == 0) continue;
    const auto mutlak = [](std::int64_t v) { return v < 0 ? -v : v; };
    if (oy > en_cok || (oy == en_cok && (mutlak(k) > mutlak(d) || (mutlak(k) == mutlak(d) && k > d)))) {
      d = k;
      en_cok = oy;
    }
  }
  // With 20 changed rows the offset needs 8 votes, with 100 it needs 25.
  if (d == 0 || en_cok < std::max(en_az_aday, K / 4)) return std::nullopt;

  std::optional<SeritSonucu> en_iyi;
  std::uint32_t en_iyi_bilgili = 0;
  for (std::uint32_t y = 0; y < H;) {
    auto eslesir = [&](std::uint32_t r) {
      const std::int64_t k = std::int64_t{r} + d;
      return k >= 0 && k < H && O[static_cast<std::size_t>(k)].ozet == N[r].ozet;
    };
    if (!eslesir(y)) {
      ++y;
      continue;
    }
    const std::uint32_t bas = y;
    std::uint32_t bilgili = 0;
    for (; y < H && eslesir(y); ++y) {
      const auto k = static_cast<std::size_t>(std::int64_t{y} + d);
      // A row is informative if it is not flat and the copy would change what the old picture has
      // there; rows that look the same before and after the move say nothing for d.
      if (O[k].ozet != O[y].ozet && !N[y].duz) ++bilgili;
    }
    if (bilgili >= en_az_bilgili && bilgili > en_iyi_bilgili) {
      en_iyi = SeritSonucu{d, bas, y};
      en_iyi_bilgili = bilgili;
    }
  }
  return en_iyi;
}

std::vector<karo::Kopya> bul(std::span<const std::uint32_t> eski, std::span<const std::uint32_t> yeni, std::uint32_t W,
                             std::uint32_t H) {
  if (W == 0 || H == 0 || eski.size() / W < H || yeni.size() / W < H) return {};
  const std::uint32_t seritler = (W + karo::KARO - 1) / karo::KARO;
  std::vector<Imza> O(std::size_t{seritler} * H), N(O.size());
  // Rounded up: 30 strips over 4 workers give groups of 8 and 4 jobs, the last with 6 strips. A
  // job writes just its own strips' part of O and N, so the jobs need no lock.
  const std::uint32_t grup = (seritler + detay::islemci_sayisi(4) - 1) / detay::islemci_sayisi(4);
  detay::paralel((seritler + grup - 1) / grup, [&](unsigned i) {
    for (std::uint32_t s = i * grup; s < std::min(seritler, (i + 1) * grup); ++s) {
      const std::uint32_t x = s * karo::KARO;
      imzalar(eski, W, H, x, std::min(W, x + karo::KARO), O.data() + std::size_t{s} * H);
      imzalar(yeni, W, H, x, std::min(W, x + karo::KARO), N.data() + std::size_t{s} * H);
    }
  });
  return bul(std::span<const Imza>(O), std::span<const Imza>(N), W, H);
}

std::vector<karo::Kopya> bul(std::span<const Imza> eski, std::span<const Imza> yeni, std::uint32_t W, std::uint32_t H) {
  std::vector<karo::Kopya> sonuc;
  if (W == 0 || H == 0) return sonuc;
  const std::uint32_t seritler = (W + karo::KARO - 1) / karo::KARO;
  if (eski.size() / H < seritler || yeni.size() / H < seritler) return sonuc;
  for (std::uint32_t s = 0; s < seritler; ++s) {
    const auto bulunan = serit_kaymasi(eski.subspan(std::size_t{s} * H, H), yeni.subspan(std::size_t{s} * H, H));
    if (!bulunan) continue;
    const auto& [d, a, b] = *bulunan;
    const std::uint32_t x = s * karo::KARO;
    const std::uint32_t w = std::min(W, x + karo::KARO) - x;
    // a + d cannot be negative, since row a matched an old row at that index. Source and target
    // share the same columns and a strip yields at most one copy, so no copy reads pixels another
    // has overwritten.
    const karo::Kopya k{x, static_cast<std::uint32_t>(a + d), w, b - a, x, a};
    if (!sonuc.empty()) {
      auto& o = sonuc.back();
      if (o.kaynak_x + o.genislik == x && o.kaynak_y == k.kaynak_y && o.yukseklik == k.yukseklik &&
          o.hedef_y == k.hedef_y) {
        o.genislik += w;
        continue;
      }
    }
    sonuc.push_back(k);
  }
  return sonuc;
}

}  // namespace cekirdek::kaydirma
