// The clipboard owner thread: one event loop that serves other clients' requests and
// carries out this process's reads and writes, waiting on the X connection and a
// wake-up descriptor.
#include "platform/x11_pano.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/x11.hpp"

namespace platform::x11 {

namespace {

using Saat = std::chrono::steady_clock;
using cekirdek::Baytlar;

// How long an owner may take to answer, and to send each next piece of a large
// answer; and the most a whole answer may take, however steadily it trickles in.
constexpr auto yanit_suresi = std::chrono::seconds(1);
constexpr auto okuma_suresi = std::chrono::seconds(5);
// An INCR transfer we send that its requestor stops taking is dropped after this.
constexpr auto gonderim_suresi = std::chrono::seconds(10);
// Larger answers are refused rather than held in memory.
constexpr std::size_t en_buyuk_okuma = 256u << 20;
// A caller never waits longer than this for the thread, whatever happens to it.
constexpr auto cagri_suresi = std::chrono::seconds(30);
// Requests for data come back in one of these properties, in turn, so that a late
// answer to an abandoned request is not taken for the answer to the next one.
constexpr int ozellik_sayisi = 4;

struct XSil {
  void operator()(void* p) const { XFree(p); }
};

// An outgoing INCR transfer: the rest of `veri` goes to `pencere`'s `ozellik` piece by
// piece as the requestor deletes each one.
struct Gonderim {
  Window pencere = 0;
  Atom ozellik = 0;
  Atom tur = 0;
  std::shared_ptr<const Baytlar> veri;
  std::size_t konum = 0;
  Saat::time_point son;
};

struct Yanit {
  bool tamam = false;
  Baytlar veri;
  std::vector<std::string> hedefler;
};

struct Istek {
  enum class Tur { Hedefler, Oku, Yaz } tur = Tur::Oku;
  std::string hedef;
  SecimVerisi veri;
  std::promise<Yanit> soz;
};

std::mutex ortak_kilit;
std::shared_ptr<SecimSahibi> ortak_sahip;

// Xlib's default handler for a lost connection ends the process before the
// connection's own exit handler could decide otherwise. This one only reports; the
// default exit handler still ends the process for every connection that did not ask
// to survive, as the clipboard owner's does.
int baglanti_koptu(Display* d) {
  // Called again by every later call on the dead connection: one line is enough.
  static std::atomic<Display*> son{nullptr};
  if (son.exchange(d) != d) std::fprintf(stderr, "X bağlantısı koptu: %s\n", DisplayString(d));
  return 0;
}

}  // namespace

struct SecimSahibi::Ic {
  Baglanti baglanti;
  Display* d = nullptr;
  Window pencere = 0;
  int uyandirici = -1;
  std::thread is;
  std::atomic<bool> bitir{false};
  std::atomic<bool> olu{false};

  std::mutex m;  // guards `istekler`
  std::deque<Istek> istekler;

  // Everything below belongs to the thread.
  Atom clipboard = 0, targets = 0, timestamp = 0, incr = 0, multiple = 0, zaman_ozelligi = 0, text = 0, utf8 = 0;
  Atom ozellikler[ozellik_sayisi] = {};
  int siradaki_ozellik = 0;
  int xfixes_olay = -1;  // event base, -1 without XFixes
  std::map<Atom, std::string> atom_adlari;

  bool sahibiz = false;
  Time sahip_zaman = CurrentTime;
  std::vector<std::pair<Atom, std::shared_ptr<const Baytlar>>> sahip_veri;
  std::vector<Gonderim> gonderimler;
  std::size_t parca = 0;  // largest piece sent in one property

  // Bumped by every change of the selection's owner (XFixes); keys the cache of what
  // was read and the memory of an owner that did not answer.
  std::uint64_t degisim = 0;
  std::uint64_t onbellek_degisimi = UINT64_MAX;
  std::map<Atom, Baytlar> onbellek;
  std::optional<std::pair<Window, std::uint64_t>> cevapsiz;

  ~Ic() {
    bitir = true;
    uyandir();
    if (is.joinable()) is.join();
    if (uyandirici >= 0) close(uyandirici);
    if (olu && baglanti) {
      // Closing a connection that met an I/O error blocks for ever on Xlib's display
      // lock: only its socket is closed, and the structure is kept where it stays
      // reachable, one per lost server.
      static std::mutex kilit;
      static auto* kopuklar = new std::vector<Display*>;  // never destroyed: see above
      close(ConnectionNumber(baglanti.get()));
      std::lock_guard k(kilit);
      kopuklar->push_back(baglanti.release());
    }
  }

