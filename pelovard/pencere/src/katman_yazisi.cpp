/*
 * Decodes UTF-8 and measures, shortens and draws text with embedded fonts through FreeType.
 * yazi_yukle parses a main and a fallback face into one shared YaziYuzu; olc, yaz and sigdir then
 * look up each character with glif and add its advance and kerning by the same rule, so measured
 * and drawn widths agree. Glyph metrics stay in font units and are scaled at use, which lets one
 * pair of faces serve all sizes. temiz_metin and boyut_metni prepare text for display and need no
 * font.
 */
#include "pencere/katman_yazisi.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "gorsel/gomulu.hpp"

namespace pelovard::pencere::arac_cubugu {

namespace {

// Lets unique_ptr release FreeType handles, which must go back through the library's own
// functions.
struct KutuphaneSil {
  void operator()(FT_Library k) const { FT_Done_FreeType(k); }
};
struct YuzSil {
  void operator()(FT_Face y) const { FT_Done_Face(y); }
};
using KutuphaneTutamaci = std::unique_ptr<std::remove_pointer_t<FT_Library>, KutuphaneSil>;
using YuzTutamaci = std::unique_ptr<std::remove_pointer_t<FT_Face>, YuzSil>;

constexpr char32_t YEDEK_KARAKTER = 0xFFFD;
constexpr char32_t UC = U'…';

}  // namespace

// The parsed faces: the main face and the face for the characters it lacks. The
// face data lives in the executable, so nothing is copied.
class YaziYuzu {
 public:
  struct Glif {
    FT_Face yuz = nullptr;
    FT_UInt no = 0;
    float olcek = 0;  // pixels per font unit at size 1
  };

  // The order of these members matters. They are destroyed from last to first, so both faces are
  // released before the library; FT_Done_FreeType also frees the faces it still owns, and
  // releasing them after it would touch freed memory.
  KutuphaneTutamaci kutuphane;
  YuzTutamaci ana;
  YuzTutamaci yedek;  // absent when the main face is DejaVu itself
  float ana_yukselen = 0, ana_alcalan = 0;  // font units; descent negative

  // Index 0 is the missing-glyph shape. The fallback is asked only when the main face gives 0, and
  // if it gives 0 too, the main face's missing-glyph shape is used.
  Glif glif(char32_t k) const {
    if (FT_UInt g = FT_Get_Char_Index(ana.get(), k); g != 0 || !yedek) return {ana.get(), g, olcek(ana.get())};
    if (FT_UInt g = FT_Get_Char_Index(yedek.get(), k); g != 0) return {yedek.get(), g, olcek(yedek.get())};
    return {ana.get(), 0, olcek(ana.get())};
  }

  // Size means the height from ascender to descender, not the em square. With ascender 1000 and
  // descender -250 a unit is 1/1250, so text of size 16 is 16 pixels high in either face.
  static float olcek(FT_Face y) {
    const float boy = static_cast<float>(y->ascender) - static_cast<float>(y->descender);
    return boy > 0 ? 1.0f / boy : 0.0f;
  }

  // FT_LOAD_NO_SCALE gives the advance in font units, so no pixel size has to be set on the face.
  // A failed lookup counts as zero width.
  float ilerleme(const Glif& g) const {
    FT_Fixed a = 0;
    if (FT_Get_Advance(g.yuz, g.no, FT_LOAD_NO_SCALE, &a) != 0) return 0;
    return static_cast<float>(a) * g.olcek;
  }

