/*
 * Replaces files in one step and prepares folders that only the current user can enter. New
 * content goes into a temporary file beside the target, is flushed, and is then renamed over it,
 * so a reader finds the old content or the new but no mixture. A writer is opened with `ac`,
 * filled by any number of `yaz` calls and committed by `bitir`; dropping it before that deletes
 * the temporary file and leaves the target as it was.
 */
#include "cekirdek/disk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace cekirdek::disk {

namespace {

std::unexpected<Hata> sistem_hatasi(std::string_view ne, const std::filesystem::path& yol, int kod) {
  return hata("{} {}: {}", ne, yol.string(), std::strerror(kod));
}

std::string gecici_ek() {
  std::random_device rd;
  static constexpr char harfler[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string ek(12, ' ');
  for (auto& c : ek) c = harfler[rd() % (sizeof harfler - 1)];
  return ek;
}

// Flushes a folder so that a rename in it survives a power cut.
void klasoru_esitle(const std::filesystem::path& klasor) {
  const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Sonuc<AtomikYazici> AtomikYazici::ac(const std::filesystem::path& hedef, mode_t kip) {
  // The temporary file must share the target's folder, because a rename cannot cross file systems.
  // A bare file name has no parent path, so it means the current folder.
  const auto klasor = hedef.has_parent_path() ? hedef.parent_path() : std::filesystem::path(".");
  for (int deneme = 0; deneme < 8; ++deneme) {
    auto gecici = klasor / ("." + hedef.filename().string() + "." + gecici_ek() + ".yeni");
    // O_EXCL makes a name that is already taken fail with EEXIST, which is retried with a new
    // suffix up to eight times; any other error ends the attempt at once.
    const int fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kip);
    if (fd >= 0) {
      // The umask may only narrow the mode; a secret file must never come out wider.
      ::fchmod(fd, kip);
      return AtomikYazici(hedef, std::move(gecici), fd);
    }
    if (errno != EEXIST) return sistem_hatasi("yazılamadı", hedef, errno);
  }
  return sistem_hatasi("yazılamadı", hedef, EEXIST);
}

// The source is left with -1, so its destructor neither closes the descriptor nor deletes the
// temporary file that now belongs to the new object.
AtomikYazici::AtomikYazici(AtomikYazici&& o) noexcept
    : hedef_(std::move(o.hedef_)), gecici_(std::move(o.gecici_)), fd_(std::exchange(o.fd_, -1)) {}

AtomikYazici::~AtomikYazici() { birak(); }

void AtomikYazici::birak() {
  // A negative descriptor means committed, abandoned or moved from, so calling this again has no
  // effect.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(gecici_.c_str());
}

Sonuc<void> AtomikYazici::yaz(std::span<const std::uint8_t> veri) {
  if (fd_ < 0) return hata("yazılamadı {}: dosya kapalı", hedef_.string());
  while (!veri.empty()) {
    const ssize_t n = ::write(fd_, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since the close and unlink inside `birak` may overwrite errno.
      const int kod = errno;
      birak();
      return sistem_hatasi("yazılamadı", hedef_, kod);
    }
    // A write may accept only part of the data; the loop goes on with the rest.
    veri = veri.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Sonuc<void> AtomikYazici::bitir() {
  if (fd_ < 0) return hata("yazılamadı {}: dosya kapalı", hedef_.string());
  // The data must reach the disk before the rename does, or a power cut could leave the target's
  // name on an incomplete file.
  if (::fsync(fd_) != 0) {
    const int kod = errno;
    birak();
    return sistem_hatasi("yazılamadı", hedef_, kod);
  }
  ::close(std::exchange(fd_, -1));
  if (::rename(gecici_.c_str(), hedef_.c_str()) != 0) {
    // The descriptor is already -1 here, so `birak` would do nothing and the temporary file is
    // removed directly.
    const int kod = errno;
    ::unlink(gecici_.c_str());
    return sistem_hatasi("yazılamadı", hedef_, kod);
  }
  klasoru_esitle(hedef_.has_parent_path() ? hedef_.parent_path() : std::filesystem::path("."));
  return {};
}

Sonuc<void> atomik_yaz(const std::filesystem::path& hedef, std::span<const std::uint8_t> veri, mode_t kip) {
  auto y = AtomikYazici::ac(hedef, kip);
  if (!y) return std::unexpected(y.error());
  if (auto r = y->yaz(veri); !r) return r;
  return y->bitir();
}

Sonuc<void> atomik_yaz(const std::filesystem::path& hedef, std::string_view veri, mode_t kip) {
  return atomik_yaz(hedef, std::span(reinterpret_cast<const std::uint8_t*>(veri.data()), veri.size()), kip);
}

Sonuc<void> ozel_klasor(const std::filesystem::path& klasor) {
  std::error_code ec;
  // Missing parents get default permissions; only the last folder is made 0700. Errors here and
  // from mkdir are not read, as a folder that is still absent fails the lstat below.
  if (klasor.has_parent_path()) std::filesystem::create_directories(klasor.parent_path(), ec);
  ::mkdir(klasor.c_str(), 0700);
  struct stat st{};
  // Unlike stat, lstat does not follow a link, so a symbolic link under this name is seen and
  // refused.
  if (::lstat(klasor.c_str(), &st) != 0) return sistem_hatasi("klasör açılamadı", klasor, errno);
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return hata("klasör güvenli değil: {}", klasor.string());
  if (st.st_uid != ::geteuid()) return hata("klasör başka bir kullanıcının: {}", klasor.string());
  // Reached for folders that existed before as well: one found with 0755 is narrowed to 0700.
  if ((st.st_mode & 07777) != 0700 && ::chmod(klasor.c_str(), 0700) != 0) {
    return sistem_hatasi("klasör açılamadı", klasor, errno);
  }
  return {};
}

Sonuc<std::filesystem::path> ozel_gecici_klasor() {
  std::filesystem::path klasor;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && x[0] == '/') {
    klasor = x;
  } else {
    klasor = "/tmp/PeloVard-" + std::to_string(::geteuid());
  }
  auto r = ozel_klasor(klasor);
  if (r) return klasor;
  // Only names under this prefix have a fallback; a failing XDG_RUNTIME_DIR folder is reported to
  // the caller.
  if (!klasor.string().starts_with("/tmp/PeloVard-")) return std::unexpected(r.error());
  // Another user took the name in /tmp first: a fresh folder of our own, the same for
  // the rest of this process.
  static std::mutex kilit;
  static std::optional<std::filesystem::path> yedek;
  std::lock_guard k(kilit);
  // The remembered folder is checked again on each call, and recreated if it was deleted
  // meanwhile.
  if (yedek && ozel_klasor(*yedek)) return *yedek;
  std::string sablon = klasor.string() + "-XXXXXX";
  // mkdtemp fills in the X characters in place and creates the folder with mode 0700.
  if (::mkdtemp(sablon.data()) == nullptr) return std::unexpected(r.error());
  yedek = sablon;
  return *yedek;
}

}  // namespace cekirdek::disk