  void uyandir() const {
    if (uyandirici < 0) return;
    const std::uint64_t bir = 1;
    [[maybe_unused]] const auto n = write(uyandirici, &bir, sizeof bir);
  }

  static void olum(Display*, void* ic) { static_cast<Ic*>(ic)->olu = true; }

  bool kur() {
    d = baglanti.get();
    XSetIOErrorExitHandler(d, &Ic::olum, this);
    uyandirici = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (uyandirici < 0) return false;
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    targets = XInternAtom(d, "TARGETS", False);
    timestamp = XInternAtom(d, "TIMESTAMP", False);
    incr = XInternAtom(d, "INCR", False);
    multiple = XInternAtom(d, "MULTIPLE", False);
    text = XInternAtom(d, "TEXT", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    zaman_ozelligi = XInternAtom(d, "PELOVARD_ZAMAN", False);
    for (int i = 0; i < ozellik_sayisi; ++i) {
      const std::string ad = "PELOVARD_SECIM_" + std::to_string(i);
      ozellikler[i] = XInternAtom(d, ad.c_str(), False);
    }
    XSetWindowAttributes oz{};
    oz.event_mask = PropertyChangeMask;
    pencere = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &oz);
    int hata = 0;
    if (XFixesQueryExtension(d, &xfixes_olay, &hata)) {
      XFixesSelectSelectionInput(d, pencere, clipboard,
                                 XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                     XFixesSelectionClientCloseNotifyMask);
    } else {
      xfixes_olay = -1;
    }
    parca = std::min<std::size_t>(static_cast<std::size_t>(XMaxRequestSize(d)) * 4 - 64, 256 * 1024);
    XSync(d, False);
    return !olu;
  }

  // ---------------------------------------------------------------- the loop

  void calis() {
    while (!bitir && !olu) {
      while (!olu && XPending(d) > 0) {
        XEvent o;
        XNextEvent(d, &o);
        dagit(o);
      }
      if (olu) break;
      std::optional<Istek> istek;
      {
        std::lock_guard k(m);
        if (!istekler.empty()) {
          istek = std::move(istekler.front());
          istekler.pop_front();
        }
      }
      if (istek) {
        isle(*istek);
        continue;
      }
      eskileri_birak();
      bekle_kisa(gonderimler.empty() ? -1 : 1000);
    }
    // Nothing is served any more: queued callers are answered now, later ones at once.
    std::lock_guard k(m);
    olu = true;
    for (auto& i : istekler) i.soz.set_value({});
    istekler.clear();
  }

  void bekle_kisa(int ms) {
    XFlush(d);
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {uyandirici, POLLIN, 0}};
    poll(p, 2, ms);
    if (p[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] const auto r = read(uyandirici, &n, sizeof n);
    }
  }

