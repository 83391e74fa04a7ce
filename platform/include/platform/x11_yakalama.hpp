// Screen capture on X11: RandR monitors as displays, XShm grabs (XGetImage where
// shared memory is unavailable), the pointer drawn from XFixes, and XDamage so that
// a static screen delivers no pictures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "cekirdek/girdi_ani.hpp"
#include "cekirdek/mac.hpp"
#include "platform/x11.hpp"

namespace platform::x11 {

// Grabs one rectangle of the root window. Used by one thread at a time, on the
// connection it was built with (not owned; it must outlive the grabber).
class Kapici {
 public:
  // `alan` is in root coordinates; pictures are `genislik`×`yukseklik` from its corner.
  static cekirdek::Sonuc<std::unique_ptr<Kapici>> yeni(_XDisplay* d, Monitor alan, std::uint32_t genislik,
                                                       std::uint32_t yukseklik, bool imlec);
  ~Kapici();
  Kapici(const Kapici&) = delete;
  Kapici& operator=(const Kapici&) = delete;

  // The rectangle as it is now, pointer included when asked for.
  cekirdek::Sonuc<cekirdek::yakalama::Ekran> kap();
  // The same picture in its I420 form (`Ekran::i420`), converted straight from the
  // grab; the planes equal those of `kap`'s picture.
  cekirdek::Sonuc<cekirdek::yakalama::Ekran> kap_i420();
  // Grabs only `alanlar` (picture coordinates, inside the picture) into `hedef`, a
  // picture of this grabber's size; the pointer is not drawn. A `hedef` of another
  // size is made whole: resized and grabbed all over.
  cekirdek::Sonuc<void> alanlari_kap(cekirdek::yakalama::Ekran& hedef,
                                     std::span<const cekirdek::karo::Dikdortgen> alanlar);
  // Fetches the pointer's picture when asked to draw it; the part of the picture
  // it will cover, if any.
  std::optional<cekirdek::karo::Dikdortgen> imleci_al();
  // Draws the pointer last fetched into `e`.
  void imleci_ciz(cekirdek::yakalama::Ekran& e) const;
  // Whether grabs go through shared memory.
  bool paylasimli() const;
  // Makes the first grab as quick as the later ones without grabbing the screen: the
  // server writes a blank picture of our own into the shared memory and we read it,
  // so that both sides have its pages in place, and `hedef` becomes a picture of
  // this grabber's size whose memory is in place too.
  void isit(cekirdek::yakalama::Ekran& hedef);

  struct Ic;
  explicit Kapici(std::unique_ptr<Ic> ic);

 private:
  std::unique_ptr<Ic> ic_;
};

// The display backend of the lazily created capturer. The connection for the
// display list opens on first use; every stream has a connection and a thread of
// its own.
class X11EkranArkasi final : public cekirdek::mac::EkranArkasi {
 public:
  explicit X11EkranArkasi(std::shared_ptr<cekirdek::GirdiAni> girdi_ani = nullptr);
  ~X11EkranArkasi() override;

  // Capture is allowed when the display opens.
  bool izin_var() override;
  // X has no permission prompt.
  void izin_iste() override {}
  void icerik_al(std::function<void(cekirdek::mac::IcerikSonucu)> tamam) override;
  std::expected<std::unique_ptr<cekirdek::mac::Akis>, std::string> akis_olustur(
      const cekirdek::mac::AkisAyari& ayar, std::shared_ptr<cekirdek::mac::Paylasim> hedef) override;
  void baslat(cekirdek::mac::Akis& akis, std::function<void(std::optional<std::string>)> tamam) override;
  // Moves when RandR reports a change, or when the monitors differ from the last
  // look (checked at most once a second, for changes that send no event).
  std::uint32_t duzen_surumu() override;
  // No display is not a permission matter: the text says the display did not open.
  std::string izin_yok_metni() override;
  std::string liste_hatasi(const std::string& sistem) override { return sistem; }

 private:
  cekirdek::Sonuc<void> baglan();
  std::shared_ptr<cekirdek::GirdiAni> girdi_ani_;
  Baglanti baglanti_;
  std::vector<Monitor> monitorler_;  // of the last list, indexed by ArkaEkran::kimlik
  std::vector<Monitor> bakilan_;     // of the last layout check
  std::chrono::steady_clock::time_point son_bakis_{};
  std::uint32_t surum_ = 0;
  std::string son_hata_;
};

// An error of `ac` as the user reads it: "X ekranı açılamadı: …".
std::string ekran_yok_metni(const std::string& hata);

// The capturer host mode uses on a real X display. `girdi_ani` is the host's note of
// its last input, which hurries the picture that shows it (none: no hurry).
std::unique_ptr<cekirdek::yakalama::Yakalayici> yakalayici(std::shared_ptr<cekirdek::GirdiAni> girdi_ani = nullptr);

}  // namespace platform::x11