  // Kerning of a against b, both of the same face, in pixels at size 1.
  static float aralik(const Glif& a, const Glif& b) {
    // Glyph numbers mean something only within their own face, so a pair that crosses from main to
    // fallback gets no kerning.
    if (a.yuz != b.yuz || !FT_HAS_KERNING(a.yuz)) return 0;
    FT_Vector v{};
    if (FT_Get_Kerning(a.yuz, a.no, b.no, FT_KERNING_UNSCALED, &v) != 0) return 0;
    return static_cast<float>(v.x) * a.olcek;
  }
};

namespace {

YuzTutamaci yuz_ac(FT_Library k, std::span<const unsigned char> veri) {
  FT_Face y = nullptr;
  if (veri.empty() || FT_New_Memory_Face(k, veri.data(), static_cast<FT_Long>(veri.size()), 0, &y) != 0) return {};
  // Bitmap-only faces cannot be scaled by yaz, and a height of zero or less would leave olcek
  // without a usable value. An empty handle reports the failure to yazi_yukle.
  if (!FT_IS_SCALABLE(y) || y->ascender - y->descender <= 0) {
    FT_Done_Face(y);
    return {};
  }
  return YuzTutamaci(y);
}

// One UTF-8 character from the front of `s`; invalid bytes give U+FFFD and advance by one.
char32_t sonraki(std::string_view& s) {
  // The caller must pass a non-empty view. Each path removes at least one byte, so loops that run
  // until the text is empty do end.
  const auto b = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  char32_t k = 0;
  if (b < 0x80) {
    s.remove_prefix(1);
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    // The lead byte gives the length and the top bits; each following byte adds six. For C3 A7, k
    // starts as 3 and becomes (3 << 6) | 0x27 = 0xE7, which is ç.
    n = 2, k = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, k = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, k = b & 0x07;
  } else {
    s.remove_prefix(1);
    return YEDEK_KARAKTER;
  }
  if (s.size() < n) {
    s.remove_prefix(1);
    return YEDEK_KARAKTER;
  }
  for (std::size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) {
      s.remove_prefix(1);
      return YEDEK_KARAKTER;
    }
    k = (k << 6) | (c & 0x3F);
  }
  static constexpr char32_t EN_KUCUK[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses encodings longer than needed, surrogates and values above U+10FFFF. C0 80 decodes to
  // 0, below the minimum 0x80 for two bytes, so C0 gives U+FFFD and the leftover 80 gives another
  // on the next call.
  if (k < EN_KUCUK[n] || k > 0x10FFFF || (k >= 0xD800 && k <= 0xDFFF)) {
    s.remove_prefix(1);
    return YEDEK_KARAKTER;
  }
  s.remove_prefix(n);
  return k;
}

// Does no checking of its own: k must be a valid code point, as sonraki returns.
void ekle(std::string& o, char32_t k) {
  if (k < 0x80) {
    o.push_back(static_cast<char>(k));
  } else if (k < 0x800) {
    o.push_back(static_cast<char>(0xC0 | (k >> 6)));
    o.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  } else if (k < 0x10000) {
    o.push_back(static_cast<char>(0xE0 | (k >> 12)));
    o.push_back(static_cast<char>(0x80 | ((k >> 6) & 0x3F)));
    o.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  } else {
    o.push_back(static_cast<char>(0xF0 | (k >> 18)));
    o.push_back(static_cast<char>(0x80 | ((k >> 12) & 0x3F)));
    o.push_back(static_cast<char>(0x80 | ((k >> 6) & 0x3F)));
    o.push_back(static_cast<char>(0x80 | (k & 0x3F)));
  }
}

// Covers line breaks and tabs, DEL, and the range 0x80 to 0x9F.
bool kontrol_karakteri(char32_t k) { return k < 0x20 || (k >= 0x7F && k <= 0x9F); }

}  // namespace

std::u32string karakterler(std::string_view metin) {
  std::u32string o;
  o.reserve(metin.size());
  while (!metin.empty()) o.push_back(sonraki(metin));
  return o;
}

std::string utf8(std::u32string_view metin) {
  std::string o;
  o.reserve(metin.size());
  for (char32_t k : metin) ekle(o, k);
  return o;
}

// The limit counts characters, not bytes, so the cut does not split a character. Control
// characters become U+FFFD and still count towards it.
std::string temiz_metin(std::string_view metin, std::size_t sinir) {
  std::string o;
  // Four bytes is the longest encoding that ekle writes.
  o.reserve(std::min(metin.size(), sinir * 4));
  for (std::size_t n = 0; !metin.empty() && n < sinir; ++n) {
    const char32_t k = sonraki(metin);
    ekle(o, kontrol_karakteri(k) ? YEDEK_KARAKTER : k);
  }
  return o;
}

// Text cannot be drawn without a face, so failure to start FreeType or to open either font ends
// the program.
Yazi yazi_yukle() {
  auto y = std::make_shared<YaziYuzu>();
  FT_Library k = nullptr;
  if (FT_Init_FreeType(&k) != 0) {
    std::fputs("gömülü yazı\n", stderr);
    std::abort();
  }
  y->kutuphane.reset(k);
  y->ana = yuz_ac(k, gorsel::gomulu_yazi("geist").veri);
  y->yedek = yuz_ac(k, gorsel::gomulu_yazi("dejavu").veri);
  // If the main face fails, the fallback takes its place. The move leaves yedek empty, and glif
  // then stops asking for it.
  if (!y->ana) y->ana = std::move(y->yedek);
  if (!y->ana) {
    std::fputs("gömülü yazı\n", stderr);
    std::abort();
  }
  y->ana_yukselen = static_cast<float>(y->ana->ascender);
  y->ana_alcalan = static_cast<float>(y->ana->descender);
  return y;
}

// call_once makes simultaneous first callers wait for a single load; later calls share the same
// faces.
Yazi yazi_yukle_onbellek() {
  static std::once_flag bir;
  static Yazi hucre;
  std::call_once(bir, [] { hucre = yazi_yukle(); });
  return hucre;
}

// Kerning belongs to a pair, so the first character has none. Empty text measures 0.
double olc(const Yazi& yazi, std::string_view metin, float boyut) {
  float g = 0;
  YaziYuzu::Glif onceki{};
  bool ilk = true;
  while (!metin.empty()) {
    const auto gl = yazi->glif(sonraki(metin));
    if (!ilk) g += YaziYuzu::aralik(onceki, gl) * boyut;
    g += yazi->ilerleme(gl) * boyut;
    onceki = gl;
    ilk = false;
  }
  return g;
}

// y is the vertical middle of the line and x its left edge. The return value is the advance, by
// which a caller can continue the line.
double yaz(Tuval& tuval, const Yazi& yazi, std::string_view metin, std::uint32_t renk, float boyut, double x,
           double y) {
  const float s = boyut * YaziYuzu::olcek(yazi->ana.get());
  // Centres the span from ascender to descender on y. With the 1000 and -250 face at size 16 that
  // is y + (12.8 - 3.2) / 2 = y + 4.8, so the text reaches from y - 8 to y + 8. The main face sets
  // the baseline for fallback glyphs too.
  const float taban = static_cast<float>(y) + (yazi->ana_yukselen * s + yazi->ana_alcalan * s) * 0.5f;
  const float bas = static_cast<float>(x);
  float kalem = bas;
  const float kr = static_cast<float>((renk >> 16) & 0xFF), kg = static_cast<float>((renk >> 8) & 0xFF),
              kb = static_cast<float>(renk & 0xFF);
  YaziYuzu::Glif onceki{};
  bool ilk = true;
  while (!metin.empty()) {
    const auto gl = yazi->glif(sonraki(metin));
    if (!ilk) kalem += YaziYuzu::aralik(onceki, gl) * boyut;
    onceki = gl;
    ilk = false;
    const float ilerle = yazi->ilerleme(gl) * boyut;
    // The glyph slot belongs to the face, so each load replaces the previous outline; it has to be
    // drawn before the next character. Glyphs without points, such as a space, only move the pen.
    if (FT_Load_Glyph(gl.yuz, gl.no, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        gl.yuz->glyph->format == FT_GLYPH_FORMAT_OUTLINE && gl.yuz->glyph->outline.n_points > 0) {
      FT_GlyphSlot slot = gl.yuz->glyph;
      // Font units to 26.6 pixels, then the fractional part of the pen position.
      const double olcek = static_cast<double>(gl.olcek) * boyut * 64.0;
      // FreeType matrices are 16.16 fixed point, hence the factor 65536.
      FT_Matrix m{static_cast<FT_Fixed>(std::lround(olcek * 65536.0)), 0, 0,
                  static_cast<FT_Fixed>(std::lround(olcek * 65536.0))};
      FT_Outline_Transform(&slot->outline, &m);
      // Whole pixels go into the bitmap position and the fraction into the outline. For a pen at
      // 10.25 the bitmap is placed from 10 and the outline shifted by 16/64. The vertical shift is
      // negated because outline y points up while rows count down.
      const float kx = std::floor(kalem), ky = std::floor(taban);
      FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((kalem - kx) * 64.0f)),
                           -static_cast<FT_Pos>(std::lround((taban - ky) * 64.0f)));
      if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = slot->bitmap;
        const long sol = static_cast<long>(kx) + slot->bitmap_left;
        const long ust = static_cast<long>(ky) - slot->bitmap_top;
        for (unsigned r = 0; r < b.rows; ++r) {
          const long cy = ust + static_cast<long>(r);
          // Clipping is done per row and per pixel, so text may hang over any edge of the canvas.
          if (cy < 0 || cy >= static_cast<long>(tuval.yukseklik)) continue;
          // Bitmap rows are pitch bytes apart, which need not equal width.
          const unsigned char* kaynak = b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
          std::uint32_t* satir = tuval.piksel.data() + static_cast<std::size_t>(cy) * tuval.genislik;
          for (unsigned c = 0; c < b.width; ++c) {
            const long cx = sol + static_cast<long>(c);
            if (cx < 0 || cx >= static_cast<long>(tuval.genislik) || kaynak[c] == 0) continue;
            const float a = static_cast<float>(kaynak[c]) / 255.0f;
            const std::uint32_t eski = satir[cx];
            // Mixes text and old colour by coverage, where 255 gives the pure text colour. The top
            // byte of the written pixel becomes 0.
            const auto kanal = [&](float yeni, int kay) {
              const float o = static_cast<float>((eski >> kay) & 0xFF);
              return static_cast<std::uint32_t>(yeni * a + o * (1.0f - a)) << kay;
            };
            satir[cx] = kanal(kr, 16) | kanal(kg, 8) | kanal(kb, 0);
          }
        }
      }
    }
    // The pen moves on even if the glyph could not be loaded or drawn, which keeps the width equal
    // to that of olc.
    kalem += ilerle;
  }
  return kalem - bas;
}

