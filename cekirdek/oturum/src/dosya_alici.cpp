#include "cekirdek/dosya_alici.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>

#include <gnutls/crypto.h>

#include "cekirdek/dosya_yol.hpp"

namespace cekirdek::dosya {

namespace {

// The free space an offer must leave: a quarter of the file system, at most this.
constexpr std::uint64_t azami_bos_pay = 1ULL << 30;
constexpr std::string_view yukleme_kapali = "Bu tarafta dosya yöneticisiyle yükleme kapalı";
// Folders below a group's folder a copy or a removal descends into: the names of a
// peer have at most 32 components.
constexpr int en_derin = 64;

struct DizinKapat {
  void operator()(DIR* d) const { ::closedir(d); }
};
using AcikDizin = std::unique_ptr<DIR, DizinKapat>;

// The entries of the open folder `klasor`, read through a descriptor of their own.
std::vector<std::string> girdiler(int klasor) {
  std::vector<std::string> o;
  const int fd = ::openat(klasor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return o;
  AcikDizin d(::fdopendir(fd));
  if (!d) {
    ::close(fd);
    return o;
  }
  while (auto* g = ::readdir(d.get())) {
    const std::string_view ad = g->d_name;
    if (ad != "." && ad != "..") o.emplace_back(ad);
  }
  return o;
}

// The folder `ad` inside the open folder `klasor`, opened without following a link.
AcikDosya alt_klasor(int klasor, const std::string& ad) {
  return AcikDosya(::openat(klasor, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes `ad` from the open folder `klasor` with everything below it; a link is
// removed itself, never followed. Errors are ignored.
void agac_sil(int klasor, const std::string& ad, int derinlik = 0) {
  struct stat st {};
  if (::fstatat(klasor, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlinkat(klasor, ad.c_str(), 0);
    return;
  }
  if (derinlik >= en_derin) return;
  if (auto alt = alt_klasor(klasor, ad)) {
    for (const auto& g : girdiler(alt.fd())) agac_sil(alt.fd(), g, derinlik + 1);
  }
  ::unlinkat(klasor, ad.c_str(), AT_REMOVEDIR);
}

// Copies the open file `kaynak` from its start into the open file `hedef`.
Sonuc<void> kopyala(int kaynak, int hedef) {
  std::vector<std::uint8_t> b(256 * 1024);
  for (off_t konum = 0;;) {
    const auto n = ::pread(kaynak, b.data(), b.size(), konum);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hata("{}", sistem_metni(errno));
    if (n == 0) return {};
    for (ssize_t k = 0; k < n;) {
      const auto y = ::write(hedef, b.data() + k, static_cast<std::size_t>(n - k));
      if (y < 0 && errno == EINTR) continue;
      if (y <= 0) return hata("{}", sistem_metni(y < 0 ? errno : EIO));
      k += y;
    }
    konum += n;
  }
}

// Copies the regular file or folder `kaynak` (of type `st`) of the open folder `ks` to
// the new name `aday` in the open folder `hedef`; `acik` is the source file already
// open, when there is one. False when `aday` is taken. Links and special files
// inside folders are left out; nothing is left behind on failure.
Sonuc<bool> kopya(int ks, const std::string& kaynak, const struct stat& st, int acik, int hedef,
                  const std::string& aday, int derinlik = 0) {
  if (S_ISREG(st.st_mode)) {
    AcikDosya k;
    if (acik < 0) {
      k = AcikDosya(::openat(ks, kaynak.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!k) return hata("{}", sistem_metni(errno));
      struct stat ks_st {};
      if (::fstat(k.fd(), &ks_st) != 0 || ks_st.st_ino != st.st_ino || ks_st.st_dev != st.st_dev)
        return hata("{}", sistem_metni(ESTALE));
      acik = k.fd();
    }
    AcikDosya h(::openat(hedef, aday.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!h && errno == EEXIST) return false;
    if (!h) return hata("{}", sistem_metni(errno));
    auto s = kopyala(acik, h.fd());
    // The copy's bits are the original's, already what the file is meant to have.
    if (s) (void)::fchmod(h.fd(), st.st_mode & 0777);
    if (s) s = h.kapat();
    if (!s) {
      ::unlinkat(hedef, aday.c_str(), 0);
      return hata(s.error());
    }
    return true;
  }
  if (!S_ISDIR(st.st_mode) || derinlik >= en_derin) return hata("{}", sistem_metni(EINVAL));
  if (::mkdirat(hedef, aday.c_str(), 0777) != 0) {
    if (errno == EEXIST) return false;
    return hata("{}", sistem_metni(errno));
  }
  auto k = alt_klasor(ks, kaynak);
  auto h = alt_klasor(hedef, aday);
  Sonuc<bool> s = true;
  if (!k || !h) s = hata("{}", sistem_metni(errno));
  for (const auto& g : s ? girdiler(k.fd()) : std::vector<std::string>{}) {
    struct stat gst {};
    if (::fstatat(k.fd(), g.c_str(), &gst, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(gst.st_mode) && !S_ISDIR(gst.st_mode)) continue;
    s = kopya(k.fd(), g, gst, -1, h.fd(), g, derinlik + 1);
    // A fresh folder holds nothing yet, so no name in it is taken.
    if (s && !*s) s = hata("{}", sistem_metni(EEXIST));
    if (!s) break;
  }
  if (!s) agac_sil(hedef, aday);
  return s;
}

bool ayni_dugum(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves `kaynak` of the open folder `ks` to a free name `ad` (or a numbered variant)
// inside the open folder `hedef`, never replacing anything; the name taken. With
// `beklenen`, `kaynak` must still be that file, and `acik` is it, open.
Sonuc<std::string> tasi(int ks, const std::string& kaynak, const struct stat* beklenen, int acik, int hedef,
                        const std::string& ad) {
  for (std::uint64_t n = 1;; ++n) {
    const std::string aday = n == 1 ? ad : numarali_ad(ad, n);
    struct stat st {};
    if (::fstatat(ks, kaynak.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return hata("{}", sistem_metni(errno));
    // Someone put another file in the partial file's place: that one was never hashed.
    if (beklenen && !ayni_dugum(st, *beklenen)) return hata("yarım dosya değiştirilmiş");
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return hata("{}", sistem_metni(EINVAL));
    if (::renameat2(ks, kaynak.c_str(), hedef, aday.c_str(), RENAME_NOREPLACE) == 0) return aday;
    if (errno == EEXIST) continue;
    // Another file system (or one without RENAME_NOREPLACE): copy, then remove.
    auto k = kopya(ks, kaynak, st, beklenen ? acik : -1, hedef, aday);
    if (!k) return hata(k.error());
    if (!*k) continue;
    struct stat son {};
    if (::fstatat(ks, kaynak.c_str(), &son, AT_SYMLINK_NOFOLLOW) == 0 && ayni_dugum(son, st)) agac_sil(ks, kaynak);
    return aday;
  }
}

bool onaltilik_ad(std::string_view ad) {
  return !ad.empty() && ad.size() <= 16 && std::all_of(ad.begin(), ad.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// 64 lower-case hexadecimal digits and ".part": the only names partial files get.
bool parca_adi_mi(std::string_view ad) {
  return ad.size() == 69 && ad.ends_with(".part") && std::all_of(ad.begin(), ad.begin() + 64, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

DosyaAlici DosyaAlici::yeni(fs::path alma_klasoru) {
  DosyaAlici a;
  a.alma_klasoru = std::move(alma_klasoru);
  return a;
}

DosyaAlici::DosyaAlici(DosyaAlici&& o) noexcept
    : alma_klasoru(std::move(o.alma_klasoru)),
      teslim_klasoru(std::move(o.teslim_klasoru)),
      gelenler(std::move(o.gelenler)),
      gruplar(std::move(o.gruplar)),
      erisim(std::move(o.erisim)),
      yarim_siniri(o.yarim_siniri),
      yazdiklari(std::move(o.yazdiklari)) {
  // The offers are this one's now: the other must not delete their files.
  o.gelenler.clear();
}

DosyaAlici& DosyaAlici::operator=(DosyaAlici&& o) noexcept {
  if (this == &o) return *this;
  pano_yarimlarini_sil(std::nullopt);
  alma_klasoru = std::move(o.alma_klasoru);
  teslim_klasoru = std::move(o.teslim_klasoru);
  gelenler = std::move(o.gelenler);
  gruplar = std::move(o.gruplar);
  erisim = std::move(o.erisim);
  yarim_siniri = o.yarim_siniri;
  yazdiklari = std::move(o.yazdiklari);
  o.gelenler.clear();
  return *this;
}

DosyaAlici::~DosyaAlici() {
  pano_yarimlarini_sil(std::nullopt);
}

void DosyaAlici::pano_yarimlarini_sil(std::optional<std::uint64_t> grup) {
  if (gelenler.empty()) return;
  AcikDosya k(::open((alma_klasoru / parca_klasoru).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  for (auto it = gelenler.begin(); it != gelenler.end();) {
    const auto& t = it->second.teklif;
    if (!pano_teklifi(t) || (grup && t.grup != *grup)) {
      ++it;
      continue;
    }
    // Another offer of a resumable transfer may name the same partial file.
    const std::string ad = it->second.parca_yolu.filename().native();
    const bool paylasilan = std::any_of(gelenler.begin(), gelenler.end(), [&](const auto& g) {
      return g.first != it->first && !pano_teklifi(g.second.teklif) && g.second.parca_yolu.filename().native() == ad;
    });
    if (k && !paylasilan) ::unlinkat(k.fd(), ad.c_str(), 0);
    yazdiklari.erase(ad);
    it = gelenler.erase(it);
  }
  if (grup) gruplar.erase(*grup);
}

void DosyaAlici::basarisiz(std::uint64_t id) {
  const auto it = gelenler.find(id);
  if (it == gelenler.end() || !pano_teklifi(it->second.teklif)) return;
  pano_yarimlarini_sil(it->second.teklif.grup);
}

std::uint32_t alinan_kip(std::optional<std::uint32_t> gonderenin, std::uint32_t umask, bool pano) {
  return gonderenin.value_or(0666) & (pano ? 0664 : 0775) & ~umask;
}

std::uint32_t surec_umask() {
  // umask(2) can only be read by setting it, which races with other threads' files.
  AcikDosya d(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (d) {
    std::array<char, 4096> b{};
    const auto n = ::read(d.fd(), b.data(), b.size() - 1);
    const std::string_view metin(b.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
    if (const auto i = metin.find("\nUmask:"); i != std::string_view::npos) {
      std::uint32_t u = 0;
      bool var = false;
      for (auto j = i + 7; j < metin.size() && metin[j] != '\n'; ++j) {
        if (metin[j] >= '0' && metin[j] <= '7') {
          u = u * 8 + static_cast<std::uint32_t>(metin[j] - '0');
          var = true;
        }
      }
      if (var) return u & 0777;
    }
  }
  return 022;
}

std::string parca_adi(const DosyaTeklifi& t) {
  const std::string metin = fmt::format("{}|{}|{}", t.ad, t.boyut, t.zaman);
  std::array<std::uint8_t, 32> o{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, metin.data(), metin.size(), o.data());
  std::string ad;
  for (auto b : o) ad += fmt::format("{:02x}", b);
  return ad + ".part";
}

Yer DosyaAlici::yer(const DosyaTeklifi& t) const {
  if (t.hedef) return {fs::path(*t.hedef), guvenli_yol(t.ad)};
  return {alma_klasoru, fs::path(fmt::format("{:x}", t.grup)) / guvenli_yol(t.ad)};
}

TeklifCevabi DosyaAlici::teklif(DosyaTeklifi t) {
  if (t.hedef && !erisim) return TeklifCevabi::Red{std::string(yukleme_kapali)};
  const Yer y = yer(t);
  if (t.klasor) {
    auto s = erisimle(erisim, [&]() -> Sonuc<void> {
      auto d = klasor_ac(y.taban, y.goreli, true);
      if (!d) return hata(d.error());
      return {};
    });
    if (s && !*s) s = hata(s->error());
    if (!s) return TeklifCevabi::Red{fmt::format("klasör açılamadı: {}", s.error().mesaj)};
    return TeklifCevabi::Tamam{bitti(t)};
  }
  auto parcalar = klasor_ac(alma_klasoru, fs::path(parca_klasoru), true);
  if (!parcalar) return TeklifCevabi::Red{fmt::format("klasör açılamadı: {}", parcalar.error().mesaj)};
  const std::string ad = parca_adi(t);
  if (!gruplar.contains(t.grup)) {
    // A new group: room for it first, keeping what the offers in hand may resume.
    std::set<std::string> koru{ad};
    for (const auto& [_, g] : gelenler) koru.insert(g.parca_yolu.filename().native());
    yarimlari_buda(parcalar->fd(), koru, yarim_siniri, yazdiklari);
  }
  // Only a regular file counts: a link planted in its place is never followed.
  const auto boyu = [&](const std::string& n) -> std::uint64_t {
    struct stat st {};
    if (::fstatat(parcalar->fd(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      return static_cast<std::uint64_t>(st.st_size);
    return 0;
  };
  const std::uint64_t konum = std::min(t.boyut, boyu(ad));
  // The rest of the file must fit beside what the offers in hand will still write (their
  // data may not have come yet), or the transfer would fail at the end of the disk; and
  // a quarter of the file system stays free.
  if (const auto disk = disk_yeri(parcalar->fd())) {
    std::uint64_t ayrilan = 0;
    for (const auto& [_, g] : gelenler) {
      if (g.parca_yolu.filename() == ad) continue;
      ayrilan += g.teklif.boyut - std::min(g.teklif.boyut, boyu(g.parca_yolu.filename().native()));
    }
    // A quarter, but never more than a reserve that matters: a large disk already three
    // quarters full would otherwise take nothing at all.
    const std::uint64_t ceyrek = std::min<std::uint64_t>(disk->toplam / 4, azami_bos_pay);
    const std::uint64_t kullanilir = disk->bos > ayrilan + ceyrek ? disk->bos - ayrilan - ceyrek : 0;
    if (t.boyut - konum > kullanilir)
      return TeklifCevabi::Red{
          fmt::format("Yeterli boş yer yok ({} bayt gerekli, {} bayt boş)", t.boyut - konum, kullanilir)};
  }
  gruplar.try_emplace(t.grup, GelenGrup{t.grup_adedi, 0, {}});
  yazdiklari.insert(ad);
  const auto id = t.id;
  gelenler.insert_or_assign(id, Gelen{std::move(t), alma_klasoru / parca_klasoru / ad, konum});
  return TeklifCevabi::Kabul{konum};
}

std::optional<std::vector<fs::path>> DosyaAlici::bitti(const DosyaTeklifi& t) {
  const Yer y = yer(t);
  fs::path ust = y.taban;
  // The group folder (without a target) and the first component of the safe name.
  auto it = y.goreli.begin();
  if (!t.hedef) ust /= *it++;
  ust /= *it;
  auto& g = gruplar.try_emplace(t.grup, GelenGrup{t.grup_adedi, 0, {}}).first->second;
  ++g.biten;
  g.ustler.insert(ust);
  if (g.biten < g.adet) return std::nullopt;
  std::vector<fs::path> liste(g.ustler.begin(), g.ustler.end());
  gruplar.erase(t.grup);
  if (t.hedef) return liste;
  eski_gelenleri_temizle(alma_klasoru, kalan_grup);
  if (t.teslim && teslim_klasoru) {
    // Every listed item lies directly in the group's folder.
    auto kaynak = klasor_ac(alma_klasoru, *y.goreli.begin(), false);
    auto klasor = klasor_ac(*teslim_klasoru, {}, true);
    if (kaynak && klasor) {
      for (auto& p : liste) {
        const std::string ad = p.filename().native();
        auto yeni = tasi(kaynak->fd(), ad, nullptr, -1, klasor->fd(), ad);
        if (yeni) p = *teslim_klasoru / *yeni;
      }
    }
  }
  return liste;
}

Sonuc<fs::path> yerlestir(const Yer& yer, const HazirParca& parca) {
  struct stat beklenen {};
  if (::fstat(parca.dosya, &beklenen) != 0) return hata("{}", sistem_metni(errno));
  auto klasor = klasor_ac(yer.taban, yer.goreli.parent_path(), true);
  if (!klasor) return hata(klasor.error());
  auto ad = tasi(parca.klasor, parca.ad, &beklenen, parca.dosya, klasor->fd(), yer.goreli.filename().native());
  if (!ad) return hata(ad.error());
  return yer.taban / yer.goreli.parent_path() / *ad;
}

void eski_gelenleri_temizle(const fs::path& klasor, std::size_t kalan) {
  struct Oge {
    std::string ad;
    struct timespec zaman;
  };
  // The folder itself must not be a link: its group folders would be someone else's.
  AcikDosya k(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!k) return;
  std::vector<Oge> gruplar, resimler;
  // A listing that fails part-way still cleans up what it listed.
  for (auto& ad : girdiler(k.fd())) {
    struct stat st {};
    if (::fstatat(k.fd(), ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && onaltilik_ad(ad))
      gruplar.push_back({std::move(ad), st.st_mtim});
    else if (S_ISREG(st.st_mode) && pano_resmi_mi(ad))
      resimler.push_back({std::move(ad), st.st_mtim});
  }
  auto temizle = [&](std::vector<Oge>& v) {
    std::stable_sort(v.begin(), v.end(), [](const Oge& a, const Oge& b) {
      if (a.zaman.tv_sec != b.zaman.tv_sec) return a.zaman.tv_sec > b.zaman.tv_sec;
      return a.zaman.tv_nsec > b.zaman.tv_nsec;
    });
    for (std::size_t i = kalan; i < v.size(); ++i) agac_sil(k.fd(), v[i].ad);
  };
  temizle(gruplar);
  temizle(resimler);
}

void yarimlari_buda(int parcalar, const std::set<std::string>& koru, const YarimSiniri& sinir,
                    const std::set<std::string>& kendi) {
  struct Yarim {
    std::string ad;
    std::int64_t zaman;
    std::uint64_t boyut;
  };
  struct timespec simdi {};
  ::clock_gettime(CLOCK_REALTIME, &simdi);
  std::vector<Yarim> adaylar;
  std::uint64_t toplam = 0;
  for (auto& ad : girdiler(parcalar)) {
    struct stat st {};
    if (!parca_adi_mi(ad) || ::fstatat(parcalar, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    const auto boyut = static_cast<std::uint64_t>(st.st_size);
    const std::int64_t yas = simdi.tv_sec - st.st_mtim.tv_sec;
    if (koru.contains(ad) || (yas < sinir.taze.count() && !kendi.contains(ad))) {
      toplam += boyut;
    } else if (yas > sinir.omur.count()) {
      ::unlinkat(parcalar, ad.c_str(), 0);
    } else {
      toplam += boyut;
      adaylar.push_back({std::move(ad), st.st_mtim.tv_sec, boyut});
    }
  }
  std::uint64_t tavan = sinir.bayt;
  if (const auto disk = disk_yeri(parcalar)) tavan = std::min<std::uint64_t>(tavan, disk->toplam / 4);
  std::stable_sort(adaylar.begin(), adaylar.end(), [](const Yarim& a, const Yarim& b) { return a.zaman < b.zaman; });
  for (const auto& y : adaylar) {
    if (toplam <= tavan) break;
    if (::unlinkat(parcalar, y.ad.c_str(), 0) == 0) toplam -= y.boyut;
  }
}

namespace {

std::mutex olcer_kilidi;
std::function<std::optional<DiskYeri>(int)>& olcer() {
  static std::function<std::optional<DiskYeri>(int)> o;
  return o;
}

}  // namespace

void disk_olcer_koy(std::function<std::optional<DiskYeri>(int)> o) {
  std::lock_guard k(olcer_kilidi);
  olcer() = std::move(o);
}

std::optional<DiskYeri> disk_yeri(int klasor) {
  {
    std::lock_guard k(olcer_kilidi);
    if (olcer()) return olcer()(klasor);
  }
  struct statvfs vfs {};
  if (::fstatvfs(klasor, &vfs) != 0) return std::nullopt;
  return DiskYeri{static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize,
                  static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize};
}

std::optional<std::uint64_t> bos_yer(int klasor) {
  const auto d = disk_yeri(klasor);
  if (!d) return std::nullopt;
  return d->bos;
}

}  // namespace cekirdek::dosya
