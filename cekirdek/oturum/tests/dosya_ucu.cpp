// Two file endpoints over a loopback transport connection: folder trees both ways,
// resume after a cut, damage and shrinking sources reported to the sender, large
// clipboard groups waiting for either side, the two send permits, confirmations after
// a session ended, and a viewer that refuses uploads into its folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "cekirdek/dosya_ucu.hpp"
#include "destek/bozuk_hat.hpp"
#include "destek/co_assert.hpp"
#include "destek/dosya_cifti.hpp"
#include "destek/surec.hpp"
#include "destek/tasima.hpp"

namespace {

using namespace cekirdek;
using namespace cekirdek::oturum;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
using dosya::fs::path;
namespace fs = std::filesystem;

std::string desen(std::size_t n, unsigned tohum = 1) {
  std::string s(n, '\0');
  std::uint32_t x = tohum * 2654435761U + 1;
  for (auto& c : s) {
    x = x * 1664525U + 1013904223U;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void yaz(const path& p, std::string_view icerik) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << icerik;
}

// Relative names of everything below `kok`, with the sha256sum of each file ("/" for folders).
std::map<std::string, std::string> agac(const path& kok) {
  std::map<std::string, std::string> o;
  std::vector<std::string> argv{"sha256sum", "--"};
  for (const auto& g : fs::recursive_directory_iterator(kok)) {
    const auto ad = fs::relative(g.path(), kok).string();
    if (g.is_directory()) {
      o[ad] = "/";
    } else {
      o[ad] = "?";
      argv.push_back(g.path().string());
    }
  }
  if (argv.size() == 2) return o;
  const auto s = destek::calistir(argv);
  std::istringstream satirlar(s.cikti);
  std::string satir;
  while (std::getline(satirlar, satir)) {
    const auto bosluk = satir.find("  ");
    o[fs::relative(satir.substr(bosluk + 2), kok).string()] = satir.substr(0, bosluk);
  }
  return o;
}

const dosya::Erisim dogrudan = [](const std::function<void()>& f) -> Sonuc<void> {
  f();
  return {};
};

class DosyaUcuTesti : public ::testing::Test {
 public:
  path kok = destek::gecici_dizin();
  asenkron::Calisma calisma{4};
  tasima::Uc su, iu;
  void TearDown() override {
    calisma.durdur();
    fs::remove_all(kok);
  }

  // A (client) and B (server) connected over loopback, or through `hat` when given.
  asio::awaitable<std::pair<destek::DosyaTarafi, destek::DosyaTarafi>> bagla(
      std::optional<path> alma_a, std::optional<path> alma_b, std::shared_ptr<dosya::AktarimDurumu> durum_a = {},
      std::unique_ptr<destek::BozukHat>* hat = nullptr,
      std::optional<asenkron::Gonderici<pano::PanoOlayi>> pano_b = std::nullopt) {
    if (!su) {
      su = *co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0),
                                        *tasima::sunucu_ayari(sabitler::alpn_oturum));
      iu = *co_await tasima::istemci_ucu(sabitler::alpn_oturum);
    }
    auto hedef = su.yerel_adres();
    if (hat) {
      destek::HatAyari ayar;
      ayar.kayip = 0;
      ayar.gecikme = 0us;
      ayar.oynama = 0us;
      *hat = std::move(*destek::BozukHat::ac(hedef, ayar));
      hedef = (*hat)->adres();
    }
    auto [s, i] = co_await (destek::bir_kabul(su) && tasima::baglan(iu, hedef));
    auto [ks, ki] = co_await (destek::kontrol_kabul(*s) && destek::kontrol_ac(*i));
    auto a = co_await destek::dosya_tarafi(*i, std::move(*ki), std::move(alma_a), std::move(durum_a));
    auto b = co_await destek::dosya_tarafi(*s, std::move(*ks), std::move(alma_b), {}, std::move(pano_b));
    co_return std::pair{std::move(a), std::move(b)};
  }
};

