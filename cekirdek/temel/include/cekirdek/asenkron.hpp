// The asynchronous kit on top of Boost.Asio coroutines: channels, one-shot slots,
// notifications, a FIFO mutex and semaphore, tasks with an abort handle, the pool for
// blocking work, time-outs and select.
//
// Every type here is thread-safe: senders and waiters may sit on different threads
// of a multi-thread runtime, and the blocking variants serve plain OS threads.
// Every awaitable honours terminal cancellation by throwing operation_aborted; a
// cancelled waiter never swallows an item, a permit or a wake-up meant for others.
// The runtime (`Calisma`) is built by each mode of the program; library code only
// uses the executor it runs on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::asenkron {

namespace asio = boost::asio;

namespace detay {

class Bekleyen;

// The end of one runtime as its waiters see it. `bitti` is set, under the lock, before
// the runtime tears its channels down, so a wake-up from a thread of its own (a capture
// thread, say) either finishes before the teardown begins or is skipped. A waiter can
// outlive its runtime (a thread that feeds a channel may hold it), so the runtime
// destroys the wake-up channels of the waiters still alive (`canli`) while its channel
// service still exists, and marks them `yok`.
struct CalismaSonu {
  std::mutex m;
  bool bitti = false;
  bool yok = false;
  std::unordered_set<Bekleyen*> canli;
};

// One suspended coroutine, woken once from any thread.
class Bekleyen {
 public:
  explicit Bekleyen(const asio::any_io_executor& ex);
  ~Bekleyen();
  Bekleyen(const Bekleyen&) = delete;
  Bekleyen& operator=(const Bekleyen&) = delete;
  void uyandir() {
    verildi = true;
    std::lock_guard s(calisma_->m);
    std::lock_guard k(m_);
    // A runtime that shuts down drops the parked wait without telling the channel,
    // which would then hand the wake-up to a waiter that no longer exists.
    if (!bitti_ && !calisma_->bitti) kanal_.try_send(boost::system::error_code{});
  }
  asio::awaitable<void> bekle();
  bool verildi = false;  // guarded by the owner's mutex

 private:
  using Kanal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  std::mutex m_;
  bool bitti_ = false;  // the wait has ended, however it ended
  union {
    Kanal kanal_;  // built by hand; destroyed by hand, by the waiter or by its runtime
  };
  std::shared_ptr<CalismaSonu> calisma_;
  friend class SonServisi;
};

using BekleyenP = std::shared_ptr<Bekleyen>;
asio::awaitable<BekleyenP> yeni_bekleyen();
// Removes `b` from `q` if it is still there; true when it was.
bool cikar(std::deque<BekleyenP>& q, const BekleyenP& b);

}  // namespace detay

template <class T>
asio::awaitable<std::optional<T>> zaman_asimi(Sure sure, asio::awaitable<T> is);

// ---------------------------------------------------------------- channels

enum class GonderHatasi { Dolu, Kapali };
enum class AlHatasi { Bos, Kapali, ZamanAsimi };

template <class T>
struct KanalDurumu {
  std::mutex m;
  std::condition_variable cv;  // blocking senders and receivers
  std::deque<T> ogeler;
  std::size_t kapasite = 0;
  std::size_t gonderici = 0;
  bool alici_var = true;
  std::deque<detay::BekleyenP> alicilar, gondericiler;

  bool kapali() const { return !alici_var || gonderici == 0; }
  void alicilari_uyandir() {
    for (auto& b : alicilar) b->uyandir();
    alicilar.clear();
    cv.notify_all();
  }
  void gondericileri_uyandir() {
    for (auto& b : gondericiler) b->uyandir();
    gondericiler.clear();
    cv.notify_all();
  }
};

template <class T>
class Alici;

// The sending end; copies count as senders. The channel closes for its receiver when
// the last sender goes (after the receiver has drained what is queued).
template <class T>
class Gonderici {
 public:
  Gonderici() = default;
  explicit Gonderici(std::shared_ptr<KanalDurumu<T>> d) : d_(std::move(d)) {
    std::lock_guard k(d_->m);
    ++d_->gonderici;
  }
  Gonderici(const Gonderici& o) : Gonderici(o.d_) {}
  Gonderici(Gonderici&& o) noexcept = default;
  Gonderici& operator=(Gonderici o) noexcept {
    std::swap(d_, o.d_);
    return *this;
  }
  ~Gonderici() { birak(); }

