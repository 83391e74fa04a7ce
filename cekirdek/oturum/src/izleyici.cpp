// The viewer session: connection, handshake, verdict, start-up, display pump, close.
#include "cekirdek/izleyici.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "cekirdek/asama.hpp"
#include "cekirdek/sabitler.hpp"
#include "izleyici_ic.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;
using K = mesaj::Kontrol;
using namespace std::chrono_literals;

Hata kapanis_hatasi(const std::optional<tasima::KapanisNedeni>& n) {
  if (n && n->tur == tasima::KapanisNedeni::Tur::Uygulama && n->karsidan) {
    const std::string_view neden = n->neden;
    if (neden.starts_with("kesildi: paylasim")) {
      return Hata{"Paylaşım kaldırıldı; bağlantı kesildi", OturumSonu::PaylasimKaldirildi};
    }
    if (neden.starts_with("kesildi")) return Hata{"Bağlantı karşı taraftan kesildi", OturumSonu::KarsiKesti};
    if (neden == "mesgul") return Hata{"bağlantı kapandı", OturumSonu::Mesgul};
  }
  // The network said why: the user learns it rather than a bare close.
  if (n && n->tur == tasima::KapanisNedeni::Tur::Ulasilamaz) return Hata{fmt::format("Bağlantı koptu: {}", n->metin())};
  return Hata{"bağlantı kapandı"};
}

Hata kapanis_hatasi(const tasima::Baglanti& baglanti) {
  return kapanis_hatasi(baglanti.kapanis_nedeni());
}

