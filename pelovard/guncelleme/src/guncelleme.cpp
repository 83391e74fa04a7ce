// The version record, its verification, and the signing tool.
#include "guncelleme/guncelleme.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <utf8.h>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "hesap/hesap.hpp"
#include "ic.hpp"
#include "temel/kati_json.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

namespace pelovard::guncelleme {

namespace {

// Decides whether a version record may be believed, and makes the keys and signatures that such
// records need. On the program's side the reply to the version request goes through
// `imzali_kayit_oku`: the key is decoded, the signature checked over the raw text of "belge", and
// that text parsed only then. On the signing side `anahtar_uret` and `imzala` both load the seed
// through `tohum_oku`, derive the key pair from it and wipe the secret half after use. No state is
// kept between calls.
constexpr std::string_view surum_yolu = "/vard/surum/mac";
constexpr std::size_t tohum_boyu = crypto_sign_SEEDBYTES;

// A member that is missing or not a string comes back empty, as does one asked of a non-object; an
// absent "imza" therefore fails later at the signature's length check, with no separate error
// here.
std::string metin_uyesi(const json::Deger& d, const char* ad) {
  if (!d.is_object()) return {};
  const auto u = d.find(ad);
  return u != d.end() && u->is_string() ? u->get<std::string>() : std::string();
}

// The seed at `yol`: exactly 32 bytes.
struct Tohum {
  std::array<std::uint8_t, tohum_boyu> b{};
  // Runs on every return path, so callers need no wiping of their own; unlike a plain memset, this
  // call is not optimised away.
  ~Tohum() { sodium_memzero(b.data(), b.size()); }
};

cekirdek::Sonuc<void> tohum_oku(const std::filesystem::path& yol, Tohum& t) {
  const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ic::sistem_hatasi(yol, errno);
  // One byte more than a seed tells a longer file apart without reading all of it.
  std::array<std::uint8_t, tohum_boyu + 1> tampon{};
  // `read` may give fewer bytes than asked, so the loop goes on until end of file or a full
  // buffer: n is 32 for a proper seed and 33 for anything longer.
  std::size_t n = 0;
  while (n < tampon.size()) {
    const ssize_t r = ::read(fd, tampon.data() + n, tampon.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // `close` may change errno, so the cause is saved first.
      const int kod = errno;
      ::close(fd);
      return ic::sistem_hatasi(yol, kod);
    }
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  ::close(fd);
  const bool dogru = n == tohum_boyu;
  std::memcpy(t.b.data(), tampon.data(), tohum_boyu);
  sodium_memzero(tampon.data(), tampon.size());
  if (!dogru) return cekirdek::hata("anahtar 32 bayt olmalı");
  return {};
}

// A new seed, written whole with mode 0600 from the first byte. An existing path is
// never written over, nor followed when it is a symbolic link.
cekirdek::Sonuc<void> tohum_yarat(const std::filesystem::path& yol) {
  Tohum t;
  randombytes_buf(t.b.data(), t.b.size());
  if (yol.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(yol.parent_path(), ec);
    if (ec) return cekirdek::hata("{}: {}", yol.parent_path().string(), ec.message());
  }
  const int fd = ::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Made by someone else in the meantime: that key is read, not replaced.
    if (errno == EEXIST) return {};
    return ic::sistem_hatasi(yol, errno);
  }
  auto basarisiz = [&](int kod) {
    ::close(fd);
    ::unlink(yol.c_str());  // a short key file would block every later run
    return ic::sistem_hatasi(yol, kod);
  };
  // The umask can take bits away from the mode given to `open`; this sets exactly 0600 whatever it
  // was.
  if (::fchmod(fd, 0600) != 0) return basarisiz(errno);
  std::size_t n = 0;
  while (n < t.b.size()) {
    const ssize_t r = ::write(fd, t.b.data() + n, t.b.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return basarisiz(errno);
    n += static_cast<std::size_t>(r);
  }
  if (::fsync(fd) != 0) return basarisiz(errno);
  if (::close(fd) != 0) {
    const int kod = errno;
    ::unlink(yol.c_str());
    return ic::sistem_hatasi(yol, kod);
  }
  return {};
}

}  // namespace

namespace ic {

std::unexpected<cekirdek::Hata> sistem_hatasi(const std::filesystem::path& yol, int kod) {
  return cekirdek::hata("{}: {}", yol.string(), std::system_category().message(kod));
}

std::optional<std::array<std::uint8_t, 32>> anahtar_coz(std::string_view hex) {
  if (sodium_init() < 0) return std::nullopt;
  auto a = kodlama::hex_coz_sabit<32>(hex);
  // The right length is not enough: a point off the curve or of small order is refused here, so an
  // unusable key reads as no key at all.
  if (!a || crypto_core_ed25519_is_valid_point(a->data()) != 1) return std::nullopt;
  return a;
}

}  // namespace ic

cekirdek::Sonuc<Surum> surum_oku(std::string_view belge) {
  auto d = json::oku(belge);
  if (!d) return cekirdek::hata(d.error());
  // The numbers used below (0 to 4) are positions in this name list, so its order and the reads
  // must change together.
  auto k = json::Kayit::ac(*d, {"surum", "yapi", "boyut", "sha256", "notlar"}, "struct Surum");
  if (!k) return cekirdek::hata(k.error());
  Surum s;
  auto surum = k->metin(0);
  if (!surum) return cekirdek::hata(surum.error());
  auto yapi = k->u64(1);
  if (!yapi) return cekirdek::hata(yapi.error());
  auto boyut = k->u64(2);
  if (!boyut) return cekirdek::hata(boyut.error());
  auto sha = k->metin(3);
  if (!sha) return cekirdek::hata(sha.error());
  if (k->var(4)) {
    auto notlar = k->metin(4);
    if (!notlar) return cekirdek::hata(notlar.error());
    s.notlar = std::move(*notlar);
  }
  s.surum = std::move(*surum);
  s.yapi = *yapi;
  s.boyut = *boyut;
  s.sha256 = std::move(*sha);
  return s;
}

bool yeni_mi(const Surum& kayit, std::uint64_t bu_yapi) {
  // Strictly greater: with our build at 40, a record of 40 or 39 offers nothing and 41 does.
  return kayit.yapi > bu_yapi;
}

std::string anahtar_metni() {
  return sistem::test_kapisi("PELOVARD_GUNCELLEME_ANAHTARI")
      .value_or(std::string(cekirdek::sabitler::guncelleme_anahtari));
}

cekirdek::Sonuc<Surum> imzali_kayit_oku(std::string_view yanit, std::string_view anahtar_hex) {
  auto d = json::oku(yanit);
  if (!d) return cekirdek::hata(d.error());
  const std::string belge = metin_uyesi(*d, "belge");
  const std::string imza_metni = metin_uyesi(*d, "imza");
  const auto anahtar = ic::anahtar_coz(anahtar_hex);
  if (!anahtar) return cekirdek::hata("{}", anahtar_yok_metni);

  const auto imza = kodlama::base64_coz(kirp(imza_metni));
  const auto b = std::span(reinterpret_cast<const std::uint8_t*>(belge.data()), belge.size());
  // The order matters: decoding, then the 64-byte length, and only then the verification, which so
  // gets a signature of the right size.
  if (!imza || imza->size() != crypto_sign_BYTES || !cekirdek::kimlik::imza_dogru(*anahtar, b, *imza))
    return cekirdek::hata("{}", imza_gecersiz_metni);
  // Parsed only after the signature held, from the same bytes it covers. A parse failure is
  // reported with the signature text, not its own.
  auto s = surum_oku(belge);
  if (!s || s->sha256.size() != 64 || s->boyut == 0) return cekirdek::hata("{}", imza_gecersiz_metni);
  return s;
}

cekirdek::Sonuc<Surum> sunucudaki() {
  auto y = hesap::istek("GET", surum_yolu, {}, nullptr);
  if (!y) return cekirdek::hata("{}", hesap::hata_metni(y.error()));
  return imzali_kayit_oku(y->govde, anahtar_metni());
}

cekirdek::Sonuc<std::string> anahtar_uret(const std::filesystem::path& yol) {
  if (sodium_init() < 0) return cekirdek::hata("libsodium başlatılamadı");
  struct stat st {};
  // `lstat` looks at the link itself, so a dangling symbolic link counts as present and no seed is
  // created for it; reading it then fails below.
  if (::lstat(yol.c_str(), &st) != 0) {
    if (auto r = tohum_yarat(yol); !r) return cekirdek::hata(r.error());
  }
  Tohum t;
  // Read back from disk even when just created, so the public key given belongs to the file that
  // is really there, also when another process made it first.
  if (auto r = tohum_oku(yol, t); !r) return cekirdek::hata(r.error());
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> acik{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> gizli{};
  crypto_sign_seed_keypair(acik.data(), gizli.data(), t.b.data());
  sodium_memzero(gizli.data(), gizli.size());
  return kodlama::hex_yaz(acik);
}

cekirdek::Sonuc<std::string> imzala(const std::filesystem::path& surum, const std::filesystem::path& anahtar) {
  if (sodium_init() < 0) return cekirdek::hata("libsodium başlatılamadı");
  Tohum t;
  if (auto r = tohum_oku(anahtar, t); !r) return cekirdek::hata(r.error());
  auto icerik = sistem::dosya_oku(surum);
  if (!icerik) return cekirdek::hata(icerik.error());
  if (!*icerik) return ic::sistem_hatasi(surum, ENOENT);
  const auto& baytlar = **icerik;
  if (!utf8::is_valid(baytlar.begin(), baytlar.end())) return ic::sistem_hatasi(surum, EILSEQ);
  const std::string_view metin(reinterpret_cast<const char*>(baytlar.data()), baytlar.size());
  // The record only has to read; its values are for the program to judge.
  if (!surum_oku(metin)) return cekirdek::hata("sürüm bilgisi geçersiz");

  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> acik{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> gizli{};
  crypto_sign_seed_keypair(acik.data(), gizli.data(), t.b.data());
  std::array<std::uint8_t, crypto_sign_BYTES> imza{};
  // Signs the file's bytes as they are, a trailing newline included; "belge" must later carry
  // exactly these bytes or the verification in `imzali_kayit_oku` fails.
  crypto_sign_detached(imza.data(), nullptr, baytlar.data(), baytlar.size(), gizli.data());
  sodium_memzero(gizli.data(), gizli.size());
  return kodlama::base64_yaz(imza);
}

}  // namespace pelovard::guncelleme
