// XTest as the target of the input applier, and the keyboard layout query.
#include "platform/x11_girdi.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace platform::x11 {

namespace {

namespace girdi = cekirdek::girdi;
using cekirdek::Zaman;

// Deleter for memory Xlib hands out; unique_ptr skips it on null, so XFree never gets a null
// pointer from here.
struct XSil {
  void operator()(void* p) const { XFree(p); }
};

// Spare key codes lent to characters, and how long one stays lent after its last use.
constexpr std::size_t yuva_sayisi = 8;
constexpr auto yuva_bosta_suresi = std::chrono::seconds(2);

// A wheel event from the peer turns into at most this many clicks per axis (a real
// wheel gives a few per event); characters may borrow key codes at most this many times
// a second, as each borrowing rewrites the key map every client of the display reads.
constexpr std::int32_t azami_teker_tiki = 10;
constexpr int saniyede_azami_harita = 50;

// X buttons: 1 left, 2 middle, 3 right, 4/5 wheel up/down, 6/7 wheel left/right.
constexpr unsigned x_dugmesi[3] = {1, 3, 2};

// Rounds to the nearest pixel and holds the result within half of int's range, which leaves `git`
// room to add a monitor offset without overflow: 10.6 gives 11, 2e9 gives 1073741823.
int koordinat(double d) {
  return static_cast<int>(std::clamp(std::lround(d), long{INT_MIN / 2}, long{INT_MAX / 2}));
}

// Replays input through XTest over one connection it owns. Characters no plain key can type borrow
// an empty key code from `yuvalar_`, which is handed back when idle or on destruction.
class X11Hedef final : public girdi::GirdiHedefi {
 public:
  X11Hedef(Baglanti b, std::shared_ptr<cekirdek::Saat> saat) : b_(std::move(b)), saat_(std::move(saat)) {
    Display* d = b_.get();
    XDisplayKeycodes(d, &en_az_, &en_cok_);
    const int adet = en_cok_ - en_az_ + 1;
    std::unique_ptr<KeySym, XSil> harita(XGetKeyboardMapping(d, static_cast<KeyCode>(en_az_), adet, &sutun_));
    // With no slots recorded, `karakter` still types what existing keys offer and drops the rest.
    if (!harita || sutun_ <= 0) return;
    // Key codes without any keysym, from the top, where no real key sits.
    for (int k = en_cok_; k >= en_az_ && yuvalar_.size() < yuva_sayisi; --k) {
      // The map is one row of `sutun_` keysyms per key code: with a lowest code of 8 and 7
      // columns, code 10 starts at index 14.
      const KeySym* s = harita.get() + static_cast<std::size_t>(k - en_az_) * sutun_;
      if (std::all_of(s, s + sutun_, [](KeySym x) { return x == NoSymbol; })) {
        // The default time marks a slot as never used, so the least-recently-used choice in
        // `karakter` takes it before one that is lent.
        yuvalar_.push_back({static_cast<KeyCode>(k), NoSymbol, {}});
      }
    }
  }

  // The key map lives in the server and outlasts this connection, so borrowed codes must be
  // emptied while `b_` is still open.
  ~X11Hedef() override {
    for (auto& y : yuvalar_) geri_al(y);
    XSync(b_.get(), False);
  }

  // The origin is reported as 0,0 wherever the primary monitor sits on the root window; `git` adds
  // the real offset back.
  std::optional<cekirdek::yakalama::EkranBilgisi> ana_ekran() override {
    const Monitor m = ana_monitor(b_.get());
    return cekirdek::yakalama::EkranBilgisi{{}, 0, 0, m.genislik, m.yukseklik, true};
  }

  void fare_tasi(girdi::Nokta konum, girdi::FareHareketi, std::uint64_t) override {
    git(konum);
    XFlush(b_.get());
  }

  // Moves first, so that the button event lands at `konum`. Index 1 becomes X button 3, and
  // anything above 2 counts as index 2, X button 2.
  void fare_tus(std::uint8_t dugme, bool basili, girdi::Nokta konum, std::int64_t, std::uint64_t) override {
    git(konum);
    XTestFakeButtonEvent(b_.get(), x_dugmesi[std::min<std::uint8_t>(dugme, 2)], basili, CurrentTime);
    XFlush(b_.get());
  }

