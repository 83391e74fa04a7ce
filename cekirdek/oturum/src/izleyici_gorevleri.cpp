// The viewer session's tasks: each owns one job and ends when its input ends, its
// stream or connection fails, or the session aborts it. None reports an error to the
// user; the session's end text comes from the handshake, the verdict, a control write
// or how the connection was closed.
#include <chrono>
#include <limits>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asama.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "izleyici_ic.hpp"

namespace cekirdek::oturum::detay {

namespace asio = boost::asio;
using K = mesaj::Kontrol;

namespace {
// The next item of `kanal`, or nothing once it closes or the session says stop.
template <class T>
asio::awaitable<std::optional<T>> al_ya_da_dur(asenkron::Alici<T>& kanal, Dur& dur) {
  using namespace asio::experimental::awaitable_operators;
  auto al = kanal.al();
  auto bekle = dur.al();
  auto r = co_await (std::move(al) || std::move(bekle));
  if (r.index() != 0) co_return std::nullopt;
  auto& v = std::get<0>(r);
  if (!v) co_return std::nullopt;
  co_return std::move(*v);
}
}  // namespace

asio::awaitable<void> gidis_donus_izle(tasima::Baglanti baglanti, std::shared_ptr<std::atomic<std::uint32_t>> gecikme,
                                       std::shared_ptr<std::atomic<bool>> canli) {
  while (!baglanti.kapanis_nedeni()) {
    if (gecikme) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(baglanti.gidis_donus()).count();
      const auto sinir = std::int64_t{std::numeric_limits<std::uint32_t>::max()};
      gecikme->store(static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, sinir)));
    }
    if (canli) canli->store(baglanti.sessizlik() < canli_siniri);
    co_await asenkron::uyu(std::chrono::milliseconds(500));
  }
  if (canli) canli->store(false);
}

std::shared_ptr<const void> KareButcesi::ayir(std::size_t n) {
  auto k = kullanilan_.load();
  do {
    if (n > sinir_ || k > sinir_ - n) return nullptr;
  } while (!kullanilan_.compare_exchange_weak(k, k + n));
  // The handle owns nothing; its deleter gives the share back.
  return std::shared_ptr<const void>(this, [b = shared_from_this(), n](const void*) { b->kullanilan_ -= n; });
}

asio::awaitable<void> kontrol_al(tasima::Baglanti baglanti, std::shared_ptr<std::atomic<bool>> bozuk,
                                 tasima::AlAkisi akis, std::shared_ptr<DosyaKapisi> dosya,
                                 std::optional<asenkron::Gonderici<mesaj::Kontrol>> olaylar,
                                 std::function<bool(pano::PanoIcerik)> pano, std::shared_ptr<IlkBellekHazirligi> ilk) {
  for (;;) {
    auto okunan = co_await mesaj::kontrol_oku(akis);
    if (!okunan) {
      if (!baglanti.kapanis_nedeni()) {
        bozuk->store(true);
        baglanti.kapat(0, "bitti");
      }
      co_return;
    }
    // The six file messages stay with the file endpoint.
    auto k = co_await dosya->kontrol_isle(std::move(*okunan));
    if (!k) continue;
    // Clipboard content is for the clipboard thread; without it, it is dropped.
    if (auto* p = std::get_if<K::Pano>(&*k)) {
      if (pano) (void)pano(std::move(p->icerik));
      continue;
    }
    // The screen list comes before the first picture: its memory is made from now,
    // off the picture path, within the sizes a tile update may have.
    if (const auto* e = std::get_if<K::Ekranlar>(&*k); e && ilk && e->secili < e->ekranlar.size()) {
      ilk->baslat(e->ekranlar[e->secili].genislik, e->ekranlar[e->secili].yukseklik);
      ilk.reset();
    }
    if (olaylar) (void)olaylar->dene(std::move(*k));
  }
}

asio::awaitable<void> kontrol_gonder(asenkron::Alici<mesaj::Kontrol> komutlar, KontrolYazici yazici, Dur dur,
                                     std::shared_ptr<DosyaKapisi> dosya) {
  for (;;) {
    auto k = co_await al_ya_da_dur(komutlar, dur);
    if (!k) co_return;
    if (const auto* indir = std::get_if<K::Indir>(&*k)) dosya->indirme_istendi(indir->yollar);
    if (!co_await kontrol_yaz(yazici, *k)) co_return;
  }
}

