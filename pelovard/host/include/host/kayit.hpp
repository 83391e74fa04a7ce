// Keeping the host registered with the rendezvous server: one connection that proves
// the host's key, learns the number and the relay, publishes the number, and hands
// every announced viewer to the host server through the relay or a punched path.
// Every failure shows only in the rendezvous status and starts the next attempt after
// a randomised back-off: 3 s doubling to 15 s, back to 3 s after a registration that
// had stood.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/host_sunucusu.hpp"
#include "host/host.hpp"

namespace pelovard::host {

using Bekleme = std::chrono::milliseconds;

// The back-off between attempts.
class GeriCekilme {
 public:
  static constexpr Bekleme ilk{3000};
  static constexpr Bekleme azami{15000};
  // The wait after a failure (`carpan` drawn from [0.8, 1.2)); a failure that ended a
  // standing registration starts the series again.
  Bekleme sonraki(bool kayitliydi, double carpan);

 private:
  Bekleme sure_ = ilk;
};

// What the task waits with and draws its factors from; tests replace both.
struct KayitSaati {
  std::function<boost::asio::awaitable<void>(Bekleme)> uyu;
  std::function<double()> carpan;
};
KayitSaati gercek_kayit_saati();

// Never returns; runs on the host's runtime. `degisti`, when given, is notified after
// every write of the status. Each relayed viewer runs on `gelenler` (the host's tasks),
// or, without one, on a group of this task's own that is aborted with it. The number
// learned is written to the number file of `ek`.
boost::asio::awaitable<void> sunucu_kaydi(std::string sunucu, std::shared_ptr<cekirdek::oturum::HostSunucusu> host,
                                          std::shared_ptr<Hucre<SunucuDurumu>> durum,
                                          KayitSaati saat = gercek_kayit_saati(),
                                          std::shared_ptr<cekirdek::asenkron::Bildirim> degisti = nullptr,
                                          std::weak_ptr<cekirdek::asenkron::GorevGrubu> gelenler = {},
                                          numara::KimlikEki ek = numara::KimlikEki::yok);

}  // namespace pelovard::host
