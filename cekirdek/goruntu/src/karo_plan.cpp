/*
 * Turns successive screen pictures into tile updates that fit a byte budget. `ekran` converts a
 * picture into `kare_`, finds the changed tiles by their pixels and hashes, and turns scrolling
 * into copies. `guncelleme` compares `kare_` with `tuval_`, the canvas as it stands after the
 * updates sent so far, codes the most urgent tiles and applies the result to `tuval_`, JPEG loss
 * included. Copies reach `tuval_` already in `ekran` and wait in `kopyalar_` for the next update.
 * `alindi` and `kayboldu` take reports about sent updates, and a loss forces the tiles it may have
 * spoiled to be sent again.
 */
#include "cekirdek/karo_plan.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <tuple>

#include "cekirdek/kaydirma.hpp"
#include "is_parcaciklari.hpp"
#include "satir_ozeti.hpp"

namespace cekirdek::karo_plan {

using karo::KARO;

// A tile outside the grid, or a picture shorter than W * H, gives the bare start value. A width of
// 0 is caught by the first test, before the division.
std::uint64_t karo_ozeti(std::span<const std::uint32_t> p, std::uint32_t W, std::uint32_t H, std::uint32_t tx,
                         std::uint32_t ty) {
  std::uint64_t h = detay::OZET_S;
  const std::uint32_t x0 = tx * KARO, y0 = ty * KARO;
  if (x0 >= W || y0 >= H || p.size() / W < H) return h;
  const std::uint32_t tw = std::min(KARO, W - x0);
  const std::uint32_t th = std::min(KARO, H - y0);
  const std::uint32_t* bas = p.data() + std::size_t{y0} * W + x0;
  std::uint32_t r = 0;
  // Rows are hashed in fours, with the rest one by one: 10 rows make two groups and two single
  // rows. The rotation before each XOR makes the order of rows count, so swapped rows normally
  // change the hash.
  for (std::uint64_t u[4]; r + 4 <= th; r += 4) {
    detay::satir_ozetleri4(bas + std::size_t{r} * W, W, tw, u);
    for (auto v : u) h = std::rotl(h, 17) ^ v;
  }
  for (; r < th; ++r) h = std::rotl(h, 17) ^ detay::satir_ozeti(bas + std::size_t{r} * W, tw);
  return h;
}

// Lists the tiles a pixel rectangle touches, numbered row by row. With 64-pixel tiles and W = 200
// there are 4 columns; x = 60, w = 10, y = 64, h = 64 touches columns 0 and 1 of row 1, so tiles 4
// and 5. The sums use 64 bits so that they cannot wrap, and tiles past the right or bottom edge
// are left out.
std::vector<std::uint32_t> KaroKodlayici::dikdortgen_karolari(std::uint32_t W, std::size_t N, std::uint32_t x,
                                                              std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint32_t> sonuc;
  if (w == 0 || h == 0 || N == 0) return sonuc;
  const std::uint64_t C = (std::uint64_t{W} + KARO - 1) / KARO;
  const std::uint64_t s0 = y / KARO, s1 = (std::uint64_t{y} + h - 1) / KARO;
  const std::uint64_t c0 = x / KARO, c1 = (std::uint64_t{x} + w - 1) / KARO;
  for (std::uint64_t s = s0; s <= s1; ++s) {
    for (std::uint64_t c = c0; c <= c1 && c < C; ++c) {
      const std::uint64_t i = s * C + c;
      if (i < N) sonuc.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return sonuc;
}

void KaroKodlayici::ekran(const yakalama::Ekran& resim, Zaman t) {
  const std::uint32_t W = resim.genislik, H = resim.yukseklik;
  const std::size_t n = std::size_t{W} * H;
  if (W == 0 || H == 0 || resim.veri.size() / 4 < n) return;  // not a whole picture

  const bool yeni_boy = W != tuval_.genislik || H != tuval_.yukseklik;
  // The exchange stands first so that it runs for every whole picture and clears the flag. The
  // first picture after `hazirla` thus counts as a size change although the size already matches.
  const bool boyut_degisti = std::exchange(hazirlandi_, false) || yeni_boy;
  if (yeni_boy) boyutla(W, H);
  if (boyut_degisti) {
    durumlar_.assign(durumlar_.size(), KaroDurumu{t, t, 0, 0, true, 0});
    // Pending copies and the records of sent updates belong to the earlier canvas and its tile
    // numbers.
    kopyalar_.clear();
    gonderilenler_.clear();
  }
  const std::size_t N = durumlar_.size();
  const std::uint32_t C = sutunlar_;
  const std::uint32_t R = (H + KARO - 1) / KARO;

  // Pixels are bytes 0, 1, 2 of each BGRA quadruple. Each thread takes whole rows
  // of tiles: it converts them, notes which tiles' pixels changed, and while those
  // rows are still in the cache works out the row signatures of the changed tiles
  // and their hashes. An unchanged tile keeps its signatures and hash.
  //
  // When the source says where the picture changed, only the tiles it names are
  // looked at: the others hold the previous picture's pixels, whose conversion,
  // signatures and hashes are already here.
  kirli_.assign(N, 0);
  // After a size change `kare_` is all zeros, so a list of changes against the previous picture is
  // not enough and every tile is looked at.
  const bool sinirli = !boyut_degisti && resim.degisen.has_value();
  bakilacak_.assign(N, sinirli ? 0 : 1);
  std::vector<std::uint32_t> satirlar;  // tile rows with something to look at
  if (sinirli) {
    for (const auto& d : *resim.degisen) {
      // Rectangles that start outside are dropped first, since W - d.x and H - d.y below would
      // wrap around for them.
      if (d.x >= W || d.y >= H) continue;
      const std::uint32_t w = std::min(d.genislik, W - d.x), h = std::min(d.yukseklik, H - d.y);
      for (auto i : dikdortgen_karolari(W, N, d.x, d.y, w, h)) bakilacak_[i] = 1;
    }
    for (std::uint32_t ty = 0; ty < R; ++ty) {
      const auto bas = bakilacak_.begin() + std::ptrdiff_t{ty} * C;
      if (std::find(bas, bas + C, 1) != bas + C) satirlar.push_back(ty);
    }
  } else {
    satirlar.resize(R);
    std::iota(satirlar.begin(), satirlar.end(), 0u);
  }
  const auto S = static_cast<std::uint32_t>(satirlar.size());
  const unsigned T = std::max(1u, std::min(detay::islemci_sayisi(4), S));
  detay::paralel(T, [&](unsigned i) {
    // Each job gets a contiguous share: 10 rows on 4 jobs split into 0–1, 2–4, 5–6 and 7–9. No two
    // jobs touch the same tile row, so they write the shared arrays without a lock.
    for (std::uint32_t j = S * i / T; j < S * (i + 1) / T; ++j) {
      const std::uint32_t ty = satirlar[j];
      const std::uint32_t y0 = ty * KARO, y1 = std::min(H, y0 + KARO);
      std::uint8_t* kirli = kirli_.data() + std::size_t{ty} * C;
      const std::uint8_t* bak = bakilacak_.data() + std::size_t{ty} * C;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* v = resim.veri.data() + std::size_t{y} * W * 4;
        std::uint32_t* k = kare_.data() + std::size_t{y} * W;
        for (std::uint32_t tx = 0; tx < C; ++tx) {
          if (!bak[tx]) continue;
          const std::uint32_t x1 = std::min(W, (tx + 1) * KARO);
          // Compared first and written only when different: a still screen
          // leaves the converted picture's cache lines clean.
          std::uint32_t fark = 0;
          // The differences of a whole tile line are ORed together, so one test covers it. The
          // fourth byte is masked off first, and a change in it alone does not count.
          for (std::uint32_t x = tx * KARO; x < x1; ++x) {
            std::uint32_t p;
            std::memcpy(&p, v + std::size_t{x} * 4, 4);
            fark |= (p & 0x00FFFFFFu) ^ k[x];
          }
          if (!fark) continue;
          kirli[tx] = 1;
          for (std::uint32_t x = tx * KARO; x < x1; ++x) {
            std::uint32_t p;
            std::memcpy(&p, v + std::size_t{x} * 4, 4);
            k[x] = p & 0x00FFFFFFu;
          }
        }
      }
      for (std::uint32_t tx = 0; tx < C; ++tx) {
        // Signatures need all lines of the tile, hence this second pass. After a size change a
        // black tile equals the zeroed `kare_` and looks unchanged, but it still needs its first
        // signatures.
        if (!kirli[tx] && !boyut_degisti) continue;
        kirli[tx] = 1;
        ozetler_[std::size_t{ty} * C + tx] = imzala(kare_, yeni_imzalar_, tx, ty);
      }
    }
  });
  std::size_t degisen = 0;
  for (std::size_t k = 0; k < N; ++k) {
    if (!kirli_[k]) continue;
    ayni_bilinen_[k] = 0;
    KaroDurumu& d = durumlar_[k];
    if (ozetler_[k] != d.ozet) {
      d.ozet = ozetler_[k];
      // Must be tested before `degisti` is overwritten: it measures how long the tile had been
      // still until now.
      if (t - d.degisti >= ONCELIK_SAKINLIGI) d.oncelikli = true;
      d.degisti = t;
      ++degisen;
    }
  }

  if (boyut_degisti || degisen <= KAYDIRMA_ESIGI) return;
  // The old signatures describe `tuval_`, not the previous picture, because the copies found here
  // are carried out on the canvas.
  eski_imzalari_tazele();
  for (const karo::Kopya& k : kaydirma::bul(eski_imzalar_, yeni_imzalar_, W, H)) {
    // A forced tile may look different at the receiver, and a copy would spread that. One forced
    // source tile therefore forces all targets; as this is set before the next copy is examined,
    // it also passes along a chain of copies.
    bool zorla = false;
    for (auto i : dikdortgen_karolari(W, N, k.kaynak_x, k.kaynak_y, k.genislik, k.yukseklik)) {
      zorla = zorla || durumlar_[i].zorla;
    }
    if (!tuval_.kopyala(k)) continue;
    const auto hedefler = dikdortgen_karolari(W, N, k.hedef_x, k.hedef_y, k.genislik, k.yukseklik);
    eski_imzalari_kaydir(k, hedefler);
    for (auto i : hedefler) {
      ayni_bilinen_[i] = 0;
      auto& d = durumlar_[i];
      // The canvas tile no longer holds what was last sent for it. Without this reset,
      // `guncelleme` could take the difference for JPEG loss and hold the tile back.
      d.gonderilen_ozet = 0;
      d.jpeg_adimi = 0;
      if (zorla) d.zorla = true;
    }
    kopyalar_.push_back(k);
  }
}

void KaroKodlayici::boyutla(std::uint32_t W, std::uint32_t H) {
  const std::size_t n = std::size_t{W} * H;
  kare_.clear();
  tuval_.pikseller.clear();
  yakalama::iri_ayir(kare_, n);
  yakalama::iri_ayir(tuval_.pikseller, n);
  // Picture and canvas both start as zeros, so they agree until `ekran` fills in the first
  // picture.
  kare_.assign(n, 0);
  tuval_.pikseller.assign(n, 0);
  tuval_.genislik = W;
  tuval_.yukseklik = H;
  sutunlar_ = (W + KARO - 1) / KARO;
  const std::size_t karolar = std::size_t{sutunlar_} * ((H + KARO - 1) / KARO);
  durumlar_.assign(karolar, KaroDurumu{});
  ayni_bilinen_.assign(karolar, 0);
  // Signatures are stored by tile column, H rows for each, so that a vertical move within a column
  // is one contiguous block.
  yeni_imzalar_.assign(std::size_t{sutunlar_} * H, {});
  eski_imzalar_.assign(std::size_t{sutunlar_} * H, {});
  eski_gecerli_.assign(karolar, 0);
  ozetler_.assign(karolar, 0);
  kirli_.assign(karolar, 0);
  bakilacak_.assign(karolar, 0);
}

void KaroKodlayici::hazirla(std::uint32_t W, std::uint32_t H) {
  // Does nothing once a canvas exists, so a late call cannot wipe a picture in use.
  if (W == 0 || H == 0 || W > karo::AZAMI_GENISLIK || H > karo::AZAMI_YUKSEKLIK || !tuval_.pikseller.empty()) return;
  boyutla(W, H);
  hazirlandi_ = true;
  // The workers of the first picture's conversion are started now too.
  detay::paralel(detay::islemci_sayisi(4), [](unsigned) {});
}

// Writes the row signatures of one tile into `imzalar` and returns the tile's hash. Different
// tiles write to separate places, so jobs may call it at the same time. It serves both the new
// picture and the canvas.
std::uint64_t KaroKodlayici::imzala(std::span<const std::uint32_t> p, std::vector<kaydirma::Imza>& imzalar,
                                    std::uint32_t tx, std::uint32_t ty) const {
  const std::uint32_t W = tuval_.genislik, H = tuval_.yukseklik;
  const std::uint32_t x0 = tx * KARO, y0 = ty * KARO;
  const std::uint32_t tw = std::min(KARO, W - x0);
  const std::uint32_t th = std::min(KARO, H - y0);
  const std::uint32_t* bas = p.data() + std::size_t{y0} * W + x0;
  // With H = 1080 and 64-pixel tiles, column 2 and tile row 1 start at 2 * 1080 + 64 = 2224.
  kaydirma::Imza* cikti = imzalar.data() + std::size_t{tx} * H + y0;
  // Folded as `karo_ozeti` folds its rows.
  std::uint64_t h = detay::OZET_S;
  std::uint32_t r = 0;
  for (std::uint64_t u[4]; r + 4 <= th; r += 4) {
    detay::satir_ozetleri4(bas + std::size_t{r} * W, W, tw, u);
    for (std::uint32_t j = 0; j < 4; ++j) {
      cikti[r + j].ozet = u[j];
      h = std::rotl(h, 17) ^ u[j];
    }
  }
  for (; r < th; ++r) {
    cikti[r].ozet = detay::satir_ozeti(bas + std::size_t{r} * W, tw);
    h = std::rotl(h, 17) ^ cikti[r].ozet;
  }
  for (r = 0; r < th; ++r) cikti[r].duz = detay::duz_mu(bas + std::size_t{r} * W, tw);
  return h;
}

void KaroKodlayici::eski_imzalari_tazele() {
  // The stale tiles are listed first so that the jobs can share them evenly, however they are
  // scattered over the screen.
  gecersizler_.clear();
  for (std::uint32_t i = 0; i < eski_gecerli_.size(); ++i) {
    if (!eski_gecerli_[i]) gecersizler_.push_back(i);
  }
  const std::size_t D = gecersizler_.size();
  // Threads pay off only for a good part of the screen.
  const unsigned T = D >= 64 ? detay::islemci_sayisi(4) : 1;
  detay::paralel(T, [&](unsigned i) {
    for (std::size_t j = D * i / T; j < D * (i + 1) / T; ++j) {
      const std::uint32_t k = gecersizler_[j];
      imzala(tuval_.pikseller, eski_imzalar_, k % sutunlar_, k / sutunlar_);
    }
  });
  std::fill(eski_gecerli_.begin(), eski_gecerli_.end(), 1);
}

// Runs after the canvas itself has been moved. Signatures can move along only if the copy stays in
// its columns and covers them whole, up to the picture's right edge at most; otherwise a row
// signature would mix moved and unmoved pixels, and the targets are marked stale for the next
// refresh.
void KaroKodlayici::eski_imzalari_kaydir(const karo::Kopya& k, const std::vector<std::uint32_t>& hedefler) {
  const std::uint32_t W = tuval_.genislik, H = tuval_.yukseklik;
  const bool bantlar =
      k.kaynak_x == k.hedef_x && k.kaynak_x % KARO == 0 && (k.genislik % KARO == 0 || k.kaynak_x + k.genislik == W);
  if (!bantlar) {
    for (auto i : hedefler) eski_gecerli_[i] = 0;
    return;
  }
  // Whole bands moved up or down: their row signatures move with them.
  for (std::uint32_t s = k.kaynak_x / KARO; s * KARO < k.kaynak_x + k.genislik; ++s) {
    const auto bant = eski_imzalar_.begin() + static_cast<std::ptrdiff_t>(std::size_t{s} * H);
    const auto kaynak = bant + k.kaynak_y;
    // Source and target may overlap, so the copy runs from the end that is not overwritten too
    // early: from the top when moving up, as from row 100 to 40, and from the bottom when moving
    // down.
    if (k.kaynak_y > k.hedef_y) {
      std::copy(kaynak, kaynak + k.yukseklik, bant + k.hedef_y);
    } else {
      std::copy_backward(kaynak, kaynak + k.yukseklik, bant + k.hedef_y + k.yukseklik);
    }
  }
}

// Compares the pixels themselves rather than hashes, so a tile counts as finished only when it
// matches exactly.
bool KaroKodlayici::tuvalle_ayni(std::uint32_t i) const {
  const std::uint32_t W = tuval_.genislik;
  const std::uint32_t x0 = (i % sutunlar_) * KARO, y0 = (i / sutunlar_) * KARO;
  const std::uint32_t tw = std::min(KARO, W - x0), th = std::min(KARO, tuval_.yukseklik - y0);
  for (std::uint32_t r = 0; r < th; ++r) {
    const std::size_t o = std::size_t{y0 + r} * W + x0;
    if (std::memcmp(kare_.data() + o, tuval_.pikseller.data() + o, std::size_t{tw} * 4) != 0) return false;
  }
  return true;
}

// Packs the tile into `tampon_` with a row stride of `tw`. The buffer keeps its full size, so only
// the first tw * th values belong to this tile, and the next call overwrites them.
void KaroKodlayici::karoyu_al(std::uint32_t i, std::uint32_t& tw, std::uint32_t& th) {
  const std::uint32_t W = tuval_.genislik;
  const std::uint32_t x0 = (i % sutunlar_) * KARO, y0 = (i / sutunlar_) * KARO;
  tw = std::min(KARO, W - x0);
  th = std::min(KARO, tuval_.yukseklik - y0);
  tampon_.resize(KARO * KARO);
  for (std::uint32_t r = 0; r < th; ++r) {
    std::memcpy(tampon_.data() + std::size_t{r} * tw, kare_.data() + std::size_t{y0 + r} * W + x0, std::size_t{tw} * 4);
  }
}

void KaroKodlayici::hepsini_zorla(Zaman t) {
  std::fill(ayni_bilinen_.begin(), ayni_bilinen_.end(), 0);
  for (auto& d : durumlar_) {
    d.zorla = true;
    // A tile that is already waiting keeps its earlier time and so its place in the queue.
    if (!d.bekliyor) d.bekliyor = t;
  }
}

std::optional<karo::KaroGuncelleme> KaroKodlayici::guncelleme(std::uint32_t sira, std::size_t butce, Zaman t) {
  if (durumlar_.empty()) return std::nullopt;

  // Tiles that changed after standing still first, then the oldest change first.
  using Sirali = std::tuple<bool, Zaman, std::uint32_t>;
  std::vector<Sirali> gonder;
  std::vector<std::pair<Zaman, std::uint32_t>> iyilestir;
  for (std::uint32_t i = 0; i < durumlar_.size(); ++i) {
    KaroDurumu& d = durumlar_[i];
    // Checked before the comparison with the canvas: a forced tile is sent even if it matches,
    // since the receiver may not have what the canvas shows.
    if (d.zorla) {
      if (!d.bekliyor) d.bekliyor = t;
      gonder.emplace_back(!d.oncelikli, *d.bekliyor, i);
    } else if (ayni_bilinen_[i] || tuvalle_ayni(i)) {
      ayni_bilinen_[i] = 1;
      d.jpeg_adimi = 0;
      d.gonderilen_ozet = d.ozet;
      d.bekliyor.reset();
      d.oncelikli = false;
    } else if (d.jpeg_adimi != 0 && d.gonderilen_ozet == d.ozet) {
      // Unchanged since it was sent as JPEG: the difference is JPEG loss.
      if (d.jpeg_adimi == 1 && t - d.degisti >= IYILESTIRME_BEKLEMESI) iyilestir.emplace_back(d.degisti, i);
    } else {
      if (!d.bekliyor) d.bekliyor = t;
      gonder.emplace_back(!d.oncelikli, *d.bekliyor, i);
    }
  }
  if (gonder.empty() && iyilestir.empty() && kopyalar_.empty()) return std::nullopt;
  // false sorts before true, so the negated priority flag puts urgent tiles first; equal times are
  // ordered by tile number.
  std::sort(gonder.begin(), gonder.end());
  std::sort(iyilestir.begin(), iyilestir.end());

  auto yazici = karo::GuncellemeYazici::yeni(tuval_.genislik, tuval_.yukseklik, std::move(kopyalar_));
  // A moved-from vector has no guaranteed content, so it is emptied explicitly before new copies
  // are collected.
  kopyalar_.clear();
  Gonderilen kayit;
  auto sigar = [&] {
    const std::size_t k = yazici.karo_sayisi();
    // The first tile is accepted whatever the budget, so large tiles still get through. The test
    // runs before a tile is coded, so the last one may exceed the budget. Ten tiles with 3000
    // compressed bytes and one copy count as 40 + 3000 + 12 + 32 = 3084.
    return k == 0 || 4 * k + yazici.sikistirilmis() + yazici.jpeg_tahmini() + 12 * yazici.kopya_sayisi() + 32 < butce;
  };
  auto isle = [&](std::uint32_t i, bool iyi) {
    std::uint32_t tw, th;
    karoyu_al(i, tw, th);
    const std::span<const std::uint32_t> p(tampon_.data(), std::size_t{tw} * th);
    const auto x = static_cast<std::uint16_t>(i % sutunlar_), y = static_cast<std::uint16_t>(i / sutunlar_);
    KaroDurumu& d = durumlar_[i];
    if (iyi) {
      // Coded here only to learn the size for the budget; the pixels are coded again as part of a
      // strip in `bitir`.
      const std::size_t j = karo::jpeg_kodla(p, tw, th, karo::JPEG_IYI_KALITE).size();
      yazici.jpeg(x, y, p, tw, th, true, j);
      // Step 2 is not queued for refinement again, so a still tile is refined once.
      d.jpeg_adimi = 2;
    } else {
      karo::KaroKodu kod = karo::kodla(p, tw, th);
      if (const auto* j = std::get_if<karo::KaroKodu::Jpeg>(&kod)) {
        yazici.jpeg(x, y, p, tw, th, false, j->boyut);
        d.jpeg_adimi = 1;
      } else {
        yazici.ekle(x, y, kod);
        d.jpeg_adimi = 0;
      }
    }
    d.zorla = false;
    d.bekliyor.reset();
    d.oncelikli = false;
    d.gonderilen_ozet = d.ozet;
    kayit.karolar.push_back(i);
  };
  // The size so far only grows, so once a tile does not fit none after it does.
  for (const auto& g : gonder) {
    if (!sigar()) break;
    isle(std::get<2>(g), false);
  }
  for (const auto& [_, i] : iyilestir) {
    if (!sigar()) break;
    isle(i, true);
  }

  karo::KaroGuncelleme g = std::move(yazici).bitir();
  for (auto i : kayit.karolar) {
    // The update is about to change these canvas tiles, so what was known about their equality and
    // signatures no longer holds.
    ayni_bilinen_[i] = 0;
    eski_gecerli_[i] = 0;
  }
  // If the canvas refuses the update, its state is no longer known to follow what was sent, so
  // every signature is marked stale and every tile is forced.
  if (!tuval_.karolari_uygula(g)) {
    std::fill(eski_gecerli_.begin(), eski_gecerli_.end(), 0);
    hepsini_zorla(t);
  }

  // Once a record is dropped here, a later loss report for it finds nothing and is ignored.
  if (gonderilenler_.size() >= AZAMI_GECMIS) gonderilenler_.pop_front();
  kayit.kopyalar = g.kopyalar;
  kayit.sira = sira;
  gonderilenler_.push_back(std::move(kayit));
  return g;
}

// Confirmed records leave only from the front. One behind an unconfirmed update stays, because
// `kayboldu` needs its copies if the earlier update turns out to be lost.
void KaroKodlayici::alindi(std::uint32_t sira) {
  for (auto& g : gonderilenler_) {
    if (g.sira == sira) {
      g.alindi = true;
      break;
    }
  }
  while (!gonderilenler_.empty() && gonderilenler_.front().alindi) gonderilenler_.pop_front();
}

void KaroKodlayici::kayboldu(std::uint32_t sira, Zaman t) {
  const auto it =
      std::find_if(gonderilenler_.begin(), gonderilenler_.end(), [&](const Gonderilen& g) { return g.sira == sira; });
  if (it == gonderilenler_.end()) return;
  // Taken as a copy, since the list grows below and the record is erased at the end.
  std::vector<std::uint32_t> karolar = it->karolar;
  auto hedefler = [&](const std::vector<karo::Kopya>& kopyalar) {
    for (const auto& k : kopyalar) {
      for (auto i :
           dikdortgen_karolari(tuval_.genislik, durumlar_.size(), k.hedef_x, k.hedef_y, k.genislik, k.yukseklik)) {
        karolar.push_back(i);
      }
    }
  };
  // Later copies may have moved pixels that the lost update should have set, so their targets are
  // forced as well, confirmed or not. The copies still waiting in `kopyalar_` are included for the
  // same reason.
  for (auto j = it; j != gonderilenler_.end(); ++j) hedefler(j->kopyalar);
  hedefler(kopyalar_);
  for (auto i : karolar) {
    if (i >= durumlar_.size()) continue;
    durumlar_[i].zorla = true;
    if (!durumlar_[i].bekliyor) durumlar_[i].bekliyor = t;
  }
  gonderilenler_.erase(it);
  while (!gonderilenler_.empty() && gonderilenler_.front().alindi) gonderilenler_.pop_front();
}

}  // namespace cekirdek::karo_plan
