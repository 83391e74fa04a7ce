// Host start-up: identity, passwords, settings and policy, the endpoint, the
// discovery responder, the host server with the application's callbacks, and the
// registration with the rendezvous server.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdio>
#include <cerrno>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/dosya_yol.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sifre.hpp"
#include "cekirdek/tasima.hpp"
#include "cekirdek/yakalama.hpp"
#include "host/ayarlar.hpp"
#include "host/geri.hpp"
#include "host/host.hpp"
#include "host/kayit.hpp"
#include "pano/sistem_panosu.hpp"
#include "platform/x11.hpp"
#include "platform/x11_girdi.hpp"
#include "platform/x11_yakalama.hpp"
#include "temel/hizmet.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/sistem.hpp"

namespace pelovard::host {

namespace asio = boost::asio;
namespace oturum = cekirdek::oturum;
namespace asenkron = cekirdek::asenkron;
namespace fs = std::filesystem;

namespace {

// Any address outside the local network: connecting a UDP socket sends nothing, it
// only asks the routing table which local address would be used.
constexpr const char* dis_adres = "192.0.2.1";

std::optional<asio::ip::address> yol_adresi();

// Without a default route (a network with no way out, or none at all) the routing table
// names no address: then the first interface that is up with an IPv4 address outside
// loopback, which peers of that network reach.
std::optional<asio::ip::address> arayuz_adresi() {
  ifaddrs* liste = nullptr;
  if (::getifaddrs(&liste) != 0) return std::nullopt;
  std::optional<asio::ip::address> bulunan;
  for (const ifaddrs* a = liste; a && !bulunan; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    bulunan = asio::ip::address_v4(ntohl(v4->sin_addr.s_addr));
  }
  ::freeifaddrs(liste);
  return bulunan;
}

std::optional<asio::ip::address> yerel_adres() {
  if (auto a = yol_adresi()) return a;
  return arayuz_adresi();
}

std::optional<asio::ip::address> yol_adresi() {
  asio::io_context io;
  asio::ip::udp::socket s(io);
  boost::system::error_code e;
  s.open(asio::ip::udp::v4(), e);
  if (!e) s.bind({asio::ip::address_v4::any(), 0}, e);
  if (!e) s.connect({asio::ip::make_address(dis_adres), 80}, e);
  if (e) return std::nullopt;
  auto yerel = s.local_endpoint(e);
  if (e) return std::nullopt;
  return yerel.address();
}

std::optional<std::string> takma_ad_oku() {
  std::ifstream f(numara::takma_ad_dosyasi(), std::ios::binary);
  if (!f) return std::nullopt;
  std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::string k(kirp(s));
  if (k.empty()) return std::nullopt;
  return k;
}

}  // namespace

std::string port_hatasi(std::uint16_t port, const boost::system::error_code& e) {
  if (e == asio::error::address_in_use) {
    return fmt::format(
        "UDP {} portu kullanımda: bu bilgisayarda başka bir Pelo Vard host'u çalışıyor olabilir; onu kapatın ya da "
        "--port ile başka bir port seçin",
        port);
  }
  return fmt::format("UDP {} portu açılamadı ({})", port, cekirdek::sistem_hatasi(e));
}

namespace {

// How long a restarted host keeps trying for the port its predecessor may still hold.
constexpr int port_denemesi = 40;
constexpr auto port_deneme_arasi = std::chrono::milliseconds(250);

asio::awaitable<cekirdek::Sonuc<cekirdek::tasima::Uc>> uc_dene(std::uint16_t port) {
  auto ayar = cekirdek::tasima::sunucu_ayari(cekirdek::sabitler::alpn_oturum);
  if (!ayar) co_return cekirdek::hata(ayar.error());
  // Anyone may knock; only a viewer that proved the password gets more than a handshake.
  ayar->dogrulanmamis.emplace();
  // Bound here, so that a port in use is told as such, with what to do about it.
  asio::ip::udp::socket s(co_await asio::this_coro::executor);
  boost::system::error_code e;
  s.open(asio::ip::udp::v4(), e);
  if (!e) s.bind(cekirdek::tasima::Adres(asio::ip::address_v4::any(), port), e);
  if (e) co_return cekirdek::hata("{}", port_hatasi(port, e));
  co_return co_await cekirdek::tasima::uc_ac(std::move(s), std::move(*ayar), std::nullopt);
}

// The endpoint; after a restart the old process may still hold the port for a while.
asio::awaitable<cekirdek::Sonuc<cekirdek::tasima::Uc>> uc_ac(std::uint16_t port, bool devamli) {
  for (int deneme = 0;; ++deneme) {
    auto u = co_await uc_dene(port);
    if (u || !devamli || deneme >= port_denemesi) co_return std::move(u);
    co_await asenkron::uyu(port_deneme_arasi);
  }
}

}  // namespace

cekirdek::Sonuc<std::shared_ptr<void>> host_kilidi(const fs::path& kimlik_yolu, bool devamli) {
  const fs::path yol = kimlik_yolu.parent_path() / (kimlik_yolu.stem().string() + ".host-kilidi");
  const int fd = ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A data folder that takes no file cannot take the identity either; that error is told there.
  if (fd < 0) return std::shared_ptr<void>();
  for (int deneme = 0;; ++deneme) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      ::close(fd);
      return std::shared_ptr<void>();
    }
    if (!devamli || deneme >= port_denemesi) {
      ::close(fd);
      return cekirdek::hata("{}", host_calisiyor_metni);
    }
    std::this_thread::sleep_for(port_deneme_arasi);
  }
  struct Kilit {
    int fd;
    ~Kilit() { ::close(fd); }
  };
  return std::static_pointer_cast<void>(std::make_shared<Kilit>(fd));
}