TEST_F(DosyaUcuTesti, KlasorAgaciIkiYondeAktarilir) {
  const path kaynak = kok / "kaynak" / "Proje Ağacı";
  yaz(kaynak / "alt klasör" / "çok derin" / "şiir ı.txt", "Ilık ılık esen yel\n");
  yaz(kaynak / "alt klasör" / "büyük.bin", desen(700'000));
  yaz(kaynak / "boş.txt", "");
  yaz(kaynak / "Ümit Öğe.md", desen(1234, 2));
  fs::create_directories(kaynak / "boş klasör");
  calisma.calistir([](DosyaUcuTesti& t, path kay) -> asio::awaitable<void> {
    auto ab1 = co_await t.bagla(t.kok / "a_al", t.kok / "b_al");
    auto& a = ab1.first;
    auto& b = ab1.second;
    // A download: B's delivery folder receives the tree.
    co_await b.uc->dosya_yoneticisi(dogrudan, t.kok / "b_teslim");
    b.uc->indirme_istendi({kay.string()});
    std::vector<fs::path> yollar1{kay};
    co_await a.uc->yoneticiden_gonder(std::move(yollar1), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->son_klasor.al().has_value(); }));
    EXPECT_EQ(b.durum()->son_klasor.al(), t.kok / "b_teslim");
    EXPECT_EQ(agac(t.kok / "b_teslim" / "Proje Ağacı"), agac(kay));
    // An upload into a folder the peer chose.
    co_await a.uc->dosya_yoneticisi(dogrudan, std::nullopt);
    std::vector<fs::path> yollar2{t.kok / "b_teslim" / "Proje Ağacı"};
    co_await b.uc->yoneticiden_gonder(std::move(yollar2), (t.kok / "a_yukle").string());
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return a.durum()->son_klasor.al().has_value(); }));
    EXPECT_EQ(agac(t.kok / "a_yukle" / "Proje Ağacı"), agac(kay));
    EXPECT_EQ(a.durum()->gonderilen_bayt.load(), a.durum()->gonderilecek_bayt.load());
    EXPECT_EQ(b.durum()->alinan_bayt.load(), b.durum()->alinacak_bayt.load());
    EXPECT_EQ(b.durum()->gonderilen_bayt.load(), b.durum()->gonderilecek_bayt.load());
    EXPECT_TRUE(fs::is_empty(t.kok / "b_al" / ".parcalar"));
    co_await a.kapat();
    co_await b.kapat();
  }(*this, kaynak));
}

constexpr std::size_t boyut = 16'000'000;

TEST_F(DosyaUcuTesti, KesilenAktarimKalanYerdenSurer) {
  const path dosya = kok / "kaynak" / "arşiv.bin";
  yaz(dosya, desen(boyut, 3));
  calisma.calistir([](DosyaUcuTesti& t, path dsy) -> asio::awaitable<void> {
    std::unique_ptr<destek::BozukHat> hat1, hat2;
    std::uint64_t kalan_parca = 0;
    {
      auto ab2 = co_await t.bagla(std::nullopt, t.kok / "b_al", {}, &hat1);
      auto& a = ab2.first;
      auto& b = ab2.second;
      b.uc->indirme_istendi({dsy.string()});
      std::vector<fs::path> yollar3{dsy};
      co_await a.uc->yoneticiden_gonder(std::move(yollar3), std::nullopt);
      CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->alinan_bayt >= 5'000'000; }));
      co_await a.kapat();
      co_await b.kapat();
      // The receiver's routine ends on the lost stream and keeps what arrived.
      const path parcalar = t.kok / "b_al" / ".parcalar";
      CO_ASSERT_TRUE(co_await destek::olana_dek([&] {
        std::error_code h;
        auto it = fs::directory_iterator(parcalar, h);
        if (h || it == fs::directory_iterator()) return false;
        kalan_parca = fs::file_size(it->path());
        return kalan_parca >= 5'000'000 && kalan_parca < boyut && b.uc.use_count() == 1;
      }));
    }
    auto ab3 = co_await t.bagla(std::nullopt, t.kok / "b_al", {}, &hat2);
    auto& a = ab3.first;
    auto& b = ab3.second;
    co_await b.uc->dosya_yoneticisi(dogrudan, t.kok / "b_teslim");
    b.uc->indirme_istendi({dsy.string()});
    std::vector<fs::path> yollar4{dsy};
    co_await a.uc->yoneticiden_gonder(std::move(yollar4), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->son_klasor.al().has_value(); }));
    EXPECT_EQ(agac(t.kok / "b_teslim"), agac(dsy.parent_path()));
    // The resumed part travelled again, not the whole file: at most 1500 bytes a datagram.
    const auto datagram = hat2->ileri().iletilen.load();
    EXPECT_LT(datagram * 1500, boyut) << datagram;
    EXPECT_GE(datagram * 1500, boyut - kalan_parca);
    EXPECT_EQ(b.durum()->alinan_bayt.load(), boyut);  // the offset counts, then the rest
    co_await a.kapat();
    co_await b.kapat();
  }(*this, dosya));
}

