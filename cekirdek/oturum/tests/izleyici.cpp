// The viewer session against a scripted host on loopback: every step of the host is
// written out here, so each test shows exactly what the viewer sees and answers.
#include "cekirdek/izleyici.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/pake.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/tasima.hpp"
#include "destek/co_assert.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using K = mesaj::Kontrol;
using Bag = std::array<std::uint8_t, 32>;

// ---------------------------------------------------------------- pure rules

TEST(KapanisHatasi, YalnizKarsininUygulamaNedeniSayilir) {
  using T = tasima::KapanisNedeni::Tur;
  using S = OturumSonu;
  // A row that leaves out the third value expects `S::Diger`, so the default stands for "no
  // specific kind" and such rows still check it.
  struct Durum {
    std::optional<tasima::KapanisNedeni> neden;
    const char* metin;
    S son = S::Diger;
  };
  // The text decides, not the code: "kesildi" with code 1 and "kesildi: başka" with code 7 both
  // give `KarsiKesti`. "mesgul" must match as a whole, so "mesgul değil" stays `Diger`, and the
  // cut-off "kesild" matches nothing. The same words count for nothing when the close was local or
  // of the transport kind.
  const Durum durumlar[] = {
      {tasima::KapanisNedeni{T::Uygulama, true, 1, "kesildi: paylasim kaldirildi"},
       "Paylaşım kaldırıldı; bağlantı kesildi", S::PaylasimKaldirildi},
      {tasima::KapanisNedeni{T::Uygulama, true, 0, "kesildi: paylasim"}, "Paylaşım kaldırıldı; bağlantı kesildi",
       S::PaylasimKaldirildi},
      {tasima::KapanisNedeni{T::Uygulama, true, 1, "kesildi"}, "Bağlantı karşı taraftan kesildi", S::KarsiKesti},
      {tasima::KapanisNedeni{T::Uygulama, true, 7, "kesildi: başka"}, "Bağlantı karşı taraftan kesildi", S::KarsiKesti},
      {tasima::KapanisNedeni{T::Uygulama, true, 0, "mesgul"}, "bağlantı kapandı", S::Mesgul},
      {tasima::KapanisNedeni{T::Uygulama, true, 0, "mesgul değil"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::Uygulama, true, 0, "bitti"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::Uygulama, true, 2, "oturum"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::Uygulama, true, 1, "kesild"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::Uygulama, false, 1, "kesildi"}, "bağlantı kapandı"},  // our own close
      {tasima::KapanisNedeni{T::Uygulama, false, 0, "mesgul"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::Tasima, true, 1, "kesildi"}, "bağlantı kapandı"},
      {tasima::KapanisNedeni{T::ZamanAsimi, false, 0, ""}, "bağlantı kapandı"},
      {std::nullopt, "bağlantı kapandı"},
      // What the network said of a dead peer reaches the user.
      {tasima::KapanisNedeni{T::Ulasilamaz, false, ECONNREFUSED, "Connection refused"},
       "Bağlantı koptu: karşı tarafta bu portu dinleyen yok"},
      {tasima::KapanisNedeni{T::Ulasilamaz, false, EHOSTUNREACH, "No route to host"},
       "Bağlantı koptu: ağ, karşı tarafa ulaşılamadığını bildirdi (karşı bilgisayara giden yol yok)"},
      {tasima::KapanisNedeni{T::Ulasilamaz, false, ENETUNREACH, "Network is unreachable"},
       "Bağlantı koptu: ağ, karşı tarafa ulaşılamadığını bildirdi (ağa ulaşılamıyor)"},
      // A rare error keeps the system's own words.
      {tasima::KapanisNedeni{T::Ulasilamaz, false, EPROTO, "Protocol error"},
       "Bağlantı koptu: ağ, karşı tarafa ulaşılamadığını bildirdi (Protocol error)"},
  };
  for (const auto& d : durumlar) {
    const auto h = kapanis_hatasi(d.neden);
    // A missing reason has no text to print, so the failure output falls back to "açık" instead of
    // reading an empty optional.
    EXPECT_EQ(h.mesaj, d.metin) << (d.neden ? d.neden->neden : "açık");
    EXPECT_EQ(h.son, d.son) << (d.neden ? d.neden->neden : "açık");
  }
}

// The host's refusals keep their text; only the host's own fixed texts give a kind.
TEST(RetHatasi, MetinKalirTurSabitMetindenGelir) {
  using S = OturumSonu;
  // Each refusal text comes back unchanged. The kind needs an exact, case-sensitive match: "şifre
  // yanlış" with a small letter and the busy text with "değil" added both stay `Diger`. A refusal
  // with no text gets a default message.
  const struct {
    std::optional<std::string> neden;
    const char* metin;
    S son;
  } durumlar[] = {
      {"Şifre yanlış", "Şifre yanlış", S::SifreYanlis},
      {"Şifre yanlış; şifresiz erişim yok", "Şifre yanlış; şifresiz erişim yok", S::SifreYanlis},
      {"şifre yanlış", "şifre yanlış", S::Diger},
      {"Bu bilgisayara şu an başka biri bağlı", "Bu bilgisayara şu an başka biri bağlı", S::Mesgul},
      {"Bu bilgisayara şu an başka biri bağlı değil", "Bu bilgisayara şu an başka biri bağlı değil", S::Diger},
      {"Bu bilgisayara yalnız X destek ekibi bağlanabilir", "Bu bilgisayara yalnız X destek ekibi bağlanabilir",
       S::Diger},
      {std::nullopt, "bağlantı reddedildi", S::Diger},
  };
  for (const auto& d : durumlar) {
    const auto h = ret_hatasi(d.neden);
    EXPECT_EQ(h.mesaj, d.metin);
    EXPECT_EQ(h.son, d.son) << h.mesaj;
  }
}

