// Real screens for the tile benchmarks: pictures recorded at benchmark time from the
// shared screen workloads (static: an idle terminal; scroll: a terminal printing
// numbers without pause; video: a 1280×720 moving test picture at 30 fps) on a
// private 1920×1080 Xvfb, grabbed through our own X11 capturer at the host's pace.
// `kareler` grabs whole pictures; `xhasar_kareler` takes them as the host's capture
// stream delivers them, each naming what changed since the one before from the
// rectangles the X server's DAMAGE extension reported (rounded to tiles, the pointer's
// places added).
//
// The workloads come from bench/is_yuku.sh (PV_IS_YUKU, its path in the source tree). It
// needs Xvfb, x11-utils, xterm and ffmpeg.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cekirdek/yakalama.hpp"
#include "../tests/destek/ekran_araligi.hpp"
#include "platform/x11_yakalama.hpp"
#include "sessiz_surec.hpp"

namespace gercek_kare {

namespace fs = std::filesystem;

// Processor seconds of every thread of this process.
inline double islemci_sn() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Kayit {
  std::vector<cekirdek::yakalama::Ekran> kareler;
  std::string hata;  // empty when the pictures are there
};

namespace detay {

inline std::string oku(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The next `adet` pictures of the capture stream, each handed back after it is
// copied so that the stream keeps naming its changes.
inline void akistan(Kayit& k, std::size_t adet) {
  auto y = platform::x11::yakalayici();
  while (k.kareler.size() < adet) {
    auto r = y->yakala(std::chrono::milliseconds(2000));
    if (!r || !*r) {
      k.hata = r ? "yakalayıcı 2 s içinde resim vermedi" : r.error().mesaj;
      k.kareler.clear();
      return;
    }
    k.kareler.push_back(**r);
    y->geri_ver(std::move(**r));
  }
}

// Runs `is` on a free display, grabs `adet` pictures `aralik` apart (or, with
// `hasarli`, as the capture stream delivers them) after the workload has had
// `isinma` to get going, and stops everything it started.
inline Kayit kaydet(const std::string& is, std::size_t adet, std::chrono::milliseconds aralik,
                    std::chrono::milliseconds isinma, bool hasarli = false) {
  Kayit k;
  const std::string betik = PV_IS_YUKU;
  const fs::path dizin = fs::temp_directory_path() / ("pv-gercek-kare-" + std::to_string(getpid()));
  fs::create_directories(dizin);
  const fs::path cikti = dizin / "is_yuku.out";
  std::string ekran;
  pid_t xvfb = -1, yuk = -1;
  const auto numaralar = destek::ekran_araligi(300, 499);
  for (int deneme = 0; deneme < std::min(40, numaralar.genislik()) && ekran.empty(); ++deneme) {
    const std::string n = std::to_string(numaralar.sec(getpid() + deneme));
    if (fs::exists("/tmp/.X" + n + "-lock") || fs::exists("/tmp/.X11-unix/X" + n)) continue;
    const int r = sessiz_surec::calistir(
        {"sh", "-c", "exec \"$0\" start -d \"$1\" -g 1920x1080x24 -w \"$2\" -l \"$3\" >\"$3/is_yuku.out\" 2>&1", betik,
         n, is, dizin.string()});
    const std::string metin = oku(cikti);
    if (r == 3) continue;  // the display number is taken
    if (r != 0) {
      k.hata = "is_yuku.sh: " + metin;
      break;
    }
    std::istringstream s(metin);
    for (std::string satir; std::getline(s, satir);) {
      if (satir.starts_with("DISPLAY=")) ekran = satir.substr(8);
      if (satir.starts_with("XVFB_PID=")) xvfb = std::stoi(satir.substr(9));
      if (satir.starts_with("WORKLOAD_PID=")) yuk = std::stoi(satir.substr(13));
    }
  }
  if (ekran.empty()) {
    if (k.hata.empty()) k.hata = "boş ekran numarası yok";
    fs::remove_all(dizin);
    return k;
  }
  std::this_thread::sleep_for(isinma);

  std::optional<std::string> eski;
  if (const char* e = std::getenv("DISPLAY")) eski = e;
  setenv("DISPLAY", ekran.c_str(), 1);
  if (hasarli) {
    akistan(k, adet);
  } else {
    auto b = platform::x11::ac();
    if (!b) {
      k.hata = b.error().mesaj;
    } else {
      auto kapici = platform::x11::Kapici::yeni(b->get(), {0, 0, 1920, 1080, true}, 1920, 1080, false);
      if (!kapici) {
        k.hata = kapici.error().mesaj;
      } else {
        auto sonraki = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < adet; ++i) {
          std::this_thread::sleep_until(sonraki);
          sonraki += aralik;
          auto e = (*kapici)->kap();
          if (!e) {
            k.hata = e.error().mesaj;
            k.kareler.clear();
            break;
          }
          k.kareler.push_back(std::move(*e));
        }
      }
    }
  }
  if (eski) {
    setenv("DISPLAY", eski->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  std::vector<std::string> dur{betik, "stop"};
  if (yuk > 0) dur.push_back(std::to_string(yuk));
  if (xvfb > 0) dur.push_back(std::to_string(xvfb));
  sessiz_surec::calistir(dur);
  fs::remove_all(dizin);
  return k;
}

}  // namespace detay

// The pictures of workload `is`, recorded once per process on first use: 30
// pictures 33 ms apart (the host's pace) for "scroll" and "video", 4 for "static".
inline const Kayit& kareler(const std::string& is) {
  static std::map<std::string, Kayit> kayitlar;
  auto it = kayitlar.find(is);
  if (it == kayitlar.end()) {
    const std::size_t adet = is == "static" ? 4 : 30;
    it = kayitlar.emplace(is, detay::kaydet(is, adet, std::chrono::milliseconds(33), std::chrono::milliseconds(1500)))
             .first;
  }
  return it->second;
}

// The same workload through the host's capture stream: 30 pictures with the changes
// the X server reported (the first one whole).
inline const Kayit& xhasar_kareler(const std::string& is) {
  static std::map<std::string, Kayit> kayitlar;
  auto it = kayitlar.find(is);
  if (it == kayitlar.end()) {
    it = kayitlar
             .emplace(is, detay::kaydet(is, 30, std::chrono::milliseconds(33), std::chrono::milliseconds(1500), true))
             .first;
  }
  return it->second;
}

}  // namespace gercek_kare
