// One frame of the address-book page without a window: a book of 10,000 entries in 100
// branches, the list scrolled to the middle, the detail panel shown. Everything the
// page computes per frame (counts, view, filters, order, chips, the visible rows) is
// in the measured frame.
#include <benchmark/benchmark.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <filesystem>
#include <memory>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"

using namespace pelovard::arayuz;

namespace {

pelovard::defter::Defter buyuk_defter() {
  pelovard::defter::Defter d;
  d.kasa = {true, true, true};
  for (int g = 0; g < 100; ++g) d.gruplar.push_back({"grup-" + std::to_string(g), "Şube " + std::to_string(g), 0, {}});
  const char* etiketler[] = {"Sunucu", "Kasa", "Ofis", "Depo", "Kritik", "Yedek"};
  for (int i = 0; i < 10000; ++i) {
    pelovard::defter::Kayit k;
    k.id = "kayit-" + std::to_string(i);
    k.grup_id = "grup-" + std::to_string(i % 100);
    k.icerik.ad = "Bilgisayar " + std::to_string(i);
    k.icerik.adres = std::to_string(100000000 + i * 7);
    k.icerik.tur = i % 10 == 0 ? pelovard::defter::Tur::Rdp : pelovard::defter::Tur::Vard;
    k.icerik.etiketler = {etiketler[i % 6], etiketler[(i / 6) % 6]};
    d.kayitlar.push_back(std::move(k));
  }
  d.etiketler = {{"Sunucu", pelovard::defter::Renk::Mor}, {"Kritik", pelovard::defter::Renk::Kirmizi}};
  return d;
}

void DefterSayfasiKaresi(benchmark::State& state) {
  const auto veri = std::filesystem::temp_directory_path() / "pelovard-bench-defter";
  std::filesystem::create_directories(veri);
  Basliksiz h(Tercih::Acik, {1200, 760});
  Dis dis;
  dis.pano = [](const std::string&) {};
  auto a = std::make_unique<Arayuz>(h.kit(), veri, std::move(dis));
  a->defter = buyuk_defter();
  a->gorunum = Gorunum::Tum{};
  for (int i = 0; i < 5000; i += 3) a->durumlar[static_cast<std::uint32_t>(100000000 + i * 7)] = i % 2 == 0;
  std::vector<Eylem> ey;
  auto kare = [&] {
    ey.clear();
    return h.kare(
        [&](Kit& k) {
          ImGui::SetNextWindowPos({0, 0});
          ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
          ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
          ImGui::Begin("sayfa", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
          ImGui::PopStyleVar();
          defter_sayfasi::ciz(*a, k, Renkler::yap(k.koyu()), ey);
          ImGui::End();
        },
        false);
  };
  kare();
  // The grouped list puts branch 49's entries in the middle: select one, press the
  // down arrow, and the list scrolls to keep it in view.
  a->secili = "kayit-4949";
  h.tus(GLFW_KEY_DOWN);
  for (int i = 0; i < 5; ++i) kare();
  for (auto _ : state) benchmark::DoNotOptimize(kare());
  state.counters["cizim_komutu"] = static_cast<double>(kare().ciz_komutu);
  std::filesystem::remove_all(veri);
}
BENCHMARK(DefterSayfasiKaresi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
