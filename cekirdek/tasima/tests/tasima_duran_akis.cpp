// A stream whose reader stops (it reads no more, it asks the writer to stop, or it
// abandons the stream both ways) holds only its own share of the connection: a second
// stream and the control stream keep moving, and the stopped stream's writer ends
// with the stream's error instead of waiting for ever.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/co_assert.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::tasima;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

const Adres yerel_v4(asio::ip::make_address("127.0.0.1"), 0);

// What the reader of the first stream does once it has taken its first byte.
enum class Eylem {
  Okumaz,    // reads no more; lets the stream go only at the end
  Durdurur,  // asks the writer to stop (code 9)
  Sifirlar,  // resets its own half and stops reading (code 11)
};

struct Durum {
  const char* ad;
  bool cift;  // the first stream is bidirectional
  Eylem eylem;
};

// Only a guard against a hang: each step takes well under a second even on a loaded
// machine.
constexpr auto sinir = 30s;
// Far more than the send window (10,000,000 bytes).
constexpr std::size_t buyuk = 16'000'000;
constexpr std::size_t ikinci = 4'000'000;

asio::awaitable<Sonuc<std::size_t>> sonuna_kadar_oku(AlAkisi& a) {
  std::vector<std::uint8_t> b(65536);
  std::size_t toplam = 0;
  for (;;) {
    auto n = co_await a.biraz_oku(b);
    if (!n) co_return hata(n.error());
    if (*n == 0) co_return toplam;
    toplam += *n;
  }
}

template <class T>
struct IptalEt {
  asenkron::Gorev<T>& g;
  ~IptalEt() { g.iptal(); }
};

