#include "goruntuleyici/surucu.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "cekirdek/dosya_yol.hpp"
#include "hesap/bilet.hpp"
#include "hesap/hesap.hpp"
#include "hesap/izleyici_kurulumu.hpp"
#include "pano/sistem_panosu.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/satir.hpp"

namespace pelovard::goruntuleyici {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::hata;
using cekirdek::Sonuc;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::Kontrol;
using cekirdek::oturum::KarsiTaraf;
using O = goruntuleyici::OlayTurleri;

BiletSecimi bilet_sec(std::optional<cekirdek::kimlik::AcikAnahtar> beklenen,
                      std::optional<std::pair<std::string, std::string>> bilet) {
  BiletSecimi s{std::nullopt, beklenen};
  if (!bilet) return s;
  if (!s.anahtar) {
    // A personal ticket names the computer's key; a company ticket does not.
    auto b = hesap::bilet_oku(bilet->first);
    if (b && b->hedef_acik) s.anahtar = kodlama::hex_coz_sabit<32>(*b->hedef_acik);
    if (!s.anahtar) return s;
  }
  s.bilet = cekirdek::oturum::Bilet{std::move(bilet->first), std::move(bilet->second)};
  return s;
}

bool kopma_yeniden_denenir(const cekirdek::Hata& h) {
  using S = cekirdek::OturumSonu;
  return h.son != S::KarsiKesti && h.son != S::PaylasimKaldirildi && h.son != S::Mesgul && h.son != S::GecersizVeri;
}

namespace {

constexpr std::pair<cekirdek::OturumSonu, std::string_view> son_adlari[] = {
    {cekirdek::OturumSonu::KarsiKesti, "KarsiKesti"},
    {cekirdek::OturumSonu::PaylasimKaldirildi, "PaylasimKaldirildi"},
    {cekirdek::OturumSonu::Mesgul, "Mesgul"},
    {cekirdek::OturumSonu::SifreYanlis, "SifreYanlis"},
    {cekirdek::OturumSonu::SifreGerekli, "SifreGerekli"},
    {cekirdek::OturumSonu::HesapReddedildi, "HesapReddedildi"},
};
constexpr std::string_view son_oneki = "@son ";

}  // namespace

std::optional<std::string> son_satiri(cekirdek::OturumSonu son) {
  for (const auto& [tur, ad] : son_adlari) {
    if (tur == son) return fmt::format("{}{}\n", son_oneki, ad);
  }
  return std::nullopt;
}

std::optional<cekirdek::OturumSonu> son_satirindan(std::string_view satir) {
  if (!satir.starts_with(son_oneki)) return std::nullopt;
  satir.remove_prefix(son_oneki.size());
  for (const auto& [tur, ad] : son_adlari) {
    if (ad == satir) return tur;
  }
  return std::nullopt;
}

namespace surucu_kurali {

Karar sonraki(Durum durum, const Deneme& d, unsigned deneme_siniri) {
  const auto bitir = [&d] {
    return Karar{Adim::Bitir, {}, d.hata ? d.hata->mesaj : std::string(surucu_metni::kapatildi)};
  };
  // Another computer answers where the one of the session is expected: never again.
  if (d.hata && d.hata->son == cekirdek::OturumSonu::AnahtarDegisti) return bitir();
  if (d.son == Son::Cozulemedi) {
    if (durum.yeniden && durum.sayac < deneme_siniri) return Karar{Adim::Tekrar, {true, durum.sayac + 1}, {}};
    return bitir();
  }
  // A host that accepted ends the reconnection that reached it.
  if (d.son == Son::Bitti) durum = {};
  // The viewer said goodbye itself: nothing to reconnect.
  if (d.veda) return bitir();
  // The counter goes on: an elevation is no new reconnection.
  if (d.yukseltildi) return Karar{Adim::Yukselt, {true, durum.sayac}, {}};
  if (d.son == Son::Bitti && d.hata && kopma_yeniden_denenir(*d.hata)) return Karar{Adim::Kopma, {true, 0}, {}};
  // A refused password is final while reconnecting too: the host may have renewed it,
  // and each further try would count against its limit. (A busy host may still hold
  // the dropped session until its own time-out: that is tried again.)
  if (d.hata && d.hata->son == cekirdek::OturumSonu::SifreYanlis) return bitir();
  if (durum.yeniden && durum.sayac + 1 < deneme_siniri) return Karar{Adim::Tekrar, {true, durum.sayac + 1}, {}};
  return bitir();
}

}  // namespace surucu_kurali

namespace {

namespace kural = surucu_kurali;

Sonuc<void> duz(Sonuc<Sonuc<void>> r) {
  if (!r) return hata(r.error());
  return *r;
}

// One attempt's pumps, aborted together in the order input, command, upload, control.
struct Pompalar {
  asenkron::Gorev<void> girdi, yukleme, komut, kontrol, veda;
  void iptal() {
    girdi.iptal();
    komut.iptal();
    veda.iptal();
    yukleme.iptal();
    kontrol.iptal();
  }
};

// Passes the commands on to the session, noting the window's goodbye: a session that
// the viewer itself ended is never called again.
asio::awaitable<void> veda_izi(asenkron::Alici<Kontrol> gelen, asenkron::Gonderici<Kontrol> giden,
                               std::shared_ptr<std::atomic<bool>> veda) {
  for (;;) {
    auto k = co_await gelen.al();
    if (!k) co_return;
    if (std::holds_alternative<cekirdek::mesaj::KontrolTurleri::Bitir>(*k)) veda->store(true);
    if (!co_await giden.gonder(std::move(*k))) co_return;
  }
}

using OturumGorevi = asenkron::Gorev<Sonuc<void>>;

// How long an aborted driver gives its session to close its connection; the process
// stops its runtime within 1 s of aborting the driver anyway.
constexpr auto oturum_kapanis_siniri = std::chrono::milliseconds(900);

// Awaits `is` while `oturum` runs. When the driver itself is aborted meanwhile (the
// window has gone), the session is aborted and awaited before the abort goes on:
// once the driver has ended, the session's connection is closed, and the host is
// free at once instead of after its idle time-out.
template <class T>
asio::awaitable<T> oturum_surerken(asio::awaitable<T> is, OturumGorevi& oturum) {
  std::exception_ptr iptal;
  try {
    co_return co_await std::move(is);
  } catch (...) {
    iptal = std::current_exception();
  }
  co_await asio::this_coro::reset_cancellation_state();
  oturum.iptal();
  auto bekle = oturum.bekle();
  (void)co_await asenkron::zaman_asimi(oturum_kapanis_siniri, std::move(bekle));
  std::rethrow_exception(iptal);
}

}  // namespace

namespace {

// What outlives one attempt: the driver's inputs and what it learnt of the host.
struct Surucu {
  SurucuGirdileri& g;
  SurucuAyari& a;
  boost::asio::any_io_executor ex;
  std::filesystem::path alma;
  bool ip_hedef = false;
  // Set by the control pump whenever the host reports its level.
  std::shared_ptr<std::atomic<bool>> yonetici = std::make_shared<std::atomic<bool>>(false);
  // The key of the host whose session ran last: every reconnection (after a drop or an
  // elevation, whatever the target) must reach that computer again.
  std::optional<cekirdek::kimlik::AcikAnahtar> oturum_anahtari;

