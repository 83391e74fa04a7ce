// The rendezvous server's double with its relay beside it, as the end-to-end tests start
// them: both on `adres` (loopback by default, a namespace's address inside one), the
// server announcing the relay's port and, when `numara` is given, handing that number to
// every host that registers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "cekirdek/hata.hpp"
#include "ciftler/aktarici_cifti.hpp"
#include "ciftler/sinyal_cifti.hpp"

namespace ciftler {

struct SunucuCiftleri {
  std::unique_ptr<Aktarici> aktarici;
  std::unique_ptr<SinyalSunucusu> sinyal;

  // The rendezvous server as `--sunucu` takes it.
  std::string adres() const { return adres_metni(sinyal->adres()); }
};

inline cekirdek::Sonuc<SunucuCiftleri> sunucu_ciftleri_ac(std::optional<std::uint32_t> numara,
                                                          boost::asio::ip::udp::endpoint adres = {
                                                              boost::asio::ip::make_address("127.0.0.1"), 0}) {
  AktariciAyari aa;
  aa.adres = adres;
  auto aktarici = Aktarici::ac(aa);
  if (!aktarici) return std::unexpected(aktarici.error());
  SinyalAyari sa;
  sa.adres = adres;
  sa.aktarici_portu = (*aktarici)->adres().port();
  sa.numara = numara;
  auto sinyal = SinyalSunucusu::ac(sa);
  if (!sinyal) return std::unexpected(sinyal.error());
  return SunucuCiftleri{std::move(*aktarici), std::move(*sinyal)};
}

}  // namespace ciftler
