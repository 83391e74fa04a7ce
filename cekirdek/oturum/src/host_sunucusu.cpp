/*
 * Runs the host's side of sessions and admits one viewer at a time. Connections come from the
 * endpoint given to dinle or through the relay in aktaricidan; both hand them to kabul_et, which
 * answers busy or starts baglanti. That does the handshake, claims the host through mesgul_, runs
 * the session, then may leave a short grace for a reconnection and renew the temporary password.
 * While the host is free, omur_sayaci renews it by age. Grace, renewal time and refusal summary
 * each have their own lock.
 */
#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/host_sunucusu.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "cekirdek/sinyal.hpp"
#include "host_ic.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using K = mesaj::KontrolTurleri;

namespace {

void olay_gonder(const HostAyari& ayar, HostOlayi olay) {
  if (!ayar.olaylar) return;
  auto g = *ayar.olaylar;
  (void)g.dene(std::move(olay));  // a closed queue drops it
}

// Held from the admission of a connection: however it ends, the application hears
// `Bitti` and the next viewer may come.
class Mesguliyet {
 public:
  // The caller must have set the flag already; this only clears it. The flag is held by reference,
  // so the server must outlive the guard, which baglanti's sunucu parameter ensures.
  Mesguliyet(std::shared_ptr<const HostAyari> ayar, std::atomic<bool>& bayrak)
      : ayar_(std::move(ayar)), bayrak_(bayrak) {}
  Mesguliyet(const Mesguliyet&) = delete;
  Mesguliyet& operator=(const Mesguliyet&) = delete;
  ~Mesguliyet() {
    // Sent before the flag clears, so no other viewer can be admitted ahead of this event.
    olay_gonder(*ayar_, HostOlayi::Bitti{});
    bayrak_.store(false);
  }

 private:
  std::shared_ptr<const HostAyari> ayar_;
  std::atomic<bool>& bayrak_;
};

// The connection was lost (silence, the network, a reset), not closed by either side.
bool kopma_mi(const std::optional<tasima::KapanisNedeni>& n) {
  using T = tasima::KapanisNedeni::Tur;
  return n && n->tur != T::Uygulama;
}

}  // namespace

HostSunucusu::HostSunucusu(Anahtar, HostAyari ayar, std::unique_ptr<yakalama::Yakalayici> y,
                           std::unique_ptr<girdi::GirdiUygulayici> g, HostSureleri sureler)
    : ayar_(std::make_shared<const HostAyari>(std::move(ayar))), sureler_(sureler) {
  yakalayici->yakalayici = std::move(y);
  girdi->uygulayici = std::move(g);
  if (ayar_->girdi_ani) girdi->ani = ayar_->girdi_ani;
}

std::shared_ptr<HostSunucusu> HostSunucusu::yeni(HostAyari ayar, std::unique_ptr<yakalama::Yakalayici> yakalayici,
                                                 std::unique_ptr<girdi::GirdiUygulayici> girdi, HostSureleri sureler) {
  return std::make_shared<HostSunucusu>(Anahtar{}, std::move(ayar), std::move(yakalayici), std::move(girdi), sureler);
}