  void olay(goruntuleyici::Olay o) const { (void)g.vekil(std::move(o)); }

  cekirdek::oturum::BaglanGirdileri oturum_girdileri(CozulenHedef& cozum, BiletSecimi secim,
                                                     asenkron::Alici<cekirdek::mesaj::Kontrol> komutlar,
                                                     asenkron::Gonderici<cekirdek::mesaj::Kontrol> olaylar,
                                                     asenkron::Alici<goruntuleyici::YuklemeIstegi> yuklemeler,
                                                     asenkron::Alici<Girdi> girdi,
                                                     asenkron::TekGonderici<KarsiTaraf> karsi) const {
    cekirdek::oturum::BaglanSecenek sec;
    sec.alma_klasoru = alma.string();
    sec.bilet = std::move(secim.bilet);
    sec.teslim_klasoru = indirilenler().string();
    sec.numara = g.kendi_numara;
    sec.komutlar = std::move(komutlar);
    sec.olaylar = std::move(olaylar);
    if (a.pano) sec.pano_kurucu = std::make_shared<cekirdek::pano::PanoKurucu>(pano::kurucu());
    sec.uc = std::move(cozum.uc);
    sec.aktarim = g.aktarim;
    sec.dosya_istekleri = std::move(yuklemeler);
    sec.gecikme_ms = g.gecikme_ms;
    sec.canli = g.canli;
    sec.pencere_boyutu = goruntuleyici::EKRAN;
    sec.sunucu_anahtari = secim.anahtar;
    return hesap::izleyici_girdileri(g.sifre, g.duzen, cozum.adres, g.kimlik, std::move(sec), g.kareler,
                                     std::move(girdi), std::move(karsi));
  }