std::string boyut_metni(std::uint64_t bayt) {
  // A small file in KB reads as "0,0 KB": below one KB its bytes are said.
  if (bayt < 1024) return fmt::format("{} bayt", bayt);
  const char* birim = "KB";
  double v = static_cast<double>(bayt) / 1024.0;
  if (bayt >= (std::uint64_t{1} << 30)) {
    birim = "GB", v = static_cast<double>(bayt) / static_cast<double>(std::uint64_t{1} << 30);
  } else if (bayt >= (std::uint64_t{1} << 20)) {
    birim = "MB", v = static_cast<double>(bayt) / static_cast<double>(std::uint64_t{1} << 20);
  }
  // From 100 upwards the decimal is dropped: 1536 bytes read "1,5 KB" and 153600 read "150 KB".
  std::string sayi = v >= 100.0 ? fmt::format("{:.0f}", v) : fmt::format("{:.1f}", v);
  std::replace(sayi.begin(), sayi.end(), '.', ',');
  return sayi + " " + birim;
}

// Drops characters from one end until the rest fits. With six characters of width 10, an ellipsis
// of 10 that is measured, no kerning and a limit of 45, the widths tried are 70, 60, 50 and 40, so
// three characters stay if en_az allows it.
std::string sigdir(const Yazi& yazi, std::string_view metin, float boyut, double sinir, const Sigdirma& kural) {
  std::u32string k = karakterler(metin);
  const bool bastan = kural.kirp == Kirp::Bas;
  bool kesildi = false;
  // Bounds the work for very long text. The end that would be kept anyway survives, and kesildi
  // makes sure the cut is still treated as one when the rest fits.
  if (k.size() > SIGDIRMA_SINIRI) {
    k = bastan ? k.substr(k.size() - SIGDIRMA_SINIRI) : k.substr(0, SIGDIRMA_SINIRI);
    kesildi = true;
  }
  const std::size_t n = k.size();
  // Per character: its advance and its kerning against the character before it.
  std::vector<YaziYuzu::Glif> g(n);
  std::vector<double> ilerleme(n), aralik(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    g[i] = yazi->glif(k[i]);
    ilerleme[i] = yazi->ilerleme(g[i]) * boyut;
    if (i > 0) aralik[i] = YaziYuzu::aralik(g[i - 1], g[i]) * boyut;
  }
  double toplam = 0;
  for (std::size_t i = 0; i < n; ++i) toplam += ilerleme[i] + (i > 0 ? aralik[i] : 0.0);
  if (!kesildi && toplam <= sinir) return std::string(metin);
  // Text this short is not trimmed further, even if it is wider than the limit.
  if (n < kural.kisa) return kural.kisa_isaretli ? utf8(std::u32string(1, UC) + k) : utf8(k);

  const auto uc = yazi->glif(UC);
  const double uc_g = yazi->ilerleme(uc) * boyut;
  // Width of the n − d characters left after dropping d, with the "…" where it goes.
  std::size_t d = 0;
  double kalan = toplam;
  const auto genislik = [&](std::size_t atilan) {
    if (!kural.uc_olculur || atilan >= n) return kalan;
    const std::size_t ilk = bastan ? atilan : 0, son = bastan ? n - 1 : n - 1 - atilan;
    return kalan + uc_g + (bastan ? YaziYuzu::aralik(uc, g[ilk]) : YaziYuzu::aralik(g[son], uc)) * boyut;
  };
  // en_az wins over the limit, so the result may still be too wide.
  while (genislik(d) > sinir && n - d > kural.en_az) {
    if (bastan) {
      // The kerning stored at d + 1 joins the dropped character to its right neighbour, so it goes
      // with it. At the other end the pair is stored at the dropped character itself.
      kalan -= ilerleme[d] + (d + 1 < n ? aralik[d + 1] : 0.0);
    } else {
      const std::size_t son = n - 1 - d;
      kalan -= ilerleme[son] + (son > 0 ? aralik[son] : 0.0);
    }
    ++d;
  }
  const std::u32string kalanlar = bastan ? k.substr(d) : k.substr(0, n - d);
  if (!kural.uc_eklenir) return utf8(kalanlar);
  return bastan ? utf8(std::u32string(1, UC) + kalanlar) : utf8(kalanlar + std::u32string(1, UC));
}

}  // namespace pelovard::pencere::arac_cubugu
