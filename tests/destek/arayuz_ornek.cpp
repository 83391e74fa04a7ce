// The main-window kit's demonstration page in a real window, for the window tests
// and the idle benchmark.
//
//   pv_arayuz_ornek [--koyu] [--saniye N]
//
// With --saniye the window closes itself after N seconds and prints
// "kareler <frames> islemci_ms <user+system milliseconds>" on standard output.
// When the window cannot open: "Pelo Vard açılamadı: <reason>" on standard error
// and exit status 1.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "arayuz/ornek.hpp"
#include "arayuz/pencere.hpp"
#include "arayuz/tema.hpp"

using namespace pelovard::arayuz;

namespace {

class Zamanli final : public pencere::Uygulama {
 public:
  Zamanli(std::atomic<std::uint64_t>& sayac, std::atomic<bool>& bitti) : sayac_(sayac), bitti_(bitti) {}
  void kare(Kit& kit) override {
    sayac_.fetch_add(1, std::memory_order_relaxed);
    ornek_kok_ciz(kit);
    if (bitti_.load()) kit.komut(Kapat{});
  }

 private:
  std::atomic<std::uint64_t>& sayac_;
  std::atomic<bool>& bitti_;
};

}  // namespace

int main(int argc, char** argv) {
  bool koyu = false;
  double saniye = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--koyu") == 0) koyu = true;
    if (std::strcmp(argv[i], "--saniye") == 0 && i + 1 < argc) saniye = std::stod(argv[++i]);
  }
  std::atomic<std::uint64_t> kareler{0};
  std::atomic<bool> bitti{false};
  std::mutex m;
  std::condition_variable cv;
  bool cik = false;
  std::thread saat;
  auto s = pencere::ana_pencereyi_calistir([&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
    tema::yazi_tipleri(kit);
    tema::gorunum(kit);
    kit.tercih = koyu ? Tercih::Koyu : Tercih::Acik;
    if (saniye > 0) {
      saat = std::thread([&, y = kit.yenileyici()] {
        std::unique_lock k(m);
        cv.wait_for(k, std::chrono::duration<double>(saniye), [&] { return cik; });
        bitti = true;
        y->iste();
      });
    }
    return std::make_unique<Zamanli>(kareler, bitti);
  });
  {
    std::lock_guard k(m);
    cik = true;
  }
  cv.notify_all();
  if (saat.joinable()) saat.join();
  if (!s) return 1;
  if (saniye > 0) {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const long ms = (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    std::printf("kareler %llu islemci_ms %ld\n", static_cast<unsigned long long>(kareler.load()), ms);
  }
  return 0;
}
