// The three rendezvous exchanges: host registration, lookup and presence.
#include <functional>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/cerceve.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sinyal.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::sinyal {

namespace {

namespace asio = boost::asio;

// Runs `is`; when `sure` passes first, `iptal` is called, which must make `is` end
// soon (by closing what it waits on). The flag tells whether that happened.
template <class T>
asio::awaitable<std::pair<T, bool>> sureli(asio::awaitable<T> is, std::chrono::seconds sure,
                                           std::function<void()> iptal) {
  // Timer and flag are shared because the handler runs apart from this coroutine and may outlive
  // it; capturing `saat` in its own handler keeps the timer alive until that handler has run.
  auto saat = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, sure);
  auto doldu = std::make_shared<bool>(false);
  saat->async_wait([saat, doldu, iptal = std::move(iptal)](const boost::system::error_code& ec) {
    // `cancel` below ends a still pending wait with an error code, and then neither the flag nor
    // `iptal` is touched.
    if (ec) return;
    *doldu = true;
    // The flag is set before this call, so whatever the close wakes up already reads true.
    iptal();
  });
  T sonuc = co_await std::move(is);
  saat->cancel();
  co_return std::pair<T, bool>(std::move(sonuc), *doldu);
}

// What one exchange holds open. `uc` is not used again once the stream exists; it is kept so that
// endpoint, connection and stream share one lifetime, with the members destroyed in reverse order:
// stream, connection, endpoint.
struct SunucuOturumu {
  tasima::Uc uc;
  tasima::Baglanti baglanti;
  tasima::CiftAkis akis;
};

// A connection to the server within 8 s (else `zaman_asimi`) and its one stream.
asio::awaitable<Sonuc<SunucuOturumu>> oturum_ac(Adres sunucu, std::string_view zaman_asimi) {
  auto uc = co_await tasima::istemci_ucu(sabitler::alpn_sinyal);
  if (!uc) co_return hata(uc.error());
  // Named locals only around co_await: g++ 12 mishandles temporaries with destructors
  // in awaited full-expressions.
  std::function<void()> iptal = [u = *uc] { u.kapat(); };
  auto baglanmak = tasima::baglan(*uc, sunucu);
  auto sonuc = co_await sureli(std::move(baglanmak), sinyal_baglanti_siniri, std::move(iptal));
  // Checked before the result itself: after a time-out the endpoint is closed, so `first` holds at
  // best the error of that close, and the caller should get `zaman_asimi` instead.
  if (sonuc.second) co_return hata("{}", zaman_asimi);
  if (!sonuc.first) co_return hata(sonuc.first.error());
  auto akis = co_await sonuc.first->cift_ac();
  if (!akis) co_return hata(akis.error());
  Sonuc<SunucuOturumu> o(std::in_place);
  o->uc = std::move(*uc);
  o->baglanti = std::move(*sonuc.first);
  o->akis = std::move(*akis);
  co_return o;
}

// Sends the request and reads one answer within 8 s; the connection is then closed.
asio::awaitable<Sonuc<Sinyal>> sor(Adres sunucu, Sinyal istek) {
  // Every request opens a session of its own, so concurrent lookups share no stream and answers
  // need no matching to requests.
  auto o = co_await oturum_ac(sunucu, "Pelo Vard sunucusuna ulaşılamadı");
  if (!o) co_return hata(o.error());
  if (auto y = co_await cerceve::yaz(o->akis, istek); !y) co_return hata(y.error());
  // The wait for the answer starts only after the request is written. Closing the connection is
  // what ends the pending read in `sureli`.
  std::function<void()> iptal = [b = o->baglanti] { b.kapat(0, "sunucu yanıt vermedi"); };
  auto okumak = cerceve::oku<Sinyal>(o->akis);
  auto sonuc = co_await sureli(std::move(okumak), sinyal_yanit_siniri, std::move(iptal));
  if (sonuc.second) co_return hata("sunucu yanıt vermedi");
  if (sonuc.first) o->baglanti.kapat(0, "tamam");
  Sonuc<Sinyal> yanit = std::move(sonuc.first);
  co_return yanit;
}

// For an answer that is none of the kinds the caller handles; the message is put into the error as
// text. It returns a plain `Hata`, which `host_kaydi` returns as is and the lookups wrap with
// `hata`.
Hata beklenmeyen(const Sinyal& s) {
  return Hata{fmt::format("beklenmeyen yanıt: {}", ikili::metin(s))};
}

}  // namespace

