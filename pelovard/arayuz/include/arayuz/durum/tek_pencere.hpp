// One main window per user. The first window holds a lock in the per-user runtime
// folder ("pelovard-pencere.kilit", beside the service socket) for its whole life and
// listens on "pelovard-pencere.sock" there; a later start finds the lock taken, asks the
// running window to come forward (handing over its `--hedef`, if any) and ends.
//
// The line on the socket is "one" or "hedef " followed by the target text, at most
// `azami_satir` bytes in all; only a peer of the same user is heard.
//
// The lock file holds the display the window runs on: a start on another display of the
// same user (a second seat, a remote X session) would bring forward a window its person
// cannot see, so it is told so instead.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "arayuz/durum/mesaj.hpp"

namespace pelovard::arayuz {

inline constexpr std::size_t azami_satir = 4096;

// The lock while the window lives; closing it lets the next window start.
class PencereKilidi {
 public:
  PencereKilidi() = default;
  PencereKilidi(int kilit, int dinleyen, std::filesystem::path soket)
      : kilit_(kilit), dinleyen_(dinleyen), soket_(std::move(soket)) {}
  ~PencereKilidi() { birak(); }
  PencereKilidi(const PencereKilidi&) = delete;
  PencereKilidi& operator=(const PencereKilidi&) = delete;

  // The listening socket (-1: none), for `one_gel_dinle`, which takes a copy.
  int dinleyen() const { return dinleyen_; }
  // Removes the socket and lets the lock go (idempotent).
  void birak();

 private:
  int kilit_ = -1;
  int dinleyen_ = -1;
  std::filesystem::path soket_;
};

// Why a start gets no lock: another window of this user holds it. It was asked to come
// forward, unless it runs on another display, named here (then it was asked nothing).
struct KilitBaskasinda {
  std::optional<std::string> baska_ekran;
};

// The lock for a window on display `ekran` (as in DISPLAY), or why none. A runtime folder
// that cannot be used gives a lock that holds nothing: the window opens as before.
std::expected<std::unique_ptr<PencereKilidi>, KilitBaskasinda> pencere_kilidi_al(const std::optional<std::string>& hedef,
                                                                                 std::string_view ekran);

// The display's name without its screen (":1.0" and ":1" are one display).
std::string ekran_adi(std::string_view ekran);

// Answers later starts: each line read becomes one `Mesaj::OneGel`. `fd` is the
// task's own copy of the listening socket.
boost::asio::awaitable<void> one_gel_dinle(int fd, Postaci p);

}  // namespace pelovard::arayuz
