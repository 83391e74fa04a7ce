/*
 * Stores the program's secrets and wraps the files, environment and helper processes of a Linux
 * desktop. One 32-byte key is taken from the key store, or made there on first use, and kept for
 * the life of the process. `koru` encrypts with it and `coz` reverses that; the password, token
 * and secret-file functions build on this pair. Tags at the front of the stored bytes tell
 * protected from plain data, so secrets saved without a key stay readable. Another key store has
 * to be installed before the key is first asked for.
 */
#include "temel/sistem.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "temel/surec_bekcisi.hpp"

extern char** environ;

namespace pelovard::sistem {

namespace {

using cekirdek::hata;
using cekirdek::Sonuc;

constexpr std::string_view etiket_korunmus = "PVM1";
// Marks a secret file as a whole. What follows it is the output of `koru`, so it may be plain or
// begin with "PVM1" in turn.
constexpr std::string_view etiket_gizli = "PVK1";
constexpr std::string_view jeton_oneki = "dp1:";
constexpr std::size_t nonce_boyu = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
// With a 12-byte nonce and this 16-byte authentication tag, a protected form is 4 + 12 + 16 = 32
// bytes longer than its plain text.
constexpr std::size_t etiket_boyu = crypto_aead_chacha20poly1305_ietf_ABYTES;
// Long enough for a keyring daemon that is being started by the bus.
constexpr std::chrono::milliseconds anahtar_bekleme{5000};

constexpr std::string_view metin_anahtar_yok = "Anahtar Zinciri'ne ulaşılamadı";
constexpr std::string_view metin_cozulemedi = "çözülemedi (başka bilgisayardan kopyalanmış olabilir)";

bool basliyor(std::span<const std::uint8_t> veri, std::string_view etiket) {
  // The length is compared first so that `memcmp` does not read past the end of short or empty
  // data.
  return veri.size() >= etiket.size() && std::memcmp(veri.data(), etiket.data(), etiket.size()) == 0;
}

std::span<const std::uint8_t> baytlar(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool sodyum_hazir() {
  // A static local is initialised once even with several threads. `sodium_init` returns 1 when the
  // library was already set up, so only negative values are failures.
  static const bool hazir = sodium_init() >= 0;
  return hazir;
}

std::optional<VeriAnahtari> hex_anahtar(std::string_view metin) {
  const auto bas = metin.find_first_not_of(" \t\r\n\v\f");
  if (bas == std::string_view::npos) return std::nullopt;
  metin = metin.substr(bas, metin.find_last_not_of(" \t\r\n\v\f") - bas + 1);
  // Exactly 64 digits lets the loop below take two per byte without checking for a short tail.
  if (metin.size() != 64) return std::nullopt;
  VeriAnahtari k{};
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned deger = 0;
    for (char c : metin.substr(2 * i, 2)) {
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
      // The first digit moves up by 16 when the second arrives: "3f" gives 3, then 3 * 16 + 15 =
      // 63.
      deger = deger * 16 + d;
    }
    k[i] = static_cast<std::uint8_t>(deger);
  }
  return k;
}

// `bir_kez` lets one thread work out the key while others wait. `m` guards `depo` and
// `hesaplandi`, which the installer touches too. `anahtar` is written inside the `call_once` and
// read after it, so it needs no lock.
struct AnahtarHucresi {
  std::once_flag bir_kez;
  std::mutex m;
  std::unique_ptr<platform::AnahtarDeposu> depo;
  bool hesaplandi = false;
  std::optional<VeriAnahtari> anahtar;
};

AnahtarHucresi& hucre() {
  static AnahtarHucresi h;
  return h;
}

// The secret files the migration protects: the permanent password and the address
// book's two stores.
constexpr std::string_view goc_dosyalari[] = {"kalici-sifre.bin", "defter-anahtarlari.bin", "kayitli-sifreler.bin"};

}  // namespace

std::filesystem::path veri_klasoru() {
  std::filesystem::path taban;
  // A relative XDG_DATA_HOME is ignored, because it would move the data with the working
  // directory.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] == '/') {
    taban = x;
  } else if (const char* ev = std::getenv("HOME"); ev && *ev) {
    taban = std::filesystem::path(ev) / ".local" / "share";
  } else {
    taban = ".";
  }
  auto klasor = taban / "PeloVard";
  (void)cekirdek::disk::ozel_klasor(klasor);
  return klasor;
}

