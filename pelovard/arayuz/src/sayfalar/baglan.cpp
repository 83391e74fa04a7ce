// The connect page until its target box and cards are built: this computer's number and
// temporary password, and one line naming the page.
#include "arayuz/sayfalar/baglan.hpp"

#include "arayuz/durum/arayuz.hpp"

namespace pelovard::arayuz::baglan {

namespace {
constexpr float kenar_payi = 32;
}

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit, (void)ey;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 28);
  ImGui::Indent(kenar_payi);
  tema::yaz(tema::duz("Bu bilgisayar", YaziKaydi::kucuk), r.soluk);
  if (a.numara) {
    tema::yaz({cekirdek::kimlik::numara_metni(*a.numara), Aile::Mono, 28}, r.yazi);
  } else {
    tema::yaz({"— — —", Aile::Mono, 28}, r.soluk);
  }
  if (a.host) {
    tema::yaz(tema::duz("Şifre", YaziKaydi::kucuk), r.soluk);
    tema::yaz({a.host->gecici_sifre->oku(), Aile::Mono, 20}, r.yazi);
  } else if (a.host_hatasi) {
    tema::yaz(tema::duz(*a.host_hatasi, YaziKaydi::govde), r.kirmizi);
  }
  ImGui::Dummy({0, 12});
  tema::yaz(tema::duz("Bağlan sayfası hazırlanıyor", YaziKaydi::govde), r.yazi2);
  ImGui::Unindent(kenar_payi);
}

}  // namespace pelovard::arayuz::baglan
