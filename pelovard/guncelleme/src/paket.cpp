// The update image: streaming digest, safe unpacking, the copy beside the running
// application folder and the check of that copy against the signed file list.
//
// Everything below works on folder descriptors opened without following symbolic
// links, so no name in an image can make us read or write outside the folder we chose.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <utf8.h>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "ic.hpp"
#include "temel/kati_json.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::guncelleme::ic {

namespace {

// One buffer size serves every read loop in this namespace: hashing, unpacking and copying all
// move 65,536 bytes at a time, so memory use doesn't grow with the size of a file or of the image.
constexpr std::size_t parca = 65'536;
// The signed list is a few hundred bytes per file; anything near this is not one.
constexpr off_t azami_liste = 16 * 1024 * 1024;

// Owns one descriptor and closes it exactly once. A moved-from object holds -1, which the
// destructor skips, so descriptors can be returned from functions and replaced in loops without a
// double close. The conversion to bool tests for 0 or more, since 0 is a valid descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      kapat();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { kapat(); }
  int operator*() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing: used where `fdopendir` takes the descriptor over and the
  // later `closedir` closes it.
  int birak() { return std::exchange(fd_, -1); }

 private:
  void kapat() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

struct ArsivSilici {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct KlasorSilici {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Splits at every slash and keeps empty parts, which the path checks depend on: "a//b" gives "a",
// "", "b", "a/" gives "a", "", and an empty string gives one empty part. The views point into the
// argument, so its text must outlive the result.
std::vector<std::string_view> parcalar(std::string_view yol) {
  std::vector<std::string_view> p;
  std::size_t bas = 0;
  for (;;) {
    const auto n = yol.find('/', bas);
    p.push_back(yol.substr(bas, n == std::string_view::npos ? std::string_view::npos : n - bas));
    if (n == std::string_view::npos) return p;
    bas = n + 1;
  }
}

// At the top level `ust` is empty and the name stands alone, so paths never get a leading slash
// and match the keys of the signed list.
std::string birlestir(const std::string& ust, std::string_view ad) {
  return ust.empty() ? std::string(ad) : ust + "/" + std::string(ad);
}

// A single `write` may take only part of the data, so the loop moves on by what was accepted and
// repeats a call that a signal interrupted. `ad` only serves the error text.
cekirdek::Sonuc<void> hepsini_yaz(int fd, const void* veri, std::size_t n, const std::string& ad) {
  const auto* p = static_cast<const std::uint8_t*>(veri);
  while (n > 0) {
    const ssize_t r = ::write(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sistem_hatasi(ad, errno);
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return {};
}

// The folder `ust` (a "/"-separated relative path) below `kok`, each step opened
// without following links; missing steps are made 0700 when `yarat` is set.
cekirdek::Sonuc<Fd> klasore_in(int kok, std::string_view ust, bool yarat) {
  // Works on a duplicate, so the caller's root descriptor stays open however the walk ends. With
  // an empty path the duplicate itself is the answer: the entry lies directly in the root.
  Fd simdiki(::dup(kok));
  if (!simdiki) return sistem_hatasi(".", errno);
  if (ust.empty()) return simdiki;
  for (const auto p : parcalar(ust)) {
    const std::string ad(p);
    int fd = ::openat(*simdiki, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Archives may name a file before its folder, so missing steps are made here. The new folder
    // is then opened with the same no-follow flags as one that already existed.
    if (fd < 0 && errno == ENOENT && yarat) {
      if (::mkdirat(*simdiki, ad.c_str(), 0700) != 0) return sistem_hatasi(std::string(ust), errno);
      fd = ::openat(*simdiki, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
      return cekirdek::hata("güncelleme paketinde bağ ya da dosya üzerinden yol: {}", ust);
    if (fd < 0) return sistem_hatasi(std::string(ust), errno);
    // The assignment closes the parent only now, after the child has been opened relative to it.
    // At any moment one step of the path is held open.
    simdiki = Fd(fd);
  }
  return simdiki;
}

// For "a/b/c" the pair is "a/b" and "c"; for "c" the folder is empty, which `klasore_in` reads as
// the root.
std::pair<std::string_view, std::string_view> ust_ve_ad(std::string_view yol) {
  const auto n = yol.rfind('/');
  if (n == std::string_view::npos) return {{}, yol};
  return {yol.substr(0, n), yol.substr(n + 1)};
}

// Hashes from the descriptor's current position to the end of the file, so it has to be freshly
// opened.
cekirdek::Sonuc<std::string> dosya_ozeti(int fd, const std::string& ad) {
  Ozet o;
  std::vector<std::uint8_t> tampon(parca);
  for (;;) {
    const ssize_t r = ::read(fd, tampon.data(), tampon.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sistem_hatasi(ad, errno);
    if (r == 0) return o.bitir();
    o.ekle(std::span(tampon.data(), static_cast<std::size_t>(r)));
  }
}

// ---- Reading the archive -----------------------------------------------------------

struct Kaynak {
  int fd;
  Ozet& ozet;
  std::vector<std::uint8_t> tampon = std::vector<std::uint8_t>(parca);
};

// libarchive pulls its input through this callback, so the digest takes in the image's bytes as
// stored, before decompression. The returned pointer stays in use until the next call, which is
// why the buffer lives in `Kaynak` and not on this stack. Returning 0 tells libarchive that the
// input has ended.
la_ssize_t kaynak_oku(archive* a, void* k, const void** veri) {
  auto& kaynak = *static_cast<Kaynak*>(k);
  for (;;) {
    const ssize_t r = ::read(kaynak.fd, kaynak.tampon.data(), kaynak.tampon.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      archive_set_error(a, errno, "%s", std::strerror(errno));
      return -1;
    }
    kaynak.ozet.ekle(std::span(kaynak.tampon.data(), static_cast<std::size_t>(r)));
    *veri = kaynak.tampon.data();
    return r;
  }
}

cekirdek::Sonuc<void> dosya_cikar(archive* a, int klasor, const std::string& ad, const std::string& yol,
                                  mode_t kip) {
  // O_EXCL makes an existing name an error, whether it is a file or a link left by an earlier
  // entry, so a second entry can't overwrite or write through the first. The file stays 0600 while
  // it is being filled.
  Fd f(::openat(klasor, ad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!f) {
    if (errno == EEXIST) return cekirdek::hata("güncelleme paketinde yinelenen yol: {}", yol);
    return sistem_hatasi(yol, errno);
  }
  std::vector<std::uint8_t> tampon(parca);
  for (;;) {
    const la_ssize_t n = archive_read_data(a, tampon.data(), tampon.size());
    if (n < 0) return cekirdek::hata("güncelleme paketi okunamadı: {}", archive_error_string(a));
    if (n == 0) break;
    if (auto r = hepsini_yaz(*f, tampon.data(), static_cast<std::size_t>(n), yol); !r) return r;
  }
  // Set through the descriptor after writing, so the umask doesn't alter the result. The mask
  // keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky: 04755 becomes
  // 0755.
  if (::fchmod(*f, kip & 0777) != 0) return sistem_hatasi(yol, errno);
  return {};
}

// Creates one archive entry below `kok`. The name is normalised and checked first, then its folder
// is opened step by step, and only the last name is created there, so nothing is made on disk for
// a name that fails the path check. An entry that is no folder, regular file or symbolic link
// fails the whole image.
cekirdek::Sonuc<void> girdi_cikar(archive* a, archive_entry* e, int kok) {
  const char* ham = archive_entry_pathname(e);
  std::string_view yol = ham ? ham : "";
  const std::string gosterilen(yol);
  if (!utf8::is_valid(yol.begin(), yol.end())) return cekirdek::hata("güncelleme paketinde UTF-8 olmayan yol");
  if (yol.starts_with('/')) return cekirdek::hata("güncelleme paketinde mutlak yol: {}", gosterilen);
  while (yol.starts_with("./")) yol.remove_prefix(2);
  const auto tur = archive_entry_filetype(e);
  // Tar writes folder names as "a/b/", and the trailing slash would count as an empty part in
  // `yol_guvenli`. It is removed for folders only; a file named "a/" is still refused.
  if (tur == AE_IFDIR)
    while (yol.ends_with('/')) yol.remove_suffix(1);
  if (yol.empty() || yol == ".") {
    if (tur == AE_IFDIR) return {};  // the root itself
    return cekirdek::hata("güncelleme paketinde güvensiz yol: {}", gosterilen);
  }
  if (!yol_guvenli(yol)) return cekirdek::hata("güncelleme paketinde güvensiz yol: {}", gosterilen);
  // A hard link can carry the regular file type, so it has to be caught before the switch on the
  // type.
  if (archive_entry_hardlink(e)) return cekirdek::hata("güncelleme paketinde sabit bağ: {}", gosterilen);

  const auto [ust, ad_g] = ust_ve_ad(yol);
  const std::string ad(ad_g);
  auto klasor = klasore_in(kok, ust, true);
  if (!klasor) return cekirdek::hata(klasor.error());
  switch (tur) {
    case AE_IFDIR: {
      // The folder may already be there because `klasore_in` made it for an earlier entry, and
      // that is accepted. The check doesn't follow links, so a link to a folder under this name
      // still counts as a repeated path. The archive's own folder mode is not used; `agac_kopyala`
      // sets the final one.
      if (::mkdirat(**klasor, ad.c_str(), 0700) == 0) return {};
      struct stat st{};
      if (errno == EEXIST && ::fstatat(**klasor, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return {};
      return cekirdek::hata("güncelleme paketinde yinelenen yol: {}", gosterilen);
    }
    case AE_IFREG:
      return dosya_cikar(a, **klasor, ad, std::string(yol), archive_entry_perm(e));
    case AE_IFLNK: {
      const char* h = archive_entry_symlink(e);
      const std::string_view hedef = h ? h : "";
      // The link's target is judged as text before the link exists, since the target itself may
      // arrive later in the archive or not at all.
      if (!bag_icerde(yol, hedef)) return cekirdek::hata("güncelleme paketinde klasör dışına çıkan bağ: {}", gosterilen);
      if (::symlinkat(std::string(hedef).c_str(), **klasor, ad.c_str()) != 0) {
        if (errno == EEXIST) return cekirdek::hata("güncelleme paketinde yinelenen yol: {}", gosterilen);
        return sistem_hatasi(std::string(yol), errno);
      }
      return {};
    }
    default:
      return cekirdek::hata("güncelleme paketinde aygıt ya da özel dosya: {}", gosterilen);
  }
}

// ---- Copying and checking trees ----------------------------------------------------

cekirdek::Sonuc<void> agac_kopyala(int kaynak, int hedef, const std::string& yol) {
  // The directory stream takes over this duplicate and closes it, while `kaynak` stays usable for
  // the calls relative to it. Both share one read position, hence the rewind before the first
  // entry is read.
  Fd okunan(::dup(kaynak));
  if (!okunan) return sistem_hatasi(yol, errno);
  std::unique_ptr<DIR, KlasorSilici> d(::fdopendir(okunan.birak()));
  if (!d) return sistem_hatasi(yol, errno);
  ::rewinddir(d.get());
  while (const dirent* g = ::readdir(d.get())) {
    const std::string ad = g->d_name;
    if (ad == "." || ad == "..") continue;
    const std::string alt = birlestir(yol, ad);
    struct stat st{};
    if (::fstatat(kaynak, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sistem_hatasi(alt, errno);
    if (S_ISDIR(st.st_mode)) {
      if (::mkdirat(hedef, ad.c_str(), 0700) != 0) return sistem_hatasi(alt, errno);
      Fd k(::openat(kaynak, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      Fd h(::openat(hedef, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!k || !h) return sistem_hatasi(alt, errno);
      if (auto r = agac_kopyala(*k, *h, alt); !r) return r;
      // The folder is private while its contents arrive and opens to 0755 only once the subtree is
      // complete. An error on the way leaves a partial tree behind, which the caller has to
      // remove.
      if (::fchmod(*h, 0755) != 0) return sistem_hatasi(alt, errno);
    } else if (S_ISREG(st.st_mode)) {
      Fd k(::openat(kaynak, ad.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!k) return sistem_hatasi(alt, errno);
      Fd h(::openat(hedef, ad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!h) return sistem_hatasi(alt, errno);
      std::vector<std::uint8_t> tampon(parca);
      for (;;) {
        const ssize_t r = ::read(*k, tampon.data(), tampon.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return sistem_hatasi(alt, errno);
        if (r == 0) break;
        if (auto w = hepsini_yaz(*h, tampon.data(), static_cast<std::size_t>(r), alt); !w) return w;
      }
      // The mode is carried over because `denetle` compares it with the list. The sync pushes the
      // contents to disk before the folders are exchanged, so a crash afterwards doesn't leave the
      // new application with files that were never written out.
      if (::fchmod(*h, st.st_mode & 0777) != 0 || ::fsync(*h) != 0) return sistem_hatasi(alt, errno);
    } else if (S_ISLNK(st.st_mode)) {
      std::string hedef_metni(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(kaynak, ad.c_str(), hedef_metni.data(), hedef_metni.size());
      if (n < 0) return sistem_hatasi(alt, errno);
      // `readlinkat` adds no terminator and returns the length, so the string is cut to that. The
      // target is copied as text and not resolved.
      hedef_metni.resize(static_cast<std::size_t>(n));
      if (::symlinkat(hedef_metni.c_str(), hedef, ad.c_str()) != 0) return sistem_hatasi(alt, errno);
    } else {
      return cekirdek::hata("desteklenmeyen dosya türü: {}", alt);
    }
  }
  return {};
}

// What is really on disk, in the same form as the signed list. Folders are kept apart because the
// list names only files and links; `denetle` works out from those which folders may exist.
struct Bulunan {
  Liste girdiler;
  std::set<std::string> klasorler;
};

cekirdek::Sonuc<void> agac_oku(int klasor, const std::string& yol, Bulunan& b) {
  Fd okunan(::dup(klasor));
  if (!okunan) return sistem_hatasi(yol, errno);
  std::unique_ptr<DIR, KlasorSilici> d(::fdopendir(okunan.birak()));
  if (!d) return sistem_hatasi(yol, errno);
  ::rewinddir(d.get());
  while (const dirent* g = ::readdir(d.get())) {
    const std::string ad = g->d_name;
    if (ad == "." || ad == "..") continue;
    // The list can't contain its own digest, so it is left out, but only at the root. A file of
    // the same name in a subfolder is an ordinary entry and must be listed.
    if (yol.empty() && ad == cekirdek::sabitler::guncelleme_listesi) continue;
    const std::string alt = birlestir(yol, ad);
    struct stat st{};
    if (::fstatat(klasor, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return sistem_hatasi(alt, errno);
    if (S_ISDIR(st.st_mode)) {
      // Recorded before descending, so an empty folder is noticed too.
      b.klasorler.insert(alt);
      Fd k(::openat(klasor, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!k) return sistem_hatasi(alt, errno);
      if (auto r = agac_oku(*k, alt, b); !r) return r;
    } else if (S_ISREG(st.st_mode)) {
      Fd f(::openat(klasor, ad.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!f) return sistem_hatasi(alt, errno);
      auto ozet = dosya_ozeti(*f, alt);
      if (!ozet) return cekirdek::hata(ozet.error());
      // Unlike on unpacking, the special bits are kept here. The list allows at most 0777, so a
      // file with mode 04755 can't match any entry and fails the mode comparison.
      b.girdiler[alt] = Girdi{Girdi::Tur::Dosya, static_cast<std::uint32_t>(st.st_mode & 07777), *ozet, {}};
    } else if (S_ISLNK(st.st_mode)) {
      std::string hedef(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(klasor, ad.c_str(), hedef.data(), hedef.size());
      if (n < 0) return sistem_hatasi(alt, errno);
      hedef.resize(static_cast<std::size_t>(n));
      b.girdiler[alt] = Girdi{Girdi::Tur::Bag, 0, {}, std::move(hedef)};
    } else {
      return cekirdek::hata("desteklenmeyen dosya türü: {}", alt);
    }
  }
  return {};
}

}  // namespace

// ---- Paths -------------------------------------------------------------------------

bool yol_guvenli(std::string_view yol) {
  if (yol.empty() || yol.starts_with('/') || yol.find('\0') != std::string_view::npos) return false;
  for (const auto p : parcalar(yol)) {
    if (p.empty() || p == "." || p == "..") return false;
  }
  return true;
}

// The depth starts at the number of folders above the link. For "a/b/link" it is 2: "../../c"
// takes it to 0 and passes, "../../../c" takes it to -1 and is refused. "c/../d" is refused at any
// depth, because a name comes before the climb. Absolute and empty targets fail at once.
bool bag_icerde(std::string_view yol, std::string_view hedef) {
  if (hedef.empty() || hedef.starts_with('/') || hedef.find('\0') != std::string_view::npos) return false;
  // Climbing is allowed only at the start, from the link's own folder, whose steps are
  // real folders; after a name (which may itself be a link) ".." could climb out of
  // wherever that link leads.
  auto derinlik = static_cast<std::ptrdiff_t>(parcalar(yol).size()) - 1;
  bool isim_goruldu = false;
  for (const auto p : parcalar(hedef)) {
    if (p.empty() || p == ".") return false;
    if (p == "..") {
      if (isim_goruldu || --derinlik < 0) return false;
    } else {
      isim_goruldu = true;
    }
  }
  return true;
}

// ---- The list ----------------------------------------------------------------------

cekirdek::Sonuc<Liste> liste_oku(std::string_view belge) {
  auto d = json::oku(belge);
  if (!d) return cekirdek::hata(d.error());
  auto k = json::Kayit::ac(*d, {"dosyalar", "baglar"}, "struct Liste");
  if (!k) return cekirdek::hata(k.error());
  Liste l;
  // Both arrays go into one map, so a path given twice, or once as a file and once as a link,
  // fails the whole list. The list's own name is refused because `agac_oku` never reports it, and
  // the entry would then always look missing.
  auto ekle = [&](std::string yol, Girdi g) -> cekirdek::Sonuc<void> {
    if (!yol_guvenli(yol) || yol == cekirdek::sabitler::guncelleme_listesi)
      return cekirdek::hata("listede güvensiz yol: {}", yol);
    if (!l.emplace(yol, std::move(g)).second) return cekirdek::hata("listede yinelenen yol: {}", yol);
    return {};
  };
  for (std::size_t alan = 0; alan < 2; ++alan) {
    const json::Deger* dizi = k->ham(alan);
    // Field 0 is `dosyalar` and must be an array; field 1, `baglar`, may be absent, which means
    // that there are no links.
    if (!dizi && alan == 1) continue;
    if (!dizi || !dizi->is_array()) return cekirdek::hata("listede `{}` bir dizi olmalı", k->alan_adi(alan));
    for (const auto& o : *dizi) {
      if (alan == 0) {
        auto g = json::Kayit::ac(o, {"yol", "kip", "sha256"}, "struct Dosya");
        if (!g) return cekirdek::hata(g.error());
        auto yol = g->metin(0);
        auto kip = g->u32(1);
        auto sha = g->metin(2);
        if (!yol || !kip || !sha) return std::unexpected(!yol ? yol.error() : !kip ? kip.error() : sha.error());
        // The mode is a plain JSON number, so 0755 is written as 493 and the largest accepted
        // value, 0777, is 511.
        if (*kip > 0777) return cekirdek::hata("listede geçersiz kip: {}", *yol);
        // Decoding and encoding again must give the same text, so only the spelling `hex_yaz`
        // produces is accepted. `denetle` compares digests as strings, and another spelling of the
        // same bytes would look like a changed file.
        if (sha->size() != 64 || !kodlama::hex_coz(*sha) || kodlama::hex_yaz(*kodlama::hex_coz(*sha)) != *sha)
          return cekirdek::hata("listede geçersiz özet: {}", *yol);
        if (auto r = ekle(*yol, Girdi{Girdi::Tur::Dosya, *kip, *sha, {}}); !r) return cekirdek::hata(r.error());
      } else {
        auto g = json::Kayit::ac(o, {"yol", "hedef"}, "struct Bag");
        if (!g) return cekirdek::hata(g.error());
        auto yol = g->metin(0);
        auto hedef = g->metin(1);
        if (!yol || !hedef) return std::unexpected(!yol ? yol.error() : hedef.error());
        if (!bag_icerde(*yol, *hedef)) return cekirdek::hata("listede klasör dışına çıkan bağ: {}", *yol);
        if (auto r = ekle(*yol, Girdi{Girdi::Tur::Bag, 0, {}, *hedef}); !r) return cekirdek::hata(r.error());
      }
    }
  }
  return l;
}

// The file is an outer object whose `belge` is itself JSON text held in a string. The signature
// covers that text byte for byte, so it is checked on the string as received, and `liste_oku`
// parses it only after the check has passed.
cekirdek::Sonuc<Liste> imzali_liste_oku(std::string_view dosya, std::span<const std::uint8_t, 32> anahtar) {
  auto d = json::oku(dosya);
  if (!d) return cekirdek::hata("dosya listesi okunamadı: {}", d.error().mesaj);
  auto k = json::Kayit::ac(*d, {"belge", "imza"}, "struct ImzaliListe");
  if (!k) return cekirdek::hata("dosya listesi okunamadı: {}", k.error().mesaj);
  auto belge = k->metin(0);
  auto imza_metni = k->metin(1);
  if (!belge || !imza_metni) return cekirdek::hata("dosya listesi okunamadı: {}", (!belge ? belge : imza_metni).error().mesaj);
  const auto imza = kodlama::base64_coz(*imza_metni);
  // The label is put before the text for verification, so a signature made over the bare text, or
  // under another label, isn't accepted as one for a file list.
  std::string mesaj(cekirdek::sabitler::guncelleme_liste_etiketi);
  mesaj += *belge;
  if (!imza || !cekirdek::kimlik::imza_dogru(anahtar, std::span(reinterpret_cast<const std::uint8_t*>(mesaj.data()), mesaj.size()), *imza))
    return cekirdek::hata("dosya listesinin imzası geçersiz");
  auto l = liste_oku(*belge);
  if (!l) return cekirdek::hata("dosya listesi okunamadı: {}", l.error().mesaj);
  return l;
}

// ---- Unpacking, copying, checking --------------------------------------------------

cekirdek::Sonuc<std::string> ac(int fd, const std::filesystem::path& klasor) {
  Fd kok(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!kok) return sistem_hatasi(klasor, errno);
  // The digest is known only after everything has been unpacked. The caller must compare it with
  // the record and discard the folder if it differs or if this call fails. `fd` stays the caller's
  // to close.
  Ozet ozet;
  Kaynak kaynak{fd, ozet};
  std::unique_ptr<archive, ArsivSilici> a(archive_read_new());
  if (!a) return cekirdek::hata("güncelleme paketi açılamadı");
  // Only the gzip filter and the tar format are switched on, so libarchive doesn't try its many
  // other readers on the image.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open(a.get(), &kaynak, nullptr, &kaynak_oku, nullptr) != ARCHIVE_OK)
    return cekirdek::hata("güncelleme paketi okunamadı: {}", archive_error_string(a.get()));
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    // A warning still leaves a usable entry, which then passes through the same checks as the
    // others; anything worse ends the unpacking.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
      return cekirdek::hata("güncelleme paketi okunamadı: {}", archive_error_string(a.get()));
    if (auto g = girdi_cikar(a.get(), e, *kok); !g) return cekirdek::hata(g.error());
  }
  // Freed first because the loop below reuses the buffer the reader may still point into. Bytes
  // libarchive has read ahead are already in the digest, and the loop goes on from the
  // descriptor's position, so each byte is counted once.
  a.reset();
  // Whatever follows the archive's end is part of the image too.
  for (;;) {
    const ssize_t r = ::read(fd, kaynak.tampon.data(), kaynak.tampon.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return sistem_hatasi(klasor, errno);
    if (r == 0) break;
    ozet.ekle(std::span(kaynak.tampon.data(), static_cast<std::size_t>(r)));
  }
  return ozet.bitir();
}

cekirdek::Sonuc<void> kopyala(const std::filesystem::path& kaynak, const std::filesystem::path& hedef) {
  Fd k(::open(kaynak.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!k) return sistem_hatasi(kaynak, errno);
  // Fails if the target exists, so `yerine_koy` removes any leftover first and the copy never
  // mixes with old files.
  if (::mkdir(hedef.c_str(), 0700) != 0) return sistem_hatasi(hedef, errno);
  Fd h(::open(hedef.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!h) return sistem_hatasi(hedef, errno);
  if (auto r = agac_kopyala(*k, *h, {}); !r) return r;
  if (::fchmod(*h, 0755) != 0 || ::fsync(*h) != 0) return sistem_hatasi(hedef, errno);
  return {};
}

// Accepts the folder only if it and the signed list agree both ways: everything found is listed
// with the same type and content, everything listed is found, and no folder exists that a listed
// path doesn't need. The first difference ends the check with its path in the error.
cekirdek::Sonuc<void> denetle(const std::filesystem::path& klasor, std::span<const std::uint8_t, 32> anahtar) {
  Fd kok(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!kok) return sistem_hatasi(klasor, errno);
  const std::string liste_adi(cekirdek::sabitler::guncelleme_listesi);
  Fd lf(::openat(*kok, liste_adi.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!lf || ::fstat(*lf, &st) != 0 || !S_ISREG(st.st_mode)) return cekirdek::hata("dosya listesi yok");
  // The size comes from the opened file and is checked before that much memory is set aside.
  if (st.st_size > azami_liste) return cekirdek::hata("dosya listesi çok büyük");
  std::string metin(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t n = 0;
  while (n < metin.size()) {
    const ssize_t r = ::read(*lf, metin.data() + n, metin.size() - n);
    if (r < 0 && errno == EINTR) continue;
    // An end of file before the expected size means that the file shrank while being read, and
    // counts as an error.
    if (r <= 0) return cekirdek::hata("dosya listesi okunamadı");
    n += static_cast<std::size_t>(r);
  }
  auto liste = imzali_liste_oku(metin, anahtar);
  if (!liste) return cekirdek::hata(liste.error());

  Bulunan b;
  if (auto r = agac_oku(*kok, {}, b); !r) return r;
  for (const auto& [yol, g] : b.girdiler) {
    const auto l = liste->find(yol);
    if (l == liste->end()) return cekirdek::hata("listede olmayan dosya: {}", yol);
    if (l->second.tur != g.tur) return cekirdek::hata("türü farklı: {}", yol);
    if (g.tur == Girdi::Tur::Bag && g.hedef != l->second.hedef) return cekirdek::hata("bağ hedefi farklı: {}", yol);
    if (g.tur == Girdi::Tur::Dosya && g.sha256 != l->second.sha256) return cekirdek::hata("değişmiş dosya: {}", yol);
    if (g.tur == Girdi::Tur::Dosya && g.kip != l->second.kip) return cekirdek::hata("kipi farklı: {}", yol);
  }
  std::set<std::string> gerekli_klasorler;
  for (const auto& [yol, g] : *liste) {
    if (!b.girdiler.contains(yol)) return cekirdek::hata("eksik dosya: {}", yol);
    // Collects every folder above the path: for "a/b/c" the slash at 3 gives "a/b", the one at 1
    // gives "a", and the next search finds nothing.
    for (auto k = yol.rfind('/'); k != std::string::npos; k = yol.rfind('/', k - 1)) {
      gerekli_klasorler.insert(yol.substr(0, k));
      // With a slash at 0, `k - 1` would wrap round to the largest value and the search would
      // start again from the end.
      if (k == 0) break;
    }
  }
  for (const auto& k : b.klasorler) {
    if (!gerekli_klasorler.contains(k)) return cekirdek::hata("listede olmayan klasör: {}", k);
  }
  return {};
}

}  // namespace pelovard::guncelleme::ic
