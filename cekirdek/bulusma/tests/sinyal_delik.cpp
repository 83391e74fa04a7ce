// One meeting at the relay, played against hand-driven relay and peer sockets on
// loopback. Instead of timing the code, the tests use the order of datagrams: a
// probe sent right after an event is answered only while the host is still punching.
#include <future>

#include <gtest/gtest.h>

#include "cekirdek/sinyal.hpp"
#include "destek/surec.hpp"
#include "destek/udp.hpp"

namespace {

using namespace cekirdek::sinyal;
using namespace std::chrono_literals;
using destek::UdpUc;

const Adres yerel(boost::asio::ip::make_address("127.0.0.1"), 0);
constexpr std::uint64_t belirtec = 0xA1B2C3D4E5F60718;

std::future<cekirdek::Sonuc<DelikSonucu>> baslat(Adres aktarici, Rol rol, bool delik_yok = false) {
  return std::async(std::launch::async,
                    [=] { return destek::bekle(aktarici_ve_delik(aktarici, belirtec, rol, delik_yok)); });
}

// Reads until a datagram satisfies `uygun`; fails the test on a 10 s silence.
template <class F>
destek::UdpAlinan bekle(const UdpUc& u, F uygun) {
  for (;;) {
    auto a = u.al();
    if (!a) throw std::runtime_error("beklenen datagram gelmedi");
    if (uygun(*a)) return *a;
  }
}

bool pvdp_mi(const destek::UdpAlinan& a, DelikTuru tur) {
  return a.veri == pvdp(belirtec, tur);
}

// The relay's side of registration up to the other side's address.
Adres kaydet(const UdpUc& aktarici, Rol rol, std::optional<Adres> karsi) {
  const auto kayit = bekle(aktarici, [&](const auto& a) { return a.veri == pvrl(rol, belirtec); });
  aktarici.gonder(pvrk(belirtec), kayit.kimden);
  if (karsi) aktarici.gonder(pvka(belirtec, *karsi), kayit.kimden);
  return kayit.kimden;
}

TEST(AktariciKaydi, YabanciOnaylarYokSayilir) {
  UdpUc aktarici(yerel), baska(yerel);
  auto is = baslat(aktarici.adres(), Rol::goruntuleyici, true);
  const auto kayit = bekle(aktarici, [](const auto& a) { return a.veri == pvrl(Rol::goruntuleyici, belirtec); });
  aktarici.gonder(pvrk(belirtec + 1), kayit.kimden);  // another meeting
  baska.gonder(pvrk(belirtec), kayit.kimden);         // another port of the relay's host
  auto uzun = pvrk(belirtec);
  uzun.push_back(0);
  aktarici.gonder(uzun, kayit.kimden);
  // Still registering: the datagram comes again, from the same socket.
  const auto yeniden = bekle(aktarici, [](const auto& a) { return a.veri == pvrl(Rol::goruntuleyici, belirtec); });
  EXPECT_EQ(yeniden.kimden, kayit.kimden);
  aktarici.gonder(pvrk(belirtec), kayit.kimden);
  auto s = is.get();
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_FALSE(s->karsi);
  EXPECT_EQ(s->soket.yerel_adres()->port(), kayit.kimden.port());  // bound to 0.0.0.0
}

TEST(AktariciKaydi, KarsiAdresGelmezseGoruntuleyiciKararGondermez) {
  UdpUc aktarici(yerel), baska(yerel);
  auto is = baslat(aktarici.adres(), Rol::goruntuleyici);
  const auto gonderen = kaydet(aktarici, Rol::goruntuleyici, std::nullopt);
  // Replies for other tokens or from another port give no address.
  aktarici.gonder(pvka(belirtec + 1, baska.adres()), gonderen);
  baska.gonder(pvka(belirtec, baska.adres()), gonderen);
  auto s = is.get();
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_FALSE(s->karsi);
  // Only registrations reached the relay: no probe, no verdict.
  while (auto a = aktarici.al(0ms)) EXPECT_EQ(a->veri, pvrl(Rol::goruntuleyici, belirtec));
  EXPECT_FALSE(baska.al(0ms));
}

TEST(Delik, GoruntuleyiciIlkCevaptaDogrudanYoluSecer) {
  UdpUc aktarici(yerel), host(yerel);
  auto is = baslat(aktarici.adres(), Rol::goruntuleyici);
  const auto goruntuleyici = kaydet(aktarici, Rol::goruntuleyici, host.adres());
  const auto yoklama = bekle(host, [](const auto& a) { return pvdp_mi(a, DelikTuru::yokla); });
  EXPECT_EQ(yoklama.kimden, goruntuleyici);
  // An answer with a foreign token first, then the real one.
  host.gonder(pvdp(belirtec + 1, DelikTuru::cevap), goruntuleyici);
  host.gonder(pvdp(belirtec, DelikTuru::cevap), goruntuleyici);
  auto s = is.get();
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(s->karsi, host.adres());
  int dogrudan = 0;
  while (auto a = host.al(0ms)) dogrudan += pvdp_mi(*a, DelikTuru::dogrudan);
  EXPECT_EQ(dogrudan, 3);
  while (auto a = aktarici.al(0ms)) EXPECT_FALSE(pvdp_mi(*a, DelikTuru::aktarici));
}

TEST(Delik, CevapsizYoklamalarAktariciyaDoner) {
  UdpUc aktarici(yerel), host(yerel), yabanci(yerel);
  auto is = baslat(aktarici.adres(), Rol::goruntuleyici);
  const auto goruntuleyici = kaydet(aktarici, Rol::goruntuleyici, host.adres());
  bekle(host, [](const auto& a) { return pvdp_mi(a, DelikTuru::yokla); });
  yabanci.gonder(pvdp(belirtec, DelikTuru::cevap), goruntuleyici);  // not from the host's address
  auto s = is.get();
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_FALSE(s->karsi);
  int karar = 0;
  while (auto a = aktarici.al(0ms)) karar += pvdp_mi(*a, DelikTuru::aktarici);
  EXPECT_EQ(karar, 3);
  while (auto a = host.al(0ms)) EXPECT_TRUE(pvdp_mi(*a, DelikTuru::yokla));
}

TEST(Delik, HostYalnizcaKarsidanVeAktaricidanGelenleIsiniBitirir) {
  enum Kimden { karsi, aktarici, yabanci };
  struct Durum {
    const char* ad;
    Kimden kimden;
    cekirdek::Baytlar veri;
    bool biter;
  };
  const cekirdek::Baytlar quic(1200, 0xC3);
  const Durum durumlar[] = {
      {"'=' from the viewer", karsi, pvdp(belirtec, DelikTuru::dogrudan), true},
      {"'~' through the relay", aktarici, pvdp(belirtec, DelikTuru::aktarici), true},
      {"QUIC from the viewer", karsi, quic, true},
      {"QUIC through the relay", aktarici, quic, true},
      {"'=' from a stranger", yabanci, pvdp(belirtec, DelikTuru::dogrudan), false},
      {"'~' from a stranger", yabanci, pvdp(belirtec, DelikTuru::aktarici), false},
      {"QUIC from a stranger", yabanci, quic, false},
      {"'=' with a foreign token", karsi, pvdp(belirtec + 1, DelikTuru::dogrudan), false},
      {"'!' to the host", karsi, pvdp(belirtec, DelikTuru::cevap), false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    UdpUc aktarici_uc(yerel), goruntuleyici(yerel), yabanci_uc(yerel);
    auto is = baslat(aktarici_uc.adres(), Rol::host);
    const auto host = kaydet(aktarici_uc, Rol::host, goruntuleyici.adres());
    bekle(goruntuleyici, [](const auto& a) { return pvdp_mi(a, DelikTuru::yokla); });  // punching has begun
    const UdpUc& gonderen = d.kimden == karsi ? goruntuleyici : d.kimden == aktarici ? aktarici_uc : yabanci_uc;
    gonderen.gonder(d.veri, host);
    goruntuleyici.gonder(pvdp(belirtec, DelikTuru::yokla), host);

    auto s = is.get();
    ASSERT_TRUE(s) << s.error().mesaj;
    EXPECT_FALSE(s->karsi);
    bool cevaplandi = false;
    while (auto a = goruntuleyici.al(0ms)) cevaplandi |= pvdp_mi(*a, DelikTuru::cevap);
    // A host that stopped left the probe unread in the socket it handed back.
    UdpUc donen(s->soket.birak());
    const auto kalan = donen.al(0ms);
    if (d.biter) {
      EXPECT_FALSE(cevaplandi);
      ASSERT_TRUE(kalan);
      EXPECT_EQ(kalan->veri, pvdp(belirtec, DelikTuru::yokla));
    } else {
      EXPECT_TRUE(cevaplandi);
      EXPECT_FALSE(kalan);
    }
  }
}

}  // namespace
