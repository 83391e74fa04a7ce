// Input events of a viewer, decoded and applied by the host's input logic.
#include <chrono>
#include <memory>

#include "cekirdek/girdi.hpp"
#include "cekirdek/mesaj.hpp"
#include "ortak.hpp"

namespace {

using namespace cekirdek;

// Accepts every event and checks that points stay finite.
struct SessizHedef final : girdi::GirdiHedefi {
  std::optional<yakalama::EkranBilgisi> ekran;
  std::optional<yakalama::EkranBilgisi> ana_ekran() override { return ekran; }
  void fare_tasi(girdi::Nokta k, girdi::FareHareketi, std::uint64_t) override { denetle(k); }
  void fare_tus(std::uint8_t, bool, girdi::Nokta k, std::int64_t, std::uint64_t) override { denetle(k); }
  void teker(std::int32_t, std::int32_t) override {}
  void tus(std::uint8_t, bool, std::uint64_t) override {}
  void karakter(std::uint32_t) override {}
  static void denetle(girdi::Nokta k) {
    if (!std::isfinite(k.x) || !std::isfinite(k.y)) pv_fuzz::bulgu("sonlu olmayan imleç konumu");
  }
};

}  // namespace

// Moves 150 ms on every reading, so click counting sees both quick and slow pairs.
class AdimliSaat final : public cekirdek::Saat {
 public:
  cekirdek::Zaman simdi() override { return t_ += std::chrono::milliseconds(150); }
  std::chrono::system_clock::time_point duvar() override { return {}; }
  void uyu(cekirdek::Sure) override {}

 private:
  cekirdek::Zaman t_{};
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  // The first byte picks the host's main display (or none); the rest is events.
  std::optional<yakalama::EkranBilgisi> ekran;
  switch (veri[0] % 3) {
    case 0: ekran = yakalama::EkranBilgisi{"Ekran 1", 0, 0, 1920, 1080, true}; break;
    case 1: ekran = yakalama::EkranBilgisi{"Ekran 2", -1280, 200, 1280, 720, true}; break;
    default: break;
  }
  auto hedef = std::make_unique<SessizHedef>();
  hedef->ekran = ekran;
  girdi::Uygulayici u(std::move(hedef), std::make_shared<AdimliSaat>());
  u.ekran(ekran);
  ikili::Okuyucu o(pv_fuzz::bayt(veri + 1, boy - 1));
  while (o.kalan() > 0) {
    const auto once = o.kalanlar();
    auto g = o.oku<mesaj::Girdi>();
    if (!g) break;
    pv_fuzz::gidis_donus<mesaj::Girdi>(once);
    u.uygula(*g);
  }
  u.hepsini_birak();
  return 0;
}
