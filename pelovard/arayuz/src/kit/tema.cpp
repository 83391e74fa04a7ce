// Theme preference, palette, the two installed looks and the fonts.
#include "arayuz/kit/tema.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace pelovard::arayuz {

Renkler Renkler::yap(bool koyu) {
  // Takes the dark value first and the light one second; swapping a pair would put a colour into
  // the wrong look.
  auto r = [koyu](std::uint32_t k, std::uint32_t a) { return Renk::opak(koyu ? k : a); };
  Renkler p;
  p.zemin = r(0x0B1020, 0xFFFFFF);
  p.yuzey = r(0x141B2D, 0xFFFFFF);
  p.yuzey2 = r(0x1A2238, 0xF6F7FA);
  p.alan = r(0x1C2541, 0xEEF0F4);
  p.kenar = r(0x242D45, 0xE4E7EE);
  p.ayrac_rengi = r(0x1A2136, 0xEEF0F4);
  p.yazi = r(0xF1F3F9, 0x0F1424);
  p.yazi2 = r(0xC3CAD9, 0x3F4656);
  p.soluk = r(0x8F98AE, 0x6B7285);
  p.vurgu = r(0x5B74FF, 0x2F54EB);
  p.vurgu_zemin = r(0x18213D, 0xEEF2FF);
  p.yesil = r(0x3DDC97, 0x16A34A);
  p.pasif = r(0x4B5570, 0xC3C8D2);
  p.kirmizi = r(0xFF6B5E, 0xC9281C);
  p.amber = r(0xF5B748, 0xD97706);
  p.kutu_zemin = r(0x121828, 0xFFFFFF);
  p.eslesme_zemin = r(0x4A3F12, 0xFFF3BF);
  p.yan_zemin = r(0x0E1426, 0xF3F4F7);
  p.baglanti_rengi = r(0x9DB0FF, 0x2F54EB);
  p.koyu_kart = r(0x16224D, 0x0F1A45);
  p.koyu_kart_kenar = r(0x2C3A6B, 0x2A3A7A);
  p.koyu_kart_soluk = r(0xA9B3D6, 0xA9B3D6);
  p.koyu_kart_yesil = r(0x3DDC97, 0x15803D);
  p.koyu = koyu;
  return p;
}

namespace tema {

namespace {

// The text between leading and trailing Unicode white space; empty for text that
// is not valid UTF-8 (read as no text at all).
std::string_view kirp(std::string_view s) {
  // Walks whole code points. bas is the start of the first one that is not white space, son the
  // end of the last one, so space inside the text stays: " koyu \n" gives 1 and 5, hence "koyu".
  // The result points into s and lives no longer than its buffer.
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t bas = 0, son = 0, i = 0;
  bool ilk = true;
  while (i < n) {
    const std::int32_t once = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) return {};
    if (!u_isUWhiteSpace(c)) {
      if (ilk) bas = once, ilk = false;
      son = i;
    }
  }
  return ilk ? std::string_view{} : s.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));
}

// Anything larger than this cannot be a preference word with some white space.
constexpr std::streamsize azami_tema_boyu = 64 * 1024;

}  // namespace

std::string_view tercih_sozcugu(Tercih tercih) {
  switch (tercih) {
    case Tercih::Koyu: return "koyu";
    case Tercih::Acik: return "acik";
    case Tercih::Sistem: break;
  }
  // Placed after the switch, so that a value outside the enumeration also yields a word.
  return "sistem";
}

Tercih tercih_oku(const std::filesystem::path& veri_klasoru) {
  std::ifstream f(veri_klasoru / tema_dosyasi, std::ios::binary);
  if (!f) return Tercih::Sistem;
  std::string metin(static_cast<std::size_t>(azami_tema_boyu) + 1, '\0');
  // Asks for one byte more than is allowed: a file of exactly the limit passes, a longer one shows
  // itself by the extra byte. A shorter file ends the read early, which does not set bad(). No
  // file, an oversized one or an unknown word all mean Tercih::Sistem.
  f.read(metin.data(), azami_tema_boyu + 1);
  if (f.bad() || f.gcount() > azami_tema_boyu) return Tercih::Sistem;
  metin.resize(static_cast<std::size_t>(f.gcount()));
  const std::string_view s = kirp(metin);
  if (s == "acik") return Tercih::Acik;
  if (s == "koyu") return Tercih::Koyu;
  return Tercih::Sistem;
}

void tercih_yaz(Kit& kit, const std::filesystem::path& veri_klasoru, Tercih tercih) {
  const std::string_view sozcuk = tercih_sozcugu(tercih);
  const auto hedef = veri_klasoru / tema_dosyasi;
  auto gecici = hedef;
  // In the same folder as the target, so the rename stays within one file system and replaces the
  // old file in one step.
  gecici += ".yeni";
  // Replaced whole (written aside, flushed, renamed); a failure leaves the old file.
  const int fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // A short write counts as a failure. The flush comes before the rename, so that the final name
    // does not get to stand for content still unwritten.
    const bool tamam = ::write(fd, sozcuk.data(), sozcuk.size()) == static_cast<ssize_t>(sozcuk.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!tamam || ::rename(gecici.c_str(), hedef.c_str()) != 0) ::unlink(gecici.c_str());
  }
  // Set even if saving failed: the choice holds for this run, and the next start reads what the
  // file still says.
  kit.tercih = tercih;
}

