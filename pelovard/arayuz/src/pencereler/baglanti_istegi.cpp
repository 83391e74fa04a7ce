// The connection request: who wants in, a 30-second countdown and the two answers,
// which go to the approval centre of the host running in this process.
#include <cmath>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/kimlik.hpp"
#include "govde.hpp"
#include "host/onay.hpp"
#include "temel/satir.hpp"

namespace pelovard::arayuz::pencereler {

// The name as the peer chose it, with control characters as spaces and the bidirectional
// marks, embeddings, overrides and isolates taken out, beside its authenticated number.
std::string istek_metni(std::string_view ad, std::uint32_t numara) {
  std::string temiz = kirp(gorunur_metin(ad));
  const std::string no = cekirdek::kimlik::numara_metni(numara);
  // A name that says nothing leaves the number alone.
  if (temiz.empty()) return no;
  return fmt::format("{} ({})", temiz, no);
}

int kalan_saniye(double gecen_sn) {
  if (!(gecen_sn >= 0)) gecen_sn = 0;
  const double kalan = std::floor(istek_suresi_sn - gecen_sn);
  return kalan <= 0 ? 0 : static_cast<int>(kalan);
}

void baglanti_istegi(Pencere::BaglantiIstegi& b, Kare& k) {
  const Renkler& r = k.r;
  const double gecen = std::chrono::duration<double>(AnSaat::now() - b.baslangic).count();
  const int kalan = kalan_saniye(gecen);
  tema::yaz(tema::kalin("Bağlantı isteği", 17), r.yazi);
  sarili_yaz(tema::duz(fmt::format("{} bu bilgisayara bağlanmak istiyor. İzin verirseniz ekranınızı görür ve "
                                   "kullanabilir. ({} sn)",
                                   gorunur_metin(b.metin), kalan),
                       13),
             r.soluk, -1);
  kit().yeniden_ciz(0.5);
  const AltSonucu a = alt(r, "İzin ver", true, false);
  if (a.ana || a.vazgec) {
    if (k.a.host && k.a.host->onay) k.a.host->onay->yanit(b.id, a.ana);
    k.kapat = true;
  }
  // Unanswered at the end: the host refuses it when its own wait ends.
  if (kalan == 0) k.kapat = true;
}

}  // namespace pelovard::arayuz::pencereler
