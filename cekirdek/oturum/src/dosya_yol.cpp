/*
 * Turns untrusted names and paths into ones the file system accepts, and opens folders and files
 * through descriptors that AcikDosya closes when it goes out of scope. Text is first repaired to
 * UTF-8, then stripped of reserved characters, trimmed and cut to length; a relative path is
 * rebuilt part by part from such names. Folders made for the user pass one check of type, owner
 * and mode, and a table behind a mutex remembers the replacement for a folder that failed it.
 */
#include "cekirdek/dosya_yol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <unicode/uchar.h>
#include <utf8.h>

namespace cekirdek::dosya {

namespace {

std::u32string kod_noktalari(std::string_view s) {
  // The unchecked decoder needs valid UTF-8, so broken bytes are replaced before it runs.
  const std::string temiz = metne(s);
  std::u32string o;
  utf8::unchecked::utf8to32(temiz.begin(), temiz.end(), std::back_inserter(o));
  return o;
}

std::string utf8e(std::u32string_view s) {
  std::string o;
  for (char32_t c : s) ikili::utf8_ekle(o, c);
  return o;
}

// The longest prefix of `s` of at most `n` bytes that ends on a character boundary.
std::string_view bayta_sigdir(std::string_view s, std::size_t n) {
  // Past this line s[n] is the first byte left out, and the cut steps back while that is a
  // continuation byte. Cutting "aé" (3 bytes) at 2 finds the second byte of é there and returns
  // "a".
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

bool ayrilmis(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

bool aygit_adi(std::u32string_view s) {
  static constexpr std::array<std::string_view, 11> adlar{"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",
                                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
  // Only the part before the first dot counts, without regard to ASCII case: "con.txt" is tested
  // as "CON".
  const auto nokta = s.find(U'.');
  const auto bas = s.substr(0, nokta);
  std::string buyuk;
  for (char32_t c : bas) {
    // The listed names are plain ASCII, so one wider character settles it, and the cast below
    // loses nothing.
    if (c >= 0x80) return false;
    buyuk.push_back(static_cast<char>(c >= U'a' && c <= U'z' ? c - 32 : c));
  }
  for (auto a : adlar)
    if (a == buyuk) return true;
  return false;
}

std::string yol_metni(const fs::path& p) { return metne(p.native()); }

}  // namespace

// ---------------------------------------------------------------- text

std::string metne(std::string_view baytlar) {
  if (ikili::utf8_gecerli(baytlar)) return std::string(baytlar);
  std::string o;
  utf8::replace_invalid(baytlar.begin(), baytlar.end(), std::back_inserter(o), 0xFFFD);
  return o;
}

std::string son_ad(const fs::path& yol) {
  // A path that ends in a slash has an empty filename and gives an empty string.
  const auto a = yol.filename();
  return a.empty() ? std::string() : metne(a.native());
}

// ---------------------------------------------------------------- safe names

std::string guvenli_ad(std::string_view ad) {
  std::u32string s = kod_noktalari(ad);
  for (auto& c : s)
    if (ayrilmis(c)) c = U'_';
  auto bosluk = [](char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; };
  auto kirp = [&](auto kosul) {
    std::size_t b = 0, e = s.size();
    while (b < e && kosul(s[b])) ++b;
    while (e > b && kosul(s[e - 1])) --e;
    s = s.substr(b, e - b);
  };
  // Outer white space goes before the dots, so dots behind it are reached: " .gizli. " becomes
  // "gizli".
  kirp(bosluk);
  kirp([](char32_t c) { return c == U'.'; });
  if (s.size() > en_uzun_ad_karakteri) s.resize(en_uzun_ad_karakteri);
  std::string sonuc = utf8e(s);
  // Tested after trimming and cutting, since either can leave nothing or bare a device name:
  // "CON.txt" becomes "dosya_CON.txt". The prefix goes on before the byte cut and so counts
  // towards the limit.
  if (s.empty() || aygit_adi(s)) sonuc = "dosya_" + sonuc;
  // 180 characters of up to four bytes each would not fit one name of the file system.
  return std::string(bayta_sigdir(sonuc, en_uzun_ad_bayti));
}

fs::path guvenli_yol(std::string_view goreli) {
  fs::path p;
  std::size_t adet = 0, bas = 0;
  // Parts beyond en_derin_yol are dropped; empty and "." parts do not count towards it.
  while (bas <= goreli.size() && adet < en_derin_yol) {
    const auto son = goreli.find_first_of("/\\", bas);
    const auto parca = goreli.substr(bas, son == std::string_view::npos ? std::string_view::npos : son - bas);
    if (!parca.empty() && parca != ".") {
      // A ".." part cannot climb: trimming its dots leaves nothing, so "../x" becomes "dosya_/x".
      p /= guvenli_ad(parca);
      ++adet;
    }
    if (son == std::string_view::npos) break;
    bas = son + 1;
  }
  return p.empty() ? fs::path("dosya_") : p;
}

std::string numarali_ad(const std::string& ad, std::uint64_t n) {
  const std::string metin = metne(ad);
  const auto nokta = metin.rfind('.');
  // A leading dot starts a hidden name, not an extension: "rapor.pdf" becomes "rapor (2).pdf", but
  // ".bashrc" becomes ".bashrc (2)".
  const bool uzantili = nokta != std::string::npos && nokta != 0;
  const std::string_view kok = uzantili ? std::string_view(metin).substr(0, nokta) : std::string_view(metin);
  const std::string ek = fmt::format(" ({}){}", n, uzantili ? metin.substr(nokta) : std::string());
  // The stem gives way to the suffix, so the number and extension survive in a long name.
  const std::size_t yer = ek.size() < en_uzun_ad_bayti ? en_uzun_ad_bayti - ek.size() : 0;
  return std::string(bayta_sigdir(kok, yer)) + ek;
}

fs::path benzersiz(const fs::path& yol) {
  std::error_code h;
  // The link itself is looked at, so a dangling link also counts as a taken name. Nothing is
  // created here, so the name returned is not reserved.
  if (!fs::exists(fs::symlink_status(yol, h))) return yol;
  const std::string ad = yol.filename().native();
  for (std::uint64_t n = 2;; ++n) {
    fs::path aday = yol.parent_path() / numarali_ad(ad, n);
    if (!fs::exists(fs::symlink_status(aday, h))) return aday;
  }
}

// ---------------------------------------------------------------- descriptors

AcikDosya& AcikDosya::operator=(AcikDosya&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

AcikDosya::~AcikDosya() {
  if (fd_ >= 0) ::close(fd_);
}

Sonuc<void> AcikDosya::kapat() {
  // The descriptor is given up before closing, so the destructor cannot close it again and a
  // second call succeeds. On Linux an interrupted close has already released the number, hence no
  // retry and no error.
  const int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) return hata("{}", sistem_metni(errno));
  return {};
}

std::string sistem_metni(int hata_no) { return std::error_code(hata_no, std::generic_category()).message(); }

Sonuc<AcikDosya> klasor_ac(const fs::path& taban, const fs::path& goreli, bool olustur) {
  if (olustur && !taban.empty()) {
    std::error_code h;
    fs::create_directories(taban, h);
    if (h && !fs::is_directory(taban)) return hata("{}", h.message());
  }
  AcikDosya d(::open(taban.empty() ? "." : taban.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return hata("{}", sistem_metni(errno));
  // Each part is opened relative to the descriptor of the one before, and a link in any of them is
  // refused. Only taban itself may be reached through links.
  for (const auto& parca : goreli) {
    const std::string& ad = parca.native();
    // Skipping "/" makes an absolute goreli count from taban as well.
    if (ad.empty() || ad == "." || ad == "/") continue;
    if (ad == "..") return hata("{}", sistem_metni(EACCES));
    // An existing entry is no error yet; the open below decides whether it is a folder.
    if (olustur && ::mkdirat(d.fd(), ad.c_str(), 0777) != 0 && errno != EEXIST) return hata("{}", sistem_metni(errno));
    AcikDosya alt(::openat(d.fd(), ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!alt) return hata("{}", sistem_metni(errno == ELOOP ? ENOTDIR : errno));
    // The move closes the parent's descriptor, so the walk holds at most two at a time.
    d = std::move(alt);
  }
  return d;
}

// ---------------------------------------------------------------- per-user folder

namespace {

// A folder this user alone may use: created 0700 when absent, refused when it is a
// link, not a folder, or someone else's; group and other bits are taken away.
Sonuc<void> ozel_klasor(const fs::path& yol) {
  if (::mkdir(yol.c_str(), 0700) != 0 && errno != EEXIST)
    return hata("{} açılamadı: {}", yol_metni(yol), sistem_metni(errno));
  struct stat st {};
  // lstat describes a link itself rather than its target, so a link fails the folder test below.
  if (::lstat(yol.c_str(), &st) != 0) return hata("{} açılamadı: {}", yol_metni(yol), sistem_metni(errno));
  if (!S_ISDIR(st.st_mode)) return hata("{} bir klasör değil", yol_metni(yol));
  if (st.st_uid != ::geteuid()) return hata("{} başka bir kullanıcının", yol_metni(yol));
  if ((st.st_mode & 077) != 0 && ::chmod(yol.c_str(), 0700) != 0)
    return hata("{} açılamadı: {}", yol_metni(yol), sistem_metni(errno));
  return {};
}

}  // namespace

Sonuc<fs::path> kisisel_klasor() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
    struct stat st {};
    // The environment's folder is taken only as it stands; its mode is not corrected, and any
    // mismatch leads to the folder in /tmp.
    if (::lstat(x, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
      return fs::path(x);
  }
  return ozel_ya_da_yedek(fs::path("/tmp") / fmt::format("PeloVard-{}", ::geteuid()));
}

Sonuc<fs::path> ozel_ya_da_yedek(const fs::path& yol) {
  auto s = ozel_klasor(yol);
  if (s) return yol;
  // Anyone may take a name in /tmp first: then a fresh folder of our own, made with a
  // name nobody can guess, the same one for the rest of this process.
  static std::mutex kilit;
  static std::map<fs::path, fs::path> yedekler;
  std::lock_guard k(kilit);
  // A remembered replacement must pass the check again; if it was removed and cannot be remade, or
  // changed owner, a new one takes its place in the table.
  if (auto it = yedekler.find(yol); it != yedekler.end() && ozel_klasor(it->second)) return it->second;
  std::string sablon = yol.string() + "-XXXXXX";
  // mkdtemp writes the chosen name into sablon and creates the folder with mode 0700. If that
  // fails too, the caller gets the first folder's error.
  if (::mkdtemp(sablon.data()) == nullptr) return hata(s.error());
  yedekler[yol] = sablon;
  return fs::path(sablon);
}

Sonuc<fs::path> kisisel_klasor(std::string_view ad) {
  auto taban = kisisel_klasor();
  if (!taban) return taban;
  // guvenli_ad leaves no separator in the name, so the result is a direct child of the base.
  fs::path yol = *taban / guvenli_ad(ad);
  if (auto s = ozel_klasor(yol); !s) return hata(s.error());
  return yol;
}

// ---------------------------------------------------------------- clipboard pictures

bool pano_resmi_mi(const fs::path& yol) {
  const std::string ad = yol.filename().native();
  return ad.size() > 13 && ikili::utf8_gecerli(ad) && ad.starts_with("PeloVard-pano-") && ad.ends_with(".png");
}

Sonuc<Baytlar> sinirli_oku(const fs::path& yol, std::uint64_t sinir) {
  AcikDosya d(::open(yol.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!d) return hata("{}", sistem_metni(errno));
  struct stat st {};
  // Size and type are read from the open descriptor, so they belong to the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(d.fd(), &st) != 0) return hata("{}", sistem_metni(errno));
  if (!S_ISREG(st.st_mode)) return hata("düzenli bir dosya değil");
  if (static_cast<std::uint64_t>(st.st_size) > sinir) return hata("dosya çok büyük ({} bayt)", st.st_size);
  Baytlar b(static_cast<std::size_t>(st.st_size));
  std::size_t k = 0;
  // A file that grows while it is read is still cut at the bound.
  while (k < b.size()) {
    const auto n = ::read(d.fd(), b.data() + k, b.size() - k);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hata("{}", sistem_metni(errno));
    if (n == 0) break;
    k += static_cast<std::size_t>(n);
  }
  // A file that shrank meanwhile ends the loop early, and the unread tail is cut off.
  b.resize(k);
  return b;
}

}  // namespace cekirdek::dosya
