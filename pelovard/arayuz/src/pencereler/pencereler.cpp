// The open dialog. Until the dialog frame is built: the approval prompt with its two
// answers, and one line for the password dialog.
#include "arayuz/pencereler/pencereler.hpp"

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "host/onay.hpp"

namespace pelovard::arayuz::pencereler {

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit, (void)ey;
  if (!a.pencere) return;
  ImGui::Dummy({0, 12});
  ImGui::Indent(32);
  if (auto* b = std::get_if<BaglantiIstegi>(&*a.pencere)) {
    tema::yaz(tema::kalin(b->metin, YaziKaydi::govde), r.yazi);
    const bool kabul = tema::ana_dugme(r, "Kabul et").ekle("onay-kabul").tiklandi;
    ImGui::SameLine();
    const bool ret = tema::ikinci_dugme(r, "Reddet").ekle("onay-ret").tiklandi;
    if ((kabul || ret) && a.host && a.host->onay) {
      a.host->onay->yanit(b->id, kabul);
      a.pencere.reset();
    }
  } else if (auto* s = std::get_if<SifreliBaglan>(&*a.pencere)) {
    tema::yaz(
        tema::duz(fmt::format("{} için şifre penceresi hazırlanıyor", s->ad.value_or(s->hedef)), YaziKaydi::govde),
        r.yazi2);
  }
  ImGui::Unindent(32);
}

}  // namespace pelovard::arayuz::pencereler