asio::awaitable<void> senaryo(Durum d) {
  auto ex = co_await asio::this_coro::executor;
  auto su = co_await sunucu_ucu(yerel_v4, std::move(*sunucu_ayari(sabitler::alpn_oturum)));
  CO_ASSERT_TRUE(su);
  auto iu = co_await istemci_ucu(sabitler::alpn_oturum);
  CO_ASSERT_TRUE(iu);
  const Adres hedef = su->yerel_adres();
  auto [sb, ib] = co_await (destek::bir_kabul(*su) && baglan(*iu, hedef));
  CO_ASSERT_TRUE(sb && ib);

  // The control stream, known to both sides.
  auto kontrol = co_await ib->cift_ac();
  CO_ASSERT_TRUE(kontrol);
  const std::array<std::uint8_t, 1> bir{1};
  CO_ASSERT_TRUE(co_await kontrol->hepsini_yaz(bir));
  auto skontrol = co_await sb->cift_kabul();
  CO_ASSERT_TRUE(skontrol);
  std::array<std::uint8_t, 1> al1{};
  CO_ASSERT_TRUE(co_await skontrol->tam_oku(al1));

  // The first stream: its writer offers more than the whole send window.
  GonderAkisi ilk;
  std::optional<AlAkisi> ilk_geri;  // our read half of a bidirectional one stays open
  if (d.cift) {
    auto a = co_await ib->cift_ac();
    CO_ASSERT_TRUE(a);
    ilk = std::move(a->gonder);
    ilk_geri = std::move(a->al);
  } else {
    auto a = co_await ib->tek_ac();
    CO_ASSERT_TRUE(a);
    ilk = std::move(*a);
  }
  auto yazici = asenkron::baslat(ex, [](GonderAkisi g) -> asio::awaitable<Sonuc<void>> {
    const Baytlar v(buyuk, 0x5a);
    co_return co_await g.hepsini_yaz(v);
  }(std::move(ilk)));
  IptalEt<Sonuc<void>> yazici_bekcisi{yazici};

  // Its reader takes the first byte, so the writer has started, then stops reading.
  std::optional<AlAkisi> okur;
  std::optional<GonderAkisi> okur_geri;
  if (d.cift) {
    auto a = co_await sb->cift_kabul();
    CO_ASSERT_TRUE(a);
    okur = std::move(a->al);
    okur_geri = std::move(a->gonder);
  } else {
    auto a = co_await sb->tek_kabul();
    CO_ASSERT_TRUE(a);
    okur = std::move(*a);
  }
  CO_ASSERT_TRUE(co_await okur->tam_oku(al1));
  switch (d.eylem) {
    case Eylem::Okumaz:
      break;
    case Eylem::Durdurur:
      CO_ASSERT_TRUE(co_await okur->durdur(9));
      break;
    case Eylem::Sifirlar:
      CO_ASSERT_TRUE(co_await okur_geri->sifirla(11));
      CO_ASSERT_TRUE(co_await okur->durdur(11));
      break;
  }

  // A second stream of the same priority carries its bytes to the end.
  auto ikinci_akis = co_await ib->tek_ac();
  CO_ASSERT_TRUE(ikinci_akis);
  auto ikinci_yazici = asenkron::baslat(ex, [](GonderAkisi g) -> asio::awaitable<Sonuc<void>> {
    const Baytlar v(ikinci, 0x6b);
    if (auto s = co_await g.hepsini_yaz(v); !s) co_return s;
    co_return co_await g.bitir();
  }(std::move(*ikinci_akis)));
  IptalEt<Sonuc<void>> ikinci_bekcisi{ikinci_yazici};
  auto ikinci_okuma = co_await asenkron::zaman_asimi(
      sinir, [](Baglanti& b) -> asio::awaitable<Sonuc<std::size_t>> {
        auto a = co_await b.tek_kabul();
        if (!a) co_return hata(a.error());
        co_return co_await sonuna_kadar_oku(*a);
      }(*sb));
  CO_ASSERT_TRUE(ikinci_okuma.has_value());
  CO_ASSERT_TRUE(*ikinci_okuma);
  EXPECT_EQ(**ikinci_okuma, ikinci);
  auto ikinci_sonuc = co_await asenkron::zaman_asimi(sinir, ikinci_yazici.bekle());
  CO_ASSERT_TRUE(ikinci_sonuc.has_value());
  EXPECT_TRUE(*ikinci_sonuc && **ikinci_sonuc);

  // The control stream goes there and back.
  auto gidis_donus = co_await asenkron::zaman_asimi(
      sinir,
      [](CiftAkis& i, CiftAkis& s) -> asio::awaitable<bool> {
        std::array<std::uint8_t, 100> m{};
        m.fill(0x42);
        if (!co_await i.hepsini_yaz(m)) co_return false;
        std::array<std::uint8_t, 100> g{};
        if (!co_await s.tam_oku(g) || g != m) co_return false;
        if (!co_await s.hepsini_yaz(g)) co_return false;
        std::array<std::uint8_t, 100> donen{};
        co_return co_await i.tam_oku(donen) && donen == m;
      }(*kontrol, *skontrol));
  CO_ASSERT_TRUE(gidis_donus.has_value());
  EXPECT_TRUE(*gidis_donus);

  // A reader that only stopped reading lets the stream go now.
  if (d.eylem == Eylem::Okumaz) okur.reset();
  // The first writer ends with the stream's error.
  auto ilk_sonuc = co_await asenkron::zaman_asimi(sinir, yazici.bekle());
  CO_ASSERT_TRUE(ilk_sonuc.has_value());
  CO_ASSERT_TRUE(*ilk_sonuc);
  CO_ASSERT_FALSE(**ilk_sonuc);
  const std::string& mesaj = (*ilk_sonuc)->error().mesaj;
  EXPECT_TRUE(mesaj.starts_with("akış karşı taraftan durduruldu")) << mesaj;
  // The code is there whenever the stream has been closed by then.
  const char* kod = d.eylem == Eylem::Sifirlar ? "(kod 11)" : d.eylem == Eylem::Durdurur ? "(kod 9)" : "(kod 0)";
  if (mesaj.find("(kod") != std::string::npos) {
    EXPECT_NE(mesaj.find(kod), std::string::npos) << mesaj;
  }
}

TEST(Tasima, DuranAkisBaglantiyiTikamaz) {
  const Durum durumlar[] = {
      {"tek yönlü, okumaz", false, Eylem::Okumaz},
      {"tek yönlü, durdurur", false, Eylem::Durdurur},
      {"çift yönlü, okumaz", true, Eylem::Okumaz},
      {"çift yönlü, durdurur", true, Eylem::Durdurur},
      {"çift yönlü, sıfırlar", true, Eylem::Sifirlar},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    destek::bekle(senaryo(d));
  }
}

}  // namespace
