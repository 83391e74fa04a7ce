// How long a key typed on a viewer takes to change the viewer's screen: types on the
// viewer's display (XTest, into the window given, which gets the input focus), one key at
// a time at random gaps, and watches the part of that display where the host's terminal
// shows the typed text, until its pixels change. The keys alternate between "x" and
// BackSpace, so the text stays one character long however many are typed.
//
//   pv_tus_ekran DISPLAY WINDOW X0,Y0 SCALE X,Y,W,H COUNT
//
// WINDOW is the viewer's window (an X id); X0,Y0 where the remote picture starts in that
// window; SCALE how the viewer scales it; X,Y,W,H the watched part of the host's screen, in
// host pixels (keep it inside the terminal, at least 16 pixels from anything that moves: an
// H.264 block that straddles a moving picture changes a little even where the screen
// stands still). A change is 6 pixels or more differing by more than 96 in the sum of
// their channels from how the part looked just before the key.
//
// Prints one line per key ("key_ms" or "- " when nothing changed within 2 s) on standard
// error and, on standard output, "median_ms p90_ms missed". With PV_TUS_IZI naming the
// stage stamps file of the host and viewer under test (PELOVARD_ASAMA_IZI of both), it
// also prints each stage's median on a second line: for every key, input received and
// applied by the host are the first after the key, and the picture's stages are found
// backwards from the change seen (the last presentation before it, the last pump before
// that, and so on to the capture); and how many grabs the host's capture made out of its
// pace because input had just come ("acele" stamps).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Saat = std::chrono::steady_clock;

std::int64_t mikro(Saat::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

struct Alan {
  int x = 0, y = 0, w = 0, h = 0;
};

std::vector<std::uint32_t> kap(Display* d, const Alan& a) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(a.w) * a.h);
  XImage* r = XGetImage(d, DefaultRootWindow(d), a.x, a.y, static_cast<unsigned>(a.w), static_cast<unsigned>(a.h),
                        AllPlanes, ZPixmap);
  if (r == nullptr) return {};
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) p[static_cast<std::size_t>(y) * a.w + x] = static_cast<std::uint32_t>(XGetPixel(r, x, y));
  XDestroyImage(r);
  return p;
}

int fark(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    int t = 0;
    for (int k = 0; k < 24; k += 8) t += std::abs(static_cast<int>((a[i] >> k) & 0xFF) - static_cast<int>((b[i] >> k) & 0xFF));
    n += t > 96;
  }
  return n;
}

double medyan(std::vector<double> v, double oran = 0.5) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(oran * static_cast<double>(v.size())))];
}

struct Tus {
  std::int64_t bas = 0, son = 0;  // µs, monotonic
};

// The stages of each key found in the stamps file; prints their medians.
void asamalar(const char* yol, const std::vector<Tus>& tuslar) {
  std::ifstream f(yol);
  std::map<std::string, std::vector<std::int64_t>> d;
  std::int64_t t = 0;
  std::string ad;
  while (f >> t >> ad) d[ad].push_back(t);
  for (auto& [_, v] : d) std::sort(v.begin(), v.end());
  const auto ilk_sonra = [&](const std::string& a, std::int64_t an) -> std::int64_t {
    const auto& v = d[a];
    auto it = std::lower_bound(v.begin(), v.end(), an);
    return it == v.end() ? -1 : *it;
  };
  const auto son_once = [&](const std::string& a, std::int64_t an) -> std::int64_t {
    const auto& v = d[a];
    auto it = std::upper_bound(v.begin(), v.end(), an);
    return it == v.begin() ? -1 : *(it - 1);
  };
  static const char* adlar[] = {"girdi", "uygulandi", "yakalandi", "kodlandi", "gonderildi", "alindi", "pompalandi",
                                "sunuldu"};
  constexpr int n = 8;
  std::vector<std::vector<double>> araliklar(n + 1);
  for (const auto& k : tuslar) {
    if (k.son == 0) continue;
    std::int64_t z[n];
    z[0] = ilk_sonra("girdi", k.bas);
    z[1] = z[0] < 0 ? -1 : ilk_sonra("uygulandi", z[0]);
    z[n - 1] = son_once("sunuldu", k.son);
    for (int i = n - 2; i >= 2; --i) z[i] = z[i + 1] < 0 ? -1 : son_once(adlar[i], z[i + 1]);
    bool tamam = true;
    std::int64_t onceki = k.bas;
    for (int i = 0; i < n; ++i) {
      tamam = tamam && z[i] >= onceki;
      onceki = z[i];
    }
    if (!tamam || k.son < z[n - 1]) continue;
    araliklar[0].push_back(static_cast<double>(z[0] - k.bas) / 1000);
    for (int i = 1; i < n; ++i) araliklar[i].push_back(static_cast<double>(z[i] - z[i - 1]) / 1000);
    araliklar[n].push_back(static_cast<double>(k.son - z[n - 1]) / 1000);
  }
  if (araliklar[0].empty()) return;  // no stamps: a system of another maker
  std::printf("stages (median ms of %zu keys):", araliklar[0].size());
  std::printf(" key>girdi %.1f", medyan(araliklar[0]));
  for (int i = 1; i < n; ++i) std::printf(" >%s %.1f", adlar[i], medyan(araliklar[i]));
  std::printf(" >seen %.1f; grabs out of pace %zu\n", medyan(araliklar[n]), d["acele"].size());
}

}  // namespace