// The bytes the host signs: the label, then the 32 bytes of the connection binding. A verifier has
// to rebuild exactly this sequence, so a change of label or order invalidates the signature.
Baytlar kayit_mesaji(std::span<const std::uint8_t, 32> baglanti_bagi) {
  Baytlar m(sabitler::kayit_etiketi.begin(), sabitler::kayit_etiketi.end());
  m.insert(m.end(), baglanti_bagi.begin(), baglanti_bagi.end());
  return m;
}

// Registers the host and then stays in the read loop, so it returns only with the error that ended
// it. Both callbacks run inside this coroutine and hold up the next read while they work. `kimlik`
// is a reference read after the first suspension, so the caller must keep it alive across the
// awaits.
asio::awaitable<Hata> host_kaydi(Adres sunucu, const kimlik::Kimlik& kimlik, std::string ad,
                                 std::function<void(const HostKaydi&)> kayitli,
                                 std::function<void(const GelenIstek&)> gelen) {
  auto o = co_await oturum_ac(sunucu, "sunucuya ulaşılamadı");
  if (!o) co_return o.error();
  // The signature binds the key to this very connection, so it cannot be replayed.
  const auto bag = tasima::baglanti_bagi(o->baglanti);
  const auto imza = kimlik.imzala(kayit_mesaji(bag));
  const Sinyal kayit{Sinyal::Kayit{kimlik.acik(), Baytlar(imza.begin(), imza.end()), std::move(ad),
                                   std::string(sabitler::urun_surumu)}};
  if (auto y = co_await cerceve::yaz(o->akis, kayit); !y) co_return y.error();

  auto ilk = co_await cerceve::oku<Sinyal>(o->akis);
  if (!ilk) co_return ilk.error();
  HostKaydi k;
  if (const auto* kayitli_ = std::get_if<Sinyal::Kayitli>(&*ilk)) {
    k = HostKaydi{kayitli_->numara, Adres(sunucu.address(), kayitli_->aktarici)};
  } else if (const auto* h = std::get_if<Sinyal::Hata>(&*ilk)) {
    co_return Hata{h->metin};
  } else {
    co_return beklenmeyen(*ilk);
  }
  // Called once and before the first `gelen`, so the caller knows its number by the time a request
  // arrives.
  kayitli(k);

  for (;;) {
    auto m = co_await cerceve::oku<Sinyal>(o->akis);
    if (!m) co_return m.error();
    // Each request is handed on with the relay address learned at registration. Messages other
    // than `Gelen` and `Hata` are skipped without ending the registration.
    if (const auto* g = std::get_if<Sinyal::Gelen>(&*m)) {
      gelen(GelenIstek{g->belirtec, k.aktarici});
    } else if (const auto* h = std::get_if<Sinyal::Hata>(&*m)) {
      co_return Hata{h->metin};
    }
  }
}

asio::awaitable<Sonuc<SinyalTurleri::Bulundu>> bul(Adres sunucu, std::uint32_t numara) {
  Sinyal istek{Sinyal::Bul{numara}};
  auto sorgu = sor(sunucu, std::move(istek));
  auto y = co_await std::move(sorgu);
  if (!y) co_return hata(y.error());
  if (auto* b = std::get_if<Sinyal::Bulundu>(&*y)) co_return std::move(*b);
  // `Yok` becomes an ordinary error, so callers see an unknown number the same way as a failed
  // query. The server's text is passed as an argument, not as the format, so braces in it are not
  // interpreted.
  if (const auto* n = std::get_if<Sinyal::Yok>(&*y)) co_return hata("{}", n->metin);
  if (const auto* h = std::get_if<Sinyal::Hata>(&*y)) co_return hata("{}", h->metin);
  co_return hata(beklenmeyen(*y));
}

// Works like `bul` with a list of numbers in one request, but has no `Yok` case: such an answer
// ends in `beklenmeyen`.
asio::awaitable<Sonuc<std::vector<bool>>> durumlar(Adres sunucu, std::vector<std::uint32_t> numaralar) {
  Sinyal istek{Sinyal::Durum{std::move(numaralar)}};
  auto sorgu = sor(sunucu, std::move(istek));
  auto y = co_await std::move(sorgu);
  if (!y) co_return hata(y.error());
  if (auto* d = std::get_if<Sinyal::Durumlar>(&*y)) co_return std::move(d->cevrimici);
  if (const auto* h = std::get_if<Sinyal::Hata>(&*y)) co_return hata("{}", h->metin);
  co_return hata(beklenmeyen(*y));
}

}  // namespace cekirdek::sinyal
