// Blocking work of the main window (service calls, book jobs, installs) off the GUI
// thread. A job runs on a thread of its own, sends exactly one `Mesaj` through its
// `Postaci` and asks for a repaint. A job that throws sends the message its `hata`
// maker builds from the exception's text instead: a failing job never ends the process
// and never leaves the window waiting.
//
// The owner (the window state) ends with `birak`: jobs that end by the deadline are
// joined, the rest are detached and end by themselves (bounded by their own time-outs,
// 10 s for a service call); they hold only shared state and their sender, never the
// window. Methods: GUI thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "arayuz/durum/mesaj.hpp"

namespace pelovard::arayuz {

class Isler {
 public:
  explicit Isler(Postaci postaci) : postaci_(std::move(postaci)) {}
  ~Isler();
  Isler(const Isler&) = delete;
  Isler& operator=(const Isler&) = delete;

  void baslat(std::function<Mesaj()> is, std::function<Mesaj(std::string)> hata);
  // A job that sends its message itself, for one that must send while it still holds
  // a lock (the book client's: answers then arrive in lock order). It sends at most
  // once; a job that throws before sending sends `hata`'s message instead, and a job
  // that ends without sending sends nothing (an install that ended the process).
  using Gonder = std::function<void(Mesaj)>;
  void baslat_kendi(std::function<void(const Gonder&)> is, std::function<Mesaj(std::string)> hata);
  // Jobs that have not ended yet.
  std::size_t calisan() const;
  // Waits until every job has ended or `son` has come; joins the ended ones and detaches
  // the others. Without it the destructor joins every job.
  void birak(std::chrono::steady_clock::time_point son);
  // Jobs of this process detached that way and not ended yet.
  static std::size_t birakilanlar();
  // Another thread of the window left to end by itself counts in and, at its end, out.
  static void birakilan_ekle(int n);

 private:
  struct Durum {
    mutable std::mutex m;
    std::condition_variable cv;
    std::size_t calisan = 0;
    bool birakildi = false;  // counted in `birakilanlar` until each job ends
  };
  // Threads that have ended are joined when the next job starts.
  void bitenleri_topla();
  // A job's last step: it no longer counts (here and, once detached, in `birakilanlar`).
  static void bitti(Durum& d);

  Postaci postaci_;
  std::shared_ptr<Durum> durum_ = std::make_shared<Durum>();
  struct Ip {
    std::thread ip;
    std::shared_ptr<std::atomic<bool>> bitti;
  };
  std::list<Ip> ipler_;
};

}  // namespace pelovard::arayuz