int main(int argc, char** argv) {
  int x0 = 0, y0 = 0;
  Alan h;
  double olcek = 1;
  if (argc != 7 || std::sscanf(argv[3], "%d,%d", &x0, &y0) != 2 || std::sscanf(argv[4], "%lf", &olcek) != 1 ||
      std::sscanf(argv[5], "%d,%d,%d,%d", &h.x, &h.y, &h.w, &h.h) != 4 || olcek <= 0 || h.w <= 0 || h.h <= 0) {
    std::fprintf(stderr, "usage: pv_tus_ekran DISPLAY WINDOW X0,Y0 SCALE X,Y,W,H COUNT\n");
    return 2;
  }
  const Window pencere = std::strtoul(argv[2], nullptr, 0);
  const int sayi = std::atoi(argv[6]);
  Display* d = XOpenDisplay(argv[1]);
  if (d == nullptr) {
    std::fprintf(stderr, "pv_tus_ekran: cannot open display %s\n", argv[1]);
    return 1;
  }
  int px = 0, py = 0;
  Window cocuk = 0;
  if (!XTranslateCoordinates(d, pencere, DefaultRootWindow(d), 0, 0, &px, &py, &cocuk)) return 1;
  Alan a{px + x0 + static_cast<int>(h.x * olcek), py + y0 + static_cast<int>(h.y * olcek),
         std::max(1, static_cast<int>(h.w * olcek)), std::max(1, static_cast<int>(h.h * olcek))};
  a.w = std::min(a.w, DisplayWidth(d, DefaultScreen(d)) - a.x);
  a.h = std::min(a.h, DisplayHeight(d, DefaultScreen(d)) - a.y);
  if (a.x < 0 || a.y < 0 || a.w <= 0 || a.h <= 0) {
    std::fprintf(stderr, "pv_tus_ekran: the watched part is not on the display\n");
    return 2;
  }
  XSetInputFocus(d, pencere, RevertToParent, CurrentTime);
  XSync(d, False);
  const KeyCode tuslar[2] = {XKeysymToKeycode(d, XK_x), XKeysymToKeycode(d, XK_BackSpace)};
  std::mt19937 rnd(56);
  std::uniform_int_distribution<int> ara(150, 300);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::vector<Tus> olculen;
  std::vector<double> sureler;
  int kacan = 0;
  for (int i = 0; i < sayi; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ara(rnd)));
    const auto once = kap(d, a);
    const auto bas = Saat::now();
    XTestFakeKeyEvent(d, tuslar[i % 2], True, CurrentTime);
    XTestFakeKeyEvent(d, tuslar[i % 2], False, CurrentTime);
    XFlush(d);
    Tus k{mikro(bas), 0};
    while (Saat::now() - bas < std::chrono::seconds(2)) {
      const auto simdi = kap(d, a);
      if (fark(once, simdi) >= 6) {
        k.son = mikro(Saat::now());
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (k.son == 0) {
      ++kacan;
      std::fprintf(stderr, "-\n");
      // Whatever the key did may still arrive: let it settle before the next.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    } else {
      sureler.push_back(static_cast<double>(k.son - k.bas) / 1000);
      std::fprintf(stderr, "%.1f\n", sureler.back());
    }
    olculen.push_back(k);
  }
  XCloseDisplay(d);
  std::printf("%.1f %.1f %d\n", medyan(sureler), medyan(sureler, 0.9), kacan);
  if (const char* iz = std::getenv("PV_TUS_IZI"); iz != nullptr && *iz != '\0') asamalar(iz, olculen);
  return 0;
}
