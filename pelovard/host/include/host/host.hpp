// Host mode's records and start-up: the options of one host start (`HostSecenek`),
// the running host's shared cells (`HostBilgisi`), the hand-over record of an
// elevated restart (`Devam`, "devam-XXXXXX.json" in the data folder), the
// device-management policy (`MdmAyari`, "mdm.json" in $PELOVARD_ORTAK) and
// `baslat`, which turns this process into a host.
//
// Readers of the two JSON files are strict and silent: exactly one object, keys as
// written, unknown keys skipped, a repeated key, a missing required key or a wrong
// type gives no record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/host_ayari.hpp"
#include "cekirdek/kesif.hpp"
#include "host/ayarlar.hpp"
#include "temel/numara.hpp"
#include "host/onay.hpp"
#include "host/uzak.hpp"

namespace pelovard::host {

template <class T>
using Hucre = cekirdek::oturum::Hucre<T>;

struct HizliHost {
  std::string firma_id;
  std::string kod;  // the quick-support code the window was started with
  std::string ad;
  bool yalniz = false;
};

struct HostSecenek {
  std::optional<std::string> sunucu;
  std::optional<HizliHost> hizli;
  std::uint16_t port = 7070;
  bool sinama = false;
  bool sentetik = false;
  bool pano = true;
  bool arayuz = false;
  bool hizmet = false;
};

using SunucuDurumu = std::optional<std::pair<bool, std::string>>;
using BagliIzleyici = std::optional<std::pair<std::string, std::uint32_t>>;

struct HostBilgisi {
  std::string ad;
  numara::KimlikEki kimlik_eki = numara::KimlikEki::yok;  // the number and identity files it uses
  std::string guvenlik_kodu;
  std::shared_ptr<Hucre<std::string>> gecici_sifre;
  std::shared_ptr<Hucre<std::optional<std::string>>> kalici_sifre;
  std::shared_ptr<std::atomic<std::uint32_t>> numara_hucresi;
  std::shared_ptr<Hucre<SunucuDurumu>> sunucu_durumu;
  // Notified after every change of `sunucu_durumu`.
  std::shared_ptr<cekirdek::asenkron::Bildirim> durum_degisti;
  std::shared_ptr<cekirdek::kesif::TakmaAd> takma_ad;
  std::shared_ptr<Hucre<BagliIzleyici>> bagli;
  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim;
  std::shared_ptr<boru::OnayMerkezi> onay;
  std::shared_ptr<std::atomic<bool>> yerel_ag;
  // The names the windows' pages read: the very cells above (`kalici_sifre`, `yerel_ag`).
  std::shared_ptr<Hucre<std::optional<std::string>>> kalici_var;
  std::shared_ptr<std::atomic<bool>> yerel_ag_yaniti;
  // The link to a background host service; never set by `baslat`.
  std::optional<boru::Uzak> uzak;
  // The host's own tasks (server, discovery answers, registration, relayed viewers,
  // the account-link check, or the service link's reader and writer). Dropping the
  // last copy aborts them; `durdur` also waits for them.
  std::shared_ptr<cekirdek::asenkron::GorevGrubu> gorevler;
  // Follows this computer's keyboard layout for the sessions (none without a display).
  std::shared_ptr<void> duzen_izleyici;
  // This identity's host lock (`host_kilidi`), held while any copy lives.
  std::shared_ptr<void> kilit;
  std::uint32_t numara = 0;
  std::uint16_t port = 0;
  bool yetkili = false;
  bool sinama = false;
  std::optional<boost::asio::ip::address> adres;
};

struct Devam {
  std::string kimlik;
  std::string gecici;
  std::optional<std::string> kalici;
  std::uint16_t port = 0;
  bool sinama = false;
  bool sentetik = false;
  bool arayuz = false;
  bool operator==(const Devam&) const = default;
};

struct MdmAyari {
  std::string firma_id;
  bool gozetimsiz = false;
  bool dosya = true;
  bool pano = true;
  bool onay = false;
  bool operator==(const MdmAyari&) const = default;
};

// Compact JSON in key order, and its reader.
std::string devam_metni(const Devam& d);
std::optional<Devam> devam_coz(std::string_view metin);
std::optional<MdmAyari> mdm_coz(std::string_view metin);

// Reads the hand-over file and then deletes it, whatever the read gave; only a file
// named "devam-XXXXXX.json" directly inside the data folder is ever deleted.
std::optional<Devam> devam_oku(const std::filesystem::path& yol);
// "devam-XXXXXX.json" in the data folder, six characters drawn like a password.
std::filesystem::path devam_yolu();
// The policy in $PELOVARD_ORTAK/mdm.json; nothing when absent, malformed or without a
// company, and nothing when the file (a regular one) or its folder belongs to anyone
// but root or this user or is writable by group or others.
std::optional<MdmAyari> mdm_ayari();

// What this host offers and how it checks viewers, from its options, the user's
// settings and the company policy; `baslat` wires the pieces these name.
struct HostPolitikasi {
  bool dosya = false;                       // receive files
  bool pano = false;                        // clipboard synchronisation
  bool her_onay = false;                    // the local user approves every viewer
  bool bilet_onayi = false;                 // ... and the ones whose ticket asks for it
  bool yetki = false;                       // a viewer may restart the host with administrator rights
  bool hesapla_sifresiz = false;            // account tickets without a password, share watch, account links
  std::optional<std::string> firma_bileti;  // unattended tickets of this company
  std::optional<std::string> hizli_bileti;  // quick support: only tickets of this company
  bool yerel_ag = false;                    // answer scans of the local network
  std::optional<std::string> sifre_reddi;   // every password refused with this text
  std::chrono::steady_clock::duration sifre_omru = std::chrono::steady_clock::duration::max();
  bool operator==(const HostPolitikasi&) const = default;
};
HostPolitikasi host_politikasi(const HostSecenek& secenek, const ayarlar::Ayarlar& ayar,
                               const std::optional<MdmAyari>& mdm);

// Why the host's UDP port could not be taken, as the user reads it: a port in use
// names the likely cause and the way out (another host, or `--port`).
std::string port_hatasi(std::uint16_t port, const boost::system::error_code& e);

// Starts the host on `ortam` (not from inside it: it blocks on it for the endpoint).
cekirdek::Sonuc<HostBilgisi> baslat(cekirdek::asenkron::Calisma& ortam, const HostSecenek& secenek,
                                    const std::optional<Devam>& devam,
                                    cekirdek::asenkron::Gonderici<cekirdek::oturum::HostOlayi> olaylar,
                                    std::shared_ptr<cekirdek::asenkron::Bildirim> kes);

// One host per identity: a second one (a terminal host beside the main window) would
// register the same number at the rendezvous server a second time. The lock is a file
// beside the identity in the data folder, held with `flock` for as long as the host
// runs (the system drops it with the process). A restart (`devamli`) waits for its
// predecessor to let go, as it does for the port.
cekirdek::Sonuc<std::shared_ptr<void>> host_kilidi(const std::filesystem::path& kimlik_yolu, bool devamli);
inline constexpr std::string_view host_calisiyor_metni =
    "Bu bilgisayarın Pelo Vard host'u zaten çalışıyor (ana pencerede ya da başka bir terminalde); aynı numara "
    "ikinci kez kaydedilmez: önce onu kapatın";

// How long `durdur` waits for the host's tasks once they were aborted.
inline constexpr std::chrono::seconds durdurma_suresi{5};

// Aborts the host's tasks and waits until they are gone (at most `durdurma_suresi`);
// true when they all ended. Runs on the host's runtime.
boost::asio::awaitable<bool> durdur(const HostBilgisi& bilgi);

}  // namespace pelovard::host
