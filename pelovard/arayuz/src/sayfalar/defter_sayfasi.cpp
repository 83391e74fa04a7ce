// Until the page is built it draws one line naming it.
#include "arayuz/sayfalar/defter_sayfasi.hpp"

#include "arayuz/durum/arayuz.hpp"

namespace pelovard::arayuz::defter_sayfasi {

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)a, (void)kit, (void)ey;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 28);
  ImGui::Indent(32);
  tema::yaz(tema::duz("Adres defteri sayfası hazırlanıyor", YaziKaydi::govde), r.yazi2);
  ImGui::Unindent(32);
}

}  // namespace pelovard::arayuz::defter_sayfasi
