// Applying a viewer's mouse and keyboard events on the host.
//
// `GirdiUygulayici` is what the host server holds (behind one mutex, so no call
// overlaps another). `Uygulayici` is the one real implementation: it keeps the
// decisions that need no windowing system (pointer mapping, click counts, wheel
// scaling, modifier flags, the key table, what is still held) and hands finished
// events to a `GirdiHedefi`, which posts them to the system. A recording target
// tests the decisions without an X server.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "cekirdek/mesaj.hpp"
#include "cekirdek/yakalama.hpp"
#include "cekirdek/zaman.hpp"

namespace cekirdek::girdi {

class GirdiUygulayici {
 public:
  virtual ~GirdiUygulayici() = default;
  // Applies one event now; events that cannot be applied are dropped silently.
  virtual void uygula(const mesaj::Girdi& girdi) = 0;
  // The display pointer positions refer to; nothing means the main display.
  virtual void ekran(std::optional<yakalama::EkranBilgisi> ekran) = 0;
  // The secure-attention combination of the viewer's toolbar.
  virtual void ctrl_alt_del() = 0;
  // Releases every key and button this applier pressed and has not released; the
  // host calls it when a session ends, and the real applier does it when dropped.
  virtual void hepsini_birak() {}
};

// Modifier flags as X reports them in its event state.
inline constexpr std::uint64_t bayrak_shift = 1u << 0;
inline constexpr std::uint64_t bayrak_control = 1u << 2;
inline constexpr std::uint64_t bayrak_alt = 1u << 3;
inline constexpr std::uint64_t bayrak_super = 1u << 6;

// X key code (Linux input code + 8) of a PC set-1 scan code; `genis` marks the E0
// keys. Nothing for keys the host does not type (Pause, Print Screen, Menu, …).
std::optional<std::uint8_t> tus_kodu(std::uint16_t scancode, bool genis);

// The modifier bit a key code owns, 0 for other keys; left and right share a bit.
std::uint64_t tus_bayragi(std::uint8_t kod);

// The X keysym that types a Unicode scalar value: Latin-1 printables map to
// themselves, the usual control characters to their function keys, the rest to
// 0x01000000 + code point; nothing for other control characters and non-characters.
std::optional<std::uint32_t> karakter_keysym(char32_t c);

struct Nokta {
  double x = 0;
  double y = 0;
  bool operator==(const Nokta&) const = default;
};

// Which buttons are held while the pointer moves.
enum class FareHareketi : std::uint8_t { tasi, sol_surukle, sag_surukle, diger_surukle };

// Where finished events go. Coordinates are points of the global display space
// (origin at the main display's top-left corner).
class GirdiHedefi {
 public:
  virtual ~GirdiHedefi() = default;
  // The main display's bounds; read for every pointer event because it may change.
  virtual std::optional<yakalama::EkranBilgisi> ana_ekran() = 0;
  virtual void fare_tasi(Nokta konum, FareHareketi hareket, std::uint64_t bayraklar) = 0;
  // `dugme` 0 left, 1 right, 2 any other; `tik` the click count (1 single, 2 double …).
  virtual void fare_tus(std::uint8_t dugme, bool basili, Nokta konum, std::int64_t tik, std::uint64_t bayraklar) = 0;
  // Wheel clicks; positive is up and left.
  virtual void teker(std::int32_t dikey, std::int32_t yatay) = 0;
  virtual void tus(std::uint8_t kod, bool basili, std::uint64_t bayraklar) = 0;
  virtual void karakter(std::uint32_t keysym) = 0;
};

// The platform-free applier over a target.
class Uygulayici final : public GirdiUygulayici {
 public:
  // Presses closer than this in time and space count as one multiple click.
  static constexpr std::chrono::milliseconds tik_araligi{500};
  static constexpr double tik_mesafesi = 5.0;
  // Wheel units of one pixel, and pixels of one wheel click (one line of 120 units).
  static constexpr std::int32_t teker_piksel_bolen = 3;
  static constexpr std::int32_t tik_basina_piksel = 40;

  explicit Uygulayici(std::unique_ptr<GirdiHedefi> hedef, std::shared_ptr<Saat> saat = gercek_saat());
  ~Uygulayici() override;
  Uygulayici(const Uygulayici&) = delete;
  Uygulayici& operator=(const Uygulayici&) = delete;

  void uygula(const mesaj::Girdi& girdi) override;
  void ekran(std::optional<yakalama::EkranBilgisi> ekran) override;
  // Does nothing: the X session has no secure-attention sequence to forward.
  void ctrl_alt_del() override {}
  void hepsini_birak() override;

  Nokta imlec() const { return imlec_; }
  std::uint64_t bayraklar() const { return bayraklar_; }

 private:
  void fare_konum(const mesaj::Girdi::FareKonum& e);
  void fare_tus(const mesaj::Girdi::FareTus& e);
  void teker(const mesaj::Girdi::Teker& e);
  void tus(const mesaj::Girdi::Tus& e);
  void karakter(const mesaj::Girdi::Karakter& e);

  std::unique_ptr<GirdiHedefi> hedef_;
  std::shared_ptr<Saat> saat_;
  std::optional<yakalama::EkranBilgisi> ekran_;
  std::optional<Zaman> son_basis_;
  Nokta son_basis_konumu_;
  std::uint8_t son_dugme_ = 0;
  std::int64_t tik_sayisi_ = 0;
  Nokta imlec_;
  std::uint64_t bayraklar_ = 0;
  bool dugmeler_[3] = {false, false, false};
  std::bitset<256> basili_tuslar_;
  std::int32_t dikey_birikim_ = 0;  // wheel pixels not yet worth a click
  std::int32_t yatay_birikim_ = 0;
};

}  // namespace cekirdek::girdi
