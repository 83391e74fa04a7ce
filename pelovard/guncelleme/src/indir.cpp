// Downloading the update image: streamed through SHA-256 into the private download
// folder, bounded by the record's size, retried as the record allows.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "cekirdek/disk.hpp"
#include "cekirdek/sabitler.hpp"
#include "guncelleme/guncelleme.hpp"
#include "hesap/hesap.hpp"
#include "ic.hpp"
#include "temel/sistem.hpp"

namespace pelovard::guncelleme {

namespace {

// Fetches the update image in up to three attempts and hands back only a file whose received size
// and digest match its record. `indir` picks the record for each attempt and runs `tek_deneme`,
// where libcurl calls back on the same thread: `baslik_al` sorts out redirects and error replies
// and opens the file, `govde_al` hashes, writes and counts the body, and `ilerleme_al` lets the
// caller stop it. The callbacks leave the reason for an abort in `Aktarim`, and `tek_deneme` turns
// it into a failure marked final or repeatable.
constexpr std::string_view indirme_yolu = "/vard/indir/mac";
constexpr std::string_view klasor_adi = "PeloVard-guncelleme";
constexpr long baglanti_suresi_ms = 10'000;
constexpr long okuma_suresi_s = 30;
constexpr std::chrono::seconds deneme_arasi{2};
// An error reply's body is only read for its message.
constexpr std::size_t azami_hata_govdesi = 64 * 1024;

double mb(std::uint64_t bayt) {
  return static_cast<double>(bayt) / 1'048'576.0;
}

struct KolSilici {
  void operator()(CURL* k) const { curl_easy_cleanup(k); }
};

// One attempt's failure, and whether another attempt may follow.
struct Basarisizlik {
  cekirdek::Hata hata;
  bool tekrar;
};

struct Aktarim {
  CURL* kol = nullptr;
  std::filesystem::path yol;
  std::uint64_t sinir = 0;  // the record's size + 1
  Ilerleme& ilerleme;
  ic::Ozet ozet;
  int fd = -1;
  std::uint64_t alinan = 0;
  bool yonlendirme_basligi = false;
  bool hata_durumu = false;
  std::string hata_govdesi;
  std::optional<cekirdek::Hata> dosya_hatasi;  // folder or file not made: final
  std::optional<cekirdek::Hata> yazma_hatasi;  // final
  bool sinira_ulasti = false;
  const std::atomic<bool>* dur = nullptr;

  // Covers early returns; code that closes `fd` itself sets it to -1 so the number is not closed
  // twice.
  ~Aktarim() {
    if (fd >= 0) ::close(fd);
  }

  long durum() const {
    long d = 0;
    curl_easy_getinfo(kol, CURLINFO_RESPONSE_CODE, &d);
    return d;
  }
};

}  // namespace

cekirdek::Sonuc<std::filesystem::path> indirme_klasoru() {
  auto ozel = cekirdek::disk::ozel_gecici_klasor();
  if (!ozel) return cekirdek::hata(ozel.error());
  const auto k = *ozel / klasor_adi;
  if (auto r = cekirdek::disk::ozel_klasor(k); !r) return cekirdek::hata(r.error());
  return k;
}

namespace {

struct Deneme {
  const Surum& kayit;
  Aktarim a;

