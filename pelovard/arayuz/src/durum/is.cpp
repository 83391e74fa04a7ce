#include "arayuz/durum/is.hpp"

#include <exception>
#include <utility>

namespace pelovard::arayuz {

Isler::~Isler() {
  for (auto& i : ipler_) i.ip.join();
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
    {
      std::lock_guard k(d->m);
      --d->calisan;
    }
    p.gonder(std::move(*m));
    bitti->store(true);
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
    {
      std::lock_guard k(d->m);
      --d->calisan;
    }
    if (yedek) gonder(std::move(*yedek));
    bitti->store(true);
  });
  ipler_.push_back({std::move(t), std::move(bitti)});
}

std::size_t Isler::calisan() const {
  std::lock_guard k(durum_->m);
  return durum_->calisan;
}

}  // namespace pelovard::arayuz