  // Resolves the target, checked against the key of the session that ran last.
  asio::awaitable<Sonuc<CozulenHedef>> coz() {
    auto cozum = co_await a.cozucu(g.hedef, g.sunucu);
    if (cozum && oturum_anahtari) {
      if (cozum->anahtar && *cozum->anahtar != *oturum_anahtari) co_return hata(anahtar_degisti());
      cozum->anahtar = oturum_anahtari;
    }
    co_return cozum;
  }

  cekirdek::Hata anahtar_degisti() const {
    return cekirdek::Hata{kimlik_degisti(g.hedef), cekirdek::OturumSonu::AnahtarDegisti};
  }

  // The host has accepted: the parent and the window hear of it.
  void kabul_edildi(const KarsiTaraf& karsi, const CozulenHedef& cozum) const {
    a.yaz(fmt::format("@baglandi {} {}\n", karsi.numara, tek_satir(karsi.ad)));
    if (karsi.kalici) a.yaz("@kalici\n");
    if (!ip_hedef) sabitle(g.hedef, karsi.acik);
    // Before the window hears of it, so that no older reading says otherwise.
    if (g.canli) g.canli->store(true);
    olay(O::Baglandi{karsi.numara, karsi.ad, karsi.duzen, karsi.hizmet_mi});
    olay(O::Yol{cozum.yol});
    a.yaz(fmt::format("@yol {}\n", cozum.yol));
    olay(O::Hazir{true});
  }

