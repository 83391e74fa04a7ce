#include "cekirdek/girdi.hpp"

#include <vector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace cekirdek::girdi {

namespace {

// Linux input codes of the E0 keys the host types. Plain keys need no table: set-1
// make codes 01–58 equal the Linux codes of the same keys.
constexpr std::optional<std::uint8_t> genis_kod(std::uint16_t sc) {
  switch (sc) {
    case 0x01:
      return 1;  // Esc
    case 0x1C:
      return 96;  // keypad Enter
    case 0x1D:
      return 97;  // right Ctrl
    case 0x35:
      return 98;  // keypad /
    case 0x38:
      return 100;  // right Alt
    case 0x45:
      return 69;  // Num Lock
    case 0x47:
      return 102;  // Home
    case 0x48:
      return 103;  // Up
    case 0x49:
      return 104;  // Page Up
    case 0x4B:
      return 105;  // Left
    case 0x4D:
      return 106;  // Right
    case 0x4F:
      return 107;  // End
    case 0x50:
      return 108;  // Down
    case 0x51:
      return 109;  // Page Down
    case 0x52:
      return 110;  // Insert
    case 0x53:
      return 111;  // Delete
    case 0x5B:
      return 125;  // left Windows
    case 0x5C:
      return 126;  // right Windows
    default:
      return std::nullopt;
  }
}

constexpr std::uint8_t x_kaydirma = 8;  // X key codes are Linux codes + 8

}  // namespace

std::optional<std::uint8_t> tus_kodu(std::uint16_t scancode, bool genis) {
  if (genis) {
    const auto k = genis_kod(scancode);
    if (!k) return std::nullopt;
    return static_cast<std::uint8_t>(*k + x_kaydirma);
  }
  // 45 is Pause on its own (Num Lock only with the E0 flag), 46 Scroll Lock, 54 and 55
  // have no key, 59 and above are outside the table.
  const bool var = (scancode >= 0x01 && scancode <= 0x53 && scancode != 0x45 && scancode != 0x46) ||
                   (scancode >= 0x56 && scancode <= 0x58);
  if (!var) return std::nullopt;
  return static_cast<std::uint8_t>(scancode + x_kaydirma);
}

std::uint64_t tus_bayragi(std::uint8_t kod) {
  switch (kod) {
    case 29 + x_kaydirma:
    case 97 + x_kaydirma:
      return bayrak_control;
    case 42 + x_kaydirma:
    case 54 + x_kaydirma:
      return bayrak_shift;
    case 56 + x_kaydirma:
    case 100 + x_kaydirma:
      return bayrak_alt;
    case 125 + x_kaydirma:
    case 126 + x_kaydirma:
      return bayrak_super;
    default:
      return 0;
  }
}

std::optional<std::uint32_t> karakter_keysym(char32_t c) {
  switch (c) {
    case U'\b':
      return 0xFF08;  // BackSpace
    case U'\t':
      return 0xFF09;  // Tab
    case U'\n':
    case U'\r':
      return 0xFF0D;  // Return
    case 0x1B:
      return 0xFF1B;  // Escape
    case 0x7F:
      return 0xFFFF;  // Delete
    default:
      break;
  }
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return std::nullopt;
  if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
  if (c > 0x10FFFF || (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return std::nullopt;
  if (c <= 0xFF) return static_cast<std::uint32_t>(c);
  return 0x01000000u + static_cast<std::uint32_t>(c);
}

Uygulayici::Uygulayici(std::unique_ptr<GirdiHedefi> hedef, std::shared_ptr<Saat> saat)
    : hedef_(std::move(hedef)), saat_(std::move(saat)) {
}

// A session that drops mid-drag or mid-shortcut must not leave the host's
// keyboard and mouse stuck.
Uygulayici::~Uygulayici() {
  hepsini_birak();
}

void Uygulayici::hepsini_birak() {
  for (int i = 0; i < 3; ++i) {
    if (!dugmeler_[i]) continue;
    dugmeler_[i] = false;
    hedef_->fare_tus(static_cast<std::uint8_t>(i), false, imlec_, std::max<std::int64_t>(tik_sayisi_, 1), bayraklar_);
  }
  for (std::size_t k = 0; k < basili_tuslar_.size(); ++k) {
    if (!basili_tuslar_.test(k)) continue;
    basili_tuslar_.reset(k);
    const auto kod = static_cast<std::uint8_t>(k);
    bayraklar_ &= ~tus_bayragi(kod);
    hedef_->tus(kod, false, bayraklar_);
  }
  bayraklar_ = 0;
}

void Uygulayici::ekran(std::optional<yakalama::EkranBilgisi> ekran) {
  ekran_ = std::move(ekran);
}

void Uygulayici::uygula(const mesaj::Girdi& girdi) {
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, mesaj::Girdi::FareKonum>) {
          fare_konum(e);
        } else if constexpr (std::is_same_v<T, mesaj::Girdi::FareTus>) {
          fare_tus(e);
        } else if constexpr (std::is_same_v<T, mesaj::Girdi::Teker>) {
          teker(e);
        } else if constexpr (std::is_same_v<T, mesaj::Girdi::Tus>) {
          tus(e);
        } else {
          karakter(e);
        }
      },
      static_cast<const std::variant<mesaj::Girdi::FareKonum, mesaj::Girdi::FareTus, mesaj::Girdi::Teker,
                                     mesaj::Girdi::Tus, mesaj::Girdi::Karakter>&>(girdi));
}

