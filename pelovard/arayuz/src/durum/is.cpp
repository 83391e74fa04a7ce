/*
 * Runs jobs on threads of their own and posts their answers as messages. Starting a job raises a
 * shared count; its thread sends the answer, sets its end flag and then lowers the count. Ended
 * threads are joined at the next start. birak waits up to a deadline, joins the ended threads and
 * detaches the rest, which stay in a process-wide count until they end.
 */
#include "arayuz/durum/is.hpp"

#include <exception>
#include <utility>

namespace pelovard::arayuz {

namespace {
std::atomic<std::size_t> birakilan{0};
}  // namespace

Isler::~Isler() {
  for (auto& i : ipler_) i.ip.join();
}

void Isler::birak(std::chrono::steady_clock::time_point son) {
  {
    std::unique_lock k(durum_->m);
    durum_->cv.wait_until(k, son, [d = durum_.get()] { return d->calisan == 0; });
    // From here a job that ends counts itself off.
    if (!durum_->birakildi) birakilan.fetch_add(durum_->calisan);
    // Set under the lock that bitti takes, so a job either left the count before it was added or
    // sees the flag and takes itself off.
    durum_->birakildi = true;
  }
  for (auto& i : ipler_) {
    if (i.bitti->load()) {
      // The flag is set before the thread takes the lock in bitti, so this join must come after
      // the lock is released, or both would wait forever.
      i.ip.join();
    } else {
      i.ip.detach();
    }
  }
  ipler_.clear();
}

std::size_t Isler::birakilanlar() {
  return birakilan.load();
}

void Isler::birakilan_ekle(int n) {
  if (n >= 0) {
    birakilan.fetch_add(static_cast<std::size_t>(n));
  } else {
    birakilan.fetch_sub(static_cast<std::size_t>(-n));
  }
}

void Isler::bitti(Durum& d) {
  std::lock_guard k(d.m);
  --d.calisan;
  if (d.birakildi) birakilan.fetch_sub(1);
  d.cv.notify_all();
}

void Isler::bitenleri_topla() {
  for (auto it = ipler_.begin(); it != ipler_.end();) {
    if (it->bitti->load()) {
      it->ip.join();
      it = ipler_.erase(it);
    } else {
      ++it;
    }
  }
}

void Isler::baslat(std::function<Mesaj()> is, std::function<Mesaj(std::string)> hata) {
  bitenleri_topla();
  {
    std::lock_guard k(durum_->m);
    ++durum_->calisan;
  }
  auto bitti = std::make_shared<std::atomic<bool>>(false);
  std::thread t([is = std::move(is), hata = std::move(hata), p = postaci_, d = durum_, bitti]() mutable {
    std::optional<Mesaj> m;
    try {
      m.emplace(is());
    } catch (const std::exception& e) {
      m.emplace(hata(e.what()));
    } catch (...) {
      m.emplace(hata("bilinmeyen hata"));
    }
    // Sent before it counts as ended, so that no job is seen as done while its
    // answer is still on the way.
    p.gonder(std::move(*m));
    bitti->store(true);
    Isler::bitti(*d);
  });
  ipler_.push_back({std::move(t), std::move(bitti)});
}

void Isler::baslat_kendi(std::function<void(const Gonder&)> is, std::function<Mesaj(std::string)> hata) {
  bitenleri_topla();
  {
    std::lock_guard k(durum_->m);
    ++durum_->calisan;
  }
  auto bitti = std::make_shared<std::atomic<bool>>(false);
  std::thread t([is = std::move(is), hata = std::move(hata), p = postaci_, d = durum_, bitti]() mutable {
    bool gitti = false;
    const Gonder gonder = [&](Mesaj m) {
      // The exchange yields false once and true afterwards, so only the first message passes; an
      // exception after the answer adds no second one.
      if (std::exchange(gitti, true)) return;
      p.gonder(std::move(m));
    };
    std::optional<Mesaj> yedek;
    try {
      is(gonder);
    } catch (const std::exception& e) {
      yedek.emplace(hata(e.what()));
    } catch (...) {
      yedek.emplace(hata("bilinmeyen hata"));
    }
    if (yedek) gonder(std::move(*yedek));
    bitti->store(true);
    Isler::bitti(*d);
  });
  ipler_.push_back({std::move(t), std::move(bitti)});
}

std::size_t Isler::calisan() const {
  std::lock_guard k(durum_->m);
  return durum_->calisan;
}

}  // namespace pelovard::arayuz
