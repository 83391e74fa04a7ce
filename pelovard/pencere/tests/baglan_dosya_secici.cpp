// The upload picker: the dialog program's answer read from its output (paths with
// spaces and Turkish letters, cancelling, a failing or missing program, an endless
// answer), the child's descriptors, and the window showing a picker that could not
// be shown instead of sending anything.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pencere/dosya_secici.hpp"
#include "pencere/goruntuleyici.hpp"

namespace {

using pelovard::dosya_secici::sec;
using Yollar = std::vector<std::string>;

TEST(DosyaSecici, Yanitlar) {
  struct Durum {
    std::vector<std::string> komut;
    std::optional<Yollar> beklenen;  // nothing: an error whose text holds `hata_parcasi`
    std::string hata_parcasi;
  };
  const std::vector<Durum> durumlar{
      {{"printf", "/tmp/a b.txt\n/tmp/çiçek/ğ.bin\n"}, Yollar{"/tmp/a b.txt", "/tmp/çiçek/ğ.bin"}, ""},
      {{"printf", "/tek"}, Yollar{"/tek"}, ""},         // no final line feed
      {{"printf", "\n/x\n\n"}, Yollar{"/x"}, ""},       // empty lines are no paths
      {{"printf", ""}, Yollar{}, ""},                   // nothing chosen
      {{"sh", "-c", "echo /x; exit 1"}, Yollar{}, ""},  // cancelled or closed: output ignored
      {{"sh", "-c", "echo /x; exit 5"}, std::nullopt, "5 durumuyla"},
      {{"sh", "-c", "kill -TERM $$"}, std::nullopt, "sinyaliyle"},
      {{"pv-olmayan-secici"}, std::nullopt, "açılamadı (pv-olmayan-secici)"},
      {{"head", "-c", "3000000", "/dev/zero"}, std::nullopt, "çok uzun"},
      {{}, std::nullopt, "tanımlı değil"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.komut.empty() ? "(boş)" : d.komut.back());
    const auto r = sec(d.komut);
    if (d.beklenen) {
      ASSERT_TRUE(r) << r.error().mesaj;
      EXPECT_EQ(*r, *d.beklenen);
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().mesaj.find(d.hata_parcasi), std::string::npos) << r.error().mesaj;
      EXPECT_TRUE(r.error().mesaj.starts_with("Dosya seçici")) << r.error().mesaj;
    }
  }
}

// The dialog reads nothing from our standard input (it would wait for it) and inherits
// none of our other descriptors (sockets, the X connection).
TEST(DosyaSecici, CocukYalnizUcTanimlayiciGorur) {
  const int acik = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  ASSERT_GE(acik, 3);
  const auto r = sec({"sh", "-c", "cat; [ -e /proc/$$/fd/" + std::to_string(acik) + " ] && echo /acik; echo /son"});
  ::close(acik);
  ASSERT_TRUE(r) << r.error().mesaj;
  EXPECT_EQ(*r, Yollar{"/son"});
}

TEST(DosyaSecici, SecilemeyenDiyalogPanelde) {
  using namespace pelovard::goruntuleyici;
  std::vector<PencereKomutu> komutlar;
  cekirdek::Sonuc<std::vector<std::string>> cevap = cekirdek::hata("Dosya seçici açılamadı (zenity): yok");
  Goruntuleyici g{"192.0.2.7", "tr",
                  Cikislar{[](cekirdek::mesaj::Girdi) { return true; },
                           [&](PencereKomutu k) { komutlar.push_back(std::move(k)); }, [&] { return cevap; }},
                  std::make_shared<cekirdek::dosya::AktarimDurumu>(), Saat::now()};
  g.pencere_var(true);
  const auto tikla = [&](const pelovard::arac_cubugu::Alan& a) {
    g.imlec_hareket(a.x + 2, a.y + 2);
    g.fare_dugmesi(0, true);
    g.fare_dugmesi(0, false);
  };
  g.hazir(true);
  g.ciz(1280, 760);
  for (const auto& [d, a] : g.cubuk.dugmeler)
    if (std::holds_alternative<pelovard::arac_cubugu::Dugme::Dosyalar>(d)) tikla(a);
  g.dizin("/ev", {}, std::nullopt);
  g.ciz(1280, 760);
  komutlar.clear();
  for (const auto& [ad, a] : g.panel.dugmeler)
    if (ad == "yukle") tikla(a);
  EXPECT_TRUE(komutlar.empty());
  EXPECT_EQ(g.panel.bilgi, "Dosya seçici açılamadı (zenity): yok");
  EXPECT_TRUE(g.istekleri_al().yeniden_ciz);
}

}  // namespace
