// The main area below the top bar: the notifications (the connected viewer with its
// "Bağlantıyı kes", the error and the information notice), then the page of the current
// view.
#include "arayuz/gorunumler/gorunumler.hpp"

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "arayuz/sayfalar/baglan.hpp"
#include "arayuz/sayfalar/defter_sayfasi.hpp"
#include "temel/satir.hpp"

namespace pelovard::arayuz::gorunumler {

namespace {

constexpr float kenar_payi = 32;

void bildirimler(Arayuz& a, const Renkler& r) {
  if (!a.bagli_izleyici && !a.bildirimler.hata && !a.bildirimler.bilgi) return;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12);
  ImGui::Indent(kenar_payi);
  if (a.bagli_izleyici) {
    const auto metin = fmt::format("Bağlı: {} ({})", tek_satir(a.bagli_izleyici->first),
                                   cekirdek::kimlik::numara_metni(a.bagli_izleyici->second));
    tema::yaz(tema::duz(metin, YaziKaydi::govde), r.yesil);
    if (tema::ikinci_dugme(r, "Bağlantıyı kes").ekle("kes").tiklandi) a.kes_istegi();
  }
  if (a.bildirimler.hata) tema::yaz(tema::duz(*a.bildirimler.hata, YaziKaydi::govde), r.kirmizi);
  if (a.bildirimler.bilgi) tema::yaz(tema::duz(a.bildirimler.bilgi->first, YaziKaydi::govde), r.yesil);
  ImGui::Unindent(kenar_payi);
}

}  // namespace

void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  bildirimler(a, r);
  std::visit(
      [&]<typename T>(const T&) {
        if constexpr (std::is_same_v<T, Gorunum::Baglan>) {
          baglan::ciz(a, kit, r, ey);
        } else if constexpr (std::is_same_v<T, Gorunum::AyarSayfasi>) {
          ayar_sayfasi::ciz(a, kit, r, ey);
        } else if constexpr (std::is_same_v<T, Gorunum::Gecmis>) {
          ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 28);
          ImGui::Indent(kenar_payi);
          tema::yaz(tema::duz("Geçmiş sayfası hazırlanıyor", YaziKaydi::govde), r.yazi2);
          ImGui::Unindent(kenar_payi);
        } else {
          defter_sayfasi::ciz(a, kit, r, ey);
        }
      },
      static_cast<const Gorunum::variant&>(a.gorunum));
}

}  // namespace pelovard::arayuz::gorunumler