TEST(PencereRaporu, Boyut640x480denGonderilir) {
  // Packs a window size the way the shared atomic holds it: width in the upper 32 bits, height in
  // the lower 32. The height must fit in 32 bits or it would spill into the width.
  const auto hucre = [](std::uint64_t w, std::uint64_t h) { return w << 32 | h; };
  EXPECT_FALSE(pencere_raporu(0));
  // Each side is tested by itself. 639×1000 covers far more area than 640×480, yet it is refused
  // for its width alone; the next line does the same for the height.
  EXPECT_FALSE(pencere_raporu(hucre(639, 1000)));
  EXPECT_FALSE(pencere_raporu(hucre(1000, 479)));
  const auto r = pencere_raporu(hucre(640, 480));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->genislik, 640u);
  EXPECT_EQ(r->yukseklik, 480u);
  // There is no clamp at the top for a large screen: a width of 7680 comes back as 7680.
  EXPECT_EQ(pencere_raporu(hucre(7680, 4320))->genislik, 7680u);
}

// ---------------------------------------------------------------- scripted host

struct SahteHost {
  tasima::Uc uc;
  tasima::Baglanti b;
  // Empty until `kabul` has accepted the viewer's stream. The read and write helpers dereference
  // it without a check, so they may only run after `kabul` has succeeded.
  std::optional<tasima::CiftAkis> kontrol;
  // Value tied to this one connection, taken in `kabul`. Signatures and password confirmations are
  // computed over it, so a proof made for another connection does not verify here.
  Bag bag{};
  kimlik::Kimlik kimlik = kimlik::Kimlik::yeni();
  std::uint16_t viewer_surumu = 0;
  K::Merhaba viewer;

