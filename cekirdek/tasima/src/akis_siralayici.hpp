// The stream scheduler of a connection's send pass: whose data goes into the next
// packet. Levels by priority, the highest first, each served to the end before a
// lower one; round robin within a level: a stream that wrote goes to the back of
// its level. A stream is queued when it gets something to send and leaves the queue
// when it has nothing left or can no longer be written.
//
// No I/O and nothing of QUIC here: the send pass asks and reports. `A` is the
// stream type; it carries `int oncelik` (its level) and `bool kuyrukta` (queued),
// which the scheduler keeps. Used on the connection's strand only.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>

namespace cekirdek::tasima::detay {

template <class A>
class AkisSiralayici {
 public:
  using Ptr = std::shared_ptr<A>;

  // Queues `a` at the back of its level, unless it is queued already.
  void ekle(const Ptr& a) {
    if (a->kuyrukta) return;
    a->kuyrukta = true;
    seviyeler_[a->oncelik].push_back(a);
  }

  // The next stream to write: the first, by level and then by queue order, for
  // which `yazilabilir` holds and that is not in `atla` (streams that cannot take
  // more in this pass; they keep their place). Streams for which `yazilabilir`
  // fails leave the queue on the way.
  template <class F>
  Ptr siradaki(F&& yazilabilir, std::span<const A* const> atla) {
    for (auto it = seviyeler_.begin(); it != seviyeler_.end();) {
      auto& q = it->second;
      for (auto j = q.begin(); j != q.end();) {
        if (!yazilabilir(std::as_const(**j))) {
          (*j)->kuyrukta = false;
          j = q.erase(j);
          continue;
        }
        if (std::find(atla.begin(), atla.end(), j->get()) == atla.end()) return *j;
        ++j;
      }
      it = q.empty() ? seviyeler_.erase(it) : std::next(it);
    }
    return nullptr;
  }

  // After `a` wrote: when it heads its level it goes to the back if `devam` (it
  // has more to send), else it leaves the queue. A stream that wrote from behind
  // skipped ones keeps its place.
  void yazdi(const Ptr& a, bool devam) {
    const auto it = seviyeler_.find(a->oncelik);
    if (it == seviyeler_.end() || it->second.empty() || it->second.front() != a) return;
    it->second.pop_front();
    if (devam) {
      it->second.push_back(a);
    } else {
      a->kuyrukta = false;
    }
  }

  // Moves `a` to level `oncelik`; a queued stream goes to the back of it.
  void oncelik_degistir(A& a, int oncelik) {
    if (a.kuyrukta) {
      const auto s = seviyeler_.find(a.oncelik);
      if (s != seviyeler_.end()) {
        auto& q = s->second;
        const auto it = std::find_if(q.begin(), q.end(), [&](const Ptr& p) { return p.get() == &a; });
        if (it != q.end()) {
          Ptr p = std::move(*it);
          q.erase(it);
          if (q.empty()) seviyeler_.erase(s);
          a.oncelik = oncelik;
          seviyeler_[oncelik].push_back(std::move(p));
          return;
        }
      }
    }
    a.oncelik = oncelik;
  }

  void temizle() { seviyeler_.clear(); }
  bool bos() const { return seviyeler_.empty(); }

 private:
  std::map<int, std::deque<Ptr>, std::greater<>> seviyeler_;
};

}  // namespace cekirdek::tasima::detay
