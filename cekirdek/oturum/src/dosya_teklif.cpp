/*
 * Turns chosen paths into a flat list of file offers, and lists one folder for browsing. For
 * offers, gez walks each path depth first into Gezinti entries, and teklifler_amacli then numbers
 * them and stamps each with the group's totals, which are known only after the walk. Both the walk
 * and the listing examine a link itself rather than its target. Names pass through metne for
 * display or sending, while paths keep their raw bytes.
 */
#include "cekirdek/dosya_teklif.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "cekirdek/dosya_yol.hpp"
#include "cekirdek/metin.hpp"

namespace cekirdek::dosya {

namespace {

// Whole seconds since the epoch; 0 for a time before it.
std::uint64_t saniye(const struct timespec& t) {
  // A negative tv_sec would wrap to a huge value in the unsigned cast.
  return t.tv_sec > 0 ? static_cast<std::uint64_t>(t.tv_sec) : 0;
}

struct DizinKapat {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dizin = std::unique_ptr<DIR, DizinKapat>;

// Names of a folder's entries, without "." and "..".
Sonuc<std::vector<std::string>> adlar(const fs::path& yol) {
  Dizin d(::opendir(yol.c_str()));
  if (!d) return hata("{}", sistem_metni(errno));
  std::vector<std::string> o;
  while (auto* g = ::readdir(d.get())) {
    const std::string_view ad = g->d_name;
    if (ad != "." && ad != "..") o.emplace_back(ad);
  }
  return o;
}

}  // namespace

// A trailing slash leaves no filename, so the parent is used: "/a/resim/" gives "resim". The root
// gives no name at all, and teklifler_amacli skips such a path.
std::optional<std::string> teklif_adi(const fs::path& yol) {
  const fs::path p = yol.has_filename() ? yol : yol.parent_path();
  const auto son = p.filename().native();
  if (son.empty() || son == "." || son == ".." || son == "/") return std::nullopt;
  return metne(son);
}

void gez(const std::string& ad, const fs::path& yol, std::vector<Gezinti>& liste) {
  if (liste.size() >= en_cok_gezinti) return;
  struct stat st {};
  if (::lstat(yol.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    auto icerik = adlar(yol);
    // A folder gets an entry of its own only when nothing can be listed inside it; otherwise the
    // names of its contents, such as "resim/a.png", carry it.
    if (!icerik || icerik->empty()) {
      liste.push_back({ad, yol, 0, 0, true});
      return;
    }
    std::sort(icerik->begin(), icerik->end());  // raw bytes
    for (const auto& a : *icerik) gez(fmt::format("{}/{}", ad, metne(a)), yol / a, liste);
  } else if (S_ISREG(st.st_mode)) {
    // Links, sockets and devices match neither branch and leave no entry.
    liste.push_back({ad, yol, static_cast<std::uint64_t>(st.st_size), saniye(st.st_mtim), false,
                     static_cast<std::uint32_t>(st.st_mode & 0777)});
  }
}

std::vector<Yollu> teklifler_amacli(const std::vector<fs::path>& yollar, std::uint64_t grup, std::uint64_t ilk_id,
                                    bool teslim, const std::optional<std::string>& hedef) {
  std::vector<Gezinti> liste;
  for (const auto& y : yollar) {
    if (auto ad = teklif_adi(y)) gez(*ad, y, liste);
  }
  std::uint64_t toplam = 0;
  for (const auto& g : liste) toplam += g.boyut;
  std::vector<Yollu> o;
  o.reserve(liste.size());
  for (std::size_t i = 0; i < liste.size(); ++i) {
    auto& g = liste[i];
    DosyaTeklifi t;
    // Ids follow list order: ilk_id 5000 with three entries gives 5000, 5001 and 5002.
    t.id = ilk_id + i;
    t.grup = grup;
    t.grup_adedi = static_cast<std::uint32_t>(liste.size());
    t.grup_boyutu = toplam;
    t.ad = std::move(g.ad);
    t.boyut = g.boyut;
    t.zaman = g.zaman;
    t.klasor = g.klasor;
    t.teslim = teslim;
    t.hedef = hedef;
    if (!g.klasor) t.kip = g.kip;
    o.push_back({std::move(t), std::move(g.yol)});
  }
  return o;
}

Sonuc<Listeleme> listele(const std::string& klasor) {
  Listeleme l;
  if (klasor.empty()) {
    // An empty folder name asks for starting points, so the root and HOME are given and l.klasor
    // stays empty.
    l.ogeler.push_back({"/", true, 0, 0});
    if (const char* ev = std::getenv("HOME")) l.ogeler.push_back({metne(ev), true, 0, 0});
    return l;
  }
  Dizin d(::opendir(klasor.c_str()));
  if (!d) return hata("{}", sistem_metni(errno));
  const int dfd = ::dirfd(d.get());
  // The limit applies before sorting, so in an oversized folder readdir's order decides which
  // entries are kept.
  while (l.ogeler.size() < en_cok_dizin_ogesi) {
    errno = 0;
    auto* g = ::readdir(d.get());
    if (!g) break;
    const std::string_view ad = g->d_name;
    if (ad == "." || ad == "..") continue;
    struct stat st {};
    if (::fstatat(dfd, g->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool dizin = S_ISDIR(st.st_mode);
    l.ogeler.push_back({metne(ad), dizin, dizin ? 0 : static_cast<std::uint64_t>(st.st_size), saniye(st.st_mtim)});
  }
  std::vector<std::pair<std::string, DizinOgesi>> sirali;
  sirali.reserve(l.ogeler.size());
  // The lower-case key is built once per entry, not in each comparison. Folders sort before files,
  // and the stable sort keeps names differing only in case in reading order.
  for (auto& o : l.ogeler) sirali.emplace_back(cekirdek::metin::kucuk_harf(o.ad), std::move(o));
  std::stable_sort(sirali.begin(), sirali.end(), [](const auto& a, const auto& b) {
    if (a.second.klasor != b.second.klasor) return a.second.klasor;
    return a.first < b.first;  // byte order; a prefix comes first
  });
  l.ogeler.clear();
  for (auto& [_, o] : sirali) l.ogeler.push_back(std::move(o));
  std::error_code h;
  const auto kanonik = fs::canonical(klasor, h);
  l.klasor = h ? klasor : metne(kanonik.native());
  return l;
}

}  // namespace cekirdek::dosya