  asio::awaitable<bool> ac() {
    auto ayar = tasima::sunucu_ayari(sabitler::alpn_oturum);
    // Port 0 lets the system pick a free port, so tests do not collide on a fixed one. `adres`
    // then reads back the port really in use, which is why `ac` must come first.
    auto u = co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0), std::move(*ayar));
    if (!u) co_return false;
    uc = *u;
    co_return true;
  }
  tasima::Adres adres() const { return uc.yerel_adres(); }

  // Accepts the viewer and its control stream and reads its hello.
  asio::awaitable<bool> kabul() {
    auto c = co_await destek::bir_kabul(uc);
    if (!c) co_return false;
    b = *c;
    auto k = co_await b.cift_kabul();
    if (!k) co_return false;
    kontrol = std::move(*k);
    // The hello reader returns the protocol version together with the message, and both are kept
    // for the tests. Any other message type in this place fails the accept.
    auto m = co_await mesaj::merhaba_oku(*kontrol);
    if (!m || !std::holds_alternative<K::Merhaba>(m->mesaj)) co_return false;
    viewer = std::get<K::Merhaba>(m->mesaj);
    viewer_surumu = m->surum;
    // Both ends must arrive at the same value for this connection, since the viewer signs over its
    // own and the script verifies against this one.
    bag = tasima::baglanti_bagi(b);
    co_return true;
  }
  asio::awaitable<bool> merhaba(std::uint16_t surum = 3, bool hesapla = false) {
    // The public key announced here belongs to `kimlik`, the same key that signs in the account
    // test. Sending a different one would make a correct signature fail at the viewer.
    K::Merhaba m{123'456'789, "Sahte", kimlik.acik(), "bilinmiyor", false, hesapla};
    const K mesaj{m};
    co_return static_cast<bool>(co_await mesaj::merhaba_yaz(*kontrol, mesaj, surum));
  }
  asio::awaitable<bool> yaz(K m) { co_return static_cast<bool>(co_await mesaj::yaz(*kontrol, m)); }
  asio::awaitable<Sonuc<K>> oku() { co_return co_await mesaj::oku<K>(*kontrol); }

  // The host's half of the password exchange with two candidates; true on a match,
  // after which the host's confirmation has been written.
  asio::awaitable<std::optional<std::size_t>> sifre(std::string gecici, std::string kalici) {
    // The result is the index of the matching candidate: 0 for `gecici`, 1 for `kalici`. A broken
    // message order and a plain mismatch both give an empty result, so the caller cannot tell them
    // apart.
    auto m = co_await oku();
    // The viewer proves the key of its hello first.
    if (!m || !std::holds_alternative<K::IzleyiciKaniti>(*m)) co_return std::nullopt;
    // The signature is checked with the key from the viewer's hello over a label plus the
    // connection value, so it shows possession of that key on this very connection.
    if (!kimlik::imza_dogru(viewer.acik, kanit_mesaji(sabitler::izleyici_kaniti_etiketi, bag),
                            std::get<K::IzleyiciKaniti>(*m).imza))
      co_return std::nullopt;
    m = co_await oku();
    if (!m || !std::holds_alternative<K::PakeMesajlari>(*m)) co_return std::nullopt;
    // The viewer knows one password and sends one message; both candidates below are finished
    // against it.
    const auto gelen = std::get<K::PakeMesajlari>(*m).mesajlar.at(0);
    auto a = pake::Spake2::yeni(gecici);
    auto c = pake::Spake2::yeni(kalici);
    // The messages are copied out here because the loop below consumes both exchanges through
    // `std::move`. Their order, temporary then permanent, must match the loop's order, or the
    // returned index would name the wrong password.
    K bizim{
        K::PakeMesajlari{{Baytlar(a.mesaj().begin(), a.mesaj().end()), Baytlar(c.mesaj().begin(), c.mesaj().end())}}};
    if (!co_await yaz(std::move(bizim))) co_return std::nullopt;
    std::vector<std::optional<pake::Anahtar>> anahtarlar;
    for (auto* s : {&a, &c}) {
      auto k = std::move(*s).bitir(gelen);
      // A candidate that cannot be finished leaves an empty slot instead of being skipped. If the
      // first fails, the second still sits at index 1.
      anahtarlar.push_back(k ? std::optional(*k) : std::nullopt);
    }
    auto o = co_await oku();
    if (!o || !std::holds_alternative<K::PakeOnaylari>(*o)) co_return std::nullopt;
    const auto& onaylar = std::get<K::PakeOnaylari>(*o).onaylar;
    // The keys are compared with the viewer's confirmations, bound to this connection. The viewer
    // never learns an index; it only gets the confirmation built below.
    const auto i = pake::host_eslesmesi(anahtarlar, onaylar, bag);
    pake::Onay cevap{};
    if (i) {
      cevap = pake::onay(sabitler::rol_host, *anahtarlar[*i], bag);
    } else {
      // With no match there is no shared key to confirm with, so random bytes of the same size
      // keep the exchange in step. The viewer then still reads the verdict, which carries the
      // refusal text.
      randombytes_buf(cevap.data(), cevap.size());
    }
    K yanit{K::PakeOnaylari{{cevap}}};
    if (!co_await yaz(std::move(yanit))) co_return std::nullopt;
    co_return i;
  }

  asio::awaitable<bool> kabul_et(bool girdi = true) {
    // The third value is the input permission, which the viewer reports to the application as
    // `girdi_izni`.
    K k{K::Karar{true, std::nullopt, girdi, false, false}};
    co_return co_await yaz(std::move(k));
  }

  // The whole way to an accepted session with the temporary password "123456".
  asio::awaitable<bool> oturum_ac(std::uint16_t surum = 3) {
    if (!co_await kabul() || !co_await merhaba(surum)) co_return false;
    auto i = co_await sifre("123456", "kalici-sifre");
    // This tests whether there is an index, not its value: the temporary password matches at index
    // 0, and that counts as success.
    if (!i) co_return false;
    co_return co_await kabul_et();
  }

  // Writes a frame on its own one-way stream in the order the viewer reads it: one tag byte, the
  // header, the payload length, then the payload. Tests pass tag 3 for a tile picture and another
  // value to get the stream dropped.
  asio::awaitable<bool> kare_akisi(std::uint8_t tur, const mesaj::KareBasligi& baslik, const Baytlar& veri) {
    auto a = co_await b.tek_ac();
    if (!a) co_return false;
    const std::array<std::uint8_t, 1> t{tur};
    if (!co_await a->hepsini_yaz(t)) co_return false;
    if (!co_await mesaj::yaz(*a, baslik)) co_return false;
    const auto n = mesaj::uzunluk_onu(veri.size());
    if (!co_await a->hepsini_yaz(n)) co_return false;
    co_return static_cast<bool>(co_await a->hepsini_yaz(veri));
  }
  asio::awaitable<bool> kare_datagrami(bool karo, const mesaj::KareBasligi& baslik, const Baytlar& veri) {
    auto d = datagram_karesi(baslik, veri);
    if (!d) co_return false;
    // A tile frame is the ordinary datagram with two 0xFF bytes in front, so they must be inserted
    // after the header and data have been encoded.
    if (karo) d->insert(d->begin(), {0xFF, 0xFF});
    co_return static_cast<bool>(co_await b.datagram_gonder(*d));
  }

  // The next control message that is not an acknowledgement.
  asio::awaitable<Sonuc<K>> oku_onaysiz() {
    for (;;) {
      auto m = co_await oku();
      // A failed read is returned as well, so the loop ends when the connection does and cannot
      // spin on errors.
      if (!m || !std::holds_alternative<K::KareAlindi>(*m)) co_return m;
    }
  }
};

// The viewer's side of a test: its channels and the running call.
struct Izleyici {
  // Shared and constant, so the test can still compare the public key with what the host received
  // after the call has taken its own reference.
  std::shared_ptr<const kimlik::Kimlik> kimlik = std::make_shared<const kimlik::Kimlik>(kimlik::Kimlik::yeni());
  // Optional so that a test can destroy the receiver with `reset`. That is how the window being
  // closed is played, and it ends a running session without an error.
  std::optional<asenkron::Alici<GoruntuOlayi>> goruntu;
  asenkron::Gonderici<mesaj::Girdi> girdi;
  asenkron::Gonderici<mesaj::Kontrol> komut;
  std::optional<asenkron::Alici<mesaj::Kontrol>> olaylar;
  asenkron::TekAlici<KarsiTaraf> karsi;
  std::optional<asenkron::Gorev<Sonuc<void>>> gorev;

