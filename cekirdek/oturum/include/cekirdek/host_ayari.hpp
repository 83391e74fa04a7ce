// What the application gives a host and hears from it: the settings and callbacks
// (`HostAyari`), the events (`HostOlayi`) and the result of a connection-ticket
// check (`HesapKabul`, `KisiselOturum`).
//
// The application fills `HostAyari` once and moves it into the host server, which
// shares it read-only with every connection. The shared cells (`gecici_sifre`,
// `kalici_sifre`, `numara`) stay writable through the handles the application
// keeps. Callbacks may be empty; which thread calls each is noted beside it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/girdi_ani.hpp"
#include "cekirdek/kimlik.hpp"

namespace cekirdek::pano {
class PanoErisim;
}
namespace cekirdek::dosya {
struct AktarimDurumu;
}

namespace cekirdek::oturum {

// A value behind a mutex that the application and the host share.
template <class T>
class Hucre {
 public:
  explicit Hucre(T deger = T{}) : deger_(std::move(deger)) {}
  T oku() const {
    std::lock_guard k(m_);
    return deger_;
  }
  void yaz(T deger) {
    std::lock_guard k(m_);
    deger_ = std::move(deger);
  }
  // Runs `f` on the value with the cell locked throughout, so that a writer waits
  // until the work done with this value is over. `f` must not touch this cell again.
  template <class F>
  decltype(auto) kilitli(F&& f) const {
    std::lock_guard k(m_);
    return std::forward<F>(f)(static_cast<const T&>(deger_));
  }

