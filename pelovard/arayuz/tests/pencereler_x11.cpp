// The dialogs in a real window under a private Xvfb: each drawn over the main window,
// in both themes, written as pictures (PELOVARD_TEST_RESIMLERI=DIR keeps them in
// DIR/pencereler) and probed: the backdrop darkens the page, the dialog's surface is
// `yuzey`.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/kit/pencere.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using pelovard::defter::Tur;

namespace {

// Shows one dialog over a small sample main window, hands a picture of it to a callback and closes
// by itself. The constructor seeds the page and opens the dialog, then each kare draws the page
// and counts frames until the capture and the close, so the test needs no input.
class Gosterici final : public pencere::Uygulama {
 public:
  Gosterici(Kit& kit, std::filesystem::path veri, Pencere p, std::function<void(const Resim&)> teslim)
      : a_(kit, std::move(veri)), p_(std::move(p)), teslim_(std::move(teslim)) {
    pelovard::defter::Defter d;
    // The id "g1" is the one the record form and the delete dialog in the test below refer to.
    d.gruplar.push_back({"g1", "Merkez", 1, std::nullopt});
    d.etiketler = {{"Sunucu", pelovard::defter::Renk::Sari}, {"Acil", pelovard::defter::Renk::Kirmizi}};
    a_.defter = d;
    // A copy, since kare needs p_ intact to open the dialog again.
    a_.pencere = p_;
  }
  void kare(Kit& kit) override {
    // A dialog that closes itself is put back before drawing, so the captured frame cannot miss
    // it.
    if (!a_.pencere) a_.pencere = p_;
    a_.kare(kit);
    // Nothing else happens in the window, so the next frame is requested here; without frames n_
    // would never reach 12 or 14.
    kit.yeniden_ciz(0.02);
    // Eleven frames go by first for the dialog to settle, and the close waits two more so the
    // picture can be delivered.
    if (++n_ == 12) kit.komut(EkranGoruntusu{teslim_});
    if (n_ == 14) kit.komut(Kapat{});
  }

 private:
  Arayuz a_;
  Pencere p_;
  std::function<void(const Resim&)> teslim_;
  int n_ = 0;
};

// Pixels are four bytes each, row after row without padding: in a picture 1600 wide, (800, 200)
// starts at byte (200 * 1600 + 800) * 4 = 1283200. There is no bounds check, so x must stay below
// en and y below boy; alpha is dropped.
std::array<std::uint8_t, 3> piksel(const Resim& r, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * r.en + x) * 4;
  return {r.rgba[i], r.rgba[i + 1], r.rgba[i + 2]};
}

}  // namespace

TEST(PencerelerX11, HerPencereIkiTemada) {
  if (!destek::program_var("Xvfb")) GTEST_SKIP() << "Xvfb yok";
  destek::Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  const std::filesystem::path klasor = destek::test_resimleri("pencereler").value_or(ev.veri() / "resimler");
  std::filesystem::create_directories(klasor);

  // "sunucu" differs from the seeded tag only in case and "Depo" is not among the seeded tags.
  pelovard::defter::KayitIcerik c{Tur::Rdp, "KDK-KASA-01", "10.0.0.5", 3389, "yönetici", {"sunucu", "Depo"}};
  KayitForm kf = KayitForm::yeni("g1", c);
  kf.hata = "Kayıt kaydedilemedi: sunucu yanıt vermedi";
  Pencere::Sube sube{
      "Depo",
      "",
      "",
      std::nullopt,
      std::vector<Pencere::Sube::Kisi>{{"p1", "Ayşe Yılmaz", true, true}, {"p2", "Mehmet Öz", false, false}},
      std::nullopt,
      true,
      false};
  CsvForm csv;
  csv.yol = "/home/kullanici/liste.csv";
  csv.satirlar = {{"Merkez", {Tur::Vard, "Kasa 1", "123456789"}}, {"", {Tur::Ssh, "Yedek", "yedek.local"}}};
  Pencere::Mdm mdm{{{"Ankara", {Tur::Vard, "PC1", "123456789"}}}, std::nullopt, 4, false, false};
  Pencere::Etiketler et{{{"Ofis", pelovard::defter::Renk::Mavi}, {"Acil", pelovard::defter::Renk::Kirmizi}},
                        "",
                        std::nullopt,
                        pelovard::defter::Renk::Mor,
                        false};
  const std::pair<const char*, Pencere> pencereler[] = {
      {"kayit", Pencere::Kayit{kf}},
      {"sube", sube},
      {"sil", Pencere::Sil{Silinecek::Sube{"g1", "Merkez", false}}},
      {"kasa", Pencere::KasaSifresi{"", "", "Kasa kurulamadı", false}},
      {"etiketler", et},
      {"csv", Pencere::Csv{csv}},
      {"mdm", mdm},
  };
  for (bool koyu : {false, true}) {
    const Renkler r = Renkler::yap(koyu);
    for (const auto& [ad, p] : pencereler) {
      std::mutex m;
      std::optional<Resim> resim;
      auto s = pencere::calistir(pencere::ana_pencere_ayari(),
                                 [&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
                                   tema::yazi_tipleri(kit);
                                   tema::gorunum(kit);
                                   // Set explicitly so that the drawn theme matches r, whatever
                                   // the system prefers.
                                   kit.tercih = koyu ? Tercih::Koyu : Tercih::Acik;
                                   return std::make_unique<Gosterici>(kit, ev.veri(), p, [&](const Resim& rs) {
                                     std::lock_guard k(m);
                                     resim = rs;
                                   });
                                 });
      ASSERT_TRUE(s) << s.error().mesaj;
      // Still empty if the window ended before its picture was delivered.
      ASSERT_TRUE(resim) << ad;
      (void)png_yaz(klasor / fmt::format("{}-{}.png", ad, koyu ? "koyu" : "acik"), *resim);
      // A corner of the page is darker under the backdrop; the dialog's surface shows
      // on the window's middle column.
      const auto kose = piksel(*resim, resim->en - 3, resim->boy - 3);
      const auto zemin = r.zemin.imgui();
      // The low byte of the packed colour is red, so it must be under 255 in the light theme and
      // under 11 in the dark one; an undimmed page would be equal and fail.
      EXPECT_LT(kose[0], static_cast<std::uint8_t>(zemin & 0xFF)) << ad;
      bool yuzey_var = false;
      const auto y = r.yuzey.imgui();
      // Stepping by 7 cannot miss a run of seven or more surface rows, and one exact match is
      // enough, as text and fields may cover other probes.
      for (std::uint32_t yy = 200; yy < resim->boy - 200 && !yuzey_var; yy += 7) {
        const auto p2 = piksel(*resim, resim->en / 2, yy);
        yuzey_var = p2[0] == (y & 0xFF) && p2[1] == ((y >> 8) & 0xFF) && p2[2] == ((y >> 16) & 0xFF);
      }
      EXPECT_TRUE(yuzey_var) << ad;
    }
  }
}
