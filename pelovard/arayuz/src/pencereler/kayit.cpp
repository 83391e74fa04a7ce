// The entry editor: kind, name, branch, address and port, user name or stored
// password, tags.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"
#include "sira.hpp"

namespace pelovard::arayuz::pencereler {

using defter::Tur;

// Works on a copy, so the form keeps the text as typed, with its spaces, while the save runs or if
// it fails. The kind decides which fields survive: a Vard entry may carry a password but no port
// or user name, the other kinds a port and user name but no password.
defter::KayitIcerik kaydedilecek(const KayitForm& f) {
  defter::KayitIcerik k = f.icerik;
  k.ad = kirp(k.ad);
  k.adres = kirp(k.adres);
  k.port = port_coz(f.port);
  // Cleared before the kind is looked at, so a password already in icerik is not passed on; only
  // text in the form's own field sets one, and an empty field leaves none.
  k.sifre.reset();
  if (k.tur == Tur::Vard && !f.sifre.empty()) k.sifre = f.sifre;
  // The user name typed for an SSH entry stays in the form when the card is changed to Vard, so it
  // has to be dropped here.
  if (k.tur == Tur::Vard) {
    k.port.reset();
    k.kullanici.reset();
  }
  return k;
}

// Only the name and the address gate the button. The port text is not looked at here; port_coz
// reads it when the entry is built.
bool kaydedilebilir(const KayitForm& f) {
  return bos_degil(f.icerik.ad) && bos_degil(f.icerik.adres);
}

namespace {

// One card: the kind, its two lines of text, and the port text put into the form when the card is
// picked.
struct Tur_ {
  Tur tur;
  const char* baslik;
  const char* alt;
  const char* port;
};
// Drawn left to right in this order. tur_kartlari divides the width by a fixed 3, so another row
// here needs a change there too.
constexpr Tur_ turler[] = {
    {Tur::Vard, "Pelo Vard", "Numara ya da takma ad", ""},
    {Tur::Rdp, "Uzak Masaüstü", "RDP · Windows", "3389"},
    {Tur::Ssh, "SSH", "Linux, cihazlar", "22"},
};

void tur_kartlari(KayitForm& f, const Renkler& r) {
  // Three cards with two gaps of 8 between them: in the 480 wide dialog each card gets (480 - 16)
  // / 3, about 154.7.
  const float en = (ImGui::GetContentRegionAvail().x - 16) / 3;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 8});
  for (std::size_t i = 0; i < std::size(turler); ++i) {
    const Tur_& t = turler[i];
    if (i) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    // The invisible button takes the click and the space in the layout; the card is then painted
    // over its rectangle. The pushed index keeps the three equal labels apart.
    const bool tik = ImGui::InvisibleButton("tur-karti", {en, 52});
    ImGui::PopID();
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const bool secili = f.icerik.tur == t.tur;
    ImDrawList* boya = ImGui::GetWindowDrawList();
    boya->AddRectFilled(a, b, (secili ? r.vurgu_zemin : r.yuzey).imgui(), 10);
    if (secili) {
      boya->AddRect(a, b, r.vurgu.imgui(), 10, 0, 1.5f);
    } else {
      tema::kenar_ciz(boya, a, b, r.kenar, 10);
    }
    const auto baslik = tema::kalin(t.baslik, 13);
    tema::yazi_boya(boya, baslik, {a.x + 12, a.y + 18 - tema::olc(baslik).y / 2}, r.yazi);
    const auto alt_yazi = tema::duz(t.alt, 11.5f);
    tema::yazi_boya(boya, alt_yazi, {a.x + 12, a.y + 36 - tema::olc(alt_yazi).y / 2}, r.soluk);
    // Only a change of kind replaces the port, so a click on the selected card keeps what was
    // typed. From Uzak Masaüstü with 3390, picking SSH gives 22, and going back gives 3389, not
    // 3390.
    if (tik && !secili) {
      f.icerik.tur = t.tur;
      f.port = t.port;
    }
  }
  ImGui::PopStyleVar();
}

// The colour of an entry's tag: the first book tag with that name in any ASCII case.
tema::EtiketRengi etiket_rengi(const defter::Defter& d, std::string_view ad) {
  // Bytes outside A to Z pass unchanged, so "Ş" and "ş" count as different letters.
  auto kucuk = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& e : d.etiketler) {
    // The sizes are compared first because std::equal gets no end for the second name and would
    // read past a shorter one.
    if (e.ad.size() == ad.size() &&
        std::equal(e.ad.begin(), e.ad.end(), ad.begin(), [&](char x, char y) { return kucuk(x) == kucuk(y); })) {
      return static_cast<tema::EtiketRengi>(e.renk);
    }
  }
  return tema::EtiketRengi::Gri;
}

