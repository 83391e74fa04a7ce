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
// The disk side of a transfer (reading and hashing on the sender, writing and hashing
// on the receiver) runs on a thread of its own, a few blocks ahead of or behind the
// stream (`OkumaHatti`, `YazmaHatti`): neither waits for the other while a block is
// free, and memory stays at `disk_blok_sayisi` blocks of `disk_blogu` whatever the
// file's size. A transfer small enough to cost less than a thread runs it in place.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya_alici.hpp"
#include "cekirdek/dosya_yol.hpp"
#include "cekirdek/hata.hpp"

struct hash_hd_st;

namespace cekirdek::dosya {

inline constexpr std::uint8_t dosya_akis_turu = 2;
inline constexpr std::size_t aktarim_parcasi = 262'144;
// One block between the stream and the disk thread, and the blocks of one transfer:
// the disk runs up to three blocks ahead of the stream (or behind it), so a stall of
// either side of a few milliseconds holds the other up not at all.
inline constexpr std::size_t disk_blogu = 2 * aktarim_parcasi;
inline constexpr std::size_t disk_blok_sayisi = 4;
inline constexpr std::size_t ozet_uzunlugu = 32;
// Send priority of file streams: frames (0) and input (10) go first.
inline constexpr int dosya_onceligi = -5;

using OzetDegeri = std::array<std::uint8_t, ozet_uzunlugu>;

// Incremental SHA-256 (hardware-accelerated where the processor allows).
class Ozet {
 public:
  Ozet();
  ~Ozet();
  Ozet(const Ozet&) = delete;
  Ozet& operator=(const Ozet&) = delete;
  void ekle(std::span<const std::uint8_t> v);
  OzetDegeri bitir();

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

// Transfers of at most this many bytes (prefix and data) do their disk work in place:
// a thread would cost more than they do (many small files).
inline constexpr std::size_t yerinde_adim = 65'536;

// The block size for `n` bytes: a block, or less for a smaller file.
inline std::size_t blok_boyu(std::uint64_t n) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(n, 1, disk_blogu));
}

// One block of file bytes: the first `n` bytes of `bayt` are in use. A block handed
// out empty is sized on first use, so a small file never takes more than it needs.
struct Blok {
  std::vector<std::uint8_t> bayt;
  std::size_t n = 0;
};

// The sender's disk side: reads the first `konum` bytes of the open file `fd` into
// the digest, then `kalan` more in blocks of `blok` bytes, each hashed, ahead of the
// stream. Threads: the reads run on a thread of its own (in place, one block per
// `al`, when `ayri` is false); every call comes from the one coroutine that
// sends. The destructor stops the reads and joins the thread.
class OkumaHatti {
 public:
  OkumaHatti(int fd, std::uint64_t konum, std::uint64_t kalan, std::size_t blok, bool ayri);
  ~OkumaHatti();
  OkumaHatti(const OkumaHatti&) = delete;
  OkumaHatti& operator=(const OkumaHatti&) = delete;
  // The next block read, none once the reads ended (the file read through, or failed).
  boost::asio::awaitable<std::optional<Blok>> al();
  // A block sent, for the reads to refill.
  void geri_ver(Blok b);
  // After `al` gave none: the digest of the file's first `konum` + `kalan` bytes, or
  // why the reads ended early ("dosya küçülmüş", "dosya aktarım sırasında küçüldü",
  // the system's text).
  boost::asio::awaitable<Sonuc<OzetDegeri>> sonuc();

 private:
  struct Is;
  std::unique_ptr<Is> is_;
  bool ayri_;
  asenkron::Alici<Blok> dolu_;
  asenkron::Gonderici<Blok> bos_;
  asenkron::TekAlici<Sonuc<OzetDegeri>> sonuc_;
  // In place: the block sent last, and the outcome once the reads ended.
  Blok yedek_;
  std::optional<Sonuc<OzetDegeri>> son_;
  std::thread okuyucu_;
};

// The receiver's disk side: reads the first `konum` bytes of the open partial file
// `fd` into the digest, then appends the blocks the stream fills, hashing each and
// counting it in `durum`, behind the stream. Threads: the writes run on a thread of
// its own (in place, one block per `ver`, when `ayri` is false); every call comes
// from the one coroutine that receives. The destructor writes what was handed over
// and joins the thread.
class YazmaHatti {
 public:
  YazmaHatti(int fd, std::uint64_t konum, std::size_t blok, AktarimDurumu* durum, bool ayri);
  ~YazmaHatti();
  YazmaHatti(const YazmaHatti&) = delete;
  YazmaHatti& operator=(const YazmaHatti&) = delete;
  // A free block to fill; none once the writes stopped on an error.
  boost::asio::awaitable<std::optional<Blok>> bos_al();
  // Hands a filled block over; false once the writes stopped on an error.
  boost::asio::awaitable<bool> ver(Blok b);
  // No more blocks: waits until every block handed over is on disk, then the digest of
  // the partial file's whole content, or why the writes stopped ("yarım dosya
  // okunamadı", the system's text).
  boost::asio::awaitable<Sonuc<OzetDegeri>> bitir();

 private:
  struct Is;
  std::unique_ptr<Is> is_;
  bool ayri_;
  asenkron::Alici<Blok> bos_;
  asenkron::Gonderici<Blok> dolu_;
  asenkron::TekAlici<Sonuc<OzetDegeri>> sonuc_;
  // In place: the block written last, and the error that stopped the writes.
  Blok yedek_;
  std::optional<Hata> durdu_;
  std::thread yazici_;
};
}  // namespace detay

// The copy routine: after the kind byte and header, the bytes from `konum` to `boyut`
// and the digest. The file is read once, from its start; it is closed at the end.
template <class A>
boost::asio::awaitable<Sonuc<void>> gonder(A& akis, AcikDosya dosya, std::uint64_t konum, std::uint64_t boyut,
                                           AktarimDurumu* durum) {
  const std::uint64_t kalan = boyut > konum ? boyut - konum : 0;
  Sonuc<OzetDegeri> o = OzetDegeri{};
  {
    detay::OkumaHatti okuma(dosya.fd(), konum, kalan, detay::blok_boyu(std::max(konum, kalan)),
                            konum + kalan > detay::yerinde_adim);
    bool onek_sayildi = false;
    while (auto b = co_await okuma.al()) {
      if (!std::exchange(onek_sayildi, true) && durum) durum->gonderilen_bayt += konum;
      if (auto s = co_await akis.hepsini_yaz(std::span<const std::uint8_t>(b->bayt.data(), b->n)); !s) co_return s;
      if (durum) durum->gonderilen_bayt += b->n;
      okuma.geri_ver(std::move(*b));
    }
    o = co_await okuma.sonuc();
    if (!o) co_return hata(o.error());
    if (!onek_sayildi && durum) durum->gonderilen_bayt += konum;
  }
  if (auto s = co_await akis.hepsini_yaz(std::span<const std::uint8_t>(*o)); !s) co_return s;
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
