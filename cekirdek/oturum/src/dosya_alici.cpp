#include "cekirdek/dosya_alici.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <gnutls/crypto.h>

#include "cekirdek/dosya_yol.hpp"

namespace cekirdek::dosya {

namespace {

constexpr std::string_view yukleme_kapali = "Bu tarafta dosya yöneticisiyle yükleme kapalı";

// Copies the open file `kaynak` into the open file `hedef` from their start.
Sonuc<void> kopyala(int kaynak, int hedef) {
  std::vector<std::uint8_t> b(256 * 1024);
  for (;;) {
    const auto n = ::read(kaynak, b.data(), b.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hata("{}", sistem_metni(errno));
    if (n == 0) return {};
    for (ssize_t k = 0; k < n;) {
      const auto y = ::write(hedef, b.data() + k, static_cast<std::size_t>(n - k));
      if (y < 0 && errno == EINTR) continue;
      if (y <= 0) return hata("{}", sistem_metni(y < 0 ? errno : EIO));
      k += y;
    }
  }
}

bool onaltilik_ad(std::string_view ad) {
  return !ad.empty() && ad.size() <= 16 && std::all_of(ad.begin(), ad.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Moves `kaynak` to a free name `ad` (or a numbered variant) inside the open folder
// `klasor`, never replacing anything; the name taken.
Sonuc<std::string> tasi(const fs::path& kaynak, int klasor, const std::string& ad) {
  for (std::uint64_t n = 1;; ++n) {
    const std::string aday = n == 1 ? ad : numarali_ad(ad, n);
    if (::renameat2(AT_FDCWD, kaynak.c_str(), klasor, aday.c_str(), RENAME_NOREPLACE) == 0) return aday;
    if (errno == EEXIST) continue;
    // Another file system (or one without RENAME_NOREPLACE): copy into a new file.
    AcikDosya k(::open(kaynak.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!k) return hata("{}", sistem_metni(errno));
    AcikDosya h(::openat(klasor, aday.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!h && errno == EEXIST) continue;
    if (!h) return hata("{}", sistem_metni(errno));
    auto s = kopyala(k.fd(), h.fd());
    if (s) s = h.kapat();
    if (!s) {
      ::unlinkat(klasor, aday.c_str(), 0);
      return hata(s.error());
    }
    ::unlink(kaynak.c_str());
    return aday;
  }
}

}  // namespace

DosyaAlici DosyaAlici::yeni(fs::path alma_klasoru) {
  DosyaAlici a;
  a.alma_klasoru = std::move(alma_klasoru);
  return a;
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
  // Only a regular file counts: a link planted in its place is never followed.
  std::uint64_t var = 0;
  struct stat st {};
  if (::fstatat(parcalar->fd(), ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    var = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t konum = std::min(t.boyut, var);
  gruplar.try_emplace(t.grup, GelenGrup{t.grup_adedi, 0, {}});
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
  if (!t.hedef) eski_gelenleri_temizle(alma_klasoru, kalan_grup);
  if (t.teslim && teslim_klasoru) {
    auto klasor = klasor_ac(*teslim_klasoru, {}, true);
    if (klasor) {
      for (auto& p : liste) {
        auto ad = tasi(p, klasor->fd(), p.filename().native());
        if (ad) p = *teslim_klasoru / *ad;
      }
    }
  }
  return liste;
}

Sonuc<fs::path> yerlestir(const Yer& yer, const fs::path& parca) {
  auto klasor = klasor_ac(yer.taban, yer.goreli.parent_path(), true);
  if (!klasor) return hata(klasor.error());
  auto ad = tasi(parca, klasor->fd(), yer.goreli.filename().native());
  if (!ad) return hata(ad.error());
  return yer.taban / yer.goreli.parent_path() / *ad;
}

void eski_gelenleri_temizle(const fs::path& klasor, std::size_t kalan) {
  struct Oge {
    fs::path yol;
    struct timespec zaman;
  };
  std::vector<Oge> gruplar, resimler;
  std::error_code h;
  fs::directory_iterator d(klasor, h);
  if (h) return;
  for (; d != fs::directory_iterator(); d.increment(h)) {
    // The system's listing cannot go on past an entry it failed to read: what was
    // listed up to there is still cleaned up.
    if (h) break;
    const auto& p = d->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    const std::string ad = p.filename().native();
    if (S_ISDIR(st.st_mode) && onaltilik_ad(ad))
      gruplar.push_back({p, st.st_mtim});
    else if (S_ISREG(st.st_mode) && pano_resmi_mi(p))
      resimler.push_back({p, st.st_mtim});
  }
  auto temizle = [&](std::vector<Oge>& v, bool klasorler) {
    std::stable_sort(v.begin(), v.end(), [](const Oge& a, const Oge& b) {
      if (a.zaman.tv_sec != b.zaman.tv_sec) return a.zaman.tv_sec > b.zaman.tv_sec;
      return a.zaman.tv_nsec > b.zaman.tv_nsec;
    });
    for (std::size_t i = kalan; i < v.size(); ++i) {
      std::error_code e;
      if (klasorler)
        fs::remove_all(v[i].yol, e);
      else
        fs::remove(v[i].yol, e);
    }
  };
  temizle(gruplar, true);
  temizle(resimler, false);
}

}  // namespace cekirdek::dosya
