// The quick-support window's start: the runtime, the in-process host with the
// company's quick-support data, the two forwarders and the logo texture.
#include "hizli/pencere.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <thread>

#include "arayuz/kit/tema.hpp"
#include "arayuz/pencereler/pencereler.hpp"
#include "host/onay.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"

namespace pelovard::hizli {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;

namespace {

// How long a closing window waits for its host's sessions to end.
constexpr std::chrono::milliseconds kapanis_suresi{1000};

// Approval prompts of the host's centre as window messages. The centre calls the
// subscription's wake-up on the asker's thread; this task takes what arrived.
asio::awaitable<void> onay_aktarici(std::shared_ptr<host::boru::Abone> abone, std::shared_ptr<asenkron::Bildirim> geldi,
                                    asenkron::Gonderici<Mesaj> gonderen, std::shared_ptr<arayuz::Yenileyici> yenile) {
  for (;;) {
    while (auto istem = abone->dene_al()) {
      const auto& [id, ad, numara] = *istem;
      Mesaj m;
      if (numara == host::boru::geri_cek_numarasi) {
        m.icerik = Mesaj::OnayGeriAlindi{id};
      } else {
        m.icerik = Mesaj::OnayIstegi{arayuz::pencereler::istek_metni(ad, numara), id};
      }
      (void)gonderen.dene(std::move(m));  // the window may be gone
      yenile->iste();
    }
    co_await geldi->bekle();
  }
}

// Host events wake the window, which reads the host's cells afresh every frame. The
// host announces its viewer only as events, so the connected-viewer cell the window
// reads is kept here.
asio::awaitable<void> olay_aktarici(asenkron::Alici<HostOlayi> olaylar,
                                    std::shared_ptr<host::Hucre<host::BagliIzleyici>> bagli,
                                    std::shared_ptr<arayuz::Yenileyici> yenile) {
  for (;;) {
    auto o = co_await olaylar.al();
    if (!o) co_return;
    if (bagli) {
      if (const auto* b = std::get_if<HostOlayi::Baglandi>(&*o)) {
        bagli->yaz(std::pair(b->ad, b->numara));
      } else if (std::holds_alternative<HostOlayi::Bitti>(*o)) {
        bagli->yaz(std::nullopt);
      }
    }
    yenile->iste();
  }
}

}  // namespace

Pencere::Pencere(HizliBilgi b, asenkron::Alici<Mesaj> m) : mesajlar(std::move(m)), bilgi(std::move(b)) {
  goruntu_yolu = sistem::ortam("PELOVARD_GORUNTU");
}

Pencere::~Pencere() {
  if (abone_) abone_->uyandirici(nullptr);
  if (calistirici && host) {
    // The customer closed the window: the technician's session ends as with
    // "Bağlantıyı kes", with the host's goodbye, so the viewer says at once that this
    // side ended it rather than waiting for a network that went quiet. Bounded: a
    // session that does not go in time is dropped with the runtime.
    const auto son = std::chrono::steady_clock::now() + kapanis_suresi;
    if (host->bagli->oku()) {
      kes->bildir_hepsi();
      while (host->bagli->oku() && std::chrono::steady_clock::now() < son)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto bitti = asio::co_spawn(calistirici->yurutucu(), host::durdur(*host), asio::use_future);
    (void)bitti.wait_until(son);
  }
  if (calistirici) calistirici->durdur();
}

cekirdek::Sonuc<std::unique_ptr<Pencere>> Pencere::yeni(arayuz::Kit& kit, HizliBilgi bilgi) {
  arayuz::tema::destek_baslangici(kit);
  std::unique_ptr<asenkron::Calisma> ortam;
  try {
    ortam = std::make_unique<asenkron::Calisma>(asenkron::oturum_is_parcacigi);
  } catch (const std::exception& e) {
    return cekirdek::hata("{}", e.what());
  }
  auto [mesaj_gonderen, mesaj_alan] = asenkron::sinirsiz_kanal<Mesaj>();
  auto [olay_gonderen, olay_alan] = asenkron::sinirsiz_kanal<HostOlayi>();
  auto p = std::make_unique<Pencere>(std::move(bilgi), std::move(mesaj_alan));
  p->calistirici = std::move(ortam);
  auto* calisma = p->calistirici.get();
  const auto yenile = kit.yenileyici();

  host::HostSecenek secenek;
  secenek.sunucu = numara::sunucu_secimi({});
  // The quick-support ticket names the company's code.
  secenek.hizli = host::HizliHost{p->bilgi.kod, p->bilgi.kod, p->bilgi.ad, p->bilgi.yalniz_firma};
  secenek.port = 0;
  secenek.sinama = false;
  secenek.sentetik = sistem::ortam("PELOVARD_SENTETIK").has_value();
  secenek.pano = true;
  secenek.arayuz = true;
  secenek.hizmet = false;
  if (auto h = host::baslat(*calisma, secenek, std::nullopt, std::move(olay_gonderen), p->kes)) {
    p->host = std::move(*h);
    auto& merkez = *p->host->onay;
    merkez.arayuz_sayisi.fetch_add(1);
    p->abone_ = merkez.yayin();
    auto geldi = std::make_shared<asenkron::Bildirim>();
    p->abone_->uyandirici([geldi] { geldi->bildir_biri(); });
    asio::co_spawn(calisma->yurutucu(), onay_aktarici(p->abone_, geldi, std::move(mesaj_gonderen), yenile),
                   asio::detached);
  } else {
    p->host_hatasi = h.error().mesaj;
  }
  auto bagli = p->host ? p->host->bagli : nullptr;
  asio::co_spawn(calisma->yurutucu(), olay_aktarici(std::move(olay_alan), std::move(bagli), yenile), asio::detached);

  if (p->bilgi.logo) p->logo_dokusu = kit.doku("logo", *p->bilgi.logo, true);
  return p;
}

cekirdek::Sonuc<void> calistir(HizliBilgi bilgi) {
  // The title bar shows the company's name as text, never as control characters.
  const std::string ad = gorunur_metin(bilgi.ad);
  return arayuz::pencere::destek_penceresini_calistir(
      ad,
      [b = std::move(bilgi)](arayuz::Kit& kit) mutable -> cekirdek::Sonuc<std::unique_ptr<arayuz::pencere::Uygulama>> {
        auto p = Pencere::yeni(kit, std::move(b));
        if (!p) return std::unexpected(p.error());
        return std::unique_ptr<arayuz::pencere::Uygulama>(std::move(*p));
      });
}

}  // namespace pelovard::hizli