void sube_kutusu(KayitForm& f, const defter::Defter& d, const Renkler& r) {
  const std::string onizleme = d.grup_adi(f.grup_id);
  ImGui::SetNextItemWidth(212);
  // EndCombo may be called only when BeginCombo returned true, so a closed list leaves here.
  if (!ImGui::BeginCombo("##kayit-sube", onizleme.c_str())) return;
  // The row's own label is hidden and the name is painted over it in the theme's font. The number
  // is its identity, so two branches with the same name stay separate rows.
  auto satir = [&](std::string_view ad, bool secili, int no) {
    ImGui::PushID(no);
    const bool t = ImGui::Selectable("##sube", secili, 0, {0, ImGui::GetTextLineHeight()});
    ImGui::PopID();
    tema::yazi_boya(ImGui::GetWindowDrawList(), tema::duz(ad, YaziKaydi::govde),
                    {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, r.yazi);
    return t;
  };
  // The row for no branch uses -1, which can't meet the branch rows' numbers, counted from 0.
  if (satir("Şubesiz", !f.grup_id, -1)) f.grup_id.reset();
  int no = 0;
  for (const auto& g : d.gruplar) {
    // A branch without a name can't be picked here and uses up no number.
    if (!g.ad) continue;
    if (satir(*g.ad, f.grup_id == g.id, no++)) f.grup_id = g.id;
  }
  ImGui::EndCombo();
}

void etiket_sirasi(KayitForm& f, const defter::Defter& d, const Renkler& r) {
  // A chip is at most one line of the dialog wide: a longer tag ends in "…".
  const float en_cok = std::max(0.0f, ImGui::GetContentRegionAvail().x - 35);
  // The 35 taken off above is what each removable chip adds to its text, so text and extra
  // together fit the line: 480 leaves 445. The prefix and suffix are measured apart and only the
  // name is shortened, which keeps the "×" visible.
  const auto sigdir = [en_cok](std::string_view on, const std::string& ad, std::string_view son) {
    const float ek_en = tema::olc(tema::duz(std::string(on) + std::string(son), 12)).x;
    return std::string(on) + tema::kisalt(tema::duz(ad, 12), std::max(0.0f, en_cok - ek_en)) + std::string(son);
  };
  Sira sira(6);
  // The removal waits until both loops are done: erasing at once would shift the tags still to be
  // drawn, along with the indices in their identities.
  std::optional<std::size_t> cikan;
  for (std::size_t i = 0; i < f.icerik.etiketler.size(); ++i) {
    const std::string yazi = sigdir("", f.icerik.etiketler[i], "  ×");
    const auto renk = tema::etiket_renkleri(etiket_rengi(d, f.icerik.etiketler[i]), r.koyu).yazi;
    sira.oge(tema::olc(tema::duz(yazi, 12)).x + 35);
    const auto y = tema::cip(r, fmt::format("etiket-{}", i), yazi, false, renk);
    if (y.uzerinde) ImGui::SetTooltip("%s", "Çıkar");
    if (y.tiklandi && !cikan) cikan = i;
  }
  for (std::size_t i = 0; i < d.etiketler.size(); ++i) {
    const auto& e = d.etiketler[i];
    // This comparison is exact while etiket_rengi ignores ASCII case. An entry tagged "vpn" still
    // gets offered the book's "VPN", and its own chip takes that tag's colour.
    if (std::find(f.icerik.etiketler.begin(), f.icerik.etiketler.end(), e.ad) != f.icerik.etiketler.end()) continue;
    const std::string yazi = sigdir("+ ", e.ad, "");
    sira.oge(tema::olc(tema::duz(yazi, 12)).x + 35);
    const auto renk = tema::etiket_renkleri(static_cast<tema::EtiketRengi>(e.renk), r.koyu).yazi;
    if (tema::cip(r, fmt::format("kitap-etiketi-{}", i), yazi, false, renk).tiklandi)
      f.icerik.etiketler.push_back(e.ad);
  }
  sira.oge(120);
  alan("yeni-etiket", f.yeni_etiket, {.en = 120, .pay = {8, 5}, .ipucu = "Yeni etiket…"});
  if (girildi() && bos_degil(f.yeni_etiket)) {
    f.icerik.etiketler.push_back(kirp(f.yeni_etiket));
    f.yeni_etiket.clear();
  }
  sira.bitir();
  // Tags added above went to the end, so the index noted in the first loop still points at the
  // clicked tag.
  if (cikan) f.icerik.etiketler.erase(f.icerik.etiketler.begin() + static_cast<std::ptrdiff_t>(*cikan));
}

}  // namespace