  // The sign picks the button and the size the number of clicks: -25 vertically is ten clicks of
  // button 5. Zero picks a button too but clicks it no times. Clamping first also keeps the value
  // in range for `std::abs`.
  void teker(std::int32_t dikey, std::int32_t yatay) override {
    tikla(dikey > 0 ? 4 : 5, std::clamp(dikey, -azami_teker_tiki, azami_teker_tiki));
    tikla(yatay > 0 ? 6 : 7, std::clamp(yatay, -azami_teker_tiki, azami_teker_tiki));
    XFlush(b_.get());
  }

  // `kod` is used as an X key code unchanged; codes outside the server's range are dropped, as the
  // server would refuse them.
  void tus(std::uint8_t kod, bool basili, std::uint64_t) override {
    if (kod < en_az_ || kod > en_cok_) return;
    XTestFakeKeyEvent(b_.get(), kod, basili, CurrentTime);
    XFlush(b_.get());
  }

  void karakter(std::uint32_t keysym) override {
    Display* d = b_.get();
    const auto simdi = saat_->simdi();
    // Done before the search, so a slot idle too long is emptied first and has to be borrowed
    // afresh, even for the same character.
    bostakileri_geri_al(simdi);
    auto bas_birak = [&](KeyCode k) {
      XTestFakeKeyEvent(d, k, True, CurrentTime);
      XTestFakeKeyEvent(d, k, False, CurrentTime);
      // Wait for the server: a client that reads its key map after this sees the
      // borrowed keysym, not the state before the change.
      XSync(d, False);
    };
    // A character already lent a code only has its time renewed; it rewrites no map and does not
    // count towards the rate.
    for (auto& y : yuvalar_) {
      if (y.keysym == keysym) {
        y.son = simdi;
        return bas_birak(y.kod);
      }
    }
    // A key that types it without modifiers needs no remapping.
    if (const KeyCode k = XKeysymToKeycode(d, keysym); k != 0 && XkbKeycodeToKeysym(d, k, 0, 0) == keysym) {
      // Only the first level of the first group qualifies: a capital A found on the key whose
      // first level is a small a fails the test and borrows a code.
      return bas_birak(k);
    }
    if (yuvalar_.empty()) return;
    // A flood of distinct characters beyond the rate is dropped, not typed late.
    if (simdi - harita_penceresi_ >= std::chrono::seconds(1)) {
      // A new counting window opens at the first borrowing attempt a second or more after the last
      // one opened.
      harita_penceresi_ = simdi;
      harita_yazimi_ = 0;
    }
    if (harita_yazimi_ >= saniyede_azami_harita) return;
    ++harita_yazimi_;
    // Least recently used slot. When all are lent, the oldest loses its character even if its idle
    // time is not up.
    auto y =
        std::min_element(yuvalar_.begin(), yuvalar_.end(), [](const Yuva& p, const Yuva& q) { return p.son < q.son; });
    // Every level carries the character, so held modifiers do not change it.
    std::vector<KeySym> semboller(static_cast<std::size_t>(sutun_), keysym);
    XChangeKeyboardMapping(d, y->kod, sutun_, semboller.data(), 1);
    y->keysym = keysym;
    y->son = simdi;
    // The server handles one connection's requests in order, so the new mapping is in place before
    // this key press.
    bas_birak(y->kod);
  }

 private:
  struct Yuva {
    KeyCode kod;
    KeySym keysym;
    Zaman son;
  };

  // The monitor is looked up on each call, so a changed arrangement is followed. With the primary
  // at x = 1920, a position of 100 goes to 1920 + 100 = 2020. Screen -1 means the one the pointer
  // is on.
  void git(girdi::Nokta p) {
    const Monitor ana = ana_monitor(b_.get());
    XTestFakeMotionEvent(b_.get(), -1, koordinat(p.x) + ana.x, koordinat(p.y) + ana.y, CurrentTime);
  }

  void tikla(unsigned dugme, std::int32_t kez) {
    for (std::int32_t i = 0; i < std::abs(kez); ++i) {
      XTestFakeButtonEvent(b_.get(), dugme, True, CurrentTime);
      XTestFakeButtonEvent(b_.get(), dugme, False, CurrentTime);
    }
  }

  // Restores the all-NoSymbol row the constructor found. The request is only queued here; a later
  // flush or sync sends it.
  void geri_al(Yuva& y) {
    if (y.keysym == NoSymbol) return;
    std::vector<KeySym> bos(static_cast<std::size_t>(sutun_), NoSymbol);
    XChangeKeyboardMapping(b_.get(), y.kod, sutun_, bos.data(), 1);
    y.keysym = NoSymbol;
  }

