// Installing a downloaded image over the running application folder.
//
// The folder that holds the executable is the application folder when it carries the
// signed file list; a program run from anywhere else (a build tree) is never replaced.
// The new version is unpacked into a fresh private folder, copied beside the running
// one as ".<name>.yeni", checked there against its signed list and swapped in with
// one atomic exchange of names.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "cekirdek/sabitler.hpp"
#include "guncelleme/guncelleme.hpp"
#include "ic.hpp"

extern char** environ;

namespace pelovard::guncelleme {

namespace {

constexpr std::string_view hazirlanamadi_bicimi =
    "Güncelleme hazırlanamadı ({}). Yeni sürümü indirme sayfasından kurabilirsiniz.";

void sessiz_sil(const std::filesystem::path& yol) {
  std::error_code ec;
  std::filesystem::remove_all(yol, ec);
}

std::filesystem::path kardes(const std::filesystem::path& uygulama, std::string_view ek) {
  return uygulama.parent_path() / ("." + uygulama.filename().string() + std::string(ek));
}

bool uygulama_klasoru_mu(const std::filesystem::path& klasor) {
  struct stat st{};
  const auto liste = klasor / std::string(cekirdek::sabitler::guncelleme_listesi);
  return ::lstat(liste.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void klasoru_esitle(const std::filesystem::path& klasor) {
  const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Unpacks the image after checking every byte of it against the record, into a new
// private folder below the download folder; gives that folder.
cekirdek::Sonuc<std::filesystem::path> ac(const std::filesystem::path& goruntu, const Surum& kayit) {
  const int fd = ::open(goruntu.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ic::sistem_hatasi(goruntu, errno);
  auto indirme = indirme_klasoru();
  if (!indirme) {
    ::close(fd);
    return cekirdek::hata(indirme.error());
  }
  std::string sablon = (*indirme / "acilim-XXXXXX").string();
  if (!::mkdtemp(sablon.data())) {
    const int kod = errno;
    ::close(fd);
    return ic::sistem_hatasi(sablon, kod);
  }
  const std::filesystem::path gecici = sablon;
  auto ozet = ic::ac(fd, gecici);
  ::close(fd);
  if (!ozet || *ozet != kayit.sha256) {
    sessiz_sil(gecici);
    if (!ozet) return cekirdek::hata(ozet.error());
    return cekirdek::hata("{}", tutmuyor_metni);
  }
  return gecici;
}

}  // namespace

cekirdek::Sonuc<void> yerine_koy(const std::filesystem::path& uygulama, const std::filesystem::path& goruntu,
                                 const Surum& kayit) {
  if (!uygulama_klasoru_mu(uygulama))
    return cekirdek::hata("Uygulama paketten çalışmıyor; yeni sürümü indirme sayfasından kurun");
  if (!uygulama.has_parent_path() || uygulama.parent_path() == uygulama || uygulama.filename().empty())
    return cekirdek::hata("Uygulama klasörü bulunamadı");
  const auto anahtar = ic::anahtar_coz(anahtar_metni());
  if (!anahtar) return cekirdek::hata("{}", anahtar_yok_metni);

  auto acilan = ac(goruntu, kayit);
  if (!acilan) return cekirdek::hata(acilan.error());

  const auto yeni = kardes(uygulama, ".yeni");
  sessiz_sil(yeni);
  auto kopya = ic::kopyala(*acilan, yeni);
  sessiz_sil(*acilan);
  if (!kopya) {
    sessiz_sil(yeni);
    return cekirdek::hata(hazirlanamadi_bicimi, kopya.error().mesaj);
  }
  // The copy that will run is the one checked.
  if (auto d = ic::denetle(yeni, *anahtar); !d) {
    sessiz_sil(yeni);
    return cekirdek::hata(hazirlanamadi_bicimi, fmt::format("yeni sürümün imzası doğrulanamadı: {}", d.error().mesaj));
  }

  const auto eski = kardes(uygulama, ".eski");
  sessiz_sil(eski);
  // One exchange of the two names: the application's path is never empty.
  if (::renameat2(AT_FDCWD, yeni.c_str(), AT_FDCWD, uygulama.c_str(), RENAME_EXCHANGE) == 0) {
    // The previous version: removed below, or at the next start-up.
    std::error_code ec;
    std::filesystem::rename(yeni, eski, ec);
    if (ec) sessiz_sil(yeni);
  } else if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the exchange: two renames, the first undone on failure.
    if (::rename(uygulama.c_str(), eski.c_str()) != 0) {
      const int kod = errno;
      sessiz_sil(yeni);
      return cekirdek::hata("Uygulama değiştirilemedi ({}); Uygulamalar klasörüne yazma izni gerekiyor",
                            std::system_category().message(kod));
    }
    if (::rename(yeni.c_str(), uygulama.c_str()) != 0) {
      const int kod = errno;
      (void)::rename(eski.c_str(), uygulama.c_str());
      sessiz_sil(yeni);
      return cekirdek::hata("Uygulama değiştirilemedi: {}", std::system_category().message(kod));
    }
  } else {
    const int kod = errno;
    sessiz_sil(yeni);
    return cekirdek::hata("Uygulama değiştirilemedi ({}); Uygulamalar klasörüne yazma izni gerekiyor",
                          std::system_category().message(kod));
  }
  klasoru_esitle(uygulama.parent_path());
  sessiz_sil(eski);
  std::error_code ec;
  std::filesystem::remove(goruntu, ec);
  return {};
}

cekirdek::Hata kur(const std::filesystem::path& goruntu, const Surum& kayit) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return cekirdek::Hata{ec.message()};
  if (!program.has_parent_path() || program.parent_path() == program)
    return cekirdek::Hata{"Uygulama paketi bulunamadı"};
  const auto uygulama = program.parent_path();
  if (auto r = yerine_koy(uygulama, goruntu, kayit); !r) return r.error();

  // The new program opens a second later, once this one is gone; the path now names
  // the new executable. The shell gets the path as its $0, never inside the script.
  const std::string yol = program.string();
  const char* argv[] = {"sh", "-c", "sleep 1; exec \"$0\"", yol.c_str(), nullptr};
  posix_spawnattr_t nit;
  posix_spawnattr_init(&nit);
  posix_spawnattr_setflags(&nit, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  if (const int r = ::posix_spawn(&pid, "/bin/sh", nullptr, &nit, const_cast<char* const*>(argv), environ); r != 0)
    std::fprintf(stderr, "yeni sürüm başlatılamadı: %s\n", std::system_category().message(r).c_str());
  posix_spawnattr_destroy(&nit);
  std::fflush(nullptr);
  std::exit(0);
}

void artiklari_temizle() {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && program.has_parent_path()) {
    const auto uygulama = program.parent_path();
    if (uygulama_klasoru_mu(uygulama) && uygulama.has_parent_path()) sessiz_sil(kardes(uygulama, ".eski"));
  }
  if (auto k = indirme_klasoru()) sessiz_sil(*k);
}

}  // namespace pelovard::guncelleme