  // Builds the channels, keeps the application's ends in the fields and moves the opposite ends
  // into the call. The fields are set before the task starts, so a test may use them as soon as
  // this returns.
  void baslat(asio::any_io_executor ex, tasima::Adres adres, std::string sifre, BaglanSecenek sec = {},
              std::optional<detay::Deneme> deneme = std::nullopt) {
    // In each pair the first name sends and the second receives. The test keeps the receivers for
    // pictures, events and the peer, and the senders for input and commands.
    auto [gg, ga] = asenkron::kanal<GoruntuOlayi>(2);
    auto [ig, ia] = asenkron::kanal<mesaj::Girdi>(256);
    auto [kg, ka] = asenkron::kanal<mesaj::Kontrol>(8);
    auto [og, oa] = asenkron::sinirsiz_kanal<mesaj::Kontrol>();
    auto [tg, ta] = asenkron::tek<KarsiTaraf>();
    goruntu = std::move(ga);
    girdi = std::move(ig);
    komut = std::move(kg);
    olaylar = std::move(oa);
    karsi = std::move(ta);
    // These two options are replaced here whatever the caller put in them; the rest of `sec`
    // reaches the call as given.
    sec.komutlar = std::move(ka);
    sec.olaylar = std::move(og);
    BaglanGirdileri g{std::move(sifre), "İzleyen",     "tr",          adres,        kimlik,
                      std::move(sec),   std::move(gg), std::move(ia), std::move(tg)};
    // With `deneme` the inner entry point runs, which lets a test replace parts such as the
    // decoder. Without it the public function is called.
    gorev = deneme ? asenkron::baslat(ex, detay::baglan_calistir(std::move(g), std::move(*deneme)))
                   : asenkron::baslat(ex, baglan_calistir(std::move(g)));
  }
  asio::awaitable<Sonuc<void>> sonuc() {
    auto r = co_await gorev->bekle();
    // There are two layers of result: the outer one says whether the task itself could be awaited,
    // the inner one is what the session returned. Either error reaches the test in the same form.
    if (!r) co_return hata(r.error());
    co_return *r;
  }
};

// Takes the lambda by value on purpose. A coroutine lambda keeps its captures in the closure
// object, so that object has to live until the coroutine has finished, and the parameter does.
template <class F>
void calistir(F f) {
  asenkron::Calisma c(4);
  c.calistir(f(c.yurutucu()));
  c.durdur();
}

// How the host saw the connection end.
asio::awaitable<tasima::KapanisNedeni> kapanis(const tasima::Baglanti& b) {
  // A close that does not come within five seconds turns into a local timeout reason.
  // `viewer_kapatti` rejects it, so the test fails instead of hanging.
  auto r = co_await asenkron::zaman_asimi(5s, b.kapanis());
  co_return r.value_or(tasima::KapanisNedeni{tasima::KapanisNedeni::Tur::ZamanAsimi, false, 0, "bekleme doldu"});
}

bool viewer_kapatti(const tasima::KapanisNedeni& n) {
  // All four parts must hold. Code 0 with "bitti" is the viewer's orderly end, and `karsidan`
  // rules out a close made by the scripted host itself.
  return n.tur == tasima::KapanisNedeni::Tur::Uygulama && n.karsidan && n.kod == 0 && n.neden == "bitti";
}

std::vector<std::uint32_t> duz_resim(std::uint32_t w, std::uint32_t h, std::uint32_t renk) {
  // Widening `w` first makes the multiplication run in `std::size_t` and not in 32 bits.
  return std::vector<std::uint32_t>(std::size_t{w} * h, renk);
}

// Encodes a picture made wholly of single-colour tiles, so the decoded result can be compared with
// `duz_resim` of the same size and colour.
Baytlar karo_guncellemesi(std::uint32_t w, std::uint32_t h, std::uint32_t renk) {
  karo::KaroGuncelleme g;
  g.genislik = w;
  g.yukseklik = h;
  for (std::uint16_t y = 0; y * karo::KARO < h; ++y) {
    // A tile is added for every start position inside the picture, so a partly filled edge tile
    // counts too. If the tile side were 64, a width of 200 would give x from 0 to 3, the last tile
    // starting at 192.
    for (std::uint16_t x = 0; x * karo::KARO < w; ++x) {
      g.karolar.push_back(karo::Karo{x, y, karo::KaroTuru{karo::KaroTurleri::Duz{renk}}});
    }
  }
  return ikili::kodla(g);
}

// ---------------------------------------------------------------- sessions

