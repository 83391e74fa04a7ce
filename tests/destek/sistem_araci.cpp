// Runs the data folder's functions in a process of its own, so that tests can drive
// them inside a private session bus with its own keyring.
//   pv_sistem_araci kalici-kaydet <şifre> | kalici-oku | kimlik
#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

int main(int argc, char** argv) {
  using namespace pelovard;
  const std::string_view komut = argc > 1 ? argv[1] : "";
  auto hata = [](const cekirdek::Hata& h) {
    fmt::print(stderr, "Hata: {}\n", h.mesaj);
    return 1;
  };
  if (komut == "kalici-kaydet" && argc > 2) {
    const auto r = sistem::kalici_sifre_kaydet(std::string(argv[2]));
    return r ? 0 : hata(r.error());
  }
  if (komut == "kalici-oku") {
    const auto s = sistem::kalici_sifre_oku();
    if (!s) return 1;
    fmt::print("{}", *s);
    return 0;
  }
  if (komut == "kimlik") {
    const auto k = kimlik_yukle(kimlik_dosyasi());
    if (!k) return hata(k.error());
    for (auto b : k->acik()) fmt::print("{:02x}", b);
    fmt::print("\n");
    return 0;
  }
  fmt::print(stderr, "kullanım: pv_sistem_araci kalici-kaydet <şifre> | kalici-oku | kimlik\n");
  return 2;
}
