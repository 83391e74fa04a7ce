/*
 * Builds a named script as a list of steps, each an input event or a pause, and plays the list
 * into a session's input queue. `adimlar` makes the opening script and `kapanis_adimlari` the one
 * that tidies up after it; both collect their steps in a `Yazici`. `oynat` then walks the list in
 * order, sleeping at pauses and sending the rest, so all timing lies in the list itself.
 * `tikla_coz` turns the click option's text into a position.
 */
#include "goruntuleyici/betik.hpp"

#include <charconv>
#include <cmath>

#include <utf8.h>

namespace pelovard::goruntuleyici::betik {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using cekirdek::mesaj::Girdi;
using G = cekirdek::mesaj::GirdiTurleri;

namespace {

// Set-1 scan codes of the keys the scripts press.
namespace tus {
constexpr std::uint16_t esc = 0x01, q = 0x10, r = 0x13, enter = 0x1C, ctrl = 0x1D, alt = 0x38, bosluk = 0x39,
                        end = 0x4F, windows = 0x5B;
// `adimlar` walks these as bare pointers and reads exactly two codes from each, so every group
// must keep two entries.
constexpr std::uint16_t p_sagi[] = {0x1A, 0x1B}, l_sagi[] = {0x27, 0x28}, m_sagi[] = {0x33, 0x34};
}  // namespace tus

// `genis` marks an extended key and changes which key a code means: 0x38 is the left Alt without
// it and the right Alt (AltGr) with it. A release must carry the same flag as its press.
Girdi bas(std::uint16_t kod, bool genis = false) { return Girdi(G::Tus{kod, genis, true}); }
Girdi birak(std::uint16_t kod, bool genis = false) { return Girdi(G::Tus{kod, genis, false}); }

class Yazici {
 public:
  Yazici& olay(Girdi g) {
    a_.emplace_back(std::move(g));
    return *this;
  }
  Yazici& bekle(cekirdek::Sure s) {
    a_.emplace_back(s);
    return *this;
  }
  Yazici& windows_r() {
    // The Windows key goes down first and up last, so R arrives as part of the shortcut and not as
    // a typed letter.
    return olay(bas(tus::windows, true)).olay(bas(tus::r)).olay(birak(tus::r)).olay(birak(tus::windows, true));
  }
  Yazici& enter() { return olay(bas(tus::enter)).olay(birak(tus::enter)); }
  Yazici& ctrl_end() {
    return olay(bas(tus::ctrl)).olay(bas(tus::end, true)).olay(birak(tus::end, true)).olay(birak(tus::ctrl));
  }
  Yazici& esc() { return olay(bas(tus::esc)).olay(birak(tus::esc)); }
  // One character event per scalar value, each followed by `ara` when it is not 0.
  Yazici& yaz(std::string_view metin, cekirdek::Sure ara = {}) {
    // `utf8::next` moves `it` past a whole sequence, hence no increment here: the two bytes of "İ"
    // give one event. It throws on malformed UTF-8.
    for (auto it = metin.begin(); it != metin.end();) {
      olay(Girdi(G::Karakter{static_cast<char32_t>(utf8::next(it, metin.end()))}));
      if (ara != cekirdek::Sure{}) bekle(ara);
    }
    return *this;
  }
  // Empties the writer, so it must be the last call on it.
  std::vector<Adim> al() { return std::move(a_); }

