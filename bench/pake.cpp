// The viewer's answer to a host's two password candidates: two SPAKE2 finishes from one
// seed and two confirmations, the work a viewer does once per password connection.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <vector>

#include "cekirdek/pake.hpp"

namespace {

using namespace cekirdek;

void GoruntuleyiciYaniti(benchmark::State& durum) {
  const std::vector<Baytlar> host_mesajlari = {
      [] {
        const auto m = pake::Spake2::yeni("k7m2p9").mesaj();
        return Baytlar(m.begin(), m.end());
      }(),
      [] {
        const auto m = pake::Spake2::yeni("kalici şifre").mesaj();
        return Baytlar(m.begin(), m.end());
      }(),
  };
  const std::array<std::uint8_t, 32> bag{};
  pake::Tohum tohum;
  randombytes_buf(tohum.data(), tohum.size());
  for (auto _ : durum) {
    // Includes the viewer's own message, as the handshake makes it first.
    benchmark::DoNotOptimize(pake::goruntuleyici_mesaji("kalici şifre", tohum));
    auto yanit = pake::goruntuleyici_yaniti("kalici şifre", tohum, host_mesajlari, bag);
    benchmark::DoNotOptimize(yanit);
  }
}
BENCHMARK(GoruntuleyiciYaniti)->Unit(benchmark::kMicrosecond);

// One host candidate on its own (start and finish), for scale.
void HostAdayi(benchmark::State& durum) {
  const auto m = pake::Spake2::yeni("x").mesaj();
  for (auto _ : durum) {
    auto s = pake::Spake2::yeni("k7m2p9");
    benchmark::DoNotOptimize(std::move(s).bitir(m));
  }
}
BENCHMARK(HostAdayi)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
