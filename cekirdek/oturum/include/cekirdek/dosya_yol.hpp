// File transfer: making names from a peer safe for the file system, choosing free
// names, and the folders received files live in.
//
// Every name that comes from the peer passes through `guvenli_ad` (one component) or
// `guvenli_yol` (a relative path) before it touches the file system. Folders below a
// trusted base are opened one component at a time without following links, so a link
// planted inside the receive folder never redirects a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace cekirdek::dosya {

namespace fs = std::filesystem;

// Characters kept of a peer's name; and the bytes of one name the file system takes.
inline constexpr std::size_t en_uzun_ad_karakteri = 180;
inline constexpr std::size_t en_uzun_ad_bayti = 255;
// Components kept of a peer's relative name.
inline constexpr std::size_t en_derin_yol = 32;

// A file name safe to create: reserved and control characters become "_", white
// space and dots are trimmed from both ends, at most 180 characters and 255 bytes
// (cut on a character boundary), never empty, never a reserved device name.
std::string guvenli_ad(std::string_view ad);
// A relative path of at most 32 safe names; "/" and "\" both separate, "." and empty
// pieces are dropped, ".." becomes "dosya_". Never empty, never climbs out.
fs::path guvenli_yol(std::string_view goreli);
// `yol` when nothing exists there (links not followed), else the first of
// "stem (2).ext", "stem (3).ext", … that is free; the stem is shortened on a
// character boundary when the numbered name would not fit 255 bytes.
fs::path benzersiz(const fs::path& yol);
// The n-th name `benzersiz` tries for the file name `ad`: "stem (n).ext".
std::string numarali_ad(const std::string& ad, std::uint64_t n);

// An open file descriptor, closed when dropped.
class AcikDosya {
 public:
  AcikDosya() = default;
  explicit AcikDosya(int fd) : fd_(fd) {}
  AcikDosya(AcikDosya&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  AcikDosya& operator=(AcikDosya&& o) noexcept;
  ~AcikDosya();
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now; the error text of close(2), if any.
  Sonuc<void> kapat();

 private:
  int fd_ = -1;
};

// The operating system's one-line text for an errno value.
std::string sistem_metni(int hata_no);

// The folder `goreli` below the trusted folder `taban` (which may itself be reached
// through links), opened one component at a time without following any link below
// `taban`; missing folders are created (mode 0777 before the umask) when `olustur`.
Sonuc<AcikDosya> klasor_ac(const fs::path& taban, const fs::path& goreli, bool olustur);

// Bytes as text: invalid UTF-8 sequences become U+FFFD.
std::string metne(std::string_view baytlar);
// The last component of a path as text (empty when it has none).
std::string son_ad(const fs::path& yol);

// The per-user private folder: $XDG_RUNTIME_DIR when it is set, an absolute path and
// a folder of this user, else /tmp/PeloVard-<uid>, created with mode 0700; when that
// one is a link, not a folder or another user's, a fresh private folder beside it.
Sonuc<fs::path> kisisel_klasor();
// `yol` as a private folder of ours (created 0700), else a fresh one named after it
// ("<yol>-XXXXXX", the same for the rest of the process).
Sonuc<fs::path> ozel_ya_da_yedek(const fs::path& yol);
// A folder `ad` inside the per-user folder, created 0700 (e.g. the host's received files).
Sonuc<fs::path> kisisel_klasor(std::string_view ad);

// A clipboard picture sent as a one-file group: a valid UTF-8 name longer than 13
// bytes that begins with "PeloVard-pano-" and ends with ".png".
bool pano_resmi_mi(const fs::path& yol);
// The largest clipboard picture file read into memory.
inline constexpr std::uint64_t en_buyuk_pano_resmi = 64ULL << 20;
// The file's bytes, refused above `sinir` before anything is read (links not followed).
Sonuc<Baytlar> sinirli_oku(const fs::path& yol, std::uint64_t sinir = en_buyuk_pano_resmi);

}  // namespace cekirdek::dosya