  // The request succeeded: make the folder and the file, never through a link.
  bool ac() {
    auto klasor = indirme_klasoru();
    if (!klasor) {
      a.dosya_hatasi = klasor.error();
      return false;
    }
    a.yol = *klasor / fmt::format("Pelo Vard {}.{}", kayit.yapi, "tar.gz");
    // The name depends on the build alone, so a repeat for the same build reuses the path, and
    // O_TRUNC drops what an earlier attempt left.
    a.fd = ::open(a.yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    if (a.fd < 0 || ::fstat(a.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      a.dosya_hatasi = ic::sistem_hatasi(a.yol, a.fd < 0 ? errno : EINVAL).error();
      return false;
    }
    return true;
  }
};

// libcurl hands over one header line per call, not zero-terminated, and calls this for each reply
// in a redirect chain. Any return other than the line's length aborts the transfer.
std::size_t baslik_al(char* veri, std::size_t boy, std::size_t adet, void* k) {
  auto& d = *static_cast<Deneme*>(k);
  const std::string_view satir(veri, boy * adet);
  auto kucuk = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (satir.size() >= 9) {
    std::string ad(satir.substr(0, 9));
    for (auto& c : ad) c = kucuk(c);
    if (ad == "location:") d.a.yonlendirme_basligi = true;
  }
  if (satir != "\r\n" && satir != "\n") return satir.size();
  // The end of one reply's head.
  const long durum = d.a.durum();
  // A redirect status without a Location header is not followed, so its body is taken as the image
  // and must pass the size and digest checks.
  const bool izlenecek =
      (durum == 301 || durum == 302 || durum == 303 || durum == 307 || durum == 308) && d.a.yonlendirme_basligi;
  // Cleared for the next reply, or a Location seen on one hop would still count on a later one.
  d.a.yonlendirme_basligi = false;
  if (durum < 200 || izlenecek) return satir.size();
  if (durum >= 400) {
    d.a.hata_durumu = true;
    return satir.size();
  }
  // The file is made only once a usable reply has begun; 0 aborts the transfer and `dosya_hatasi`
  // keeps the cause.
  if (d.a.fd < 0 && !d.ac()) return 0;
  return satir.size();
}

std::size_t govde_al(char* veri, std::size_t boy, std::size_t adet, void* k) {
  auto& d = *static_cast<Deneme*>(k);
  auto& a = d.a;
  const std::size_t n = boy * adet;
  if (a.hata_durumu) {
    // With 60 KiB held and 10 KiB arriving, 4 KiB are kept. All n bytes are still reported as
    // taken, because a smaller count would abort the transfer.
    const std::size_t al = std::min(n, azami_hata_govdesi - std::min(azami_hata_govdesi, a.hata_govdesi.size()));
    a.hata_govdesi.append(veri, al);
    return n;
  }
  if (a.fd < 0) return n;  // the body of a redirect that is followed
  std::size_t islenen = 0;
  while (islenen < n) {
    // The smallest of what is left in this buffer, one piece, and the room up to the limit. For a
    // record of 100,000 bytes the limit is 100,001: after 65,536 bytes at most 34,465 more are
    // taken, so a body of the right size never reaches the limit and a longer one does by exactly
    // one byte.
    const std::size_t al =
        static_cast<std::size_t>(std::min<std::uint64_t>({n - islenen, indirme_parcasi, a.sinir - a.alinan}));
    if (al == 0) break;
    const auto* p = reinterpret_cast<const std::uint8_t*>(veri + islenen);
    a.ozet.ekle(std::span(p, al));
    std::size_t yazilan = 0;
    while (yazilan < al) {
      const ssize_t r = ::write(a.fd, p + yazilan, al - yazilan);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        a.yazma_hatasi = ic::sistem_hatasi(a.yol, errno).error();
        return 0;
      }
      yazilan += static_cast<std::size_t>(r);
    }
    a.alinan += al;
    a.ilerleme.store(a.alinan);
    islenen += al;
  }
  if (a.alinan >= a.sinir) {
    // One byte more than the record names: the body is already wrong, stop reading.
    a.sinira_ulasti = true;
    return 0;
  }
  return n;
}

// Called by the transfer several times a second, also while no data comes.
int ilerleme_al(void* k, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* a = static_cast<const Aktarim*>(k);
  return a->dur && a->dur->load() ? 1 : 0;
}

std::expected<std::filesystem::path, Basarisizlik> tek_deneme(const Surum& kayit, Ilerleme& ilerleme,
                                                              const std::atomic<bool>* dur) {
  static std::once_flag bir;
  std::call_once(bir, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  ilerleme.store(0);
  std::unique_ptr<CURL, KolSilici> kol(curl_easy_init());
  if (!kol) return std::unexpected(Basarisizlik{{std::string(hesap::ulasilamadi_metni)}, true});
  Deneme d{kayit, Aktarim{.kol = kol.get(), .sinir = kayit.boyut + 1, .ilerleme = ilerleme, .dur = dur}};
  const std::string adres = hesap::api_adresi() + std::string(indirme_yolu);
  const std::string ajan = fmt::format("pelovard/{}", cekirdek::sabitler::urun_surumu);
  const auto kok = sistem::test_kapisi("PELOVARD_API_SERTIFIKA");
  char hata_tamponu[CURL_ERROR_SIZE] = {};
  CURL* h = kol.get();
  curl_easy_setopt(h, CURLOPT_URL, adres.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects as for every call of the service, but never from https down to http.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, adres.starts_with("https:") ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, baglanti_suresi_ms);
  // Two limits work together: this one bounds the whole attempt, while the low-speed pair below
  // ends it after 30 seconds under 1 byte per second.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(indirme_suresi(kayit.boyut).count()));
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ilerleme_al);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &d.a);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, okuma_suresi_s);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(indirme_parcasi));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (kok) curl_easy_setopt(h, CURLOPT_CAINFO, kok->c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, ajan.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, hata_tamponu);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &baslik_al);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &d);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &govde_al);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);

  const CURLcode r = curl_easy_perform(h);
  auto& a = d.a;
  auto sil = [&] {
    if (a.fd >= 0) ::close(a.fd);
    a.fd = -1;
    ::unlink(a.yol.c_str());
  };
  // Asked first, since a stop requested by the caller is neither a network error nor worth
  // repeating. The causes recorded by the callbacks come next, because libcurl itself would only
  // report a generic write error for them.
  if (r == CURLE_ABORTED_BY_CALLBACK && dur && dur->load()) {
    if (a.fd >= 0) sil();
    return std::unexpected(Basarisizlik{cekirdek::Hata{std::string(durduruldu_metni)}, false});
  }
  if (a.dosya_hatasi) return std::unexpected(Basarisizlik{*a.dosya_hatasi, false});
  if (a.yazma_hatasi) {
    // The partial file stays until the download folder is cleared at start-up.
    ::close(a.fd);
    a.fd = -1;
    return std::unexpected(Basarisizlik{*a.yazma_hatasi, false});
  }
  if (a.hata_durumu) {
    return std::unexpected(
        Basarisizlik{{hesap::hata_metni(hesap::http::HataDurumu{a.durum(), std::move(a.hata_govdesi)})}, true});
  }
  // A body cut off at the limit also ends with a libcurl error, yet it is let through to the size
  // comparison, which refuses it because `alinan` is then `boyut` + 1.
  if (r != CURLE_OK && !a.sinira_ulasti) {
    const std::string neden = hata_tamponu[0] ? hata_tamponu : curl_easy_strerror(r);
    if (a.fd < 0) return std::unexpected(Basarisizlik{{hesap::hata_metni(hesap::http::Yanitsiz{neden})}, true});
    sil();
    return std::unexpected(Basarisizlik{cekirdek::Hata{fmt::format("İndirme yarıda kesildi ({:.1f} / {:.1f} MB): {}",
                                                                   mb(a.alinan), mb(kayit.boyut), neden)},
                                        true});
  }
  // Covers a transfer that ended well without a file being opened on the way; it then counts as 0
  // bytes received.
  if (a.fd < 0 && !d.ac()) return std::unexpected(Basarisizlik{*a.dosya_hatasi, false});
  if (::close(a.fd) != 0) {
    a.fd = -1;
    return std::unexpected(Basarisizlik{ic::sistem_hatasi(a.yol, errno).error(), false});
  }
  a.fd = -1;
  if (a.alinan != kayit.boyut) {
    sil();
    return std::unexpected(
        Basarisizlik{cekirdek::Hata{fmt::format("İndirme eksik kaldı ({:.1f} / {:.1f} MB); kurulmadı", mb(a.alinan),
                                                mb(kayit.boyut))},
                     true});
  }
  // Byte for byte: a digest written in upper case never matches.
  if (a.ozet.bitir() != kayit.sha256) {
    sil();
    // Not repeated against the same record: the size was right and the content was not, so `indir`
    // tries again only if the record has changed.
    return std::unexpected(Basarisizlik{cekirdek::Hata{std::string(tutmuyor_metni)}, false});
  }
  return a.yol;
}

}  // namespace

