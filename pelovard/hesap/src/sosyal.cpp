/*
 * Signs a user in through an outside provider with the help of the browser. hazirla opens a
 * listener on the loopback address and builds the address to visit, which carries the listener's
 * port and a digest of a random verifier. bekle then polls the listener until the browser comes
 * back with a code, an error or neither, answers it with a small page, and trades the code
 * together with the verifier for an account. hazirla must run before the browser is opened, and
 * its result is used up by one bekle.
 */
#include "hesap/sosyal.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include <sodium.h>
#include <utf8.h>

namespace pelovard::hesap::sosyal {

namespace {

// Copied into a string at once, because strerror may reuse its buffer.
std::string sistem_hatasi(int e) { return std::strerror(e); }

std::string base64url(std::span<const std::uint8_t> veri) {
  // The computed length includes the terminating zero that sodium writes; the resize below removes
  // it. 32 bytes need 44 characters here and leave 43.
  std::string s(sodium_base64_encoded_len(veri.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(s.data(), s.size(), veri.data(), veri.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Gives -1 for a character that is not a hex digit; deger_coz tests for that before it combines
// two digits.
int hex_degeri(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool bosluk(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The provider's text as it may be shown and handed back: no control characters, and
// no longer than a page paragraph should be.
std::string gosterilebilir(std::string_view metin) {
  std::string s;
  auto it = metin.begin();
  std::size_t n = 0;
  while (it != metin.end()) {
    // Counts code points, not bytes, so a character is not cut in half. Text already shortened
    // here comes out the same a second time, which matters because bekle and sonuc_yaniti both
    // apply this.
    if (n == azami_hata_uzunlugu) {
      s += "…";
      break;
    }
    // Throws on invalid UTF-8, so the text must be valid already; deger_coz ensures this for
    // values from the browser.
    const auto kod = utf8::next(it, metin.end());
    if (kod < 0x20 || (kod >= 0x7f && kod < 0xa0)) {
      utf8::append(0xfffd, std::back_inserter(s));
    } else {
      utf8::append(kod, std::back_inserter(s));
    }
    ++n;
  }
  return s;
}

struct Gorunum {
  std::string_view renk;
  std::string_view renk_zemin;  // the same colour with alpha 0x1F
  std::string_view yol;
  std::string_view baslik;
};

constexpr std::string_view tik = "M5 12.5l4.5 4.5L19 7.5";
constexpr std::string_view carpi = "M7 7l10 10M17 7L7 17";

Gorunum gorunum(Sayfa s) {
  switch (s) {
    case Sayfa::basarili:
      return {"#0A8F5E", "#0A8F5E1F", tik, "Giriş yapıldı"};
    case Sayfa::basarisiz:
      return {"#C9281C", "#C9281C1F", carpi, "Giriş tamamlanamadı"};
    case Sayfa::iptal:
      break;
  }
  // Placed after the switch, so that every path returns a value.
  return {"#C9281C", "#C9281C1F", carpi, "Giriş iptal edildi"};
}

// Fills the page template. Braces of the style sheet are doubled because fmt reads single ones as
// fields. Title and paragraph are escaped; the colours and the path go in as they are, so they
// must remain constants from gorunum.
std::string sayfa(Sayfa s, std::string_view paragraf) {
  const auto g = gorunum(s);
  return fmt::format(
      R"(<!DOCTYPE html>
<html lang="tr">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>Pelo Vard</title>
<style>
body{{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#F6F7F9;color:#14171F;font:15px system-ui,-apple-system,"Segoe UI",sans-serif}}
.kart{{box-sizing:border-box;width:100%;max-width:420px;margin:16px;padding:32px 36px;background:#FFFFFF;border:1px solid #E3E6EC;border-radius:16px;box-shadow:0 8px 24px rgba(20,23,31,.08);text-align:center}}
.simge{{width:56px;height:56px;margin:0 auto 16px;border-radius:50%;background:{zemin};display:flex;align-items:center;justify-content:center}}
h1{{font-size:21px;margin:0 0 8px}}
p{{margin:0 0 24px;color:#475467;line-height:1.5}}
.marka{{font-weight:700;color:#2F5BEA}}
@media (prefers-color-scheme: dark){{body{{background:#0B0D12;color:#ECEEF3}}.kart{{background:#12151C;border-color:#232833;box-shadow:0 8px 24px rgba(0,0,0,.4)}}p{{color:#B4BBCA}}}}
</style>
</head>
<body>
<div class="kart">
<div class="simge"><svg width="28" height="28" viewBox="0 0 24 24" fill="none" stroke="{renk}" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"><path d="{yol}"/></svg></div>
<h1>{baslik}</h1>
<p>{paragraf}</p>
<div class="marka">pelo Vard</div>
</div>
</body>
</html>
)",
      fmt::arg("zemin", g.renk_zemin), fmt::arg("renk", g.renk), fmt::arg("yol", g.yol),
      fmt::arg("baslik", html_kacis(g.baslik)), fmt::arg("paragraf", html_kacis(paragraf)));
}

void hepsini_gonder(int fd, std::string_view veri) {
  while (!veri.empty()) {
    // MSG_NOSIGNAL makes a closed connection an error return; without it SIGPIPE could end the
    // process. send may take part of the data, hence the loop.
    const auto n = ::send(fd, veri.data(), veri.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away: nothing more to tell it
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Owns one accepted connection and closes it at the end of its scope, on each way out of the wait
// loop. Copying is disabled because two owners would close the same descriptor twice.
class Soket {
 public:
  explicit Soket(int fd) : fd_(fd) {}
  Soket(const Soket&) = delete;
  Soket& operator=(const Soket&) = delete;
  ~Soket() { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The request head: until CR LF CR LF, the peer's close, a failed read (the time-out
// included) or a full buffer; what arrived is used.
std::string istek_basi_oku(int fd) {
  std::string tampon(istek_tamponu, '\0');
  std::size_t dolu = 0;
  while (dolu < tampon.size()) {
    const auto n = ::recv(fd, tampon.data() + dolu, tampon.size() - dolu, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    dolu += static_cast<std::size_t>(n);
    // Searches everything received so far, not just the new bytes, since the blank line may be
    // split between two reads.
    if (std::string_view(tampon.data(), dolu).find("\r\n\r\n") != std::string_view::npos) break;
  }
  tampon.resize(dolu);
  return tampon;
}

}  // namespace

Dinleyici& Dinleyici::operator=(Dinleyici&& o) noexcept {
  // Without this test, assigning an object to itself would close the descriptor it is meant to
  // keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    // The source is left with -1, which its destructor skips, so the descriptor has one owner.
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

Dinleyici::~Dinleyici() {
  if (fd_ >= 0) ::close(fd_);
}

std::string html_kacis(std::string_view metin) {
  std::string s;
  s.reserve(metin.size());
  // Working byte by byte is fine for UTF-8: the bytes of a multi-byte character are 0x80 or above
  // and cannot match these cases.
  for (const char c : metin) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// The three outcomes share status 200; they differ in the page. The hata text is used for
// basarisiz alone.
std::string sonuc_yaniti(Sayfa s, std::string_view hata) {
  std::string paragraf;
  switch (s) {
    case Sayfa::basarili: paragraf = "Pelo Vard uygulamasına dönebilirsiniz; bu sekmeyi kapatabilirsiniz."; break;
    case Sayfa::basarisiz: paragraf = gosterilebilir(hata); break;
    case Sayfa::iptal: paragraf = "Pelo Vard uygulamasına dönüp yeniden deneyebilirsiniz."; break;
  }
  const auto govde = sayfa(s, paragraf);
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n\r\n{}",
      govde.size(), govde);
}

std::string deger_coz(std::string_view deger) {
  // Bytes are collected first and checked as UTF-8 at the end, because one character can span
  // several escapes: "%C5%9F" is "ş".
  std::string baytlar;
  for (std::size_t i = 0; i < deger.size(); ++i) {
    const char c = deger[i];
    if (c == '+') {
      baytlar += ' ';
    } else if (c == '%' && i + 2 < deger.size() && hex_degeri(deger[i + 1]) >= 0 && hex_degeri(deger[i + 2]) >= 0) {
      baytlar += static_cast<char>(hex_degeri(deger[i + 1]) * 16 + hex_degeri(deger[i + 2]));
      i += 2;
    } else {
      // An incomplete or malformed escape lands here and stays as written: "%4" remains "%4".
      baytlar += c;
    }
  }
  return utf8::replace_invalid(baytlar);
}

// No value means that the request was for something else. A Donus with both members empty means
// that the browser came back without a code or an error, which bekle treats as a cancellation.
std::optional<Donus> donus_oku(std::string_view istek_basi) {
  // The views below point into this copy; deger_coz makes new strings, so nothing in the result
  // refers to it after return.
  const std::string metin = utf8::replace_invalid(std::string(istek_basi));
  std::string_view satir(metin);
  satir = satir.substr(0, std::min(satir.find('\n'), satir.size()));
  if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
  // Method, then target; any method is taken.
  std::size_t i = 0;
  while (i < satir.size() && bosluk(satir[i])) ++i;
  while (i < satir.size() && !bosluk(satir[i])) ++i;
  while (i < satir.size() && bosluk(satir[i])) ++i;
  std::size_t son = i;
  while (son < satir.size() && !bosluk(satir[son])) ++son;
  const std::string_view hedef = satir.substr(i, son - i);
  // The '?' is part of the match, so the bare path without a query is not taken as a return.
  const std::string onek = std::string(donus_yolu) + "?";
  if (!hedef.starts_with(onek)) return std::nullopt;

  Donus d;
  std::string_view sorgu = hedef.substr(onek.size());
  while (true) {
    const auto amp = sorgu.find('&');
    const std::string_view parca = sorgu.substr(0, amp);
    if (const auto esit = parca.find('='); esit != std::string_view::npos) {
      const auto anahtar = parca.substr(0, esit);
      const auto deger = parca.substr(esit + 1);
      // The first occurrence wins, even if its value is empty; later repeats are ignored.
      if (anahtar == "kod" && !d.kod) d.kod = deger_coz(deger);
      if (anahtar == "hata" && !d.hata) d.hata = deger_coz(deger);
    }
    if (amp == std::string_view::npos) break;
    sorgu.remove_prefix(amp + 1);
  }
  return d;
}

cekirdek::Sonuc<Hazirlik> hazirla(std::string_view saglayici) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return cekirdek::hata("Giriş hazırlanamadı: {}", sistem_hatasi(errno));
  // Takes ownership at once, so the error returns below close the socket.
  Dinleyici d(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Loopback only: other machines cannot connect to this port.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname below reads back which.
  a.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
    return cekirdek::hata("Giriş hazırlanamadı: {}", sistem_hatasi(errno));
  socklen_t uzunluk = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &uzunluk) != 0) return cekirdek::hata("{}", sistem_hatasi(errno));
  // With a non-blocking listener accept4 returns at once, so bekle can look at the cancel flag and
  // the time limit between attempts.
  const int bayrak = ::fcntl(fd, F_GETFL);
  if (bayrak < 0 || ::fcntl(fd, F_SETFL, bayrak | O_NONBLOCK) != 0) return cekirdek::hata("{}", sistem_hatasi(errno));
  const std::uint16_t port = ntohs(a.sin_port);
  // The port travels inside the address, which is why the socket has to be bound before this call.
  auto [adres, dogrulayici] = hesap::sosyal_istek(saglayici, fmt::format("uygulama:{}", port));
  return Hazirlik{std::move(d), std::move(dogrulayici), std::move(adres), port};
}

cekirdek::Sonuc<hesap::Hesap> bekle(Hazirlik hazirlik, IptalBayragi iptal, const hesap::Cihaz& cihaz) {
  return detay::bekle(std::move(hazirlik), std::move(iptal), cihaz, bekleme_siniri);
}

cekirdek::Sonuc<hesap::Hesap> detay::bekle(Hazirlik hazirlik, IptalBayragi iptal, const hesap::Cihaz& cihaz,
                                          std::chrono::steady_clock::duration sinir) {
  // The steady clock is not affected when the system time is changed during the wait.
  const auto baslangic = std::chrono::steady_clock::now();
  // Owned here so that every way out closes it.
  const Dinleyici dinleyici = std::move(hazirlik.dinleyici);
  // A null flag means that the wait cannot be cancelled from outside.
  const auto iptal_mi = [&] { return iptal && iptal->load(); };
  // Cancellation is reported as an error with an empty message, here and below, which lets a
  // caller tell it from a failure worth showing.
  if (iptal_mi()) return cekirdek::hata("");
  for (;;) {
    if (std::chrono::steady_clock::now() - baslangic > sinir) return cekirdek::hata("{}", zaman_asimi_metni);
    const int fd = ::accept4(dinleyici.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Saved first, since later calls may overwrite errno.
      const int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
        std::this_thread::sleep_for(yoklama_araligi);
      } else if (e == ECONNABORTED) {
        // A browser that gave up before we took its connection: go on waiting.
      } else {
        return cekirdek::hata("{}", sistem_hatasi(e));
      }
      if (iptal_mi()) return cekirdek::hata("");
      continue;
    }
    const Soket soket(fd);
    // Accepted sockets inherit nothing from the listener here, but be explicit: blocking,
    // and bounded both ways so that a stalled browser cannot hold the wait.
    const int bayrak = ::fcntl(fd, F_GETFL);
    if (bayrak >= 0) (void)::fcntl(fd, F_SETFL, bayrak & ~O_NONBLOCK);
    timeval tv{static_cast<time_t>(istek_suresi.count()), 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    const auto donus = donus_oku(istek_basi_oku(fd));
    // Browsers also ask for other things, such as an icon; these get the not-found reply and the
    // wait goes on.
    if (!donus) {
      hepsini_gonder(fd, bulunamadi_yaniti);
      if (iptal_mi()) return cekirdek::hata("");
      continue;
    }
    // A code takes precedence if an error arrived as well. Empty values count as absent.
    if (donus->kod && !donus->kod->empty()) {
      hepsini_gonder(fd, sonuc_yaniti(Sayfa::basarili));
      return hesap::sosyal_takas(*donus->kod, hazirlik.dogrulayici, cihaz);
    }
    if (donus->hata && !donus->hata->empty()) {
      // The cleaned text is both shown on the page and returned, so the user sees the same message
      // in both places.
      const auto metin = gosterilebilir(*donus->hata);
      hepsini_gonder(fd, sonuc_yaniti(Sayfa::basarisiz, metin));
      return cekirdek::hata("{}", metin);
    }
    hepsini_gonder(fd, sonuc_yaniti(Sayfa::iptal));
    return cekirdek::hata("");
  }
}

}  // namespace pelovard::hesap::sosyal

namespace pelovard::hesap {

// Returns the address to open and the verifier that belongs to it. The address holds just the
// digest cc; the verifier stays with the caller until sosyal_takas sends it, which ties the code
// to the program that asked for it.
std::pair<std::string, std::string> sosyal_istek(std::string_view saglayici, std::string_view koken) {
  std::array<std::uint8_t, 32> rastgele{};
  randombytes_buf(rastgele.data(), rastgele.size());
  std::string dogrulayici = sosyal::base64url(rastgele);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> ozet{};
  // The digest covers the 43 characters of the encoded verifier, not the 32 random bytes, because
  // that text is what is sent later.
  crypto_hash_sha256(ozet.data(), reinterpret_cast<const unsigned char*>(dogrulayici.data()), dogrulayici.size());
  const std::string cc = sosyal::base64url(ozet);
  std::string k;
  for (const char c : koken) {
    // Only the colon is escaped: "uygulama:5000" becomes "uygulama%3A5000". Other reserved
    // characters pass unchanged, so koken must not contain them.
    if (c == ':') k += "%3A";
    else k += c;
  }
  return {fmt::format("{}/auth/sosyal/{}/baslat?koken={}&cc={}", api_adresi(), saglayici, k, cc),
          std::move(dogrulayici)};
}

cekirdek::Sonuc<Hesap> sosyal_takas(std::string_view kod, std::string_view dogrulayici, const Cihaz& cihaz) {
  const json::Deger govde = {{"kod", std::string(kod)}, {"dogrulayici", std::string(dogrulayici)}};
  // Sent without device headers: the code and the verifier are the credentials of this request.
  auto yanit = json_istek("POST", "/auth/sosyal/takas", {}, &govde);
  if (!yanit) return cekirdek::hata(yanit.error());
  auto adim = giris_yaniti(*yanit, cihaz);
  if (!adim) return cekirdek::hata(adim.error());
  // Only a finished sign-in gives an account; if the service asks for a further step, this path
  // ends with an error.
  if (auto* tamam = std::get_if<GirisAdimi::Tamam>(&adim->adim)) return std::move(tamam->hesap);
  return cekirdek::hata("{}", sosyal::tamamlanamadi_metni);
}

}  // namespace pelovard::hesap
