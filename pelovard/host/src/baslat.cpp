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

// Quick support and a session instance beside an installed service keep files of their own.
numara::KimlikEki kimlik_eki_sec(const HostSecenek& secenek) {
  const bool oturum_ornegi = !secenek.hizmet && hizmet::kurulu_mu();
  if (secenek.hizli) return numara::KimlikEki::hizli;
  return oturum_ornegi ? numara::KimlikEki::oturum : numara::KimlikEki::yok;
}

// The cells the host server shares with the windows, and this computer's name, address
// and security code; the rest of the record is filled as the host starts.
HostBilgisi ortak_hucreler(asenkron::Calisma& ortam, const HostSecenek& secenek, const std::optional<Devam>& devam,
                           const ayarlar::Ayarlar& ayar, numara::KimlikEki ek, const Acik& acik) {
  HostBilgisi b;
  b.kimlik_eki = ek;
  b.numara_hucresi = std::make_shared<std::atomic<std::uint32_t>>(
      numara::kayitli_numara(ek).value_or(cekirdek::kimlik::yerel_numara(acik)));
  b.takma_ad = std::make_shared<cekirdek::kesif::TakmaAd>();
  b.takma_ad->ad = takma_ad_oku();
  b.sunucu_durumu = std::make_shared<Hucre<SunucuDurumu>>();
  b.durum_degisti = std::make_shared<asenkron::Bildirim>();
  if (secenek.sunucu) b.sunucu_durumu->yaz(std::pair(false, std::string("Sunucuya bağlanılıyor…")));
  b.gecici_sifre = std::make_shared<Hucre<std::string>>(
      devam ? devam->gecici : cekirdek::sifre::gecici_sifre_uzunlukta(ayar.sifre_uzunlugu));
  b.kalici_sifre = std::make_shared<Hucre<std::optional<std::string>>>(
      devam && devam->kalici ? devam->kalici : sistem::kalici_sifre_oku());
  b.ad = bilgisayar_adi();
  b.adres = yerel_adres();
  b.guvenlik_kodu = cekirdek::kimlik::parmak_izi(acik);
  b.bagli = std::make_shared<Hucre<BagliIzleyici>>();
  b.aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
  b.onay = boru::OnayMerkezi::yeni(ortam.yurutucu());
  b.yerel_ag = std::make_shared<std::atomic<bool>>(ayar.yerel_ag);
  b.kalici_var = b.kalici_sifre;
  b.yerel_ag_yaniti = b.yerel_ag;
  b.yetkili = false;
  return b;
}

std::unique_ptr<cekirdek::yakalama::Yakalayici> yakalayici_hazirla(bool sentetik,
                                                                   std::shared_ptr<cekirdek::GirdiAni> girdi_ani) {
  if (sentetik) return std::make_unique<cekirdek::yakalama::SentetikKaynak>(1, 0, 1280, 720);
  return platform::x11::yakalayici(std::move(girdi_ani));
}

// Answers the local network's discovery queries for this host until the task group ends.
void kesfe_yanitla(asenkron::GorevGrubu& gorevler, const HostBilgisi& b, std::uint16_t port, bool listele) {
  gorevler.baslat([](std::string isim, std::shared_ptr<cekirdek::kesif::TakmaAd> t, std::uint32_t n, std::uint16_t p,
                     bool liste) -> asio::awaitable<void> {
    (void)co_await cekirdek::kesif::yanitla(n, p, std::move(isim), std::move(t), liste);
  }(b.ad, b.takma_ad, b.numara_hucresi->load(), port, listele));
}

// The viewer sends letters as text when the layouts differ: it must know ours, and when
// it changes while the host runs, the viewer of the moment hears of it. The watcher
// lives as long as the returned pointer.
std::shared_ptr<platform::x11::DuzenIzleyici> duzeni_izle(oturum::HostAyari& h) {
  h.duzen = platform::x11::duzen_kimligi();
  h.guncel_duzen = std::make_shared<oturum::Hucre<std::string>>(h.duzen);
  h.duzen_degisti = std::make_shared<asenkron::Bildirim>();
  return platform::x11::DuzenIzleyici::baslat(
      [hucre = h.guncel_duzen, bildirim = h.duzen_degisti](const std::string& d) {
        hucre->yaz(d);
        bildirim->bildir_biri();
      });
}

// Who may connect with a ticket instead of the password; the later rules win.
BiletDenetimi bilet_denetimi(const HostPolitikasi& politika, const HostSecenek& secenek, const HostBilgisi& b,
                             const Acik& acik, const BagDustu& bag_dustu) {
  BiletDenetimi denetim;
  if (politika.firma_bileti) denetim = firma_bileti(*politika.firma_bileti, b.numara_hucresi);
  if (politika.hesapla_sifresiz) {
    denetim = birlesik_bilet(b.numara_hucresi, b.kalici_sifre, acik, denetim, secenek.hizmet, bag_dustu);
  }
  if (politika.hizli_bileti) denetim = hizli_bileti(*politika.hizli_bileti, b.numara_hucresi);
  return denetim;
}

