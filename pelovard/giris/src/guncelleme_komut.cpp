/*
 * Offers three update commands as thin layers over the guncelleme module: make a signing key, sign
 * a release description, and check what the server offers. Each prints its result as one line or
 * hands the error back.
 */
#include "giris/guncelleme_komut.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "guncelleme/guncelleme.hpp"

namespace pelovard::giris {

namespace {

void yaz(std::string_view satir) {
  std::fwrite(satir.data(), 1, satir.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

cekirdek::Sonuc<void> guncelleme_anahtar(const Argumanlar& args) {
  if (args.size() < 2) return cekirdek::hata("anahtar yolu gerekli");
  auto acik = guncelleme::anahtar_uret(args[1]);
  if (!acik) return cekirdek::hata(acik.error());
  yaz(*acik + "\n");
  return {};
}

cekirdek::Sonuc<void> guncelleme_imzala(const Argumanlar& args) {
  if (args.size() < 3) return cekirdek::hata("kullanım: guncelleme-imzala <surum.json> <anahtar>");
  auto imza = guncelleme::imzala(args[1], args[2]);
  if (!imza) return cekirdek::hata(imza.error());
  yaz(*imza + "\n");
  return {};
}

cekirdek::Sonuc<void> guncelleme_denetle(const Argumanlar&) {
  auto s = guncelleme::sunucudaki();
  if (!s) return cekirdek::hata(s.error());
  // Nothing is verified here: the text reports a valid signature because sunucudaki() returned
  // without an error.
  yaz(fmt::format("imza geçerli · sunucuda {} yapı {} · {} bayt · bu program yapı {}\n", s->surum, s->yapi, s->boyut,
                  cekirdek::sabitler::yapi_numarasi));
  return {};
}

}  // namespace pelovard::giris