// A whole session: hello, permanent password, verdict, window size, commands and
// host messages, a tile picture by stream and datagram, input in order, and the end
// when the window goes.
TEST(IzleyiciOturumu, PencereKapanincayaDekTumOturum) {
  calistir([](asio::any_io_executor ex) -> asio::awaitable<void> {
    SahteHost h;
    CO_ASSERT_TRUE(co_await h.ac());
    Izleyici v;
    BaglanSecenek sec;
    // The cast comes before the shift because 640 as a plain `int` cannot be shifted by 32 bits.
    // This is the smallest size that is reported.
    sec.pencere_boyutu = std::make_shared<std::atomic<std::uint64_t>>(std::uint64_t{640} << 32 | 480);
    // Starts at the largest value so that the later check for less than 1000 can only pass if the
    // session has really written a measurement.
    sec.gecikme_ms = std::make_shared<std::atomic<std::uint32_t>>(0xFFFF'FFFFu);
    // Keeps a second reference, because `sec` is moved into the call on the next line.
    const auto gecikme = sec.gecikme_ms;
    v.baslat(ex, h.adres(), "kalici-sifre", std::move(sec));

    CO_ASSERT_TRUE(co_await h.kabul());
    EXPECT_EQ(h.viewer.ad, "İzleyen");
    EXPECT_EQ(h.viewer.duzen, "tr");
    EXPECT_EQ(h.viewer.acik, v.kimlik->acik());
    EXPECT_EQ(h.viewer.numara, kimlik::yerel_numara(v.kimlik->acik()));
    EXPECT_FALSE(h.viewer.hesapla);
    EXPECT_EQ(h.viewer_surumu, 3);
    CO_ASSERT_TRUE(co_await h.merhaba());
    const auto i = co_await h.sifre("123456", "kalici-sifre");
    // Index 1 is the permanent password, the second candidate. The same fact must show up later as
    // `karsi->kalici`.
    CO_ASSERT_TRUE(i && *i == 1);
    // Two approval notices reach the application before the verdict.
    for (int n = 0; n < 2; ++n) {
      K bekle{K::OnayBekleniyor{30}};
      CO_ASSERT_TRUE(co_await h.yaz(std::move(bekle)));
    }
    CO_ASSERT_TRUE(co_await h.kabul_et());

    auto karsi = co_await v.karsi.al();
    CO_ASSERT_TRUE(karsi);
    EXPECT_EQ(karsi->ad, "Sahte");
    EXPECT_EQ(karsi->numara, 123'456'789u);
    EXPECT_EQ(karsi->acik, h.kimlik.acik());
    EXPECT_TRUE(karsi->kalici);
    EXPECT_FALSE(karsi->hesapla);
    EXPECT_TRUE(karsi->girdi_izni);
    for (int n = 0; n < 2; ++n) {
      auto o = co_await v.olaylar->al(2s);
      CO_ASSERT_TRUE(o && std::holds_alternative<K::OnayBekleniyor>(*o));
    }

    // The size report is the first message after the verdict. A plain `oku` is enough here because
    // no frame has been sent yet, so no acknowledgement can be in between.
    auto m = co_await h.oku();
    CO_ASSERT_TRUE(m && std::holds_alternative<K::GoruntuleyiciEkrani>(*m));
    EXPECT_EQ(std::get<K::GoruntuleyiciEkrani>(*m).genislik, 640u);

    // A command from the window, a host message for it.
    CO_ASSERT_TRUE(v.komut.dene(K{K::EkranSec{1}}));
    m = co_await h.oku();
    CO_ASSERT_TRUE(m && std::holds_alternative<K::EkranSec>(*m));
    K ekranlar{K::Ekranlar{{}, 0}};
    CO_ASSERT_TRUE(co_await h.yaz(std::move(ekranlar)));
    auto o = co_await v.olaylar->al(2s);
    CO_ASSERT_TRUE(o && std::holds_alternative<K::Ekranlar>(*o));

    // One tile picture by stream and by datagram: shown and acknowledged once.
    const mesaj::KareBasligi baslik{0x8000'0001u, 1234, 200, 100, false};
    const auto veri = karo_guncellemesi(200, 100, 0x00336699);
    CO_ASSERT_TRUE(co_await h.kare_datagrami(true, baslik, veri));
    CO_ASSERT_TRUE(co_await h.kare_akisi(3, baslik, veri));
    auto r = co_await v.goruntu->al(5s);
    CO_ASSERT_TRUE(r);
    EXPECT_EQ(r->pikseller, duz_resim(200, 100, 0x00336699));
    EXPECT_EQ(r->sira, 0x8000'0001u);
    EXPECT_EQ(r->zaman, 1234u);
    m = co_await h.oku();
    CO_ASSERT_TRUE(m && std::holds_alternative<K::KareAlindi>(*m));
    // The acknowledgement repeats the full sequence number of the frame, high bit included.
    EXPECT_EQ(std::get<K::KareAlindi>(*m).sira, 0x8000'0001u);

    // Input events arrive on one stream tagged 0, in order and complete.
    const std::vector<mesaj::Girdi> girdiler{mesaj::Girdi::FareKonum{1, 2}, mesaj::Girdi::Tus{0x1E, false, true},
                                             mesaj::Girdi::Karakter{U'ş'}, mesaj::Girdi::Teker{-3, 4}};
    // `dene` does not wait; the four events fit easily in the queue of 256, so each attempt must
    // succeed.
    for (const auto& g : girdiler) CO_ASSERT_TRUE(v.girdi.dene(g));
    auto a = co_await h.b.tek_kabul();
    CO_ASSERT_TRUE(a);
    std::array<std::uint8_t, 1> etiket{};
    CO_ASSERT_TRUE(co_await a->tam_oku(etiket));
    EXPECT_EQ(etiket[0], 0);
    for (const auto& g : girdiler) {
      auto gelen = co_await mesaj::oku<mesaj::Girdi>(*a);
      CO_ASSERT_TRUE(gelen);
      EXPECT_EQ(*gelen, g);
    }
    EXPECT_LT(gecikme->load(), 1000u);  // the round-trip watch wrote the loopback time

    // The window goes: Bitir, then the close with "bitti", and no error.
    v.goruntu.reset();
    // Late frame acknowledgements may still arrive before `Bitir`, so they are skipped here.
    m = co_await h.oku_onaysiz();
    CO_ASSERT_TRUE(m && std::holds_alternative<K::Bitir>(*m));
    EXPECT_TRUE(viewer_kapatti(co_await kapanis(h.b)));
    auto s = co_await v.sonuc();
    EXPECT_TRUE(s) << s.error().mesaj;
    // Every task has ended: the input and command queues have no reader any more.
    EXPECT_TRUE(v.girdi.kapali());
    EXPECT_TRUE(v.komut.kapali());
  });
}

// The close reasons of the host side give their texts.
TEST(IzleyiciOturumu, HostKapanisNedenleri) {
  // All three closes use code 1, so only the text can make the difference. "oturum" is not a known
  // reason and falls back to the general message.
  for (const auto& [neden, metin] : std::vector<std::pair<std::string, std::string>>{
           {"kesildi", "Bağlantı karşı taraftan kesildi"},
           {"kesildi: paylasim kaldirildi", "Paylaşım kaldırıldı; bağlantı kesildi"},
           {"oturum", "bağlantı kapandı"}}) {
    SCOPED_TRACE(neden);
    calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      SahteHost h;
      CO_ASSERT_TRUE(co_await h.ac());
      Izleyici v;
      v.baslat(ex, h.adres(), "123456");
      CO_ASSERT_TRUE(co_await h.oturum_ac());
      // Waiting for the peer details proves that the viewer has passed the verdict. Closing
      // earlier could end the handshake instead, which is a different path.
      CO_ASSERT_TRUE(co_await v.karsi.al());
      h.b.kapat(1, neden);
      auto s = co_await v.sonuc();
      CO_ASSERT_FALSE(s);
      EXPECT_EQ(s.error().mesaj, metin);
      EXPECT_TRUE(v.girdi.kapali());
    });
  }
}

// Refusals and failures before the session stands: the right text, and the viewer
// closes the connection so the host is not left waiting.
TEST(IzleyiciOturumu, RetlerVeElSikismaHatalari) {
  enum class Adim { Merhaba, Karar };
  // `host` plays the other side up to the point of refusal and returns false if the script itself
  // went wrong. An empty `metin` means that neither the error text nor the viewer's close is
  // checked.
  struct Durum {
    const char* ad;
    std::string sifre;
    std::function<asio::awaitable<bool>(SahteHost&)> host;
    std::string metin;
  };
  const std::vector<Durum> durumlar{
      {"busy reply instead of the hello", "123456",
       [](SahteHost& h) -> asio::awaitable<bool> {
         if (!co_await h.kabul()) co_return false;
         // The verdict is sent where the viewer expects a hello, so it must accept a refusal at
         // this early point and show its text.
         K k{K::Karar{false, std::string("Bu bilgisayara şu an başka biri bağlı"), false, false, false}};
         co_return co_await h.yaz(std::move(k));
       },
       "Bu bilgisayara şu an başka biri bağlı"},
      {"refusal without a reason", "123456",
       [](SahteHost& h) -> asio::awaitable<bool> {
         if (!co_await h.kabul() || !co_await h.merhaba()) co_return false;
         if (!co_await h.sifre("123456", "x")) co_return false;
         K k{K::Karar{false, std::nullopt, false, false, false}};
         co_return co_await h.yaz(std::move(k));
       },
       "bağlantı reddedildi"},
      {"wrong password with the host's text", "yanlis",
       [](SahteHost& h) -> asio::awaitable<bool> {
         if (!co_await h.kabul() || !co_await h.merhaba()) co_return false;
         // The test is turned round here: a match would be the failure, because the viewer was
         // started with a password that fits neither candidate.
         if (co_await h.sifre("123456", "x")) co_return false;
         K k{K::Karar{false, std::string("Şifre yanlış"), false, false, false}};
         co_return co_await h.yaz(std::move(k));
       },
       "Şifre yanlış"},
      {"another message instead of the verdict", "123456",
       [](SahteHost& h) -> asio::awaitable<bool> {
         if (!co_await h.kabul() || !co_await h.merhaba()) co_return false;
         if (!co_await h.sifre("123456", "x")) co_return false;
         K k{K::Bitir{}};
         co_return co_await h.yaz(std::move(k));
       },
       "beklenmeyen yanıt"},
      {"peer gone during the handshake", "123456",
       [](SahteHost& h) -> asio::awaitable<bool> {
         if (!co_await h.kabul() || !co_await h.merhaba()) co_return false;
         // The host closes first, so there is no viewer close to wait for. This is the row with
         // the empty text.
         h.b.kapat(0, "bitti");
         co_return true;
       },
       ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      SahteHost h;
      CO_ASSERT_TRUE(co_await h.ac());
      Izleyici v;
      v.baslat(ex, h.adres(), d.sifre);
      CO_ASSERT_TRUE(co_await d.host(h));
      auto s = co_await v.sonuc();
      CO_ASSERT_FALSE(s);
      if (!d.metin.empty()) {
        EXPECT_EQ(s.error().mesaj, d.metin);
      }
      // The sender was given to the call and is gone once the call has ended, so this wait
      // finishes with nothing instead of blocking.
      EXPECT_FALSE(co_await v.karsi.al());  // never filled
      if (d.metin.empty()) co_return;
      EXPECT_TRUE(viewer_kapatti(co_await kapanis(h.b)));
    });
  }
}

TEST(IzleyiciOturumu, HostAnahtariSunucuKaydinaUymali) {
  calistir([](asio::any_io_executor ex) -> asio::awaitable<void> {
    SahteHost h;
    CO_ASSERT_TRUE(co_await h.ac());
    Izleyici v;
    BaglanSecenek sec;
    // The host makes a fresh key for each test, so this fixed value does not match it. The script
    // stops after the hello, so the viewer must notice the mismatch without a finished password
    // exchange.
    sec.sunucu_anahtari = std::array<std::uint8_t, 32>{1};
    v.baslat(ex, h.adres(), "123456", std::move(sec));
    CO_ASSERT_TRUE(co_await h.kabul() && co_await h.merhaba());
    auto s = co_await v.sonuc();
    CO_ASSERT_FALSE(s);
    EXPECT_EQ(s.error().mesaj, "Karşı bilgisayarın anahtarı sunucudaki kayıtla uyuşmuyor; bağlantı kesildi");
    EXPECT_TRUE(viewer_kapatti(co_await kapanis(h.b)));
  });
}

// The account path: the viewer's proof is bound to this connection and the host's
// signature is checked.
TEST(IzleyiciOturumu, HesapYoluKanitlariIkiYonde) {
  for (const bool dogru : {true, false}) {
    SCOPED_TRACE(dogru);
    calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      SahteHost h;
      CO_ASSERT_TRUE(co_await h.ac());
      Izleyici v;
      BaglanSecenek sec;
      // Supplying a ticket selects the account path: the viewer's hello says `hesapla`, and its
      // next message is the account proof in place of the password exchange.
      sec.bilet = Bilet{"belge", "imza"};
      v.baslat(ex, h.adres(), "", std::move(sec));
      CO_ASSERT_TRUE(co_await h.kabul());
      EXPECT_TRUE(h.viewer.hesapla);
      CO_ASSERT_TRUE(co_await h.merhaba(3, true));
      auto m = co_await h.oku();
      CO_ASSERT_TRUE(m && std::holds_alternative<K::HesapKaniti>(*m));
      // This refers into `m`, so it must not be used after `m` is assigned again further down.
      const auto& kanit = std::get<K::HesapKaniti>(*m);
      EXPECT_EQ(kanit.belge, "belge");
      EXPECT_EQ(kanit.imza, "imza");
      // Rebuilds the signed bytes by hand, label first and connection value after it. The order
      // matters, since the signature covers the exact sequence.
      Baytlar beklenen(sabitler::hesap_kaniti_etiketi.begin(), sabitler::hesap_kaniti_etiketi.end());
      beklenen.insert(beklenen.end(), h.bag.begin(), h.bag.end());
      EXPECT_TRUE(kimlik::imza_dogru(v.kimlik->acik(), beklenen, kanit.kanit));
      Baytlar etiket(sabitler::host_kaniti_etiketi.begin(), sabitler::host_kaniti_etiketi.end());
      etiket.insert(etiket.end(), h.bag.begin(), h.bag.end());
      // One flipped bit in the connection part is enough. The key and the label remain right, so
      // the refusal can only come from the binding to the connection.
      if (!dogru) etiket.back() ^= 1;  // signed over another connection
      const auto imza = h.kimlik.imzala(etiket);
      K yanit{K::HostImzasi{Baytlar(imza.begin(), imza.end())}};
      CO_ASSERT_TRUE(co_await h.yaz(std::move(yanit)));
      // Only the good signature gets a verdict and needs the window closed to end the session.
      // With the bad one the viewer must stop by itself.
      if (dogru) {
        CO_ASSERT_TRUE(co_await h.kabul_et());
        auto karsi = co_await v.karsi.al();
        CO_ASSERT_TRUE(karsi);
        EXPECT_TRUE(karsi->hesapla);
        v.goruntu.reset();
        m = co_await h.oku_onaysiz();
        EXPECT_TRUE(m && std::holds_alternative<K::Bitir>(*m));
      }
      auto s = co_await v.sonuc();
      if (dogru) {
        EXPECT_TRUE(s);
      } else {
        CO_ASSERT_FALSE(s);
        EXPECT_EQ(s.error().mesaj, "Karşı bilgisayarın kimliği doğrulanamadı; bağlantı kesildi");
      }
      EXPECT_TRUE(viewer_kapatti(co_await kapanis(h.b)));
    });
  }
}