TEST_F(DosyaUcuTesti, BozukParcaVeKuculenKaynakGonderenceGorulur) {
  const path dosya = kok / "kaynak" / "x.bin";
  yaz(dosya, desen(600'000, 4));
  calisma.calistir([](DosyaUcuTesti& t, path dsy) -> asio::awaitable<void> {
    auto ab4 = co_await t.bagla(std::nullopt, t.kok / "b_al");
    auto& a = ab4.first;
    auto& b = ab4.second;
    // A partial file from an earlier attempt whose first bytes were changed on disk.
    const auto teklif = dosya::teklifler_amacli({dsy}, 1, 1, true, std::nullopt).at(0).teklif;
    std::string bozuk = desen(200'000, 4);
    bozuk[10] ^= 0x40;
    yaz(t.kok / "b_al" / ".parcalar" / dosya::parca_adi(teklif), bozuk);
    b.uc->indirme_istendi({dsy.string()});
    std::vector<fs::path> yollar5{dsy};
    co_await a.uc->yoneticiden_gonder(std::move(yollar5), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return a.durum()->son_mesaj.al().has_value(); }));
    EXPECT_EQ(a.durum()->son_mesaj.al(), "x.bin bozuk geldi (SHA-256 tutmadı)");
    EXPECT_FALSE(fs::exists(t.kok / "b_al" / ".parcalar" / dosya::parca_adi(teklif)));
    // The source shrinks between the offer and the send.
    a.durum()->son_mesaj.koy(std::nullopt);
    // The first call builds the offers, the second opens the file to send it.
    const dosya::Erisim kisaltan = [dsy, n = std::make_shared<int>(0)](const std::function<void()>& f) -> Sonuc<void> {
      if (++*n == 2) fs::resize_file(dsy, 100'000);
      f();
      return {};
    };
    co_await a.uc->dosya_yoneticisi(kisaltan, std::nullopt);
    b.uc->indirme_istendi({dsy.string()});
    std::vector<fs::path> yollar6{dsy};
    co_await a.uc->yoneticiden_gonder(std::move(yollar6), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek(
        [&] { return a.durum()->son_mesaj.al().value_or("").starts_with("aktarım yarıda kaldı"); }));
    EXPECT_EQ(a.durum()->son_mesaj.al(),
              "aktarım yarıda kaldı (500000 bayt eksik); yeniden denenince kaldığı yerden sürer");
    EXPECT_EQ(fs::file_size(t.kok / "b_al" / ".parcalar" / dosya::parca_adi(teklif)), 100'000U);
    co_await a.kapat();
    co_await b.kapat();
  }(*this, dosya));
}

TEST_F(DosyaUcuTesti, BuyukPanoGrubuIkiTaraftanOnaylanir) {
  // Sparse files: sizes count, nothing is written. B receives nothing, so each offer
  // is refused and adds its size to A's sent bytes.
  const path tam = kok / "tam.bin", asan = kok / "asan.bin";
  std::ofstream(tam).close();
  std::ofstream(asan).close();
  fs::resize_file(tam, buyuk_grup_siniri);
  fs::resize_file(asan, buyuk_grup_siniri + 1);
  calisma.calistir([](DosyaUcuTesti& t, path p1, path p2) -> asio::awaitable<void> {
    auto ab5 = co_await t.bagla(std::nullopt, std::nullopt);
    auto& a = ab5.first;
    auto& b = ab5.second;
    auto da = a.durum();
    auto db = b.durum();
    std::vector<fs::path> yollar7{p1};
    co_await a.uc->grup_gonder(std::move(yollar7));
    EXPECT_EQ(da->gonderilecek_bayt.load(), buyuk_grup_siniri);
    EXPECT_FALSE(da->grup_istegi.al());
    CO_ASSERT_TRUE(
        co_await destek::olana_dek([&] { return da->gonderilen_bayt == buyuk_grup_siniri && da->son_mesaj.al(); }));
    EXPECT_EQ(da->son_mesaj.al(), "Reddedildi: Bu tarafta dosya alma kapalı");

    // One byte more waits; the receiving side's user confirms.
    std::vector<fs::path> yollar8{p2};
    co_await a.uc->grup_gonder(std::move(yollar8));
    const auto istek = da->grup_istegi.al();
    CO_ASSERT_TRUE(istek && !istek->karsidan && istek->boyut == buyuk_grup_siniri + 1 && istek->adet == 1);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return db->grup_istegi.al().has_value(); }));
    EXPECT_EQ(db->grup_istegi.al(), (dosya::GrupIstegi{istek->grup, buyuk_grup_siniri + 1, 1, true}));
    EXPECT_EQ(da->gonderilecek_bayt.load(), buyuk_grup_siniri);
    db->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return da->gonderilen_bayt == 2 * buyuk_grup_siniri + 1; }));
    EXPECT_EQ(da->gonderilecek_bayt.load(), 2 * buyuk_grup_siniri + 1);
    EXPECT_FALSE(da->grup_istegi.al());
    EXPECT_FALSE(db->grup_istegi.al());

    // The sending side's user confirms first; the other side's later press sends nothing.
    std::vector<fs::path> yollar9{p2};
    co_await a.uc->grup_gonder(std::move(yollar9));
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return db->grup_istegi.al().has_value(); }));
    da->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return da->gonderilen_bayt == 3 * buyuk_grup_siniri + 2; }));
    db->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return !db->grup_istegi.al().has_value(); }));
    co_await asenkron::uyu(200ms);
    EXPECT_EQ(da->gonderilecek_bayt.load(), 3 * buyuk_grup_siniri + 2);
    EXPECT_EQ(da->gonderilen_bayt.load(), 3 * buyuk_grup_siniri + 2);
    co_await a.kapat();
    co_await b.kapat();
  }(*this, tam, asan));
}

