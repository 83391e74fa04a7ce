// The pieces of one host session, shared by the server, the session and the
// control handler.
#pragma once

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/gonderim.hpp"
#include "cekirdek/host_kapilari.hpp"
#include "cekirdek/host_sunucusu.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum::detay {

// A viewer that proved itself, with its control stream.
struct ElSikismaSonucu {
  tasima::CiftAkis kontrol;
  Dogrulandi dogrulanan;
};

// The bounded handshake of one connection: the proof, or none when the viewer was
// refused (the refusal written and the viewer's close awaited, within bounds).
boost::asio::awaitable<Sonuc<std::optional<ElSikismaSonucu>>> host_el_sikismasi(std::shared_ptr<HostSunucusu> sunucu,
                                                                                tasima::Baglanti baglanti);

// The session of an authenticated viewer, from the approval to its end.
boost::asio::awaitable<Sonuc<bool>> host_oturumu(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti baglanti,
                                                 tasima::CiftAkis kontrol, Dogrulandi viewer);

// What the control handler works with.
struct KontrolGirdileri {
  tasima::AlAkisi al;
  KontrolYazici yazici;
  tasima::Baglanti baglanti;
  GonderimPtr gonderim;
  std::shared_ptr<OrtakYakalayici> yakalayici;
  std::shared_ptr<OrtakGirdi> girdi;
  std::function<MetinSonucu()> yonetici_yeniden;
  std::optional<asenkron::Gonderici<HostOlayi>> olaylar;
  bool hizmet_mi = false;
  std::function<bool(pano::PanoIcerik)> pano_geri;  // empty without clipboard sync
  std::shared_ptr<DosyaKapisi> dosya;
  // Present only when the viewer proved the permanent password.
  std::function<MetinSonucu(const std::string&, const std::string&, const std::string&)> uzak_bag_kaydet;
  std::shared_ptr<const kimlik::Kimlik> kimlik;
  bool dosya_yoneticisi = false;
  // Where spawned answers (privilege, listing, downloads) run; the session ends them.
  asenkron::GorevGrubu* gorevler = nullptr;
  // A view-only viewer may not act on this computer: no elevation (which hands both
  // passwords to the restarted host) and no Ctrl+Alt+Del.
  bool salt_izle = false;
};

// Reads the viewer's control messages until the stream ends, `Bitir` arrives or the
// session aborts it; then stops the session through `Gonderim.durdur`.
boost::asio::awaitable<void> kontrol_isleyici(KontrolGirdileri g);

// The text of the account-link signature: label, challenge, ":", host key in hex.
Baytlar uzak_bag_mesaji(std::string_view meydan, const kimlik::AcikAnahtar& acik);

}  // namespace cekirdek::oturum::detay
