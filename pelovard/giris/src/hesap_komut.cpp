#include "giris/hesap_komut.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "hesap/giris.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"

namespace pelovard::giris {

namespace {

// One line of standard input, read byte by byte so that nothing after it is taken
// from the pipe; the terminal echoes it as usual.
cekirdek::Sonuc<std::string> satir_oku() {
  std::string satir;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cekirdek::hata("satır okunamadı: {}", std::strerror(errno));
    if (n == 0 || c == '\n') return satir;
    satir += c;
  }
}

void yaz(std::string_view metin) {
  std::fwrite(metin.data(), 1, metin.size(), stdout);
  std::fflush(stdout);
}

hesap::Cihaz cihaz(const cekirdek::kimlik::Kimlik& kimlik) {
  return {kimlik.acik(), bilgisayar_adi(), numara::kayitli_numara(), &kimlikle_imzala};
}

}  // namespace

cekirdek::Sonuc<void> giris(const Argumanlar& args) {
  if (args.size() < 2) return cekirdek::hata("kullanım: pelovard giris <e-posta>");
  auto kimlik = kimlik_yukle(kimlik_dosyasi());
  if (!kimlik) return cekirdek::hata(kimlik.error());
  // The password is not echoed when typed at a terminal; from a pipe it is one line.
  auto sifre = gizli_satir_oku();
  if (!sifre) return cekirdek::hata(sifre.error());
  auto adim = hesap::giris(args[1], kirp(*sifre), cihaz(*kimlik));
  if (!adim) return cekirdek::hata(adim.error());

  if (std::holds_alternative<hesap::GirisAdimi::Tamam>(adim->adim)) return {};
  cekirdek::Sonuc<hesap::Hesap> sonuc;
  if (const auto* kod = std::get_if<hesap::GirisAdimi::Kod>(&adim->adim)) {
    yaz("Doğrulama kodu:\n");
    auto satir = satir_oku();
    if (!satir) return cekirdek::hata(satir.error());
    sonuc = hesap::kod_dogrula(kod->bilet, kirp(*satir), cihaz(*kimlik));
  } else {
    const auto& k = std::get<hesap::GirisAdimi::Kurulum>(adim->adim);
    yaz(fmt::format("İki aşamalı doğrulamayı kurun. Doğrulayıcıya ekleyin:\n  {}\n  (elle: {})\nDoğrulayıcıdaki kod:\n",
                    k.adres, k.gizli));
    auto satir = satir_oku();
    if (!satir) return cekirdek::hata(satir.error());
    sonuc = hesap::kurulum_dogrula(k.bilet, kirp(*satir), cihaz(*kimlik));
  }
  if (!sonuc) return cekirdek::hata(sonuc.error());
  return {};
}

}  // namespace pelovard::giris
