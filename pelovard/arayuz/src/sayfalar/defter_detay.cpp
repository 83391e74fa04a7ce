// The detail panel of the selected entry and the status card of a book that is absent,
// not set up or locked.
#include <fmt/format.h>

#include <algorithm>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "defter_ortak.hpp"

namespace pelovard::arayuz::defter_sayfasi {

namespace {

using defter::Tur;

// Moves the cursor without submitting an item, so the gap is px itself and no further item spacing
// is added for it.
void bosluk(float px) {
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + px);
}

// metin points at a string literal, so the struct owns nothing and can be copied freely.
struct DurumGorunumu {
  const char* metin;
  Renk nokta, yazi;
};

// The kind is tested before the state: an RDP or SSH entry names its kind instead of on or off,
// and the state shows only in the text colour. An SSH entry in state 1 therefore reads "SSH" in
// the green text colour. For the rest 1 is on, 0 is off and any other value is unknown.
DurumGorunumu durum_gorunumu(const Renkler& r, const defter::KayitIcerik& k, std::uint8_t durum) {
  const Renk yazi = durum == 1 ? r.koyu_kart_yesil : r.soluk;
  if (k.tur == Tur::Rdp) return {"Uzak Masaüstü (RDP)", r.vurgu, yazi};
  if (k.tur == Tur::Ssh) return {"SSH", r.vurgu, yazi};
  if (durum == 1) return {"Çevrimiçi", r.yesil, yazi};
  if (durum == 0) return {"Kapalı", r.pasif, yazi};
  return {"Durum bilinmiyor", r.pasif, yazi};
}

// One information row: a 96 × 20 label cell, then the value.
void bilgi_satiri(const Renkler& r, std::string_view etiket, const tema::ZenginYazi& deger) {
  // Both cells are dummies that claim the space while the texts are painted over them, so a long
  // value is cut at the right edge instead of pushing the layout wider.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy({96, 20});
  ic::yazi_ortala(ImGui::GetWindowDrawList(), tema::duz(etiket, 12.5f), p.x, p.y + 10, r.soluk);
  ImGui::SameLine(0, 0);
  const ImVec2 q = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  // In a panel no wider than the label nothing is left for the value; the minimum of 1 keeps the
  // cell's size positive.
  ImGui::Dummy({std::max(en, 1.0f), 20});
  ic::yazi_ortala(ImGui::GetWindowDrawList(), deger, q.x, q.y + 10, r.yazi, q.x + en);
}

// A wide button drawn here: fill, radius, caption; true when clicked.
bool genis_dugme(const char* kimlik, const tema::ZenginYazi& yazi, Renk yazi_rengi, Renk dolgu, float yaricap,
                 ImVec2 boyut) {
  // The invisible button comes first because it supplies the click and the rectangle; fill and
  // caption are painted into that rectangle afterwards. Neither side of boyut may be zero, as
  // ImGui rejects such a button.
  const bool tik = ImGui::InvisibleButton(kimlik, boyut);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(a, b, dolgu.imgui(), yaricap);
  // The caption is centred by its measured size: 90 × 18 in a button of 300 × 44 starts 105 from
  // the left and 13 from the top.
  const ImVec2 t = tema::olc(yazi);
  tema::yazi_boya(boya, yazi, {a.x + (boyut.x - t.x) / 2, a.y + (boyut.y - t.y) / 2}, yazi_rengi);
  return tik;
}

// Shared by the cards of durum_karti: the title stays on its own line, and the body wraps at en,
// the width inside the frame.
void kart_basligi(const Renkler& r, std::string_view baslik, std::string_view govde, float en) {
  tema::yaz(tema::kalin(baslik, 18), r.yazi);
  bosluk(4);
  tema::sarili_ciz(tema::duz(govde, 13), r.soluk, en);
}

}  // namespace

