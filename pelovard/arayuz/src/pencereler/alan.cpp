// The dialogs' text fields and the text rules their buttons follow.
//
// The toolkit's fields hold 16-bit characters: a character beyond U+FFFF (an emoji in
// an entry's name, a tag or a password) would come back from any edit as U+FFFD, and
// the change would be saved. So a field is shown a copy in which each such character
// (and each private-use character, so that the copy stays unambiguous) is replaced by a
// private-use stand-in from a table kept with the field, and the edited copy is turned
// back through the same table. The table only grows while the field lives, so a
// stand-in means the same character in every frame of an edit. Characters typed or
// pasted beyond U+FFFF never reach a field: the window runner keeps them out and the
// window says so.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "arayuz/pencereler/pencereler.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

constexpr char32_t vekil_bas = 0xE000;
constexpr std::size_t vekil_sayisi = 0xF8FF - 0xE000 + 1;

bool ozel_mi(char32_t c) {
  return c > 0xFFFF || (c >= 0xE000 && c <= 0xF8FF);
}

void ekle(std::string& s, char32_t c) {
  char b[4];
  std::int32_t n = 0;
  UBool hata = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(b), n, 4, static_cast<UChar32>(c), hata);
  if (!hata) s.append(b, static_cast<std::size_t>(n));
}

// Calls `f` with each code point; an invalid byte gives a negative value.
template <class F>
void her_karakter(std::string_view m, F f) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(m.data());
  const auto n = static_cast<std::int32_t>(m.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t bas = i;
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    f(c, m.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(i - bas)));
  }
}

}  // namespace

std::optional<std::string> bmp_ye(std::string_view metin, std::vector<char32_t>& tablo) {
  std::string s;
  s.reserve(metin.size());
  bool tasti = false;
  her_karakter(metin, [&](UChar32 c, std::string_view bayt) {
    if (c < 0 || !ozel_mi(static_cast<char32_t>(c))) {
      s.append(bayt);
      return;
    }
    auto it = std::find(tablo.begin(), tablo.end(), static_cast<char32_t>(c));
    if (it == tablo.end()) {
      if (tablo.size() == vekil_sayisi) {
        tasti = true;
        return;
      }
      tablo.push_back(static_cast<char32_t>(c));
      it = tablo.end() - 1;
    }
    ekle(s, vekil_bas + static_cast<char32_t>(it - tablo.begin()));
  });
  if (tasti) return std::nullopt;
  return s;
}

std::string bmp_den(std::string_view metin, const std::vector<char32_t>& tablo) {
  std::string s;
  s.reserve(metin.size());
  her_karakter(metin, [&](UChar32 c, std::string_view bayt) {
    const auto k = static_cast<std::size_t>(c) - vekil_bas;
    if (c >= 0 && static_cast<char32_t>(c) >= vekil_bas && k < tablo.size()) {
      ekle(s, tablo[k]);
    } else {
      s.append(bayt);
    }
  });
  return s;
}

std::size_t karakter_sayisi(std::string_view metin) {
  std::size_t n = 0;
  her_karakter(metin, [&](UChar32, std::string_view) { ++n; });
  return n;
}

bool bos_degil(std::string_view metin) {
  bool var = false;
  her_karakter(metin, [&](UChar32 c, std::string_view) { var |= c < 0 || !u_isUWhiteSpace(c); });
  return var;
}

std::string kirp(std::string_view metin) {
  std::size_t bas = metin.size(), son = 0, konum = 0;
  her_karakter(metin, [&](UChar32 c, std::string_view bayt) {
    if (c < 0 || !u_isUWhiteSpace(c)) {
      bas = std::min(bas, konum);
      son = konum + bayt.size();
    }
    konum += bayt.size();
  });
  if (bas >= son) return {};
  return std::string(metin.substr(bas, son - bas));
}

std::optional<std::uint16_t> port_coz(std::string_view metin) {
  std::string t = kirp(metin);
  std::string_view v = t;
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint16_t n = 0;
  const auto [son, hata] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (hata != std::errc{} || son != v.data() + v.size()) return std::nullopt;
  return n;
}

namespace {

// Cuts the field's own buffer after `en_cok` characters at every edit, so that what it
// shows is what is kept (a paste included). The stand-ins count one each, like the
// characters they stand for.
int sinirla(ImGuiInputTextCallbackData* d) {
  const auto en_cok = *static_cast<const std::size_t*>(d->UserData);
  const std::string_view m(d->Buf, static_cast<std::size_t>(d->BufTextLen));
  std::size_t say = 0, bayt = 0;
  her_karakter(m, [&](UChar32, std::string_view b) {
    if (say++ < en_cok) bayt += b.size();
  });
  if (say > en_cok) d->DeleteChars(static_cast<int>(bayt), d->BufTextLen - static_cast<int>(bayt));
  return 0;
}

}  // namespace

bool alan(std::string_view anahtar, std::string& metin, const AlanAyari& ayar) {
  ImGui::PushID(anahtar.data(), anahtar.data() + anahtar.size());
  // The field's table lives in the toolkit's memory under the field's id.
  ImGuiStorage* st = ImGui::GetStateStorage();
  const ImGuiID sayi_anahtari = ImGui::GetID("##bmp");
  std::vector<char32_t> tablo(static_cast<std::size_t>(std::max(st->GetInt(sayi_anahtari, 0), 0)));
  for (std::size_t i = 0; i < tablo.size(); ++i) {
    tablo[i] = static_cast<char32_t>(st->GetInt(ImHashData(&i, sizeof i, sayi_anahtari), 0));
  }
  const std::size_t eski = tablo.size();
  auto goster = bmp_ye(metin, tablo);
  for (std::size_t i = eski; i < tablo.size(); ++i) {
    st->SetInt(ImHashData(&i, sizeof i, sayi_anahtari), static_cast<int>(tablo[i]));
  }
  st->SetInt(sayi_anahtari, static_cast<int>(tablo.size()));

  ImGui::PushFont(kit().yazilar().al(ayar.aile, ayar.boyut));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ayar.pay);
  ImGui::SetNextItemWidth(ayar.en < 0 ? -FLT_MIN : ayar.en);
  ImGuiInputTextFlags bayrak = ayar.gizli ? ImGuiInputTextFlags_Password : 0;
  // A text the table cannot carry is shown but cannot be edited, never damaged.
  std::string yedek;
  if (!goster) {
    bayrak |= ImGuiInputTextFlags_ReadOnly;
    yedek = metin;
    goster = std::move(yedek);
  }
  ImGuiInputTextCallback geri = nullptr;
  void* veri = nullptr;
  std::size_t en_cok = ayar.en_cok;
  if (en_cok > 0) {
    bayrak |= ImGuiInputTextFlags_CallbackEdit;
    geri = sinirla;
    veri = &en_cok;
  }
  const bool degisti = ayar.ipucu ? ImGui::InputTextWithHint("##alan", ayar.ipucu, &*goster, bayrak, geri, veri)
                                  : ImGui::InputText("##alan", &*goster, bayrak, geri, veri);
  ImGui::PopStyleVar();
  ImGui::PopFont();
  ImGui::PopID();
  if (degisti && !(bayrak & ImGuiInputTextFlags_ReadOnly)) metin = bmp_den(*goster, tablo);
  return degisti && !(bayrak & ImGuiInputTextFlags_ReadOnly);
}

}  // namespace pelovard::arayuz::pencereler