  // Waits for an event `kosul` accepts, handling every other event meanwhile.
  std::optional<XEvent> bekle(const std::function<bool(const XEvent&)>& kosul, Saat::time_point son) {
    for (;;) {
      while (!olu && XPending(d) > 0) {
        XEvent o;
        XNextEvent(d, &o);
        if (kosul(o)) return o;
        dagit(o);
      }
      if (olu || bitir) return std::nullopt;
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - Saat::now()).count();
      if (kalan <= 0) return std::nullopt;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<long long>(kalan, 100)));
    }
  }

  void dagit(XEvent& o) {
    if (o.type == SelectionRequest) {
      hizmet_et(o.xselectionrequest);
    } else if (o.type == SelectionClear) {
      if (o.xselectionclear.selection == clipboard && o.xselectionclear.window == pencere) {
        sahibiz = false;
        sahip_veri.clear();
      }
    } else if (o.type == PropertyNotify) {
      if (o.xproperty.state == PropertyDelete) parca_gonder(o.xproperty.window, o.xproperty.atom);
    } else if (xfixes_olay >= 0 && o.type == xfixes_olay + XFixesSelectionNotify) {
      ++degisim;
    }
  }

  // ---------------------------------------------------------------- serving others

  void hizmet_et(const XSelectionRequestEvent& r) {
    XSelectionEvent yanit{};
    yanit.type = SelectionNotify;
    yanit.display = r.display;
    yanit.requestor = r.requestor;
    yanit.selection = r.selection;
    yanit.target = r.target;
    yanit.time = r.time;
    // Clients older than ICCCM 2 name no property: the target stands for it.
    const Atom ozellik = r.property == None ? r.target : r.property;
    yanit.property = None;
    const bool gecerli = sahibiz && r.selection == clipboard && r.owner == pencere &&
                         (r.time == CurrentTime || sahip_zaman == CurrentTime || r.time >= sahip_zaman);
    if (gecerli) {
      if (r.target == targets) {
        std::vector<long> liste = {static_cast<long>(targets), static_cast<long>(timestamp)};
        for (const auto& [a, v] : sahip_veri) liste.push_back(static_cast<long>(a));
        if (metin_turu()) liste.push_back(static_cast<long>(text));
        XChangeProperty(d, r.requestor, ozellik, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(liste.data()), static_cast<int>(liste.size()));
        yanit.property = ozellik;
      } else if (r.target == timestamp) {
        const long z = static_cast<long>(sahip_zaman);
        XChangeProperty(d, r.requestor, ozellik, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&z), 1);
        yanit.property = ozellik;
      } else {
        // TEXT leaves the encoding to the owner, who names it in the property's type.
        const Atom tur = r.target == text ? metin_turu().value_or(None) : r.target;
        const auto it =
            std::find_if(sahip_veri.begin(), sahip_veri.end(), [&](const auto& p) { return p.first == tur; });
        if (tur != None && it != sahip_veri.end()) {
          const auto& veri = it->second;
          if (veri->size() > parca) {
            // Too large for one request: announce the size and send it piece by piece.
            XSelectInput(d, r.requestor, PropertyChangeMask);
            const long boy = static_cast<long>(veri->size());
            XChangeProperty(d, r.requestor, ozellik, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&boy), 1);
            std::erase_if(gonderimler,
                          [&](const Gonderim& g) { return g.pencere == r.requestor && g.ozellik == ozellik; });
            gonderimler.push_back({r.requestor, ozellik, tur, veri, 0, Saat::now()});
          } else {
            XChangeProperty(d, r.requestor, ozellik, tur, 8, PropModeReplace, veri->data(),
                            static_cast<int>(veri->size()));
          }
          yanit.property = ozellik;
        }
      }
    }
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&yanit));
    XFlush(d);
    son_hata_al();  // a requestor that vanished meanwhile is its own concern
  }

  // The encoding TEXT is answered in: STRING where the text is offered in Latin-1 (what
  // the oldest clients read), else UTF8_STRING; none without text.
  std::optional<Atom> metin_turu() const {
    for (const Atom a : {static_cast<Atom>(XA_STRING), utf8}) {
      if (std::any_of(sahip_veri.begin(), sahip_veri.end(), [&](const auto& p) { return p.first == a; })) return a;
    }
    return std::nullopt;
  }

  void parca_gonder(Window w, Atom ozellik) {
    const auto it = std::find_if(gonderimler.begin(), gonderimler.end(),
                                 [&](const Gonderim& g) { return g.pencere == w && g.ozellik == ozellik; });
    if (it == gonderimler.end()) return;
    const std::size_t n = std::min(parca, it->veri->size() - it->konum);
    XChangeProperty(d, w, ozellik, it->tur, 8, PropModeReplace, it->veri->data() + it->konum, static_cast<int>(n));
    it->konum += n;
    it->son = Saat::now();
    if (n == 0) {
      // The empty piece ends the transfer.
      if (std::none_of(gonderimler.begin(), gonderimler.end(),
                       [&](const Gonderim& g) { return g.pencere == w && &g != &*it; })) {
        XSelectInput(d, w, NoEventMask);
      }
      gonderimler.erase(it);
    }
    XFlush(d);
    son_hata_al();
  }

  void eskileri_birak() {
    const auto simdi = Saat::now();
    std::erase_if(gonderimler, [&](const Gonderim& g) { return simdi - g.son > gonderim_suresi; });
  }

  // ---------------------------------------------------------------- our own requests

  void isle(Istek& istek) {
    Yanit y;
    switch (istek.tur) {
      case Istek::Tur::Yaz:
        y.tamam = sahiplen(std::move(istek.veri));
        break;
      case Istek::Tur::Hedefler:
        if (auto v = veri_al(targets)) {
          y.hedefler = atom_listesi(*v);
          y.tamam = true;
        }
        break;
      case Istek::Tur::Oku:
        if (auto v = veri_al(XInternAtom(d, istek.hedef.c_str(), False))) {
          y.veri = std::move(*v);
          y.tamam = true;
        }
        break;
    }
    if (olu) y = {};
    istek.soz.set_value(std::move(y));
  }

  // A server timestamp (ICCCM asks owners not to use CurrentTime): the time of a
  // property change of our own.
  Time zaman_al() {
    XChangeProperty(d, pencere, zaman_ozelligi, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    auto o = bekle(
        [this](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == pencere && e.xproperty.atom == zaman_ozelligi;
        },
        Saat::now() + yanit_suresi);
    return o ? o->xproperty.time : CurrentTime;
  }

  bool sahiplen(SecimVerisi veri) {
    const Time t = zaman_al();
    if (olu) return false;
    XSetSelectionOwner(d, clipboard, pencere, t);
    if (XGetSelectionOwner(d, clipboard) != pencere) return false;
    sahibiz = true;
    sahip_zaman = t;
    sahip_veri.clear();
    for (auto& [ad, v] : veri) {
      sahip_veri.emplace_back(XInternAtom(d, ad.c_str(), False), std::make_shared<const Baytlar>(std::move(v)));
    }
    return true;
  }

  std::vector<std::string> atom_listesi(const Baytlar& b) {
    std::vector<std::string> adlar;
    for (std::size_t i = 0; i + sizeof(Atom) <= b.size(); i += sizeof(Atom)) {
      Atom a = 0;
      std::memcpy(&a, b.data() + i, sizeof a);
      if (a == None) continue;
      auto it = atom_adlari.find(a);
      if (it == atom_adlari.end()) {
        std::unique_ptr<char, XSil> ad(XGetAtomName(d, a));
        son_hata_al();
        if (!ad) continue;
        it = atom_adlari.emplace(a, ad.get()).first;
      }
      adlar.push_back(it->second);
    }
    return adlar;
  }

  // What we hold ourselves, answered without the server.
  std::optional<Baytlar> kendimizden(Atom hedef) const {
    if (hedef == targets) {
      std::vector<Atom> liste = {targets, timestamp};
      for (const auto& [a, v] : sahip_veri) liste.push_back(a);
      Baytlar b(liste.size() * sizeof(Atom));
      std::memcpy(b.data(), liste.data(), b.size());
      return b;
    }
    for (const auto& [a, v] : sahip_veri) {
      if (a == hedef) return *v;
    }
    return std::nullopt;
  }

  // The current owner's data for one target; format-32 data (TARGETS) comes back as
  // an array of Atom values.
  std::optional<Baytlar> veri_al(Atom hedef) {
    if (sahibiz) return kendimizden(hedef);
    const Window sahip = XGetSelectionOwner(d, clipboard);
    if (olu || sahip == None) return std::nullopt;
    const bool izlenir = xfixes_olay >= 0;
    if (cevapsiz && cevapsiz->first == sahip && cevapsiz->second == degisim) return std::nullopt;
    if (izlenir && onbellek_degisimi == degisim) {
      if (auto it = onbellek.find(hedef); it != onbellek.end()) return it->second;
    } else {
      onbellek.clear();
      onbellek_degisimi = degisim;
    }
    const std::uint64_t baslangic = degisim;
    const Atom ozellik = ozellikler[siradaki_ozellik++ % ozellik_sayisi];
    XDeleteProperty(d, pencere, ozellik);
    XConvertSelection(d, clipboard, hedef, ozellik, pencere, CurrentTime);
    auto o = bekle(
        [&](const XEvent& e) {
          return e.type == SelectionNotify && e.xselection.requestor == pencere && e.xselection.selection == clipboard &&
                 e.xselection.target == hedef && (e.xselection.property == ozellik || e.xselection.property == None);
        },
        Saat::now() + yanit_suresi);
    if (!o) {
      // Keyed by the change count as it is now: an ownership change that arrived
      // during the wait belongs to the owner that did not answer.
      if (!olu) cevapsiz = std::make_pair(sahip, degisim);
      return std::nullopt;
    }
    if (o->xselection.property == None) return std::nullopt;
    bool yarim_kaldi = false;
    auto v = ozellik_oku(ozellik, yarim_kaldi);
    if (yarim_kaldi && !olu) cevapsiz = std::make_pair(sahip, degisim);
    if (v && izlenir && degisim == baslangic && onbellek_degisimi == baslangic) onbellek[hedef] = *v;
    return v;
  }

  struct Ozellik {
    Atom tur = None;
    int bicim = 0;
    Baytlar veri;
  };

  std::optional<Ozellik> ozellik_al(Atom ozellik) {
    Atom tur = None;
    int bicim = 0;
    unsigned long adet = 0, kalan = 0;
    unsigned char* p = nullptr;
    const int r = XGetWindowProperty(d, pencere, ozellik, 0, LONG_MAX / 4, True, AnyPropertyType, &tur, &bicim, &adet,
                                     &kalan, &p);
    std::unique_ptr<unsigned char, XSil> sahip(p);
    if (r != Success || olu) return std::nullopt;
    Ozellik s{tur, bicim, {}};
    if (p != nullptr && tur != None) {
      // Xlib hands 32-bit items over as longs and 16-bit ones as shorts.
      const std::size_t oge = bicim == 32 ? sizeof(long) : bicim == 16 ? sizeof(short) : 1;
      if (bicim == 32) {
        for (unsigned long i = 0; i < adet; ++i) {
          const Atom a = static_cast<Atom>(reinterpret_cast<const long*>(p)[i]);
          const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
          s.veri.insert(s.veri.end(), b, b + sizeof a);
        }
      } else {
        s.veri.assign(p, p + adet * oge);
      }
    }
    return s;
  }

  // `yarim_kaldi` tells an owner that stopped sending (or sent too slowly) from a
  // refusal, so that it is not asked again.
  std::optional<Baytlar> ozellik_oku(Atom ozellik, bool& yarim_kaldi) {
    auto ilk = ozellik_al(ozellik);
    if (!ilk) return std::nullopt;
    if (ilk->tur != incr) return std::move(ilk->veri);
    // Incremental: deleting the property (done by the read) asks for each next piece;
    // an empty piece ends it.
    Baytlar toplam;
    const auto son = Saat::now() + okuma_suresi;
    for (;;) {
      auto o = bekle(
          [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == pencere && e.xproperty.atom == ozellik &&
                   e.xproperty.state == PropertyNewValue;
          },
          std::min(son, Saat::now() + yanit_suresi));
      if (!o) {
        yarim_kaldi = true;
        return std::nullopt;
      }
      auto parca_ = ozellik_al(ozellik);
      if (!parca_) return std::nullopt;
      if (parca_->veri.empty()) return toplam;
      if (toplam.size() + parca_->veri.size() > en_buyuk_okuma) {
        yarim_kaldi = true;
        return std::nullopt;
      }
      toplam.insert(toplam.end(), parca_->veri.begin(), parca_->veri.end());
    }
  }
};