  void birak() {
    if (!d_) return;
    // Declared before the lock: when this was the channel's last owner, it is freed
    // only after its mutex has been unlocked.
    const auto d = std::move(d_);
    std::lock_guard k(d->m);
    if (--d->gonderici == 0) d->alicilari_uyandir();
  }

  // Without waiting: the item is queued, or the queue is full or closed. A sender
  // that was let go (or never had a channel) sends into a closed one.
  std::expected<void, GonderHatasi> dene(T deger) {
    if (!d_) return std::unexpected(GonderHatasi::Kapali);
    std::lock_guard k(d_->m);
    if (!d_->alici_var) return std::unexpected(GonderHatasi::Kapali);
    if (d_->ogeler.size() >= d_->kapasite) return std::unexpected(GonderHatasi::Dolu);
    koy(std::move(deger));
    return {};
  }

  // Waits for room; false when the receiver has gone.
  asio::awaitable<bool> gonder(T deger) {
    if (!d_) co_return false;
    for (;;) {
      detay::BekleyenP b;
      {
        std::lock_guard k(d_->m);
        if (!d_->alici_var) co_return false;
        if (d_->ogeler.size() < d_->kapasite) {
          koy(std::move(deger));
          co_return true;
        }
      }
      b = co_await detay::yeni_bekleyen();
      {
        std::lock_guard k(d_->m);
        if (!d_->alici_var || d_->ogeler.size() < d_->kapasite) continue;
        d_->gondericiler.push_back(b);
      }
      try {
        co_await b->bekle();
      } catch (...) {
        std::lock_guard k(d_->m);
        if (!detay::cikar(d_->gondericiler, b) && !d_->gondericiler.empty()) {
          // The room we were told about goes to the next sender.
          d_->gondericiler.front()->uyandir();
          d_->gondericiler.pop_front();
        }
        throw;
      }
    }
  }

  // From a plain OS thread: blocks while full; false when the receiver has gone.
  bool gonder_bekle(T deger) {
    if (!d_) return false;
    std::unique_lock k(d_->m);
    d_->cv.wait(k, [&] { return !d_->alici_var || d_->ogeler.size() < d_->kapasite; });
    if (!d_->alici_var) return false;
    koy(std::move(deger));
    return true;
  }

  bool kapali() const {
    if (!d_) return true;
    std::lock_guard k(d_->m);
    return !d_->alici_var;
  }

 private:
  void koy(T deger) {  // with the mutex held
    d_->ogeler.push_back(std::move(deger));
    if (!d_->alicilar.empty()) {
      d_->alicilar.front()->uyandir();
      d_->alicilar.pop_front();
    }
    d_->cv.notify_all();
  }
  std::shared_ptr<KanalDurumu<T>> d_;
};

// The receiving end, one per channel. Dropping it closes the channel for senders.
template <class T>
class Alici {
 public:
  Alici() = default;
  explicit Alici(std::shared_ptr<KanalDurumu<T>> d) : d_(std::move(d)) {}
  Alici(Alici&&) noexcept = default;
  Alici& operator=(Alici&& o) noexcept {
    kapat();
    d_ = std::move(o.d_);
    return *this;
  }
  ~Alici() { kapat(); }

  // Senders fail from now on; what is queued can still be taken.
  void kapat() {
    if (!d_) return;
    std::lock_guard k(d_->m);
    d_->alici_var = false;
    d_->gondericileri_uyandir();
  }

  std::expected<T, AlHatasi> dene_al() {
    std::lock_guard k(d_->m);
    return al_kilitli();
  }

  // The next item; Kapali once every sender has gone and the queue is empty.
  asio::awaitable<std::expected<T, AlHatasi>> al() {
    for (;;) {
      {
        std::lock_guard k(d_->m);
        auto s = al_kilitli();
        if (s || s.error() == AlHatasi::Kapali) co_return s;
      }
      auto b = co_await detay::yeni_bekleyen();
      {
        std::lock_guard k(d_->m);
        if (!d_->ogeler.empty() || d_->gonderici == 0) continue;
        d_->alicilar.push_back(b);
      }
      try {
        co_await b->bekle();
      } catch (...) {
        std::lock_guard k(d_->m);
        detay::cikar(d_->alicilar, b);
        throw;
      }
    }
  }