std::optional<mesaj::KontrolTurleri::GoruntuleyiciEkrani> pencere_raporu(std::uint64_t hucre) {
  const auto w = static_cast<std::uint32_t>(hucre >> 32);
  const auto h = static_cast<std::uint32_t>(hucre & 0xFFFF'FFFFu);
  if (w < 640 || h < 480) return std::nullopt;
  return mesaj::KontrolTurleri::GoruntuleyiciEkrani{w, h};
}

namespace {

std::string adres_metni(const tasima::Adres& a) {
  const auto ad = a.address();
  if (ad.is_v6() && ad.to_v6().is_v4_mapped()) {
    return fmt::format("{}:{}", asio::ip::make_address_v4(asio::ip::v4_mapped, ad.to_v6()).to_string(), a.port());
  }
  return ad.is_v6() ? fmt::format("[{}]:{}", ad.to_string(), a.port()) : fmt::format("{}:{}", ad.to_string(), a.port());
}

constexpr auto pompa_beklemesi = 50ms;
// How long the first picture waits for its memory while it is being made; past that
// (a huge screen on a busy machine) the pump makes its own.
constexpr auto ilk_bellek_beklemesi = 200ms;
constexpr std::size_t kare_kuyrugu = 64;
// What a proven host may have in flight to us on all streams together: every stream
// still gets its whole window, a hundred of them at once do not.
constexpr std::uint64_t kanitli_pencere = 16 << 20;
constexpr int pencere_denemesi = 20;
constexpr auto pencere_araligi = 50ms;
// The trace remembers this many sequence numbers to tell first arrivals.
constexpr std::size_t iz_hafizasi = 4096;

// Which path brought each frame first, once a second on standard error.
class Iz {
 public:
  Iz() : acik_(std::getenv("PELOVARD_IZ") != nullptr), bas_(std::chrono::steady_clock::now()) {}
  void dongu() {
    if (!acik_) return;
    const auto simdi = std::chrono::steady_clock::now();
    if (simdi - bas_ < 1s) return;
    std::fputs(fmt::format("[iz-goruntuleyici] ilk gelen: datagram {}, akış {}\n", datagram_, akis_).c_str(), stderr);
    datagram_ = akis_ = 0;
    bas_ = simdi;
  }
  void geldi(const GelenKare& k) {
    if (!acik_ || !gorulen_.insert(k.baslik.sira).second) return;
    ++(k.datagram ? datagram_ : akis_);
    if (gorulen_.size() > iz_hafizasi) gorulen_.erase(gorulen_.begin());
  }

 private:
  bool acik_;
  std::chrono::steady_clock::time_point bas_;
  std::uint64_t datagram_ = 0, akis_ = 0;
  std::set<std::uint32_t> gorulen_;
};

// What the session started; `kapat` ends it all.
struct Baslatilanlar {
  explicit Baslatilanlar(tasima::Baglanti b, const asio::any_io_executor& ex)
      : baglanti(std::move(b)), gorevler(ex), izleme(ex) {}
  tasima::Baglanti baglanti;
  KontrolYazici yazici;
  std::shared_ptr<std::atomic<bool>> pano_dur = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> kontrol_bozuk = std::make_shared<std::atomic<bool>>(false);
  // The session's tasks; each ends once the connection has closed or its `dur`
  // channel has.
  asenkron::GorevGrubu gorevler;
  std::vector<asenkron::Gonderici<bool>> durdurucular;
  // Timers only (the round-trip watch, the handshake bound): safe to abort.
  asenkron::GorevGrubu izleme;

  detay::Dur dur() {
    auto [g, a] = asenkron::kanal<bool>(1);
    durdurucular.push_back(std::move(g));
    return std::move(a);
  }

  // The frames queue is already gone with the pump, so no producer waits on it. The
  // tasks that wait on the window's queues are told to stop, the connection closes
  // (which ends every transport wait), and only then are the tasks awaited, so that
  // none outlives the session.
  asio::awaitable<void> kapat() {
    durdurucular.clear();
    pano_dur->store(true);
    baglanti.kapat(0, "bitti");
    if (yazici) {
      auto akis = co_await yazici->kilitle();
      (void)co_await akis->bitir();
    }
    izleme.hepsini_iptal();
    co_await gorevler.hepsini_bekle();
    co_await izleme.hepsini_bekle();
    (void)co_await baglanti.kapanis();
  }
};

// Closes the connection when the handshake has not finished in time: the handshake's
// reads then fail, and no transport operation needs to be aborted.
asio::awaitable<void> el_sikisma_bekcisi(tasima::Baglanti baglanti, std::shared_ptr<std::atomic<int>> durum) {
  co_await asenkron::uyu(el_sikisma_siniri);
  int beklenen = 0;
  if (durum->compare_exchange_strong(beklenen, 2)) baglanti.kapat(0, "bitti");
}

KarsiTaraf karsi_taraf(const IzleyiciSonucu& e, const K::Karar& karar) {
  KarsiTaraf k;
  k.ad = e.host.ad;
  k.duzen = e.host.duzen;
  k.acik = e.host.acik;
  k.numara = e.host.numara;
  k.hizmet_mi = e.host.hizmet_mi;
  k.hesapla = e.hesapla;
  k.kalici = e.kalici_sifreyle;
  k.girdi_izni = karar.girdi_izni;
  k.dosya = karar.dosya;
  k.pano = karar.pano;
  return k;
}

// Reads until the host's verdict; OnayBekleniyor goes to the application meanwhile.
asio::awaitable<Sonuc<K::Karar>> karar_bekle(tasima::AlAkisi& akis, BaglanSecenek& secenek) {
  for (;;) {
    auto m = co_await mesaj::oku<K>(akis);
    if (!m) co_return hata(m.error());
    if (std::holds_alternative<K::OnayBekleniyor>(*m)) {
      if (secenek.olaylar) (void)secenek.olaylar->dene(std::move(*m));
      continue;
    }
    const auto* karar = std::get_if<K::Karar>(&*m);
    if (!karar) co_return hata("beklenmeyen yanıt");
    if (!karar->kabul) co_return hata(ret_hatasi(karar->neden));
    co_return *karar;
  }
}

// The window-size report once at start: waits up to 20 × 50 ms for the window to
// measure itself.
asio::awaitable<Sonuc<void>> pencereyi_bildir(const std::atomic<std::uint64_t>& hucre, const KontrolYazici& yazici) {
  std::uint64_t deger = hucre.load();
  for (int i = 0; deger == 0 && i < pencere_denemesi; ++i) {
    co_await asenkron::uyu(pencere_araligi);
    deger = hucre.load();
  }
  const auto rapor = pencere_raporu(deger);
  if (!rapor) co_return Sonuc<void>{};
  const K mesaj{*rapor};
  co_return co_await kontrol_yaz(yazici, mesaj);
}

// A write that failed because the peer closed the connection ends with the close's
// text ("Bağlantı karşı taraftan kesildi"), not the transport's.
Hata yazma_hatasi(const tasima::Baglanti& baglanti, Hata h) {
  return baglanti.kapanis_nedeni() ? kapanis_hatasi(baglanti) : std::move(h);
}

// How a standing session ended once its connection closed: its own close for the
// host's broken control stream, else how the connection was closed.
Hata bitis_hatasi(const tasima::Baglanti& baglanti, const std::atomic<bool>& kontrol_bozuk) {
  if (kontrol_bozuk.load()) return Hata{std::string(kontrol_bozuk_metni), OturumSonu::GecersizVeri};
  return kapanis_hatasi(baglanti);
}

void say(detay::PompaSayaclari& s, const K& m) {
  if (std::holds_alternative<K::KareAlindi>(m)) ++s.alindi;
  if (std::holds_alternative<K::KareKayip>(m)) ++s.kayip;
  if (std::holds_alternative<K::AnahtarKareIste>(m)) ++s.anahtar_istegi;
}

// The display pump until the session ends: nothing when the window went away.
asio::awaitable<Sonuc<void>> pompala(GoruntuPompasi& pompa, asenkron::Alici<GelenKare>& kareler,
                                     const tasima::Baglanti& baglanti, const std::atomic<bool>& kontrol_bozuk,
                                     const KontrolYazici& yazici, asenkron::Gonderici<GoruntuOlayi>& goruntu,
                                     detay::PompaSayaclari* sayac, IlkBellekHazirligi& ilk) {
  Iz iz;
  bool ilk_alindi = false;
  const GoruntuSun sun = [&goruntu](GoruntuOlayi o) { return goruntu.dene(std::move(o)).has_value(); };
  for (;;) {
    iz.dongu();
    auto k = co_await kareler.al(pompa_beklemesi);
    if (k) {
      iz.geldi(*k);
      if (sayac) {
        ++sayac->kare;
        sayac->bayt += k->veri.size();
      }
      pompa.ekle(std::move(*k), std::chrono::steady_clock::now());
    } else if (k.error() == asenkron::AlHatasi::Kapali) {
      co_return hata(bitis_hatasi(baglanti, kontrol_bozuk));
    }
    if (baglanti.kapanis_nedeni()) co_return hata(bitis_hatasi(baglanti, kontrol_bozuk));
    // The first picture's memory, when it is being made, before the first picture:
    // what is left of making it costs less than making it anew.
    if (k && !ilk_alindi) {
      ilk_alindi = true;
      if (auto b = ilk.al(ilk_bellek_beklemesi)) pompa.hazirla(std::move(*b));
    }
    const auto bekleme = 2 * baglanti.gidis_donus() + 300ms;
    const auto mesajlar =
        pompa.isle(std::chrono::duration_cast<SiraSuresi>(bekleme), std::chrono::steady_clock::now(), sun);
    for (const auto& m : mesajlar) {
      if (auto y = co_await kontrol_yaz(yazici, m); !y) {
        co_return hata(baglanti.kapanis_nedeni() ? bitis_hatasi(baglanti, kontrol_bozuk) : y.error());
      }
      if (sayac) say(*sayac, m);
    }
    if (goruntu.kapali()) {
      const K bitir{K::Bitir{}};
      (void)co_await kontrol_yaz(yazici, bitir);
      co_return Sonuc<void>{};
    }
  }
}

// Everything after the connection stands; the caller closes it whatever happens.
asio::awaitable<Sonuc<void>> oturumu_yurut(BaglanGirdileri& g, Baslatilanlar& b, detay::Deneme& deneme) {
  auto& sec = g.secenek;
  auto kontrol = co_await b.baglanti.cift_ac();
  if (!kontrol) co_return hata(kontrol.error());
  IzleyiciGirdisi girdi{g.sifre, g.ad, g.duzen, g.kimlik, sec.numara, sec.surum, sec.bilet, sec.sunucu_anahtari};
  auto el_durumu = std::make_shared<std::atomic<int>>(0);  // 0 running, 1 done, 2 timed out
  b.izleme.baslat(el_sikisma_bekcisi(b.baglanti, el_durumu));
  auto el = co_await izleyici_el_sikismasi(b.baglanti, *kontrol, girdi);
  int beklenen = 0;
  if (!el_durumu->compare_exchange_strong(beklenen, 1)) co_return hata("el sıkışma zaman aşımına uğradı");
  if (!el) co_return hata(el.error());
  b.baglanti.dogrulandi();
  asama::damga("i_dogrulandi");
  auto karar = co_await karar_bekle(kontrol->al, sec);
  if (!karar) co_return hata(karar.error());

  // The clipboard thread runs when the host's verdict allows it and this side has a
  // clipboard; otherwise no clipboard event ever arrives. The session is said to stand
  // once it knows what the clipboard held (a copy made after that is sent); the first
  // picture is received meanwhile.
  std::optional<PanoKanali> pano;
  if (karar->pano && sec.pano_kurucu && *sec.pano_kurucu) pano = pano_baslat(*sec.pano_kurucu, b.pano_dur);

  b.yazici = std::make_shared<asenkron::Kilit<tasima::GonderAkisi>>(std::move(kontrol->gonder));
  if (el->host_surumu >= 2 && sec.pencere_boyutu) {
    if (auto y = co_await pencereyi_bildir(*sec.pencere_boyutu, b.yazici); !y) {
      co_return hata(yazma_hatasi(b.baglanti, y.error()));
    }
  }
  sec.pano_kurucu.reset();
  std::optional<std::filesystem::path> alma;
  if (karar->dosya && sec.alma_klasoru) alma = *sec.alma_klasoru;
  // The viewer keeps the status it is given, counters and all.
  auto dosya = co_await dosya_ucu(b.baglanti, b.yazici, std::move(alma), pano ? &*pano : nullptr, sec.aktarim);
  // The viewer's own file operations run directly in this process.
  ErisimKancasi dogrudan = [](std::function<void()> islem) -> MetinSonucu {
    islem();
    return {};
  };
  // The host never chooses where files land on this computer: uploads stay closed.
  std::optional<std::filesystem::path> teslim;
  if (sec.teslim_klasoru) teslim = *sec.teslim_klasoru;
  co_await dosya_yoneticisi(*dosya, std::move(dogrudan), std::move(teslim), Yukleme::Kapali);

  if (sec.dosya_istekleri) b.gorevler.baslat(detay::dosya_istekleri(std::move(*sec.dosya_istekleri), dosya, b.dur()));
  auto ilk = std::make_shared<IlkBellekHazirligi>();
  b.gorevler.baslat(detay::kontrol_al(b.baglanti, b.kontrol_bozuk, std::move(kontrol->al), dosya, sec.olaylar,
                                      pano ? pano->geri : decltype(pano->geri){}, ilk));
  // It ends with the clipboard thread, which the session's close stops.
  if (pano) b.gorevler.baslat(pano_gonder(*pano, b.yazici, dosya, karar->dosya));
  if (sec.komutlar) b.gorevler.baslat(detay::kontrol_gonder(std::move(*sec.komutlar), b.yazici, b.dur(), dosya));
  b.gorevler.baslat(detay::girdi_gonder(b.baglanti, std::move(g.girdi), b.dur()));

  auto [kare_gonder, kare_al] = asenkron::kanal<GelenKare>(kare_kuyrugu);
  b.gorevler.baslat(
      detay::akis_kabul(b.baglanti, dosya, kare_gonder, std::make_shared<detay::KareButcesi>(detay::kare_butcesi)));
  b.gorevler.baslat(detay::datagram_oku(b.baglanti, kare_gonder));
  kare_gonder.birak();

  if (pano) (void)co_await asenkron::zaman_asimi(pano_hazir_siniri, pano->hazir->bekle());
  (void)g.karsi.gonder(karsi_taraf(*el, *karar));
  if (sec.gecikme_ms || sec.canli) b.izleme.baslat(detay::gidis_donus_izle(b.baglanti, sec.gecikme_ms, sec.canli));

  auto c = deneme.cozucu();
  if (!c) co_return hata(c.error());
  GoruntuPompasi pompa(std::move(*c), el->host_surumu);
  co_return co_await pompala(pompa, kare_al, b.baglanti, *b.kontrol_bozuk, b.yazici, g.goruntu, deneme.sayaclar.get(),
                             *ilk);
}

}  // namespace

namespace detay {

asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri g, Deneme deneme) {
  // Nothing to prove itself with: no connection is opened at all.
  if (g.sifre.empty() && !g.secenek.bilet) co_return hata(sifre_gerekli_hatasi());
  tasima::Uc uc;
  if (g.secenek.uc) {
    uc = std::move(*g.secenek.uc);
  } else {
    auto u = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
    if (!u) co_return hata(u.error());
    uc = std::move(*u);
  }
  // Until the host proves it knows the password it is held to a stranger's limits:
  // a hostile host must not make us hold streams and datagrams before then.
  tasima::DogrulanmamisSinir kisit;
  // The viewer opens the control stream itself: before its proof a host opens none,
  // and so cannot take the small window from the control stream with a stream of its own.
  kisit.cift_akis = 0;
  kisit.kanitli_pencere = kanitli_pencere;
  auto baglanti = co_await tasima::baglan(uc, g.adres, kisit);
  if (!baglanti) co_return hata("{} adresine bağlanılamadı: {}", adres_metni(g.adres), baglanti.error().mesaj);

  asama::damga("i_baglandi");
  Baslatilanlar b(*baglanti, co_await asio::this_coro::executor);
  Sonuc<void> sonuc;
  std::exception_ptr iptal;
  try {
    sonuc = co_await oturumu_yurut(g, b, deneme);
  } catch (...) {
    iptal = std::current_exception();
  }
  // An aborted session still says goodbye before it ends: a host waiting on it (for
  // its user's approval, say) is free once the abort has finished, not after the
  // idle time-out, and the runtime may stop right after.
  if (iptal) co_await asio::this_coro::reset_cancellation_state();
  co_await b.kapat();
  // The watch that keeps it is aborted with the session: the end is said here.
  if (g.secenek.canli) g.secenek.canli->store(false);
  if (iptal) std::rethrow_exception(iptal);
  co_return sonuc;
}

}  // namespace detay

asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri girdiler) {
  return detay::baglan_calistir(std::move(girdiler), detay::Deneme{});
}

}  // namespace cekirdek::oturum
