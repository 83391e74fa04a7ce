/*
 * Feeds hand-built SDL events to sdl_olayi_cevir and checks what comes back. Small builders start
 * from a zeroed event and fill the fields a case needs; the tests pass that event, a pointer to
 * the event that follows it (or null) and a scale. The result pairs a variant, girdi, with a flag,
 * sonrakini_al, that tells whether the following event was used up. One test checks the variant's
 * index over a table of events, the other opens the alternatives and checks their fields.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <string>

#include "pencere/sdl_olay.hpp"
#include "pencere/tuslar.hpp"

namespace {

using namespace pelovard::pencere;
using P = PencereGirdisiTurleri;

SDL_Event olay(std::uint32_t tur) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = tur;
  return e;
}
SDL_Event pencere(std::uint8_t ne) {
  auto e = olay(SDL_WINDOWEVENT);
  e.window.event = ne;
  return e;
}
SDL_Event tus(std::uint32_t tur, SDL_Scancode sc, std::uint16_t mod) {
  auto e = olay(tur);
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}
SDL_Event metin(const char* m) {
  auto e = olay(SDL_TEXTINPUT);
  // The copy stops one byte short of the field, and that byte is already zero from olay, so a text
  // that is too long is cut but stays terminated.
  std::strncpy(e.text.text, m, sizeof e.text.text - 1);
  return e;
}
SDL_Event dugme(std::uint32_t tur, std::uint8_t d) {
  auto e = olay(tur);
  e.button.button = d;
  return e;
}
SDL_Event teker(float x, float y, std::uint32_t yon) {
  auto e = olay(SDL_MOUSEWHEEL);
  e.wheel.preciseX = x;
  e.wheel.preciseY = y;
  e.wheel.direction = yon;
  return e;
}
SDL_Event hareket(int x, int y) {
  auto e = olay(SDL_MOUSEMOTION);
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// Every kind of SDL event the window acts on, and what it becomes; the window's own
// scale is 2 pixels per point.
TEST(SdlOlayi, Ceviri) {
  // These two are named because the table rows keep pointers to them as the following event; they
  // must outlive the loop.
  const auto a = metin("a");
  const auto tus_a = tus(SDL_KEYDOWN, SDL_SCANCODE_A, 0);
  const struct {
    const char* ad;
    SDL_Event e;
    const SDL_Event* sonraki;
    // Index 0 is the result for events the window ignores, such as focus gained. Reordering the
    // variant's alternatives changes these numbers.
    std::size_t tur;  // the variant's index
    bool sonrakini_al = false;
  } durumlar[] = {
      {"çıkış", olay(SDL_QUIT), nullptr, 1},
      {"kapat", pencere(SDL_WINDOWEVENT_CLOSE), nullptr, 1},
      {"boyut", pencere(SDL_WINDOWEVENT_SIZE_CHANGED), nullptr, 2},
      {"yeniden boyut", pencere(SDL_WINDOWEVENT_RESIZED), nullptr, 2},
      {"açıldı", pencere(SDL_WINDOWEVENT_EXPOSED), nullptr, 3},
      {"odak", pencere(SDL_WINDOWEVENT_FOCUS_GAINED), nullptr, 0},
      {"tuş metinli", tus_a, &a, 4, true},
      {"tuş metinsiz", tus_a, nullptr, 4},
      {"tuş ardından tuş", tus_a, &tus_a, 4},
      {"bırakma metni almaz", tus(SDL_KEYUP, SDL_SCANCODE_A, 0), &a, 4},
      {"yalnız metin", a, nullptr, 5},
      {"imleç", hareket(10, 20), nullptr, 6},
      {"teker", teker(0.5f, -1, SDL_MOUSEWHEEL_NORMAL), nullptr, 7},
      {"düğme", dugme(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT), nullptr, 8},
      {"bilinmeyen", olay(SDL_CLIPBOARDUPDATE), nullptr, 0},
  };
  for (const auto& d : durumlar) {
    const auto c = sdl_olayi_cevir(d.e, d.sonraki, 2.0);
    EXPECT_EQ(c.girdi.index(), d.tur) << d.ad;
    EXPECT_EQ(c.sonrakini_al, d.sonrakini_al) << d.ad;
  }
}

TEST(SdlOlayi, AyrintilarTasinir) {
  const auto a = metin("ğ");
  // One left and one right modifier are pressed, so a mapping that looks at one side alone fails.
  auto c = sdl_olayi_cevir(tus(SDL_KEYDOWN, SDL_SCANCODE_G, KMOD_LSHIFT | KMOD_RCTRL), &a, 1.0);
  const auto& t = std::get<P::Tus>(c.girdi);
  EXPECT_TRUE(t.degistiriciler.shift && t.degistiriciler.control);
  EXPECT_FALSE(t.degistiriciler.option || t.degistiriciler.command);
  EXPECT_EQ(t.olay.kod, sdl_tusu(SDL_SCANCODE_G));
  EXPECT_TRUE(t.olay.basili);
  EXPECT_EQ(t.olay.metin, "ğ");

  // This overwrites c, which t refers into, so the checks on t have to come first.
  c = sdl_olayi_cevir(tus(SDL_KEYUP, SDL_SCANCODE_G, KMOD_LALT | KMOD_LGUI), nullptr, 1.0);
  const auto& b = std::get<P::Tus>(c.girdi);
  EXPECT_FALSE(b.olay.basili);
  EXPECT_TRUE(b.degistiriciler.option && b.degistiriciler.command);

  // Points become pixels.
  c = sdl_olayi_cevir(hareket(10, 20), nullptr, 2.0);
  EXPECT_EQ(std::get<P::Imlec>(c.girdi).x, 20.0);
  EXPECT_EQ(std::get<P::Imlec>(c.girdi).y, 40.0);

  // Natural scrolling is undone: the host scrolls as the user meant.
  c = sdl_olayi_cevir(teker(0.5f, -1, SDL_MOUSEWHEEL_FLIPPED), nullptr, 1.0);
  EXPECT_EQ(std::get<P::Teker>(c.girdi).x, -0.5f);
  EXPECT_EQ(std::get<P::Teker>(c.girdi).y, 1.0f);

  // The result is not SDL's number minus one: SDL counts left 1, middle 2, right 3, while here
  // right becomes 1 and middle stays 2.
  const struct {
    std::uint8_t sdl, tus;
  } dugmeler[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}};
  for (const auto& d : dugmeler) {
    c = sdl_olayi_cevir(dugme(SDL_MOUSEBUTTONUP, d.sdl), nullptr, 1.0);
    EXPECT_EQ(std::get<P::Dugme>(c.girdi).tus, d.tus);
    EXPECT_FALSE(std::get<P::Dugme>(c.girdi).basili);
  }
}

}  // namespace
