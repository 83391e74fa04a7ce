// What the window draws until its pages and dialogs are built: the top bar, this
// computer's card, the connected viewer, the notifications, one line for the current
// view and one for an open dialog (the approval prompt with its two answers).
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/pelo_isareti.hpp"
#include "host/onay.hpp"
#include "temel/satir.hpp"

namespace pelovard::arayuz {

namespace {

constexpr float ust_cubuk_boyu = 56;
constexpr float kenar_payi = 32;

std::string_view gorunum_adi(const Gorunum& g) {
  constexpr std::string_view adlar[] = {"Bağlan", "Adres defteri", "Sık kullanılanlar", "Çevrim içi",
                                        "Geçmiş", "Şube",          "Şubesiz",           "Ayarlar"};
  return adlar[g.index()];
}

}  // namespace

void Arayuz::ciz(Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetWindowPos();
  const ImVec2 boyut = ImGui::GetWindowSize();
  boya->AddRectFilled(p0, {p0.x + boyut.x, p0.y + boyut.y}, r.zemin.imgui());
  boya->AddRectFilled(p0, {p0.x + boyut.x, p0.y + ust_cubuk_boyu}, r.yuzey.imgui());
  boya->AddLine({p0.x, p0.y + ust_cubuk_boyu - 0.5f}, {p0.x + boyut.x, p0.y + ust_cubuk_boyu - 0.5f}, r.kenar.imgui());

  ImGui::SetCursorScreenPos({p0.x + 20, p0.y + 14});
  pelo_isareti::ciz(r);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + 6, p0.y + 18});
  tema::yaz(tema::kalin("Pelo Vard", 17), r.yazi);

  // This computer.
  ImGui::SetCursorPosY(ust_cubuk_boyu + 28);
  ImGui::Indent(kenar_payi);
  tema::yaz(tema::duz("Bu bilgisayar", YaziKaydi::kucuk), r.soluk);
  if (numara) {
    tema::yaz({cekirdek::kimlik::numara_metni(*numara), Aile::Mono, 28}, r.yazi);
  } else {
    tema::yaz({"— — —", Aile::Mono, 28}, r.soluk);
  }
  if (host) {
    tema::yaz(tema::duz("Şifre", YaziKaydi::kucuk), r.soluk);
    tema::yaz({host->gecici_sifre->oku(), Aile::Mono, 20}, r.yazi);
  } else if (host_hatasi) {
    tema::yaz(tema::duz(*host_hatasi, YaziKaydi::govde), r.kirmizi);
  }
  if (bagli_izleyici) {
    const auto metin = fmt::format("Bağlı: {} ({})", tek_satir(bagli_izleyici->first),
                                   cekirdek::kimlik::numara_metni(bagli_izleyici->second));
    tema::yaz(tema::duz(metin, YaziKaydi::govde), r.yesil);
    if (tema::ikinci_dugme(r, "Bağlantıyı kes").ekle("kes").tiklandi) kes_istegi();
  }
  ImGui::Dummy({0, 12});

  if (bildirimler.hata) tema::yaz(tema::duz(*bildirimler.hata, YaziKaydi::govde), r.kirmizi);
  if (bildirimler.bilgi) tema::yaz(tema::duz(bildirimler.bilgi->first, YaziKaydi::govde), r.yesil);

  tema::yaz(tema::duz(fmt::format("{} sayfası hazırlanıyor", gorunum_adi(gorunum)), YaziKaydi::govde), r.yazi2);

  if (pencere) {
    ImGui::Dummy({0, 12});
    if (auto* b = std::get_if<pencereler::BaglantiIstegi>(&*pencere)) {
      tema::yaz(tema::kalin(b->metin, YaziKaydi::govde), r.yazi);
      const bool kabul = tema::ana_dugme(r, "Kabul et").ekle("onay-kabul").tiklandi;
      ImGui::SameLine();
      const bool ret = tema::ikinci_dugme(r, "Reddet").ekle("onay-ret").tiklandi;
      if ((kabul || ret) && host && host->onay) {
        host->onay->yanit(b->id, kabul);
        pencere.reset();
      }
    } else if (auto* s = std::get_if<pencereler::SifreliBaglan>(&*pencere)) {
      tema::yaz(
          tema::duz(fmt::format("{} için şifre penceresi hazırlanıyor", s->ad.value_or(s->hedef)), YaziKaydi::govde),
          r.yazi2);
    }
  }
  ImGui::Unindent(kenar_payi);
  (void)ey;
}

}  // namespace pelovard::arayuz