  // Runs only when a character is typed, so after the last one a code stays lent until the next
  // call or the destructor.
  void bostakileri_geri_al(Zaman simdi) {
    for (auto& y : yuvalar_) {
      if (y.keysym != NoSymbol && simdi - y.son > yuva_bosta_suresi) geri_al(y);
    }
  }

  Baglanti b_;
  std::shared_ptr<cekirdek::Saat> saat_;
  int en_az_ = 8;
  int en_cok_ = 255;
  // Keysyms per key code as the server reported them; rows written back use the same width.
  int sutun_ = 0;
  std::vector<Yuva> yuvalar_;
  Zaman harita_penceresi_{};
  int harita_yazimi_ = 0;
};

// Layout names travel to the peer: keep them to a short plain word.
bool duz_ad(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '(' || c == ')' || c == ':' || c == '+';
  });
}

// Returns the item at `sira`, counted from 0, of a comma-separated list, as a view into it. Empty
// items keep their place: in ",f" item 0 is empty and item 1 is "f". Past the end the result is
// empty.
std::string_view parca(std::string_view liste, std::size_t sira) {
  for (std::size_t i = 0;; ++i) {
    const auto virgul = liste.find(',');
    if (i == sira) return liste.substr(0, virgul);
    if (virgul == std::string_view::npos) return {};
    liste.remove_prefix(virgul + 1);
  }
}

}  // namespace

cekirdek::Sonuc<std::unique_ptr<girdi::GirdiHedefi>> girdi_hedefi(std::shared_ptr<cekirdek::Saat> saat) {
  auto b = ac();
  if (!b) return cekirdek::hata(b.error());
  int olay = 0;
  int hata = 0;
  int ana = 0;
  int ara = 0;
  // `X11Hedef` calls XTest without checking for it, so the extension is confirmed before one is
  // built.
  if (!XTestQueryExtension(b->get(), &olay, &hata, &ana, &ara)) return cekirdek::hata("X sunucusunda XTest yok");
  return std::make_unique<X11Hedef>(std::move(*b), std::move(saat));
}

cekirdek::Sonuc<std::unique_ptr<girdi::GirdiUygulayici>> girdi_uygulayici() {
  auto h = girdi_hedefi();
  if (!h) return cekirdek::hata(h.error());
  return std::make_unique<girdi::Uygulayici>(std::move(*h));
}

namespace {

// Builds the id from the active group's layout and variant: layouts "us,tr", variants ",f" and
// group 1 give "tr(f)", group 0 gives "us". Whatever cannot be read or is not a plain name becomes
// "bilinmiyor".
std::string duzen_kimligi(Display* d) {
  const std::string bilinmiyor = "bilinmiyor";
  const Atom ad = XInternAtom(d, "_XKB_RULES_NAMES", True);
  if (ad == None) return bilinmiyor;
  Atom tur = None;
  int bicim = 0;
  unsigned long adet = 0;
  unsigned long kalan = 0;
  unsigned char* veri = nullptr;
  if (XGetWindowProperty(d, DefaultRootWindow(d), ad, 0, 1024, False, XA_STRING, &tur, &bicim, &adet, &kalan, &veri) !=
      Success) {
    return bilinmiyor;
  }
  // The fields below are views into this buffer, so it must stay alive until the result string is
  // built.
  std::unique_ptr<unsigned char, XSil> tutucu(veri);
  // A missing property comes back as Success with format 0, hence the check on the format as well.
  if (veri == nullptr || bicim != 8) return bilinmiyor;
  // rules, model, layout, variant, options: NUL-separated.
  std::vector<std::string_view> alanlar;
  std::string_view metin(reinterpret_cast<const char*>(veri), adet);
  while (alanlar.size() < 5) {
    const auto son = metin.find('\0');
    alanlar.push_back(metin.substr(0, son));
    if (son == std::string_view::npos) break;
    metin.remove_prefix(son + 1);
  }
  if (alanlar.size() < 3) return bilinmiyor;
  XkbStateRec durum{};
  const std::size_t grup = XkbGetState(d, XkbUseCoreKbd, &durum) == Success ? durum.group : 0;
  std::string_view duzen = parca(alanlar[2], grup);
  std::string_view tur_adi = alanlar.size() > 3 ? parca(alanlar[3], grup) : std::string_view{};
  // A group beyond the list falls back to the first layout, and to that layout's variant so the
  // two are not mixed.
  if (duzen.empty()) {
    duzen = parca(alanlar[2], 0);
    tur_adi = alanlar.size() > 3 ? parca(alanlar[3], 0) : std::string_view{};
  }
  const std::string sonuc = tur_adi.empty() ? std::string(duzen) : fmt::format("{}({})", duzen, tur_adi);
  return duz_ad(sonuc) ? sonuc : bilinmiyor;
}

}  // namespace

