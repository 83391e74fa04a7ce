// What the viewer window and the rest of the viewer process say to each other: the
// events posted to the window's event cycle (`Olay`) and the window's commands for
// the session pumps (`Komut`). The window lives on the main thread; everything else
// runs on the process runtime and reaches it only through an `OlayVekili`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/dosya.hpp"
#include "cekirdek/goruntu_pompasi.hpp"

namespace pelovard::goruntuleyici {

// Each kind carries its name (`olay_adi`) for the event log.
struct OlayTurleri {
  // Once, 1.5 s after the process started.
  struct Acildi {
    static constexpr std::string_view olay_adi = "Acildi";
  };
  // A session stands.
  struct Baglandi {
    static constexpr std::string_view olay_adi = "Baglandi";
    std::uint32_t numara = 0;
    std::string ad;
    std::string duzen;
    bool yonetici = false;
  };
  // A decoded picture of the host's screen.
  struct Kare {
    static constexpr std::string_view olay_adi = "Kare";
    cekirdek::oturum::GoruntuOlayi goruntu;
  };
  // A status line for the user.
  struct Durum {
    static constexpr std::string_view olay_adi = "Durum";
    std::string metin;
    bool hata = false;
  };
  // The host answered a request for administrator rights.
  struct YetkiYaniti {
    static constexpr std::string_view olay_adi = "YetkiYaniti";
    bool verildi = false;
    std::optional<std::string> metin;
  };
  // The host's screen list: how many, and the 0-based index being captured.
  struct Ekranlar {
    static constexpr std::string_view olay_adi = "Ekranlar";
    std::uint8_t sayi = 0;
    std::uint8_t secili = 0;
  };
  // The host side's privilege level: 0 user, 1 administrator.
  struct YetkiDuzeyi {
    static constexpr std::string_view olay_adi = "YetkiDuzeyi";
    std::uint8_t duzey = 0;
  };
  // Every 500 ms.
  struct Tik {
    static constexpr std::string_view olay_adi = "Tik";
  };
  // After a session stands; the Dosyalar button may be shown.
  struct Hazir {
    static constexpr std::string_view olay_adi = "Hazir";
    bool dosyalar = false;
  };
  // A listing of a remote folder.
  struct Dizin {
    static constexpr std::string_view olay_adi = "Dizin";
    std::string yol;
    std::vector<cekirdek::dosya::DizinOgesi> ogeler;
    std::optional<std::string> hata;
  };
  // The host asks its user to admit the connection and waits this long.
  struct OnayBekleniyor {
    static constexpr std::string_view olay_adi = "OnayBekleniyor";
    std::uint32_t saniye = 0;
  };
  // The route label, after a session stands.
  struct Yol {
    static constexpr std::string_view olay_adi = "Yol";
    std::string_view yol;
  };
  // Round-trip delay, and whether the host is heard, every 500 ms.
  struct Gecikme {
    static constexpr std::string_view olay_adi = "Gecikme";
    std::uint32_t ms = 0;
    bool canli = false;
  };
  // The connection driver gave up; the text says why.
  struct Bitti {
    static constexpr std::string_view olay_adi = "Bitti";
    std::string metin;
    bool hata = false;  // ended in an error, not closed in order: the process exits non-zero
  };
  // A keyboard layout changed during the session: the host's (`karsi`, as the host
  // announced it) or this computer's.
  struct Duzen {
    static constexpr std::string_view olay_adi = "Duzen";
    bool karsi = false;
    std::string duzen;
  };
};

// The index of a variant is its position in this list.
struct Olay : OlayTurleri,
              std::variant<OlayTurleri::Acildi, OlayTurleri::Baglandi, OlayTurleri::Kare, OlayTurleri::Durum,
                           OlayTurleri::YetkiYaniti, OlayTurleri::Ekranlar, OlayTurleri::YetkiDuzeyi, OlayTurleri::Tik,
                           OlayTurleri::Hazir, OlayTurleri::Dizin, OlayTurleri::OnayBekleniyor, OlayTurleri::Yol,
                           OlayTurleri::Gecikme, OlayTurleri::Bitti, OlayTurleri::Duzen> {
  using variant::variant;
};

struct KomutTurleri {
  // Ask the host to restart its side with administrator rights.
  struct YetkiIste {};
  // End the session (sent by the process once the window closed).
  struct Kapat {};
  // Capture this screen of the host (0-based).
  struct EkranSec {
    std::uint8_t sira = 0;
  };
  struct CtrlAltDel {};
  // Accept the large copied group that waits for confirmation.
  struct AktarimOnayla {};
  // List this remote folder.
  struct Listele {
    std::string yol;
  };
  // Download these remote files and folders.
  struct Indir {
    std::vector<std::string> yollar;
  };
  // Upload these local files into that remote folder.
  struct Yukle {
    std::vector<std::string> dosyalar;
    std::string hedef;
  };
};

struct Komut
    : KomutTurleri,
      std::variant<KomutTurleri::YetkiIste, KomutTurleri::Kapat, KomutTurleri::EkranSec, KomutTurleri::CtrlAltDel,
                   KomutTurleri::AktarimOnayla, KomutTurleri::Listele, KomutTurleri::Indir, KomutTurleri::Yukle> {
  using variant::variant;
};

// Posts one event to the window's event cycle from any thread, without waiting;
// false once the event cycle has ended. Copies post to the same window.
using OlayVekili = std::function<bool(Olay)>;

// One upload request: local paths and the remote folder.
using YuklemeIstegi = std::pair<std::vector<std::string>, std::string>;

// The viewer's usable screen size, width << 32 | height; 0 until the window measured it.
// Shared with every session, which reports it to the host.
inline const std::shared_ptr<std::atomic<std::uint64_t>> EKRAN = std::make_shared<std::atomic<std::uint64_t>>(0);

}  // namespace pelovard::goruntuleyici
