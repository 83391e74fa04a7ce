// Server address resolution and the relay's datagram formats.
#include "cekirdek/sinyal.hpp"

#include <netinet/in.h>

#include <gtest/gtest.h>

#include "destek/hex.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek::sinyal;
using boost::asio::ip::make_address;
using destek::hex;

// `make_address` throws on malformed text, so a typing error in a table fails the test rather than
// comparing a wrong address.
Adres adres(const char* ip, std::uint16_t port) {
  return Adres(make_address(ip), port);
}

TEST(SunucuCoz, AdresMetinleriVeAdlar) {
  struct Durum {
    const char* metin;
    Adres beklenen;
  };
  // Texts without a port expect 7070. An IPv6 address stands in brackets, which keep its own
  // colons apart from the one before the port.
  const Durum durumlar[] = {
      {"10.0.0.5:9000", adres("10.0.0.5", 9000)},
      {"[2001:db8::1]:7070", adres("2001:db8::1", 7070)},
      {"[::1]:9", adres("::1", 9)},
      // Names go through the system resolver; "localhost" is answered from the hosts file.
      {"localhost", adres("127.0.0.1", 7070)},
      {"localhost:9000", adres("127.0.0.1", 9000)},
  };
  for (const auto& d : durumlar) {
    const auto s = destek::bekle(sunucu_coz(d.metin));
    ASSERT_TRUE(s) << d.metin << ": " << s.error().mesaj;
    EXPECT_EQ(*s, d.beklenen) << d.metin;
  }
}

TEST(SunucuCoz, GecersizPortCozulmedenReddedilir) {
  // The earlier test resolves "localhost", so the port is what fails here: 99999 is above 65535,
  // an empty port does not fall back to 7070, and "7x" has a trailing letter.
  for (const char* metin : {"localhost:99999", "localhost:", "localhost:7x"}) {
    EXPECT_FALSE(destek::bekle(sunucu_coz(metin))) << metin;
  }
}

TEST(SunucuCoz, Ipv4AdresleriOneAlinirAileIciSiraKorunur) {
  const std::vector<Adres> cozulen = {adres("2001:db8::1", 1), adres("10.0.0.2", 2), adres("2001:db8::2", 3),
                                      adres("10.0.0.1", 4)};
  const std::vector<Adres> beklenen = {adres("10.0.0.2", 2), adres("10.0.0.1", 4), adres("2001:db8::1", 1),
                                       adres("2001:db8::2", 3)};
  EXPECT_EQ(ipv4_once(cozulen), beklenen);
}

TEST(AktariciDatagramlari, BaytDuzeni) {
  // Eight different bytes make the order visible: the token travels most significant byte first.
  const std::uint64_t belirtec = 0x0102030405060708;
  // Registration is 13 bytes: four of magic, one for the role, eight of token. `pvdp` is 13 bytes
  // as well, but with its kind byte last.
  EXPECT_EQ(pvrl(Rol::host, belirtec), hex("5056524C 48 0102030405060708"));
  EXPECT_EQ(pvrl(Rol::goruntuleyici, belirtec), hex("5056524C 56 0102030405060708"));
  EXPECT_EQ(pvrk(belirtec), hex("5056524B 0102030405060708"));
  EXPECT_EQ(pvdp(belirtec, DelikTuru::yokla), hex("50564450 0102030405060708 3F"));
  EXPECT_EQ(pvdp(belirtec, DelikTuru::cevap), hex("50564450 0102030405060708 21"));
  EXPECT_EQ(pvdp(belirtec, DelikTuru::dogrudan), hex("50564450 0102030405060708 3D"));
  EXPECT_EQ(pvdp(belirtec, DelikTuru::aktarici), hex("50564450 0102030405060708 7E"));
  // The peer address follows the token as family, address and port, the port high byte first: 7100
  // is 0x1BBC. That makes 4+8+1+4+2 = 19 bytes for IPv4 and 4+8+1+16+2 = 31 for IPv6.
  EXPECT_EQ(pvka(belirtec, adres("10.1.2.3", 7100)), hex("50564B41 0102030405060708 04 0A010203 1BBC"));
  EXPECT_EQ(pvka(belirtec, adres("2001:db8::1", 443)),
            hex("50564B41 0102030405060708 06 20010DB8000000000000000000000001 01BB"));
}

