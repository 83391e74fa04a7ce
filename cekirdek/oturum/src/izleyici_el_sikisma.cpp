// The viewer half of the session handshake: hellos, then either the account proof
// with the host's signature or the password exchange with key confirmation. Every
// proof is bound to this connection by the TLS channel binding.
#include <sodium.h>

#include <span>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/pake.hpp"
#include "cekirdek/sabitler.hpp"
#include "izleyici_ic.hpp"

namespace cekirdek::oturum::detay {

namespace {

namespace asio = boost::asio;
using K = mesaj::Kontrol;
using Bag = std::array<std::uint8_t, 32>;

Baytlar etiketli(std::string_view etiket, const Bag& bag) {
  Baytlar m(etiket.begin(), etiket.end());
  m.insert(m.end(), bag.begin(), bag.end());
  return m;
}

Hata red_metni(const K::Karar& k) {
  return Hata{k.neden.value_or("bağlantı reddedildi")};
}

// Always as a control message: the record alone would lack its variant index.
asio::awaitable<Sonuc<void>> gonder(tasima::CiftAkis& akis, K mesaj) {
  co_return co_await mesaj::yaz(akis.gonder, mesaj);
}

asio::awaitable<Sonuc<void>> hesap_yolu(tasima::CiftAkis& kontrol, const ElSikismaSonucu& s, const Bag& bag,
                                        ElSikismaGirdisi& g) {
  const auto kanit = g.kimlik.imzala(etiketli(sabitler::hesap_kaniti_etiketi, bag));
  K::HesapKaniti h{g.secenek.bilet->belge, g.secenek.bilet->imza, Baytlar(kanit.begin(), kanit.end())};
  K m{std::move(h)};  // named: g++ 12 frees a temporary inside co_await twice
  if (auto y = co_await gonder(kontrol, std::move(m)); !y) co_return y;
  auto yanit = co_await mesaj::oku<K>(kontrol.al);
  if (!yanit) co_return hata(yanit.error());
  if (const auto* k = std::get_if<K::Karar>(&*yanit)) co_return hata(red_metni(*k));
  const auto* imza = std::get_if<K::HostImzasi>(&*yanit);
  if (!imza) co_return hata("beklenmeyen yanıt");
  if (!kimlik::imza_dogru(s.host.acik, etiketli(sabitler::host_kaniti_etiketi, bag), imza->imza)) {
    co_return hata("Karşı bilgisayarın kimliği doğrulanamadı; bağlantı kesildi");
  }
  co_return Sonuc<void>{};
}

// The exchange itself; a failure here may still be replaced by the host's refusal.
// `karar_geldi` says the host already refused, so nothing more will come.
asio::awaitable<Sonuc<bool>> sifre_degisimi(tasima::CiftAkis& kontrol, const Bag& bag, ElSikismaGirdisi& g,
                                            bool& karar_geldi) {
  pake::Tohum tohum;
  randombytes_buf(tohum.data(), tohum.size());
  const auto ilk = pake::goruntuleyici_mesaji(g.sifre, tohum);
  K bizim{K::PakeMesajlari{{Baytlar(ilk.begin(), ilk.end())}}};
  if (auto y = co_await gonder(kontrol, std::move(bizim)); !y) co_return hata(y.error());

  auto gelen = co_await mesaj::oku<K>(kontrol.al);
  if (!gelen) co_return hata(gelen.error());
  if (const auto* k = std::get_if<K::Karar>(&*gelen)) {
    karar_geldi = true;
    co_return hata(red_metni(*k));
  }
  const auto* mesajlar = std::get_if<K::PakeMesajlari>(&*gelen);
  if (!mesajlar) co_return hata("beklenmeyen el sıkışma mesajı");
  auto yanit = pake::goruntuleyici_yaniti(g.sifre, tohum, mesajlar->mesajlar, bag);
  if (!yanit) co_return hata(yanit.error());

  K onaylar{K::PakeOnaylari{yanit->onaylar}};
  if (auto y = co_await gonder(kontrol, std::move(onaylar)); !y) co_return hata(y.error());
  auto son = co_await mesaj::oku<K>(kontrol.al);
  if (!son) co_return hata(son.error());
  const auto* host_onay = std::get_if<K::PakeOnaylari>(&*son);
  if (!host_onay) {
    if (const auto* k = std::get_if<K::Karar>(&*son)) {
      karar_geldi = true;
      if (k->neden) co_return hata(Hata{*k->neden});
    }
    co_return hata("beklenmeyen el sıkışma mesajı");
  }
  if (host_onay->onaylar.empty()) co_return hata("şifre yanlış");
  const auto i = pake::goruntuleyici_eslesmesi(yanit->anahtarlar, host_onay->onaylar.front(), bag);
  if (!i) co_return hata("şifre yanlış");
  co_return *i == 1;
}

}  // namespace

asio::awaitable<Sonuc<ElSikismaSonucu>> el_sikis(tasima::CiftAkis& kontrol, const tasima::Baglanti& baglanti,
                                                 ElSikismaGirdisi g) {
  const auto& sec = g.secenek;
  K::Merhaba merhaba;
  merhaba.numara = sec.numara.value_or(kimlik::yerel_numara(g.kimlik.acik()));
  merhaba.ad = g.ad;
  merhaba.acik = g.kimlik.acik();
  merhaba.duzen = g.duzen;
  merhaba.hizmet_mi = false;
  merhaba.hesapla = sec.bilet.has_value();
  const bool hesapla = merhaba.hesapla;
  const K ilk{std::move(merhaba)};
  if (auto y = co_await mesaj::merhaba_yaz(kontrol.gonder, ilk, sec.surum.value_or(mesaj::protokol_surumu)); !y) {
    co_return hata(y.error());
  }

  auto gelen = co_await mesaj::merhaba_oku(kontrol.al);
  if (!gelen) co_return hata(gelen.error());
  if (const auto* k = std::get_if<K::Karar>(&gelen->mesaj)) co_return hata(red_metni(*k));
  const auto* host = std::get_if<K::Merhaba>(&gelen->mesaj);
  if (!host) co_return hata("beklenmeyen yanıt");
  if (sec.sunucu_anahtari && host->acik != *sec.sunucu_anahtari) {
    co_return hata("Karşı bilgisayarın anahtarı sunucudaki kayıtla uyuşmuyor; bağlantı kesildi");
  }
  ElSikismaSonucu s{*host, gelen->surum, hesapla && host->hesapla, false};
  const Bag bag = tasima::baglanti_bagi(baglanti);

  if (s.hesapla) {
    if (auto h = co_await hesap_yolu(kontrol, s, bag, g); !h) co_return hata(h.error());
    co_return s;
  }

  bool karar_geldi = false;
  auto sonuc = co_await sifre_degisimi(kontrol, bag, g, karar_geldi);
  if (sonuc) {
    s.kalici = *sonuc;
    co_return s;
  }
  if (!karar_geldi) {
    // The host follows a failed exchange with its refusal, which says more ("Şifre
    // yanlış", or how long attempts are locked). Bounded: a host that sends nothing
    // more must not hold the viewer.
    auto is = mesaj::oku<K>(kontrol.al);
    auto son = co_await asenkron::zaman_asimi(red_metni_bekleme, std::move(is));
    if (son && *son) {
      if (const auto* k = std::get_if<K::Karar>(&**son); k && k->neden) co_return hata(Hata{*k->neden});
    }
  }
  co_return hata(sonuc.error());
}

}  // namespace cekirdek::oturum::detay