std::string duzen_kimligi() {
  auto b = ac();
  if (!b) return "bilinmiyor";
  return duzen_kimligi(b->get());
}

// State shared with the watcher thread. `is` is declared last and so destroyed first, which joins
// the thread before the members it uses go away.
struct DuzenIzleyici::Ic {
  Baglanti baglanti;
  int uyandirici = -1;
  Atom kurallar = None;  // the root's _XKB_RULES_NAMES
  std::atomic<bool> olu{false};
  std::function<void(const std::string&)> degisti;
  std::jthread is;

  // Replaces the exit handler set by `ac`, which ends the process: losing the server here only
  // ends the watching.
  static void olum(Display*, void* ic) { static_cast<Ic*>(ic)->olu = true; }

  void calis(const std::stop_token& dur) {
    Display* d = baglanti.get();
    std::string son = duzen_kimligi(d);
    while (!dur.stop_requested() && !olu) {
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {uyandirici, POLLIN, 0}};
      // Events Xlib has already read into its queue would not wake `poll`, so the queue is checked
      // first. The second descriptor lets the destructor interrupt the endless wait.
      if (XPending(d) == 0 && ::poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (dur.stop_requested() || olu) return;
      bool ilgili = false;
      // Drains the whole queue before asking for the id, so a burst of events costs one query.
      while (!olu && XPending(d) > 0) {
        XEvent o;
        XNextEvent(d, &o);
        // XKB's keymap and group events, the core mapping notice and the root's rules
        // names may change the layout's id; the root's other properties do not.
        ilgili |= o.type != PropertyNotify || o.xproperty.atom == kurallar;
        if (o.type == MappingNotify) XRefreshKeyboardMapping(&o.xmapping);
      }
      if (!ilgili || olu) continue;
      auto yeni = duzen_kimligi(d);
      if (yeni != son) {
        son = std::move(yeni);
        // Called on the watcher thread and only when the id differs from the last one; the
        // starting id is not reported.
        degisti(son);
      }
    }
  }
};

DuzenIzleyici::DuzenIzleyici(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}

// The stop request precedes the wake-up so that the woken thread sees it, and the descriptor is
// closed only after the join because `poll` uses it. Must not run inside `degisti`, as the thread
// would be joining itself.
DuzenIzleyici::~DuzenIzleyici() {
  if (ic_->is.joinable()) {
    ic_->is.request_stop();
    const std::uint64_t bir = 1;
    [[maybe_unused]] const auto w = ::write(ic_->uyandirici, &bir, sizeof bir);
    ic_->is.join();
  }
  if (ic_->uyandirici >= 0) ::close(ic_->uyandirici);
}

std::unique_ptr<DuzenIzleyici> DuzenIzleyici::baslat(std::function<void(const std::string&)> degisti) {
  auto b = ac();
  if (!b) return nullptr;
  Display* d = b->get();
  int olay = 0, hata = 0, ana = XkbMajorVersion, ara = XkbMinorVersion, islem = 0;
  if (!XkbQueryExtension(d, &islem, &olay, &hata, &ana, &ara)) return nullptr;
  auto ic = std::make_unique<Ic>();
  ic->baglanti = std::move(*b);
  ic->degisti = std::move(degisti);
  // The raw pointer stays valid because `Ic` sits on the heap and only its ownership moves later.
  XSetIOErrorExitHandler(d, &Ic::olum, ic.get());
  ic->uyandirici = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (ic->uyandirici < 0) return nullptr;
  XkbSelectEvents(d, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                  XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
  // Narrowed to group changes; otherwise every press of a modifier would wake the thread.
  XkbSelectEventDetails(d, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
  // Creates the atom if needed, so a property set for the first time later is still recognised.
  ic->kurallar = XInternAtom(d, "_XKB_RULES_NAMES", False);
  XSelectInput(d, DefaultRootWindow(d), PropertyChangeMask);
  XFlush(d);
  auto* p = ic.get();
  // Started last, once the fields and event selections it relies on are in place.
  ic->is = std::jthread([p](std::stop_token dur) { p->calis(dur); });
  return std::make_unique<DuzenIzleyici>(std::move(ic));
}

}  // namespace platform::x11