namespace {

// Starts from ImGui's own dark or light colours, so that those not replaced below still suit the
// look.
ImGuiStyle stil_kur(bool koyu) {
  ImGuiStyle s;
  if (koyu) {
    ImGui::StyleColorsDark(&s);
  } else {
    ImGui::StyleColorsLight(&s);
  }
  const Renkler r = Renkler::yap(koyu);
  auto renk = [&s](ImGuiCol c, Renk k) { s.Colors[c] = k.imgui4(); };
  renk(ImGuiCol_Text, r.yazi);
  renk(ImGuiCol_Border, r.kenar);
  renk(ImGuiCol_Button, r.yuzey);
  renk(ImGuiCol_ButtonHovered, r.yuzey2);
  renk(ImGuiCol_ButtonActive, r.vurgu_zemin);
  renk(ImGuiCol_FrameBg, r.kutu_zemin);
  renk(ImGuiCol_ScrollbarBg, r.kutu_zemin);
  renk(ImGuiCol_TextSelectedBg, r.vurgu.carp(0.35f));
  renk(ImGuiCol_Header, r.vurgu.carp(0.35f));
  renk(ImGuiCol_NavHighlight, r.vurgu);
  renk(ImGuiCol_PopupBg, r.yuzey);
  renk(ImGuiCol_WindowBg, r.zemin);
  s.WindowBorderSize = 1;
  s.PopupBorderSize = 1;
  s.FrameBorderSize = 1;
  s.FrameRounding = 7;
  s.GrabRounding = 7;
  s.PopupRounding = 7;
  s.ItemSpacing = ImVec2(8, 8);
  s.FramePadding = ImVec2(12, 6);
  return s;
}

}  // namespace

void gorunum(Kit& kit) {
  // Both looks are built up front, each from its own palette; a change to stil_kur must work for
  // either value of koyu.
  kit.acik_stil = stil_kur(false);
  kit.koyu_stil = stil_kur(true);
}

void yazi_tipleri(Kit& kit) {
  auto& y = kit.yazilar();
  // The sizes are asked for before kur() is called; a new size used by the interface belongs in
  // these lists.
  for (float b : {YaziKaydi::kucuk, 12.5f, YaziKaydi::dugme, YaziKaydi::govde, YaziKaydi::baslik}) y.iste(Aile::Duz, b);
  for (float b : {11.5f, YaziKaydi::govde, 17.0f}) y.iste(Aile::Kalin, b);
  y.iste(Aile::Mono, YaziKaydi::mono);
  y.kur();
}

void ana_pencere_baslangici(Kit& kit, const std::filesystem::path& veri_klasoru) {
  yazi_tipleri(kit);
  gorunum(kit);
  kit.tercih = tercih_oku(veri_klasoru);
}

// An override that needs both values. For ornek its presence is enough, its text is not looked at;
// any word but "acik" and "koyu", "sistem" included, gives nullopt.
std::optional<Tercih> ornek_tercihi(const std::optional<std::string>& ornek, const std::optional<std::string>& tema) {
  if (!ornek || !tema) return std::nullopt;
  if (*tema == "acik") return Tercih::Acik;
  if (*tema == "koyu") return Tercih::Koyu;
  return std::nullopt;
}

void destek_baslangici(Kit& kit) {
  yazi_tipleri(kit);
  gorunum(kit);
  kit.tercih = Tercih::Sistem;
}

ImVec2 olc(const ZenginYazi& y) {
  ImFont* f = kit().yazilar().al(y.aile, y.boyut);
  // No width limit and no wrapping. The end pointer is passed because a string_view need not end
  // in a zero byte.
  return f->CalcTextSizeA(y.boyut, FLT_MAX, 0.0f, y.metin.data(), y.metin.data() + y.metin.size());
}

void yazi_boya(ImDrawList* boya, const ZenginYazi& y, ImVec2 konum, Renk renk) {
  Kit& k = kit();
  ImFont* f = k.yazilar().al(y.aile, y.boyut);
  // Recorded before the check for empty text, so empty texts show up in the record too.
  if (k.yazi_kaydi) k.yazi_kaydi->push_back({std::string(y.metin), y.aile, y.boyut, konum, renk.imgui()});
  if (y.metin.empty()) return;
  boya->AddText(f, y.boyut, konum, renk.imgui(), y.metin.data(), y.metin.data() + y.metin.size());
}

