// The window's end of the link to a background host service: the commands a window
// sends (`Istemciden`), the handle it keeps (`Uzak`), and the wire both ends speak.
//
// Transport: a Unix stream socket in the per-user runtime folder (mode 0700). The
// window checks the peer's credentials (same user) before it reads a byte, and every
// frame is a little-endian u32 length followed by that many bytes of compact JSON, at
// most `en_buyuk_cerceve`. The service greets with its host record, then sends status,
// answers, clipboard text, approval prompts and host events as they happen.
//
// Threads: `Uzak` is a cloneable handle; `gonder` may be called from any thread. The
// link's reader and writer run on the window's runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/host_ayari.hpp"
#include "hesap/hesap.hpp"
#include "host/ayarlar.hpp"
#include "host/onay.hpp"

namespace pelovard::host::boru {

struct IstemcidenTurleri {
  struct YeniGeciciSifre {
    bool operator==(const YeniGeciciSifre&) const = default;
  };
  struct KaliciSifre {
    std::optional<std::string> sifre;
    bool operator==(const KaliciSifre&) const = default;
  };
  struct TakmaAd {
    std::optional<std::string> ad;
    bool operator==(const TakmaAd&) const = default;
  };
  struct Kes {
    bool operator==(const Kes&) const = default;
  };
  struct PanoIste {
    bool operator==(const PanoIste&) const = default;
  };
  struct AyarlariUygula {
    ayarlar::Ayarlar ayarlar;
    bool operator==(const AyarlariUygula&) const = default;
  };
  struct Kisisel {
    std::optional<hesap::KisiselKimlik> kimlik;
    bool operator==(const Kisisel&) const = default;
  };
};

struct Istemciden : IstemcidenTurleri,
                    std::variant<IstemcidenTurleri::YeniGeciciSifre, IstemcidenTurleri::KaliciSifre,
                                 IstemcidenTurleri::TakmaAd, IstemcidenTurleri::Kes, IstemcidenTurleri::PanoIste,
                                 IstemcidenTurleri::AyarlariUygula, IstemcidenTurleri::Kisisel> {
  using variant::variant;
};

// The service's last reported status.
struct HizmetDurumu {
  std::optional<ayarlar::Ayarlar> ayarlar;
  bool operator==(const HizmetDurumu&) const = default;
};

// The service's answer to the last command: none yet, accepted, or refused with a text.
using SonYanit = std::optional<std::expected<void, std::string>>;

template <class T>
using Hucre = cekirdek::oturum::Hucre<T>;

struct Uzak {
  cekirdek::asenkron::Gonderici<Istemciden> gonderici;
  std::shared_ptr<Hucre<std::optional<HizmetDurumu>>> durum = std::make_shared<Hucre<std::optional<HizmetDurumu>>>();
  std::shared_ptr<std::atomic<bool>> bagli = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Hucre<std::optional<std::string>>> pano = std::make_shared<Hucre<std::optional<std::string>>>();
  std::shared_ptr<Hucre<SonYanit>> son_yanit = std::make_shared<Hucre<SonYanit>>();
  std::optional<cekirdek::asenkron::Gonderici<Istem>> yanitlar;

  // Clears the cached status and the last answer, then queues the command; a link
  // that is gone drops it without an error.
  void gonder(Istemciden komut);
};

// ---- The wire (both ends; the service side is used by the tests' stand-in).
inline constexpr std::size_t en_buyuk_cerceve = 64 * 1024;

std::string istemciden_metni(const Istemciden& k);
std::optional<Istemciden> istemciden_coz(std::string_view metin);

// What the service sends.
struct HizmettenTurleri {
  // The greeting: the service's host record.
  struct Merhaba {
    std::string ad, guvenlik_kodu, gecici_sifre;
    std::optional<std::string> kalici_sifre, takma_ad;
    std::uint32_t numara = 0;
    std::uint16_t port = 0;
    bool yerel_ag = true, yetkili = false, sinama = false;
    bool operator==(const Merhaba&) const = default;
  };
  struct Durum {
    HizmetDurumu durum;
    std::string gecici_sifre;
    std::optional<std::string> kalici_sifre, takma_ad;
    std::uint32_t numara = 0;
    std::optional<std::pair<bool, std::string>> sunucu;
    bool operator==(const Durum&) const = default;
  };
  struct Yanit {
    std::optional<std::string> hata;
    bool operator==(const Yanit&) const = default;
  };
  struct Pano {
    std::string metin;
    bool operator==(const Pano&) const = default;
  };
  struct Sor {
    std::uint64_t id = 0;
    std::string ad;
    std::uint32_t numara = 0;
    bool operator==(const Sor&) const = default;
  };
  struct Olay {
    cekirdek::oturum::HostOlayi olay;
    bool operator==(const Olay&) const = default;
  };
};
struct Hizmetten : HizmettenTurleri,
                   std::variant<HizmettenTurleri::Merhaba, HizmettenTurleri::Durum, HizmettenTurleri::Yanit,
                                HizmettenTurleri::Pano, HizmettenTurleri::Sor, HizmettenTurleri::Olay> {
  using variant::variant;
};
std::string hizmetten_metni(const Hizmetten& m);
std::optional<Hizmetten> hizmetten_coz(std::string_view metin);

// A frame: the length, then the text.
std::string cerceve(std::string_view metin);

}  // namespace pelovard::host::boru