// A host that sends what the viewer never asked for: a 300 MB "download", a clipboard
// group while the viewer's clipboard is not synchronised, a download under another
// name than the one requested. None of it is received; the requested one is.
TEST_F(DosyaUcuTesti, IstenmeyenDosyalarAlinmaz) {
  const path buyuk = kok / "kaynak" / "buyuk.bin";
  yaz(kok / "kaynak" / "pano.txt", "p");
  yaz(kok / "kaynak" / "istenen.txt", "istendi");
  std::ofstream(buyuk).close();
  fs::resize_file(buyuk, 300'000'000);
  calisma.calistir([](DosyaUcuTesti& t, path byk) -> asio::awaitable<void> {
    auto ab = co_await t.bagla(std::nullopt, t.kok / "b_al");
    auto& a = ab.first;
    auto& b = ab.second;
    co_await b.uc->dosya_yoneticisi(dogrudan, t.kok / "b_teslim", Yukleme::Kapali);
    auto reddedildi = [&](std::string metin) -> asio::awaitable<void> {
      const bool geldi = co_await destek::olana_dek([&] { return a.durum()->son_mesaj.al().has_value(); });
      EXPECT_TRUE(geldi);
      EXPECT_EQ(a.durum()->son_mesaj.al(), "Reddedildi: " + metin);
      a.durum()->son_mesaj.koy(std::nullopt);
    };
    std::vector<fs::path> y1{byk};
    co_await a.uc->yoneticiden_gonder(std::move(y1), std::nullopt);
    co_await reddedildi(std::string(izin_metni::istenmedi));
    std::vector<fs::path> y2{t.kok / "kaynak" / "pano.txt"};
    co_await a.uc->grup_gonder(std::move(y2));
    co_await reddedildi(std::string(izin_metni::pano_kapali));
    // Asked for one file; another comes under the request's cover, then the right one.
    b.uc->indirme_istendi({(t.kok / "kaynak" / "istenen.txt").string()});
    std::vector<fs::path> y3{byk};
    co_await a.uc->yoneticiden_gonder(std::move(y3), std::nullopt);
    co_await reddedildi(std::string(izin_metni::istenmedi));
    std::vector<fs::path> y4{t.kok / "kaynak" / "istenen.txt"};
    co_await a.uc->yoneticiden_gonder(std::move(y4), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->son_klasor.al().has_value(); }));
    EXPECT_EQ(fs::file_size(t.kok / "b_teslim" / "istenen.txt"), 7U);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.kok / "b_teslim"), fs::directory_iterator()), 1);
    // The request is used up: the same file again is not received.
    std::vector<fs::path> y5{t.kok / "kaynak" / "istenen.txt"};
    co_await a.uc->yoneticiden_gonder(std::move(y5), std::nullopt);
    co_await reddedildi(std::string(izin_metni::istenmedi));
    EXPECT_EQ(b.durum()->alinacak_bayt.load(), 7U);
    co_await a.kapat();
    co_await b.kapat();
  }(*this, buyuk));
}

