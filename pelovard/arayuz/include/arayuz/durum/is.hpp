// Blocking work of the main window (service calls, book jobs, installs) off the GUI
// thread. A job runs on a thread of its own, sends exactly one `Mesaj` through its
// `Postaci` and asks for a repaint. A job that throws sends the message its `hata`
// maker builds from the exception's text instead: a failing job never ends the process
// and never leaves the window waiting.
//
// The owner (the window state) joins every job thread when it goes; jobs are bounded
// by their own time-outs (10 s for a service call), so closing the window waits at most
// that long. Methods: GUI thread.
#pragma once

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

 private:
  struct Durum {
    mutable std::mutex m;
    std::size_t calisan = 0;
  };
  // Threads that have ended are joined when the next job starts.
  void bitenleri_topla();

  Postaci postaci_;
  std::shared_ptr<Durum> durum_ = std::make_shared<Durum>();
  struct Ip {
    std::thread ip;
    std::shared_ptr<std::atomic<bool>> bitti;
  };
  std::list<Ip> ipler_;
};

}  // namespace pelovard::arayuz