void kayit(KayitForm& f, Kare& k) {
  const Renkler& r = k.r;
  // Stands in for a book that is not there, so everything below can take a plain reference; static
  // keeps that reference valid and avoids building one per frame.
  static const defter::Defter bos_defter;
  const defter::Defter& d = k.a.defter ? *k.a.defter : bos_defter;
  const std::string sube_adi = baslik_adi(d.grup_adi(f.grup_id));
  tema::yaz(tema::kalin(fmt::format("{} · {}", f.id ? "Kaydı düzenle" : "Kayıt ekle", sube_adi), 17), r.yazi);
  ImGui::Dummy({0, 10 - 8});
  tur_kartlari(f, r);
  ImGui::Dummy({0, 8 - 8});

  // Read after the cards are drawn, so a card clicked in this frame already decides which fields
  // follow.
  const bool vard = f.icerik.tur == Tur::Vard;
  // The right column starts after a field 220 wide and a gap of 12; the headings and fields of
  // both rows use the same offset and so line up.
  const float sag_sutun = 220 + 12;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {12, 6});
  const float x0 = ImGui::GetCursorPosX();
  alan_basligi(r, "Ad");
  ImGui::SameLine(x0 + sag_sutun);
  alan_basligi(r, "Şube");
  alan("kayit-ad", f.icerik.ad, {.en = 220, .ipucu = "KDK-KASA-01"});
  ImGui::SameLine(x0 + sag_sutun);
  sube_kutusu(f, d, r);
  alan_basligi(r, vard ? "Numara, takma ad ya da IP" : "Adres");
  ImGui::SameLine(x0 + sag_sutun);
  alan_basligi(r, vard ? "" : "Port");
  alan("kayit-adres", f.icerik.adres, {.en = 220, .aile = Aile::Mono, .boyut = 13});
  ImGui::SameLine(x0 + sag_sutun);
  // A Vard entry has no port; an empty text of body size takes the field's place in the row.
  if (vard) {
    tema::yaz(tema::duz("", YaziKaydi::govde), r.yazi);
  } else {
    alan("kayit-port", f.port, {.en = 80, .aile = Aile::Mono, .boyut = 13});
  }
  ImGui::PopStyleVar();
  ImGui::Dummy({0, 4 - 8});

  if (vard) {
    alan_basligi(r, "Kalıcı şifre (isteğe bağlı; adres defterinde şifreli saklanır, sunucu göremez)");
    alan("kayit-sifre", f.sifre, {.gizli = true});
  } else {
    alan_basligi(r, "Kullanıcı adı (isteğe bağlı)");
    // The field edits a plain string, so a missing user name goes in as "" and a blank one comes
    // back as no value.
    std::string kullanici = f.icerik.kullanici.value_or("");
    alan("kayit-kullanici", kullanici, {.aile = Aile::Mono, .boyut = 13});
    f.icerik.kullanici = bos_degil(kullanici) ? std::optional(kullanici) : std::nullopt;
    sarili_yaz(tema::duz(f.icerik.tur == Tur::Rdp ? "Şifre saklanmaz: Uzak Masaüstü her bağlantıda sorar ya da "
                                                    "Windows'un kimlik kasasında kalır."
                                                  : "Şifre saklanmaz: ssh her bağlantıda sorar ya da anahtarınızı "
                                                    "kullanır.",
                         11.5f),
               r.soluk, -1);
  }
  ImGui::Dummy({0, 6 - 8});
  alan_basligi(r, "Etiketler");
  etiket_sirasi(f, d, r);
  hata(r.kirmizi, f.hata);
  const AltSonucu s = alt(r, "Kaydet", kaydedilebilir(f), f.mesgul);
  if (s.ana) {
    f.mesgul = true;
    f.hata.reset();
    k.defter_isi(DefterIsi::KayitKaydet{f.id, f.grup_id, kaydedilecek(f)});
  }
  k.kapat |= s.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