// The sender's own user confirms a large clipboard group (or a hostile sender skips the
// question): the receiver still waits for its own user before taking any of it.
TEST_F(DosyaUcuTesti, BuyukPanoGrubuAlanOnaylamadanAlinmaz) {
  const path asan = kok / "asan.bin";
  std::ofstream(asan).close();
  fs::resize_file(asan, buyuk_grup_siniri + 1);
  yaz(kok / "kucuk.txt", "küçük");
  calisma.calistir([](DosyaUcuTesti& t, path p2) -> asio::awaitable<void> {
    auto [pano_g, pano_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
    auto ab = co_await t.bagla(std::nullopt, t.kok / "b_al", {}, nullptr, std::move(pano_g));
    auto& a = ab.first;
    auto& b = ab.second;
    auto da = a.durum();
    auto db = b.durum();
    std::vector<fs::path> y1{p2};
    co_await a.uc->grup_gonder(std::move(y1));
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return db->grup_istegi.al().has_value(); }));
    da->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return da->gonderilecek_bayt == buyuk_grup_siniri + 1; }));
    // A small group after it completes; the large one's offers came first on the same
    // stream and still wait.
    std::vector<fs::path> y2{t.kok / "kucuk.txt"};
    co_await a.uc->grup_gonder(std::move(y2));
    auto olay = co_await pano_a.al(std::chrono::seconds(20));
    CO_ASSERT_TRUE(olay.has_value());
    EXPECT_TRUE(std::holds_alternative<pano::PanoOlayi::Dosyalar>(*olay));
    EXPECT_EQ(db->alinacak_bayt.load(), 8U);
    EXPECT_EQ(db->alinan_bayt.load(), 8U);
    EXPECT_EQ(da->gonderilen_bayt.load(), 8U);
    const auto istek = db->grup_istegi.al();
    CO_ASSERT_TRUE(istek.has_value());
    EXPECT_TRUE(istek->karsidan);
    EXPECT_EQ(istek->boyut, buyuk_grup_siniri + 1);
    // The receiving user confirms: the waiting offer is accepted and its data flows.
    db->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return db->alinan_bayt > 1'000'000; }));
    EXPECT_EQ(db->alinacak_bayt.load(), 8U + buyuk_grup_siniri + 1);
    co_await a.kapat();
    co_await b.kapat();
  }(*this, asan));
}

// Bytes of the regular files below `kok` (0 when it is not there).
std::uint64_t klasor_boyu(const path& kok) {
  std::uint64_t n = 0;
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(kok, e); !e && it != fs::recursive_directory_iterator();
       it.increment(e)) {
    if (it->is_regular_file(e)) n += it->file_size(e);
  }
  return n;
}

std::size_t yarim_sayisi(const path& kok) {
  std::size_t n = 0;
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(kok, e); !e && it != fs::recursive_directory_iterator();
       it.increment(e)) {
    if (it->path().extension() == ".part") ++n;
  }
  return n;
}