asio::awaitable<void> HostSunucusu::dinle(std::shared_ptr<HostSunucusu> sunucu, tasima::Uc uc) {
  const auto ex = co_await asio::this_coro::executor;
  // The capture is made ready while nobody is connected; a viewer who comes in the
  // meantime waits for it at the capturer's lock.
  asenkron::baslat(ex, [](std::shared_ptr<OrtakYakalayici> y, std::shared_ptr<HazirPlan> h) -> asio::awaitable<void> {
    (void)co_await asenkron::engelleyen([&y, &h] {
      std::uint32_t g = 0, yu = 0;
      {
        std::lock_guard k(y->kilit);
        y->yakalayici->hazirla();
        const auto ekranlar = y->yakalayici->ekranlar();
        // An index past the list leaves both sizes at 0. Clearing the lowest bit turns 1367 into
        // 1366 and 1 into 0; a zero either way ends the preparation.
        if (const std::size_t s = y->yakalayici->secili(); s < ekranlar.size()) {
          // The capture's size: an even number of pixels each way.
          g = ekranlar[s].genislik & ~1u;
          yu = ekranlar[s].yukseklik & ~1u;
        }
      }
      if (g == 0 || yu == 0) return;
      auto p = karo_planlayicisi();
      // Runs with neither lock held, so a viewer waiting for the capturer is not delayed by it. If
      // a plan exists by then, this one is dropped.
      p->hazirla(g, yu);
      std::lock_guard k(h->kilit);
      if (!h->plan) h->plan = std::move(p);
    });
  }(sunucu->yakalayici, sunucu->hazir_plan));
  asenkron::IptalBekcisi sayac(asenkron::baslat(ex, omur_sayaci(sunucu)));
  asenkron::IptalBekcisi ozet(asenkron::baslat(ex, [](std::shared_ptr<HostSunucusu> s) -> asio::awaitable<void> {
    for (;;) {
      co_await asenkron::uyu(RetOzeti::aralik);
      std::lock_guard k(s->ret_kilidi_);
      if (auto satir = s->ret_ozeti_.zamani_geldi(std::chrono::steady_clock::now())) fmt::print(stderr, "{}", *satir);
    }
  }(sunucu)));
  while (auto gelen = co_await uc.kabul()) {
    // Each connection completes on its own: a slow TLS handshake never holds the door.
    asenkron::baslat(ex, [](std::shared_ptr<HostSunucusu> s, tasima::Gelen g) -> asio::awaitable<void> {
      auto b = co_await g.tamamla();
      if (b) co_await kabul_et(std::move(s), std::move(*b));
    }(sunucu, std::move(*gelen)));
  }
}

// Returns once the reply or the session has been started, without waiting for it. The busy check
// here only saves a handshake: two viewers may both pass it, and the exchange in baglanti decides
// between them.
asio::awaitable<void> HostSunucusu::kabul_et(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti b) {
  const auto ex = co_await asio::this_coro::executor;
  if (sunucu->mesgul_.load()) {
    const auto& s = sunucu->sureler_;
    asenkron::baslat(ex, mesgul_yaniti(std::move(b), s.mesgul_okuma, s.mesgul_kapanis));
    co_return;
  }
  asenkron::baslat(ex, [](std::shared_ptr<HostSunucusu> s, tasima::Baglanti bag) -> asio::awaitable<void> {
    auto r = co_await baglanti(s, std::move(bag));
    if (!r) fmt::print(stderr, "oturum bitti: {}\n", r.error());
  }(std::move(sunucu), std::move(b)));
}

// An error is printed by kabul_et, while false ends quietly, as after a failed handshake or a busy
// answer. Only a true result from host_oturumu leads to the grace and the renewal.
asio::awaitable<Sonuc<bool>> HostSunucusu::baglanti(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti b) {
  auto el = co_await detay::host_el_sikismasi(sunucu, b);
  if (!el) {
    sunucu->el_sikisma_dustu(el.error());
    co_return false;
  }
  if (!*el) co_return false;
  auto& [kontrol, dogrulanan] = **el;
  // Handshakes run side by side: the first proof takes the host, a later one hears busy.
  if (sunucu->mesgul_.exchange(true)) {
    if (auto s = co_await mesgul_bildir(b, kontrol, sunucu->sureler_.mesgul_kapanis); !s) co_return hata(s.error());
    co_return false;
  }
  Mesguliyet m(sunucu->ayar_, sunucu->mesgul_);
  {
    // A reconnection came back (or someone else came): the grace is spent.
    std::lock_guard k(sunucu->hosgoru_kilidi_);
    sunucu->hosgoru_.reset();
  }
  b.dogrulandi();
  // Copied now because b and dogrulanan are moved into the session; the closing reason is read
  // from this copy afterwards.
  const tasima::Baglanti izlenen = b;
  const auto acik = dogrulanan.izleyici.acik;
  auto gecici = std::move(dogrulanan.gecici_sifre);
  auto r = co_await detay::host_oturumu(sunucu, std::move(b), std::move(kontrol), std::move(dogrulanan));
  if (r && *r && gecici && kopma_mi(izlenen.kapanis_nedeni())) {
    // Lost to the network, not ended by either side: its viewer is reconnecting with
    // the password it holds, which the renewal below would refuse.
    std::lock_guard k(sunucu->hosgoru_kilidi_);
    sunucu->hosgoru_ = Hosgoru{acik, izlenen.uzak_adres().address(), std::move(*gecici),
                               std::chrono::steady_clock::now() + sunucu->sureler_.hosgoru};
  }
  if (r && *r && sunucu->ayar_->oturumdan_sonra_yenile) {
    // The busy guard is still alive here, so the new password is in place before the host is free,
    // and YeniSifre is queued before Bitti.
    std::lock_guard k(sunucu->son_yenileme_kilidi_);
    sifre_yenile(*sunucu->ayar_);
    sunucu->son_yenileme_ = std::chrono::steady_clock::now();
  }
  co_return r;
}

