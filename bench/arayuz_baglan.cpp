// The connect page's search: `eslesir` over a 10,000-entry address book with queries of
// one to three words, and one headless frame of the whole window (top bar and connect
// page) with the suggestion pop-up open over that book: the list is rebuilt, filtered,
// sorted and drawn every frame. Target: at most 4 ms per frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/arama.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/ust.hpp"

using namespace pelovard::arayuz;
namespace defter = pelovard::defter;

namespace {

constexpr std::size_t kayit_sayisi = 10000;

// Entry number i alone decides an entry, so each run searches the same book. Entry 10 becomes
// "KASA-Bursa-10" with address "110 110 110", both tags and branch g2. The city in the name and
// the branch both follow i % 8, so they agree.
defter::Defter buyuk_defter() {
  defter::Defter d;
  d.kasa.acik = true;
  const char* sehirler[] = {"Ankara", "İzmir", "Bursa", "Iğdır", "Çorum", "Şırnak", "Ödemiş", "Uşak"};
  for (int g = 0; g < 8; ++g) d.gruplar.push_back({"g" + std::to_string(g), {sehirler[g]}, {}});
  for (std::size_t i = 0; i < kayit_sayisi; ++i) {
    defter::Kayit k;
    k.id = "k" + std::to_string(i);
    k.icerik.ad = std::string(i % 3 ? "KASA-" : "Depo ") + sehirler[i % 8] + "-" + std::to_string(i % 97);
    // The differing moduli keep each part at three digits and let the parts drift apart: entry 880
    // gets "980 980 103".
    k.icerik.adres =
        std::to_string(100 + i % 899) + " " + std::to_string(100 + i % 881) + " " + std::to_string(100 + i % 877);
    if (i % 5 == 0) k.icerik.etiketler = {"Yedek", "Ön büro"};
    k.grup_id = "g" + std::to_string(i % 8);
    d.kayitlar.push_back(std::move(k));
  }
  return d;
}

// The benchmark argument is an index into this list, so both DenseRange(0, 4) registrations must
// change along with its length.
const std::vector<std::string>& sorgular() {
  static const std::vector<std::string> s = {"kasa", "ızmir 12", "depo ankara yedek", "48", "ŞIRNAK ön"};
  return s;
}

void BM_Eslesir(benchmark::State& st) {
  const defter::Defter d = buyuk_defter();
  std::vector<std::string> subeler;
  // Branch names are looked up once, before the clock, in the same order as d.kayitlar; subeler[i]
  // belongs to entry i and the lookup stays out of the figure.
  for (const auto& k : d.kayitlar) subeler.push_back(d.grup_adi(k.grup_id));
  const std::string& q = sorgular()[static_cast<std::size_t>(st.range(0))];
  std::size_t eslesen = 0;
  for (auto _ : st) {
    // Starting from zero in each round makes the counter report the matches of one pass, not a sum
    // over the rounds.
    eslesen = 0;
    for (std::size_t i = 0; i < d.kayitlar.size(); ++i) eslesen += gorunumler::eslesir(q, d.kayitlar[i], subeler[i]);
    benchmark::DoNotOptimize(eslesen);
  }
  st.counters["eslesen"] = static_cast<double>(eslesen);
  st.SetLabel(q);
}
BENCHMARK(BM_Eslesir)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_BaglanKaresiOneriler(benchmark::State& st) {
  const std::filesystem::path veri = std::filesystem::temp_directory_path() / "pv-bench-baglan";
  Basliksiz b(Tercih::Acik);
  Dis dis;
  dis.izinler = [] { return gorunumler::Izinler{}; };
  // Arayuz is built on b's kit, so b is declared first and destroyed last.
  Arayuz a(b.kit(), veri, std::move(dis));
  a.defter = buyuk_defter();
  a.hedef = sorgular()[static_cast<std::size_t>(st.range(0))];
  a.oneri_acik = true;
  auto kare = [&] {
    return b.kare(
        [&](Kit& k) {
          // The list is new in each frame and dropped at its end: actions the page asks for are
          // collected but not carried out here.
          std::vector<Eylem> ey;
          ImGui::SetNextWindowPos({0, 0});
          ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
          // ImGui takes the window padding at Begin, so the zero padding is popped straight after
          // it and doesn't reach windows opened by the page.
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
          ImGui::Begin("ana", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          ImGui::PopStyleVar();
          const Renkler r = Renkler::yap(k.koyu());
          ust::ciz(a, k, r, ey);
          gorunumler::ciz(a, k, r, ey);
          ImGui::End();
        },
        false);
  };
  kare();  // bakes the sizes the page uses
  kare();
  int kose = 0;
  for (auto _ : st) {
    b.bekle(1.0 / 60);
    kose = kare().kose;
  }
  st.counters["kose"] = kose;
  st.SetLabel(a.hedef);
  std::error_code e;
  std::filesystem::remove_all(veri, e);
}
BENCHMARK(BM_BaglanKaresiOneriler)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
