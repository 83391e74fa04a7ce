// The records the main window's state is made of: the view, the running viewer
// sessions, the notifications and the update states.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "arayuz/pencereler/turler.hpp"
#include "guncelleme/guncelleme.hpp"

namespace pelovard::arayuz {

using AnSaat = std::chrono::steady_clock;

// The main area's view; the index is the order below.
struct GorunumTurleri {
  struct Baglan {};
  struct Tum {};
  struct SikKullanilanlar {};
  struct Cevrimici {};
  struct Gecmis {};
  struct Sube {
    std::string id;
  };
  struct Subesiz {};
  struct AyarSayfasi {};
};
struct Gorunum : GorunumTurleri,
                 std::variant<GorunumTurleri::Baglan, GorunumTurleri::Tum, GorunumTurleri::SikKullanilanlar,
                              GorunumTurleri::Cevrimici, GorunumTurleri::Gecmis, GorunumTurleri::Sube,
                              GorunumTurleri::Subesiz, GorunumTurleri::AyarSayfasi> {
  using variant::variant;
  // The address-book views: all, favourites, online, one branch, without a branch.
  bool defter_mi() const;
  bool operator==(const Gorunum& o) const;
};

// One viewer child process started by this window.
struct Oturum {
  std::string hedef;
  std::optional<std::string> ad;
  std::optional<std::string> sifre;  // saved once the host reports it was its permanent one
  std::uint64_t id = 0;
  bool sifresiz = false;       // started for account access, without a password
  bool kayitli_sifre = false;  // the password came from this computer's saved passwords
};


struct Bildirimler {
  std::optional<std::string> hata;
  std::optional<std::pair<std::string, AnSaat::time_point>> bilgi;
};

struct GuncellemeTurleri {
  struct Yok {};
  struct Var {
    guncelleme::Surum surum;
  };
  struct Indiriliyor {
    guncelleme::Surum surum;
    std::shared_ptr<std::atomic<std::uint64_t>> alinan;
  };
  struct Kuruluyor {};
  struct Hata {
    std::string metin;
    std::optional<guncelleme::Surum> surum;
  };
};
struct Guncelleme : GuncellemeTurleri,
                    std::variant<GuncellemeTurleri::Yok, GuncellemeTurleri::Var, GuncellemeTurleri::Indiriliyor,
                                 GuncellemeTurleri::Kuruluyor, GuncellemeTurleri::Hata> {
  using variant::variant;
};

struct ElleDenetimTurleri {
  struct Yok {};
  struct Denetleniyor {};
  struct Guncel {};
  struct Hata {
    std::string metin;
  };
};
struct ElleDenetim : ElleDenetimTurleri,
                     std::variant<ElleDenetimTurleri::Yok, ElleDenetimTurleri::Denetleniyor, ElleDenetimTurleri::Guncel,
                                  ElleDenetimTurleri::Hata> {
  using variant::variant;
};

}  // namespace pelovard::arayuz