// A hostile host announces a clipboard group of ten 8 MiB files and sends each but its
// last byte, then resets the streams. The receive folder is on a file system of 64 MiB
// (measured: its free space is what the folder leaves of it), as a small runtime
// folder in memory would be. The folder never holds more than three quarters of it;
// once a stream is reset no partial file of the group is left, nor after the session.
TEST_F(DosyaUcuTesti, PanoYarimDosyalariKlasoruDoldurmaz) {
  constexpr std::uint64_t disk = 64 << 20, boy = 8 << 20;
  constexpr int adet = 10;
  const path alma = kok / "b_al";
  dosya::disk_olcer_koy([alma](int) -> std::optional<dosya::DiskYeri> {
    const auto dolu = klasor_boyu(alma);
    return dosya::DiskYeri{disk, dolu < disk ? disk - dolu : 0};
  });
  struct Geri {
    ~Geri() { dosya::disk_olcer_koy({}); }
  } geri;
  calisma.calistir([](DosyaUcuTesti& t, path al) -> asio::awaitable<void> {
    auto [pano_g, pano_a] = asenkron::sinirsiz_kanal<pano::PanoOlayi>();
    t.su = *co_await tasima::sunucu_ucu(tasima::Adres(asio::ip::make_address("127.0.0.1"), 0),
                                        *tasima::sunucu_ayari(sabitler::alpn_oturum));
    t.iu = *co_await tasima::istemci_ucu(sabitler::alpn_oturum);
    auto [s, i] = co_await (destek::bir_kabul(t.su) && tasima::baglan(t.iu, t.su.yerel_adres()));
    auto [ks, ki] = co_await (destek::kontrol_kabul(*s) && destek::kontrol_ac(*i));
    CO_ASSERT_TRUE(s && i && ks && ki);
    auto b = co_await destek::dosya_tarafi(*s, std::move(*ks), al, {}, std::move(pano_g));
    // The host: offers on the control stream, answers read back, data streams by hand.
    const std::uint64_t grup = 0x5eed;
    std::vector<std::uint64_t> kabul;
    for (int k = 0; k < adet; ++k) {
      dosya::DosyaTeklifi d;
      d.id = 1000 + static_cast<std::uint64_t>(k);
      d.grup = grup;
      d.grup_adedi = adet;
      d.grup_boyutu = adet * boy;
      d.ad = fmt::format("dosya{}.bin", k);
      d.boyut = boy;
      d.zaman = 1'700'000'000;
      const mesaj::Kontrol teklif = mesaj::Kontrol::Teklif{d};
      CO_ASSERT_TRUE(co_await mesaj::yaz(ki->gonder, teklif));
      auto cevap = co_await mesaj::oku<mesaj::Kontrol>(ki->al);
      CO_ASSERT_TRUE(cevap);
      if (auto* c = std::get_if<mesaj::Kontrol::TeklifKabul>(&*cevap)) {
        EXPECT_EQ(c->konum, 0u);
        kabul.push_back(c->id);
      } else {
        CO_ASSERT_TRUE(std::holds_alternative<mesaj::Kontrol::TeklifRed>(*cevap));
      }
    }
    // Three quarters of 64 MiB hold six of them.
    EXPECT_EQ(kabul.size(), 6u);
    std::vector<tasima::GonderAkisi> akislar;
    const Baytlar veri(boy - 1, 0x77);
    for (const auto id : kabul) {
      auto a = co_await i->tek_ac();
      CO_ASSERT_TRUE(a);
      const std::uint8_t tur = dosya::dosya_akis_turu;
      CO_ASSERT_TRUE(co_await a->hepsini_yaz(std::span<const std::uint8_t>(&tur, 1)));
      const dosya::DosyaVeri baslik{id, 0};
      CO_ASSERT_TRUE(co_await mesaj::yaz(*a, baslik));
      CO_ASSERT_TRUE(co_await a->hepsini_yaz(veri));
      akislar.push_back(std::move(*a));
    }
    // The receiver writes a block once the next has come: all but the last block of
    // each file reaches the disk while it waits for the last byte.
    const auto hepsi = kabul.size() * (boy - dosya::disk_blogu);
    const bool geldi = co_await destek::olana_dek([&] { return klasor_boyu(al) >= hepsi; }, 60s);
    EXPECT_TRUE(geldi) << klasor_boyu(al) << " of " << hepsi;
    std::fprintf(stderr, "receive folder at its fullest: %llu of %llu bytes\n",
                 static_cast<unsigned long long>(klasor_boyu(al)), static_cast<unsigned long long>(disk));
    EXPECT_LE(klasor_boyu(al), disk / 4 * 3);
    // One reset takes the whole group's partial files.
    CO_ASSERT_TRUE(co_await akislar.front().sifirla(7));
    EXPECT_TRUE(co_await destek::olana_dek([&] { return yarim_sayisi(al) == 0; }, 60s))
        << yarim_sayisi(al) << " partial files left";
    for (std::size_t k = 1; k < akislar.size(); ++k) (void)co_await akislar[k].sifirla(7);
    // Another group's partial file, its stream still open when the session ends.
    dosya::DosyaTeklifi d;
    d.id = 2000;
    d.grup = 0xbeef;
    d.grup_adedi = 1;
    d.grup_boyutu = boy;
    d.ad = "son.bin";
    d.boyut = boy;
    const mesaj::Kontrol teklif = mesaj::Kontrol::Teklif{d};
    CO_ASSERT_TRUE(co_await mesaj::yaz(ki->gonder, teklif));
    // The failed streams' results come first.
    Sonuc<mesaj::Kontrol> cevap = hata("yok");
    do cevap = co_await mesaj::oku<mesaj::Kontrol>(ki->al);
    while (cevap && std::holds_alternative<mesaj::Kontrol::TeklifSonuc>(*cevap));
    CO_ASSERT_TRUE(cevap && std::holds_alternative<mesaj::Kontrol::TeklifKabul>(*cevap));
    auto son = co_await i->tek_ac();
    CO_ASSERT_TRUE(son);
    const std::uint8_t tur = dosya::dosya_akis_turu;
    CO_ASSERT_TRUE(co_await son->hepsini_yaz(std::span<const std::uint8_t>(&tur, 1)));
    const dosya::DosyaVeri baslik{2000, 0};
    CO_ASSERT_TRUE(co_await mesaj::yaz(*son, baslik));
    const Baytlar yarim(boy / 2, 0x11);
    CO_ASSERT_TRUE(co_await son->hepsini_yaz(yarim));
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return yarim_sayisi(al) == 1; }));
    i->kapat(0, "bitti");
    co_await b.kapat();
    b.uc.reset();
    EXPECT_TRUE(co_await destek::olana_dek([&] { return yarim_sayisi(al) == 0; }))
        << yarim_sayisi(al) << " partial files left after the session";
  }(*this, alma));
}