std::optional<VeriAnahtari> anahtar_bul(platform::AnahtarDeposu& depo) {
  const auto okuma = depo.oku(anahtar_servisi, anahtar_hesabi);
  // A new key is made only when the store answers that it has none. On a store error the old key
  // may still exist, and replacing it would make the secrets already saved unreadable. For the
  // same reason an entry that is not 64 hex digits gives no key instead of being overwritten.
  switch (okuma.durum) {
    case platform::AnahtarDeposu::Durum::var:
      return hex_anahtar(okuma.metin);
    case platform::AnahtarDeposu::Durum::yok: {
      if (!sodyum_hazir()) return std::nullopt;
      VeriAnahtari k;
      randombytes_buf(k.data(), k.size());
      std::string hex(64, '0');
      static constexpr char rakam[] = "0123456789abcdef";
      for (std::size_t i = 0; i < 32; ++i) {
        // High half first, as `hex_anahtar` reads it: 0xA7 becomes "a7".
        hex[2 * i] = rakam[k[i] >> 4];
        hex[2 * i + 1] = rakam[k[i] & 15];
      }
      // A key that could not be stored is dropped: data encrypted with it could not be read by the
      // next process.
      if (!depo.yaz(anahtar_servisi, anahtar_hesabi, hex)) return std::nullopt;
      return k;
    }
    case platform::AnahtarDeposu::Durum::hata:
      break;
  }
  return std::nullopt;
}

const std::optional<VeriAnahtari>& veri_anahtari() {
  auto& h = hucre();
  std::call_once(h.bir_kez, [&h] {
    std::unique_ptr<platform::AnahtarDeposu> depo;
    {
      std::lock_guard k(h.m);
      // Set under the same lock that takes the store, so an installer running at this moment
      // either has its store used or gets false. The lock is released before the store is queried,
      // which may take seconds.
      h.hesaplandi = true;
      depo = std::move(h.depo);
    }
    if (!depo) depo = platform::gizli_servis(anahtar_bekleme);
    h.anahtar = anahtar_bul(*depo);
  });
  // A missing key is remembered as well: a keyring that appears later is not noticed until the
  // process restarts.
  return h.anahtar;
}

bool anahtar_deposu_kur(std::unique_ptr<platform::AnahtarDeposu> depo) {
  auto& h = hucre();
  std::lock_guard k(h.m);
  if (h.hesaplandi) return false;
  h.depo = std::move(depo);
  return true;
}

Sonuc<Baytlar> koru(std::span<const std::uint8_t> veri) {
  const auto& anahtar = veri_anahtari();
  // Without a key the bytes come back unchanged and untagged. This counts as success, so callers
  // that must know look for the tag.
  if (!anahtar) return Baytlar(veri.begin(), veri.end());
  if (!sodyum_hazir()) return hata("şifrelenemedi");
  // Layout: tag, nonce, ciphertext, authentication tag. A 10-byte secret takes 4 + 12 + 10 + 16 =
  // 42 bytes.
  Baytlar cikti(etiket_korunmus.size() + nonce_boyu + veri.size() + etiket_boyu);
  std::memcpy(cikti.data(), etiket_korunmus.data(), etiket_korunmus.size());
  std::uint8_t* nonce = cikti.data() + etiket_korunmus.size();
  // A fresh nonce for each encryption is essential, since repeating one under the same key breaks
  // this cipher. It also means that equal secrets give different bytes.
  randombytes_buf(nonce, nonce_boyu);
  unsigned long long uzunluk = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(nonce + nonce_boyu, &uzunluk, veri.data(), veri.size(), nullptr, 0,
                                                nullptr, nonce, anahtar->data()) != 0) {
    return hata("şifrelenemedi");
  }
  return cikti;
}

Sonuc<Baytlar> coz(std::span<const std::uint8_t> veri) {
  // Untagged data is plain and is returned as it is, with no need for a key.
  if (!basliyor(veri, etiket_korunmus)) return Baytlar(veri.begin(), veri.end());
  const auto& anahtar = veri_anahtari();
  if (!anahtar) return hata("{}", metin_anahtar_yok);
  // Has to come before the `subspan` calls, which are undefined for offsets beyond the end.
  if (veri.size() < etiket_korunmus.size() + nonce_boyu) return hata("bozuk veri");
  const auto nonce = veri.subspan(etiket_korunmus.size(), nonce_boyu);
  const auto sifreli = veri.subspan(etiket_korunmus.size() + nonce_boyu);
  // Without this size check the subtraction below would wrap round to a huge buffer size.
  if (sifreli.size() < etiket_boyu || !sodyum_hazir()) return hata("{}", metin_cozulemedi);
  Baytlar acik(sifreli.size() - etiket_boyu);
  unsigned long long uzunluk = 0;
  // Decryption also authenticates, so a different key and a changed byte both end here, with no
  // plain text returned.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(acik.data(), &uzunluk, nullptr, sifreli.data(), sifreli.size(), nullptr,
                                                0, nonce.data(), anahtar->data()) != 0) {
    return hata("{}", metin_cozulemedi);
  }
  return acik;
}

