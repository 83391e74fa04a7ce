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
// Not thread-safe: the session's file endpoint keeps it behind an asynchronous mutex
// and calls it with the lock held; its file-system work runs on that caller's thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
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

  TeklifCevabi teklif(DosyaTeklifi t);
  fs::path son_yer(const DosyaTeklifi& t) const { return yer(t).tam(); }
  Yer yer(const DosyaTeklifi& t) const;
  // Counts one more entry of t's group as done; the group's items when it completed.
  std::optional<std::vector<fs::path>> bitti(const DosyaTeklifi& t);

  // The receive routine: the data of an accepted offer after the stream header (see
  // dosya_akis.hpp, which defines it).
  template <class A>
  static boost::asio::awaitable<Sonuc<VeriSonucu>> veri(asenkron::Kilit<DosyaAlici>& alici, A& akis,
                                                        std::uint64_t id, std::uint64_t konum,
                                                        AktarimDurumu* durum);

  fs::path alma_klasoru;
  std::optional<fs::path> teslim_klasoru;
  std::map<std::uint64_t, Gelen> gelenler;
  std::map<std::uint64_t, GelenGrup> gruplar;
  Erisim erisim;  // empty: no access hook
};

// The name of the partial file of an offer: SHA-256 of "ad|boyut|zaman" in hex, ".part".
std::string parca_adi(const DosyaTeklifi& t);

// Places a complete, verified partial file at `yer`, under a free name: the path where
// it now is, or the operating system's error text. Never overwrites anything.
Sonuc<fs::path> yerlestir(const Yer& yer, const fs::path& parca);

// Deletes all but the `kalan` newest group folders (1 to 16 hexadecimal digits) and
// all but the `kalan` newest clipboard pictures directly inside `klasor`. Silent.
void eski_gelenleri_temizle(const fs::path& klasor, std::size_t kalan);

}  // namespace cekirdek::dosya