void Uygulayici::fare_konum(const mesaj::Girdi::FareKonum& e) {
  const auto alan = ekran_ ? ekran_ : hedef_->ana_ekran();
  if (!alan) return;  // no display to map onto
  const double g = std::max<std::uint32_t>(alan->genislik, 1) - 1;
  const double y = std::max<std::uint32_t>(alan->yukseklik, 1) - 1;
  imlec_ = {alan->x + e.x * g / 65535.0, alan->y + e.y * y / 65535.0};
  FareHareketi h = FareHareketi::tasi;
  if (dugmeler_[0]) {
    h = FareHareketi::sol_surukle;
  } else if (dugmeler_[1]) {
    h = FareHareketi::sag_surukle;
  } else if (dugmeler_[2]) {
    h = FareHareketi::diger_surukle;
  }
  hedef_->fare_tasi(imlec_, h, bayraklar_);
}

void Uygulayici::fare_tus(const mesaj::Girdi::FareTus& e) {
  const std::uint8_t yuva = std::min<std::uint8_t>(e.tus, 2);
  dugmeler_[yuva] = e.basili;
  std::int64_t tik = 1;
  if (e.basili) {
    const auto simdi = saat_->simdi();
    if (son_basis_ && son_dugme_ == e.tus) {
      const auto gecen = std::max(simdi - *son_basis_, Sure::zero());
      const bool yakin = std::abs(imlec_.x - son_basis_konumu_.x) < tik_mesafesi &&
                         std::abs(imlec_.y - son_basis_konumu_.y) < tik_mesafesi;
      if (gecen < tik_araligi && yakin) tik = tik_sayisi_ + 1;
    }
    son_basis_ = simdi;
    son_basis_konumu_ = imlec_;
    son_dugme_ = e.tus;
    tik_sayisi_ = tik;
  } else {
    tik = son_basis_ ? tik_sayisi_ : 1;
  }
  hedef_->fare_tus(yuva, e.basili, imlec_, tik, bayraklar_);
}

// Wheel units become pixels as the host's pixel scroll would take them, and pixels
// become whole clicks; the remainder waits for the next event in the same direction
// so that fine touchpad movement still scrolls.
void Uygulayici::teker(const mesaj::Girdi::Teker& e) {
  auto tikler = [](std::int32_t piksel, std::int32_t& birikim) {
    if ((piksel > 0 && birikim < 0) || (piksel < 0 && birikim > 0)) birikim = 0;
    birikim += piksel;
    const std::int32_t t = birikim / tik_basina_piksel;
    birikim -= t * tik_basina_piksel;
    return t;
  };
  const std::int32_t dikey = tikler(e.dy / teker_piksel_bolen, dikey_birikim_);
  const std::int32_t yatay = tikler(e.dx / teker_piksel_bolen, yatay_birikim_);
  if (dikey != 0 || yatay != 0) hedef_->teker(dikey, yatay);
}

// A character is typed with no modifier down: the viewer's held Ctrl or Alt would
// turn it into a shortcut. Held modifier keys are lifted around it and pressed again.
void Uygulayici::karakter(const mesaj::Girdi::Karakter& e) {
  const auto ks = karakter_keysym(e.karakter);
  if (!ks) return;
  std::vector<std::uint8_t> tutulan;
  for (std::size_t k = 0; k < basili_tuslar_.size(); ++k) {
    if (basili_tuslar_[k] && tus_bayragi(static_cast<std::uint8_t>(k)) != 0) tutulan.push_back(static_cast<std::uint8_t>(k));
  }
  std::uint64_t bayrak = bayraklar_;
  for (const auto k : tutulan) {
    bayrak &= ~tus_bayragi(k);
    hedef_->tus(k, false, bayrak);
  }
  hedef_->karakter(*ks);
  for (const auto k : tutulan) {
    bayrak |= tus_bayragi(k);
    hedef_->tus(k, true, bayrak);
  }
}

void Uygulayici::tus(const mesaj::Girdi::Tus& e) {
  const auto kod = tus_kodu(e.scancode, e.genis);
  if (!kod) return;
  if (const auto b = tus_bayragi(*kod)) {
    if (e.basili) {
      bayraklar_ |= b;
    } else {
      bayraklar_ &= ~b;
    }
  }
  basili_tuslar_.set(*kod, e.basili);
  hedef_->tus(*kod, e.basili, bayraklar_);
}

}  // namespace cekirdek::girdi