 private:
  std::vector<Adim> a_;
};

std::optional<double> sayi(std::string_view s) {
  // The standard decimal syntax: an optional sign, inf and nan included, nothing around.
  std::string_view g = s;
  // `from_chars` knows no leading "+", so one is removed here. A second sign is refused, or "+-1"
  // would pass as -1.
  if (!g.empty() && g.front() == '+') {
    g.remove_prefix(1);
    if (!g.empty() && (g.front() == '+' || g.front() == '-')) return std::nullopt;
  }
  if (g.empty()) return std::nullopt;
  double d = 0;
  const auto [son, hata] = std::from_chars(g.data(), g.data() + g.size(), d);
  // `from_chars` stops at the first character it can't use, so "0.5x" is caught by the end check
  // and "1e999" by the error code.
  if (hata != std::errc{} || son != g.data() + g.size()) return std::nullopt;
  return d;
}

// Maps a fraction of the screen to 0..65535, rounding down: 0.5 gives 32767. Values outside are
// clamped before the cast, which would be undefined for them; NaN needs its own test because it
// fails every comparison.
std::uint16_t konum(double oran) {
  const double v = oran * 65535.0;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 65535.0) return 65535;
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// "0.5,0.25" gives (32767, 16383). The split is at the first comma, so a third number ends up in
// the second part and is refused, as is a space after the comma.
std::optional<std::pair<std::uint16_t, std::uint16_t>> tikla_coz(std::string_view deger) {
  const auto virgul = deger.find(',');
  if (virgul == std::string_view::npos) return std::nullopt;
  const auto x = sayi(deger.substr(0, virgul));
  const auto y = sayi(deger.substr(virgul + 1));
  if (!x || !y) return std::nullopt;
  return std::pair(konum(*x), konum(*y));
}

std::vector<Adim> adimlar(std::optional<std::string_view> ad, const Argumanlar& args) {
  Yazici y;
  if (ad == "calistir") {
    y.windows_r().bekle(1200ms).yaz("Pelo Vard: İıĞğŞşÇçÖöÜü @ \\ € ~ ABC def XYZ").bekle(2500ms);
  } else if (ad == "yok") {
    y.bekle(2500ms);
  } else if (ad == "hiz") {
    const auto tikla = arg(args, "--tikla");
    if (const auto yer = tikla ? tikla_coz(*tikla) : std::nullopt) {
      y.olay(Girdi(G::FareKonum{yer->first, yer->second}))
          .bekle(100ms)
          .olay(Girdi(G::FareTus{0, true}))
          .olay(Girdi(G::FareTus{0, false}))
          .bekle(400ms)
          .ctrl_end()
          .bekle(300ms);
    }
    // The same line twice: 21 characters without a pause, then 20 characters 15 ms apart, about
    // 300 ms.
    for (const auto& [etiket, ara] : {std::pair{"arasiz", 0ms}, std::pair{"yavas", 15ms}}) {
      y.enter().yaz(std::string(etiket) + ": Pelo Vard tus", ara).bekle(500ms);
    }
    y.bekle(2s);
  } else {
    // The pauses give the Run box and then Notepad time to open; keys sent earlier would go to
    // whatever has the focus.
    y.windows_r().bekle(1200ms).yaz("notepad").enter().bekle(2500ms);
    y.yaz("Pelo Vard karakter: İıĞğŞşÇçÖöÜü @ \\ € ~", 15ms).enter();
    y.yaz("Pelo Vard tus: ");
    // These go out as scan codes, which name places on the keyboard, so the letters that appear
    // depend on the layout in use.
    for (const auto* grup : {tus::p_sagi, tus::l_sagi, tus::m_sagi}) {
      for (int i = 0; i < 2; ++i) y.olay(bas(grup[i])).bekle(15ms).olay(birak(grup[i])).bekle(15ms);
    }
    // A space, then AltGr+Q. The elements of a braced list are const, so `g` is a copy that can be
    // moved from.
    for (auto g : {bas(tus::bosluk), birak(tus::bosluk), bas(tus::alt, true), bas(tus::q), birak(tus::q),
                   birak(tus::alt, true)}) {
      y.olay(std::move(g)).bekle(15ms);
    }
    y.bekle(2500ms);
  }
  return y.al();
}

std::vector<Adim> kapanis_adimlari(std::optional<std::string_view> ad) {
  Yazici y;
  // `calistir` leaves its text in the Run box without pressing Enter, and Esc closes that box. For
  // other names the list is empty and `oynat` succeeds at once.
  if (ad == "calistir") y.esc().bekle(300ms);
  return y.al();
}

// Owns the steps but only refers to the queue, which must outlive the whole playback. The first
// failed send ends it and the remaining steps are dropped.
asio::awaitable<cekirdek::Sonuc<void>> oynat(std::vector<Adim> adimlar,
                                             cekirdek::asenkron::Gonderici<Girdi>& girdi) {
  for (auto& a : adimlar) {
    if (auto* s = std::get_if<cekirdek::Sure>(&a)) {
      co_await cekirdek::asenkron::uyu(*s);
      continue;
    }
    auto g = std::move(std::get<Girdi>(a));
    if (!co_await girdi.gonder(std::move(g))) co_return cekirdek::hata("oturum kapandı; girdi gönderilemedi");
  }
  co_return cekirdek::Sonuc<void>{};
}

asio::awaitable<cekirdek::Sonuc<void>> betik_oynat(std::optional<std::string_view> ad, const Argumanlar& args,
                                                   cekirdek::asenkron::Gonderici<Girdi>& girdi) {
  auto a = adimlar(ad, args);
  co_return co_await oynat(std::move(a), girdi);
}

asio::awaitable<cekirdek::Sonuc<void>> betik_kapat(std::optional<std::string_view> ad,
                                                   cekirdek::asenkron::Gonderici<Girdi>& girdi) {
  auto a = kapanis_adimlari(ad);
  co_return co_await oynat(std::move(a), girdi);
}

}  // namespace pelovard::goruntuleyici::betik
