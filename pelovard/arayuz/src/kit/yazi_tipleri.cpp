#include "arayuz/kit/yazi_tipleri.hpp"

#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelovard::arayuz {

const ImWchar* karakter_araliklari() {
  static const ImWchar araliklar[] = {
      0x0020, 0x00FF,  // Basic Latin, Latin-1 (·, ×, Ç, Ö, Ü)
      0x0100, 0x017F,  // Latin Extended-A (Ğ, İ, ı, Ş)
      // Names of people and computers come in any script: those DejaVu covers and that
      // need no shaping are drawn, not replaced.
      0x0180, 0x036F,  // Latin Extended-B, IPA, modifier letters, combining marks
      0x0370, 0x03FF,  // Greek
      0x0400, 0x052F,  // Cyrillic and its supplement
      0x0530, 0x058F,  // Armenian
      0x10A0, 0x10FF,  // Georgian
      0x1E00, 0x1FFF,  // Latin Extended Additional (Vietnamese), Greek Extended
      0x2010, 0x205E,  // dashes, quotes, •, …, ›, ‰
      0x2070, 0x209F,  // superscripts and subscripts
      0x20A0, 0x20C0,  // currency signs (€, ₺, ₽)
      0x2100, 0x214F,  // letterlike symbols (№, ™)
      0x2190, 0x2193,  // ← ↑ → ↓
      0x21B5, 0x21B5,  // ↵
      0x22EF, 0x22EF,  // ⋯
      0x25CF, 0x25CF,  // ●
      0x2713, 0x2713,  // ✓
      0xFFFD, 0xFFFD,  // shown for anything else
      0,
  };
  return araliklar;
}

YaziKaydi::YaziKaydi(ImFontAtlas& atlas) : atlas_(atlas) {}

int YaziKaydi::yarim(float boyut) { return std::clamp(static_cast<int>(std::lround(boyut * 2.0f)), 8, 400); }

void YaziKaydi::iste(Aile aile, float boyut) {
  const Anahtar a{aile, yarim(boyut)};
  if (!fontlar_.contains(a) && std::find(eksik_.begin(), eksik_.end(), a) == eksik_.end()) eksik_.push_back(a);
}

ImFont* YaziKaydi::al(Aile aile, float boyut) {
  const Anahtar a{aile, yarim(boyut)};
  if (auto it = fontlar_.find(a); it != fontlar_.end()) return it->second;
  iste(aile, boyut);
  // Until the next bake: the nearest size of the family, scaled by the caller.
  ImFont* en_yakin = nullptr;
  int fark = 1 << 30;
  for (const auto& [k, f] : fontlar_) {
    if (k.first == aile && std::abs(k.second - a.second) < fark) {
      fark = std::abs(k.second - a.second);
      en_yakin = f;
    }
  }
  if (en_yakin) return en_yakin;
  return fontlar_.empty() ? ImGui::GetFont() : fontlar_.begin()->second;
}

void YaziKaydi::kur() {
  std::vector<Anahtar> hepsi;
  for (const auto& [k, f] : fontlar_) hepsi.push_back(k);
  hepsi.insert(hepsi.end(), eksik_.begin(), eksik_.end());
  eksik_.clear();
  fontlar_.clear();
  std::sort(hepsi.begin(), hepsi.end());

  atlas_.Clear();
  atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Nominal (em) sizes, as everywhere else in the interface; the builder's default
  // measures ascender to descender instead.
  atlas_.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_Bitmap | ImGuiFreeTypeBuilderFlags_LightHinting;
  atlas_.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

  for (const auto& [aile, yarim_boyut] : hepsi) {
    const float boyut = static_cast<float>(yarim_boyut) / 2.0f;
    const char* adlar[3] = {};
    switch (aile) {
      case Aile::Duz: adlar[0] = "geist", adlar[1] = "dejavu"; break;
      case Aile::Kalin: adlar[0] = "geist-kalin", adlar[1] = "dejavu"; break;
      case Aile::Mono: adlar[0] = "geist-mono", adlar[1] = "dejavu-mono", adlar[2] = "dejavu"; break;
    }
    ImFont* font = nullptr;
    for (int i = 0; i < 3 && adlar[i]; ++i) {
      const gorsel::GomuluYazi y = gorsel::gomulu_yazi(adlar[i]);
      ImFontConfig cfg;
      // The data lives in the executable: the atlas must never free it.
      cfg.FontDataOwnedByAtlas = false;
      cfg.MergeMode = i > 0;
      std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", adlar[i], static_cast<double>(boyut));
      // ImGui's interface takes a mutable pointer; with FontDataOwnedByAtlas off it
      // neither writes nor frees it.
      ImFont* f = atlas_.AddFontFromMemoryTTF(const_cast<unsigned char*>(y.veri.data()), static_cast<int>(y.veri.size()),
                                              boyut, &cfg, karakter_araliklari());
      if (i == 0) font = f;
    }
    fontlar_[{aile, yarim_boyut}] = font;
  }
  atlas_.Build();
}

}  // namespace pelovard::arayuz