std::chrono::milliseconds indirme_suresi(std::uint64_t boyut) {
  // Connecting, a minute of slack, then the size at the lowest average rate allowed.
  const std::uint64_t ms = static_cast<std::uint64_t>(baglanti_suresi_ms) + 60'000 +
                           std::min<std::uint64_t>(boyut, UINT64_MAX / 1000) * 1000 / en_dusuk_ortalama_hiz;
  // For 32 MiB: 10,000 + 60,000 + 33,554,432 * 1000 / 32,768 = 1,094,000 ms, about 18 minutes.
  // Capping the size first keeps the multiplication from overflowing, and this cap keeps the value
  // within the `long` that libcurl takes.
  return std::chrono::milliseconds(std::min<std::uint64_t>(ms, std::numeric_limits<long>::max()));
}

cekirdek::Sonuc<Indirilen> indir(const Surum& kabul, Ilerleme& ilerleme, const std::atomic<bool>* dur) {
  const auto durdu = [dur] { return dur && dur->load(); };
  std::optional<cekirdek::Hata> son;
  for (int deneme = 0; deneme < indirme_denemesi; ++deneme) {
    if (deneme > 0) std::this_thread::sleep_for(deneme_arasi);
    if (durdu()) return cekirdek::hata("{}", durduruldu_metni);
    // A newer record published since the user accepted one is taken instead.
    Surum kayit = kabul;
    // With build 10 running and 12 accepted, a published 11 is passed over, while 12 or 13 is
    // used; equal builds count, so a record reissued with a new digest is picked up. If the
    // request fails, the accepted record stands.
    if (auto g = sunucudaki(); g && yeni_mi(*g, cekirdek::sabitler::yapi_numarasi) && g->yapi >= kabul.yapi)
      kayit = std::move(*g);
    auto r = tek_deneme(kayit, ilerleme, dur);
    if (r) return Indirilen{std::move(*r), std::move(kayit)};
    if (durdu()) return cekirdek::hata("{}", durduruldu_metni);
    son = std::move(r.error().hata);
    if (r.error().tekrar) continue;
    // A final failure is final only while the record stays the same.
    auto g = sunucudaki();
    // A changed record gets a further attempt if one of the three is left; an unchanged or
    // unreachable one ends the loop here.
    if (!g || *g == kayit) break;
  }
  // `son` holds a value here, because each pass that does not return stores its failure before it
  // continues or breaks.
  return std::unexpected(std::move(*son));
}

}  // namespace pelovard::guncelleme