asio::awaitable<void> girdi_gonder(tasima::Baglanti baglanti, asenkron::Alici<mesaj::Girdi> girdi, Dur dur) {
  auto akis = co_await baglanti.tek_ac();
  if (!akis) co_return;
  // Above file data: input stays responsive while files move.
  akis->oncelik(10);
  const std::array<std::uint8_t, 1> etiket{0};
  if (!co_await akis->hepsini_yaz(etiket)) co_return;
  for (;;) {
    auto g = co_await al_ya_da_dur(girdi, dur);
    if (!g) co_return;  // the window closed its queue; dropping the stream finishes it
    if (!co_await mesaj::yaz(*akis, *g)) co_return;
  }
}

asio::awaitable<void> dosya_istekleri(asenkron::Alici<DosyaIstegi> istekler, std::shared_ptr<DosyaKapisi> dosya,
                                      Dur dur) {
  // Uploads into a folder of the host, one after the other.
  for (;;) {
    auto i = co_await al_ya_da_dur(istekler, dur);
    if (!i) co_return;
    auto [yollar, hedef] = std::move(*i);
    co_await dosya->yukle(std::move(yollar), std::move(hedef));
  }
}

asio::awaitable<void> akis_kabul(tasima::Baglanti baglanti, std::shared_ptr<DosyaKapisi> dosya, Kareler kareler,
                                 std::shared_ptr<KareButcesi> butce) {
  const auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto akis = co_await baglanti.tek_kabul();
    if (!akis) co_return;
    // Detached: a per-stream task ends with its stream.
    asenkron::baslat(ex, akis_isle(std::move(*akis), dosya, kareler, butce));
  }
}

asio::awaitable<void> akis_isle(tasima::AlAkisi akis, std::shared_ptr<DosyaKapisi> dosya, Kareler kareler,
                                std::shared_ptr<KareButcesi> butce) {
  std::array<std::uint8_t, 1> etiket{};
  if (!co_await akis.tam_oku(etiket)) co_return;
  if (etiket[0] == 2) {
    co_await dosya->akis_isle(std::move(akis));
    co_return;
  }
  // Anything else is not ours: dropping the stream asks the host to stop.
  if (etiket[0] != 1 && etiket[0] != 3) co_return;
  auto baslik = co_await mesaj::oku<mesaj::KareBasligi>(akis);
  if (!baslik) co_return;
  std::array<std::uint8_t, 4> uzunluk{};
  if (!co_await akis.tam_oku(uzunluk)) co_return;
  const std::uint32_t n =
      std::uint32_t{uzunluk[0]} << 24 | std::uint32_t{uzunluk[1]} << 16 | std::uint32_t{uzunluk[2]} << 8 | uzunluk[3];
  if (n > en_buyuk_kare) co_return;  // "kare çok büyük": the frame is simply missing
  auto pay = butce->ayir(n);
  if (!pay) co_return;  // more pictures in hand than the budget: this one is missing
  Baytlar veri(n);
  if (!co_await akis.tam_oku(veri)) co_return;
  asama::damga("alindi");
  GelenKare kare{*baslik, std::move(veri), false, etiket[0] == 3, std::move(pay)};
  co_await kareler.gonder(std::move(kare));
}

asio::awaitable<void> datagram_oku(tasima::Baglanti baglanti, Kareler kareler) {
  for (;;) {
    auto hepsi = co_await baglanti.datagramlari_al();
    if (!hepsi) co_return;
    for (const Baytlar& d : *hepsi) {
      std::span<const std::uint8_t> v(d);
      const bool karo = v.size() >= 2 && v[0] == 0xFF && v[1] == 0xFF;
      if (karo) v = v.subspan(2);
      auto kare = datagram_coz(v);
      if (!kare) continue;
      GelenKare g{kare->first, std::move(kare->second), true, karo};
      if (!co_await kareler.gonder(std::move(g))) co_return;
    }
  }
}

}  // namespace cekirdek::oturum::detay