// The very first refusal is returned at once; later ones are counted. With a line at time 0,
// refusals at a quarter, half and three quarters of aralik return nothing and leave sayi_ at 3;
// zamani_geldi at aralik then gives one line with 3 and the last reason.
std::optional<std::string> RetOzeti::ekle(std::string_view neden, Zaman simdi) {
  if (!son_satir_) {
    son_satir_ = simdi;
    return fmt::format("oturum bitti: {}\n", neden);
  }
  ++sayi_;
  son_ = neden;
  return zamani_geldi(simdi);
}

std::optional<std::string> RetOzeti::zamani_geldi(Zaman simdi) {
  if (sayi_ == 0 || (son_satir_ && simdi - *son_satir_ < aralik)) return std::nullopt;
  auto satir = fmt::format("el sıkışmayı bitirmeyen bağlantı: {} (son: {})\n", sayi_, son_);
  sayi_ = 0;
  son_satir_ = simdi;
  return satir;
}

void HostSunucusu::el_sikisma_dustu(const Hata& h) {
  std::lock_guard k(ret_kilidi_);
  if (auto satir = ret_ozeti_.ekle(h.mesaj, std::chrono::steady_clock::now())) fmt::print(stderr, "{}", *satir);
}

// Gives the lost viewer its old password until the deadline, for the same key and address; the
// port is not compared, since a reconnection may use another. A mismatch leaves the grace standing
// for its owner, and baglanti clears it on the next admission.
std::optional<std::string> HostSunucusu::hosgoru_sifresi(const kimlik::AcikAnahtar& acik, const tasima::Adres& adres) {
  std::lock_guard k(hosgoru_kilidi_);
  if (!hosgoru_ || std::chrono::steady_clock::now() >= hosgoru_->son) {
    hosgoru_.reset();
    return std::nullopt;
  }
  if (hosgoru_->acik != acik || hosgoru_->adres != adres.address()) return std::nullopt;
  return hosgoru_->sifre;
}

// Age is only checked once per aralik, so a renewal can come that much late. A busy host is
// skipped without touching son_yenileme_, so a password that expired during a session is replaced
// at the first check that finds the host free.
asio::awaitable<void> HostSunucusu::omur_sayaci(std::shared_ptr<HostSunucusu> sunucu) {
  const Sure omur = sunucu->ayar_->sifre_omru;
  const Sure aralik = omur_araligi(omur);
  for (;;) {
    co_await asenkron::uyu(aralik);
    if (sunucu->mesgul_.load()) continue;
    std::lock_guard k(sunucu->son_yenileme_kilidi_);
    const auto simdi = std::chrono::steady_clock::now();
    const Sure gecen = std::max(simdi - sunucu->son_yenileme_, Sure::zero());
    if (gecen > omur) {
      sifre_yenile(*sunucu->ayar_);
      sunucu->son_yenileme_ = simdi;
    }
  }
}