 private:
  mutable std::mutex m_;
  T deger_;
};

// The personal-share record of an accepted ticket; its meaning belongs to the
// application's ticket check, this layer only hands it back.
struct KisiselOturum {
  std::optional<std::string> metin;
  std::array<std::uint8_t, 32> veri{};
  bool operator==(const KisiselOturum&) const = default;
};

// An accepted connection ticket.
struct HesapKabul {
  std::string ad;  // the account holder; replaces the viewer's own name
  std::optional<KisiselOturum> kisisel;
  bool salt_izle = false;  // no input, no files, no clipboard
  bool sor = false;        // the local user must approve
};

struct HostOlayiTurleri {
  struct Baglandi {
    std::string ad;
    std::uint32_t numara = 0;
    bool operator==(const Baglandi&) const = default;
  };
  // An admitted connection ended, whatever its outcome (never after a busy reply).
  struct Bitti {
    bool operator==(const Bitti&) const = default;
  };
  struct YeniSifre {
    std::string sifre;
    bool operator==(const YeniSifre&) const = default;
  };
  struct YoneticiOlarakYeniden {
    bool operator==(const YoneticiOlarakYeniden&) const = default;
  };
  // A password proof was refused: who said they were trying (their own words, never
  // the guess).
  struct SifreReddedildi {
    std::string ad;
    std::uint32_t numara = 0;
    bool operator==(const SifreReddedildi&) const = default;
  };
  // Too many wrong passwords: attempts are refused for `sure` from now.
  struct KilitBasladi {
    std::chrono::seconds sure{0};
    bool operator==(const KilitBasladi&) const = default;
  };
};

struct HostOlayi : HostOlayiTurleri,
                   std::variant<HostOlayiTurleri::Baglandi, HostOlayiTurleri::Bitti, HostOlayiTurleri::YeniSifre,
                                HostOlayiTurleri::YoneticiOlarakYeniden, HostOlayiTurleri::SifreReddedildi,
                                HostOlayiTurleri::KilitBasladi> {
  using variant::variant;
};

// A callback's failure as the text the viewer is shown.
using MetinSonucu = std::expected<void, std::string>;
// Runs one file-system operation (at most once) under the application's conditions.
using ErisimKancasi = std::function<MetinSonucu(std::function<void()>)>;
// Asks the local user; the answer comes through the one-shot receiver (a dropped
// sender means no answer).
using OnaySor = std::function<asenkron::TekAlici<bool>(std::string ad, std::uint32_t numara)>;

struct HostAyari {
  std::string ad;                   // this computer's name, in the host's hello
  std::string duzen = "bilinmiyor";  // keyboard layout in the hello
  // The layout as it changes while the host runs (absent: `duzen` for good), and the
  // notice given at each change: a session announces the new one to its viewer with a
  // hello, as at its start.
  std::shared_ptr<Hucre<std::string>> guncel_duzen;
  std::shared_ptr<asenkron::Bildirim> duzen_degisti;
  // Receives the viewer's files; absent turns file transfer off.
  std::optional<std::filesystem::path> alma_klasoru;
  // When set, every password attempt is refused with this text (quick support).
  std::optional<std::string> sifre_reddi;
  // Lifetime of the temporary password; the maximum duration means it never expires.
  std::chrono::steady_clock::duration sifre_omru = std::chrono::steady_clock::duration::max();
  // Period of the sharing watch of a personal-ticket session.
  std::chrono::steady_clock::duration paylasim_araligi = std::chrono::seconds(60);
  std::shared_ptr<Hucre<std::string>> gecici_sifre = std::make_shared<Hucre<std::string>>();
  std::shared_ptr<Hucre<std::optional<std::string>>> kalici_sifre =
      std::make_shared<Hucre<std::optional<std::string>>>();
  std::shared_ptr<std::atomic<std::uint32_t>> numara = std::make_shared<std::atomic<std::uint32_t>>(0);
  // The device key: the hello's public key, the host proof and account-link signatures.
  std::shared_ptr<const kimlik::Kimlik> kimlik;
  // Restarts the host with administrator rights; on the blocking pool.
  std::function<MetinSonucu()> yonetici_yeniden;
  // Where events go; a closed queue drops them.
  std::optional<asenkron::Gonderici<HostOlayi>> olaylar;
  // Clipboard factory, called on the clipboard thread; absent turns the clipboard off.
  std::function<std::unique_ptr<pano::PanoErisim>()> pano_kurucu;
  // Notified to cut the running session.
  std::shared_ptr<asenkron::Bildirim> kes;
  // Connection-ticket check (document, signature, viewer key), called inside the
  // handshake; its presence offers password-less account login.
  std::function<std::optional<HesapKabul>(const std::string& belge, const std::string& imza,
                                          const kimlik::AcikAnahtar& acik)>
      hesap_dogrula;
  // Shared with the application's windows; absent means each session makes its own.
  std::shared_ptr<dosya::AktarimDurumu> aktarim;
  // When present, every admitted viewer must be approved.
  OnaySor onay_sor;
  // File-system access hook of the session's file work.
  ErisimKancasi erisim;
  std::size_t sifre_uzunlugu = 9;
  // Asked only when an accepted ticket says so.
  OnaySor bilet_onayi_sor;
  // Whether a personal share still allows the session; on the blocking pool.
  std::function<std::optional<bool>(const KisiselOturum&)> paylasim_izle;
  // Stores an account link (three texts in message order); on the blocking pool.
  std::function<MetinSonucu(const std::string&, const std::string&, const std::string&)> uzak_bag_kaydet;
  // When the host last applied a key; the capturer of the same screen reads it to
  // hurry the picture that shows it (absent: a note the capturer does not see).
  std::shared_ptr<GirdiAni> girdi_ani;
  std::uint32_t azami_kbit = 8000;  // at least 120
  bool hizmet_mi = false;
  bool yonetici = false;
  bool oturumdan_sonra_yenile = false;
};

// Who approves an admitted viewer: the user always when `onay_sor` is set, else when an
// accepted ticket asks for it; none lets the viewer straight in.
const OnaySor* onay_sorucusu(const HostAyari& ayar, const HesapKabul& kabul);

// What the host's verdict allows the admitted viewer; a view-only ticket allows nothing
// but the picture, and each capability also needs this host to offer it.
struct OturumIzinleri {
  bool girdi = false;
  bool dosya = false;
  bool pano = false;
  bool dosya_yoneticisi = false;  // the remote file manager, on top of file transfer
  bool operator==(const OturumIzinleri&) const = default;
};
OturumIzinleri oturum_izinleri(const HostAyari& ayar, const HesapKabul& kabul);

}  // namespace cekirdek::oturum