// The window-size report: only to hosts of version 2 or more, only from 640×480 on,
// and not at all while the window has not measured itself.
TEST(IzleyiciOturumu, PencereBoyutuBildirimi) {
  struct Durum {
    std::uint16_t surum;
    std::uint64_t hucre;
    bool gonderilir;
  };
  // The first two rows differ only in version, so the second shows that version 1 alone suppresses
  // the report. The third fails on width by one pixel, and the fourth is the unmeasured window.
  for (const auto& d : {Durum{3, std::uint64_t{800} << 32 | 600, true}, Durum{1, std::uint64_t{800} << 32 | 600, false},
                        Durum{3, std::uint64_t{639} << 32 | 1000, false}, Durum{3, 0, false}}) {
    SCOPED_TRACE(d.hucre);
    calistir([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      SahteHost h;
      CO_ASSERT_TRUE(co_await h.ac());
      Izleyici v;
      BaglanSecenek sec;
      sec.pencere_boyutu = std::make_shared<std::atomic<std::uint64_t>>(d.hucre);
      v.baslat(ex, h.adres(), "123456", std::move(sec));
      CO_ASSERT_TRUE(co_await h.oturum_ac(d.surum));
      // The command acts as a marker. If no report is sent, it is the first message to arrive, so
      // the read below has something to return; if a report is due, it must come before the
      // command.
      CO_ASSERT_TRUE(v.komut.dene(K{K::CtrlAltDel{}}));
      auto m = co_await h.oku();
      CO_ASSERT_TRUE(m);
      EXPECT_EQ(std::holds_alternative<K::GoruntuleyiciEkrani>(*m), d.gonderilir);
      v.goruntu.reset();
      (void)co_await v.sonuc();
    });
  }
}

