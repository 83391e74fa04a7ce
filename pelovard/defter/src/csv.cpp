/*
 * Reads a table of computers from CSV into book entries, each paired with its branch name. Control
 * runs from the file's bytes, through decoding to UTF-8, to a reader that hands out one record at
 * a time; the first record names the columns and the rest become entries. The reader and the cells
 * looked up from it are views or reused buffers, so the decoded text must outlive the reader and a
 * cell must be copied before the next record is read. Size, row and cell limits are checked along
 * the way and end the import with a message.
 */
#include "defter/csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <charconv>
#include <optional>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <utf8.h>

#include "cekirdek/metin.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace pelovard::defter {

namespace {

constexpr std::string_view sutun_hatasi = "CSV'de en az \"ad\" ve \"adres\" (ya da \"numara\") sütunları olmalı";

// The CSV reader proper: quoted cells with "" for a quote, records ending at LF,
// CR or CRLF, blank lines skipped.
class Okuyucu {
 public:
  // Only Kayit leaves a usable record in the cell list; Hata comes with its message in the
  // caller's text, and Bitti means only blank lines or nothing were left.
  enum class Durum { Kayit, Bitti, Hata };

  // Keeps a view, not a copy, of the text.
  Okuyucu(std::string_view metin, char ayirici) : m_(metin), ayirici_(ayirici) {}

  // Reads one record from the current position and replaces the contents of hucreler. Every pass
  // of the cell loop starts with i_ inside the text: the blank-line skip proves it for the first
  // cell, the check after a separator for later ones.
  Durum sonraki(std::vector<std::string>& hucreler, std::string& hata) {
    hucreler.clear();
    // Blank lines are no records.
    while (i_ < m_.size() && (m_[i_] == '\n' || m_[i_] == '\r')) ++i_;
    if (i_ >= m_.size()) return Durum::Bitti;
    for (;;) {
      // Tested before a cell is read, so a record may have exactly azami_csv_hucresi cells and
      // fails on the next one.
      if (hucreler.size() >= azami_csv_hucresi) {
        hata = fmt::format("bir satırda {} hücreden fazlası var", azami_csv_hucresi);
        return Durum::Hata;
      }
      std::string hucre;
      // Lengths are measured from here in raw bytes, so quotes, doubled quotes and blanks after
      // the closing quote count towards the bound.
      const std::size_t bas = i_;
      if (m_[i_] == '"') {
        ++i_;
        for (;;) {
          if (i_ >= m_.size()) {
            hata = "tırnak içindeki hücre kapanmadan dosya bitti";
            return Durum::Hata;
          }
          // Checked on every byte, so a forgotten closing quote stops at the bound instead of
          // swallowing the rest of the file. Separators and line breaks inside quotes are plain
          // content.
          if (i_ - bas > azami_hucre_boyu) {
            hata = fmt::format("bir hücre {} bayttan uzun", azami_hucre_boyu);
            return Durum::Hata;
          }
          const char c = m_[i_++];
          if (c != '"') {
            // A quote followed by another is one literal quote, so "a""b" yields a"b; a quote
            // followed by anything else closes the cell.
            hucre += c;
          } else if (i_ < m_.size() && m_[i_] == '"') {
            hucre += '"';
            ++i_;
          } else {
            break;
          }
        }
        // Blanks after the closing quote are trimmed away anyway; anything else is a fault.
        while (i_ < m_.size() && (m_[i_] == ' ' || m_[i_] == '\t')) ++i_;
        if (i_ < m_.size() && m_[i_] != ayirici_ && m_[i_] != '\n' && m_[i_] != '\r') {
          hata = "kapanan tırnaktan sonra beklenmeyen karakter";
          return Durum::Hata;
        }
      } else {
        // The loop may take one byte more than the bound; that extra byte is what lets the check
        // below tell a cell that is too long from one that just fits. A quote that is not the
        // first byte is kept as ordinary text.
        while (i_ < m_.size() && m_[i_] != ayirici_ && m_[i_] != '\n' && m_[i_] != '\r' &&
               i_ - bas <= azami_hucre_boyu)
          hucre += m_[i_++];
      }
      if (i_ - bas > azami_hucre_boyu) {
        hata = fmt::format("bir hücre {} bayttan uzun", azami_hucre_boyu);
        return Durum::Hata;
      }
      hucreler.push_back(std::string(kirp(hucre)));
      if (i_ < m_.size() && m_[i_] == ayirici_) {
        ++i_;
        // A separator as the last byte still opens a cell: "a,b," gives three cells, the last one
        // empty. Returning here also keeps the next pass from reading beyond the text.
        if (i_ >= m_.size()) {
          hucreler.emplace_back();
          return Durum::Kayit;
        }
        continue;
      }
      // CR and then LF are each optional, so CRLF is taken as one line ending.
      if (i_ < m_.size() && m_[i_] == '\r') ++i_;
      if (i_ < m_.size() && m_[i_] == '\n') ++i_;
      return Durum::Kayit;
    }
  }