// Returns the text unchanged if it fits, otherwise its beginning with "…". With en at 100 and a
// "…" 10 wide, the beginning gets 90. If not even "…" fits, the result is empty.
std::string kisalt(const ZenginYazi& y, float en) {
  if (olc(y).x <= en) return std::string(y.metin);
  constexpr std::string_view uc = "…";
  const float uc_en = olc({uc, y.aile, y.boyut}).x;
  if (uc_en > en) return {};
  ImFont* f = kit().yazilar().al(y.aile, y.boyut);
  const char* bas = y.metin.data();
  const char* son = bas + y.metin.size();
  // Where the text stops fitting in what is left beside "…" (ImGui stops at a whole
  // character).
  const char* kes = son;
  f->CalcTextSizeA(y.boyut, en - uc_en, 0.0f, bas, son, &kes);
  std::string s(bas, static_cast<std::size_t>(kes - bas));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + std::string(uc);
}

float satir_araligi(const ZenginYazi& y) {
  ImFont* f = kit().yazilar().al(y.aile, y.boyut);
  // Descent is negative in ImGui, so the difference is the full height, scaled from the loaded
  // size to the wanted one. Ascent 15 and descent -4 at size 16 give 19; the result is at least
  // the text size.
  return std::ceil(std::max(y.boyut, (f->Ascent - f->Descent) * y.boyut / f->FontSize));
}

namespace {

// Calls `f` with each line of the wrapped text, in order.
template <class F>
void satir_satir(const ZenginYazi& y, float en, F&& f) {
  ImFont* font = kit().yazilar().al(y.aile, y.boyut);
  const char* p = y.metin.data();
  const char* son = p + y.metin.size();
  while (p < son) {
    const char* kes = font->CalcWordWrapPositionA(y.boyut / font->FontSize, p, son, std::max(en, 1.0f));
    if (kes == p) ++kes;  // a word wider than the line still moves on
    const char* satir_sonu = kes;
    // ImGui's wrapping may run past a line break, so the line is cut at the first one and the
    // search resumes behind it. "ab\ncd" in a wide column gives "ab" and "cd"; two breaks in a row
    // give an empty line, a break at the very end adds none.
    for (const char* q = p; q < kes; ++q) {
      if (*q == '\n') {
        satir_sonu = q;
        kes = q + 1;
        break;
      }
    }
    f(std::string_view(p, static_cast<std::size_t>(satir_sonu - p)));
    // Spaces at the break are dropped, so a wrapped line starts at its first word.
    p = kes;
    while (p < son && *p == ' ') ++p;
  }
}

}  // namespace

ImVec2 sarili_olc(const ZenginYazi& y, float en) {
  float genislik = 0;
  int satir = 0;
  satir_satir(y, en, [&](std::string_view s) {
    genislik = std::max(genislik, olc({s, y.aile, y.boyut}).x);
    ++satir;
  });
  // Empty text has no lines but still takes up height, so a layout does not collapse around it.
  if (satir == 0) return {0, olc(y).y};
  return {genislik, satir_araligi(y) * static_cast<float>(satir - 1) + olc(y).y};
}

void sarili_boya(ImDrawList* boya, const ZenginYazi& y, ImVec2 konum, Renk renk, float en) {
  Kit& k = kit();
  // The whole text is recorded once, at its starting point, not line by line.
  if (k.yazi_kaydi) k.yazi_kaydi->push_back({std::string(y.metin), y.aile, y.boyut, konum, renk.imgui()});
  ImFont* f = k.yazilar().al(y.aile, y.boyut);
  const float aralik = satir_araligi(y);
  float ust = konum.y;
  satir_satir(y, en, [&](std::string_view s) {
    // An empty line paints nothing but still moves ust down, which keeps blank lines visible.
    if (!s.empty()) boya->AddText(f, y.boyut, {konum.x, ust}, renk.imgui(), s.data(), s.data() + s.size());
    ust += aralik;
  });
}

void sarili_ciz(const ZenginYazi& y, Renk renk, float en) {
  // Read before Dummy, which moves the cursor. Measuring and painting get the same en, so they
  // break the lines alike and the reserved height fits.
  const ImVec2 konum = ImGui::GetCursorScreenPos();
  ImGui::Dummy({en, sarili_olc(y, en).y});
  sarili_boya(ImGui::GetWindowDrawList(), y, konum, renk, en);
}

// Gives the y at which to draw the text so that its capitals, not its line box, are centred on
// orta. With the top of H at 3 and the baseline at 15, a centre of 20 gives 11: the H then spans
// 14 to 26. A font without H gets an estimated top at 0.3 of the ascent.
float orta_ust(const ZenginYazi& y, float orta) {
  ImFont* f = kit().yazilar().al(y.aile, y.boyut);
  const float olcek = y.boyut / f->FontSize;
  const float taban = f->Ascent * olcek;
  const ImFontGlyph* h = f->FindGlyphNoFallback('H');
  const float tepe = h ? h->Y0 * olcek : taban * 0.3f;
  // ImGui puts glyphs on whole pixels; round here so that the centre is what is drawn.
  return std::round(orta - (tepe + taban) / 2);
}

void yaz(const ZenginYazi& y, Renk renk) {
  const ImVec2 boyut = olc(y);
  const ImVec2 konum = ImGui::GetCursorScreenPos();
  ImGui::Dummy(boyut);
  yazi_boya(ImGui::GetWindowDrawList(), y, konum, renk);
}

}  // namespace tema
}  // namespace pelovard::arayuz
