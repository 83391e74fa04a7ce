// Connection tickets a viewer forwards in the handshake, checked by the host. The
// target signs each document with its own service key, so that every check after the
// signature is reached.
#include "hesap/bilet.hpp"
#include "hesap/iso_zaman.hpp"
#include "temel/kodlama_metin.hpp"
#include "veri_klasoru.hpp"

namespace {
using namespace pelovard;
const auto servis = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{42});
const auto bakan = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{1}).acik();
const auto host = cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{2}).acik();
constexpr std::int64_t simdi = 1'709'296'245;  // 2024-03-01T12:30:45Z
constexpr std::uint32_t numara = 123'456'789;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pv_fuzz::veri_klasoru_kur();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  // The first byte picks the host's condition; the rest is the document.
  hesap::BiletKosulu kosul;
  switch (veri[0] % 3) {
    case 0: kosul.kosul = hesap::BiletKosulu::Firma{"firma-1"}; break;
    case 1: kosul.kosul = hesap::BiletKosulu::Hizli{"hizli-1"}; break;
    default: kosul.kosul = hesap::BiletKosulu::Kisisel{"firma-1", kodlama::hex_yaz(host)}; break;
  }
  const std::string_view belge(reinterpret_cast<const char*>(veri + 1), boy - 1);
  (void)hesap::bilet_oku(belge);
  (void)hesap::iso_saniye(belge);
  const auto imza = servis.imzala(std::span(veri + 1, boy - 1));
  const auto imza_metni = kodlama::base64_yaz(std::span<const std::uint8_t>(imza.data(), imza.size()));
  (void)hesap::bilet_dogrula_anda(servis.acik(), belge, imza_metni, bakan, kosul, numara, simdi);
  return 0;
}
