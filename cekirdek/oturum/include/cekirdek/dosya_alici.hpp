// File transfer: the receiving half of one session.
//
// The receiver decides where things go. Partial files lie in `alma_klasoru`/.parcalar,
// named by a digest of the offer's name, size and time, so a later offer of the same
// file (in any session) resumes from what is there. Finished files go to a folder per
// group (its id in hexadecimal) or below the folder the peer chose (`hedef`, only with
// an access hook); completed download groups move on into the delivery folder; old
// groups are cleaned away. Nothing ever overwrites an existing file: names are made
// safe (dosya_yol.hpp) and placed with RENAME_NOREPLACE or O_EXCL.
//
// Every move, copy and clean-up works relative to open folders and never follows a
// link; the file put in place is the one that was written and hashed (its inode is
// checked against the open descriptor). A file is accepted only when the receive
// folder has room for the rest of it; partial files of transfers that never finished
// are kept for a resume within limits of age and total size (`YarimSiniri`).
//
// Not thread-safe: the session's file endpoint keeps it behind an asynchronous mutex
// and calls it with the lock held; its file-system work runs on that caller's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/dosya.hpp"
#include "cekirdek/dosya_teklif.hpp"
#include "cekirdek/hata.hpp"

namespace cekirdek::dosya {

namespace fs = std::filesystem;

struct AktarimDurumu;

inline constexpr std::string_view parca_klasoru = ".parcalar";
// Group folders and clipboard pictures kept by the clean-up after a group completes.
inline constexpr std::size_t kalan_grup = 3;

// Partial files kept for a resume. When a new group begins, those older than `omur`
// go, and then the oldest until all of them together take at most `bayt` (and at
// most a quarter of the file system, which may be held in memory). Partial files of
// this receiver's accepted offers always stay; so does any other changed within
// `taze` (another session may be writing it) unless this receiver wrote it.
struct YarimSiniri {
  std::chrono::seconds omur = std::chrono::hours(24);
  std::uint64_t bayt = 1ULL << 30;
  std::chrono::seconds taze = std::chrono::minutes(10);
};

// The receiver's answer to one offer.
struct TeklifCevabiTurleri {
  struct Kabul {
    std::uint64_t konum = 0;  // send the data from this offset
    bool operator==(const Kabul&) const = default;
  };
  struct Red {
    std::string neden;
    bool operator==(const Red&) const = default;
  };
  struct Tamam {  // finished at once (a folder); the group's top-level items when it completed
    std::optional<std::vector<fs::path>> yollar;
    bool operator==(const Tamam&) const = default;
  };
};
struct TeklifCevabi : TeklifCevabiTurleri,
                      std::variant<TeklifCevabiTurleri::Kabul, TeklifCevabiTurleri::Red, TeklifCevabiTurleri::Tamam> {
  using variant::variant;
};

// A clipboard group: neither a delivery nor an upload into a chosen folder. Its
// transfer is never resumed, so its partial files never outlive it.
inline bool pano_teklifi(const DosyaTeklifi& t) {
  return !t.teslim && !t.hedef;
}

// One accepted file whose data has not been stored yet.
struct Gelen {
  DosyaTeklifi teklif;
  fs::path parca_yolu;
  std::uint64_t konum = 0;  // the offset answered; a data stream must start there
};

// One group on its way to completion.
struct GelenGrup {
  std::uint32_t adet = 0;
  std::uint32_t biten = 0;
  std::set<fs::path> ustler;  // top-level items completed so far, in path order
};

// Where an entry lands: a trusted base folder and the safe relative path below it.
// Links are never followed below the base.
struct Yer {
  fs::path taban;
  fs::path goreli;
  fs::path tam() const { return taban / goreli; }
};

// A file that arrived whole: where it now is, and the group's items when it was the
// group's last entry.
struct VeriSonucu {
  fs::path yol;
  std::optional<std::vector<fs::path>> grup;
  bool operator==(const VeriSonucu&) const = default;
};

class DosyaAlici {
 public:
  static DosyaAlici yeni(fs::path alma_klasoru);
  DosyaAlici() = default;
  DosyaAlici(DosyaAlici&& o) noexcept;
  DosyaAlici& operator=(DosyaAlici&& o) noexcept;
  // Deletes the partial files of the clipboard offers still in hand.
  ~DosyaAlici();