 private:
  std::string_view m_;
  char ayirici_;
  std::size_t i_ = 0;
};

// Picks the separator by counting both candidates in the first line: "ad;adres;grup" has two
// semicolons and no comma, so it is read with semicolons. A tie, as in a single-column header,
// goes to the comma.
char ayirici_sec(std::string_view metin) {
  std::string_view ilk = metin.substr(0, metin.find('\n'));
  if (!ilk.empty() && ilk.back() == '\r') ilk.remove_suffix(1);
  const auto nokta_virgul = std::count(ilk.begin(), ilk.end(), ';');
  const auto virgul = std::count(ilk.begin(), ilk.end(), ',');
  return nokta_virgul > virgul ? ';' : ',';
}

// Accepts digits with at most one leading plus, which from_chars itself would refuse. "+3389"
// gives 3389; "22a" fails the digit check and "65536" overflows 16 bits, and both give nothing.
std::optional<std::uint16_t> port_oku(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint16_t p = 0;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), p);
  if (hata != std::errc() || son != s.data() + s.size()) return std::nullopt;
  return p;
}

// Splits at | and /, trims each piece and drops the empty ones: " kasa | |sunucu/" gives "kasa"
// and "sunucu". The loop runs one step past the last byte so that the final piece is closed as
// well.
std::vector<std::string> etiketler_oku(std::string_view s) {
  std::vector<std::string> v;
  std::size_t bas = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '|' || s[i] == '/') {
      const auto parca = kirp(s.substr(bas, i - bas));
      if (!parca.empty()) v.emplace_back(parca);
      bas = i + 1;
    }
  }
  return v;
}

// Any text not recognised here, an empty cell included, falls back to Vard rather than failing the
// row.
Tur tur_sec(std::string_view hucre) {
  const auto t = cekirdek::metin::kucuk_harf(kirp(hucre));
  if (t == "rdp" || t == "uzak masaüstü") return Tur::Rdp;
  if (t == "ssh") return Tur::Ssh;
  return Tur::Vard;
}

// UTF-16 as a spreadsheet saves it: a byte-order mark, or the NUL halves of ASCII
// characters in every other byte of the first line.
bool utf16_mi(std::string_view b) {
  if (b.starts_with("\xFF\xFE") || b.starts_with("\xFE\xFF")) return true;
  const std::string_view bas = b.substr(0, 256);
  if (bas.size() < 4) return false;
  std::size_t cift = 0, tek = 0;
  for (std::size_t i = 0; i < bas.size(); ++i) {
    // NUL bytes at even offsets are the high halves of big-endian characters, those at odd offsets
    // of little-endian ones, so the two are counted apart.
    if (bas[i] == '\0') ++(i % 2 == 0 ? cift : tek);
  }
  // One side must hold at least a quarter of the sample: 64 NULs in 256 bytes. Pure ASCII in
  // UTF-16 has 128, which leaves room for letters whose high byte is not zero.
  return std::max(cift, tek) * 4 >= bas.size();
}

// UTF-8, perhaps with a few damaged bytes: more well-formed sequences of several bytes
// than bytes that fit none. Turkish Windows-1254 text hardly ever forms such a sequence
// (its letters are followed by letters, not by the bytes 0x80–0xBF).
bool utf8_mi(std::string_view b) {
  std::size_t cok_baytli = 0, bozuk = 0;
  auto it = b.begin();
  while (it != b.end()) {
    if (static_cast<unsigned char>(*it) < 0x80) {
      ++it;
      continue;
    }
    auto bas = it;
    if (utf8::internal::validate_next(it, b.end()) == utf8::internal::UTF8_OK) {
      ++cok_baytli;
    } else {
      // After a failure only one byte is skipped, so a valid sequence starting right behind a
      // damaged byte is still found.
      ++bozuk;
      it = bas + 1;
    }
  }
  // Pure ASCII passes with no damage at all. One good sequence against one bad byte still counts
  // as UTF-8, while bad bytes without a single good sequence mean the other code page.
  return bozuk == 0 || (cok_baytli > 0 && cok_baytli >= bozuk);
}

}  // namespace

