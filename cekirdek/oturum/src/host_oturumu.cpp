// One admitted viewer: the bounded handshake, the approval, the start-up messages,
// the session's tasks and capture thread, the frame transport, and the end that
// leaves nothing of the session running.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "cekirdek/asama.hpp"
#include "cekirdek/girdi_ani.hpp"
#include "cekirdek/hiz.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "host_ic.hpp"

namespace cekirdek::oturum::detay {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using K = mesaj::KontrolTurleri;
using mesaj::Kontrol;

namespace {

// Frame streams and frame datagrams.
constexpr std::uint8_t tur_girdi = 0;
constexpr std::uint8_t tur_h264 = 1;
constexpr std::uint8_t tur_dosya = 2;
constexpr std::uint8_t tur_karo = 3;
constexpr std::array<std::uint8_t, 2> karo_datagram_imi = {0xFF, 0xFF};
constexpr auto datagram_gecikmesi = 15ms;
constexpr std::uint32_t onay_saniyesi = 30;
// How long a session's tasks get to end on their own once the connection is closed.
constexpr auto kendiliginden_bitis = 200ms;

constexpr std::string_view ret_kullanici = "Bilgisayardaki kullanıcı bağlantıyı reddetti";
constexpr std::string_view ret_yanitsiz =
    "Bilgisayardaki kullanıcı yanıt vermedi (ya da ekran başında oturum açmış kimse yok)";

void olay_gonder(const HostAyari& ayar, HostOlayi olay) {
  if (!ayar.olaylar) return;
  auto g = *ayar.olaylar;
  (void)g.dene(std::move(olay));
}

Kontrol ret(std::string neden) {
  return K::Karar{false, std::move(neden), false, false, false};
}

// Refusal: the text, the end of our side of the stream, then the viewer's close,
// bounded so that a viewer that stays does not hold the host.
asio::awaitable<Sonuc<bool>> reddet(tasima::Baglanti& b, tasima::CiftAkis& kontrol, std::string neden, Sure bekleme) {
  const Kontrol k = ret(std::move(neden));
  if (auto s = co_await mesaj::yaz(kontrol, k); !s) co_return hata(s.error());
  if (auto s = co_await kontrol.gonder.bitir(); !s) co_return hata(s.error());
  (void)co_await asenkron::zaman_asimi(bekleme, b.kapanis());
  b.kapat(0, {});
  co_return false;
}

bool karo_izni(std::uint16_t surum) {
  if (surum < 3) return false;
  const char* k = std::getenv("PELOVARD_KARO");
  return k == nullptr || std::strcmp(k, "0") != 0;
}

// Input events of one stream, applied one at a time when input is allowed.
asio::awaitable<void> girdi_akisi(tasima::AlAkisi akis, std::shared_ptr<OrtakGirdi> girdi, bool izin) {
  for (;;) {
    auto olay = co_await mesaj::oku<mesaj::Girdi>(akis);
    if (!olay) co_return;
    if (!izin) continue;
    const bool tus = !std::holds_alternative<mesaj::GirdiTurleri::FareKonum>(*olay);
    if (tus) asama::damga("girdi");
    (void)co_await asenkron::engelleyen([&] {
      std::lock_guard k(girdi->kilit);
      // Before the system has it: the capture must not take the change it makes as
      // one that came before.
      if (tus) girdi->ani->bildir();
      girdi->uygulayici->uygula(*olay);
    });
    if (tus) asama::damga("uygulandi");
  }
}

asio::awaitable<void> akis_kabulcusu(tasima::Baglanti b, std::shared_ptr<OrtakGirdi> girdi,
                                     std::shared_ptr<DosyaKapisi> dosya, bool izin, asenkron::GorevGrubu& gorevler) {
  for (;;) {
    auto akis = co_await b.tek_kabul();
    if (!akis) co_return;
    std::array<std::uint8_t, 1> tur{};
    if (auto s = co_await akis->tam_oku(tur); !s) continue;
    if (tur[0] == tur_girdi) {
      gorevler.baslat(girdi_akisi(std::move(*akis), girdi, izin));
    } else if (tur[0] == tur_dosya) {
      gorevler.baslat(dosya->akis_isle(std::move(*akis)));
    }
    // Any other kind is dropped with its handle.
  }
}

asio::awaitable<void> datagram_kopyasi(tasima::Baglanti b, Baytlar d) {
  co_await asenkron::uyu(datagram_gecikmesi);
  (void)co_await b.datagram_gonder(d);
}

// Announces each new keyboard layout of this computer to the viewer with a hello, as the
// session's start did: a viewer whose layout differs sends letters as text.
asio::awaitable<void> duzen_izi(std::shared_ptr<const HostAyari> ayar, KontrolYazici yazici) {
  std::string son = ayar->guncel_duzen->oku();
  for (;;) {
    co_await ayar->duzen_degisti->bekle();
    auto d = ayar->guncel_duzen->oku();
    if (d == son) continue;
    son = d;
    const Kontrol m = K::Merhaba{ayar->numara->load(), ayar->ad, ayar->kimlik->acik(), std::move(d), ayar->hizmet_mi,
                                 static_cast<bool>(ayar->hesap_dogrula)};
    if (!co_await kontrol_yaz(yazici, m)) co_return;
  }
}

asio::awaitable<void> paylasim_izi(tasima::Baglanti b, std::shared_ptr<const HostAyari> ayar, KisiselOturum kisisel) {
  for (;;) {
    co_await asenkron::uyu(ayar->paylasim_araligi);
    auto r = co_await asenkron::engelleyen([&] { return ayar->paylasim_izle(kisisel); });
    if (r && *r && !**r) {
      b.kapat(1, "kesildi: paylasim kaldirildi");
      co_return;
    }
  }
}

asio::awaitable<void> kesinti_izi(tasima::Baglanti b, std::shared_ptr<asenkron::Bildirim> kes, GonderimPtr gonderim) {
  using namespace asio::experimental::awaitable_operators;
  auto kapanis = b.kapanis();
  auto kapaniyor = host_kapaniyor().bekle();
  if (kes) {
    auto kesildi = kes->bekle();
    auto r = co_await (std::move(kapanis) || std::move(kesildi) || std::move(kapaniyor));
    if (r.index() == 1) b.kapat(1, "kesildi");
    if (r.index() == 2) b.kapat(2, "oturum");
  } else {
    auto r = co_await (std::move(kapanis) || std::move(kapaniyor));
    if (r.index() == 1) b.kapat(2, "oturum");
  }
  std::lock_guard k(gonderim->kilit);
  gonderim->durum.durdur = true;
}

// One picture on its stream, with the stream's end.
asio::awaitable<Sonuc<void>> kare_yaz(tasima::GonderAkisi& akis, const KareOgesi& oge) {
  akis.oncelik(0);
  const std::array<std::uint8_t, 1> tur = {oge.karo ? tur_karo : tur_h264};
  if (auto s = co_await akis.hepsini_yaz(tur); !s) co_return s;
  if (auto s = co_await mesaj::yaz(akis, oge.baslik); !s) co_return s;
  if (auto s = co_await mesaj::govde_yaz(akis, oge.veri); !s) co_return s;
  co_return co_await akis.bitir();
}

// Writes each frame the capture thread hands over on a stream of its own, repeats
// it as a datagram when it fits, and resets the streams of frames no longer in
// flight. Ends without error when the capture thread has ended.
asio::awaitable<Sonuc<void>> kare_gonderimi(asenkron::Alici<KareOgesi>& kuyruk, tasima::Baglanti b,
                                            GonderimPtr gonderim, std::shared_ptr<OrtakYakalayici> yakalayici,
                                            std::shared_ptr<OrtakGirdi> girdi, KontrolYazici yazici,
                                            asenkron::GorevGrubu& gorevler) {
  std::vector<std::pair<std::uint32_t, tasima::GonderAkisi>> acik_akislar;
  for (;;) {
    auto oge = co_await kuyruk.al();
    if (!oge) co_return Sonuc<void>{};
    std::unordered_set<std::uint32_t> yolda;
    bool ekranlar_degisti = false;
    {
      std::lock_guard k(gonderim->kilit);
      for (const auto& y : gonderim->durum.yolda) yolda.insert(y.sira);
      ekranlar_degisti = std::exchange(gonderim->durum.ekranlar_degisti, false);
    }
    if (ekranlar_degisti) {
      auto liste = co_await asenkron::engelleyen([&] { return ekranlari_bildir(*yakalayici, *girdi); });
      if (liste) {
        const Kontrol k = std::move(*liste);
        if (auto s = co_await kontrol_yaz(yazici, k); !s) co_return hata(s.error());
      }
    }
    // A frame that left the flight list is acknowledged, lost or given up: stop
    // retransmitting it.
    for (auto it = acik_akislar.begin(); it != acik_akislar.end();) {
      if (yolda.contains(it->first)) {
        ++it;
        continue;
      }
      (void)co_await it->second.sifirla(0);
      it = acik_akislar.erase(it);
    }

    auto datagram = datagram_karesi(oge->baslik, oge->veri);
    if (!datagram) co_return hata(datagram.error());
    if (oge->karo) datagram->insert(datagram->begin(), karo_datagram_imi.begin(), karo_datagram_imi.end());
    if (const auto en_buyuk = b.azami_datagram(); en_buyuk && *en_buyuk >= datagram->size()) {
      gorevler.baslat(datagram_kopyasi(b, std::move(*datagram)));
    }

    auto akis = co_await b.tek_ac();
    if (!akis) co_return hata(akis.error());
    if (auto s = co_await kare_yaz(*akis, *oge); s) {
      asama::damga("gonderildi");
      acik_akislar.emplace_back(oge->baslik.sira, std::move(*akis));
    } else if (b.kapanis_nedeni()) {
      co_return hata(s.error());
    }
    // Otherwise the viewer stopped this picture's stream (it had the picture's datagram,
    // or no room for it): the picture is missing, as a lost one is, and the session goes on.

    std::lock_guard k(gonderim->kilit);
    if (gonderim->durum.durdur) co_return Sonuc<void>{};
  }
}

// The local user's answer, asked while the viewer waits: `ayrildi` when the viewer
// left meanwhile, else the refusal's text when there is one.
struct OnayYaniti {
  bool ayrildi = false;
  std::optional<std::string_view> ret;
};
asio::awaitable<Sonuc<OnayYaniti>> onay_al(const OnaySor& sor, tasima::Baglanti& b, tasima::CiftAkis& kontrol,
                                           const Dogrulandi& d, Sure sinir) {
  const Kontrol bekle = K::OnayBekleniyor{onay_saniyesi};
  if (auto s = co_await mesaj::yaz(kontrol, bekle); !s) co_return hata(s.error());
  auto cevap = sor(d.izleyici.ad, d.izleyici.numara);
  auto cevap_bekle = asenkron::zaman_asimi(sinir, cevap.al());
  auto kapanis = b.kapanis();
  auto r = co_await asenkron::sec(std::move(cevap_bekle), std::move(kapanis));
  if (r.index() == 1) co_return OnayYaniti{.ayrildi = true};
  const auto& yanit = std::get<0>(r);
  if (!yanit || !*yanit) co_return OnayYaniti{.ret = ret_yanitsiz};
  if (!**yanit) co_return OnayYaniti{.ret = ret_kullanici};
  co_return OnayYaniti{};
}

// Shows the main display first, then lists the displays for the viewer.
K::Ekranlar ana_ekranla_basla(OrtakYakalayici& yakalayici, OrtakGirdi& girdi) {
  {
    std::lock_guard k(yakalayici.kilit);
    auto& y = *yakalayici.yakalayici;
    const auto ekranlar = y.ekranlar();
    const auto ana = std::find_if(ekranlar.begin(), ekranlar.end(), [](const auto& e) { return e.ana; });
    if (ana != ekranlar.end()) {
      const auto sira = static_cast<std::size_t>(ana - ekranlar.begin());
      if (sira != y.secili()) (void)y.sec(sira);
    }
  }
  return ekranlari_bildir(yakalayici, girdi);
}

}  // namespace

asio::awaitable<Sonuc<std::optional<ElSikismaSonucu>>> host_el_sikismasi(std::shared_ptr<HostSunucusu> sunucu,
                                                                         tasima::Baglanti b) {
  asama::damga("h_kabul");
  struct Sonrasi {
    tasima::CiftAkis kontrol;
    std::variant<Dogrulandi, Reddet> sonuc;
  };
  struct Ilk {
    tasima::CiftAkis kontrol;
    mesaj::Merhabalasma merhaba;
  };
  auto el = [](std::shared_ptr<HostSunucusu> s, tasima::Baglanti bag) -> asio::awaitable<Sonuc<Sonrasi>> {
    auto ilk_is = [](tasima::Baglanti bg) -> asio::awaitable<Sonuc<Ilk>> {
      auto kontrol = co_await bg.cift_kabul();
      if (!kontrol) co_return hata(kontrol.error());
      auto merhaba = co_await mesaj::merhaba_oku(*kontrol, el_sikisma_cercevesi);
      if (!merhaba) co_return hata(merhaba.error());
      co_return Ilk{std::move(*kontrol), std::move(*merhaba)};
    }(bag);
    auto ilk = co_await asenkron::zaman_asimi(s->sureler().ilk_mesaj, std::move(ilk_is));
    if (!ilk) co_return hata("el sıkışma: ilk mesaj gelmedi");
    if (!*ilk) co_return hata(ilk->error());
    auto& [kontrol, merhaba] = **ilk;
    std::optional<std::string> onceki;
    if (const auto* m = std::get_if<K::Merhaba>(&merhaba.mesaj)) onceki = s->hosgoru_sifresi(m->acik, bag.uzak_adres());
    auto r = co_await host_dogrula(bag, kontrol, std::move(merhaba), s->ayar(), *s->sinir, std::move(onceki));
    if (!r) co_return hata(r.error());
    co_return Sonrasi{std::move(kontrol), std::move(*r)};
  }(sunucu, b);
  auto sinirli = co_await asenkron::zaman_asimi(sunucu->sureler().el_sikisma, std::move(el));
  if (!sinirli) {
    b.kapat(0, {});
    co_return hata("el sıkışma zaman aşımına uğradı");
  }
  if (!*sinirli) {
    b.kapat(0, {});
    co_return hata(sinirli->error());
  }
  auto& [kontrol, sonuc] = **sinirli;
  if (auto* r = std::get_if<Reddet>(&sonuc)) {
    auto ret = co_await reddet(b, kontrol, std::move(r->neden), sunucu->sureler().ret_sonrasi);
    if (!ret) co_return hata(ret.error());
    co_return std::nullopt;
  }
  co_return ElSikismaSonucu{std::move(kontrol), std::get<Dogrulandi>(std::move(sonuc))};
}

asio::awaitable<Sonuc<bool>> host_oturumu(std::shared_ptr<HostSunucusu> sunucu, tasima::Baglanti b,
                                          tasima::CiftAkis kontrol, Dogrulandi d) {
  const auto ayar_p = sunucu->ayar_;
  const HostAyari& ayar = *ayar_p;
  const auto& sure = sunucu->sureler();
  const HesapKabul kabul = d.kabul.value_or(HesapKabul{});
  asama::damga("h_dogrulandi");
  {
    std::lock_guard k(sunucu->sinir->kilit);
    sunucu->sinir->sinir.sifirla();
  }

  if (const OnaySor* sor = onay_sorucusu(ayar, kabul)) {
    auto onay = co_await onay_al(*sor, b, kontrol, d, sure.onay);
    if (!onay) co_return hata(onay.error());
    if (onay->ayrildi) co_return false;
    if (onay->ret) co_return co_await reddet(b, kontrol, std::string(*onay->ret), sure.ret_sonrasi);
  }

  olay_gonder(ayar, HostOlayi::Baglandi{d.izleyici.ad, d.izleyici.numara});
  const auto izin = oturum_izinleri(ayar, kabul);

  auto pano_dur = std::make_shared<std::atomic<bool>>(false);
  // However the session ends, the clipboard thread is told to stop.
  struct PanoDur {
    std::shared_ptr<std::atomic<bool>> d;
    ~PanoDur() { d->store(true); }
  } pano_bekcisi{pano_dur};
  std::optional<PanoKanali> pano_kanali;
  if (izin.pano) {
    pano_kanali = pano_baslat(ayar, pano_dur);
    // The viewer hears of the session only after the clipboard's first state is known.
    (void)co_await asenkron::zaman_asimi(pano_hazir_siniri, pano_kanali->hazir->bekle());
  }

  auto yazici = std::make_shared<asenkron::Kilit<tasima::GonderAkisi>>(std::move(kontrol.gonder));
  tasima::AlAkisi kontrol_al = std::move(kontrol.al);
  {
    const Kontrol karar = K::Karar{true, std::nullopt, izin.girdi, izin.dosya, izin.pano};
    if (auto s = co_await kontrol_yaz(yazici, karar); !s) co_return hata(s.error());
  }
  const auto yakalayici = sunucu->yakalayici;
  const auto girdi = sunucu->girdi;
  auto liste = co_await asenkron::engelleyen([&] { return ana_ekranla_basla(*yakalayici, *girdi); });
  if (!liste) co_return hata(liste.error());
  asama::damga("ekranlar");
  {
    const Kontrol ekranlar = std::move(*liste);
    if (auto s = co_await kontrol_yaz(yazici, ekranlar); !s) co_return hata(s.error());
    const Kontrol yetki = K::Yetki{ayar.yonetici};
    if (auto s = co_await kontrol_yaz(yazici, yetki); !s) co_return hata(s.error());
  }

  const bool karo = karo_izni(d.surum);
  const auto rtt = b.gidis_donus();
  const std::uint32_t azami = std::max(ayar.azami_kbit, hiz::alt_sinir_kbit);
  auto gonderim = std::make_shared<PaylasilanGonderim>(Gonderim(hiz::HizDenetci::yeni(azami, rtt), rtt, karo));

  const auto ex = co_await asio::this_coro::executor;
  asenkron::GorevGrubu gorevler(ex);
  if (kabul.kisisel && ayar.paylasim_izle) gorevler.baslat(paylasim_izi(b, ayar_p, *kabul.kisisel));
  gorevler.baslat(kesinti_izi(b, ayar.kes, gonderim));
  if (ayar.guncel_duzen && ayar.duzen_degisti) gorevler.baslat(duzen_izi(ayar_p, yazici));
  const auto aktarim = oturum_aktarimi(ayar.aktarim);
  // Named before the co_await: g++ 12 mishandles temporaries built inside one.
  std::optional<std::filesystem::path> alma;
  if (izin.dosya) alma = ayar.alma_klasoru;
  auto dosya_kapisi = co_await dosya_ucu(b, yazici, std::move(alma), pano_kanali ? &*pano_kanali : nullptr, aktarim);
  if (izin.dosya_yoneticisi) co_await oturum::dosya_yoneticisi(*dosya_kapisi, ayar.erisim);
  gorevler.baslat(akis_kabulcusu(b, girdi, dosya_kapisi, izin.girdi, gorevler));
  if (pano_kanali) gorevler.baslat(pano_gonder(*pano_kanali, yazici, dosya_kapisi, izin.dosya));
  gorevler.baslat(kontrol_isleyici({
      .al = std::move(kontrol_al),
      .yazici = yazici,
      .baglanti = b,
      .gonderim = gonderim,
      .yakalayici = yakalayici,
      .girdi = girdi,
      .yonetici_yeniden = ayar.yonetici_yeniden,
      .olaylar = ayar.olaylar,
      .hizmet_mi = ayar.hizmet_mi,
      .pano_geri = pano_kanali ? pano_kanali->geri : std::function<bool(pano::PanoIcerik)>{},
      .dosya = dosya_kapisi,
      // Linking an account needs the permanent password's proof.
      .uzak_bag_kaydet = d.kalici_sifreyle ? ayar.uzak_bag_kaydet : decltype(ayar.uzak_bag_kaydet){},
      .kimlik = ayar.kimlik,
      .dosya_yoneticisi = izin.dosya_yoneticisi,
      .gorevler = &gorevler,
      .salt_izle = !izin.girdi,
  }));

  auto [kare_gonderici, kare_alici] = asenkron::kanal<KareOgesi>(1);
  DonguGirdileri dg;
  dg.gonderim = gonderim;
  dg.yakalayici = yakalayici;
  dg.kuyruk = [g = std::move(kare_gonderici)](KareOgesi&& o) mutable { return g.gonder_bekle(std::move(o)); };
  dg.azami_kbit = azami;
  dg.karo = karo;
  // The first tile cycle takes the planner made ready while the host waited.
  dg.karo_planlayici = [h = sunucu->hazir_plan]() -> std::unique_ptr<KaroPlanlayici> {
    {
      std::lock_guard k(h->kilit);
      if (h->plan) return std::move(h->plan);
    }
    return karo_planlayicisi();
  };
  dg.girdiye_dek = [ani = girdi->ani](Sure s) { ani->bekle(std::chrono::steady_clock::now() + s); };
  // Joined below; the guard also joins it when the runtime drops this session
  // half-way (it sees `durdur` or the closed queue within one pass).
  struct Bekci {
    std::thread t;
    GonderimPtr g;
    asenkron::Alici<KareOgesi>& kuyruk;
    ~Bekci() {
      if (!t.joinable()) return;
      {
        std::lock_guard k(g->kilit);
        g->durum.durdur = true;
      }
      kuyruk.kapat();
      t.join();
    }
  } yakalama{std::thread([dg = std::move(dg)]() mutable { (void)kare_is_parcacigi(std::move(dg)); }), gonderim,
             kare_alici};

  auto sonuc = co_await kare_gonderimi(kare_alici, b, gonderim, yakalayici, girdi, yazici, gorevler);

  // The end: nothing of the session may outlive this function.
  {
    std::lock_guard k(gonderim->kilit);
    gonderim->durum.durdur = true;
  }
  // The close comes first: tasks blocked on the connection then end by themselves,
  // and only those waiting on something else (timers, notifications) are aborted.
  // Aborting a transport wait at the moment it completes is what we avoid.
  b.kapat(0, "bitti");
  pano_dur->store(true);
  kare_alici.kapat();
  (void)co_await asenkron::engelleyen([&] { yakalama.t.join(); });
  (void)co_await asenkron::zaman_asimi(kendiliginden_bitis, gorevler.hepsini_bekle());
  gorevler.hepsini_iptal();
  co_await gorevler.hepsini_bekle();
  (void)co_await asenkron::engelleyen([&] {
    std::lock_guard k(girdi->kilit);
    girdi->uygulayici->hepsini_birak();
  });
  if (!sonuc) fmt::print(stderr, "oturum bitti: {}\n", sonuc.error());
  co_return true;
}

}  // namespace cekirdek::oturum::detay

namespace cekirdek::oturum {

const OnaySor* onay_sorucusu(const HostAyari& ayar, const HesapKabul& kabul) {
  if (ayar.onay_sor) return &ayar.onay_sor;
  if (kabul.sor && ayar.bilet_onayi_sor) return &ayar.bilet_onayi_sor;
  return nullptr;
}

OturumIzinleri oturum_izinleri(const HostAyari& ayar, const HesapKabul& kabul) {
  if (kabul.salt_izle) return {};
  const bool dosya = ayar.alma_klasoru.has_value();
  return {.girdi = true,
          .dosya = dosya,
          .pano = static_cast<bool>(ayar.pano_kurucu),
          .dosya_yoneticisi = dosya && static_cast<bool>(ayar.erisim)};
}

}  // namespace cekirdek::oturum
