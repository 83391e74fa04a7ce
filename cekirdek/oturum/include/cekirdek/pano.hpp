// Clipboard content as it travels between the two sides, the events that carry it
// inside one process, the accessor a platform implements, and the watcher that
// keeps copied file lists from bouncing back.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cekirdek/ikili.hpp"

namespace cekirdek::pano {

struct PanoIcerikTurleri {
  struct Metin {
    std::string metin;  // UTF-8 text
    CEKIRDEK_DEMET(Metin, metin);
  };
  struct Resim {
    Baytlar png;  // a whole PNG file
    CEKIRDEK_DEMET(Resim, png);
  };
};

struct PanoIcerik : PanoIcerikTurleri, std::variant<PanoIcerikTurleri::Metin, PanoIcerikTurleri::Resim> {
  using variant::variant;

  // SHA-256 of a kind byte ('m' text, 'r' picture) and the payload; it tells an
  // echo of our own content from a real change.
  std::array<std::uint8_t, 32> ozet() const;
};

using Yollar = std::vector<std::filesystem::path>;

// A clipboard event inside one process, never on the wire: local changes from the
// clipboard thread to the session, and the peer's content and completed clipboard
// file groups from the session to the clipboard thread.
struct PanoOlayiTurleri {
  struct Icerik {
    PanoIcerik icerik;
    bool operator==(const Icerik&) const = default;
  };
  struct Dosyalar {
    Yollar yollar;  // local paths
    bool operator==(const Dosyalar&) const = default;
  };
};

struct PanoOlayi : PanoOlayiTurleri, std::variant<PanoOlayiTurleri::Icerik, PanoOlayiTurleri::Dosyalar> {
  using variant::variant;
};

// The local clipboard as the synchronisation sees it. An accessor is created, used
// and dropped on the clipboard thread only; it swallows every failure of the
// platform (a failed read is "nothing", a failed write is dropped).
class PanoErisim {
 public:
  virtual ~PanoErisim() = default;
  // Text when there is text, otherwise a picture as PNG, otherwise nothing.
  virtual std::optional<PanoIcerik> oku() = 0;
  // Puts the text or the picture on the clipboard.
  virtual void yaz(const PanoIcerik& icerik) = 0;
  // The paths of the files on the clipboard; empty when there are none.
  virtual Yollar dosyalar() = 0;
  // Puts these files on the clipboard.
  virtual void dosyalari_yaz(const Yollar& yollar) = 0;
};

// Called on the clipboard thread; no accessor means this computer offers no
// clipboard. An empty function stands for an absent factory.
using PanoKurucu = std::function<std::unique_ptr<PanoErisim>()>;

// Remembers the file lists seen on the local clipboard and those written there
// from the peer, so that only a list the local user copied is offered, once.
// Owned by the clipboard thread.
class DosyaIzleyici {
 public:
  // A list written from the peer.
  void geldi(const Yollar& yollar);
  // Whether a list read from the local clipboard is a new one to send. The first
  // observation, an emptied list and a list made only of files that came from the
  // peer are never new.
  bool degisti(const Yollar& yollar);

 private:
  std::optional<Yollar> son_;
  std::set<std::filesystem::path> gelen_yollar_;
};

// Each path made absolute with links resolved; a path that cannot be resolved keeps
// its own components, normalised. Sorted component by component.
Yollar gercek_yollar(const Yollar& yollar);

}  // namespace cekirdek::pano