  // As `al`, giving up after `sure` with ZamanAsimi.
  asio::awaitable<std::expected<T, AlHatasi>> al(Sure sure) {
    auto is = al();
    auto r = co_await zaman_asimi(sure, std::move(is));
    if (!r) co_return std::unexpected(AlHatasi::ZamanAsimi);
    co_return std::move(*r);
  }

  // From a plain OS thread.
  std::expected<T, AlHatasi> al_bekle() {
    std::unique_lock k(d_->m);
    d_->cv.wait(k, [&] { return !d_->ogeler.empty() || d_->gonderici == 0; });
    return al_kilitli();
  }

 private:
  std::expected<T, AlHatasi> al_kilitli() {
    if (d_->ogeler.empty()) return std::unexpected(d_->gonderici == 0 ? AlHatasi::Kapali : AlHatasi::Bos);
    T v = std::move(d_->ogeler.front());
    d_->ogeler.pop_front();
    if (!d_->gondericiler.empty()) {
      d_->gondericiler.front()->uyandir();
      d_->gondericiler.pop_front();
    }
    d_->cv.notify_all();
    return v;
  }
  std::shared_ptr<KanalDurumu<T>> d_;
};

// A first-in first-out channel holding at most `kapasite` items (at least 1).
template <class T>
std::pair<Gonderici<T>, Alici<T>> kanal(std::size_t kapasite) {
  auto d = std::make_shared<KanalDurumu<T>>();
  d->kapasite = kapasite == 0 ? 1 : kapasite;
  return {Gonderici<T>(d), Alici<T>(d)};
}

template <class T>
std::pair<Gonderici<T>, Alici<T>> sinirsiz_kanal() {
  auto d = std::make_shared<KanalDurumu<T>>();
  d->kapasite = static_cast<std::size_t>(-1);
  return {Gonderici<T>(d), Alici<T>(d)};
}

// ---------------------------------------------------------------- one-shot

template <class T>
class TekGonderici {
 public:
  TekGonderici() = default;
  explicit TekGonderici(Gonderici<T> g) : g_(std::move(g)) {}
  TekGonderici(TekGonderici&&) noexcept = default;
  TekGonderici& operator=(TekGonderici&&) noexcept = default;
  // False when the receiver has gone; the slot is used up either way.
  bool gonder(T deger) {
    auto g = std::move(g_);
    return static_cast<bool>(g.dene(std::move(deger)));
  }

 private:
  Gonderici<T> g_;
};

template <class T>
class TekAlici {
 public:
  TekAlici() = default;
  explicit TekAlici(Alici<T> a) : a_(std::move(a)) {}
  // The value, or none when the sender was dropped without sending.
  asio::awaitable<std::optional<T>> al() {
    auto r = co_await a_.al();
    if (!r) co_return std::nullopt;
    co_return std::move(*r);
  }
  std::expected<T, AlHatasi> dene_al() { return a_.dene_al(); }

 private:
  Alici<T> a_;
};

template <class T>
std::pair<TekGonderici<T>, TekAlici<T>> tek() {
  auto [g, a] = kanal<T>(1);
  return {TekGonderici<T>(std::move(g)), TekAlici<T>(std::move(a))};
}

// ---------------------------------------------------------------- notification

// `bildir_biri` wakes one waiter, or leaves one permit for the next `bekle` when
// nobody waits; `bildir_hepsi` wakes everyone waiting now and leaves no permit.
class Bildirim {
 public:
  void bildir_biri();
  void bildir_hepsi();
  asio::awaitable<void> bekle();

 private:
  std::mutex m_;
  bool izin_ = false;
  std::deque<detay::BekleyenP> bekleyenler_;
};

// ---------------------------------------------------------------- semaphore and mutex

class Semafor;

// One permit; handed back when destroyed.
class Izin {
 public:
  Izin() = default;
  Izin(Izin&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Izin& operator=(Izin&& o) noexcept;
  ~Izin();

 private:
  friend class Semafor;
  explicit Izin(Semafor* s) : s_(s) {}
  Semafor* s_ = nullptr;
};

// Permits go to waiters in the order they asked. The semaphore must outlive its permits.
class Semafor {
 public:
  explicit Semafor(std::size_t izin) : izin_(izin) {}
  asio::awaitable<Izin> al();
  std::optional<Izin> dene_al();
  void ekle(std::size_t n = 1);
  std::size_t bos() const;

