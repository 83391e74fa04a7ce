// The password of a remote computer, asked before its session starts.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"

namespace pelovard::arayuz::pencereler {

// Enter in the field and the main button both end in the same oturum_ac call, which raises
// k.kapat. Cancelling raises it without that call.
void sifreli_baglan(Pencere::SifreliBaglan& s, Kare& k) {
  const Renkler& r = k.r;
  sarili_yaz(tema::kalin(baslik_adi(s.ad.value_or(s.hedef)), 17), r.yazi, -1);
  sarili_yaz(tema::duz("Karşı ekrandaki şifreyi ya da kalıcı şifreyi yazın", 13), r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  // The focus request is spent on the first frame. Left set, it would pull the keyboard back to
  // the field on every frame.
  if (s.odak) {
    ImGui::SetKeyboardFocusHere();
    s.odak = false;
  }
  alan("sifreli-sifre", s.sifre, {.pay = {12, 9}, .boyut = 18, .gizli = true});
  // An empty password disarms Enter just as it disables the button below.
  bool baglan = girildi() && !s.sifre.empty();
  ImGui::Dummy({0, 8 - 8});
  // A value in kaydedilemez is the reason why saving is not possible: the box is then disabled and
  // the reason is written under it.
  const bool kaydedilir = !s.kaydedilemez;
  if (!kaydedilir) ImGui::BeginDisabled();
  ImGui::Checkbox("##kaydet", &s.kaydet);
  // Read before the label is drawn, because IsItemHovered speaks of the last item only. The
  // tooltip opens over either one.
  const bool kutu_uzerinde = ImGui::IsItemHovered();
  ImGui::SameLine();
  tema::yaz(tema::duz("Şifreyi kaydet", 13), kaydedilir ? r.yazi : r.soluk);
  if (kaydedilir && ImGui::IsItemClicked()) s.kaydet = !s.kaydet;
  if (!kaydedilir) {
    ImGui::EndDisabled();
    sarili_yaz(tema::duz(*s.kaydedilemez, 12.5f), r.soluk, -1);
  } else if (kutu_uzerinde || ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    const std::string ipucu =
        fmt::format("Kalıcı şifreyse {} kaydedilir; bir dahaki sefere sorulmaz. Geçici şifre kaydedilmez.",
                    k.a.defter_istemcisi ? "adres defterine" : "bu bilgisayara");
    tema::yaz(tema::duz(ipucu, 12.5f), r.yazi);
    ImGui::EndTooltip();
  }
  const AltSonucu a = alt(r, "Bağlan", !s.sifre.empty(), false);
  baglan |= a.ana;
  if (baglan) {
    // Passed as typed: a password is never trimmed or checked here.
    k.a.oturum_ac(s.hedef, s.ad, s.sifre, s.kaydet);
    k.kapat = true;
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
