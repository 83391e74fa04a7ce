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
  enum class Durum { Kayit, Bitti, Hata };

  Okuyucu(std::string_view metin, char ayirici) : m_(metin), ayirici_(ayirici) {}

  Durum sonraki(std::vector<std::string>& hucreler, std::string& hata) {
    hucreler.clear();
    // Blank lines are no records.
    while (i_ < m_.size() && (m_[i_] == '\n' || m_[i_] == '\r')) ++i_;
    if (i_ >= m_.size()) return Durum::Bitti;
    for (;;) {
      if (hucreler.size() >= azami_csv_hucresi) {
        hata = fmt::format("bir satırda {} hücreden fazlası var", azami_csv_hucresi);
        return Durum::Hata;
      }
      std::string hucre;
      const std::size_t bas = i_;
      if (m_[i_] == '"') {
        ++i_;
        for (;;) {
          if (i_ >= m_.size()) {
            hata = "tırnak içindeki hücre kapanmadan dosya bitti";
            return Durum::Hata;
          }
          if (i_ - bas > azami_hucre_boyu) {
            hata = fmt::format("bir hücre {} bayttan uzun", azami_hucre_boyu);
            return Durum::Hata;
          }
          const char c = m_[i_++];
          if (c != '"') {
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
        if (i_ >= m_.size()) {
          hucreler.emplace_back();
          return Durum::Kayit;
        }
        continue;
      }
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

char ayirici_sec(std::string_view metin) {
  std::string_view ilk = metin.substr(0, metin.find('\n'));
  if (!ilk.empty() && ilk.back() == '\r') ilk.remove_suffix(1);
  const auto nokta_virgul = std::count(ilk.begin(), ilk.end(), ';');
  const auto virgul = std::count(ilk.begin(), ilk.end(), ',');
  return nokta_virgul > virgul ? ';' : ',';
}

std::optional<std::uint16_t> port_oku(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint16_t p = 0;
  const auto [son, hata] = std::from_chars(s.data(), s.data() + s.size(), p);
  if (hata != std::errc() || son != s.data() + s.size()) return std::nullopt;
  return p;
}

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

Tur tur_sec(std::string_view hucre) {
  const auto t = cekirdek::metin::kucuk_harf(kirp(hucre));
  if (t == "rdp" || t == "uzak masaüstü") return Tur::Rdp;
  if (t == "ssh") return Tur::Ssh;
  return Tur::Vard;
}

}  // namespace

cekirdek::Sonuc<std::vector<CsvSatiri>> csv_oku(std::string_view girdi) {
  // The terminal command passes the file as it is: mend invalid UTF-8 and drop the
  // byte-order marks that spreadsheet programs put in front, as the dialog does.
  std::string metin;
  utf8::replace_invalid(girdi.begin(), girdi.end(), std::back_inserter(metin));
  std::string_view m = metin;
  while (m.starts_with("\xEF\xBB\xBF")) m.remove_prefix(3);

  Okuyucu okuyucu(m, ayirici_sec(m));
  std::vector<std::string> hucreler;
  std::string hata;
  const auto ilk = okuyucu.sonraki(hucreler, hata);
  if (ilk == Okuyucu::Durum::Hata) return cekirdek::hata("{}", hata);

  // The columns, and the header names each is known by.
  struct Sutun {
    enum : std::size_t { Ad, Adres, Grup, Tur, Port, Kullanici, Etiket, Sayi };
  };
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
        if (!sutun[s] && std::find(sutun_adlari[s].begin(), sutun_adlari[s].end(), ad) != sutun_adlari[s].end()) sutun[s] = i;
      }
    }
  }
  if (!sutun[Sutun::Ad] || !sutun[Sutun::Adres]) return cekirdek::hata("{}", sutun_hatasi);

  auto hucre = [&](std::size_t s) -> std::optional<std::string_view> {
    if (!sutun[s] || *sutun[s] >= hucreler.size()) return std::nullopt;
    return hucreler[*sutun[s]];
  };
  std::vector<CsvSatiri> sonuc;
  for (std::size_t okunan = 0;; ++okunan) {
    const auto d = okuyucu.sonraki(hucreler, hata);
    if (d == Okuyucu::Durum::Bitti) break;
    if (d == Okuyucu::Durum::Hata) return cekirdek::hata("{}. satır: {}", okunan + 2, hata);
    if (okunan + 2 > azami_csv_satiri) return cekirdek::hata("CSV'de {} satırdan fazlası var", azami_csv_satiri);
    KayitIcerik k;
    const auto ad = hucre(Sutun::Ad);
    const auto adres = hucre(Sutun::Adres);
    if (!ad || ad->empty() || !adres || adres->empty()) continue;
    k.ad = *ad;
    k.adres = *adres;
    if (const auto t = hucre(Sutun::Tur)) k.tur = tur_sec(*t);
    if (const auto p = hucre(Sutun::Port)) k.port = port_oku(*p);
    if (const auto u = hucre(Sutun::Kullanici); u && !u->empty()) k.kullanici = std::string(*u);
    if (const auto e = hucre(Sutun::Etiket)) k.etiketler = etiketler_oku(*e);
    sonuc.emplace_back(std::string(hucre(Sutun::Grup).value_or("")), std::move(k));
  }
  return sonuc;
}

cekirdek::Sonuc<std::string> csv_dosyasi(const std::filesystem::path& yol) {
  // Opened without waiting: a FIFO with no writer would otherwise hold the open itself.
  const int fd = ::open(yol.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cekirdek::hata("{} açılamadı: {}", yol.string(), std::strerror(errno));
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
  s.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t n = 0;
  // A file that grows while it is read is cut at the bound, and refused.
  while (n < s.size()) {
    const ssize_t r = ::read(fd, s.data() + n, s.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return cekirdek::hata("{} okunamadı: {}", yol.string(), std::strerror(errno));
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
    if (n == s.size() && s.size() <= azami_csv_boyutu) s.resize(std::min(s.size() * 2, azami_csv_boyutu + 1));
  }
  if (n > azami_csv_boyutu) return cekirdek::hata("Dosya çok büyük (en çok {} MB)", azami_csv_boyutu >> 20);
  s.resize(n);
  return s;
}

cekirdek::Sonuc<std::vector<CsvSatiri>> csv_dosyasi_oku(const std::filesystem::path& yol) {
  auto s = csv_dosyasi(yol);
  if (!s) return std::unexpected(std::move(s.error()));
  return csv_oku(*s);
}

}  // namespace pelovard::defter
