/*
 * Translates one SDL event into the window's own input variant, taking nothing from SDL's queue
 * itself. The caller also hands in the event waiting behind a key press, and the result tells it
 * whether that event was used and must be removed. Events with no counterpart come back as Yok.
 */
#include "pencere/sdl_olay.hpp"

#include <SDL2/SDL.h>

namespace pelovard::pencere {

namespace {

using P = PencereGirdisiTurleri;

Degistiriciler degistiriciler_of(std::uint16_t mod) {
  // Each mask joins the left and right key, so either one sets its flag.
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

std::uint8_t dugme(std::uint8_t sdl) {
  switch (sdl) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

SdlCevirisi sdl_olayi_cevir(const SDL_Event& e, const SDL_Event* sonraki, double olcek) {
  switch (e.type) {
    case SDL_QUIT:
      return {P::Kapat{}};
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          return {P::Kapat{}};
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          return {P::Boyut{}};
        case SDL_WINDOWEVENT_EXPOSED:
          return {P::Acildi{}};
        default:
          return {P::Yok{}};
      }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      P::Tus t{degistiriciler_of(e.key.keysym.mod), {}};
      t.olay.kod = sdl_tusu(e.key.keysym.scancode);
      t.olay.basili = e.type == SDL_KEYDOWN;
      // The key's text follows its key event at once: pair them.
      const bool metinli = t.olay.basili && sonraki && sonraki->type == SDL_TEXTINPUT;
      if (metinli) t.olay.metin = sonraki->text.text;
      // The second value makes the caller drop the text event, which would otherwise be typed
      // again as Metin.
      return {std::move(t), metinli};
    }
    case SDL_TEXTINPUT: {
      P::Metin m;
      m.olay.basili = true;
      m.olay.metin = e.text.text;
      return {std::move(m)};
    }
    case SDL_MOUSEMOTION:
      // At an olcek of 2.0, a motion to x = 100 gives 200.
      return {P::Imlec{e.motion.x * olcek, e.motion.y * olcek}};
    case SDL_MOUSEWHEEL: {
      // Flipped scrolling arrives with its signs reversed; multiplying by -1 undoes that, so -1.5
      // becomes 1.5.
      const float yon = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      return {P::Teker{e.wheel.preciseX * yon, e.wheel.preciseY * yon}};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return {P::Dugme{dugme(e.button.button), e.type == SDL_MOUSEBUTTONDOWN}};
    default:
      return {P::Yok{}};
  }
}

}  // namespace pelovard::pencere
