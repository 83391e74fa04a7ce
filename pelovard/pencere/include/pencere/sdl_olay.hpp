// What one SDL event means to the viewer window, apart from the window: the loop reads
// events and applies the meaning, the translation is a plain function tests can call.
#pragma once

#include <cstdint>
#include <variant>

#include "pencere/girdi.hpp"

union SDL_Event;

namespace pelovard::pencere {

struct PencereGirdisiTurleri {
  struct Yok {};
  struct Kapat {};
  // The window's size changed: a new scale, and the whole picture drawn anew.
  struct Boyut {};
  // Part of the window was uncovered: the whole picture drawn anew.
  struct Acildi {};
  struct Tus {
    Degistiriciler degistiriciler;
    TusOlayi olay;
  };
  // Text without a key (an input method).
  struct Metin {
    TusOlayi olay;
  };
  struct Imlec {
    double x = 0, y = 0;  // in pixels
  };
  struct Teker {
    float x = 0, y = 0;  // in lines, as the user meant them (natural scrolling undone)
  };
  struct Dugme {
    std::uint8_t tus = 3;  // 0 left, 1 right, 2 middle, 3 any other
    bool basili = false;
  };
};
using PencereGirdisi =
    std::variant<PencereGirdisiTurleri::Yok, PencereGirdisiTurleri::Kapat, PencereGirdisiTurleri::Boyut,
                 PencereGirdisiTurleri::Acildi, PencereGirdisiTurleri::Tus, PencereGirdisiTurleri::Metin,
                 PencereGirdisiTurleri::Imlec, PencereGirdisiTurleri::Teker, PencereGirdisiTurleri::Dugme>;

struct SdlCevirisi {
  PencereGirdisi girdi;
  bool sonrakini_al = false;  // the next event (the key's text) belongs to this one
};

// `olcek` is pixels per point. `sonraki` is the event waiting after `e`, when the loop
// could see one: a key press takes its text from it.
SdlCevirisi sdl_olayi_cevir(const SDL_Event& e, const SDL_Event* sonraki, double olcek);

}  // namespace pelovard::pencere
