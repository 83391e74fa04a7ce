#include "cekirdek/dosya_akis.hpp"

#include <gnutls/crypto.h>

#include <stdexcept>
#include <system_error>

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

}  // namespace cekirdek::dosya