asio::awaitable<Sonuc<void>> HostSunucusu::aktaricidan(std::shared_ptr<HostSunucusu> sunucu, tasima::Adres adres,
                                                       std::uint64_t belirtec) {
  auto delik = co_await sinyal::aktarici_ve_delik(adres, belirtec, sinyal::Rol::host);
  if (!delik) co_return hata(delik.error());
  auto yerel = delik->soket.yerel_adres();
  if (!yerel) co_return hata(yerel.error());
  asio::ip::udp::socket soket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  // asio adopts the descriptor first, and the old owner lets go only after that succeeds, so on
  // either path one owner is left to close it.
  soket.assign(yerel->protocol(), delik->soket.fd(), ec);
  if (ec) co_return hata("soket alınamadı: {}", cekirdek::sistem_hatasi(ec));
  (void)delik->soket.birak();
  auto uc = co_await tasima::soketten_uc(std::move(soket), true);
  if (!uc) co_return hata(uc.error());
  auto gelen = co_await asenkron::zaman_asimi(sunucu->sureler_.aktarici, uc->kabul());
  if (!gelen) co_return hata("aktarıcıdan bağlantı gelmedi");
  if (!*gelen) co_return hata("uç kapandı");
  auto b = co_await (*gelen)->tamamla();
  if (!b) co_return hata(b.error());
  const tasima::Baglanti izlenen = *b;
  co_await kabul_et(sunucu, std::move(*b));
  // The endpoint and its socket live as long as the session.
  (void)co_await izlenen.kapanis();
  co_return Sonuc<void>{};
}

// okuma bounds the wait for the stream and its first message together, so a silent peer cannot
// hold this task open.
asio::awaitable<Sonuc<void>> mesgul_yaniti(tasima::Baglanti b, Sure okuma, Sure kapanis) {
  auto ilk =
      co_await asenkron::zaman_asimi(okuma, [](tasima::Baglanti bag) -> asio::awaitable<Sonuc<tasima::CiftAkis>> {
        auto akis = co_await bag.cift_kabul();
        if (!akis) co_return hata(akis.error());
        // Whatever it says, it is answered alike.
        if (auto c = co_await mesaj::cerceve_oku(*akis, el_sikisma_cercevesi); !c) co_return hata(c.error());
        co_return std::move(*akis);
      }(b));
  if (!ilk) co_return hata("meşgul yanıtı: ilk mesaj gelmedi");
  if (!*ilk) co_return hata(ilk->error());
  co_return co_await mesgul_bildir(std::move(b), **ilk, kapanis);
}

asio::awaitable<Sonuc<void>> mesgul_bildir(tasima::Baglanti b, tasima::CiftAkis& akis, Sure kapanis) {
  const mesaj::Kontrol ret = K::Karar{false, std::string(el_metni::mesgul), false, false, false};
  if (auto s = co_await mesaj::yaz(akis, ret); !s) co_return hata(s.error());
  (void)co_await akis.gonder.bitir();
  // Closing at once could discard a verdict still on its way; this pause lets the viewer read it.
  co_await asenkron::uyu(kapanis);
  // The viewer's kapanis_hatasi compares this word exactly, so change both together.
  b.kapat(0, "mesgul");
  co_return Sonuc<void>{};
}

// The password is stored before the event goes out, so whoever hears YeniSifre finds it already in
// force. baglanti and omur_sayaci call this under son_yenileme_kilidi_.
void sifre_yenile(const HostAyari& ayar) {
  auto yeni = sifre::gecici_sifre_uzunlukta(ayar.sifre_uzunlugu);
  ayar.gecici_sifre->yaz(yeni);
  olay_gonder(ayar, HostOlayi::YeniSifre{std::move(yeni)});
}

// A quarter of the lifetime, held between 50 ms and 30 s: 8 minutes gives 120 s, cut to 30 s; 1
// minute gives 15 s; 100 ms gives 25 ms, raised to 50 ms.
Sure omur_araligi(Sure sifre_omru) {
  return std::clamp<Sure>(sifre_omru / 4, 50ms, 30s);
}

asenkron::Bildirim& host_kapaniyor() {
  // Never destroyed: waits parked by runtimes that are gone may still be listed in
  // it at exit, and their channels with them.
  static auto* b = new asenkron::Bildirim;
  return *b;
}

}  // namespace cekirdek::oturum
