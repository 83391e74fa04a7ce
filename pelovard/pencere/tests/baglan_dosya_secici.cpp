// The upload picker: the dialog program's answer read from its output (paths with
// spaces and Turkish letters, cancelling, a failing or missing program, an endless
// answer), the child's descriptors, the dialog waited for beside the window, and the
// window showing a picker that could not be shown instead of sending anything.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "destek/surec.hpp"
#include "temel/dosya_secici.hpp"
#include "pencere/goruntuleyici.hpp"

namespace {

using pelovard::dosya_secici::ArkaSecici;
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

// The dialog is waited for beside the caller: opening it returns at once, a second one
// is refused while it is open, and its answer arrives from its own thread.
TEST(DosyaSecici, ArkaSeciciBeklemez) {
  const auto dizin = std::filesystem::path(destek::gecici_dizin());
  const auto boru = dizin / "serbest";
  ASSERT_EQ(::mkfifo(boru.c_str(), 0600), 0);
  std::mutex m;
  std::condition_variable cv;
  std::vector<cekirdek::Sonuc<Yollar>> yanitlar;
  const auto yanit = [&](cekirdek::Sonuc<Yollar> r) {
    std::lock_guard k(m);
    yanitlar.push_back(std::move(r));
    cv.notify_all();
  };
  {
    // The "dialog" answers once the test lets it (opening the pipe waits for a writer).
    ArkaSecici s({"sh", "-c", "cat \"$0\" >/dev/null; echo /secilen", boru.string()});
    ASSERT_TRUE(s.ac(yanit));
    EXPECT_FALSE(s.ac(yanit));
    {
      std::lock_guard k(m);
      EXPECT_TRUE(yanitlar.empty());
    }
    const int fd = ::open(boru.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::unique_lock k(m);
    ASSERT_TRUE(cv.wait_for(k, std::chrono::seconds(20), [&] { return !yanitlar.empty(); }));
    ASSERT_TRUE(yanitlar[0]) << yanitlar[0].error().mesaj;
    EXPECT_EQ(*yanitlar[0], Yollar{"/secilen"});
  }
  EXPECT_EQ(yanitlar.size(), 1u);

  // Dropped while the dialog is open (the window has gone): the dialog is closed and
  // answers with an error, and nothing waits for it to be answered by a person.
  yanitlar.clear();
  {
    ArkaSecici s({"sleep", "600"});
    ASSERT_TRUE(s.ac(yanit));
  }
  ASSERT_EQ(yanitlar.size(), 1u);
  ASSERT_FALSE(yanitlar[0]);
  EXPECT_NE(yanitlar[0].error().mesaj.find("sinyaliyle"), std::string::npos) << yanitlar[0].error().mesaj;

  // A program that cannot be started answers at once.
  yanitlar.clear();
  {
    ArkaSecici s({"pv-olmayan-secici"});
    ASSERT_TRUE(s.ac(yanit));
  }
  ASSERT_EQ(yanitlar.size(), 1u);
  EXPECT_FALSE(yanitlar[0]);
  std::error_code ec;
  std::filesystem::remove_all(dizin, ec);
}

TEST(DosyaSecici, SecilemeyenDiyalogPanelde) {
  using namespace pelovard::pencere;
  std::vector<PencereKomutu> komutlar;
  int acilan = 0;
  Goruntuleyici g{"192.0.2.7", "tr",
                  Cikislar{[](cekirdek::mesaj::Girdi) { return true; },
                           [&](PencereKomutu k) { komutlar.push_back(std::move(k)); }, [&](bool) { ++acilan; }},
                  std::make_shared<cekirdek::dosya::AktarimDurumu>(), Saat::now()};
  g.pencere_var(true);
  const auto tikla = [&](const pelovard::pencere::arac_cubugu::Alan& a) {
    g.imlec_hareket(a.x + 2, a.y + 2);
    g.fare_dugmesi(0, true);
    g.fare_dugmesi(0, false);
  };
  g.hazir(true);
  g.ciz(1280, 760);
  for (const auto& [d, a] : g.cubuk.dugmeler)
    if (std::holds_alternative<pelovard::pencere::arac_cubugu::Dugme::Dosyalar>(d)) tikla(a);
  g.dizin("/ev", {}, std::nullopt);
  g.ciz(1280, 760);
  komutlar.clear();
  for (const auto& [ad, a] : g.panel.dugmeler)
    if (ad == "yukle") tikla(a);
  EXPECT_EQ(acilan, 1);
  (void)g.istekleri_al();
  g.dosyalar_secildi(cekirdek::hata("Dosya seçici açılamadı (zenity): yok"));
  EXPECT_TRUE(komutlar.empty());
  EXPECT_EQ(g.panel.bilgi, "Dosya seçici açılamadı (zenity): yok");
  EXPECT_TRUE(g.istekleri_al().yeniden_ciz);
}

}  // namespace
