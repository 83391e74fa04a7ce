/*
 * Runs the double on one thread: an accept loop starts a coroutine per connection, which reads one
 * framed request, decodes it, then either plays a configured misbehaviour or handles a
 * registration, a lookup or a presence query. Registered hosts live in a shared map that is used
 * from that thread alone, so it has no lock; the log has its own, as tests read it from other
 * threads. A registration's coroutine lasts as long as the host stays, while lookups write to the
 * host's stream from their own coroutines. `ac` opens the endpoint before accepting starts, and
 * the destructor closes it before joining the thread.
 */
#include "ciftler/sinyal_cifti.hpp"

#include <future>
#include <map>
#include <mutex>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sinyal.hpp"
#include "cekirdek/tasima.hpp"
#include "ciftler/aktarici_cifti.hpp"
#include "ciftler/gunluk.hpp"
#include "ciftler/sinyal_kayitlari.hpp"

namespace ciftler {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;
namespace tasima = cekirdek::tasima;

namespace {

// One writer at a time on a host's stream: a channel of capacity one used as a lock.
using Kilit = asio::experimental::channel<void(boost::system::error_code)>;

// Shared between the map and the coroutines using it, so a lookup suspended in a write still has a
// valid stream after the registration is erased.
struct Host {
  std::array<std::uint8_t, 32> acik{};
  std::string ad;
  tasima::Baglanti baglanti;
  tasima::CiftAkis akis;
  Kilit kilit;

  // With one slot, the first send completes at once and takes the lock; a second waits until
  // `try_receive` empties the slot.
  Host(asio::any_io_executor ex) : kilit(ex, 1) {}
};

// Reads one frame: a big-endian length, then that many bytes. For example 00 00 01 02 announces
// 258 bytes.
asio::awaitable<cekirdek::Sonuc<kayit::Baytlar>> govde_oku(tasima::CiftAkis& akis) {
  std::array<std::uint8_t, 4> on{};
  if (auto s = co_await akis.tam_oku(on); !s) co_return cekirdek::hata(s.error());
  const std::uint32_t n = (std::uint32_t{on[0]} << 24) | (on[1] << 16) | (on[2] << 8) | on[3];
  // Checked before the buffer is allocated, so a huge announced length costs no memory. Exactly
  // 65536 still passes.
  if (n > kayit::istek_siniri) co_return cekirdek::hata("istek çok uzun: {}", n);
  kayit::Baytlar govde(n);
  if (auto s = co_await akis.tam_oku(govde); !s) co_return cekirdek::hata(s.error());
  co_return govde;
}

std::string hex(std::span<const std::uint8_t> b) {
  std::string s;
  for (const auto c : b) s += fmt::format("{:02x}", c);
  return s;
}

}  // namespace

// Coroutines here use a plain `this`; the shared pointer captured by the thread's lambda keeps the
// object alive while `io` runs. Members are destroyed in reverse order, so the hosts, whose
// channels use `io`'s executor, go before `io`.
struct SinyalSunucusu::Ic : std::enable_shared_from_this<Ic> {
  SinyalAyari ayar;
  asio::io_context io;
  tasima::Uc uc;
  std::map<std::uint32_t, std::shared_ptr<Host>> hostlar;
  std::mt19937_64 rastgele{std::random_device{}()};

  Gunluk gunluk;

  void yaz(json olay) { gunluk.yaz(std::move(olay)); }

  asio::awaitable<void> kabul_et() {
    for (;;) {
      auto gelen = co_await uc.kabul();
      if (!gelen) co_return;
      // A separate coroutine per connection, because a registered host occupies its own until it
      // leaves and would otherwise block the next accept.
      asio::co_spawn(io, baglanti_isle(std::move(*gelen)), asio::detached);
    }
  }

