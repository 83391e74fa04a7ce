// The application's answers to the host server's questions: approval, the three
// connection-ticket checks, the sharing re-check of a personal session, storing an
// account link, the elevated hand-over and the file-access hook; and the test-mode
// input applier. Every callback is a shared function object that the session layer
// may call from several workers at once; each captures only what it names.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/girdi.hpp"
#include "cekirdek/host_ayari.hpp"
#include "hesap/kisisel.hpp"
#include "host/onay.hpp"

namespace pelovard::host {

using cekirdek::oturum::HesapKabul;
using NumaraHucresi = std::shared_ptr<std::atomic<std::uint32_t>>;
using KaliciHucre = std::shared_ptr<cekirdek::oturum::Hucre<std::optional<std::string>>>;
using GeciciHucre = std::shared_ptr<cekirdek::oturum::Hucre<std::string>>;
using BiletDenetimi = decltype(cekirdek::oturum::HostAyari::hesap_dogrula);
using Acik = cekirdek::kimlik::AcikAnahtar;
// Notified when a check dropped the account link, so that the host's link task reports it.
using BagDustu = std::shared_ptr<cekirdek::asenkron::Bildirim>;

cekirdek::oturum::OnaySor onay_istegi(std::shared_ptr<boru::OnayMerkezi> merkez);

// The company's connection tickets for the current number (unattended access).
BiletDenetimi firma_bileti(std::string firma_id, NumaraHucresi numara);
// The quick-support company's tickets.
BiletDenetimi hizli_bileti(std::string firma_id, NumaraHucresi numara);
// The company check when there is one, then the personal identity, then the account link.
BiletDenetimi birlesik_bilet(NumaraHucresi numara, KaliciHucre kalici, Acik acik, BiletDenetimi firma, bool hizmet,
                            BagDustu dustu = nullptr);

// Whether a personal session may go on: true keep, false cut, nothing undecided.
decltype(cekirdek::oturum::HostAyari::paylasim_izle) paylasim_izle(KaliciHucre kalici, Acik acik, bool hizmet,
                                                                    BagDustu dustu = nullptr);
decltype(cekirdek::oturum::HostAyari::uzak_bag_kaydet) uzak_bag_kaydet(KaliciHucre kalici, Acik acik);

// The account link of this host: read (and dropped when the password changed) with the
// permanent-password cell locked; counts only when it names this host's key. A drop
// that waits to be reported notifies `dustu`.
std::optional<hesap::UzakBag> hesap_bagi(const KaliciHucre& kalici, const Acik& acik, const BagDustu& dustu = nullptr);

struct YoneticiBilgisi {
  std::filesystem::path kimlik;
  GeciciHucre gecici;
  KaliciHucre kalici;
  std::uint16_t port = 0;
  bool sinama = false;
  bool sentetik = false;
  bool arayuz = false;
};
std::function<cekirdek::oturum::MetinSonucu()> yonetici_yeniden(YoneticiBilgisi b);

cekirdek::oturum::ErisimKancasi erisim();

// The account-link task of a running host: at start it drops a link whose password
// changed and reports a recorded drop, then reports again whenever `dustu` is
// notified. Never returns; the reports run on the blocking pool, bounded by the HTTP
// client's time-outs, so aborting the task ends it within one report.
boost::asio::awaitable<void> hesap_bagi_denetimi(std::optional<std::string> kalici, BagDustu dustu);

// Test mode: prints "[sınama] girdi: {}" for every event but pointer moves, applies nothing.
class GunlukGirdi final : public cekirdek::girdi::GirdiUygulayici {
 public:
  void uygula(const cekirdek::mesaj::Girdi& girdi) override;
  void ekran(std::optional<cekirdek::yakalama::EkranBilgisi>) override {}
  void ctrl_alt_del() override {}
};
// The line's text without its line end; nothing for pointer moves.
std::optional<std::string> girdi_satiri(const cekirdek::mesaj::Girdi& girdi);

}  // namespace pelovard::host