// Early exits after the verdict still stop every task and close the connection.
TEST(IzleyiciOturumu, CozucuHatasiKapanisAdimlariniIsletir) {
  calistir([](asio::any_io_executor ex) -> asio::awaitable<void> {
    SahteHost h;
    CO_ASSERT_TRUE(co_await h.ac());
    Izleyici v;
    detay::Deneme bozuk;
    // The decoder factory is replaced by one that fails at once. The host still accepts the
    // session, so the error strikes after the verdict, when the other tasks may already be
    // running.
    bozuk.cozucu = [] { return Sonuc<kodlama::Cozucu>(std::unexpected(Hata{"çözücü kurulamadı"})); };
    v.baslat(ex, h.adres(), "123456", {}, std::move(bozuk));
    CO_ASSERT_TRUE(co_await h.oturum_ac());
    auto s = co_await v.sonuc();
    CO_ASSERT_FALSE(s);
    EXPECT_EQ(s.error().mesaj, "çözücü kurulamadı");
    EXPECT_TRUE(viewer_kapatti(co_await kapanis(h.b)));
    // The picture receiver is still held here, so the session ended because of the error, and its
    // queue readers must be gone all the same.
    EXPECT_TRUE(v.girdi.kapali());
    EXPECT_TRUE(v.komut.kapali());
  });
}

