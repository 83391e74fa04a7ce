/*
 * Checks host_politikasi as a table test: each row holds options, settings and an optional company
 * policy, plus a function that edits a copy of the plain host's policy into the expected one. The
 * loop calls host_politikasi on the three inputs and compares the result with that copy field by
 * field. A row therefore states only its differences, and an unexpected change in another compared
 * field fails it too. Rows share nothing but the constant baseline, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "host/host.hpp"

namespace {

using namespace pelovard::host;
using pelovard::host::ayarlar::Ayarlar;

// What the host offers, from its options, the user's settings and the company policy:
// each row changes one input from the plain host and names what must differ.
TEST(HostPolitikasi, SecenekAyarVeFirmaPolitikasi) {
  // The fields left out here keep their member defaults. The first row passes empty inputs and
  // changes nothing, so this baseline also pins the defaults: a new default in the options or
  // settings, such as a password life other than 60 minutes, fails that row and others.
  const HostPolitikasi duz{.dosya = true,
                           .pano = true,
                           .bilet_onayi = true,
                           .yetki = true,
                           .hesapla_sifresiz = true,
                           .yerel_ag = true,
                           .sifre_omru = std::chrono::minutes(60)};
  // The id "firma-1" differs from the "f" of the company policy rows, so a mix-up of the two
  // sources shows in the ticket fields.
  const auto hizli = [](bool yalniz) { return HizliHost{.firma_id = "firma-1", .ad = "Destek", .yalniz = yalniz}; };
  // The lambdas in fark capture nothing, which lets them convert to a plain function pointer; a
  // row that needs a captured value would not compile.
  const struct {
    const char* ad;
    HostSecenek secenek;
    Ayarlar ayar;
    std::optional<MdmAyari> mdm;
    void (*fark)(HostPolitikasi&);
  } durumlar[] = {
      {"düz", {}, {}, std::nullopt, [](HostPolitikasi&) {}},
      {"pano kapalı seçeneği", {.pano = false}, {}, std::nullopt, [](HostPolitikasi& p) { p.dosya = p.pano = false; }},
      {"dosya ayarı kapalı", {}, {.dosya = false}, std::nullopt, [](HostPolitikasi& p) { p.dosya = false; }},
      {"pano ayarı kapalı", {}, {.pano = false}, std::nullopt, [](HostPolitikasi& p) { p.pano = false; }},
      {"onay ayarı", {}, {.onay = true}, std::nullopt, [](HostPolitikasi& p) { p.her_onay = true; }},
      {"yetki ayarı kapalı",
       {},
       {.yetki_istenebilir = false},
       std::nullopt,
       [](HostPolitikasi& p) { p.yetki = false; }},
      {"yerel ağ kapalı", {}, {.yerel_ag = false}, std::nullopt, [](HostPolitikasi& p) { p.yerel_ag = false; }},
      {"şifresiz kapalı",
       {},
       {.hesapla_sifresiz = false},
       std::nullopt,
       [](HostPolitikasi& p) { p.hesapla_sifresiz = false; }},
      {"şifre ömrü sınırsız",
       {},
       {.sifre_omru_dk = 0},
       std::nullopt,
       [](HostPolitikasi& p) { p.sifre_omru = std::chrono::steady_clock::duration::max(); }},
      {"şifre ömrü 5",
       {},
       {.sifre_omru_dk = 5},
       std::nullopt,
       [](HostPolitikasi& p) { p.sifre_omru = std::chrono::minutes(5); }},
      {"hizmet", {.hizmet = true}, {}, std::nullopt, [](HostPolitikasi& p) { p.yetki = false; }},
      // The company's policy only ever narrows what the user allowed.
      {"firma dosya kapalı",
       {},
       {},
       MdmAyari{.firma_id = "f", .dosya = false},
       [](HostPolitikasi& p) { p.dosya = false; }},
      {"firma pano kapalı",
       {},
       {},
       MdmAyari{.firma_id = "f", .pano = false},
       [](HostPolitikasi& p) { p.pano = false; }},
      {"firma onay ister",
       {},
       {},
       MdmAyari{.firma_id = "f", .onay = true},
       [](HostPolitikasi& p) { p.her_onay = true; }},
      {"firma gözetimsiz",
       {},
       {},
       MdmAyari{.firma_id = "f", .gozetimsiz = true},
       [](HostPolitikasi& p) { p.firma_bileti = "f"; }},
      {"firma dosyayı açamaz",
       {},
       {.dosya = false},
       MdmAyari{.firma_id = "f", .dosya = true},
       [](HostPolitikasi& p) { p.dosya = false; }},
      // Quick support: always approved, its own company's tickets only, no elevation,
      // no account path, silent on the local network.
      {"hızlı",
       {.hizli = hizli(false)},
       {},
       std::nullopt,
       [](HostPolitikasi& p) {
         // dosya, pano and the password life are not touched, so quick support must leave them as
         // on the plain host.
         p.her_onay = true;
         p.bilet_onayi = p.yetki = p.hesapla_sifresiz = p.yerel_ag = false;
         p.hizli_bileti = "firma-1";
       }},
      {"hızlı yalnız",
       {.hizli = hizli(true)},
       {},
       MdmAyari{.firma_id = "f", .gozetimsiz = true},
       [](HostPolitikasi& p) {
         // The company policy in this row asks for unattended access, yet firma_bileti stays at
         // its default: with quick support, "f" gets no ticket of its own.
         p.her_onay = true;
         p.bilet_onayi = p.yetki = p.hesapla_sifresiz = p.yerel_ag = false;
         p.hizli_bileti = "firma-1";
         // The first "Destek" is the ad given to hizli; the lower-case one belongs to the
         // sentence.
         p.sifre_reddi = "Bu bilgisayara yalnız Destek destek ekibi bağlanabilir";
       }},
  };
  for (const auto& d : durumlar) {
    // A fresh copy for each row keeps one row's edits out of the next.
    auto beklenen = duz;
    d.fark(beklenen);
    const auto p = host_politikasi(d.secenek, d.ayar, d.mdm);
    EXPECT_EQ(p.dosya, beklenen.dosya) << d.ad;
    EXPECT_EQ(p.pano, beklenen.pano) << d.ad;
    EXPECT_EQ(p.her_onay, beklenen.her_onay) << d.ad;
    EXPECT_EQ(p.bilet_onayi, beklenen.bilet_onayi) << d.ad;
    EXPECT_EQ(p.yetki, beklenen.yetki) << d.ad;
    EXPECT_EQ(p.hesapla_sifresiz, beklenen.hesapla_sifresiz) << d.ad;
    EXPECT_EQ(p.firma_bileti, beklenen.firma_bileti) << d.ad;
    EXPECT_EQ(p.hizli_bileti, beklenen.hizli_bileti) << d.ad;
    EXPECT_EQ(p.yerel_ag, beklenen.yerel_ag) << d.ad;
    EXPECT_EQ(p.sifre_reddi, beklenen.sifre_reddi) << d.ad;
    // A setting of 0 minutes is expected as duration::max(), not as a password that expires at
    // once. On failure this prints the row's name but not the two durations.
    EXPECT_TRUE(p.sifre_omru == beklenen.sifre_omru) << d.ad;
  }
}

}  // namespace
