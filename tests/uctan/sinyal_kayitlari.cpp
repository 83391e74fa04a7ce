// The rendezvous server double writes and reads its records by hand; here they meet
// the byte examples of the protocol and the product's own encoder.
#include "ciftler/sinyal_kayitlari.hpp"

#include <gtest/gtest.h>

#include "cekirdek/sinyal.hpp"
#include "destek/hex.hpp"

namespace {

namespace kayit = ciftler::kayit;
using cekirdek::sinyal::Sinyal;
using destek::hex;

TEST(SinyalCiftiKayitlari, BaytOrnekleri) {
  // Numbers are base-128 varints, lowest seven bits first, with the top bit set on all but the
  // last byte: 7071 is 55 * 128 + 31, so 31 becomes 9F and 55 becomes 37. The leading 01 is the
  // record's kind.
  EXPECT_EQ(kayit::kayitli(123456789, 7071), hex("01 95 9A EF 3A 9F 37"));
  EXPECT_EQ(kayit::durumlar({true, false}), hex("08 02 01 00"));
  EXPECT_EQ(kayit::gelen(300), hex("02 AC 02"));
  // The frame puts the body's length in front as four bytes, highest first: five bytes of body
  // give 00 00 00 05.
  EXPECT_EQ(kayit::cerceve(hex("03 95 9A EF 3A")), hex("00 00 00 05 03 95 9A EF 3A"));
  EXPECT_EQ(kayit::istek_coz(hex("03 95 9A EF 3A")), (kayit::Istek{kayit::BulIstegi{123456789}}));
  const auto durum = kayit::istek_coz(hex("07 02 95 9A EF 3A B1 D1 F9 D6 03"));
  ASSERT_TRUE(durum);
  EXPECT_EQ(std::get<kayit::DurumIstegi>(*durum).numaralar, (std::vector<std::uint32_t>{123456789, 987654321}));
}

TEST(SinyalCiftiKayitlari, UrununKodlayicisiylaAyni) {
  std::array<std::uint8_t, 32> acik{};
  for (std::size_t i = 0; i < acik.size(); ++i) acik[i] = static_cast<std::uint8_t>(i * 7);
  // Edge values: the largest port, a 64-bit token with all bits set, one above 32 bits, a name
  // with multi-byte letters, an empty text and an empty list.
  const std::pair<cekirdek::Baytlar, Sinyal> yazilanlar[] = {
      {kayit::kayitli(999999999, 65535), Sinyal{Sinyal::Kayitli{999999999, 65535}}},
      {kayit::gelen(~0ULL), Sinyal{Sinyal::Gelen{~0ULL}}},
      {kayit::bulundu(1ULL << 40, acik, "Çalışma odası", 7100),
       Sinyal{Sinyal::Bulundu{1ULL << 40, acik, "Çalışma odası", 7100}}},
      {kayit::yok("bulunamadı"), Sinyal{Sinyal::Yok{"bulunamadı"}}},
      {kayit::hata(""), Sinyal{Sinyal::Hata{""}}},
      {kayit::durumlar({}), Sinyal{Sinyal::Durumlar{{}}}},
  };
  for (const auto& [bayt, beklenen] : yazilanlar) {
    EXPECT_EQ(cekirdek::ikili::coz<Sinyal>(bayt), beklenen) << cekirdek::ikili::metin(beklenen);
    EXPECT_EQ(bayt, cekirdek::ikili::kodla(beklenen));
  }

  // The other direction: the product encodes and the double decodes. The 64 repeated bytes stand
  // where a signature goes, so decoding must check layout only.
  const auto k =
      kayit::istek_coz(cekirdek::ikili::kodla(Sinyal{Sinyal::Kayit{acik, cekirdek::Baytlar(64, 9), "ev", "0.1.0"}}));
  ASSERT_TRUE(k);
  const auto& ki = std::get<kayit::KayitIstegi>(*k);
  EXPECT_EQ(ki.acik, acik);
  EXPECT_EQ(ki.imza, cekirdek::Baytlar(64, 9));
  EXPECT_EQ(ki.ad, "ev");
  EXPECT_EQ(ki.surum, "0.1.0");
}

TEST(SinyalCiftiKayitlari, BozukIstekler) {
  // Among these are a reply's kind (01), a missing number, a trailing byte, 2^32 as a number (16
  // << 28), and counts of 5 and 4294967295 with too few entries behind them.
  for (const char* h : {"", "01 00 00", "03", "03 95 9A EF 3A 00", "03 80 80 80 80 10", "07 05 01", "07 FF FF FF FF 0F",
                        "09", "00 01 02"}) {
    EXPECT_FALSE(kayit::istek_coz(hex(h))) << h;
  }
}

}  // namespace
