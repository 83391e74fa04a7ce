// The clipboard of this computer for the session's synchronisation: the X11
// CLIPBOARD selection behind `PanoErisim`, its picture limits and the change signature
// of pictures, and the body of the terminal command that prints the copied files.
//
// An accessor is created by the factory on the clipboard thread and used only there;
// the free functions hold no state and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cekirdek/hata.hpp"
#include "cekirdek/pano.hpp"
#include "gorsel/png.hpp"

namespace platform::x11 {
class SecimSahibi;
}

namespace pelovard::pano {

using cekirdek::Baytlar;
using cekirdek::pano::PanoIcerik;
using cekirdek::pano::Yollar;

// Pictures travel as PNG files of at most this many bytes.
inline constexpr std::size_t png_siniri = 921'600;
// The signature reads one byte in `imza_adimi` and the last `imza_kuyrugu` bytes.
inline constexpr std::size_t imza_adimi = 4'099;
inline constexpr std::size_t imza_kuyrugu = 4'096;
// A clipboard picture file received from the peer is read up to this size.
inline constexpr std::uintmax_t en_buyuk_resim_dosyasi = 67'108'864;

// SipHash-1-3 with the given keys.
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> veri);

// A cheap signature of a picture: SipHash-1-3 with zero keys over the width, height
// and byte count (8 bytes little-endian each), the first byte, every 4,099th byte and
// the last 4,096 bytes in reverse order.
std::uint64_t imza(std::uint64_t genislik, std::uint64_t yukseklik, std::span<const std::uint8_t> pikseller);

// Pictures are decoded and encoded by the one PNG module of the application.
using gorsel::png_coz;
using gorsel::png_kodla;
using gorsel::Resim;

// A clipboard picture file: one whose name (valid UTF-8, more than 13 bytes) begins
// with "PeloVard-pano-" and ends with ".png".
bool pano_resim_dosyasi_mi(const std::filesystem::path& yol);

// The factory the host settings and viewer options hold: an accessor on the
// process's clipboard owner, none without a display.
cekirdek::pano::PanoKurucu kurucu();

class SistemPanosu final : public cekirdek::pano::PanoErisim {
 public:
  explicit SistemPanosu(std::shared_ptr<platform::x11::SecimSahibi> genel_pano);
  ~SistemPanosu() override;

  std::optional<PanoIcerik> oku() override;
  void yaz(const PanoIcerik& icerik) override;
  Yollar dosyalar() override;
  void dosyalari_yaz(const Yollar& yollar) override;

  // The clipboard's picture: PNG bytes, the path of a clipboard picture file this
  // accessor put there, or nothing. Keeps the cache.
  std::variant<std::monostate, Baytlar, std::filesystem::path> resim();

 private:
  std::optional<std::string> metin_oku();
  void resmi_hatirla(std::uint64_t s, std::variant<Baytlar, std::filesystem::path> r);

  std::shared_ptr<platform::x11::SecimSahibi> genel_pano_;
  std::optional<std::uint64_t> son_imza_;
  std::optional<std::variant<Baytlar, std::filesystem::path>> son_resim_;
  // The selection hands over PNG files: the last one read, with its picture's
  // signature, spares decoding it again at every poll while it stays unchanged.
  Baytlar son_ham_;
  std::uint64_t son_ham_imza_ = 0;
  // The signature of a picture whose encoding was refused, so that it is not
  // encoded again at every poll.
  std::optional<std::uint64_t> reddedilen_imza_;
};

// The file list of the clipboard as one compact JSON array of strings and a line
// break on standard output; an error for a path that is not valid UTF-8.
cekirdek::Sonuc<void> dosyalari_yazdir();
// The JSON text alone.
cekirdek::Sonuc<std::string> dosyalar_json(const Yollar& yollar);

// The clipboard forms of a file list and back: text/uri-list (RFC 2483) and
// x-special/gnome-copied-files.
std::string uri_listesi(const Yollar& yollar);
Yollar uri_listesi_coz(std::string_view metin);
// A text's STRING form (Latin-1, tab and newline the only control characters, CR LF as
// newline); nothing when it holds a character outside that.
std::optional<cekirdek::Baytlar> latin1(std::string_view metin);

}  // namespace pelovard::pano