// The rest of the host server's settings: the shared cells of `b`, what the policy
// allows, and the callbacks that decide tickets and approvals.
void host_ayarini_doldur(oturum::HostAyari& h, const HostBilgisi& b, const HostSecenek& secenek,
                         const HostPolitikasi& politika, const ayarlar::Ayarlar& ayar,
                         std::function<oturum::MetinSonucu()> yonetici, const BagDustu& bag_dustu) {
  const Acik& acik = h.kimlik->acik();
  if (politika.dosya) {
    // The received files go to this user's private folder, never to a shared one,
    // whichever instance runs.
    auto k = cekirdek::dosya::kisisel_klasor("PeloVard");
    if (k) h.alma_klasoru = *k;
  }
  h.sifre_reddi = politika.sifre_reddi;
  h.sifre_omru = politika.sifre_omru;
  h.paylasim_araligi = std::chrono::seconds(60);
  h.gecici_sifre = b.gecici_sifre;
  h.kalici_sifre = b.kalici_sifre;
  h.numara = b.numara_hucresi;
  if (politika.yetki) h.yonetici_yeniden = std::move(yonetici);
  if (politika.pano) h.pano_kurucu = pano::kurucu();
  h.hesap_dogrula = bilet_denetimi(politika, secenek, b, acik, bag_dustu);
  h.aktarim = b.aktarim;
  if (politika.her_onay) h.onay_sor = onay_istegi(b.onay);
  h.erisim = erisim();
  h.sifre_uzunlugu = ayar.sifre_uzunlugu;
  if (politika.bilet_onayi) h.bilet_onayi_sor = onay_istegi(b.onay);
  if (politika.hesapla_sifresiz) {
    h.paylasim_izle = paylasim_izle(b.kalici_sifre, acik, secenek.hizmet, bag_dustu);
    h.uzak_bag_kaydet = uzak_bag_kaydet(b.kalici_sifre, acik);
  }
  h.azami_kbit = 8000;
  h.yonetici = false;
  h.hizmet_mi = secenek.hizmet;
  h.oturumdan_sonra_yenile = ayar.oturumdan_sonra_yenile;
}

}  // namespace

cekirdek::Sonuc<HostBilgisi> baslat(asenkron::Calisma& ortam, const HostSecenek& secenek,
                                    const std::optional<Devam>& devam, asenkron::Gonderici<oturum::HostOlayi> olaylar,
                                    std::shared_ptr<asenkron::Bildirim> kes) {
  const numara::KimlikEki ek = kimlik_eki_sec(secenek);
  const fs::path kimlik_yolu =
      devam ? fs::path(devam->kimlik) : sistem::veri_klasoru() / numara::ekli_ad("kimlik.bin", ek);
  auto kimlik = kimlik_yukle(kimlik_yolu);
  if (!kimlik) return cekirdek::hata(kimlik.error());
  auto kilit = host_kilidi(kimlik_yolu, devam.has_value());
  if (!kilit) return cekirdek::hata(kilit.error());
  auto cihaz = std::make_shared<const cekirdek::kimlik::Kimlik>(std::move(*kimlik));

  // An instance with files of its own takes a port the system gives; the fixed one is the main host's.
  const std::uint16_t port = devam ? devam->port : (ek != numara::KimlikEki::yok ? std::uint16_t{0} : secenek.port);
  const bool sentetik = devam ? devam->sentetik : secenek.sentetik;
  const bool sinama = devam ? devam->sinama : secenek.sinama;
  auto girdi = girdi_hazirla(sentetik, sinama);
  if (!girdi) return cekirdek::hata(girdi.error());

  const auto ayar = ayarlar::oku();
  const auto politika = host_politikasi(secenek, ayar, mdm_ayari());
  HostBilgisi b = ortak_hucreler(ortam, secenek, devam, ayar, ek, cihaz->acik());

  // The sessions write when they applied a key, the capturer reads it.
  auto girdi_ani = std::make_shared<cekirdek::GirdiAni>();
  auto yakalayici = yakalayici_hazirla(sentetik, girdi_ani);
  auto yonetici =
      yonetici_yeniden({kimlik_yolu, b.gecici_sifre, b.kalici_sifre, port, sinama, sentetik, secenek.arayuz});

  auto uc = ortam.calistir(uc_ac(port, devam.has_value()));
  if (!uc) return cekirdek::hata(uc.error());
  b.port = uc->yerel_adres().port() != 0 ? uc->yerel_adres().port() : port;
  b.gorevler = std::make_shared<asenkron::GorevGrubu>(ortam.yurutucu());
  kesfe_yanitla(*b.gorevler, b, b.port, politika.yerel_ag);
  auto bag_dustu = std::make_shared<asenkron::Bildirim>();

  oturum::HostAyari h;
  h.ad = b.ad;
  b.duzen_izleyici = duzeni_izle(h);
  h.kimlik = cihaz;
  h.girdi_ani = girdi_ani;
  h.olaylar = std::move(olaylar);
  h.kes = std::move(kes);
  host_ayarini_doldur(h, b, secenek, politika, ayar, std::move(yonetici), bag_dustu);

  numara::numarayi_paylas(b.numara_hucresi->load(), ek);
  b.gorevler->baslat(hesap_bagi_denetimi(b.kalici_sifre->oku(), bag_dustu));
  auto sunucu = oturum::HostSunucusu::yeni(std::move(h), std::move(yakalayici), std::move(*girdi));
  b.gorevler->baslat(oturum::HostSunucusu::dinle(sunucu, std::move(*uc)));
  if (secenek.sunucu) {
    b.gorevler->baslat(
        sunucu_kaydi(*secenek.sunucu, sunucu, b.sunucu_durumu, gercek_kayit_saati(), b.durum_degisti, b.gorevler, ek));
  }
  b.numara = b.numara_hucresi->load();
  b.kilit = std::move(*kilit);
  b.sinama = sinama;
  return b;
}

asio::awaitable<bool> durdur(const HostBilgisi& bilgi) {
  if (!bilgi.gorevler) co_return true;
  bilgi.gorevler->hepsini_iptal();
  co_return co_await asenkron::zaman_asimi(durdurma_suresi, bilgi.gorevler->hepsini_bekle());
}

}  // namespace pelovard::host
