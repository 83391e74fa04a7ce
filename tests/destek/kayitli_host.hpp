// A host registered with a rendezvous server on a runtime thread of its own (which
// starts in the creating thread's network namespace), recording what it hears.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/sinyal.hpp"

namespace destek {

namespace asio = boost::asio;
using cekirdek::kimlik::Kimlik;
using cekirdek::sinyal::Adres;
using cekirdek::sinyal::GelenIstek;
using cekirdek::sinyal::HostKaydi;

class KayitliHost {
 public:
  KayitliHost(Adres sunucu, std::string ad) : kimlik_(Kimlik::yeni()), is_([this] { io_.run(); }) {
    auto kayitli = [this](const HostKaydi& k) {
      std::lock_guard g(kilit_);
      kayit_ = k;
      degisti_.notify_all();
    };
    auto gelen = [this](const GelenIstek& g) {
      if (gelende) gelende(g);
      std::lock_guard l(kilit_);
      gelenler_.push_back(g);
      degisti_.notify_all();
    };
    auto bitti = [this](std::exception_ptr e, cekirdek::Hata h) {
      std::lock_guard g(kilit_);
      bitis_ = e ? "iptal" : h.mesaj;
      degisti_.notify_all();
    };
    asio::co_spawn(io_, cekirdek::sinyal::host_kaydi(sunucu, kimlik_, std::move(ad), kayitli, gelen),
                   asio::bind_cancellation_slot(iptal_.slot(), bitti));
  }
  // Cancels a registration still running and lets the runtime run dry. Tests end the
  // registration from the server's side first where they can, which closes in order.
  ~KayitliHost() {
    asio::post(io_, [this] { iptal_.emit(asio::cancellation_type::terminal); });
    is_guard_.reset();
    is_.join();
  }

  // Also runs on the host's runtime for every announced viewer; set it before the
  // first lookup.
  std::function<void(const GelenIstek&)> gelende;

  const Kimlik& kimlik() const { return kimlik_; }
  asio::io_context& io() { return io_; }

  // Waits (hang guard 20 s) until `kosul` holds over what was heard.
  template <class F>
  bool bekle(F kosul) {
    std::unique_lock g(kilit_);
    return degisti_.wait_for(g, std::chrono::seconds(20), [&] { return kosul(kayit_, gelenler_, bitis_); });
  }
  std::optional<HostKaydi> kayit() {
    std::lock_guard g(kilit_);
    return kayit_;
  }
  std::vector<GelenIstek> gelenler() {
    std::lock_guard g(kilit_);
    return gelenler_;
  }
  std::optional<std::string> bitis() {
    std::lock_guard g(kilit_);
    return bitis_;
  }

 private:
  Kimlik kimlik_;
  asio::io_context io_;
  asio::cancellation_signal iptal_;
  asio::executor_work_guard<asio::io_context::executor_type> is_guard_ = asio::make_work_guard(io_);
  std::mutex kilit_;
  std::condition_variable degisti_;
  std::optional<HostKaydi> kayit_;
  std::vector<GelenIstek> gelenler_;
  std::optional<std::string> bitis_;
  std::thread is_;
};

}  // namespace destek
