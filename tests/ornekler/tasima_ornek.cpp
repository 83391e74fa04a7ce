// A viewer and a host in one process over loopback QUIC: open a connection, trade
// framed control messages both ways and print the channel binding each side sees.
#include <cstdio>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"

namespace {

using namespace cekirdek;
namespace asio = boost::asio;

// Two digits per byte with leading zeros, so 0x0a gives "0a" and 32 bytes always give 64
// characters.
std::string onaltilik(const std::array<std::uint8_t, 32>& b) {
  return fmt::format("{:02x}", fmt::join(b, ""));
}

// The accepting side. Its reads and writes must mirror the order in izleyici, since each side
// waits for the other's message before going on. Returns the binding as hex for ornek to compare.
asio::awaitable<Sonuc<std::string>> host(tasima::Uc uc) {
  auto gelen = co_await uc.kabul();
  if (!gelen) co_return hata("uç kapandı");
  auto b = co_await gelen->tamamla();
  if (!b) co_return hata(b.error());
  auto akis = co_await b->cift_kabul();
  if (!akis) co_return hata(akis.error());
  auto merhaba = co_await mesaj::merhaba_oku(*akis);
  if (!merhaba) co_return hata(merhaba.error());
  const auto bag = onaltilik(tasima::baglanti_bagi(*b));
  fmt::print("host: {} (sürüm {}), baglanti_bagi {}\n", ikili::metin(merhaba->mesaj), merhaba->surum, bag);
  std::fflush(stdout);
  const mesaj::Kontrol karar{mesaj::Kontrol::Karar{.kabul = true, .girdi_izni = true}};
  if (auto s = co_await mesaj::yaz(*akis, karar); !s) co_return hata(s.error());
  // Waiting for the viewer's next message before closing shows that it has read the decision; an
  // earlier close could cut that off.
  auto bitir = co_await mesaj::oku<mesaj::Kontrol>(*akis);
  if (!bitir) co_return hata(bitir.error());
  fmt::print("host: {}\n", ikili::metin(*bitir));
  b->kapat(0, "bitti");
  co_return bag;
}

asio::awaitable<Sonuc<std::string>> izleyici(tasima::Adres hedef) {
  auto uc = co_await tasima::istemci_ucu(sabitler::alpn_oturum);
  if (!uc) co_return hata(uc.error());
  auto b = co_await tasima::baglan(*uc, hedef);
  if (!b) co_return hata(b.error());
  // Opening a QUIC stream sends nothing by itself: the host's cift_kabul completes only once the
  // greeting below travels on it, so the viewer must speak first.
  auto akis = co_await b->cift_ac();
  if (!akis) co_return hata(akis.error());
  const mesaj::Kontrol merhaba{mesaj::Kontrol::Merhaba{.numara = 123456789, .ad = "izleyici", .duzen = "tr"}};
  if (auto s = co_await mesaj::merhaba_yaz(*akis, merhaba, mesaj::protokol_surumu); !s) co_return hata(s.error());
  auto karar = co_await mesaj::oku<mesaj::Kontrol>(*akis);
  if (!karar) co_return hata(karar.error());
  const auto bag = onaltilik(tasima::baglanti_bagi(*b));
  fmt::print("izleyici: {}, baglanti_bagi {}\n", ikili::metin(*karar), bag);
  std::fflush(stdout);
  const mesaj::Kontrol bitir{mesaj::Kontrol::Bitir{}};
  if (auto s = co_await mesaj::yaz(*akis, bitir); !s) co_return hata(s.error());
  // Stays until the host closes, keeping the endpoint and connection alive while the last message
  // is still on its way.
  const auto neden = co_await b->kapanis();
  fmt::print("izleyici: {}\n", neden.metin());
  co_return bag;
}

asio::awaitable<Sonuc<void>> ornek() {
  auto ayar = tasima::sunucu_ayari(sabitler::alpn_oturum);
  if (!ayar) co_return hata(ayar.error());
  // Port 0 lets the system choose a free port; the viewer gets the real one from yerel_adres.
  auto uc = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
  if (!uc) co_return hata(uc.error());
  auto ex = co_await asio::this_coro::executor;
  // The host runs as a task of its own because awaiting it here would block before the viewer had
  // started.
  auto h = asenkron::baslat(ex, host(*uc));
  auto i = co_await izleyici(uc->yerel_adres());
  auto hs = co_await h.bekle();
  // Two layers: the outer result belongs to the task, the inner one to host. Both are checked
  // before the viewer's, so a host error is the one reported when both sides fail.
  if (!hs) co_return hata(hs.error());
  if (!*hs) co_return hata(hs->error());
  if (!i) co_return hata(i.error());
  // Both ends derive the binding from the same connection, so differing values make the example
  // fail.
  if (**hs != *i) co_return hata("iki taraf farklı baglanti_bagi gördü");
  co_return Sonuc<void>{};
}

}  // namespace

int main() {
  asenkron::Calisma calisma(2);
  const auto s = calisma.calistir(ornek());
  if (!s) {
    fmt::print(stderr, "Hata: {}\n", s.error());
    return 1;
  }
  return 0;
}