 private:
  mutable std::mutex m_;
  std::size_t izin_;
  std::deque<detay::BekleyenP> bekleyenler_;
};

// An asynchronous mutex around a value, fair in arrival order.
template <class T>
class Kilit {
 public:
  class Erisim {
   public:
    T& operator*() const { return *deger_; }
    T* operator->() const { return deger_; }

   private:
    friend class Kilit;
    Erisim(Izin i, T* d) : izin_(std::move(i)), deger_(d) {}
    Izin izin_;
    T* deger_;
  };

  explicit Kilit(T deger = T{}) : deger_(std::move(deger)) {}
  asio::awaitable<Erisim> kilitle() { co_return Erisim(co_await s_.al(), &deger_); }

 private:
  Semafor s_{1};
  T deger_;
};

// ---------------------------------------------------------------- tasks

template <class T>
class Gorev;

namespace detay {
struct GorevIc {
  explicit GorevIc(const asio::any_io_executor& ex) : strand(asio::make_strand(ex)) {}
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal sinyal;
};
Hata istisna_hatasi(const std::exception_ptr& e);
}  // namespace detay

// A spawned task. Dropping the handle detaches it; `iptal` aborts it at its next
// wait. The result says "görev iptal edildi" for an aborted task.
template <class T>
class Gorev {
 public:
  Gorev() = default;
  void iptal() const {
    if (!ic_) return;
    asio::post(ic_->strand, [ic = ic_] { ic->sinyal.emit(asio::cancellation_type::terminal); });
  }
  asio::awaitable<Sonuc<T>> bekle() {
    auto r = co_await sonuc_.al();
    if (!r) co_return hata("görev sonucu kayboldu");
    co_return std::move(*r);
  }

 private:
  template <class U>
  friend Gorev<U> baslat(const asio::any_io_executor&, asio::awaitable<U>);
  std::shared_ptr<detay::GorevIc> ic_;
  TekAlici<Sonuc<T>> sonuc_;
};

// Aborts the task when it goes out of scope.
template <class T>
class IptalBekcisi {
 public:
  explicit IptalBekcisi(Gorev<T> g) : g_(std::move(g)) {}
  IptalBekcisi(IptalBekcisi&&) noexcept = default;
  ~IptalBekcisi() { g_.iptal(); }

 private:
  Gorev<T> g_;
};

template <class T>
Gorev<T> baslat(const asio::any_io_executor& ex, asio::awaitable<T> is) {
  Gorev<T> g;
  g.ic_ = std::make_shared<detay::GorevIc>(ex);
  auto [gonder, al] = tek<Sonuc<T>>();
  g.sonuc_ = std::move(al);
  auto bitti = [ic = g.ic_, gonder = std::make_shared<TekGonderici<Sonuc<T>>>(std::move(gonder))](std::exception_ptr e,
                                                                                                  auto... deger) {
    if (e) {
      gonder->gonder(std::unexpected(detay::istisna_hatasi(e)));
    } else if constexpr (sizeof...(deger) == 0) {
      gonder->gonder(Sonuc<T>{});
    } else {
      gonder->gonder(Sonuc<T>(std::move(deger)...));
    }
  };
  asio::co_spawn(g.ic_->strand, std::move(is), asio::bind_cancellation_slot(g.ic_->sinyal.slot(), std::move(bitti)));
  return g;
}

// ---------------------------------------------------------------- task group

// The tasks of one owner (a session): spawn, abort them all, wait until all are
// gone. Results are dropped. Once `hepsini_iptal` was called, a task spawned later
// is aborted at its first wait, so a late spawner cannot outlive the owner's end.
// Dropping the group aborts what still runs without waiting; an owner that must
// know its tasks are gone calls `hepsini_iptal` and then awaits `hepsini_bekle`.
class GorevGrubu {
 public:
  explicit GorevGrubu(asio::any_io_executor ex);
  ~GorevGrubu();
  GorevGrubu(const GorevGrubu&) = delete;
  GorevGrubu& operator=(const GorevGrubu&) = delete;

  template <class T>
  void baslat(asio::awaitable<T> is) {
    auto ic = std::make_shared<detay::GorevIc>(ex_);
    const auto kimlik = kaydet(ic);
    asio::co_spawn(ic->strand, std::move(is),
                   asio::bind_cancellation_slot(ic->sinyal.slot(), [d = d_, kimlik](std::exception_ptr, auto&&...) {
                     d->bitti(kimlik);
                   }));
    // After the spawn, so that the abort lands behind it on the task's strand.
    iptalse_durdur(ic);
  }
  void hepsini_iptal();
  // Returns once every task spawned so far (and any spawned meanwhile) has ended.
  asio::awaitable<void> hepsini_bekle();
  std::size_t calisan() const;