  // One attempt, from resolution to the session's end; `yeniden` bounds the wait for
  // the host's answer, as a restarting host may never come back.
  asio::awaitable<kural::Deneme> dene(bool yeniden) {
    const kural::Deneme sifresiz{kural::Son::KarsiYok, false, yonetici->load(), cekirdek::oturum::sifre_gerekli_hatasi()};
    // Without a password only an account ticket could be offered, and an address has none.
    if (g.sifre.empty() && ip_hedef) co_return sifresiz;
    auto cozum = co_await coz();
    if (!cozum) co_return kural::Deneme{kural::Son::Cozulemedi, false, yonetici->load(), cozum.error()};

    // A password given is the one meant: the account is asked only when there is none,
    // else a host that refuses the ticket would never see the password.
    std::optional<std::pair<std::string, std::string>> bilet;
    if (g.sifre.empty() && cozum->numara) {
      auto is = [f = a.bilet_al, acik = g.kimlik->acik(), n = *cozum->numara] { return f(acik, n); };
      if (auto r = co_await asenkron::engelleyen(std::move(is)); r) bilet = std::move(*r);
    }
    auto secim = bilet_sec(cozum->anahtar, std::move(bilet));
    if (g.sifre.empty() && !secim.bilet) co_return sifresiz;

    auto [girdi_g, girdi_a] = asenkron::kanal<Girdi>(256);
    auto [kontrol_g, ara_a] = asenkron::kanal<Kontrol>(8);
    auto [ara_g, kontrol_a] = asenkron::kanal<Kontrol>(8);
    auto veda = std::make_shared<std::atomic<bool>>(false);
    auto [uygulama_g, uygulama_a] = asenkron::sinirsiz_kanal<Kontrol>();
    auto [yukleme_g, yukleme_a] = asenkron::sinirsiz_kanal<goruntuleyici::YuklemeIstegi>();
    auto [karsi_g, karsi_a] = asenkron::tek<KarsiTaraf>();
    auto yetki_verildi = std::make_shared<std::atomic<bool>>(false);

    Pompalar pompalar;
    pompalar.girdi = asenkron::baslat(ex, pompa::girdi_pompasi(g.girdiler, std::move(girdi_g)));
    pompalar.yukleme = asenkron::baslat(ex, pompa::yukleme_pompasi(g.yuklemeler, std::move(yukleme_g)));
    pompalar.komut =
        asenkron::baslat(ex, pompa::komut_pompasi(g.komutlar, g.aktarim, g.yukleme_gonder, std::move(kontrol_g)));
    pompalar.kontrol =
        asenkron::baslat(ex, pompa::kontrol_pompasi(g.vekil, std::move(uygulama_a), yetki_verildi, yonetici));
    pompalar.veda = asenkron::baslat(ex, veda_izi(std::move(ara_a), std::move(ara_g), veda));

    auto bg = oturum_girdileri(*cozum, std::move(secim), std::move(kontrol_a),
                               std::move(uygulama_g), std::move(yukleme_a), std::move(girdi_a), std::move(karsi_g));
    auto oturum = asenkron::baslat(ex, cekirdek::oturum::baglan_calistir(std::move(bg)));
    // A driver aborted from outside (the window has gone) aborts its session too, which
    // then closes its connection; left running, it would hold the host until a time-out.
    struct OturumBekcisi {
      const decltype(oturum)& g;
      ~OturumBekcisi() { g.iptal(); }
    } const oturum_bekcisi{oturum};

    std::optional<KarsiTaraf> karsi;
    // On a reconnection: whether the session ended by itself before its wait ran out
    // (its own words then say why).
    bool erken_bitti = false;
    if (yeniden) {
      const auto bas = std::chrono::steady_clock::now();
      auto al = karsi_a.al();
      auto is = asenkron::zaman_asimi(a.karsi_bekleme, std::move(al));
      auto r = co_await oturum_surerken(std::move(is), oturum);
      if (r && *r) karsi = std::move(*r);
      erken_bitti = !karsi && std::chrono::steady_clock::now() - bas < a.karsi_bekleme;
    } else {
      auto is = karsi_a.al();
      karsi = co_await oturum_surerken(std::move(is), oturum);
    }

    Sonuc<void> sonuc;
    if (!karsi && yeniden && erken_bitti) {
      auto is = oturum.bekle();
      auto r = duz(co_await oturum_surerken(std::move(is), oturum));
      sonuc = r ? hata("{}", surucu_metni::yeniden_olmadi)
                : hata(cekirdek::Hata{fmt::format("{}: {}", surucu_metni::yeniden_olmadi, r.error().mesaj), r.error().son});
    } else if (!karsi && yeniden) {
      // The aborted session closes its connection on its own while the next attempt
      // waits its turn.
      oturum.iptal();
      sonuc = hata("{}", surucu_metni::yeniden_olmadi);
    } else {
      if (karsi) kabul_edildi(*karsi, *cozum);
      auto is = oturum.bekle();
      sonuc = duz(co_await oturum_surerken(std::move(is), oturum));
    }
    pompalar.iptal();

    if (karsi) oturum_anahtari = karsi->acik;
    if (!sonuc && sonuc.error().son == cekirdek::OturumSonu::AnahtarDegisti && oturum_anahtari)
      sonuc = hata(anahtar_degisti());
    kural::Deneme d{karsi ? kural::Son::Bitti : kural::Son::KarsiYok, yetki_verildi->load(), yonetici->load(), {},
                    veda->load()};
    if (!sonuc) d.hata = std::move(sonuc.error());
    co_return d;
  }
};

asio::awaitable<void> surucu(SurucuGirdileri g, SurucuAyari a) {
  if (!a.cozucu) {
    a.cozucu = [](std::string h, std::optional<std::string> s) { return hedef_coz(std::move(h), std::move(s)); };
  }
  if (!a.bilet_al) {
    a.bilet_al = [](const cekirdek::kimlik::AcikAnahtar& acik, std::uint32_t numara) {
      return hesap::bilet_al(acik, numara);
    };
  }
  // Received files wait in the per-user private folder, never in one that other users
  // of this computer share and could swap them in.
  const auto alma = cekirdek::dosya::kisisel_klasor("PeloVard");
  if (!alma) {
    (void)g.vekil(O::Bitti{fmt::format("{}: {}", surucu_metni::alma_klasoru, alma.error().mesaj), true});
    co_return;
  }
  // The executor is named first: g++ 12 mishandles an aggregate built around a co_await.
  const auto ex = co_await asio::this_coro::executor;
  Surucu s{g, a, ex, *alma, ip_hedefi(g.hedef).has_value()};

  kural::Durum durum;
  for (;;) {
    const auto bas = std::chrono::steady_clock::now();
    const auto deneme = co_await s.dene(durum.yeniden);
    auto karar = kural::sonraki(durum, deneme, a.deneme_siniri);
    durum = karar.durum;
    switch (karar.adim) {
      case kural::Adim::Yukselt:
        s.olay(O::Durum{std::string(surucu_metni::yonetici), false});
        co_await asenkron::uyu(a.yonetici_gecikmesi);
        break;
      case kural::Adim::Kopma:
        s.olay(O::Durum{std::string(deneme.yonetici ? surucu_metni::koptu : surucu_metni::ag_koptu), false});
        co_await asenkron::uyu(a.kopma_gecikmesi);
        break;
      case kural::Adim::Tekrar: {
        // A failed attempt takes the whole turn of one (its wait for the host, then the
        // pause): attempts that a dead network refuses at once would otherwise spend all
        // of them in a few seconds, long before a network that failed for a while is back.
        const cekirdek::Sure gecen = std::chrono::steady_clock::now() - bas;
        co_await asenkron::uyu(std::max<cekirdek::Sure>(a.deneme_araligi, a.karsi_bekleme + a.deneme_araligi - gecen));
        break;
      }
      case kural::Adim::Bitir:
        if (deneme.hata) {
          if (auto satir = son_satiri(deneme.hata->son)) a.yaz(*satir);
        }
        s.olay(O::Bitti{std::move(karar.metin), deneme.hata.has_value()});
        co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> baglanti_surucusu(SurucuGirdileri g, SurucuAyari a) {
  // Whatever fails below, the window hears of it and closes instead of waiting.
  const auto vekil = g.vekil;
  std::string metin;
  try {
    co_await surucu(std::move(g), std::move(a));
    co_return;
  } catch (const boost::system::system_error& e) {
    // The window has gone and aborted the driver.
    if (e.code() == asio::error::operation_aborted || e.code() == asio::experimental::error::channel_cancelled) throw;
    metin = e.what();
  } catch (const std::exception& e) {
    metin = e.what();
  }
  (void)vekil(O::Bitti{fmt::format("{}: {}", surucu_metni::beklenmeyen, metin), true});
}

}  // namespace pelovard::goruntuleyici