// Returns the text as UTF-8 without leading byte-order marks. The optional out-parameter is
// written only on success and may be null.
cekirdek::Sonuc<std::string> csv_metni(std::string_view bayt, CsvKodlamasi* kodlama) {
  if (utf16_mi(bayt))
    return cekirdek::hata(
        "Dosya UTF-16 kodlamasıyla kaydedilmiş; tabloyu \"CSV UTF-8\" olarak kaydedip yeniden deneyin");
  std::string metin;
  CsvKodlamasi k = CsvKodlamasi::Utf8;
  if (utf8_mi(bayt)) {
    // The few damaged bytes tolerated by the check above turn into U+FFFD, so later steps can rely
    // on valid UTF-8.
    utf8::replace_invalid(bayt.begin(), bayt.end(), std::back_inserter(metin));
  } else {
    // Not UTF-8: a spreadsheet's Turkish export. Every byte is a character of the code
    // page, so nothing is lost or replaced.
    k = CsvKodlamasi::Windows1254;
    const icu::UnicodeString u(bayt.data(), static_cast<std::int32_t>(bayt.size()), "windows-1254");
    if (u.isBogus()) return cekirdek::hata("Dosyanın kodlaması okunamadı");
    u.toUTF8String(metin);
  }
  std::string_view m = metin;
  // A mark left in place would become part of the first header, and "ad" would no longer match its
  // column. Repeated marks are all removed.
  std::size_t bom = 0;
  while (m.substr(bom).starts_with("\xEF\xBB\xBF")) bom += 3;
  metin.erase(0, bom);
  if (kodlama) *kodlama = k;
  return metin;
}

cekirdek::Sonuc<std::vector<CsvSatiri>> csv_oku(std::string_view bayt, CsvKodlamasi* kodlama) {
  auto metin = csv_metni(bayt, kodlama);
  if (!metin) return std::unexpected(std::move(metin.error()));
  const std::string_view m = *metin;

  Okuyucu okuyucu(m, ayirici_sec(m));
  std::vector<std::string> hucreler;
  std::string hata;
  const auto ilk = okuyucu.sonraki(hucreler, hata);
  if (ilk == Okuyucu::Durum::Hata) return cekirdek::hata("1. satır: {}", hata);

  // The columns, and the header names each is known by.
  struct Sutun {
    enum : std::size_t { Ad, Adres, Grup, Tur, Port, Kullanici, Etiket, Sayi };
  };
  // Indexed by the Sutun values, so the rows must stay in the enum's order. The names are written
  // in lower case because headers are lower-cased before the comparison.
  static const std::array<std::vector<std::string_view>, Sutun::Sayi> sutun_adlari = {{
      {"ad", "isim", "name", "bilgisayar"},
      {"adres", "address", "numara", "ip", "id"},
      {"grup", "şube", "sube", "group", "branch"},
      {"tur", "tür", "type"},
      {"port"},
      {"kullanici", "kullanıcı", "user", "username"},
      {"etiket", "etiketler", "tags"},
  }};
  std::array<std::optional<std::size_t>, Sutun::Sayi> sutun{};
  if (ilk == Okuyucu::Durum::Kayit) {
    for (std::size_t i = 0; i < hucreler.size(); ++i) {
      const auto ad = cekirdek::metin::kucuk_harf(hucreler[i]);
      for (std::size_t s = 0; s < Sutun::Sayi; ++s) {
        // The leftmost match wins: with both "adres" and "ip" in the header, the one that comes
        // first supplies the address.
        if (!sutun[s] && std::find(sutun_adlari[s].begin(), sutun_adlari[s].end(), ad) != sutun_adlari[s].end()) sutun[s] = i;
      }
    }
  }
  // An empty file also ends here, since no header record means no column was found.
  if (!sutun[Sutun::Ad] || !sutun[Sutun::Adres]) return cekirdek::hata("{}", sutun_hatasi);

  // Gives nothing both for a column the header lacks and for a row too short to reach it. The view
  // points into hucreler and dies with the next call of sonraki.
  auto hucre = [&](std::size_t s) -> std::optional<std::string_view> {
    if (!sutun[s] || *sutun[s] >= hucreler.size()) return std::nullopt;
    return hucreler[*sutun[s]];
  };
  std::vector<CsvSatiri> sonuc;
  for (std::size_t okunan = 0;; ++okunan) {
    const auto d = okuyucu.sonraki(hucreler, hata);
    if (d == Okuyucu::Durum::Bitti) break;
    // The header is record 1, so a fault in the first data record, where okunan is 0, is reported
    // as 2.
    if (d == Okuyucu::Durum::Hata) return cekirdek::hata("{}. satır: {}", okunan + 2, hata);
    // Rows that are skipped below count towards this limit too.
    if (okunan + 1 > azami_csv_satiri) return cekirdek::hata("CSV'de {} satırdan fazlası var", azami_csv_satiri);
    KayitIcerik k;
    const auto ad = hucre(Sutun::Ad);
    const auto adres = hucre(Sutun::Adres);
    // A row without a name or an address is passed over silently; it does not fail the import.
    if (!ad || ad->empty() || !adres || adres->empty()) continue;
    k.ad = *ad;
    k.adres = *adres;
    if (const auto t = hucre(Sutun::Tur)) k.tur = tur_sec(*t);
    // A port that cannot be read leaves the entry without one, and the row is kept.
    if (const auto p = hucre(Sutun::Port)) k.port = port_oku(*p);
    if (const auto u = hucre(Sutun::Kullanici); u && !u->empty()) k.kullanici = std::string(*u);
    if (const auto e = hucre(Sutun::Etiket)) k.etiketler = etiketler_oku(*e);
    sonuc.emplace_back(std::string(hucre(Sutun::Grup).value_or("")), std::move(k));
  }
  return sonuc;
}