  // Accepted only when the rest of the file, with the rest of every offer in hand,
  // fits and leaves a quarter of the receive folder's file system free (at most 1 GiB;
  // it may be memory that the session's sockets share).
  TeklifCevabi teklif(DosyaTeklifi t);
  // The data stream of an accepted offer failed (a reset, an early end, damage). A
  // clipboard offer takes its whole group with it: every partial file of the group's
  // offers in hand is deleted and the offers are forgotten.
  void basarisiz(std::uint64_t id);
  fs::path son_yer(const DosyaTeklifi& t) const { return yer(t).tam(); }
  Yer yer(const DosyaTeklifi& t) const;
  // Counts one more entry of t's group as done; the group's items when it completed.
  std::optional<std::vector<fs::path>> bitti(const DosyaTeklifi& t);

  // The receive routine: the data of an accepted offer after the stream header (see
  // dosya_akis.hpp, which defines the stream). `A` is any stream half with the
  // transport's two reads; `veri_al` does the work on them.
  template <class A>
  static boost::asio::awaitable<Sonuc<VeriSonucu>> veri(asenkron::Kilit<DosyaAlici>& alici, A& akis, std::uint64_t id,
                                                        std::uint64_t konum, AktarimDurumu* durum);
  // A stream half's two reads: some bytes (0 at the end), and exactly as many as asked.
  struct OkunanAkis {
    std::function<boost::asio::awaitable<Sonuc<std::size_t>>(std::span<std::uint8_t>)> biraz_oku;
    std::function<boost::asio::awaitable<Sonuc<void>>(std::span<std::uint8_t>)> tam_oku;
  };
  static boost::asio::awaitable<Sonuc<VeriSonucu>> veri_al(asenkron::Kilit<DosyaAlici>& alici, OkunanAkis akis,
                                                           std::uint64_t id, std::uint64_t konum,
                                                           AktarimDurumu* durum);

  fs::path alma_klasoru;
  std::optional<fs::path> teslim_klasoru;
  std::map<std::uint64_t, Gelen> gelenler;
  std::map<std::uint64_t, GelenGrup> gruplar;
  Erisim erisim;  // empty: no access hook
  YarimSiniri yarim_siniri;
  // Names of the partial files this receiver accepted offers for.
  std::set<std::string> yazdiklari;

 private:
  void pano_yarimlarini_sil(std::optional<std::uint64_t> grup);
};

// The permission bits a received file gets: the sender's read, write and execute bits
// (never a set-id or sticky bit, never writable by others) narrowed by `umask`, as a
// copy would; without the sender's bits, those of any new file (0666) narrowed alike.
// A clipboard file (`pano`) never keeps an execute bit: pasted, a script or launcher
// named like a document must not run when opened; files asked for keep theirs.
std::uint32_t alinan_kip(std::optional<std::uint32_t> gonderenin, std::uint32_t umask, bool pano = false);
// This process's umask, read without changing it (022 where it cannot be read).
std::uint32_t surec_umask();

// The name of the partial file of an offer: SHA-256 of "ad|boyut|zaman" in hex, ".part".
std::string parca_adi(const DosyaTeklifi& t);

// A complete, verified partial file: the open folder it lies in, its name there, and
// the open file whose bytes were hashed.
struct HazirParca {
  int klasor = -1;
  std::string ad;
  int dosya = -1;
};

// Places a verified partial file at `yer`, under a free name: the path where it now
// is, or the error text. Refused when the name no longer holds the hashed file. Never
// overwrites anything; across file systems the open file is copied.
Sonuc<fs::path> yerlestir(const Yer& yer, const HazirParca& parca);

// Deletes all but the `kalan` newest group folders (1 to 16 hexadecimal digits) and
// all but the `kalan` newest clipboard pictures directly inside `klasor`. Silent; a
// `klasor` that is a link, and links inside it, are left alone.
void eski_gelenleri_temizle(const fs::path& klasor, std::size_t kalan);

// Applies `sinir` to the partial files in the open folder `parcalar`, sparing the
// names in `koru`; fresh ones named in `kendi` are not spared for being fresh. Silent.
void yarimlari_buda(int parcalar, const std::set<std::string>& koru, const YarimSiniri& sinir,
                    const std::set<std::string>& kendi = {});

// The file system of an open folder: its size and the bytes free to an unprivileged
// writer.
struct DiskYeri {
  std::uint64_t toplam = 0;
  std::uint64_t bos = 0;
};
std::optional<DiskYeri> disk_yeri(int klasor);
// Free bytes for an unprivileged writer on the file system of the open `klasor`.
std::optional<std::uint64_t> bos_yer(int klasor);
// For tests: measures every file system with `olcer` instead (empty: the real one).
void disk_olcer_koy(std::function<std::optional<DiskYeri>(int klasor)> olcer);

}  // namespace cekirdek::dosya