HostPolitikasi host_politikasi(const HostSecenek& secenek, const ayarlar::Ayarlar& ayar,
                               const std::optional<MdmAyari>& mdm) {
  const bool hizli = secenek.hizli.has_value();
  HostPolitikasi p;
  // Files ride on the clipboard's channel: without it neither is offered.
  p.dosya = secenek.pano && ayar.dosya && (!mdm || mdm->dosya);
  p.pano = secenek.pano && ayar.pano && (!mdm || mdm->pano);
  p.her_onay = hizli || ayar.onay || (mdm && mdm->onay);
  p.bilet_onayi = !hizli;
  // A service is already elevated; quick support never is.
  p.yetki = !secenek.hizmet && !hizli && ayar.yetki_istenebilir;
  p.hesapla_sifresiz = !hizli && ayar.hesapla_sifresiz;
  if (!hizli && mdm && mdm->gozetimsiz) p.firma_bileti = mdm->firma_id;
  if (hizli) p.hizli_bileti = secenek.hizli->firma_id;
  p.yerel_ag = ayar.yerel_ag && !hizli;
  if (hizli && secenek.hizli->yalniz) {
    p.sifre_reddi = fmt::format("Bu bilgisayara yalnız {} destek ekibi bağlanabilir", secenek.hizli->ad);
  }
  if (ayar.sifre_omru_dk != 0) p.sifre_omru = std::chrono::minutes(ayar.sifre_omru_dk);
  return p;
}

namespace {

// The input applier: the test mode's printer, else XTest on the X display. Without the
// synthetic screen the host needs the display: said now rather than at the first viewer.
cekirdek::Sonuc<std::unique_ptr<cekirdek::girdi::GirdiUygulayici>> girdi_hazirla(bool sentetik, bool sinama) {
  if (!sentetik || !sinama) {
    auto d = platform::x11::ac();
    if (!d) {
      return cekirdek::hata("{} (ekransız çalıştırmak için --sentetik --sinama verin)",
                            platform::x11::ekran_yok_metni(d.error().mesaj));
    }
  }
  if (sinama) return std::make_unique<GunlukGirdi>();
  auto g = platform::x11::girdi_uygulayici();
  if (!g) return cekirdek::hata(g.error());
  return std::move(*g);
}

}  // namespace

