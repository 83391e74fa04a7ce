#include "cekirdek/dosya_akis.hpp"

#include <gnutls/crypto.h>

#include <stdexcept>
#include <system_error>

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

OzetDegeri Ozet::bitir() {
  OzetDegeri o{};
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

namespace {

// Empty blocks for a ring of `disk_blok_sayisi`: sized when first filled.
template <class G>
void bos_bloklar(G& g) {
  for (std::size_t i = 0; i < disk_blok_sayisi; ++i) (void)g.dene(Blok{});
}

// Runs `f` on a new thread; a thread that cannot be made is an error, not an end.
template <class F>
Sonuc<std::thread> is_parcacigi(F f) {
  try {
    return std::thread(std::move(f));
  } catch (const std::system_error& e) {
    return hata("iş parçacığı açılamadı: {}", e.what());
  }
}

}  // namespace

// ---------------------------------------------------------------- sender

struct OkumaHatti::Is {
  int fd = -1;
  std::uint64_t konum = 0, kalan = 0;
  std::size_t blok = 1;
  Ozet ozet;
  bool onek_okundu = false;

  // Reads the next block into `b`; none at the end, with the outcome in `son`.
  std::optional<Blok> sonraki(Blok b, std::optional<Sonuc<OzetDegeri>>& son) {
    b.bayt.resize(blok);
    if (!std::exchange(onek_okundu, true)) {
      auto o = onek_oku(fd, konum, ozet, b.bayt);
      if (!o || !*o) {
        son = o ? hata("dosya küçülmüş") : hata(o.error());
        return std::nullopt;
      }
    }
    if (kalan == 0) {
      son = ozet.bitir();
      return std::nullopt;
    }
    auto n = oku(fd, b.bayt.data(), static_cast<std::size_t>(std::min<std::uint64_t>(kalan, blok)));
    if (!n || *n == 0) {
      son = n ? hata("dosya aktarım sırasında küçüldü") : hata(n.error());
      return std::nullopt;
    }
    ozet.ekle(std::span<const std::uint8_t>(b.bayt.data(), *n));
    kalan -= *n;
    b.n = *n;
    return b;
  }
};

OkumaHatti::OkumaHatti(int fd, std::uint64_t konum, std::uint64_t kalan, std::size_t blok, bool ayri)
    : is_(std::make_unique<Is>()), ayri_(ayri) {
  is_->fd = fd;
  is_->konum = konum;
  is_->kalan = kalan;
  is_->blok = blok;
  if (!ayri_) return;
  auto [dolu_g, dolu_a] = asenkron::kanal<Blok>(disk_blok_sayisi);
  auto [bos_g, bos_a] = asenkron::kanal<Blok>(disk_blok_sayisi);
  auto [son_g, son_a] = asenkron::tek<Sonuc<OzetDegeri>>();
  bos_bloklar(bos_g);
  dolu_ = std::move(dolu_a);
  bos_ = std::move(bos_g);
  sonuc_ = std::move(son_a);
  auto t = is_parcacigi(
      [is = is_.get(), dolu = std::move(dolu_g), bos = std::move(bos_a), son_g = std::move(son_g)]() mutable {
        std::optional<Sonuc<OzetDegeri>> son;
        for (;;) {
          auto b = bos.al_bekle();
          if (!b) return;  // stopped
          auto d = is->sonraki(std::move(*b), son);
          if (!d) break;
          if (!dolu.gonder_bekle(std::move(*d))) return;
        }
        son_g.gonder(std::move(*son));
        // The channel closes now: the sender learns the end after the last block.
        dolu.birak();
      });
  if (t) {
    okuyucu_ = std::move(*t);
  } else {
    ayri_ = false;
    son_ = hata(t.error());
  }
}

OkumaHatti::~OkumaHatti() {
  dolu_.kapat();
  bos_.birak();
  if (okuyucu_.joinable()) okuyucu_.join();
}

boost::asio::awaitable<std::optional<Blok>> OkumaHatti::al() {
  if (ayri_) {
    auto b = co_await dolu_.al();
    if (!b) co_return std::nullopt;
    co_return std::move(*b);
  }
  if (son_) co_return std::nullopt;
  co_return is_->sonraki(std::move(yedek_), son_);
}

void OkumaHatti::geri_ver(Blok b) {
  if (ayri_)
    (void)bos_.dene(std::move(b));
  else
    yedek_ = std::move(b);
}

boost::asio::awaitable<Sonuc<OzetDegeri>> OkumaHatti::sonuc() {
  if (!ayri_) co_return son_ ? std::move(*son_) : hata("okuma bitmedi");
  auto s = co_await sonuc_.al();
  if (!s) co_return hata("okuma durdu");
  co_return std::move(*s);
}

// ---------------------------------------------------------------- receiver

struct YazmaHatti::Is {
  int fd = -1;
  std::uint64_t konum = 0;
  AktarimDurumu* durum = nullptr;
  Ozet ozet;

  // The partial file's first `konum` bytes into the digest; the writes go on after them.
  Sonuc<void> onek(std::size_t blok) {
    std::vector<std::uint8_t> tampon(konum > 0 ? blok : 0);
    auto o = onek_oku(fd, konum, ozet, tampon);
    if (!o) return hata(o.error());
    if (!*o) return hata("yarım dosya okunamadı");
    if (::lseek(fd, static_cast<off_t>(konum), SEEK_SET) < 0) return hata("{}", sistem_metni(errno));
    if (durum) durum->alinan_bayt += konum;
    return {};
  }
  Sonuc<void> yaz(const Blok& b) {
    if (auto s = detay::yaz(fd, b.bayt.data(), b.n); !s) return s;
    ozet.ekle(std::span<const std::uint8_t>(b.bayt.data(), b.n));
    if (durum) durum->alinan_bayt += b.n;
    return {};
  }
};

YazmaHatti::YazmaHatti(int fd, std::uint64_t konum, std::size_t blok, AktarimDurumu* durum, bool ayri)
    : is_(std::make_unique<Is>()), ayri_(ayri) {
  is_->fd = fd;
  is_->konum = konum;
  is_->durum = durum;
  if (!ayri_) {
    if (auto s = is_->onek(blok); !s) durdu_ = s.error();
    return;
  }
  auto [dolu_g, dolu_a] = asenkron::kanal<Blok>(disk_blok_sayisi);
  auto [bos_g, bos_a] = asenkron::kanal<Blok>(disk_blok_sayisi);
  auto [son_g, son_a] = asenkron::tek<Sonuc<OzetDegeri>>();
  bos_bloklar(bos_g);
  bos_ = std::move(bos_a);
  dolu_ = std::move(dolu_g);
  sonuc_ = std::move(son_a);
  auto t = is_parcacigi(
      [is = is_.get(), blok, dolu = std::move(dolu_a), bos = std::move(bos_g), son_g = std::move(son_g)]() mutable {
        auto s = is->onek(blok);
        while (s) {
          auto b = dolu.al_bekle();
          if (!b) break;  // every block handed over is written
          s = is->yaz(*b);
          (void)bos.dene(std::move(*b));
        }
        // Closed before the outcome goes out: a stream waiting to hand over stops at once.
        dolu.kapat();
        bos.birak();
        son_g.gonder(s ? Sonuc<OzetDegeri>(is->ozet.bitir()) : hata(s.error()));
      });
  if (t) {
    yazici_ = std::move(*t);
  } else {
    ayri_ = false;
    durdu_ = t.error();
  }
}

YazmaHatti::~YazmaHatti() {
  dolu_.birak();
  bos_.kapat();
  if (yazici_.joinable()) yazici_.join();
}

boost::asio::awaitable<std::optional<Blok>> YazmaHatti::bos_al() {
  if (ayri_) {
    auto b = co_await bos_.al();
    if (!b) co_return std::nullopt;
    co_return std::move(*b);
  }
  if (durdu_) co_return std::nullopt;
  co_return std::move(yedek_);
}

boost::asio::awaitable<bool> YazmaHatti::ver(Blok b) {
  if (ayri_) co_return co_await dolu_.gonder(std::move(b));
  if (durdu_) co_return false;
  if (auto s = is_->yaz(b); !s) {
    durdu_ = s.error();
    co_return false;
  }
  yedek_ = std::move(b);
  co_return true;
}

boost::asio::awaitable<Sonuc<OzetDegeri>> YazmaHatti::bitir() {
  if (!ayri_) {
    if (durdu_) co_return hata(*durdu_);
    co_return is_->ozet.bitir();
  }
  dolu_.birak();
  auto s = co_await sonuc_.al();
  if (!s) co_return hata("yazma durdu");
  co_return std::move(*s);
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
  // Cut only what lies beyond `konum`. A cut to zero, even of an empty file, makes ext4
  // write the whole file back when it is closed, on the receiving task: every transfer
  // from the start ended about 0.15 s per GB later.
  if (static_cast<std::uint64_t>(st.st_size) != konum) {
    int r;
    do r = ::ftruncate(d.fd(), static_cast<off_t>(konum));
    while (r != 0 && errno == EINTR);
    if (r != 0) co_return hata("{}", sistem_metni(errno));
  }
  std::uint64_t kalan = t.boyut > konum ? t.boyut - konum : 0;
  const std::size_t blok = detay::blok_boyu(std::max(konum, kalan));
  if (durum) durum->alinan_ad.koy(t.ad);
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
  Sonuc<OzetDegeri> yazilan = OzetDegeri{};
  std::optional<Hata> akis_hatasi;
  {
    detay::YazmaHatti yazma(d.fd(), konum, blok, durum, konum + kalan > detay::yerinde_adim);
    while (kalan > 0) {
      auto b = co_await yazma.bos_al();
      if (!b) break;
      b->bayt.resize(blok);
      const auto istek = static_cast<std::size_t>(std::min<std::uint64_t>(kalan, blok));
      auto n = co_await doldur(std::span<std::uint8_t>(b->bayt.data(), istek));
      if (!n) {
        akis_hatasi = n.error();
        break;
      }
      if (*n == 0) {
        akis_hatasi =
            hata("aktarım yarıda kaldı ({} bayt eksik); yeniden denenince kaldığı yerden sürer", kalan).error();
        break;
      }
      kalan -= *n;
      b->n = *n;
      if (!co_await yazma.ver(std::move(*b))) break;
    }
    yazilan = co_await yazma.bitir();
  }
  // The disk's failure first: it may be why the stream was left unread.
  if (!yazilan) co_return hata(yazilan.error());
  if (akis_hatasi) co_return std::unexpected(std::move(*akis_hatasi));
  std::array<std::uint8_t, ozet_uzunlugu> gelen{};
  if (!co_await akis.tam_oku(std::span<std::uint8_t>(gelen))) co_return hata("aktarım yarıda kaldı (özet gelmedi)");
  // The stream's end follows the digest. Waiting for it lets the sender finish in order:
  // a stream dropped before its end asks the sender to stop, and a sender that had not yet
  // finished would take the whole file as not sent.
  std::array<std::uint8_t, 1> fazla{};
  if (auto n = co_await akis.biraz_oku(fazla); n && *n > 0) co_return hata("{}: özetten sonra fazladan veri", t.ad);
  if (*yazilan != gelen) {
    ::unlinkat(klasor->fd(), parca.filename().c_str(), 0);
    co_return hata("{} bozuk geldi (SHA-256 tutmadı)", t.ad);
  }
  // Kept private while partial; placed with the bits the sender's file had. A file
  // system without modes keeps what it has.
  (void)::fchmod(d.fd(), alinan_kip(t.kip, surec_umask(), pano_teklifi(t)));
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
