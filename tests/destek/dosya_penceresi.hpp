// The system's file dialog (zenity) driven as a user drives it, on the display the test
// set up: the location field (Ctrl+L), the path, Return; the same for the folder dialog.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "destek/surec.hpp"

namespace destek {

// Whether a window named `ad` is on the display now.
inline bool pencere_acik(const std::string& ad) {
  return calistir({"xdotool", "search", "--name", ad}).durum == 0;
}

// Types `yol` into the open dialog named `baslik` until the dialog has gone; true when it
// went. A dialog still building itself (a loaded machine) can miss the keys: then again,
// the field's text selected and typed over. When it never takes the path the dialog is
// killed, so that a program waiting for its answer is not left waiting forever.
inline bool dosya_penceresinde_sec(const std::string& baslik, const std::string& yol, int deneme_sayisi = 5) {
  using namespace std::chrono_literals;
  for (int deneme = 0; deneme < deneme_sayisi; ++deneme) {
    const auto ara = calistir({"timeout", "30", "xdotool", "search", "--sync", "--name", baslik});
    if (ara.durum != 0) return !pencere_acik(baslik);
    const std::string pencere = ara.cikti.substr(0, ara.cikti.find('\n'));
    calistir({"xdotool", "windowfocus", "--sync", pencere});
    std::this_thread::sleep_for(500ms * (deneme + 1));  // the chooser fills itself after mapping
    calistir({"xdotool", "key", "ctrl+l"});
    std::this_thread::sleep_for(300ms);
    calistir({"xdotool", "key", "ctrl+a"});
    calistir({"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "20", yol});
    std::this_thread::sleep_for(300ms);
    // The field completes a folder's name by itself (the rest selected): that goes.
    calistir({"xdotool", "key", "Delete"});
    calistir({"xdotool", "key", "Return"});
    // A loaded machine takes its time to read the path and close: typing again into a
    // dialog that is closing gains nothing, so wait for it to go first.
    const auto son = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(100ms);
      if (!pencere_acik(baslik)) return true;
    }
  }
  calistir({"xdotool", "search", "--name", baslik, "windowkill"});
  return false;
}

}  // namespace destek