cekirdek::Sonuc<HostBilgisi> baslat(asenkron::Calisma& ortam, const HostSecenek& secenek,
                                    const std::optional<Devam>& devam, asenkron::Gonderici<oturum::HostOlayi> olaylar,
                                    std::shared_ptr<asenkron::Bildirim> kes) {
  const bool hizli = secenek.hizli.has_value();
  const bool oturum_ornegi = !secenek.hizmet && hizmet::kurulu_mu();
  const numara::KimlikEki ek =
      hizli ? numara::KimlikEki::hizli : (oturum_ornegi ? numara::KimlikEki::oturum : numara::KimlikEki::yok);

  const fs::path kimlik_yolu =
      devam ? fs::path(devam->kimlik) : sistem::veri_klasoru() / numara::ekli_ad("kimlik.bin", ek);
  auto kimlik = kimlik_yukle(kimlik_yolu);
  if (!kimlik) return cekirdek::hata(kimlik.error());
  auto kilit = host_kilidi(kimlik_yolu, devam.has_value());
  if (!kilit) return cekirdek::hata(kilit.error());
  auto cihaz = std::make_shared<const cekirdek::kimlik::Kimlik>(std::move(*kimlik));
  const auto acik = cihaz->acik();

  const std::uint16_t port = devam ? devam->port : ((hizli || oturum_ornegi) ? std::uint16_t{0} : secenek.port);
  const bool sentetik = devam ? devam->sentetik : secenek.sentetik;
  const bool sinama = devam ? devam->sinama : secenek.sinama;

  auto girdi = girdi_hazirla(sentetik, sinama);
  if (!girdi) return cekirdek::hata(girdi.error());

  const auto ayar = ayarlar::oku();
  const auto politika = host_politikasi(secenek, ayar, mdm_ayari());

  auto numara = std::make_shared<std::atomic<std::uint32_t>>(
      numara::kayitli_numara(ek).value_or(cekirdek::kimlik::yerel_numara(acik)));
  auto takma = std::make_shared<cekirdek::kesif::TakmaAd>();
  takma->ad = takma_ad_oku();
  auto durum = std::make_shared<Hucre<SunucuDurumu>>();
  auto degisti = std::make_shared<asenkron::Bildirim>();
  if (secenek.sunucu) durum->yaz(std::pair(false, std::string("Sunucuya bağlanılıyor…")));
  auto gecici = std::make_shared<Hucre<std::string>>(
      devam ? devam->gecici : cekirdek::sifre::gecici_sifre_uzunlukta(ayar.sifre_uzunlugu));
  auto kalici = std::make_shared<Hucre<std::optional<std::string>>>(
      devam && devam->kalici ? devam->kalici : sistem::kalici_sifre_oku());
  const std::string ad = bilgisayar_adi();
  const auto adres = yerel_adres();
  const std::string guvenlik = cekirdek::kimlik::parmak_izi(acik);
  auto bagli = std::make_shared<Hucre<BagliIzleyici>>();
  auto aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
  auto onay = boru::OnayMerkezi::yeni(ortam.yurutucu());
  auto yerel_ag = std::make_shared<std::atomic<bool>>(ayar.yerel_ag);

  // The sessions write when they applied a key, the capturer reads it.
  auto girdi_ani = std::make_shared<cekirdek::GirdiAni>();
  std::unique_ptr<cekirdek::yakalama::Yakalayici> yakalayici;
  if (sentetik) {
    yakalayici = std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 1280, 720);
  } else {
    yakalayici = platform::x11::yakalayici(girdi_ani);
  }

  auto yonetici = yonetici_yeniden({kimlik_yolu, gecici, kalici, port, sinama, sentetik, secenek.arayuz});

  auto uc = ortam.calistir(uc_ac(port, devam.has_value()));
  if (!uc) return cekirdek::hata(uc.error());
  const std::uint16_t bagli_port = uc->yerel_adres().port() != 0 ? uc->yerel_adres().port() : port;

  auto gorevler = std::make_shared<asenkron::GorevGrubu>(ortam.yurutucu());
  gorevler->baslat([](std::string isim, std::shared_ptr<cekirdek::kesif::TakmaAd> t, std::uint32_t n, std::uint16_t p,
                      bool liste) -> asio::awaitable<void> {
    (void)co_await cekirdek::kesif::yanitla(n, p, std::move(isim), std::move(t), liste);
  }(ad, takma, numara->load(), bagli_port, politika.yerel_ag));
  auto bag_dustu = std::make_shared<asenkron::Bildirim>();

  oturum::HostAyari h;
  h.ad = ad;
  // The viewer sends letters as text when the layouts differ: it must know ours.
  h.duzen = platform::x11::duzen_kimligi();
  // And when it changes while the host runs, the viewer of the moment hears of it.
  h.guncel_duzen = std::make_shared<oturum::Hucre<std::string>>(h.duzen);
  h.duzen_degisti = std::make_shared<asenkron::Bildirim>();
  std::shared_ptr<platform::x11::DuzenIzleyici> duzen_izleyici = platform::x11::DuzenIzleyici::baslat(
      [hucre = h.guncel_duzen, bildirim = h.duzen_degisti](const std::string& d) {
        hucre->yaz(d);
        bildirim->bildir_biri();
      });
  if (politika.dosya) {
    // The received files go to this user's private folder, never to a shared one,
    // whichever instance runs.
    auto k = cekirdek::dosya::kisisel_klasor("PeloVard");
    if (k) h.alma_klasoru = *k;
  }
  h.sifre_reddi = politika.sifre_reddi;
  h.sifre_omru = politika.sifre_omru;
  h.paylasim_araligi = std::chrono::seconds(60);
  h.gecici_sifre = gecici;
  h.kalici_sifre = kalici;
  h.numara = numara;
  h.kimlik = cihaz;
  h.girdi_ani = girdi_ani;
  if (politika.yetki) h.yonetici_yeniden = yonetici;
  h.olaylar = std::move(olaylar);
  if (politika.pano) h.pano_kurucu = pano::kurucu();
  h.kes = std::move(kes);
  BiletDenetimi denetim;
  if (politika.firma_bileti) denetim = firma_bileti(*politika.firma_bileti, numara);
  if (politika.hesapla_sifresiz) denetim = birlesik_bilet(numara, kalici, acik, denetim, secenek.hizmet, bag_dustu);
  if (politika.hizli_bileti) denetim = hizli_bileti(*politika.hizli_bileti, numara);
  h.hesap_dogrula = denetim;
  h.aktarim = aktarim;
  if (politika.her_onay) h.onay_sor = onay_istegi(onay);
  h.erisim = erisim();
  h.sifre_uzunlugu = ayar.sifre_uzunlugu;
  if (politika.bilet_onayi) h.bilet_onayi_sor = onay_istegi(onay);
  if (politika.hesapla_sifresiz) {
    h.paylasim_izle = paylasim_izle(kalici, acik, secenek.hizmet, bag_dustu);
    h.uzak_bag_kaydet = uzak_bag_kaydet(kalici, acik);
  }
  h.azami_kbit = 8000;
  h.yonetici = false;
  h.hizmet_mi = secenek.hizmet;
  h.oturumdan_sonra_yenile = ayar.oturumdan_sonra_yenile;

  numara::numarayi_paylas(numara->load(), ek);
  gorevler->baslat(hesap_bagi_denetimi(kalici->oku(), bag_dustu));

  auto sunucu = oturum::HostSunucusu::yeni(std::move(h), std::move(yakalayici), std::move(*girdi));
  gorevler->baslat(oturum::HostSunucusu::dinle(sunucu, std::move(*uc)));
  if (secenek.sunucu) {
    gorevler->baslat(sunucu_kaydi(*secenek.sunucu, sunucu, durum, gercek_kayit_saati(), degisti, gorevler, ek));
  }

  HostBilgisi b;
  b.kimlik_eki = ek;
  b.ad = ad;
  b.guvenlik_kodu = guvenlik;
  b.gecici_sifre = gecici;
  b.kalici_sifre = kalici;
  b.numara_hucresi = numara;
  b.sunucu_durumu = durum;
  b.durum_degisti = degisti;
  b.takma_ad = takma;
  b.bagli = bagli;
  b.aktarim = aktarim;
  b.onay = onay;
  b.yerel_ag = yerel_ag;
  b.kalici_var = kalici;
  b.yerel_ag_yaniti = yerel_ag;
  b.numara = numara->load();
  b.port = bagli_port;
  b.duzen_izleyici = std::move(duzen_izleyici);
  b.kilit = std::move(*kilit);
  b.yetkili = false;
  b.sinama = sinama;
  b.adres = adres;
  b.gorevler = std::move(gorevler);
  return b;
}

asio::awaitable<bool> durdur(const HostBilgisi& bilgi) {
  if (!bilgi.gorevler) co_return true;
  bilgi.gorevler->hepsini_iptal();
  co_return co_await asenkron::zaman_asimi(durdurma_suresi, bilgi.gorevler->hepsini_bekle());
}

}  // namespace pelovard::host
