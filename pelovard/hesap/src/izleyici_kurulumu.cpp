/*
 * Prepares what a viewing session needs before it connects: the device identity, the connection
 * inputs and the channels between session and caller. izleyici_kur loads the identity, makes the
 * channels and hands one end of each to izleyici_girdileri, which packs them with the password and
 * address; the opposite ends go back to the caller in the same result.
 */
#include "hesap/izleyici_kurulumu.hpp"

#include "hesap/gorunen_ad.hpp"
#include "hesap/hesap.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace pelovard::hesap {

namespace asenkron = cekirdek::asenkron;
namespace oturum = cekirdek::oturum;

// Takes its arguments by value and moves them into the result, so the caller gives up its channel
// ends here. A null kimlik is accepted: the name then comes from the gorunen_ad overload without
// an argument.
oturum::BaglanGirdileri izleyici_girdileri(std::string sifre, std::string duzen, cekirdek::tasima::Adres adres,
                                           std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik,
                                           oturum::BaglanSecenek secenek,
                                           asenkron::Gonderici<oturum::GoruntuOlayi> goruntu,
                                           asenkron::Alici<cekirdek::mesaj::Girdi> girdi,
                                           asenkron::TekGonderici<oturum::KarsiTaraf> karsi) {
  // Read at every set-up: the user may rename this computer between sessions. The
  // identity is the one the session uses (designated members are initialised in order:
  // it is moved only below).
  return {.sifre = std::move(sifre),
          .ad = kimlik ? gorunen_ad(*kimlik) : gorunen_ad(),
          .duzen = std::move(duzen),
          .adres = std::move(adres),
          .kimlik = std::move(kimlik),
          .secenek = std::move(secenek),
          .goruntu = std::move(goruntu),
          .girdi = std::move(girdi),
          .karsi = std::move(karsi)};
}

cekirdek::Sonuc<IzleyiciKurulumu> izleyici_kur(std::string sifre, cekirdek::tasima::Adres adres,
                                               oturum::BaglanSecenek secenek, std::size_t goruntu_kuyrugu,
                                               std::size_t girdi_kuyrugu) {
  // Loaded first, so a failure returns before a channel exists.
  auto kimlik = kimlik_yukle(kimlik_dosyasi());
  if (!kimlik) return cekirdek::hata(kimlik.error());
  // In each pair _g is the sending end and _a the receiving end. The two queues take their
  // capacities from the caller.
  auto [goruntu_g, goruntu_a] = asenkron::kanal<oturum::GoruntuOlayi>(goruntu_kuyrugu);
  auto [girdi_g, girdi_a] = asenkron::kanal<cekirdek::mesaj::Girdi>(girdi_kuyrugu);
  auto [karsi_g, karsi_a] = asenkron::tek<oturum::KarsiTaraf>();
  // Images and the karsi value flow from the session to the caller, input flows the other way.
  // That is why the session gets goruntu_g, girdi_a and karsi_g while the caller keeps goruntu_a,
  // girdi_g and karsi_a; swapping a pair would reverse its direction.
  return IzleyiciKurulumu{
      izleyici_girdileri(std::move(sifre), "bilinmiyor", std::move(adres),
                         std::make_shared<const cekirdek::kimlik::Kimlik>(std::move(*kimlik)), std::move(secenek),
                         std::move(goruntu_g), std::move(girdi_a), std::move(karsi_g)),
      {std::move(goruntu_a), std::move(girdi_g), std::move(karsi_a)}};
}

}  // namespace pelovard::hesap
