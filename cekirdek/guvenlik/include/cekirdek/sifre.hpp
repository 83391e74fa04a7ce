// Temporary passwords and the limiter of wrong password attempts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/zaman.hpp"

namespace cekirdek::sifre {

// Lower-case letters without i, l and o; digits without 0 and 1: nothing to mistake.
inline constexpr std::string_view gecici_sifre_alfabesi = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t en_kisa_gecici_sifre = 6;
inline constexpr std::size_t en_uzun_gecici_sifre = 12;

// A new random temporary password of `uzunluk` characters, clamped to 6..12.
std::string gecici_sifre_uzunlukta(std::size_t uzunluk);

// The same from a given source of 64-bit draws. Each character is picked uniformly by
// widening multiplication; a draw that would bias it is discarded and another is taken.
std::string gecici_sifre_kaynaktan(std::size_t uzunluk, const std::function<std::uint64_t()>& kaynak);

// Wrong-password limiter shared by every connection of one host. From the fifth failure
// on, each failure locks attempts for 600 s from its own time; a lock that has run out
// restarts the count. Has no lock of its own: the owner keeps it behind a mutex. The
// caller passes the monotonic time, so tests drive it with instants of their own.
class DenemeSiniri {
 public:
  static constexpr std::uint32_t kilit_esigi = 5;
  static constexpr std::chrono::seconds kilit_suresi{600};

  // Records one wrong password.
  void hata(Zaman simdi);
  // Absent when an attempt may be made now; otherwise the time left until the lock ends.
  std::optional<Sure> izinli_mi(Zaman simdi);
  // Back to the initial state (a session started).
  void sifirla() { *this = DenemeSiniri{}; }

  std::uint32_t hata_sayisi() const { return hata_sayisi_; }
  std::optional<Zaman> kilit() const { return kilit_; }

 private:
  std::optional<Zaman> kilit_;
  std::uint32_t hata_sayisi_ = 0;
};

}  // namespace cekirdek::sifre
