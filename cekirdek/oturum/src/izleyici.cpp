// The viewer session: connection, handshake, verdict, start-up, display pump, close.
#include "cekirdek/izleyici.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "izleyici_ic.hpp"

namespace cekirdek::oturum {

namespace asio = boost::asio;
using K = mesaj::Kontrol;
using namespace std::chrono_literals;

Hata kapanis_hatasi(const std::optional<tasima::KapanisNedeni>& n) {
  if (n && n->tur == tasima::KapanisNedeni::Tur::Uygulama && n->karsidan) {
    const std::string_view neden = n->neden;
    if (neden.starts_with("kesildi: paylasim")) return Hata{"Paylaşım kaldırıldı; bağlantı kesildi"};
    if (neden.starts_with("kesildi")) return Hata{"Bağlantı karşı taraftan kesildi"};
  }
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

constexpr auto pompa_beklemesi = 50ms;
constexpr std::size_t kare_kuyrugu = 64;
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

// What the session started; `kapat` stops it all, in the order the close needs.
struct Baslatilanlar {
  explicit Baslatilanlar(tasima::Baglanti b, const asio::any_io_executor& ex)
      : baglanti(std::move(b)), once(ex), sonra(ex), izleme(ex) {}
  tasima::Baglanti baglanti;
  KontrolYazici yazici;
  std::shared_ptr<std::atomic<bool>> pano_dur = std::make_shared<std::atomic<bool>>(false);
  // Stopped first: the producers of frames and the control reader.
  asenkron::GorevGrubu once;
  // Then: commands, uploads, input.
  asenkron::GorevGrubu sonra;
  // The round-trip watch, which would end by itself once the connection has closed.
  asenkron::GorevGrubu izleme;

  // Waiting for the tasks is what keeps any of them from outliving the session.
  static asio::awaitable<void> durdur(asenkron::GorevGrubu& g) {
    g.hepsini_iptal();
    co_await g.hepsini_bekle();
  }

  asio::awaitable<void> kapat() {
    co_await durdur(once);
    pano_dur->store(true);
    co_await durdur(sonra);
    baglanti.kapat(0, "bitti");
    if (yazici) {
      auto akis = co_await yazici->kilitle();
      (void)co_await akis->bitir();
    }
    co_await durdur(izleme);
  }
};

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
    if (!karar->kabul) co_return hata(Hata{karar->neden.value_or("bağlantı reddedildi")});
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

// The display pump until the session ends: nothing when the window went away.
asio::awaitable<Sonuc<void>> pompala(GoruntuPompasi& pompa, asenkron::Alici<GelenKare>& kareler,
                                     const tasima::Baglanti& baglanti, const KontrolYazici& yazici,
                                     asenkron::Gonderici<GoruntuOlayi>& goruntu) {
  Iz iz;
  const GoruntuSun sun = [&goruntu](GoruntuOlayi o) { return goruntu.dene(std::move(o)).has_value(); };
  for (;;) {
    iz.dongu();
    auto k = co_await kareler.al(pompa_beklemesi);
    if (k) {
      iz.geldi(*k);
      pompa.ekle(std::move(*k), std::chrono::steady_clock::now());
    } else if (k.error() == asenkron::AlHatasi::Kapali) {
      co_return hata(kapanis_hatasi(baglanti));
    }
    if (baglanti.kapanis_nedeni()) co_return hata(kapanis_hatasi(baglanti));
    const auto bekleme = 2 * baglanti.gidis_donus() + 300ms;
    const auto mesajlar =
        pompa.isle(std::chrono::duration_cast<SiraSuresi>(bekleme), std::chrono::steady_clock::now(), sun);
    for (const auto& m : mesajlar) {
      if (auto y = co_await kontrol_yaz(yazici, m); !y) co_return y;
    }
    if (goruntu.kapali()) {
      const K bitir{K::Bitir{}};
      (void)co_await kontrol_yaz(yazici, bitir);
      co_return Sonuc<void>{};
    }
  }
}

// Everything after the connection stands; the caller closes it whatever happens.
asio::awaitable<Sonuc<void>> oturumu_yurut(BaglanGirdileri& g, Baslatilanlar& b, detay::CozucuUretici& cozucu) {
  auto& sec = g.secenek;
  auto kontrol = co_await b.baglanti.cift_ac();
  if (!kontrol) co_return hata(kontrol.error());
  IzleyiciGirdisi girdi{g.sifre, g.ad, g.duzen, g.kimlik, sec.numara, sec.surum, sec.bilet, sec.sunucu_anahtari};
  auto is = izleyici_el_sikismasi(b.baglanti, *kontrol, girdi);
  auto el_sonucu = co_await asenkron::zaman_asimi(el_sikisma_siniri, std::move(is));
  if (!el_sonucu) co_return hata("el sıkışma zaman aşımına uğradı");
  auto& el = *el_sonucu;
  if (!el) co_return hata(el.error());
  auto karar = co_await karar_bekle(kontrol->al, sec);
  if (!karar) co_return hata(karar.error());

  (void)g.karsi.gonder(karsi_taraf(*el, *karar));
  if (sec.gecikme_ms) b.izleme.baslat(detay::gidis_donus_izle(b.baglanti, sec.gecikme_ms));

  b.yazici = std::make_shared<asenkron::Kilit<tasima::GonderAkisi>>(std::move(kontrol->gonder));
  if (el->host_surumu >= 2 && sec.pencere_boyutu) {
    if (auto y = co_await pencereyi_bildir(*sec.pencere_boyutu, b.yazici); !y) co_return y;
  }
  // The clipboard thread of the viewer (started from `pano_kurucu` when the host's
  // verdict allows it) is not built yet: no clipboard event ever arrives.
  sec.pano_kurucu.reset();
  std::optional<std::filesystem::path> alma;
  if (karar->dosya && sec.alma_klasoru) alma = *sec.alma_klasoru;
  auto dosya = dosya_ucu(b.baglanti, b.yazici, std::move(alma), nullptr, oturum_aktarimi(sec.aktarim));
  // The viewer's own file operations run directly in this process.
  ErisimKancasi dogrudan = [](std::function<void()> islem) -> MetinSonucu {
    islem();
    return {};
  };
  co_await dosya_yoneticisi(*dosya, std::move(dogrudan));

  if (sec.dosya_istekleri) b.sonra.baslat(detay::dosya_istekleri(std::move(*sec.dosya_istekleri)));
  b.once.baslat(detay::kontrol_al(std::move(kontrol->al), dosya, sec.olaylar));
  if (sec.komutlar) b.sonra.baslat(detay::kontrol_gonder(std::move(*sec.komutlar), b.yazici));
  b.sonra.baslat(detay::girdi_gonder(b.baglanti, std::move(g.girdi)));

  auto [kare_gonder, kare_al] = asenkron::kanal<GelenKare>(kare_kuyrugu);
  b.once.baslat(detay::akis_kabul(b.baglanti, dosya, kare_gonder));
  b.once.baslat(detay::datagram_oku(b.baglanti, kare_gonder));
  kare_gonder.birak();

  auto c = cozucu();
  if (!c) co_return hata(c.error());
  GoruntuPompasi pompa(std::move(*c), el->host_surumu);
  co_return co_await pompala(pompa, kare_al, b.baglanti, b.yazici, g.goruntu);
}

}  // namespace

namespace detay {

asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri g, CozucuUretici cozucu) {
  tasima::Uc uc;
  if (g.secenek.uc) {
    uc = std::move(*g.secenek.uc);
  } else {
    auto u = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
    if (!u) co_return hata(u.error());
    uc = std::move(*u);
  }
  auto baglanti = co_await tasima::baglan(uc, g.adres);
  if (!baglanti) co_return hata(baglanti.error());

  Baslatilanlar b(*baglanti, co_await asio::this_coro::executor);
  auto sonuc = co_await oturumu_yurut(g, b, cozucu);
  co_await b.kapat();
  co_return sonuc;
}

}  // namespace detay

asio::awaitable<Sonuc<void>> baglan_calistir(BaglanGirdileri girdiler) {
  return detay::baglan_calistir(std::move(girdiler), [] { return kodlama::Cozucu::yeni(); });
}

}  // namespace cekirdek::oturum