// Frame streams: an oversized payload or a foreign tag loses only that stream; the
// session goes on and shows the next frame.
TEST(IzleyiciOturumu, BozukKareAkislariBirakilir) {
  calistir([](asio::any_io_executor ex) -> asio::awaitable<void> {
    SahteHost h;
    CO_ASSERT_TRUE(co_await h.ac());
    Izleyici v;
    v.baslat(ex, h.adres(), "123456");
    CO_ASSERT_TRUE(co_await h.oturum_ac());
    // Written by hand because `kare_akisi` derives the length from the real payload, while this
    // stream has to announce a false one.
    auto a = co_await h.b.tek_ac();
    CO_ASSERT_TRUE(a);
    std::array<std::uint8_t, 1> t{3};
    CO_ASSERT_TRUE(co_await a->hepsini_yaz(t));
    const mesaj::KareBasligi b1{0x8000'0001u, 1, 64, 64, false};
    CO_ASSERT_TRUE(co_await mesaj::yaz(*a, b1));
    // This is 8 × 1024 × 1024 + 1, one byte above 8 MiB. No payload follows, so the viewer has to
    // drop the stream on the announced length alone.
    const auto n = mesaj::uzunluk_onu(8'388'609);
    CO_ASSERT_TRUE(co_await a->hepsini_yaz(n));
    const Baytlar bir{1};
    // Tag 7 is a foreign one. The header is the same as before, so only the tag gives a reason to
    // drop this stream.
    CO_ASSERT_TRUE(co_await h.kare_akisi(7, b1, bir));
    // Uses the same sequence number as the two dropped frames, so it is shown only if they did not
    // use that number up. The time value 5 instead of 1 tells which frame got through.
    const mesaj::KareBasligi b5{0x8000'0001u, 5, 64, 64, false};
    const auto veri = karo_guncellemesi(64, 64, 0x00010203);
    CO_ASSERT_TRUE(co_await h.kare_datagrami(true, b5, veri));
    auto r = co_await v.goruntu->al(5s);
    CO_ASSERT_TRUE(r);
    EXPECT_EQ(r->zaman, 5u);
    EXPECT_EQ(r->pikseller, duz_resim(64, 64, 0x00010203));
    v.goruntu.reset();
    EXPECT_TRUE(co_await v.sonuc());
  });
}

}  // namespace