// Paints the panel from top to bottom and leaves the book alone: each click becomes an action in
// ey that carries the entry's id or the needed data. k and d are references, so they must stay
// unchanged until the panel is drawn.
void detay(Arayuz& a, const Renkler& r, const defter::Defter& d, const defter::Kayit& k, std::vector<Eylem>& ey) {
  const defter::KayitIcerik& c = k.icerik;
  // The state comes from the same ic::durum the list rows use, so panel and row agree.
  const DurumGorunumu dg = durum_gorunumu(r, c, ic::durum(a, c));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 6});
  const float en = ImGui::GetContentRegionAvail().x;
  ImDrawList* boya = ImGui::GetWindowDrawList();

  // D1: status and star.
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({en, 30});
    const float orta = p.y + 15;
    boya->AddCircleFilled({p.x + 4, orta}, 3.5f, dg.nokta.imgui());
    ic::yazi_ortala(boya, tema::duz(dg.metin, 12.5f), p.x + 16, orta, dg.yazi);
    const bool sik = a.sik_kullanilanlar.contains(k.id);
    // The star is put back onto a row that is already reserved. The cursor position after the row
    // is kept here and restored at the end, so the star does not shift what follows.
    const ImVec2 sonra = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({p.x + en - 30, p.y});
    const bool tik = ImGui::InvisibleButton("detay-yildiz", {30, 30});
    const bool uzerinde = ImGui::IsItemHovered();
    if (uzerinde) boya->AddRectFilled({p.x + en - 30, p.y}, {p.x + en, p.y + 30}, r.alan.imgui(), 8);
    // Filled means favourite. Amber stands for a favourite and also for hover, so an outline in
    // amber is a star that a click would set.
    tema::simge(boya, sik ? tema::Simge::Yildiz : tema::Simge::YildizCizgi, sik || uzerinde ? r.amber : r.soluk,
                p.x + en - 15, orta, 16);
    if (uzerinde) ic::ipucu(sik ? "Sık kullanılanlardan çıkar" : "Sık kullanılanlara ekle");
    if (tik) ey.push_back(Eylem::SikKullanilanDegistir{k.id});
    ImGui::SetCursorScreenPos(sonra);
  }

  // D2, D3: name and subtitle.
  tema::sarili_ciz(tema::kalin(ic::gor(c.ad), 21), r.yazi, en);
  tema::sarili_ciz(tema::duz(ic::gor(fmt::format("{} · {}", d.grup_adi(k.grup_id), tur_adi(k))), 12.5f), r.soluk,
                   en);

  // D4, D5: connect, edit, copy.
  bosluk(10);
  if (genis_dugme("detay-baglan", tema::kalin("Bağlan   ↵", 15), beyaz, r.vurgu, 11, {en, 44})) {
    ey.push_back(Eylem::KaydaBaglan{k.id});
  }
  // Two equal buttons with a gap of 8: at en = 300 each is 146 wide, and 146 + 8 + 146 fills the
  // row. The 8 is repeated in the SameLine between them.
  const float yarim = (en - 8) / 2;
  if (tema::ikinci_dugme(r, "Düzenle").genislik(yarim).ekle("detay-duzenle").tiklandi) {
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::Kayit{pencereler::KayitForm::duzenle(k)}});
  }
  ImGui::SameLine(0, 8);
  // The key "adres" is the same one the copy action below sends, as does the copy item of the
  // list's row menu.
  const char* kopya = ic::kopyalandi_mi(a, "adres") ? "Kopyalandı" : "Adresi kopyala";
  if (tema::ikinci_dugme(r, kopya).genislik(yarim).ekle("detay-kopyala").tiklandi) {
    ey.push_back(Eylem::Kopyala{c.adres, "adres"});
  }

  // D6: information rows.
  bosluk(12);
  bilgi_satiri(r, "Adres", {ic::gor(c.adres), Aile::Mono, 13});
  // A port stored with a Vard entry is not shown; for the other kinds the row appears only if a
  // port is set.
  if (c.port && c.tur != Tur::Vard) bilgi_satiri(r, "Port", {std::to_string(*c.port), Aile::Mono, 13});
  if (c.kullanici) bilgi_satiri(r, "Kullanıcı", tema::duz(ic::gor(*c.kullanici), 13));
  // Only whether a password is stored is told here; the password itself is not put on screen.
  if (c.tur == Tur::Vard) {
    bilgi_satiri(r, "Kalıcı şifre", tema::duz(c.sifre ? "Kasada kayıtlı · sorulmaz" : "Yok · bağlanırken sorulur", 13));
  }
  if (!c.etiketler.empty()) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({96, 22});
    ic::yazi_ortala(boya, tema::duz("Etiketler", 12.5f), p.x, p.y + 10, r.soluk);
    ImGui::SameLine(0, 0);
    const ImVec2 q = ImGui::GetCursorScreenPos();
    const float alan = ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({std::max(alan, 1.0f), 22});
    // Two limits work together: the clip cuts the chip that crosses the edge, and the loop stops
    // at the first chip that would start beyond it. With 200 of room and steps of 95 the chips
    // start at 0, 95 and 190; the third is cut, and a fourth at 285 is not drawn.
    boya->PushClipRect(q, {q.x + alan, q.y + 22}, true);
    float x = q.x;
    for (const auto& e : c.etiketler) {
      if (x >= q.x + alan) break;
      x += tema::etiket_ciz(boya, r, ic::gor(e), static_cast<tema::EtiketRengi>(etiket_rengi(d, e)), x, q.y + 11) + 5;
    }
    boya->PopClipRect();
  }

  // D7: recent connections to this entry.
  bosluk(12);
  tema::yaz(tema::duz("SON BAĞLANTILAR", 10.5f), r.soluk);
  // History is looked up by address and kind, not by entry id, so two entries with the same
  // address and kind show the same connections.
  const auto son = kayit_gecmisi(a.son_baglantilar, c.adres, c.tur);
  if (son.empty()) {
    tema::yaz(tema::duz("Bu bilgisayardan henüz bağlanılmadı.", 12.5f), r.soluk);
  } else {
    for (const auto& s : son) tema::yaz(tema::duz(ne_zaman(s.zaman), 12.5f), r.yazi2);
  }

  // D8: the note.
  if (c.not_ && c.not_->find_first_not_of(" \t\r\n\v\f") != std::string::npos) {
    bosluk(12);
    const Renk dolgu = r.koyu ? Renk::opak(0x2A2310) : Renk::opak(0xFFF8E6);
    const Renk cizgi = r.koyu ? Renk::opak(0x4A3D14) : Renk::opak(0xF5E2A8);
    const Renk baslik = r.koyu ? r.amber : Renk::opak(0x92600A);
    // The frame pads 12 on each side; the text is wrapped at what remains.
    const float ic_en = en - 24;
    ic::Cerceve cer(ic_en, {12, 12, 12, 12}, dolgu, cizgi, 10);
    tema::yaz(tema::duz("NOT", 10.5f), baslik);
    // Cleaned once per note shown, not in every frame.
    thread_local std::string not_kaynagi, temiz_not;
    // The cache holds one note and is compared by its full text, so an edit or another entry
    // refreshes it without any signal. It starts out empty, which a note that reaches this point
    // never is, so the first one is cleaned too.
    if (not_kaynagi != *c.not_) {
      not_kaynagi = *c.not_;
      temiz_not = gorunur_metin(not_kaynagi, true);
    }
    tema::sarili_ciz(tema::duz(temiz_not, 12.5f), r.yazi2, ic_en);
  }
  // Matches the spacing pushed at the top; a return added anywhere between the two would have to
  // pop it as well.
  ImGui::PopStyleVar();
}