  asio::awaitable<void> baglanti_isle(tasima::Gelen gelen) {
    const auto kimden = adres_metni(gelen.uzak_adres());
    auto b = co_await gelen.tamamla();
    if (!b) {
      yaz({{"olay", "el_sikisma_hatasi"}, {"kimden", kimden}, {"hata", b.error().mesaj}});
      co_return;
    }
    auto akis = co_await b->cift_kabul();
    if (!akis) co_return;
    auto govde = co_await govde_oku(*akis);
    if (!govde) {
      yaz({{"olay", "okuma_hatasi"}, {"kimden", kimden}, {"hata", govde.error().mesaj}});
      co_return;
    }
    const auto istek = kayit::istek_coz(*govde);
    if (!istek) {
      yaz({{"olay", "gecersiz_istek"}, {"kimden", kimden}});
      {
        auto c = cevapla(*b, *akis, kayit::hata("geçersiz istek"));
        co_await std::move(c);
      }
      co_return;
    }
    const char* tur = std::holds_alternative<kayit::KayitIstegi>(*istek) ? "Kayit"
                      : std::holds_alternative<kayit::BulIstegi>(*istek) ? "Bul"
                                                                         : "Durum";
    // The misbehaviours are tried in a fixed order: with both `sessiz` and `hata` set, silence
    // wins. Waiting for the close holds the connection open, so the client meets silence rather
    // than a disconnect.
    if (ayar.sessiz) {
      yaz({{"olay", "sessiz"}, {"istek", tur}, {"kimden", kimden}});
      co_await b->kapanis();
      co_return;
    }
    if (ayar.hata) {
      yaz({{"olay", "hata"}, {"istek", tur}, {"kimden", kimden}, {"metin", *ayar.hata}});
      {
        auto c = cevapla(*b, *akis, kayit::hata(*ayar.hata));
        co_await std::move(c);
      }
      co_return;
    }
    // Refuses registrations only; lookups and presence queries go on to their usual handling.
    if (ayar.kayda_yok && std::holds_alternative<kayit::KayitIstegi>(*istek)) {
      yaz({{"olay", "kayda_yok"}, {"kimden", kimden}});
      auto c = cevapla(*b, *akis, kayit::yok("kayıt yok"));
      co_await std::move(c);
      co_return;
    }
    if (const auto* k = std::get_if<kayit::KayitIstegi>(&*istek)) {
      // The connection and stream move into `kaydet`, which keeps them for the whole registration.
      // `*k` is passed by reference and stays valid because this coroutine holds `istek` while it
      // waits.
      auto is = kaydet(std::move(*b), std::move(*akis), *k, kimden);
      co_await std::move(is);
    } else if (const auto* bul = std::get_if<kayit::BulIstegi>(&*istek)) {
      auto is = bul_isle(*b, *akis, bul->numara, kimden);
      co_await std::move(is);
    } else {
      const auto& d = std::get<kayit::DurumIstegi>(*istek);
      std::vector<bool> cevrimici;
      for (const auto n : d.numaralar) cevrimici.push_back(hostlar.contains(n));
      // Shortens the answer without touching the request: three numbers with a limit of 2 give two
      // flags, and a limit of 5 changes nothing. The log shows the shortened list.
      if (ayar.kisa_durum && cevrimici.size() > *ayar.kisa_durum) cevrimici.resize(*ayar.kisa_durum);
      yaz({{"olay", "durum"}, {"numaralar", d.numaralar}, {"cevrimici", cevrimici}});
      {
        auto c = cevapla(*b, *akis, kayit::durumlar(cevrimici));
        co_await std::move(c);
      }
    }
  }

  // Writes the answer and keeps the connection until the client closes it (or it
  // times out), so the answer is never cut off by our own close.
  asio::awaitable<void> cevapla(tasima::Baglanti& b, tasima::CiftAkis& akis, kayit::Baytlar kayit) {
    const auto c = kayit::cerceve(kayit);
    if (co_await akis.hepsini_yaz(c)) co_await b.kapanis();
  }

