#include "cekirdek/dosya_akis.hpp"

#include <gnutls/crypto.h>

#include <stdexcept>

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace cekirdek::dosya {

Ozet::Ozet() {
  // Without a digest both ends would agree on nothing being checked.
  if (gnutls_hash_init(&h_, GNUTLS_DIG_SHA256) != 0) throw std::runtime_error("SHA-256 başlatılamadı");
}

Ozet::~Ozet() {
  if (h_) gnutls_hash_deinit(h_, nullptr);
}

void Ozet::ekle(std::span<const std::uint8_t> v) {
  if (!v.empty()) gnutls_hash(h_, v.data(), v.size());
}

std::array<std::uint8_t, ozet_uzunlugu> Ozet::bitir() {
  std::array<std::uint8_t, ozet_uzunlugu> o{};
  gnutls_hash_output(h_, o.data());  // also resets the state
  return o;
}

namespace detay {

Sonuc<std::size_t> oku(int fd, std::uint8_t* b, std::size_t n) {
  for (;;) {
    const auto r = ::read(fd, b, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return hata("{}", sistem_metni(errno));
  }
}

Sonuc<void> yaz(int fd, const std::uint8_t* b, std::size_t n) {
  while (n > 0) {
    const auto r = ::write(fd, b, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return hata("{}", sistem_metni(errno));
    if (r == 0) return hata("{}", sistem_metni(EIO));
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return {};
}

Sonuc<bool> onek_oku(int fd, std::uint64_t n, Ozet& ozet, std::vector<std::uint8_t>& tampon) {
  while (n > 0) {
    auto r = oku(fd, tampon.data(), static_cast<std::size_t>(std::min<std::uint64_t>(n, tampon.size())));
    if (!r) return hata(r.error());
    if (*r == 0) return false;
    ozet.ekle(std::span<const std::uint8_t>(tampon.data(), *r));
    n -= *r;
  }
  return true;
}

}  // namespace detay

boost::asio::awaitable<Sonuc<VeriSonucu>> DosyaAlici::veri_al(asenkron::Kilit<DosyaAlici>& alici, OkunanAkis akis,
                                                              std::uint64_t id, std::uint64_t konum,
                                                              AktarimDurumu* durum) {
  DosyaTeklifi t;
  Yer yer;
  fs::path parca, alma;
  Erisim erisim;
  {
    auto a = co_await alici.kilitle();
    auto it = a->gelenler.find(id);
    if (it == a->gelenler.end()) co_return hata("teklifsiz dosya");
    // Only the offset answered in TeklifKabul: anything else would start the data in
    // the wrong place or lengthen the partial file.
    if (konum != it->second.konum) co_return hata("akış {} konumundan başlıyor, beklenen {}", konum, it->second.konum);
    t = it->second.teklif;
    parca = it->second.parca_yolu;
    yer = a->yer(t);
    alma = a->alma_klasoru;
  }
  {
    auto a = co_await alici.kilitle();
    erisim = a->erisim;
  }
  auto klasor = klasor_ac(alma, fs::path(parca_klasoru), true);
  if (!klasor) co_return hata(klasor.error());
  AcikDosya d(::openat(klasor->fd(), parca.filename().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!d) co_return hata("{}", sistem_metni(errno));
  struct stat st {};
  if (::fstat(d.fd(), &st) != 0) co_return hata("{}", sistem_metni(errno));
  if (!S_ISREG(st.st_mode)) co_return hata("{}", sistem_metni(EINVAL));
  int r;
  do r = ::ftruncate(d.fd(), static_cast<off_t>(konum));
  while (r != 0 && errno == EINTR);
  if (r != 0) co_return hata("{}", sistem_metni(errno));
  Ozet ozet;
  std::uint64_t kalan = t.boyut > konum ? t.boyut - konum : 0;
  const std::size_t blok = detay::blok_boyu(std::max(konum, kalan));
  std::vector<std::uint8_t> tampon(blok), yazilacak(kalan > blok ? blok : 0);
  auto onek = co_await detay::adim(konum, [&] { return detay::onek_oku(d.fd(), konum, ozet, tampon); });
  if (!onek) co_return hata(onek.error());
  if (!*onek) co_return hata("yarım dosya okunamadı");
  if (::lseek(d.fd(), static_cast<off_t>(konum), SEEK_SET) < 0) co_return hata("{}", sistem_metni(errno));
  if (durum) {
    durum->alinan_bayt += konum;
    durum->alinan_ad.koy(t.ad);
  }
  std::size_t bekleyen = 0;  // bytes of `yazilacak` received, not yet on disk
  // Writes and hashes what arrived before, while the stream delivers the next chunk.
  auto diske = [fd = d.fd(), &ozet, &yazilacak, &bekleyen]() -> Sonuc<void> {
    if (auto s = detay::yaz(fd, yazilacak.data(), bekleyen); !s) return s;
    ozet.ekle(std::span<const std::uint8_t>(yazilacak.data(), bekleyen));
    return {};
  };
  // Fills `b` from the stream, or less at its end; a failure after some bytes comes
  // back with the next call, so what arrived before it still reaches the disk.
  auto doldur = [&akis](std::span<std::uint8_t> b) -> boost::asio::awaitable<Sonuc<std::size_t>> {
    std::size_t k = 0;
    while (k < b.size()) {
      auto n = co_await akis.biraz_oku(b.subspan(k));
      if (!n && k == 0) co_return n;
      if (!n || *n == 0) break;
      k += *n;
    }
    co_return k;
  };
  while (kalan > 0) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto istek = static_cast<std::size_t>(std::min<std::uint64_t>(kalan, blok));
    const std::span<std::uint8_t> hedef(tampon.data(), istek);
    Sonuc<std::size_t> n = 0;
    Sonuc<void> yazildi;
    if (bekleyen > 0) {
      auto [o, y] = co_await (doldur(hedef) && detay::adim(bekleyen, diske));
      n = std::move(o);
      yazildi = std::move(y);
    } else {
      n = co_await doldur(hedef);
    }
    if (!yazildi) co_return hata(yazildi.error());
    if (durum) durum->alinan_bayt += bekleyen;
    bekleyen = 0;
    if (!n) co_return hata(n.error());
    if (*n == 0) co_return hata("aktarım yarıda kaldı ({} bayt eksik); yeniden denenince kaldığı yerden sürer", kalan);
    kalan -= *n;
    bekleyen = *n;
    std::swap(tampon, yazilacak);
  }
  if (bekleyen > 0) {
    auto y = co_await detay::adim(bekleyen, diske);
    if (!y) co_return hata(y.error());
    if (durum) durum->alinan_bayt += bekleyen;
  }
  std::array<std::uint8_t, ozet_uzunlugu> gelen{};
  if (!co_await akis.tam_oku(std::span<std::uint8_t>(gelen))) co_return hata("aktarım yarıda kaldı (özet gelmedi)");
  if (ozet.bitir() != gelen) {
    ::unlinkat(klasor->fd(), parca.filename().c_str(), 0);
    co_return hata("{} bozuk geldi (SHA-256 tutmadı)", t.ad);
  }
  // Kept private while partial; placed with the bits the sender's file had. A file
  // system without modes keeps what it has.
  (void)::fchmod(d.fd(), alinan_kip(t.kip, surec_umask()));
  // Still open: what is put in place is this very file, the one hashed.
  const HazirParca hazir{klasor->fd(), parca.filename().native(), d.fd()};
  auto yeni = erisimle(erisim, [&] { return yerlestir(yer, hazir); });
  if (yeni && !*yeni) yeni = hata(yeni->error());
  if (!yeni) co_return hata("{} kaydedilemedi: {}", t.ad, yeni.error().mesaj);
  VeriSonucu sonuc{std::move(**yeni), std::nullopt};
  {
    auto a = co_await alici.kilitle();
    a->gelenler.erase(id);
    sonuc.grup = a->bitti(t);
  }
  co_return sonuc;
}

}  // namespace cekirdek::dosya