 private:
  struct Durum {
    void bitti(std::uint64_t kimlik);
    mutable std::mutex m;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<detay::GorevIc>>> gorevler;
    std::uint64_t sonraki = 0;
    bool iptal = false;
    std::deque<detay::BekleyenP> bekleyenler;
  };
  std::uint64_t kaydet(const std::shared_ptr<detay::GorevIc>& ic);
  void iptalse_durdur(const std::shared_ptr<detay::GorevIc>& ic);
  asio::any_io_executor ex_;
  std::shared_ptr<Durum> d_ = std::make_shared<Durum>();
};

// ---------------------------------------------------------------- blocking work

namespace detay {
asio::thread_pool& havuz(const asio::any_io_executor& ex);
}

// Runs `f` on the runtime's pool for blocking work and resumes on the caller's
// executor. An exception from `f` becomes an error carrying its text. A caller aborted
// meanwhile resumes when `f` has returned: the step cannot stop half-way, and the
// abort must not reach the pool's task either (Boost 1.81's co_spawn throws outside a
// task that ends aborted without ever having waited, on the pool's thread, which
// ends the process).
template <class F>
asio::awaitable<Sonuc<std::invoke_result_t<F>>> engelleyen(F f) {
  using R = std::invoke_result_t<F>;
  auto& h = detay::havuz(co_await asio::this_coro::executor);
  auto is = [](F fn) -> asio::awaitable<R> {
    if constexpr (std::is_void_v<R>) {
      fn();
      co_return;
    } else {
      co_return fn();
    }
  };
  const auto kopuk = [] { return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable); };
  std::exception_ptr e;
  if constexpr (std::is_void_v<R>) {
    try {
      co_await asio::co_spawn(h.get_executor(), is(std::move(f)), kopuk());
      co_return Sonuc<void>{};
    } catch (...) {
      e = std::current_exception();
    }
  } else {
    try {
      co_return co_await asio::co_spawn(h.get_executor(), is(std::move(f)), kopuk());
    } catch (...) {
      e = std::current_exception();
    }
  }
  co_return std::unexpected(detay::istisna_hatasi(e));
}

// ---------------------------------------------------------------- time-outs and select

asio::awaitable<void> uyu(Sure sure);

// The value of `is`, or none when `sure` passed first (`is` is then cancelled).
template <class T>
asio::awaitable<std::optional<T>> zaman_asimi(Sure sure, asio::awaitable<T> is) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  auto r = co_await (std::move(is) || t.async_wait(asio::use_awaitable));
  if (r.index() == 0) co_return std::move(std::get<0>(r));
  co_return std::nullopt;
}
// True when `is` finished within `sure`.
asio::awaitable<bool> zaman_asimi(Sure sure, asio::awaitable<void> is);

// Runs both; the first to finish wins and the other is cancelled.
template <class A, class B>
auto sec(asio::awaitable<A> a, asio::awaitable<B> b) {
  using namespace asio::experimental::awaitable_operators;
  return std::move(a) || std::move(b);
}

// ---------------------------------------------------------------- runtime

// Worker threads of a runtime that carries a session (a viewer, a host): two keep one
// slow step (decoding a picture) from holding up the transport; each worker beyond
// them only sat idle and was woken for every small job, and those wake-ups cost a
// viewer more processor time than drawing its tile pictures.
inline constexpr unsigned oturum_is_parcacigi = 2;

// A multi-thread runtime with I/O, timers and the blocking pool. Built by the
// program's modes and by tests, never by library code.
class Calisma {
 public:
  explicit Calisma(unsigned is_parcacigi = std::max(2U, std::thread::hardware_concurrency()));
  ~Calisma();
  Calisma(const Calisma&) = delete;
  Calisma& operator=(const Calisma&) = delete;

  asio::any_io_executor yurutucu() { return io_.get_executor(); }
  // Runs `is` on the runtime and blocks the calling thread until it finishes.
  template <class T>
  T calistir(asio::awaitable<T> is) {
    return asio::co_spawn(io_, std::move(is), asio::use_future).get();
  }
  // Stops the runtime and joins its threads; unfinished tasks are dropped.
  void durdur();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> is_;
  std::vector<std::thread> ipler_;
};

}  // namespace cekirdek::asenkron