  // Registers a host and then stays suspended until it leaves, so the map entry lives about as
  // long as this coroutine.
  asio::awaitable<void> kaydet(tasima::Baglanti b, tasima::CiftAkis akis, const kayit::KayitIstegi& k,
                               std::string kimden) {
    const auto bag = tasima::baglanti_bagi(b);
    // The key comes from the request itself, so the signature shows that the client holds its
    // private half. Including this connection's binding makes a signature made for another
    // connection fail here.
    if (!cekirdek::kimlik::imza_dogru(k.acik, cekirdek::sinyal::kayit_mesaji(bag), k.imza)) {
      yaz({{"olay", "imza_gecersiz"}, {"kimden", kimden}, {"acik", hex(k.acik)}});
      {
        auto c = cevapla(b, akis, kayit::hata("kayıt imzası geçersiz"));
        co_await std::move(c);
      }
      co_return;
    }
    const std::uint32_t numara = ayar.numara.value_or(cekirdek::kimlik::yerel_numara(k.acik));
    auto host = std::make_shared<Host>(io.get_executor());
    host->acik = k.acik;
    host->ad = k.ad;
    host->baglanti = b;
    host->akis = std::move(akis);
    // A later registration under the same number replaces the earlier entry, which happens for
    // each new host when `ayar.numara` is set. The earlier coroutine keeps its own `Host` and goes
    // on.
    hostlar[numara] = host;
    yaz({{"olay", "kayitli"},
         {"numara", numara},
         {"ad", k.ad},
         {"surum", k.surum},
         {"acik", hex(k.acik)},
         {"kimden", kimden}});
    // Nothing suspends between the map entry and this send on a new channel, so the lock is taken
    // before a lookup can find the host. `Kayitli` therefore precedes any `Gelen` on the stream.
    co_await host->kilit.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
    const auto kayitli_cercevesi = kayit::cerceve(kayit::kayitli(numara, ayar.aktarici_portu));
    const auto yazildi = co_await host->akis.hepsini_yaz(kayitli_cercevesi);
    // Released whether or not the write succeeded; otherwise a lookup waiting for the lock would
    // never resume.
    host->kilit.try_receive([](boost::system::error_code) {});

    if (yazildi && ayar.host_dusur) {
      yaz({{"olay", "host_dusuruldu"}, {"numara", numara}});
      b.kapat(0, "düşürüldü");
    } else if (yazildi) {
      // A host sends nothing after its registration: reading ends when it leaves.
      std::array<std::uint8_t, 1> bir{};
      // Reads without the lock, which covers writers only. A byte that does arrive also ends the
      // registration, logged as unexpected data.
      const auto sonuc = co_await host->akis.tam_oku(bir);
      yaz({{"olay", "ayrildi"}, {"numara", numara}, {"neden", sonuc ? "beklenmeyen veri" : sonuc.error().mesaj}});
    }
    // Erases the entry only if it is still this host. If A held 5 and B has since registered as 5,
    // A's departure must leave B in place.
    if (auto i = hostlar.find(numara); i != hostlar.end() && i->second == host) hostlar.erase(i);
  }

