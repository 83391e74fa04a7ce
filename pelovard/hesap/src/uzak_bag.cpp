#include "hesap/uzak_bag.hpp"

#include "cekirdek/asenkron.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/mesaj.hpp"
#include "hesap/hesap.hpp"
#include "hesap/izleyici_kurulumu.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace pelovard::hesap::uzak_baglama {

namespace {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::Sonuc;
using K = cekirdek::mesaj::Kontrol;
using KT = cekirdek::mesaj::KontrolTurleri;

// One link's session and the queues the procedure talks to it through.
struct Oturum {
  asenkron::Gonderici<K> giden;
  asenkron::Alici<K> gelen;
  asenkron::TekAlici<cekirdek::oturum::KarsiTaraf> karsi;
  asenkron::Alici<cekirdek::oturum::GoruntuOlayi> goruntu;  // kept open, never read
  asenkron::Gonderici<cekirdek::mesaj::Girdi> girdi;       // kept open, never written
  asenkron::Gorev<Sonuc<void>> gorev;
};

// The next message of kind T from the computer; other kinds are dropped, and each wait
// for the next message lasts at most `sure`. Nothing when a wait runs out or the
// session's queue closes.
template <class T>
asio::awaitable<std::optional<T>> bekle(asenkron::Alici<K>& gelen, cekirdek::Sure sure) {
  for (;;) {
    auto m = co_await gelen.al(sure);
    if (!m) co_return std::nullopt;
    if (auto* t = std::get_if<T>(&*m)) co_return std::move(*t);
  }
}

// Steps 9 and 10: the challenge signed, the token fetched, the link stored.
asio::awaitable<Sonuc<void>> kanitla(Oturum& o, paylasim::Acik acik, std::uint32_t numara, std::string ad,
                                     const paylasim::UzakBaslangic& baslangic,
                                     const cekirdek::oturum::KarsiTaraf& karsi, const Sureler& s) {
  K iste = KT::UzakBagIste{baslangic.meydan};
  if (!co_await o.giden.gonder(std::move(iste))) co_return cekirdek::hata("{}", kanal_kapali_metni);
  auto imza = co_await bekle<KT::UzakBagImza>(o.gelen, s.mesaj);
  if (!imza) co_return cekirdek::hata("{}", desteklemiyor_metni);
  if (!imza->imza) co_return cekirdek::hata("{}", imza->hata.value_or(std::string(reddetti_metni)));

  const cekirdek::Baytlar imza_baytlari = *imza->imza;
  const auto host_acik = karsi.acik;
  const std::string meydan = baslangic.meydan;
  std::array<std::uint8_t, 32> bu{};
  std::copy(acik.begin(), acik.end(), bu.begin());
  auto jeton = co_await asenkron::engelleyen(
      [&] { return paylasim::uzak_bagla(bu, meydan, host_acik, numara, ad, imza_baytlari); });
  if (!jeton) co_return cekirdek::hata(jeton.error());
  if (!*jeton) co_return cekirdek::hata(jeton->error());

  K kaydet = KT::UzakBagKaydet{baslangic.firma_id, **jeton, baslangic.sahip};
  if (!co_await o.giden.gonder(std::move(kaydet))) co_return cekirdek::hata("{}", kanal_kapali_metni);
  auto sonuc = co_await bekle<KT::UzakBagSonuc>(o.gelen, s.mesaj);
  if (!sonuc) co_return cekirdek::hata("{}", yanit_gelmedi_metni);
  if (sonuc->tamam == 0) co_return cekirdek::hata("{}", sonuc->hata.value_or(std::string(kaydedemedi_metni)));
  co_return Sonuc<void>{};
}

asio::awaitable<Sonuc<void>> yurut(paylasim::Acik acik, std::uint32_t numara, std::string sifre, std::string ad,
                                   paylasim::UzakBaslangic baslangic, const Ayar& ayar) {
  const auto& s = ayar.sureler;
  if (!ayar.cozucu) co_return cekirdek::hata("Bilgisayara ulaşılamadı: hedef çözülemiyor");
  auto hedef = co_await ayar.cozucu(cekirdek::kimlik::numara_metni(numara), ayar.sunucu);
  if (!hedef) co_return cekirdek::hata("Bilgisayara ulaşılamadı: {}", hedef.error().mesaj);
  auto [giden_g, giden_a] = asenkron::kanal<K>(4);
  auto [gelen_g, gelen_a] = asenkron::sinirsiz_kanal<K>();
  cekirdek::oturum::BaglanSecenek secenek;
  secenek.komutlar = std::move(giden_a);
  secenek.olaylar = std::move(gelen_g);
  secenek.uc = std::move(hedef->uc);
  secenek.sunucu_anahtari = hedef->anahtar;
  auto kurulum = izleyici_kur(std::move(sifre), hedef->adres, std::move(secenek), 1, 1);
  if (!kurulum) co_return cekirdek::hata(kurulum.error());
  auto& u = kurulum->uclar;
  Oturum o{std::move(giden_g), std::move(gelen_a), std::move(u.karsi), std::move(u.goruntu), std::move(u.girdi), {}};
  auto g = std::move(kurulum->girdiler);
  o.gorev = asenkron::baslat(co_await asio::this_coro::executor, cekirdek::oturum::baglan_calistir(std::move(g)));

  auto karsi_bekle = o.karsi.al();
  auto karsi = co_await asenkron::zaman_asimi(s.oturum, std::move(karsi_bekle));
  if (!karsi || !*karsi) {
    auto bitis_bekle = o.gorev.bekle();
    auto bitis = co_await asenkron::zaman_asimi(s.bitis, std::move(bitis_bekle));
    cekirdek::Hata neden{"yanıt yok"};
    if (bitis && *bitis && !**bitis) neden = (**bitis).error();
    o.gorev.iptal();
    if (neden.son == cekirdek::OturumSonu::SifreYanlis) {
      co_return cekirdek::hata(cekirdek::Hata{std::string(kalici_hatali_metni), cekirdek::OturumSonu::SifreYanlis});
    }
    co_return cekirdek::hata("Bilgisayara bağlanılamadı: {}", neden.mesaj);
  }

  Sonuc<void> sonuc;
  if (!(*karsi)->kalici) {
    sonuc = cekirdek::hata(cekirdek::Hata{std::string(gecici_sifre_metni), cekirdek::OturumSonu::SifreGerekli});
  } else {
    sonuc = co_await kanitla(o, acik, numara, std::move(ad), baslangic, **karsi, s);
  }
  (void)o.giden.dene(KT::Bitir{});
  co_await asenkron::uyu(s.bitir);
  // Let the session end itself, as a closed window does: it closes the connection with
  // "bitti". Dropped with the runtime instead, the computer would hold the session (and
  // refuse the next viewer as busy) until its idle time-out.
  o.goruntu.kapat();
  auto bitis = o.gorev.bekle();
  (void)co_await asenkron::zaman_asimi(s.bitis, std::move(bitis));
  co_return sonuc;
}

}  // namespace

cekirdek::Sonuc<void> bagla(paylasim::Acik acik, std::uint32_t numara, std::string_view sifre, std::string_view ad,
                            const Ayar& ayar) {
  auto baslangic = paylasim::uzak_baslat(acik, numara);
  if (!baslangic) return cekirdek::hata(baslangic.error());
  // A runtime for this call alone; dropping it ends whatever still runs on it.
  asenkron::Calisma calisma(2);
  auto r = calisma.calistir(yurut(acik, numara, std::string(sifre), std::string(ad), std::move(*baslangic), ayar));
  calisma.durdur();
  return r;
}

}  // namespace pelovard::hesap::uzak_baglama