TEST(AktariciDatagramlari, KayitCozumu) {
  EXPECT_EQ(pvrl_coz(pvrl(Rol::host, 42)), (AktariciKaydi{Rol::host, 42}));
  // With all 64 bits set, a token cut short or sign-extended on the way would not come back equal.
  EXPECT_EQ(pvrl_coz(pvrl(Rol::goruntuleyici, ~0ULL)), (AktariciKaydi{Rol::goruntuleyici, ~0ULL}));
  EXPECT_FALSE(pvrl_coz(hex("5056524C 58 0102030405060708")));     // role 'X'
  EXPECT_FALSE(pvrl_coz(hex("5056524C 48 0102030405060708 00")));  // 14 bytes
  EXPECT_FALSE(pvrl_coz(hex("5056524B 48 0102030405060708")));     // other magic
}

TEST(KarsiCoz, YalnizcaTamYanitKabulEdilir) {
  const std::uint64_t belirtec = 0x0102030405060708;
  const auto v4 = pvka(belirtec, adres("10.1.2.3", 7100));
  const auto v6 = pvka(belirtec, adres("2001:db8::1", 443));
  EXPECT_EQ(karsi_coz(v4, belirtec), adres("10.1.2.3", 7100));
  EXPECT_EQ(karsi_coz(v6, belirtec), adres("2001:db8::1", 443));

  struct Durum {
    const char* ad;
    cekirdek::Baytlar veri;
  };
  // Each variant breaks one rule of a valid datagram. Byte 12 is the family, after four bytes of
  // magic and eight of token; changing it alone leaves a length that fits the other family, or a
  // family that is neither 4 nor 6.
  auto uzun = v4;
  uzun.push_back(0);
  auto aile6 = v4;
  aile6[12] = 6;
  auto aile4 = v6;
  aile4[12] = 4;
  auto aile5 = v4;
  aile5[12] = 5;
  const Durum reddedilenler[] = {
      {"20 bytes, family 4", uzun},
      {"19 bytes, family 6", aile6},
      {"31 bytes, family 4", aile4},
      {"family 5", aile5},
      {"other token", pvka(belirtec + 1, adres("10.1.2.3", 7100))},
      {"other magic", hex("50564B42 0102030405060708 04 0A010203 1BBC")},
      {"14 bytes", hex("50564B41 0102030405060708 04 0A")},
      {"empty", {}},
  };
  for (const auto& d : reddedilenler) EXPECT_FALSE(karsi_coz(d.veri, belirtec)) << d.ad;
}

// The kind byte comes back raw once length and token match, so the caller decides about unknown
// kinds. Token 8 where 7 is expected, or a 14th byte, gives no value.
TEST(PvdpCoz, BoyVeBelirtec) {
  EXPECT_EQ(pvdp_coz(pvdp(7, DelikTuru::yokla), 7), 0x3F);
  EXPECT_EQ(pvdp_coz(hex("50564450 0000000000000007 41"), 7), 0x41);  // unknown kinds are reported as such
  EXPECT_FALSE(pvdp_coz(pvdp(8, DelikTuru::yokla), 7));
  EXPECT_FALSE(pvdp_coz(hex("50564450 0000000000000007 3F 00"), 7));
}

TEST(AyniGonderen, AileAdresPortAkisVeKapsam) {
  EXPECT_TRUE(ayni_gonderen(adres("10.0.0.1", 5), adres("10.0.0.1", 5)));
  EXPECT_FALSE(ayni_gonderen(adres("10.0.0.1", 5), adres("10.0.0.1", 6)));
  EXPECT_FALSE(ayni_gonderen(adres("10.0.0.1", 5), adres("10.0.0.2", 5)));
  // An IPv4-mapped IPv6 address names the same host but is a different family, so it does not
  // match.
  EXPECT_FALSE(ayni_gonderen(adres("10.0.0.1", 5), adres("::ffff:10.0.0.1", 5)));

  auto kapsamli = adres("fe80::1", 5);
  // Scope and flow label are written into the raw `sockaddr_in6`, since asio's endpoint has no
  // setter for the flow label and its own equality ignores it. A link-local address such as
  // fe80::1 can exist on several interfaces, and only the scope tells them apart.
  auto* sa = reinterpret_cast<sockaddr_in6*>(kapsamli.data());
  sa->sin6_scope_id = 3;
  EXPECT_FALSE(ayni_gonderen(adres("fe80::1", 5), kapsamli));
  EXPECT_TRUE(ayni_gonderen(kapsamli, kapsamli));
  auto akisli = adres("fe80::1", 5);
  reinterpret_cast<sockaddr_in6*>(akisli.data())->sin6_flowinfo = htonl(9);
  EXPECT_FALSE(ayni_gonderen(adres("fe80::1", 5), akisli));
}

}  // namespace