// Holds each send at the access hook until the test lets it go. The hook's first
// call builds the offers and passes.
struct Kapi {
  std::mutex m;
  std::condition_variable cv;
  int giren = -1, serbest = 0;
  dosya::Erisim kanca() {
    return [this](const std::function<void()>& f) -> Sonuc<void> {
      std::unique_lock k(m);
      const int sira = ++giren;
      cv.notify_all();
      cv.wait(k, [&] { return serbest >= sira; });
      k.unlock();
      f();
      return {};
    };
  }
  int girenler() {
    std::lock_guard k(m);
    return giren;
  }
  void birak(int n) {
    std::lock_guard k(m);
    serbest = n;
    cv.notify_all();
  }
};

TEST_F(DosyaUcuTesti, UcuncuDosyaIzinBekler) {
  for (int i = 0; i < 3; ++i) yaz(kok / "kaynak" / fmt::format("{}.txt", i), desen(1000, i));
  Kapi kapi;
  calisma.calistir([](DosyaUcuTesti& t, Kapi& kp) -> asio::awaitable<void> {
    auto ab6 = co_await t.bagla(std::nullopt, t.kok / "b_al");
    auto& a = ab6.first;
    auto& b = ab6.second;
    co_await b.uc->dosya_yoneticisi(dogrudan, t.kok / "b_teslim");
    const auto kanca = kp.kanca();
    co_await a.uc->dosya_yoneticisi(kanca, std::nullopt);
    b.uc->indirme_istendi({(t.kok / "kaynak").string()});
    std::vector<fs::path> yollar10{t.kok / "kaynak"};
    co_await a.uc->yoneticiden_gonder(std::move(yollar10), std::nullopt);
    const bool iki = co_await destek::olana_dek([&] { return kp.girenler() == 2; });
    if (!iki) std::cerr << "giren " << kp.girenler() << "\n";
    CO_ASSERT_TRUE(iki);
    co_await asenkron::uyu(300ms);
    EXPECT_EQ(kp.girenler(), 2);
    kp.birak(1);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return kp.girenler() == 3; }));
    kp.birak(3);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->son_klasor.al().has_value(); }));
    EXPECT_EQ(agac(t.kok / "b_teslim" / "kaynak"), agac(t.kok / "kaynak"));
    co_await a.kapat();
    co_await b.kapat();
  }(*this, kapi));
  kapi.birak(1000);  // never leave a runtime thread parked in the hook
}

