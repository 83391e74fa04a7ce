// File transfer: the data stream of one accepted file, both ends.
//
// After the kind byte 0x02 and one frame holding `DosyaVeri` {id, konum}, the stream
// carries the file's bytes from `konum` to `boyut` unframed, then the SHA-256 of the
// file's first `boyut` bytes (the part an earlier attempt delivered included), then
// ends. Both routines work on any stream half with the transport's operations, so
// they run over in-memory streams in tests as well:
//   sender:   awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t>)
//   receiver: awaitable<Sonuc<std::size_t>> biraz_oku(std::span<std::uint8_t>) (0 at the end)
//             awaitable<Sonuc<void>> tam_oku(std::span<std::uint8_t>)
// File reads and writes are ordinary blocking calls, one block of `disk_blogu` at a time,
// so memory does not grow with the file. They run on the runtime's pool for blocking
// work, each beside the stream's part of the block before or after it: the disk never
// holds up the executor of the task, and the stream never waits for the disk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/dosya_alici.hpp"
#include "cekirdek/dosya_yol.hpp"
#include "cekirdek/hata.hpp"

struct hash_hd_st;

namespace cekirdek::dosya {

inline constexpr std::uint8_t dosya_akis_turu = 2;
inline constexpr std::size_t aktarim_parcasi = 262'144;
// Bytes of one step on the blocking pool: large, so that the trips there and back cost
// little beside the reading, hashing and writing they carry.
inline constexpr std::size_t disk_blogu = 4 * aktarim_parcasi;
inline constexpr std::size_t ozet_uzunlugu = 32;
// Send priority of file streams: frames (0) and input (10) go first.
inline constexpr int dosya_onceligi = -5;

// Incremental SHA-256 (hardware-accelerated where the processor allows).
class Ozet {
 public:
  Ozet();
  ~Ozet();
  Ozet(const Ozet&) = delete;
  Ozet& operator=(const Ozet&) = delete;
  void ekle(std::span<const std::uint8_t> v);
  std::array<std::uint8_t, ozet_uzunlugu> bitir();

 private:
  hash_hd_st* h_ = nullptr;
};

namespace detay {
// read(2) of up to `n` bytes, retried when interrupted: the count, or the error text.
Sonuc<std::size_t> oku(int fd, std::uint8_t* b, std::size_t n);
// write(2) of all bytes, retried when interrupted; a write of nothing is an error.
Sonuc<void> yaz(int fd, const std::uint8_t* b, std::size_t n);
// Feeds the first `n` bytes of `fd` (read from its current offset) to `ozet`; false
// when the file ends first.
Sonuc<bool> onek_oku(int fd, std::uint64_t n, Ozet& ozet, std::vector<std::uint8_t>& tampon);

// A blocking step's result as one value: the pool's own failure or the step's.
template <class T>
Sonuc<T> duz(Sonuc<Sonuc<T>> s) {
  if (!s) return hata(s.error());
  return std::move(*s);
}

// Steps of at most this many bytes run in place: the trip to the pool and back would
// cost more than they do (many small files).
inline constexpr std::size_t yerinde_adim = 65'536;

// Runs the blocking step `f`, which moves `bayt` bytes, on the pool or in place.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> adim(std::size_t bayt, F f) {
  if (bayt <= yerinde_adim) co_return f();
  co_return duz(co_await asenkron::engelleyen(std::move(f)));
}

// The buffer size for `n` bytes: a block, or less for a smaller file.
inline std::size_t blok_boyu(std::uint64_t n) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, disk_blogu));
}
}  // namespace detay

// The copy routine: after the kind byte and header, the bytes from `konum` to `boyut`
// and the digest. The file is read once, from its start; it is closed at the end.
template <class A>
boost::asio::awaitable<Sonuc<void>> gonder(A& akis, AcikDosya dosya, std::uint64_t konum, std::uint64_t boyut,
                                           AktarimDurumu* durum) {
  using namespace boost::asio::experimental::awaitable_operators;
  Ozet ozet;
  std::uint64_t kalan = boyut > konum ? boyut - konum : 0;
  const std::size_t blok = detay::blok_boyu(std::max(konum, kalan));
  std::vector<std::uint8_t> tampon(blok), sonraki(kalan > blok ? blok : 0);
  const int fd = dosya.fd();
  auto onek = co_await detay::adim(konum, [&] { return detay::onek_oku(fd, konum, ozet, tampon); });
  if (!onek) co_return hata(onek.error());
  if (!*onek) co_return hata("dosya küçülmüş");
  if (durum) durum->gonderilen_bayt += konum;
  // Reads and hashes up to `istek` bytes into `b`; 0 when the file ended early.
  auto oku = [fd, &ozet](std::vector<std::uint8_t>& b, std::size_t istek) -> Sonuc<std::size_t> {
    auto n = detay::oku(fd, b.data(), istek);
    if (n && *n > 0) ozet.ekle(std::span<const std::uint8_t>(b.data(), *n));
    return n;
  };
  auto parca_boyu = [&] { return static_cast<std::size_t>(std::min<std::uint64_t>(kalan, blok)); };
  std::size_t hazir = 0;  // bytes of `tampon` read and hashed, not yet written
  if (kalan > 0) {
    const auto istek = parca_boyu();
    auto n = co_await detay::adim(istek, [&] { return oku(tampon, istek); });
    if (!n) co_return hata(n.error());
    hazir = *n;
    if (hazir == 0) co_return hata("dosya aktarım sırasında küçüldü");
  }
  while (hazir > 0) {
    kalan -= hazir;
    const auto istek = parca_boyu();
    const std::span<const std::uint8_t> parca(tampon.data(), hazir);
    Sonuc<void> yazildi;
    Sonuc<std::size_t> n = 0;
    if (istek > 0) {
      auto [y, o] = co_await (akis.hepsini_yaz(parca) && detay::adim(istek, [&] { return oku(sonraki, istek); }));
      yazildi = std::move(y);
      n = std::move(o);
    } else {
      yazildi = co_await akis.hepsini_yaz(parca);
    }
    if (!yazildi) co_return yazildi;
    if (durum) durum->gonderilen_bayt += hazir;
    if (!n) co_return hata(n.error());
    if (istek > 0 && *n == 0) co_return hata("dosya aktarım sırasında küçüldü");
    hazir = *n;
    std::swap(tampon, sonraki);
  }
  const auto o = ozet.bitir();
  if (auto s = co_await akis.hepsini_yaz(std::span<const std::uint8_t>(o)); !s) co_return s;
  co_return dosya.kapat();
}

template <class A>
boost::asio::awaitable<Sonuc<VeriSonucu>> DosyaAlici::veri(asenkron::Kilit<DosyaAlici>& alici, A& akis,
                                                           std::uint64_t id, std::uint64_t konum,
                                                           AktarimDurumu* durum) {
  // `akis` outlives the returned routine: its caller awaits it at once.
  return veri_al(alici,
                 OkunanAkis{[&akis](std::span<std::uint8_t> b) { return akis.biraz_oku(b); },
                            [&akis](std::span<std::uint8_t> b) { return akis.tam_oku(b); }},
                 id, konum, durum);
}

}  // namespace cekirdek::dosya
