// The quick-support window: one narrow branded column with the company's logo, name
// and message, then the host's start error, or this computer's number (with the
// temporary password unless only the company may connect) and status, or an approval
// card, or the connected technician's card; two fixed lines at the bottom.
//
// The window state is owned by the GUI thread. The in-process host and the two
// forwarders run on `calistirici`; they reach the window only through `mesajlar`,
// repaint requests and the host's shared cells.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/hata.hpp"
#include "hizli/hizli.hpp"
#include "host/host.hpp"

namespace pelovard::hizli {

// From the background tasks to the window.
struct Mesaj {
  // (No member initialisers: the variant needs them default-constructible inside Mesaj.)
  struct OnayIstegi {
    std::string metin;
    std::uint64_t id;
  };
  struct OnayGeriAlindi {
    std::uint64_t id;
  };
  std::variant<OnayIstegi, OnayGeriAlindi> icerik;
};

class Pencere final : public arayuz::pencere::Uygulama {
 public:
  struct BekleyenOnay {
    std::uint64_t id = 0;
    std::string metin;
  };

  // The window's start: fonts and looks, the runtime, the host with the profile's
  // quick-support data, the forwarders, the logo texture. An error only when the
  // runtime cannot be built; a host that does not start is shown in the window.
  static cekirdek::Sonuc<std::unique_ptr<Pencere>> yeni(arayuz::Kit& kit, HizliBilgi bilgi);
  // A window state without runtime or host (tests): messages come through `gonderici`.
  Pencere(HizliBilgi bilgi, cekirdek::asenkron::Alici<Mesaj> mesajlar);
  ~Pencere() override;

  void kare(arayuz::Kit& kit) override;
  // The frame's content inside the current window.
  void ui(arayuz::Kit& kit);

  std::unique_ptr<cekirdek::asenkron::Calisma> calistirici;
  cekirdek::asenkron::Alici<Mesaj> mesajlar;
  std::optional<ImTextureID> logo_dokusu;
  HizliBilgi bilgi;
  std::optional<host::HostBilgisi> host;
  std::optional<std::string> host_hatasi;
  std::optional<BekleyenOnay> bekleyen_onay;
  std::shared_ptr<cekirdek::asenkron::Bildirim> kes = std::make_shared<cekirdek::asenkron::Bildirim>();
  std::optional<std::string> goruntu_yolu;  // PELOVARD_GORUNTU

 private:
  void mesajlari_al();
  void onay_karti(arayuz::Kit& kit, float sol, float en, float& y);
  void bagli_karti(arayuz::Kit& kit, const std::string& izleyici, float sol, float en, float& y);
  // Keyboard focus among the buttons of the card on screen: none until the user
  // presses Tab, so that a key meant for something else never answers a prompt.
  std::shared_ptr<host::boru::Abone> abone_;
  // The index of the button the keys pressed this frame, or -1; `anahtar` names the card,
  // and a new card starts without focus.
  int klavye(std::pair<int, std::uint64_t> anahtar, int dugme_sayisi);
  int klavye_odagi_ = -1;
  std::pair<int, std::uint64_t> odak_anahtari_{};
  bool goruntu_istendi_ = false;
};

// Opens the window titled "{company} · Uzaktan destek" and blocks until it closes. When
// the window cannot be opened or run, "Destek uygulaması açılamadı: {}" is printed on
// standard error and the error carries the window system's text.
cekirdek::Sonuc<void> calistir(HizliBilgi bilgi);

}  // namespace pelovard::hizli