TEST_F(DosyaUcuTesti, BitenOturumOnayiYutmaz) {
  const path asan = kok / "asan.bin";
  std::ofstream(asan).close();
  fs::resize_file(asan, buyuk_grup_siniri + 1);
  calisma.calistir([](DosyaUcuTesti& t, path p2) -> asio::awaitable<void> {
    auto durum = std::make_shared<dosya::AktarimDurumu>();
    {
      auto ab7 = co_await t.bagla(std::nullopt, std::nullopt, durum);
      auto& a = ab7.first;
      auto& b = ab7.second;
      co_await a.kapat();
      co_await b.kapat();
    }
    // The first session's confirmation task is gone; the next session gets the press.
    auto ab8 = co_await t.bagla(std::nullopt, std::nullopt, durum);
    auto& a = ab8.first;
    auto& b = ab8.second;
    std::vector<fs::path> yollar11{p2};
    co_await a.uc->grup_gonder(std::move(yollar11));
    CO_ASSERT_TRUE(durum->grup_istegi.al().has_value());
    co_await asenkron::uyu(50ms);
    durum->onay_bildirimi.bildir_biri();
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return durum->gonderilecek_bayt == buyuk_grup_siniri + 1; }));
    co_await a.kapat();
    co_await b.kapat();
  }(*this, asan));
}

TEST_F(DosyaUcuTesti, IzleyiciKlasorunePeerYazamaz) {
  yaz(kok / "kaynak" / "zararli.sh", "#!/bin/sh\n");
  calisma.calistir([](DosyaUcuTesti& t) -> asio::awaitable<void> {
    auto ab9 = co_await t.bagla(std::nullopt, t.kok / "b_al");
    auto& a = ab9.first;
    auto& b = ab9.second;
    // B is a viewer: its own sends may use the hook, the host may not pick its folders.
    co_await b.uc->dosya_yoneticisi(dogrudan, t.kok / "b_teslim", Yukleme::Kapali);
    std::vector<fs::path> yollar12{t.kok / "kaynak" / "zararli.sh"};
    co_await a.uc->yoneticiden_gonder(std::move(yollar12), (t.kok / "autostart").string());
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return a.durum()->son_mesaj.al().has_value(); }));
    EXPECT_EQ(a.durum()->son_mesaj.al(), "Reddedildi: Bu tarafta dosya yöneticisiyle yükleme kapalı");
    EXPECT_FALSE(fs::exists(t.kok / "autostart"));
    // Downloads it asked for still land in its delivery folder.
    b.uc->indirme_istendi({(t.kok / "kaynak" / "zararli.sh").string()});
    std::vector<fs::path> yollar13{t.kok / "kaynak" / "zararli.sh"};
    co_await a.uc->yoneticiden_gonder(std::move(yollar13), std::nullopt);
    CO_ASSERT_TRUE(co_await destek::olana_dek([&] { return b.durum()->son_klasor.al().has_value(); }));
    EXPECT_TRUE(fs::exists(t.kok / "b_teslim" / "zararli.sh"));
    co_await a.kapat();
    co_await b.kapat();
  }(*this));
}

}  // namespace
