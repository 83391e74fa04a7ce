#include "arayuz/kit/tus_baglamasi.hpp"

#include <gtest/gtest.h>

#include <vector>

using pelovard::arayuz::pencere::baglama_coz;
using pelovard::arayuz::pencere::TusBaglamasi;

// The keysyms of a typing tool's binding request give the character as asked for; Shift
// gives what the server would give for the key.
TEST(TusBaglamasi, IstektekiKarakter) {
  struct Satir {
    std::vector<std::uint32_t> keysyms;
    std::optional<TusBaglamasi> beklenen;
  };
  const Satir satirlar[] = {
      // A lone Latin-1 capital: the server files it as (ö, Ö), the request says Ö.
      {{0xD6}, TusBaglamasi{U'Ö', U'Ö'}},
      {{0xC7, 0, 0, 0}, TusBaglamasi{U'Ç', U'Ç'}},
      // A lone small letter: Shift gives its capital, as the server would.
      {{0xF6}, TusBaglamasi{U'ö', U'Ö'}},
      {{'q'}, TusBaglamasi{U'q', U'Q'}},
      {{0xFF}, TusBaglamasi{U'ÿ', U'Ÿ'}},
      // Not letters: the same with Shift.
      {{0xF7}, TusBaglamasi{U'÷', U'÷'}},
      {{0xDF}, TusBaglamasi{U'ß', U'ß'}},
      // Both cases given: each level as given.
      {{0xF6, 0xD6}, TusBaglamasi{U'ö', U'Ö'}},
      {{0xD6, 0xD6}, TusBaglamasi{U'Ö', U'Ö'}},
      // Unicode keysyms are never paired with another case.
      {{0x100015E}, TusBaglamasi{U'Ş', U'Ş'}},
      {{0x100011F, 0}, TusBaglamasi{U'ğ', U'ğ'}},
      {{0x1000131, 0x1000130}, TusBaglamasi{U'ı', U'İ'}},
      // Keysyms that are no character (Return, a keypad key).
      {{0xFF0D}, TusBaglamasi{std::nullopt, std::nullopt}},
      {{0x1000010}, TusBaglamasi{std::nullopt, std::nullopt}},
      // The undoing.
      {{0}, std::nullopt},
      {{0, 0, 0, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Satir& s : satirlar) {
    EXPECT_EQ(baglama_coz(s.keysyms), s.beklenen) << std::hex << s.keysyms.front();
  }
}