// Reads a whole regular file into memory, within azami_csv_boyutu. Type and size are taken from
// the open descriptor, not from the path, so they describe the same file that is then read.
cekirdek::Sonuc<std::string> csv_dosyasi(const std::filesystem::path& yol) {
  // Opened without waiting: a FIFO with no writer would otherwise hold the open itself.
  const int fd = ::open(yol.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cekirdek::hata("{} açılamadı: {}", yol.string(), std::strerror(errno));
  // Closes the descriptor on every return below, the error paths included.
  struct Kapat {
    int fd;
    ~Kapat() { ::close(fd); }
  } kapat{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return cekirdek::hata("{} açılamadı: {}", yol.string(), std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return cekirdek::hata("{} bir dosya değil; yalnızca dosyalar içe aktarılır", yol.string());
  if (static_cast<std::uint64_t>(st.st_size) > azami_csv_boyutu)
    return cekirdek::hata("Dosya çok büyük (en çok {} MB)", azami_csv_boyutu >> 20);
  std::string s;
  // The spare byte lets an unchanged file reach its end without growing the buffer: for 100 bytes
  // the buffer holds 101, the first read may bring 100 and the next one returns 0.
  s.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t n = 0;
  // A file that grows while it is read is cut at the bound, and refused.
  while (n < s.size()) {
    const ssize_t r = ::read(fd, s.data() + n, s.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return cekirdek::hata("{} okunamadı: {}", yol.string(), std::strerror(errno));
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
    // A full buffer means the file outgrew its reported size. Doubling stops at one byte over the
    // limit, and filling that byte is the proof that the file is too large.
    if (n == s.size() && s.size() <= azami_csv_boyutu) s.resize(std::min(s.size() * 2, azami_csv_boyutu + 1));
  }
  if (n > azami_csv_boyutu) return cekirdek::hata("Dosya çok büyük (en çok {} MB)", azami_csv_boyutu >> 20);
  s.resize(n);
  return s;
}

cekirdek::Sonuc<std::vector<CsvSatiri>> csv_dosyasi_oku(const std::filesystem::path& yol, CsvKodlamasi* kodlama) {
  auto s = csv_dosyasi(yol);
  if (!s) return std::unexpected(std::move(s.error()));
  return csv_oku(*s, kodlama);
}

}  // namespace pelovard::defter
