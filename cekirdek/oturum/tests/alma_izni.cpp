// What a receiver lets in: downloads it asked for, clipboard groups while the clipboard
// is synchronised, large clipboard groups once its own user confirmed them, and only
// as much as each group announced.
#include "cekirdek/alma_izni.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using Tur = AlmaIzni::Tur;

// The defaults announce group 7 with two items and 10 bytes in total, so a case spells out only
// the values it is about.
dosya::DosyaTeklifi teklif(std::uint64_t id, std::string ad, std::uint64_t boyut, bool teslim, std::uint64_t grup = 7,
                           std::uint32_t adet = 2, std::uint64_t grup_boyutu = 10) {
  dosya::DosyaTeklifi t;
  t.id = id;
  t.grup = grup;
  t.grup_adedi = adet;
  t.grup_boyutu = grup_boyutu;
  t.ad = std::move(ad);
  t.boyut = boyut;
  t.teslim = teslim;
  return t;
}

AlmaIzni::Karar kabul() {
  // A default Karar stands for acceptance, and the table relies on that.
  return {};
}
AlmaIzni::Karar beklet() {
  return {Tur::Beklet, {}};
}
AlmaIzni::Karar red(std::string_view n) {
  return {Tur::Red, std::string(n)};
}

// One offer and the decision expected for it. An empty once means that nothing happens on this
// side before the offer.
struct Adim {
  std::function<void(AlmaIzni&)> once;  // what this side did before the offer
  dosya::DosyaTeklifi t;
  AlmaIzni::Karar beklenen;
};

// The steps of a case share one AlmaIzni, so later ones depend on what earlier ones left behind;
// pano is the clipboard setting it is built with.
struct Durum {
  std::string ad;
  bool pano;
  std::vector<Adim> adimlar;
};

void indir(AlmaIzni& i, std::vector<std::string> yollar) {
  i.indirme_istendi(yollar);
}