// Has three outcomes: an error, success with no value when the file does not exist, and the
// content, which may be empty. Callers therefore test both layers.
Sonuc<std::optional<Baytlar>> dosya_oku(const std::filesystem::path& yol) {
  const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<Baytlar>{};
    return hata("{} okunamadı: {}", yol.filename().string(), std::strerror(errno));
  }
  Baytlar icerik;
  std::uint8_t tampon[16384];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because `close` may change `errno` before the message is built.
      const int kod = errno;
      ::close(fd);
      return hata("{} okunamadı: {}", yol.filename().string(), std::strerror(kod));
    }
    icerik.insert(icerik.end(), tampon, tampon + n);
  }
  ::close(fd);
  return std::optional<Baytlar>(std::move(icerik));
}

Sonuc<void> gizli_yaz(const std::filesystem::path& yol, std::span<const std::uint8_t> veri) {
  auto korunmus = koru(veri);
  if (!korunmus) return hata(korunmus.error());
  Baytlar icerik(etiket_gizli.begin(), etiket_gizli.end());
  icerik.insert(icerik.end(), korunmus->begin(), korunmus->end());
  return cekirdek::disk::atomik_yaz(yol, icerik, cekirdek::disk::kip_gizli);
}

Sonuc<std::optional<GizliIcerik>> gizli_oku(const std::filesystem::path& yol) {
  auto dosya = dosya_oku(yol);
  if (!dosya) return hata(dosya.error());
  if (!*dosya) return std::optional<GizliIcerik>{};
  const Baytlar& icerik = **dosya;
  // A file without the outer tag is an older plain one. It is returned whole, with the flag set to
  // tell the caller that its stored form is out of date.
  if (!basliyor(icerik, etiket_gizli)) return std::optional<GizliIcerik>(GizliIcerik{icerik, true});
  const auto govde = std::span(icerik).subspan(etiket_gizli.size());
  auto acik = coz(govde);
  if (!acik) return hata("{} okunamadı: {}", yol.filename().string(), acik.error().mesaj);
  const bool korunmus = basliyor(govde, etiket_korunmus);
  // For a tagged file the flag is set only if the body is plain although a key exists now, so that
  // writing it again would encrypt it.
  return std::optional<GizliIcerik>(GizliIcerik{std::move(*acik), !korunmus && veri_anahtari().has_value()});
}

void duz_sirlari_koru() {
  const auto klasor = veri_klasoru();
  for (const auto ad : goc_dosyalari) {
    const auto yol = klasor / ad;
    auto dosya = dosya_oku(yol);
    if (!dosya || !*dosya) continue;
    // Plain secrets are still kept private while no key exists.
    ::chmod(yol.c_str(), cekirdek::disk::kip_gizli);
    // Skipping tagged files makes a repeated run harmless. The key is asked for only once a plain
    // file has been found, so a start with nothing to migrate does not wait for the keyring here.
    if (basliyor(**dosya, etiket_korunmus) || !veri_anahtari()) continue;
    auto korunmus = koru(**dosya);
    if (korunmus) (void)cekirdek::disk::atomik_yaz(yol, *korunmus, cekirdek::disk::kip_gizli);
  }
}

std::optional<std::string> kalici_sifre_oku() {
  auto dosya = dosya_oku(veri_klasoru() / "kalici-sifre.bin");
  if (!dosya || !*dosya) return std::nullopt;
  auto acik = coz(**dosya);
  if (!acik) return std::nullopt;
  std::string metin(acik->begin(), acik->end());
  if (!utf8::is_valid(metin.begin(), metin.end())) return std::nullopt;
  return metin;
}

