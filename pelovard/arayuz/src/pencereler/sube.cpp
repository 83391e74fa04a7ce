// The branch dialog (new, rename, a private branch's people and password) and the
// delete confirmation.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"

namespace pelovard::arayuz::pencereler {

namespace {
// True for a branch that already exists and is private. The dialog then edits its people and
// password and leaves the name alone, and sube_isi may dereference grup_id.
bool uyeler_kipi(const Pencere::Sube& s) {
  return s.grup_id && s.ozel;
}

// The ids of the ticked people without the user's own entry. A list that has not arrived yet gives
// an empty result, the same as nobody ticked.
std::vector<std::string> secilenler(const Pencere::Sube& s) {
  std::vector<std::string> v;
  if (!s.kisiler) return v;
  for (const auto& k : *s.kisiler) {
    if (k.secili && !k.ben) v.push_back(k.id);
  }
  return v;
}
}  // namespace

// Both entries must match exactly, with no trimming, and hold ten characters or more: nine
// matching characters still fail.
bool sifre_gecerli(std::string_view sifre, std::string_view tekrar) {
  return karakter_sayisi(sifre) >= 10 && sifre == tekrar;
}

// A private branch needs a valid password whether it is new or being changed. The name counts only
// where its field is shown, so the members mode passes without one.
bool sube_kaydedilebilir(const Pencere::Sube& s) {
  if (s.ozel && !sifre_gecerli(s.sifre, s.sifre_tekrar)) return false;
  return uyeler_kipi(s) || bos_degil(s.ad);
}

// The order of the tests matters: an existing private branch gets a new password and people, a new
// private one is added with them, and what remains is a plain save, where an empty grup_id means a
// new branch. Names go through kirp, passwords go as typed.
DefterIsi sube_isi(const Pencere::Sube& s) {
  if (uyeler_kipi(s)) return DefterIsi::GrupKasaDegistir{*s.grup_id, s.sifre, secilenler(s)};
  if (!s.grup_id && s.ozel) return DefterIsi::OzelGrupEkle{kirp(s.ad), s.sifre, secilenler(s)};
  return DefterIsi::GrupKaydet{s.grup_id, kirp(s.ad)};
}

void sube(Pencere::Sube& s, Kare& k) {
  const Renkler& r = k.r;
  const bool uyeler = uyeler_kipi(s);
  tema::yaz(tema::kalin(!s.grup_id ? "Şube ekle" : s.ozel ? "Kişiler ve şube şifresi" : "Şubenin adı", 17), r.yazi);
  ImGui::Dummy({0, 10 - 8});
  if (!uyeler) {
    alan_basligi(r, "Ad");
    alan("sube-ad", s.ad, {.pay = {10, 8}, .ipucu = "Kadıköy Mağaza"});
    if (!s.grup_id) {
      ImGui::Dummy({0, 6 - 8});
      // The box and its label can both change s.ozel, so the earlier value is kept to notice the
      // turn from off to on. People are asked for at that moment only, and only when no list is
      // there yet.
      const bool once = s.ozel;
      ImGui::Checkbox("##ozel", &s.ozel);
      ImGui::SameLine();
      tema::yaz(tema::duz("Özel şube: yalnız seçtiğim kişiler görsün", YaziKaydi::govde), r.yazi);
      if (ImGui::IsItemClicked()) s.ozel = !s.ozel;
      if (!once && s.ozel && !s.kisiler && k.a.dis().kisileri_yukle) k.a.dis().kisileri_yukle();
    }
  }
  if (s.ozel) {
    sarili_yaz(tema::duz("Özel şube kendi şifresiyle kilitlenir; şifreyi yalnız seçtiğiniz kişilere verin. Firma "
                         "yöneticisi de şifreyi bilmeden açamaz.",
                         12),
               r.soluk, -1);
    ImGui::Dummy({0, 4 - 8});
    alan_basligi(r, uyeler ? "Yeni şube şifresi (en az 10 karakter)" : "Şube şifresi (en az 10 karakter)");
    alan("sube-sifre", s.sifre, {.en = 200, .gizli = true});
    ImGui::SameLine();
    alan("sube-sifre-tekrar", s.sifre_tekrar, {.en = 200, .ipucu = "Yeniden", .gizli = true});
    alan_basligi(r, "Görebilecek kişiler");
    // Three cases: a filled list is drawn, a missing one shows the spinner, and a list that came
    // back empty draws nothing.
    if (s.kisiler && !s.kisiler->empty()) {
      // One row of height per person up to 150 pixels; a longer list scrolls inside the child
      // window.
      const float boy = std::min(150.0f, static_cast<float>(s.kisiler->size()) * ImGui::GetFrameHeightWithSpacing());
      ImGui::BeginChild("sube-kisiler", {0, boy});
      int no = 0;
      for (auto& kisi : *s.kisiler) {
        // Each row uses the same "##kisi" label, so the index keeps their ids apart.
        ImGui::PushID(no++);
        // The user's own row is a fixed tick on a local variable. kisi.secili stays untouched, and
        // secilenler leaves this entry out.
        if (kisi.ben) {
          bool isaretli = true;
          ImGui::BeginDisabled();
          ImGui::Checkbox("##kisi", &isaretli);
          ImGui::EndDisabled();
        } else {
          ImGui::Checkbox("##kisi", &kisi.secili);
        }
        ImGui::PopID();
        ImGui::SameLine();
        tema::yaz(tema::duz(kisi.ben ? fmt::format("{} (siz)", kisi.metin) : kisi.metin, YaziKaydi::govde), r.yazi);
        // The name toggles its box, as the label of any box does.
        if (ImGui::IsItemClicked() && !kisi.ben) kisi.secili = !kisi.secili;
      }
      ImGui::EndChild();
    } else if (!s.kisiler) {
      ImGui::Dummy({14, 14});
      const ImVec2 a = ImGui::GetItemRectMin();
      // The corner and colour are captured by value, so the drawing does not lean on this
      // function's locals. The arc keeps a length of 4.2 radians while its start moves on.
      kit().canli(a, {a.x + 14, a.y + 14}, [a, renk = r.vurgu](ImDrawList& boya, double saat) {
        const float t = static_cast<float>(saat) * 6.0f;
        boya.PathArcTo({a.x + 7, a.y + 7}, 5.5f, t, t + 4.2f, 20);
        boya.PathStroke(renk.imgui(), 0, 2.0f);
        return 0.0;
      });
    }
  }
  hata(r.kirmizi, s.hata);
  const AltSonucu a = alt(r, "Kaydet", sube_kaydedilebilir(s), s.mesgul);
  // The dialog stays open while the job runs: busy goes up and the old error goes away before the
  // job is handed over. Pencere::hata lowers the flag again when an error is reported.
  if (a.ana) {
    s.mesgul = true;
    s.hata.reset();
    k.defter_isi(sube_isi(s));
  }
  k.kapat |= a.vazgec;
}

// Anything that is not a Kayit is read as a Sube, here and on the click below; std::get would
// throw on a third alternative.
void sil(Silinecek& s, Kare& k) {
  const Renkler& r = k.r;
  std::string baslik, aciklama;
  if (const auto* kayit = std::get_if<Silinecek::Kayit>(&s)) {
    baslik = fmt::format("“{}” silinsin mi?", baslik_adi(kayit->ad));
    aciklama = "Adres defterinden herkes için silinir.";
  } else {
    const auto& sube = std::get<Silinecek::Sube>(s);
    baslik = fmt::format("“{}” şubesi silinsin mi?", baslik_adi(sube.ad));
    aciklama =
        sube.ozel ? "Özel şubedeki kayıtlar da silinir." : "Şubedeki kayıtlar silinmez, \"Şubesiz\" altında kalır.";
  }
  sarili_yaz(tema::kalin(baslik, 17), r.yazi, -1);
  sarili_yaz(tema::duz(aciklama, 12.5f), r.soluk, -1);
  const AltSonucu a = alt(r, "Sil", true, false);
  // Unlike the branch dialog, this one only queues the deletion and closes at once, so it has no
  // busy state or error text.
  if (a.ana) {
    if (const auto* kayit = std::get_if<Silinecek::Kayit>(&s)) {
      k.ey.push_back(Eylem::KayitSil{kayit->id});
    } else {
      k.ey.push_back(Eylem::GrupSil{std::get<Silinecek::Sube>(s).id});
    }
    k.kapat = true;
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
