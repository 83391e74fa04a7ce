// A computer for the `pelovard` processes of a test: a HOME of their own, removed at the
// end, and none of the caller's settings that would send them to another server, another
// display or another data folder; and the banner a terminal host prints when it starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "destek/arka_surec.hpp"
#include "destek/surec.hpp"

#ifndef PV_PELOVARD
#error "PV_PELOVARD names the pelovard executable under test"
#endif

namespace destek {

struct PelovardEvi {
  std::filesystem::path dizin = gecici_dizin();

  PelovardEvi() = default;
  PelovardEvi(const PelovardEvi&) = delete;
  PelovardEvi& operator=(const PelovardEvi&) = delete;
  ~PelovardEvi() {
    std::error_code e;
    std::filesystem::remove_all(dizin, e);
  }

  std::filesystem::path veri() const { return dizin / ".local" / "share" / "PeloVard"; }

  // Puts a file into the data folder, as the program would have left it.
  void yaz(const std::string& ad, const std::string& icerik) const {
    std::filesystem::create_directories(veri());
    std::ofstream(veri() / ad, std::ios::binary) << icerik;
  }

  // `pelovard args…` in this HOME with the `ortam` settings ("AD=değer"; DISPLAY among them
  // where the process needs one); `on` goes first (e.g. "ip netns exec …").
  std::vector<std::string> komut(std::vector<std::string> args, std::vector<std::string> ortam = {},
                                 std::vector<std::string> on = {}) const {
    std::vector<std::string> v = std::move(on);
    v.emplace_back("env");
    for (const char* ad :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PELOVARD_SUNUCU",
          "PELOVARD_ORTAK", "PELOVARD_DELIK_YOK", "PELOVARD_API", "PELOVARD_API_ANAHTARI", "PELOVARD_API_SERTIFIKA",
          "PELOVARD_EKRAN_KAYDET", "PELOVARD_EKRAN_KAYDET_KARE", "PELOVARD_OLAY_KAYDI"}) {
      v.emplace_back("-u");
      v.emplace_back(ad);
    }
    v.push_back("HOME=" + dizin.string());
    // Its own runtime folder: the main window's lock there is per computer-and-user.
    v.push_back("XDG_RUNTIME_DIR=" + (dizin / "calisma").string());
    v.insert(v.end(), ortam.begin(), ortam.end());
    v.emplace_back(PV_PELOVARD);
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
};

// What a terminal host's banner says, up to "Bağlantı bekleniyor…".
struct Afis {
  std::vector<std::string> satirlar;
  std::string sifre;
  std::string numara_metni;  // as shown, in three groups
  std::uint32_t numara = 0;
  std::uint16_t port = 0;
  bool kalici = false;  // a permanent password is set
};

// Reads the banner; nothing when the host ends or falls silent before it is complete.
inline std::optional<Afis> afis_oku(ArkaSurec& p, std::chrono::milliseconds sure = std::chrono::seconds(30)) {
  const auto deger = [](const std::string& s, std::string_view bas) -> std::optional<std::string> {
    if (!s.starts_with(bas)) return std::nullopt;
    return s.substr(bas.size());
  };
  Afis a;
  for (;;) {
    auto s = p.satir(sure);
    if (!s) return std::nullopt;
    a.satirlar.push_back(*s);
    if (auto d = deger(*s, "  Şifre  : ")) a.sifre = *d;
    // "ADDRESS:PORT", or "ağ bağlantısı yok (port PORT)" on a computer without a network.
    if (auto d = deger(*s, "  Adres  : ")) {
      const auto ayrac = d->ends_with(")") ? d->rfind(' ') : d->rfind(':');
      a.port = static_cast<std::uint16_t>(std::stoi(d->substr(ayrac + 1)));
    }
    if (auto d = deger(*s, "  Numara : ")) {
      a.numara_metni = *d;
      std::string rakamlar;
      for (const char c : *d) {
        if (c >= '0' && c <= '9') rakamlar.push_back(c);
      }
      if (!rakamlar.empty()) a.numara = static_cast<std::uint32_t>(std::stoul(rakamlar));
    }
    if (s->starts_with("  Kalıcı şifre tanımlı")) a.kalici = true;
    if (*s == "Bağlantı bekleniyor…") return a;
  }
}

}  // namespace destek
