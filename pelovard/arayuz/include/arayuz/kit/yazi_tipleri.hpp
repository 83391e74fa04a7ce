// The font registry of one GUI context: the three built-in faces, each followed by
// the embedded DejaVu face for the characters it lacks, baked per (family, size).
//
// ImGui bakes every size into its atlas; a size asked for during a frame that is not
// baked yet is drawn with the nearest baked one, remembered, and baked before the
// next frame (`eksik_var` / `kur`), which the window draws at once. GUI thread only.
#pragma once

#include <imgui.h>

#include "gorsel/gomulu.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace pelovard::arayuz {

// Font families: proportional ("geist"), monospace ("geist-mono") and the bold
// family `kalin` ("geist-kalin").
enum class Aile : std::uint8_t { Duz, Mono, Kalin };


// The characters every face is baked with: the Latin, Greek, Cyrillic, Armenian and
// Georgian blocks (Geist first, DejaVu for the rest), and the punctuation, arrows and
// marks the texts use.
const ImWchar* karakter_araliklari();

class YaziKaydi {
 public:
  // Text styles: body 13.5, button 13, small 12, heading 18, monospace 13.
  static constexpr float govde = 13.5f, dugme = 13.0f, kucuk = 12.0f, baslik = 18.0f, mono = 13.0f;

  explicit YaziKaydi(ImFontAtlas& atlas);

  // The font of the family at the size (sizes count in half points).
  ImFont* al(Aile aile, float boyut);
  // Sizes asked for but not baked yet.
  bool eksik_var() const { return !eksik_.empty(); }
  // Bakes every size asked for so far into the atlas (clears and rebuilds it). The
  // caller uploads the atlas texture again afterwards.
  void kur();
  // Adds sizes to bake at the next `kur`.
  void iste(Aile aile, float boyut);

  ImFontAtlas& atlas() { return atlas_; }

 private:
  using Anahtar = std::pair<Aile, int>;  // size in half points
  static int yarim(float boyut);

  ImFontAtlas& atlas_;
  std::map<Anahtar, ImFont*> fontlar_;
  std::vector<Anahtar> eksik_;
};

}  // namespace pelovard::arayuz