Sonuc<void> kalici_sifre_kaydet(const std::optional<std::string>& sifre) {
  const auto yol = veri_klasoru() / "kalici-sifre.bin";
  if (!sifre) {
    std::error_code ec;
    std::filesystem::remove(yol, ec);
    return {};
  }
  // Validity is tested first because `utf8::distance` throws on broken text. It counts code
  // points, not bytes: "şifreşif" passes with 8, though it takes 10 bytes.
  if (!utf8::is_valid(sifre->begin(), sifre->end()) || utf8::distance(sifre->begin(), sifre->end()) < 8) {
    return hata("Kalıcı şifre en az 8 karakter olmalı");
  }
  auto korunmus = koru(baytlar(*sifre));
  if (!korunmus) return hata(korunmus.error());
  return cekirdek::disk::atomik_yaz(yol, *korunmus, cekirdek::disk::kip_gizli);
}

std::string jeton_koru(std::string_view jeton) {
  auto korunmus = koru(baytlar(jeton));
  // `koru` also succeeds without a key, so the tag is checked here. A token left plain gets no
  // prefix, and `jeton_coz` then returns it unchanged.
  if (!korunmus || !basliyor(*korunmus, etiket_korunmus) || !sodyum_hazir()) return std::string(jeton);
  std::string b64(sodium_base64_encoded_len(korunmus->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), korunmus->data(), korunmus->size(), sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);  // the terminating zero
  return std::string(jeton_oneki) + b64;
}

std::optional<std::string> jeton_coz(std::string_view metin) {
  if (!metin.starts_with(jeton_oneki)) return std::string(metin);
  if (!sodyum_hazir()) return std::nullopt;
  const auto b64 = metin.substr(jeton_oneki.size());
  // Four characters hold at most three bytes, and the extra 3 cover a partial group: 44 characters
  // reserve 36 bytes and decode to 33 at most.
  Baytlar ham(b64.size() / 4 * 3 + 3);
  std::size_t uzunluk = 0;
  // With no end pointer passed, characters left over after the Base64 text make the call fail.
  if (sodium_base642bin(ham.data(), ham.size(), b64.data(), b64.size(), nullptr, &uzunluk, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  ham.resize(uzunluk);
  // Only a protected form: a "dp1:" token that decodes to plain bytes was not made here.
  if (!basliyor(ham, etiket_korunmus)) return std::nullopt;
  auto acik = coz(ham);
  if (!acik) return std::nullopt;
  std::string jeton(acik->begin(), acik->end());
  if (!utf8::is_valid(jeton.begin(), jeton.end())) return std::nullopt;
  return jeton;
}

Sonuc<void> tarayicida_ac(std::string_view adres) {
  // Only web pages: a link from a peer or a server must not open local files or
  // hand a scheme of its choosing to whatever program the desktop binds to it.
  auto kucuk = [](std::string_view s, std::string_view onek) {
    // Only the address is folded to lower case, so `onek` itself must be given in lower case.
    if (s.size() < onek.size()) return false;
    for (std::size_t i = 0; i < onek.size(); ++i) {
      char c = s[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != onek[i]) return false;
    }
    return true;
  };
  if (!(kucuk(adres, "http://") || kucuk(adres, "https://"))) {
    return hata("Tarayıcı açılamadı: yalnız http ve https adresleri açılır");
  }
  const std::string program = "xdg-open";
  std::string arguman(adres);
  char* argv[] = {const_cast<char*>(program.c_str()), arguman.data(), nullptr};
  pid_t pid = -1;
  // The address is passed as a single argument with no shell in between, so characters such as &
  // or ; in it have no special meaning.
  if (const int r = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); r != 0) {
    return hata("Tarayıcı açılamadı: {}", std::strerror(r));
  }
  // Collected by the process's watcher so that no zombie stays behind.
  (void)arka_plan_bekcisi().izle({pid, {}, {}});
  return {};
}

Sonuc<void> yonetici_olarak_baslat(std::string_view) {
  return hata("Yönetici yetkisi isteme yalnız Windows'ta");
}

Sonuc<void> yonetici_olarak_calistir_bekle(const std::vector<std::string>&) {
  std::error_code ec;
  (void)std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return hata("{}", ec.message());
  return hata("Yalnız Windows'ta");
}

// A variable that is set but empty gives an empty string, not nothing. One that is not valid UTF-8
// is treated as unset.
std::optional<std::string> ortam(const char* ad) {
  const char* d = std::getenv(ad);
  if (!d) return std::nullopt;
  const std::string_view s(d);
  if (!utf8::is_valid(s.begin(), s.end())) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> test_kapisi(const char* ad) {
#ifdef PV_TEST_KAPILARI
  // The variable is consulted only in builds that define the macro; elsewhere the answer is fixed
  // at nothing.
  return ortam(ad);
#else
  (void)ad;
  return std::nullopt;
#endif
}

}  // namespace pelovard::sistem