SecimSahibi::SecimSahibi(std::unique_ptr<Ic> ic) : ic_(std::move(ic)) {}

SecimSahibi::~SecimSahibi() = default;

std::shared_ptr<SecimSahibi> SecimSahibi::yeni() {
  static std::once_flag bir_kez;
  std::call_once(bir_kez, [] { XSetIOErrorHandler(baglanti_koptu); });
  auto b = ac();
  if (!b) return nullptr;
  auto ic = std::make_unique<Ic>();
  ic->baglanti = std::move(*b);
  if (!ic->kur()) return nullptr;
  Ic* p = ic.get();
  ic->is = std::thread([p] { p->calis(); });
  return std::make_shared<SecimSahibi>(std::move(ic));
}

std::shared_ptr<SecimSahibi> SecimSahibi::ortak() {
  std::lock_guard k(ortak_kilit);
  if (!ortak_sahip || !ortak_sahip->canli()) ortak_sahip = yeni();
  return ortak_sahip;
}

bool SecimSahibi::canli() const {
  return !ic_->olu;
}

namespace {

Yanit sor(SecimSahibi::Ic& ic, Istek istek) {
  auto f = istek.soz.get_future();
  {
    std::lock_guard k(ic.m);
    if (ic.olu) return {};
    ic.istekler.push_back(std::move(istek));
  }
  ic.uyandir();
  if (f.wait_for(cagri_suresi) != std::future_status::ready) return {};
  return f.get();
}

}  // namespace

std::optional<std::vector<std::string>> SecimSahibi::hedefler() {
  Istek i;
  i.tur = Istek::Tur::Hedefler;
  auto y = sor(*ic_, std::move(i));
  if (!y.tamam) return std::nullopt;
  return std::move(y.hedefler);
}

std::optional<Baytlar> SecimSahibi::oku(const std::string& hedef) {
  Istek i;
  i.tur = Istek::Tur::Oku;
  i.hedef = hedef;
  auto y = sor(*ic_, std::move(i));
  if (!y.tamam) return std::nullopt;
  return std::move(y.veri);
}

bool SecimSahibi::yaz(SecimVerisi veri) {
  Istek i;
  i.tur = Istek::Tur::Yaz;
  i.veri = std::move(veri);
  return sor(*ic_, std::move(i)).tamam;
}

}  // namespace platform::x11
