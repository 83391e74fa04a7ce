// What the screen meters share: a grab of part of a display, how much two grabs
// differ, the percentile of a list, and the stages of each measured change found in the
// stamps file that host and viewer write (PELOVARD_ASAMA_IZI: "<monotonic µs> <stage>"
// a line).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pv_arac {

struct Alan {
  int x = 0, y = 0, w = 0, h = 0;
};

// The rectangle `a` of the root window, a pixel a value; empty when the grab failed.
inline std::vector<std::uint32_t> kap(Display* d, const Alan& a) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(a.w) * a.h);
  XImage* r = XGetImage(d, DefaultRootWindow(d), a.x, a.y, static_cast<unsigned>(a.w), static_cast<unsigned>(a.h),
                        AllPlanes, ZPixmap);
  if (r == nullptr) return {};
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      p[static_cast<std::size_t>(y) * a.w + x] = static_cast<std::uint32_t>(XGetPixel(r, x, y));
  XDestroyImage(r);
  return p;
}

// The pixels that differ by more than 96 in the sum of their channels: a codec's
// small errors do not count.
inline int fark(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return 0;
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    int t = 0;
    for (int k = 0; k < 24; k += 8)
      t += std::abs(static_cast<int>((a[i] >> k) & 0xFF) - static_cast<int>((b[i] >> k) & 0xFF));
    n += t > 96;
  }
  return n;
}

// The value below which `oran` of the list lies (0.5: the median); -1 for none.
inline double yuzdelik(std::vector<double> v, double oran) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(oran * static_cast<double>(v.size())))];
}

// One measured change: when it was caused and when the viewer's display showed it
// (µs, the stamps' clock); `son` 0 when it never showed.
struct Olcum {
  std::int64_t bas = 0, son = 0;
};

// Prints the median and p90 of each stage of the measured changes on one line, from
// `etiket` (what caused the change) to "seen", after the first grab that followed the
// cause (the grab that carried the change may be a later one). The stages `ileri` are the first of their kind
// after the cause, each after the one before (the host's answer to input); the stages
// `geri` are found backwards from the change seen: the last presentation before it,
// the last pump before that, and so on. Changes whose stages do not line up in time
// are left out. Prints nothing when the file holds none of the stages (a system
// that writes no stamps).
inline void asamalari_yaz(const char* yol, const std::vector<Olcum>& olcumler, const char* etiket,
                          const std::vector<std::string>& ileri, const std::vector<std::string>& geri) {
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
  std::vector<std::string> adlar = ileri;
  adlar.insert(adlar.end(), geri.begin(), geri.end());
  const std::size_t n = adlar.size();
  std::vector<std::vector<double>> araliklar(n + 1);
  std::vector<double> ilk_yakalama;
  for (const auto& o : olcumler) {
    if (o.son == 0) continue;
    std::vector<std::int64_t> z(n, -1);
    std::int64_t an = o.bas;
    for (std::size_t i = 0; i < ileri.size() && an >= 0; ++i) an = z[i] = ilk_sonra(adlar[i], an);
    an = o.son;
    for (std::size_t i = n; i-- > ileri.size() && an >= 0;) an = z[i] = son_once(adlar[i], an);
    bool tamam = true;
    std::int64_t onceki = o.bas;
    for (std::size_t i = 0; i < n; ++i) {
      tamam = tamam && z[i] >= onceki;
      onceki = z[i];
    }
    if (!tamam || o.son < z[n - 1]) continue;
    if (const auto y = ilk_sonra("yakalandi", o.bas); y >= 0)
      ilk_yakalama.push_back(static_cast<double>(y - o.bas) / 1000);
    araliklar[0].push_back(static_cast<double>(z[0] - o.bas) / 1000);
    for (std::size_t i = 1; i < n; ++i) araliklar[i].push_back(static_cast<double>(z[i] - z[i - 1]) / 1000);
    araliklar[n].push_back(static_cast<double>(o.son - z[n - 1]) / 1000);
  }
  if (araliklar[0].empty()) return;
  const auto yaz = [](const std::string& baslik, const std::vector<double>& v) {
    if (!v.empty()) std::printf(" %s %.1f/%.1f", baslik.c_str(), yuzdelik(v, 0.5), yuzdelik(v, 0.9));
  };
  std::printf("stages (median/p90 ms of %zu):", araliklar[0].size());
  yaz(std::string(etiket) + ">first-grab", ilk_yakalama);
  yaz(std::string(etiket) + ">" + adlar[0], araliklar[0]);
  for (std::size_t i = 1; i < n; ++i) yaz(">" + adlar[i], araliklar[i]);
  yaz(">seen", araliklar[n]);
  std::printf("; grabs out of pace %zu\n", d["acele"].size());
}

}  // namespace pv_arac
