// Sign-in through an outside identity provider. The browser runs the provider's flow
// at the account service and comes back to a one-shot listener on 127.0.0.1 with a
// one-time code; the code is exchanged together with a PKCE verifier (S256) that never
// left this process, so a code that another program or page pushes at the listener
// cannot sign anyone in here: the service binds each code to the challenge it was
// issued for.
//
// `hazirla` runs on the caller's thread (it only binds the listener); `bekle` blocks a
// worker thread for up to 300 s and watches a cancel flag shared with the dialog,
// polling every 120 ms. The listener belongs to that one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cekirdek/hata.hpp"
#include "hesap/giris.hpp"
#include "hesap/hesap.hpp"

namespace pelovard::hesap::sosyal {

inline constexpr std::string_view donus_yolu = "/pelovard-giris";
inline constexpr std::chrono::seconds bekleme_siniri{300};
inline constexpr std::chrono::milliseconds yoklama_araligi{120};
// A browser's request head is read into one buffer of this size; longer heads are cut.
inline constexpr std::size_t istek_tamponu = 4096;
inline constexpr std::chrono::seconds istek_suresi{5};
// The longest provider text shown on the result page and handed back, in characters.
inline constexpr std::size_t azami_hata_uzunlugu = 300;

inline constexpr std::string_view zaman_asimi_metni = "Tarayıcıda giriş tamamlanmadı; yeniden deneyin";
inline constexpr std::string_view tamamlanamadi_metni = "Giriş tamamlanamadı";

// The 404 answer to anything but the return path: 64 bytes.
inline constexpr std::string_view bulunamadi_yaniti =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// A listening TCP socket; closed when the owner goes.
class Dinleyici {
 public:
  Dinleyici() = default;
  explicit Dinleyici(int fd) : fd_(fd) {}
  Dinleyici(Dinleyici&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Dinleyici& operator=(Dinleyici&& o) noexcept;
  Dinleyici(const Dinleyici&) = delete;
  Dinleyici& operator=(const Dinleyici&) = delete;
  ~Dinleyici();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Hazirlik {
  Dinleyici dinleyici;      // 127.0.0.1, a port the system chose, non-blocking
  std::string dogrulayici;  // PKCE verifier: 32 random bytes, base64url without "="
  std::string adres;        // the start address to open in the browser
  std::uint16_t port = 0;
};

// Binds the listener and builds the start address for provider `saglayici`.
cekirdek::Sonuc<Hazirlik> hazirla(std::string_view saglayici);

using IptalBayragi = std::shared_ptr<std::atomic<bool>>;

// Waits for the browser's return, answers it with a result page and exchanges the
// code. An error with an empty text means cancelled (in the program or in the
// browser). The listener is closed on every way out.
cekirdek::Sonuc<hesap::Hesap> bekle(Hazirlik hazirlik, IptalBayragi iptal, const hesap::Cihaz& cihaz);

// "&", "<", ">" and the double quote as HTML entities; nothing else.
std::string html_kacis(std::string_view metin);

enum class Sayfa { basarili, basarisiz, iptal };
// The whole HTTP answer with the result page; `hata` is the paragraph of a failure.
std::string sonuc_yaniti(Sayfa sayfa, std::string_view hata = {});

// What the browser's request line says, for a target that starts with the return
// path and "?": `kod` and `hata`, each decoded, first occurrence counting.
struct Donus {
  std::optional<std::string> kod;
  std::optional<std::string> hata;
};
// Nothing when the request line is not a return (the listener then answers 404).
std::optional<Donus> donus_oku(std::string_view istek_basi);

// A query value: "+" is a space, "%" and two hex digits that byte, any other "%"
// stays; invalid UTF-8 becomes U+FFFD.
std::string deger_coz(std::string_view deger);

namespace detay {
// `bekle` with another limit than 300 s (tests).
cekirdek::Sonuc<hesap::Hesap> bekle(Hazirlik hazirlik, IptalBayragi iptal, const hesap::Cihaz& cihaz,
                                    std::chrono::steady_clock::duration sinir);
}  // namespace detay

}  // namespace pelovard::hesap::sosyal

namespace pelovard::hesap {

// The start address and the verifier: "{api}/auth/sosyal/{saglayici}/baslat?koken=
// {koken with ':' as %3A}&cc={S256 challenge}".
std::pair<std::string, std::string> sosyal_istek(std::string_view saglayici, std::string_view koken);

// Exchanges the browser's code with the verifier, then activates this device like a
// password sign-in. A reply that asks for a two-step code reads "Giriş tamamlanamadı".
cekirdek::Sonuc<Hesap> sosyal_takas(std::string_view kod, std::string_view dogrulayici, const Cihaz& cihaz);

}  // namespace pelovard::hesap
