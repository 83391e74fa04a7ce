#include "goruntuleyici/surucu.hpp"

#include <fmt/format.h>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "cekirdek/dosya_yol.hpp"
#include "hesap/bilet.hpp"
#include "hesap/hesap.hpp"
#include "pano/pano.hpp"
#include "temel/kimlik.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/satir.hpp"

namespace pelovard {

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

bool kopma_yeniden_denenir(std::string_view hata_metni) {
  return hata_metni.find("kesildi") == std::string_view::npos && hata_metni.find("mesgul") == std::string_view::npos;
}

namespace {

Sonuc<void> duz(Sonuc<Sonuc<void>> r) {
  if (!r) return std::unexpected(r.error());
  return *r;
}

asio::awaitable<Sonuc<void>> oturum_gorevi(cekirdek::oturum::BaglanGirdileri g) {
  g.ad = gorunen_ad();  // read anew for every attempt
  co_return co_await cekirdek::oturum::baglan_calistir(std::move(g));
}

// One attempt's pumps, aborted together in the order input, command, upload, control.
struct Pompalar {
  asenkron::Gorev<void> girdi, yukleme, komut, kontrol;
  void iptal() {
    girdi.iptal();
    komut.iptal();
    yukleme.iptal();
    kontrol.iptal();
  }
};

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

asio::awaitable<void> surucu(SurucuGirdileri g, SurucuAyari a) {
  const auto ex = co_await asio::this_coro::executor;
  if (!a.cozucu) {
    a.cozucu = [](std::string h, std::optional<std::string> s) { return hedef_coz(std::move(h), std::move(s)); };
  }
  if (!a.bilet_al) {
    a.bilet_al = [](const cekirdek::kimlik::AcikAnahtar& acik, std::uint32_t numara) {
      return hesap::bilet_al(acik, numara);
    };
  }
  const auto olay = [&g](goruntuleyici::Olay o) { (void)g.vekil(std::move(o)); };
  const bool ip_hedef = ip_hedefi(g.hedef).has_value();
  // Received files wait in the per-user private folder, never in one that other users
  // of this computer share and could swap them in.
  const auto alma = cekirdek::dosya::kisisel_klasor("PeloVard");
  if (!alma) {
    olay(O::Bitti{fmt::format("{}: {}", surucu_metni::alma_klasoru, alma.error().mesaj)});
    co_return;
  }

  bool yeniden = false;
  unsigned sayac = 0;
  auto yonetici = std::make_shared<std::atomic<bool>>(false);
  // After an elevation the restarted host must be the one whose rights were raised.
  std::optional<cekirdek::kimlik::AcikAnahtar> yukseltilen;
  std::string bitis;

  for (;;) {
    auto hedef = g.hedef;
    auto sunucu = g.sunucu;
    auto cozum = co_await a.cozucu(std::move(hedef), std::move(sunucu));
    if (cozum && yukseltilen) {
      if (cozum->anahtar && *cozum->anahtar != *yukseltilen) {
        cozum = hata("{}", kimlik_degisti(g.hedef));
      } else {
        cozum->anahtar = yukseltilen;
      }
    }
    if (!cozum) {
      if (yeniden && sayac < a.deneme_siniri) {
        ++sayac;
        co_await asenkron::uyu(a.deneme_araligi);
        continue;
      }
      bitis = cozum.error().mesaj;
      break;
    }

    std::optional<std::pair<std::string, std::string>> bilet;
    if (cozum->numara) {
      auto is = [f = a.bilet_al, acik = g.kimlik->acik(), n = *cozum->numara] { return f(acik, n); };
      if (auto r = co_await asenkron::engelleyen(std::move(is)); r) bilet = std::move(*r);
    }
    auto secim = bilet_sec(cozum->anahtar, std::move(bilet));

    auto [girdi_g, girdi_a] = asenkron::kanal<Girdi>(256);
    auto [kontrol_g, kontrol_a] = asenkron::kanal<Kontrol>(8);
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

    cekirdek::oturum::BaglanSecenek sec;
    sec.alma_klasoru = alma->string();
    sec.bilet = std::move(secim.bilet);
    sec.teslim_klasoru = indirilenler().string();
    sec.numara = g.kendi_numara;
    sec.komutlar = std::move(kontrol_a);
    sec.olaylar = std::move(uygulama_g);
    if (a.pano) sec.pano_kurucu = std::make_shared<cekirdek::pano::PanoKurucu>(pano::kurucu());
    sec.uc = std::move(cozum->uc);
    sec.aktarim = g.aktarim;
    sec.dosya_istekleri = std::move(yukleme_a);
    sec.gecikme_ms = g.gecikme_ms;
    sec.canli = g.canli;
    sec.pencere_boyutu = goruntuleyici::EKRAN;
    sec.sunucu_anahtari = secim.anahtar;
    cekirdek::oturum::BaglanGirdileri bg{g.sifre,      std::string{},      g.duzen,
                                         cozum->adres, g.kimlik,           std::move(sec),
                                         g.kareler,    std::move(girdi_a), std::move(karsi_g)};
    auto oturum = asenkron::baslat(ex, oturum_gorevi(std::move(bg)));
    // A driver aborted from outside (the window has gone) aborts its session too, which
    // then closes its connection; left running, it would hold the host until a time-out.
    struct OturumBekcisi {
      const decltype(oturum)& g;
      ~OturumBekcisi() { g.iptal(); }
    } const oturum_bekcisi{oturum};

    std::optional<KarsiTaraf> karsi;
    if (yeniden) {
      auto al = karsi_a.al();
      auto is = asenkron::zaman_asimi(a.karsi_bekleme, std::move(al));
      auto r = co_await oturum_surerken(std::move(is), oturum);
      if (r) karsi = std::move(*r);
    } else {
      auto is = karsi_a.al();
      karsi = co_await oturum_surerken(std::move(is), oturum);
    }

    Sonuc<void> sonuc;
    if (!karsi) {
      if (yeniden) {
        // The aborted session closes its connection on its own while the next attempt
        // waits its turn.
        oturum.iptal();
        sonuc = hata("{}", surucu_metni::yeniden_olmadi);
      } else {
        auto is = oturum.bekle();
        sonuc = duz(co_await oturum_surerken(std::move(is), oturum));
      }
    } else {
      a.yaz(fmt::format("@baglandi {} {}\n", karsi->numara, tek_satir(karsi->ad)));
      if (karsi->kalici) a.yaz("@kalici\n");
      if (!ip_hedef) sabitle(g.hedef, karsi->acik);
      // Before the window hears of it, so that no older reading says otherwise.
      if (g.canli) g.canli->store(true);
      olay(O::Baglandi{karsi->numara, karsi->ad, karsi->duzen, karsi->hizmet_mi});
      olay(O::Yol{cozum->yol});
      a.yaz(fmt::format("@yol {}\n", cozum->yol));
      olay(O::Hazir{true});
      yeniden = false;
      sayac = 0;
      auto is = oturum.bekle();
      sonuc = duz(co_await oturum_surerken(std::move(is), oturum));
    }
    pompalar.iptal();

    if (yetki_verildi->load()) {
      if (karsi) yukseltilen = karsi->acik;
      olay(O::Durum{std::string(surucu_metni::yonetici), false});
      yeniden = true;
      co_await asenkron::uyu(a.yonetici_gecikmesi);
      continue;
    }
    if (!yeniden && karsi && yonetici->load() && !sonuc && kopma_yeniden_denenir(sonuc.error().mesaj)) {
      olay(O::Durum{std::string(surucu_metni::koptu), false});
      yeniden = true;
      sayac = 0;
      co_await asenkron::uyu(a.kopma_gecikmesi);
      continue;
    }
    if (yeniden) {
      ++sayac;
      if (sayac < a.deneme_siniri) {
        co_await asenkron::uyu(a.deneme_araligi);
        continue;
      }
    }
    bitis = sonuc ? std::string(surucu_metni::kapatildi) : sonuc.error().mesaj;
    break;
  }
  olay(O::Bitti{std::move(bitis)});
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
  (void)vekil(O::Bitti{fmt::format("{}: {}", surucu_metni::beklenmeyen, metin)});
}

}  // namespace pelovard
