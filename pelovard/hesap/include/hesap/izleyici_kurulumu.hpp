// A viewer session from this computer, set up once for every caller that opens one
// (the probe client, the viewer's driver, computer linking).
#pragma once

#include <cstddef>
#include <string>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/izleyici.hpp"

namespace pelovard::hesap {

// The caller's ends of a session's queues.
struct IzleyiciUclari {
  cekirdek::asenkron::Alici<cekirdek::oturum::GoruntuOlayi> goruntu;
  cekirdek::asenkron::Gonderici<cekirdek::mesaj::Girdi> girdi;
  cekirdek::asenkron::TekAlici<cekirdek::oturum::KarsiTaraf> karsi;  // once the host has accepted
};

struct IzleyiciKurulumu {
  cekirdek::oturum::BaglanGirdileri girdiler;
  IzleyiciUclari uclar;
};

// The session's inputs towards `adres`: this computer's identity (read from its file)
// and display name, an unknown keyboard layout, `secenek` as given, and queues of
// `goruntu_kuyrugu` pictures and `girdi_kuyrugu` input events. An identity that
// cannot be read is the error.
cekirdek::Sonuc<IzleyiciKurulumu> izleyici_kur(std::string sifre, cekirdek::tasima::Adres adres,
                                               cekirdek::oturum::BaglanSecenek secenek, std::size_t goruntu_kuyrugu,
                                               std::size_t girdi_kuyrugu);

// The session's inputs for an identity and queues the caller already holds.
cekirdek::oturum::BaglanGirdileri izleyici_girdileri(
    std::string sifre, std::string duzen, cekirdek::tasima::Adres adres,
    std::shared_ptr<const cekirdek::kimlik::Kimlik> kimlik, cekirdek::oturum::BaglanSecenek secenek,
    cekirdek::asenkron::Gonderici<cekirdek::oturum::GoruntuOlayi> goruntu,
    cekirdek::asenkron::Alici<cekirdek::mesaj::Girdi> girdi,
    cekirdek::asenkron::TekGonderici<cekirdek::oturum::KarsiTaraf> karsi);

}  // namespace pelovard::hesap
