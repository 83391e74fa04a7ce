// The waits on children this process starts and does not wait for itself (the
// browser, the desktop's tools, viewer windows): one thread per watcher polls an
// eventfd, a pidfd per child and the pipes it was handed, collects each child as it
// ends, and then reports its end.
//
// The watcher owns the thread: its end wakes the poll through the eventfd and joins
// the thread, so no wait outlives it. Children still running then are not touched
// (the programs of the desktop and the viewer windows outlive the window that started
// them); only the watch ends, their pipes are closed, and no end is reported.
//
// Threads: `izle` from any thread; the callbacks run on the watcher's thread, one at
// a time, never under a lock of the watcher's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard::sistem {

// One pipe end of a child, read until end of stream; `veri` gets the bytes as they
// come and once an empty view at the end.
struct Boru {
  int fd = -1;  // owned from `izle` on
  std::function<void(std::string_view)> veri;
};

struct Izlem {
  pid_t pid = -1;
  std::vector<Boru> borular;
  // The child's wait status, after every pipe has ended and the child was collected.
  std::function<void(int durum)> bitince;
};

class SurecBekcisi {
 public:
  SurecBekcisi();
  ~SurecBekcisi();
  SurecBekcisi(const SurecBekcisi&) = delete;
  SurecBekcisi& operator=(const SurecBekcisi&) = delete;

  // Watches a child of this process. On an error nothing is watched and the pipes are
  // closed.
  cekirdek::Sonuc<void> izle(Izlem izlem);
  // Children watched and not yet collected.
  std::size_t izlenen() const;

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

// The watcher of the programs a function starts with no owner of its own at hand
// (the browser); it lives until the process exits.
SurecBekcisi& arka_plan_bekcisi();

}  // namespace pelovard::sistem