TEST(AlmaIzni, Tablo) {
  // One byte over the limit, the smallest group that has to wait for confirmation.
  const std::uint64_t buyuk = buyuk_grup_siniri + 1;
  // Sizes add up against the announced 10 bytes: 8 and then 3 make 11 and are refused. Offering id
  // 2 again with 9 bytes replaces its old 1, so 1 + 9 = 10 still fits.
  const std::vector<Durum> durumlar = {
      {"istenmeyen indirme", true, {{{}, teklif(1, "rapor.pdf", 5, true), red(izin_metni::istenmedi)}}},
      {"istenen indirme, klasörüyle",
       false,
       {{[](AlmaIzni& i) {
           // The trailing slash must not hide the folder's name: "Belgeler" has to match the first
           // part of "Belgeler/x/y.txt". The two offers, 4 and 6 bytes, fill the group exactly.
           indir(i, {"/ev/u/Belgeler/", "/ev/u/a.txt"});
         },
         teklif(1, "Belgeler/x/y.txt", 4, true), kabul()},
        {{}, teklif(2, "a.txt", 6, true), kabul()}}},
      {"istenen adların dışındaki öğe",
       false,
       {{[](AlmaIzni& i) { indir(i, {"/ev/u/a.txt"}); }, teklif(1, "a.txt", 4, true), kabul()},
        {{}, teklif(2, "b.txt", 6, true), red(izin_metni::istenmedi)}}},
      {"bir istek bir grup",
       false,
       {{[](AlmaIzni& i) { indir(i, {"/ev/a.txt"}); }, teklif(1, "a.txt", 4, true, 7, 1, 4), kabul()},
        {{}, teklif(2, "a.txt", 4, true, 8, 1, 4), red(izin_metni::istenmedi)}}},
      {"kök ve üst klasör istek sayılmaz",
       false,
       {{[](AlmaIzni& i) {
           // Neither path ends in a name that could be matched, so even an offer called "ev"
           // counts as not requested.
           indir(i, {"/", "/ev/.."});
         },
         teklif(1, "ev", 4, true), red(izin_metni::istenmedi)}}},
      {"duyurulandan fazla öğe",
       false,
       {{[](AlmaIzni& i) { indir(i, {"/a"}); }, teklif(1, "a/1", 1, true), kabul()},
        {{}, teklif(2, "a/2", 1, true), kabul()},
        {{}, teklif(3, "a/3", 1, true), red(izin_metni::tutarsiz)},
        // The same id again replaces its entry.
        {{}, teklif(2, "a/2", 9, true), kabul()}}},
      {"duyurulandan büyük",
       true,
       {{{}, teklif(1, "a", 8, false), kabul()}, {{}, teklif(2, "b", 3, false), red(izin_metni::tutarsiz)}}},
      {"grup bilgisi değişmez",
       true,
       {{{}, teklif(1, "a", 1, false), kabul()},
        {{}, teklif(2, "b", 1, false, 7, 3, 10), red(izin_metni::tutarsiz)},
        {{}, teklif(2, "b", 1, true), red(izin_metni::tutarsiz)}}},
      {"pano kapalıyken pano grubu", false, {{{}, teklif(1, "a", 1, false), red(izin_metni::pano_kapali)}}},
      {"büyük pano grubu bu tarafın onayını bekler",
       true,
       {{{}, teklif(1, "a", buyuk - 1, false, 9, 2, buyuk), beklet()},
        {[](AlmaIzni& i) { i.onaylandi(9); }, teklif(1, "a", buyuk - 1, false, 9, 2, buyuk), kabul()},
        {{}, teklif(2, "b", 1, false, 9, 2, buyuk), kabul()}}},
      {"tam sınırdaki pano grubu beklemez",
       true,
       {{{}, teklif(1, "a", buyuk_grup_siniri, false, 9, 1, buyuk_grup_siniri), kabul()}}},
      {"yükleme alıcının kancasına kalır",
       false,
       {{[](AlmaIzni&) {},
         [] {
           auto t = teklif(1, "a", 1, false);
           // The target is what makes the difference: with the clipboard off, the same offer
           // without it is refused as a clipboard group.
           t.hedef = "/uzak";
           return t;
         }(),
         kabul()}}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // A fresh object for each case keeps requests and groups from leaking into the next one.
    AlmaIzni izin(d.pano);
    for (std::size_t i = 0; i < d.adimlar.size(); ++i) {
      const auto& a = d.adimlar[i];
      // Has to run before the offer is judged, since it supplies the request or confirmation that
      // the decision depends on.
      if (a.once) a.once(izin);
      EXPECT_EQ(izin.degerlendir(a.t), a.beklenen) << "adım " << i;
    }
  }
}

// Requests and followed groups are bounded; a completed group is forgotten, so its id
// can no longer carry offers for a request that was used up.
TEST(AlmaIzni, Sinirlar) {
  AlmaIzni izin(true);
  // Runs one time more than the bound allows, so "/0" is pushed out and "/1" becomes the oldest
  // request left.
  for (std::size_t i = 0; i <= en_cok_indirme_istegi; ++i) izin.indirme_istendi({fmt::format("/{}", i)});
  // The oldest request went.
  EXPECT_EQ(izin.degerlendir(teklif(1, "0", 1, true, 100, 1, 1)).tur, Tur::Red);
  EXPECT_EQ(izin.degerlendir(teklif(2, "1", 1, true, 101, 1, 1)).tur, Tur::Kabul);
  izin.grup_bitti(101);
  EXPECT_EQ(izin.degerlendir(teklif(3, "1", 1, true, 101, 1, 1)), red(izin_metni::istenmedi));

  // Offers followed over all groups stop at the bound.
  const auto adet = static_cast<std::uint32_t>(en_cok_izlenen_teklif);
  // The group announces one item more than the bound and each offer has size 0, so neither the
  // item count nor the byte total can cause a refusal. ASSERT stops at the first failure, as the
  // later checks need the full count.
  for (std::uint64_t i = 0; i < en_cok_izlenen_teklif; ++i)
    ASSERT_EQ(izin.degerlendir(teklif(i, "p", 0, false, 200, adet + 1, 0)).tur, Tur::Kabul);
  // This id is new and still within the announced count, so only the bound over all groups can
  // refuse it.
  EXPECT_EQ(izin.degerlendir(teklif(adet, "p", 0, false, 200, adet + 1, 0)), red(izin_metni::cok_teklif));
  izin.grup_bitti(200);
  // Finishing group 200 gives its places back, which lets another group in.
  EXPECT_EQ(izin.degerlendir(teklif(0, "q", 0, false, 201, 1, 0)).tur, Tur::Kabul);
}

}  // namespace
