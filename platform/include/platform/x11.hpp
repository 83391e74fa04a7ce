// Shared pieces of the X11 layer: the display connection and the monitor list.
//
// Every connection is used by one thread at a time. Opening the first connection
// installs a process-wide Xlib error handler that records protocol errors for the
// thread that reads them instead of ending the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"

struct _XDisplay;  // Xlib's Display

namespace platform::x11 {

struct BaglantiKapat {
  void operator()(_XDisplay* d) const;
};
using Baglanti = std::unique_ptr<_XDisplay, BaglantiKapat>;

// Opens the display named by DISPLAY; an error when it is unset or unreachable.
cekirdek::Sonuc<Baglanti> ac();

// What the process does once an X server it talks to has gone. Xlib gives a lost
// connection no way back, and its own way out (exit() with every other thread still
// running) can hang the process in its exit handlers. The end given here is called
// once, on whichever thread found the loss first, with the display's name, and must
// end the process (`_exit`); other threads that find it meanwhile wait for that end.
// Without one the process prints "Hata: X sunucusuyla bağlantı koptu (…)" and exits 1.
using KopusSonu = void (*)(const char* ekran);
void kopunca(KopusSonu son);
// Puts that end on a connection opened elsewhere (a toolkit's own); `ac` puts it on
// every connection it opens.
void kopunca_bitir(_XDisplay* d);

// A monitor in root-window coordinates.
struct Monitor {
  int x = 0;
  int y = 0;
  unsigned genislik = 0;
  unsigned yukseklik = 0;
  bool ana = false;
};

// The active RandR monitors; the whole screen when RandR reports none. Exactly one
// is the main monitor: the primary one, else the first.
std::vector<Monitor> monitorler(_XDisplay* d);

// The main monitor's top-left corner in root coordinates: the origin of the
// global display space the host reports.
Monitor ana_monitor(_XDisplay* d);

// The pointer in root coordinates and the buttons and modifiers held; nothing when
// it is on another screen.
struct Imlec {
  int x = 0;
  int y = 0;
  unsigned maske = 0;
};
std::optional<Imlec> imlec(_XDisplay* d);

// The X error code recorded on this thread since the last call, 0 for none.
int son_hata_al();

// Names a window of `d` as window managers read it, from UTF-8 text and whatever the
// process's locale: _NET_WM_NAME as UTF8_STRING, and WM_NAME in the ICCCM's own
// encodings (`wm_name_bicimi`).
void pencere_adi(_XDisplay* d, unsigned long pencere, const std::string& baslik);

// WM_NAME's form of a UTF-8 title: STRING (Latin-1 bytes) when every character is in
// Latin-1, else COMPOUND_TEXT holding the UTF-8 in its extended segment (ESC % G …
// ESC % @).
enum class WmAdi { String, BilesikMetin };
std::pair<WmAdi, std::string> wm_name_bicimi(std::string_view utf8);

}  // namespace platform::x11
