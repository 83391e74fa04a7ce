/*
 * Turns a link into the main window's start-up settings and answers a few small terminal commands.
 * Link text loses its prefixes and trailing slashes, is filtered down to a short ASCII target, and
 * is then set on settings read from an empty flag list. Commands print to stdout or return an
 * error, which the entry point turns into the exit status.
 */
#include "giris/komutlar.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "temel/hizmet.hpp"

namespace pelovard::giris {

namespace {

constexpr std::size_t hedef_siniri = 80;

// Strips repeated copies too; onek must not be empty, or the loop would never end.
std::string_view oneksiz(std::string_view s, std::string_view onek) {
  while (s.starts_with(onek)) s.remove_prefix(onek.size());
  return s;
}

void yaz(std::string_view satir) {
  std::fwrite(satir.data(), 1, satir.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string baglanti_hedefi(std::string_view baglanti) {
  auto s = oneksiz(oneksiz(baglanti, baglanti_oneki), "baglan/");
  while (s.ends_with('/')) s.remove_suffix(1);
  std::string hedef;
  for (const char c : s) {
    // The limit counts kept characters, not those read.
    if (hedef.size() == hedef_siniri) break;
    const bool harf = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Other bytes are dropped without ending the scan: "123 456 789" gives "123456789".
    if (harf || c == '.' || c == ':' || c == '@' || c == '-') hedef += c;
  }
  return hedef;
}

arayuz::Baslangic baglanti_baslangici(std::string_view baglanti) {
  auto b = arayuz::bayraklari_oku({});
  b.hedef = baglanti_hedefi(baglanti);
  return b;
}

cekirdek::Sonuc<void> surum(const Argumanlar&) {
  yaz(fmt::format("{}\n", cekirdek::sabitler::yapi_numarasi));
  return {};
}

cekirdek::Sonuc<void> version(const Argumanlar&) {
  yaz(fmt::format("pelovard {}\n", fmt::format("{} ({})", cekirdek::sabitler::urun_surumu,
                                                 cekirdek::sabitler::yapi_numarasi)));
  return {};
}

cekirdek::Sonuc<void> kaldir(const Argumanlar&) { return cekirdek::hata("Kaldırma yalnız Windows'ta"); }

cekirdek::Sonuc<void> hizmet(const Argumanlar& args) {
  // args[0] is the mode word itself; a missing subcommand stays empty and reaches the last error.
  const std::string_view soz = args.size() > 1 ? std::string_view(args[1]) : std::string_view{};
  // There is no background service to link to on this system.
  if (soz == "durum") {
    return cekirdek::hata("Bu oturumda hizmete bağlanılamadı (kurulu: {})", pelovard::hizmet::kurulu_mu());
  }
  if (soz == "yenile") return cekirdek::hata("Bu oturumda hizmete bağlanılamadı");
  if (soz == "kur") {
    const auto veri = arg(args, "--veri");
    return pelovard::hizmet::kur(veri ? std::optional<std::filesystem::path>(*veri) : std::nullopt);
  }
  return cekirdek::hata("Hizmet yalnız Windows'ta");
}

}  // namespace pelovard::giris
