// The version record and the update image's file list: the readers of what the
// account service serves and of what an image carries.
#include <sodium.h>

#include "guncelleme/guncelleme.hpp"
#include "ic.hpp"
#include "ortak.hpp"
#include "temel/kati_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace pelovard::guncelleme;
  const std::string_view metin(reinterpret_cast<const char*>(veri), boy);
  if (auto s = surum_oku(metin)) {
    // What reads writes back as a record that reads the same.
    const pelovard::json::Deger d{{"surum", s->surum}, {"yapi", s->yapi}, {"boyut", s->boyut},
                                  {"sha256", s->sha256}, {"notlar", s->notlar}};
    auto tekrar = surum_oku(d.dump(-1, ' ', false, pelovard::json::Deger::error_handler_t::replace));
    if (tekrar && !(*tekrar == *s)) pv_fuzz::bulgu("sürüm kaydı gidiş-dönüşü");
  }
  // A fixed key that nothing here signed for: every reply must be refused.
  static const std::string anahtar = [] {
    std::array<std::uint8_t, 32> a{};
    std::array<std::uint8_t, 64> g{};
    if (sodium_init() < 0) pv_fuzz::bulgu("libsodium açılamadı");
    crypto_sign_keypair(a.data(), g.data());
    std::string h(64, '0');
    sodium_bin2hex(h.data(), h.size() + 1, a.data(), a.size());
    return h;
  }();
  if (imzali_kayit_oku(metin, anahtar)) pv_fuzz::bulgu("imzasız kayıt kabul edildi");
  if (auto l = ic::liste_oku(metin)) {
    for (const auto& [yol, g] : *l) {
      if (!ic::yol_guvenli(yol)) pv_fuzz::bulgu("listede güvensiz yol kabul edildi");
      if (g.tur == ic::Girdi::Tur::Bag && !ic::bag_icerde(yol, g.hedef)) pv_fuzz::bulgu("dışarı çıkan bağ kabul edildi");
    }
  }
  return 0;
}
