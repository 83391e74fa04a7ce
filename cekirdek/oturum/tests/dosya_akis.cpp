// The file data stream over in-memory streams: the copy routine's output fed to the
// receive routine, with resume, damage, early ends, shrinking sources and a full disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "cekirdek/dosya_akis.hpp"
#include "destek/bellek_akis.hpp"
#include "destek/dosya_icerik.hpp"
#include "destek/surec.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::dosya;

std::string desen(std::size_t n, unsigned tohum = 1) {
  std::string s(n, '\0');
  std::uint32_t x = tohum * 2654435761U + 1;
  for (auto& c : s) {
    x = x * 1664525U + 1013904223U;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void yaz(const fs::path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

using destek::oku;

AcikDosya ac(const fs::path& p) {
  return AcikDosya(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
}

class Akis : public ::testing::Test {
 protected:
  fs::path kok = destek::gecici_dizin();
  asenkron::Kilit<DosyaAlici> alici{DosyaAlici::yeni(kok / "al")};
  AktarimDurumu gonderen, alan;
  void TearDown() override { fs::remove_all(kok); }

  DosyaTeklifi teklif_et(const std::string& ad, std::uint64_t boyut, std::uint64_t id = 1) {
    DosyaTeklifi t;
    t.id = id;
    t.grup = 0xc0;
    t.grup_adedi = 1;
    t.ad = ad;
    t.boyut = boyut;
    t.zaman = 1'700'000'000;
    return t;
  }
  TeklifCevabi teklif(const DosyaTeklifi& t) {
    return destek::bekle([](decltype(alici)& a, DosyaTeklifi u) -> boost::asio::awaitable<TeklifCevabi> {
      auto k = co_await a.kilitle();
      co_return k->teklif(std::move(u));
    }(alici, t));
  }
  std::uint64_t kabul(const DosyaTeklifi& t) {
    const auto c = teklif(t);
    EXPECT_TRUE(std::holds_alternative<TeklifCevabi::Kabul>(c));
    return std::holds_alternative<TeklifCevabi::Kabul>(c) ? std::get<TeklifCevabi::Kabul>(c).konum : ~0ULL;
  }
  // The stream the sender writes for `kaynak` from `konum`, `boyut` as offered.
  destek::BellekAkis gonder_(const fs::path& kaynak, std::uint64_t konum, std::uint64_t boyut,
                             Sonuc<void>* sonuc = nullptr) {
    destek::BellekAkis a;
    auto s = destek::bekle(gonder(a, ac(kaynak), konum, boyut, &gonderen));
    if (sonuc)
      *sonuc = s;
    else
      EXPECT_TRUE(s) << s.error().mesaj;
    return a;
  }
  Sonuc<VeriSonucu> al(destek::BellekAkis& a, std::uint64_t id, std::uint64_t konum) {
    return destek::bekle(DosyaAlici::veri(alici, a, id, konum, &alan));
  }
  fs::path parca(const DosyaTeklifi& t) { return kok / "al" / ".parcalar" / parca_adi(t); }
};

TEST_F(Akis, DosyaBastanSonaGelir) {
  const std::string icerik = desen(3 * aktarim_parcasi + 12345);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("klasör/Çok önemli.bin", icerik.size());
  ASSERT_EQ(kabul(t), 0U);
  auto a = gonder_(kok / "kaynak", 0, icerik.size());
  EXPECT_EQ(a.veri.size(), icerik.size() + ozet_uzunlugu);
  auto s = al(a, 1, 0);
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(s->yol, kok / "al" / "c0" / "klasör" / "Çok önemli.bin");
  EXPECT_EQ(oku(s->yol), icerik);
  EXPECT_EQ(s->grup, std::optional(std::vector<fs::path>{kok / "al" / "c0" / "klasör"}));
  EXPECT_FALSE(fs::exists(parca(t)));
  EXPECT_EQ(gonderen.gonderilen_bayt, icerik.size());
  EXPECT_EQ(alan.alinan_bayt, icerik.size());
  EXPECT_EQ(alan.alinan_ad.al(), t.ad);
  EXPECT_EQ(a.okunan, a.veri.size());
}

TEST_F(Akis, BosDosyaYalnizOzetTasir) {
  yaz(kok / "bos", "");
  const auto t = teklif_et("bos", 0);
  ASSERT_EQ(kabul(t), 0U);
  auto a = gonder_(kok / "bos", 0, 0);
  EXPECT_EQ(a.veri.size(), ozet_uzunlugu);
  auto s = al(a, 1, 0);
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(fs::file_size(s->yol), 0U);
}

TEST_F(Akis, KaldigiYerdenSurer) {
  const std::string icerik = desen(1'000'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("buyuk", icerik.size());
  yaz(parca(t), icerik.substr(0, 300'000));
  ASSERT_EQ(kabul(t), 300'000U);
  auto a = gonder_(kok / "kaynak", 300'000, icerik.size());
  // Only the rest and the digest travel.
  EXPECT_EQ(a.veri.size(), icerik.size() - 300'000 + ozet_uzunlugu);
  auto s = al(a, 1, 300'000);
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(oku(s->yol), icerik);
  EXPECT_EQ(alan.alinan_bayt, icerik.size());
}

// A partial file longer than the offer (its source shrank since an earlier attempt):
// resumed at the offer's size, and what lies beyond it is cut, never delivered.
TEST_F(Akis, UzunParcaKesilir) {
  const struct {
    std::size_t boyut, fazla;
  } tablo[] = {{200'000, 5'000}, {0, 3}};
  std::uint64_t id = 1;
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.boyut);
    const std::string icerik = desen(d.boyut, static_cast<unsigned>(id));
    yaz(kok / "kaynak", icerik);
    auto t = teklif_et("uzun", d.boyut, id);
    t.grup = 0xe0 + id;
    yaz(parca(t), icerik + desen(d.fazla, 9));
    ASSERT_EQ(kabul(t), d.boyut);
    auto a = gonder_(kok / "kaynak", d.boyut, d.boyut);
    auto s = al(a, id, d.boyut);
    ASSERT_TRUE(s) << s.error().mesaj;
    EXPECT_EQ(fs::file_size(s->yol), d.boyut);
    EXPECT_TRUE(oku(s->yol) == icerik);
    ++id;
  }
}

TEST_F(Akis, BozukParcaSilinir) {
  const std::string icerik = desen(500'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("rapor.txt", icerik.size());
  std::string bozuk = icerik.substr(0, 200'000);
  bozuk[1000] ^= 1;
  yaz(parca(t), bozuk);
  ASSERT_EQ(kabul(t), 200'000U);
  auto a = gonder_(kok / "kaynak", 200'000, icerik.size());
  EXPECT_EQ(al(a, 1, 200'000), Sonuc<VeriSonucu>(hata("rapor.txt bozuk geldi (SHA-256 tutmadı)")));
  EXPECT_FALSE(fs::exists(parca(t)));
  EXPECT_EQ(kabul(t), 0U);
  auto b = gonder_(kok / "kaynak", 0, icerik.size());
  ASSERT_TRUE(al(b, 1, 0));
}

TEST_F(Akis, YaridaKalanAkisParcayiKorur) {
  const std::string icerik = desen(700'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("x", icerik.size());
  ASSERT_EQ(kabul(t), 0U);
  auto a = gonder_(kok / "kaynak", 0, icerik.size());
  a.veri.resize(450'000);
  EXPECT_EQ(al(a, 1, 0), Sonuc<VeriSonucu>(hata("aktarım yarıda kaldı (250000 bayt eksik); yeniden denenince "
                                                "kaldığı yerden sürer")));
  EXPECT_EQ(fs::file_size(parca(t)), 450'000U);
  ASSERT_EQ(kabul(t), 450'000U);
  // All data but no digest: kept whole, the next stream carries only the digest.
  auto b = gonder_(kok / "kaynak", 450'000, icerik.size());
  b.veri.resize(b.veri.size() - 1);
  EXPECT_EQ(al(b, 1, 450'000), Sonuc<VeriSonucu>(hata("aktarım yarıda kaldı (özet gelmedi)")));
  ASSERT_EQ(kabul(t), icerik.size());
  auto c = gonder_(kok / "kaynak", icerik.size(), icerik.size());
  EXPECT_EQ(c.veri.size(), ozet_uzunlugu);
  auto s = al(c, 1, icerik.size());
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_EQ(oku(s->yol), icerik);
}

// The receiver reads on to the stream's end after the digest (so the sender finishes in
// order, never stopped half-way); anything there is not a file the sender meant.
TEST_F(Akis, OzettenSonraAkisinSonuBeklenir) {
  const std::string icerik = desen(200'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("x", icerik.size());
  ASSERT_EQ(kabul(t), 0U);
  auto a = gonder_(kok / "kaynak", 0, icerik.size());
  a.veri.push_back(0x2A);
  EXPECT_EQ(al(a, 1, 0), Sonuc<VeriSonucu>(hata("x: özetten sonra fazladan veri")));
  EXPECT_EQ(a.okunan, a.veri.size());
  EXPECT_FALSE(fs::exists(kok / "al" / "c0" / "x"));
}

TEST_F(Akis, BaslikKonumuYanitlananlaAyniOlmali) {
  const std::string icerik = desen(10'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("x", icerik.size());
  yaz(parca(t), icerik.substr(0, 4'000));
  ASSERT_EQ(kabul(t), 4'000U);
  // A header that asks for more than the receiver offered would lengthen the partial file.
  auto a = gonder_(kok / "kaynak", 8'000, icerik.size());
  EXPECT_EQ(al(a, 1, 8'000), Sonuc<VeriSonucu>(hata("akış 8000 konumundan başlıyor, beklenen 4000")));
  EXPECT_EQ(fs::file_size(parca(t)), 4'000U);
  auto b = gonder_(kok / "kaynak", 0, icerik.size());
  EXPECT_FALSE(al(b, 1, 0));
  EXPECT_EQ(fs::file_size(parca(t)), 4'000U);
}

TEST_F(Akis, KaraAdlarAlmaKlasorundeKalir) {
  yaz(kok / "kaynak", "icerik");
  const std::string uzun(300, 'u');
  const struct {
    std::string ad;
    fs::path yer;
  } tablo[] = {
      {"../../x", "dosya_/dosya_/x"},
      {"CON", "dosya_CON"},
      {"a\x01"
       "b\x1f.txt",
       "a_b_.txt"},
      {uzun, std::string(180, 'u')},
      {"/etc/passwd", "etc/passwd"},
      {"..\\..\\win.ini", "dosya_/dosya_/win.ini"},
  };
  std::uint64_t id = 1;
  for (const auto& s : tablo) {
    auto t = teklif_et(s.ad, 6, id);
    t.grup = 0xd0 + id;
    ASSERT_EQ(kabul(t), 0U);
    auto a = gonder_(kok / "kaynak", 0, 6);
    auto v = al(a, id, 0);
    ASSERT_TRUE(v) << v.error().mesaj;
    EXPECT_EQ(v->yol, kok / "al" / fmt::format("{:x}", t.grup) / s.yer) << s.ad;
    ++id;
  }
  for (const auto& g : fs::recursive_directory_iterator(kok)) {
    const auto goreli = fs::relative(g.path(), kok);
    EXPECT_TRUE(*goreli.begin() == "al" || *goreli.begin() == "kaynak") << goreli;
  }
}

TEST_F(Akis, TeklifsizDosya) {
  destek::BellekAkis a;
  EXPECT_EQ(al(a, 42, 0), Sonuc<VeriSonucu>(hata("teklifsiz dosya")));
}

// A source shorter than offered fails where it ends, with the bytes before sent, for
// a small file (read in place) and a large one (read on the disk thread, blocks ahead).
TEST_F(Akis, KaynakDegisirse) {
  for (const std::uint64_t n : {std::uint64_t{1000}, std::uint64_t{3 * disk_blogu + 1000}}) {
    SCOPED_TRACE(n);
    yaz(kok / "kaynak", desen(n));
    Sonuc<void> s;
    auto on = gonder_(kok / "kaynak", n + 500, 3 * n, &s);
    EXPECT_EQ(s, Sonuc<void>(hata("dosya küçülmüş")));
    EXPECT_EQ(on.veri.size(), 0U);
    auto a = gonder_(kok / "kaynak", n / 2, 3 * n, &s);
    EXPECT_EQ(s, Sonuc<void>(hata("dosya aktarım sırasında küçüldü")));
    EXPECT_EQ(a.veri.size(), n - n / 2);
  }
  // A file that grew: only the offered size is sent and hashed.
  const std::string icerik = desen(5000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("b", 4000);
  ASSERT_EQ(kabul(t), 0U);
  auto b = gonder_(kok / "kaynak", 0, 4000);
  auto v = al(b, 1, 0);
  ASSERT_TRUE(v) << v.error().mesaj;
  EXPECT_EQ(oku(v->yol), icerik.substr(0, 4000));
}

// Between the hash check and the move someone puts another file in the partial file's
// place: the move refuses it, and the received file is not replaced by theirs.
TEST_F(Akis, DegistirilenParcaYerlestirilmez) {
  const std::string icerik = desen(100'000);
  yaz(kok / "kaynak", icerik);
  const auto t = teklif_et("rapor.pdf", icerik.size());
  ASSERT_EQ(kabul(t), 0U);
  auto a = gonder_(kok / "kaynak", 0, icerik.size());
  const Erisim degistiren = [this, &t](const std::function<void()>& f) -> Sonuc<void> {
    yaz(kok / "sahte", "saldırganın dosyası");
    fs::rename(kok / "sahte", parca(t));
    f();
    return {};
  };
  destek::bekle([](decltype(alici)& al, Erisim e) -> boost::asio::awaitable<void> {
    auto k = co_await al.kilitle();
    k->erisim = std::move(e);
  }(alici, degistiren));
  auto s = al(a, 1, 0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "rapor.pdf kaydedilemedi: yarım dosya değiştirilmiş");
  EXPECT_FALSE(fs::exists(kok / "al" / "c0" / "rapor.pdf"));
}

// A small tmpfs in a mount namespace of this thread alone: an offer bigger than the
// room is refused, and the disk filling up mid-file (another writer took the room)
// fails the file with the system's text and keeps its partial file.
TEST_F(Akis, DiskDolarsaSistemMetniVeParcaKalir) {
  std::string atla, hata_metni, red;
  std::uintmax_t parca_boyu = 0, sonraki = 0;
  const fs::path nokta = kok / "kucuk";
  fs::create_directories(nokta);
  const std::string icerik = desen(300'000);
  yaz(kok / "kaynak", icerik);
  std::thread ip([&] {
    if (::unshare(CLONE_NEWNS) != 0) {
      atla = fmt::format("unshare(CLONE_NEWNS): {}", sistem_metni(errno));
      return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", nokta.c_str(), "tmpfs", 0, "size=512k") != 0) {
      atla = fmt::format("tmpfs bağlanamadı: {}", sistem_metni(errno));
      return;
    }
    {
      asenkron::Kilit<DosyaAlici> kucuk{DosyaAlici::yeni(nokta)};
      auto teklif_ver = [&](const DosyaTeklifi& t) {
        return destek::bekle([](decltype(kucuk)& a, DosyaTeklifi u) -> boost::asio::awaitable<TeklifCevabi> {
          auto k = co_await a.kilitle();
          co_return k->teklif(std::move(u));
        }(kucuk, t));
      };
      const auto c0 = teklif_ver(teklif_et("dev", 2'000'000, 2));
      if (auto* r = std::get_if<TeklifCevabi::Red>(&c0)) red = r->neden;
      DosyaTeklifi t = teklif_et("dolu", icerik.size());
      teklif_ver(t);
      yaz(nokta / "baskasi", desen(350'000));
      auto a = gonder_(kok / "kaynak", 0, icerik.size());
      auto s = destek::bekle(DosyaAlici::veri(kucuk, a, 1, 0, nullptr));
      if (!s) hata_metni = s.error().mesaj;
      std::error_code h;
      parca_boyu = fs::file_size(nokta / ".parcalar" / parca_adi(t), h);
      fs::remove(nokta / "baskasi", h);
      const auto c = teklif_ver(t);
      if (auto* k = std::get_if<TeklifCevabi::Kabul>(&c)) sonraki = k->konum;
    }
    ::umount2(nokta.c_str(), MNT_DETACH);
  });
  ip.join();
  if (!atla.empty()) GTEST_SKIP() << atla;
  EXPECT_TRUE(red.starts_with("Yeterli boş yer yok (2000000 bayt gerekli, ")) << red;
  EXPECT_EQ(hata_metni, sistem_metni(ENOSPC));
  EXPECT_GT(parca_boyu, 0U);
  EXPECT_EQ(sonraki, parca_boyu);
}

}  // namespace
