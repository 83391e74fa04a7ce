// Pieces of the viewer session shared by its source files: the viewer half of the
// handshake and the session's tasks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/kontrol_yazici.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum::detay {

// Frame payloads above this are refused on a frame stream.
inline constexpr std::uint32_t en_buyuk_kare = 8'388'608;
// How long the viewer waits for the host's refusal text after a failed password exchange.
inline constexpr std::chrono::seconds red_metni_bekleme{5};

struct ElSikismaSonucu {
  mesaj::KontrolTurleri::Merhaba host;
  std::uint16_t surum = 1;  // the host's protocol version
  bool hesapla = false;     // the account path was taken
  bool kalici = false;      // password path: the permanent password matched
};

struct ElSikismaGirdisi {
  const std::string& sifre;
  const std::string& ad;
  const std::string& duzen;
  const kimlik::Kimlik& kimlik;
  const BaglanSecenek& secenek;
};

// The viewer half of the handshake on the control stream `kontrol`.
boost::asio::awaitable<Sonuc<ElSikismaSonucu>> el_sikis(tasima::CiftAkis& kontrol, const tasima::Baglanti& baglanti,
                                                         ElSikismaGirdisi girdi);

// ---------------------------------------------------------------- tasks

using Kareler = asenkron::Gonderici<GelenKare>;
using DosyaIstegi = std::pair<std::vector<std::string>, std::string>;

boost::asio::awaitable<void> gidis_donus_izle(tasima::Baglanti baglanti,
                                              std::shared_ptr<std::atomic<std::uint32_t>> hucre);
boost::asio::awaitable<void> kontrol_al(tasima::AlAkisi akis, std::optional<asenkron::Gonderici<mesaj::Kontrol>> olaylar);
boost::asio::awaitable<void> kontrol_gonder(asenkron::Alici<mesaj::Kontrol> komutlar, KontrolYaziciPtr yazici);
boost::asio::awaitable<void> girdi_gonder(tasima::Baglanti baglanti, asenkron::Alici<mesaj::Girdi> girdi);
boost::asio::awaitable<void> dosya_istekleri(asenkron::Alici<DosyaIstegi> istekler);
boost::asio::awaitable<void> akis_kabul(tasima::Baglanti baglanti, Kareler kareler);
boost::asio::awaitable<void> akis_isle(tasima::AlAkisi akis, Kareler kareler);
boost::asio::awaitable<void> datagram_oku(tasima::Baglanti baglanti, Kareler kareler);

}  // namespace cekirdek::oturum::detay