// Stands in for the list while there is no open book. Loading has no frame, an open book draws
// nothing at all, and the remaining states share one framed card whose content the switch picks.
void durum_karti(Arayuz& a, const Renkler& r, float en, std::vector<Eylem>& ey) {
  const SayfaDurumu durum = sayfa_durumu(a);
  if (durum == SayfaDurumu::Yukleniyor) {
    // S2: no frame, centred.
    if (a.defter_mesgul) {
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (en - 20) / 2);
      ic::donen(20, r.vurgu);
    } else {
      ic::ortali(tema::duz("Adres defteri yüklenemedi.", 13), r.soluk, en);
    }
    return;
  }
  if (durum == SayfaDurumu::Acik) return;
  // The 52 is the frame's padding of 26 on both sides; everything in the card is measured against
  // this inner width.
  const float ic_en = en - 52;
  ic::Cerceve c(ic_en, {26, 26, 26, 26}, r.yuzey, r.kenar, 16);
  ImGui::Dummy({ic_en, 0});  // the card's content takes the whole width
  switch (durum) {
    case SayfaDurumu::GirisYok:
      kart_basligi(r, "Adres defteri",
                   "Firmanızın hesabıyla girin: şubeler ve bilgisayarlar ekibinizle ortak, uçtan uca şifreli. Destek "
                   "almak için giriş gerekmez.",
                   ic_en);
      bosluk(12);
      if (tema::ana_dugme(r, "Giriş yap").ekle("giris-yap").tiklandi) {
        ey.push_back(Eylem::PencereAc{pencereler::Pencere::Giris{}});
      }
      break;
    case SayfaDurumu::Kurulmamis: {
      // As long as no book object is there the user counts as unable to manage it and sees the
      // notice without the password fields.
      const bool yonetebilir = a.defter && a.defter->kasa.yonetebilir;
      if (!yonetebilir) {
        kart_basligi(r, "Adres defterini kurun", "Firmanızın yöneticisi adres defterini henüz kurmadı.", ic_en);
        break;
      }
      kart_basligi(r, "Adres defterini kurun",
                   "Bir kasa şifresi belirleyin. Adres defteri bu şifreyle bilgisayarlarda şifrelenir; Pelo sunucusu "
                   "içeriği göremez. Destek ekibinize bu şifreyi verin; unutulursa kayıtlar açılamaz.",
                   ic_en);
      bosluk(12);
      ic::sifre_alani("##kasa-sifresi", a.kasa_sifresi, "Kasa şifresi (en az 10 karakter)", ic_en, {12, 10});
      ic::sifre_alani("##kasa-sifresi-tekrar", a.kasa_sifresi_tekrar, "Yeniden", ic_en, {12, 10});
      bosluk(4);
      // Evaluated after both fields, so what was typed in this frame already counts.
      const bool etkin = kur_etkin(a.kasa_sifresi, a.kasa_sifresi_tekrar, a.defter_mesgul);
      // The condition is tested again next to the click, so the vault is not set up by a click
      // that comes while the button is disabled.
      if (tema::ana_dugme(r, "Kur").etkinlik(etkin).ekle("kasa-kur").tiklandi && etkin) {
        // The password is captured by value, so the job has its own and does not depend on what
        // the field holds when it runs.
        a.defter_isi([sifre = a.kasa_sifresi](defter::Istemci& i) { return i.kasa_kur(sifre); });
      }
      break;
    }
    case SayfaDurumu::Kilitli: {
      kart_basligi(r, "Adres defteri kilitli",
                   "Firmanızın kasa şifresini bu bilgisayarda bir kez girin. Şifre sunucuya gitmez.", ic_en);
      bosluk(12);
      // The 70 taken off the field makes room for the button beside it, which is at least 60 wide.
      const bool enter = ic::sifre_alani("##kasa-ac", a.kasa_sifresi, "Kasa şifresi", ic_en - 70, {12, 10});
      ImGui::SameLine();
      tema::Dugme ac = tema::ana_dugme(r, "Aç");
      ac.en_az = {60, 38};
      const bool etkin = !a.kasa_sifresi.empty() && !a.defter_mesgul;
      const bool tik = ac.etkinlik(etkin).ekle("kasa-ac-dugme").tiklandi;
      if (a.defter_mesgul) {
        ImGui::SameLine();
        ic::donen(16, r.vurgu);
      }
      // Button and Enter lead to the same action, and both need a password that is not empty.
      if ((tik && etkin) || (enter && !a.kasa_sifresi.empty())) ey.push_back(Eylem::KasaAc{a.kasa_sifresi});
      break;
    }
    // Loading and open have returned above, so no other state needs a card.
    default:
      break;
  }
}

// Allows the setup when the password has at least 10 characters, both fields match byte for byte
// and no other job runs. "şifre12345" is 11 bytes long, but the second byte of "ş" is a
// continuation and is skipped, so it counts as 10 and passes.
bool kur_etkin(std::string_view sifre, std::string_view tekrar, bool mesgul) {
  // Characters, not bytes: every byte that does not continue a UTF-8 sequence.
  const auto karakter =
      std::count_if(sifre.begin(), sifre.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  return karakter >= 10 && sifre == tekrar && !mesgul;
}

}  // namespace pelovard::arayuz::defter_sayfasi
