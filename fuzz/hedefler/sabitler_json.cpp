// The pinned host keys ("bilinen-bilgisayarlar.json") and the display name file of
// the data folder, read through the application's own functions from a private
// data folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kimlik.hpp"
#include "ortak.hpp"

namespace {
std::filesystem::path klasor;

void yaz(const char* ad, const std::uint8_t* veri, std::size_t boy) {
  std::ofstream(klasor / "PeloVard" / ad, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(veri), static_cast<std::streamsize>(boy));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char sablon[] = "/tmp/pv-fuzz-XXXXXX";
  if (!::mkdtemp(sablon)) pv_fuzz::bulgu("geçici klasör");
  klasor = sablon;
  ::setenv("XDG_DATA_HOME", sablon, 1);
  std::filesystem::create_directories(klasor / "PeloVard");
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(klasor, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  yaz("bilinen-bilgisayarlar.json", veri, boy);
  yaz("gorunen-ad.txt", veri, boy);
  const auto t = pelovard::sabitler();
  for (const auto& [hedef, deger] : t) {
    (void)pelovard::sabit_anahtar(hedef);
  }
  (void)pelovard::sabit_anahtar("ofis");
  (void)pelovard::gorunen_ad();
  return 0;
}