  asio::awaitable<void> bul_isle(tasima::Baglanti& b, tasima::CiftAkis& akis, std::uint32_t numara,
                                 std::string kimden) {
    const auto i = hostlar.find(numara);
    if (i == hostlar.end()) {
      yaz({{"olay", "yok"}, {"numara", numara}, {"kimden", kimden}});
      {
        auto c = cevapla(b, akis, kayit::yok(fmt::format("{} çevrimdışı", cekirdek::kimlik::numara_metni(numara))));
        co_await std::move(c);
      }
      co_return;
    }
    // Copies the pointer, because the map may change during the waits below and invalidate `i`.
    const auto host = i->second;
    const std::uint64_t belirtec = rastgele();
    // The host hears of the meeting before the viewer, so that it is already at the
    // relay when the viewer arrives.
    co_await host->kilit.async_send(boost::system::error_code{}, asio::as_tuple(asio::use_awaitable));
    const auto gelen_cercevesi = kayit::cerceve(kayit::gelen(belirtec));
    const auto yazildi = co_await host->akis.hepsini_yaz(gelen_cercevesi);
    host->kilit.try_receive([](boost::system::error_code) {});
    // A host that cannot be written to is reported as offline. Its entry is left for its own
    // `kaydet` to remove.
    if (!yazildi) {
      yaz({{"olay", "yok"}, {"numara", numara}, {"kimden", kimden}, {"neden", yazildi.error().mesaj}});
      {
        auto c = cevapla(b, akis, kayit::yok(fmt::format("{} çevrimdışı", cekirdek::kimlik::numara_metni(numara))));
        co_await std::move(c);
      }
      co_return;
    }
    yaz({{"olay", "gelen"}, {"numara", numara}, {"belirtec", belirtec}});
    yaz({{"olay", "bulundu"}, {"numara", numara}, {"belirtec", belirtec}, {"kimden", kimden}});
    {
      // The viewer gets the same token the host was sent, with the key and name from the
      // registration.
      auto c = cevapla(b, akis, kayit::bulundu(belirtec, host->acik, host->ad, ayar.aktarici_portu));
      co_await std::move(c);
    }
  }
};

// `Anahtar` is private, so only the class can name it, yet `make_unique` can still call this
// public constructor.
SinyalSunucusu::SinyalSunucusu(Anahtar, std::shared_ptr<Ic> ic) : ic_(std::move(ic)) {}

cekirdek::Sonuc<std::unique_ptr<SinyalSunucusu>> SinyalSunucusu::ac(SinyalAyari ayar) {
  auto ic = std::make_shared<Ic>();
  ic->ayar = ayar;
  ic->gunluk.dosya_sec(ayar.gunluk);
  // Keeps `run` from returning before the first coroutine is queued.
  auto is = asio::make_work_guard(ic->io);
  std::thread t([ic] { ic->io.run(); });
  auto uc = asio::co_spawn(
                ic->io,
                [adres = ayar.adres]() -> asio::awaitable<cekirdek::Sonuc<tasima::Uc>> {
                  auto sunucu = tasima::sunucu_ayari(cekirdek::sabitler::alpn_sinyal);
                  if (!sunucu) co_return cekirdek::hata(sunucu.error());
                  auto acilis = tasima::sunucu_ucu(adres, std::move(*sunucu));
                  co_return co_await std::move(acilis);
                },
                asio::use_future)
                .get();
  // From here `run` lasts only while work remains, which lets the destructor's join finish once
  // the tasks end.
  is.reset();
  if (!uc) {
    ic->io.stop();
    // A thread must be joined before its object is destroyed, or the program terminates.
    t.join();
    return cekirdek::hata("sinyal sunucusu {} adresinde açılamadı: {}", adres_metni(ayar.adres), uc.error().mesaj);
  }
  ic->uc = *uc;
  auto s = std::make_unique<SinyalSunucusu>(Anahtar{}, ic);
  s->adres_ = ic->uc.yerel_adres();
  s->is_ = std::move(t);
  // Logged before accepting starts, so it precedes every connection's events. `adres_` carries the
  // port actually bound, even when port 0 was asked for.
  ic->yaz({{"olay", "dinliyor"}, {"adres", adres_metni(s->adres_)}, {"aktarici_portu", ayar.aktarici_portu}});
  asio::co_spawn(ic->io, ic->kabul_et(), asio::detached);
  return s;
}

SinyalSunucusu::~SinyalSunucusu() {
  // Closing the endpoint ends every connection, and with them every task.
  asio::post(ic_->io, [ic = ic_] {
    ic->uc.kapat();
    ic->hostlar.clear();
  });
  // `join` has no timeout, so it runs in a helper whose future can be waited on. After five
  // seconds `io` is stopped, abandoning pending work, and the second wait lets the join complete.
  auto bitti = std::async(std::launch::async, [this] { is_.join(); });
  if (bitti.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ic_->io.stop();
    bitti.wait();
  }
}

std::vector<json> SinyalSunucusu::olaylar() const {
  return ic_->gunluk.olaylar();
}

std::size_t SinyalSunucusu::say(std::string_view olay) const {
  return ic_->gunluk.say(olay);
}

}  // namespace ciftler
