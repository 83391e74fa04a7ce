// H.264 encoder and decoder wrappers, checked against ffprobe and ffmpeg where possible.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <libyuv/convert.h>

#include "cekirdek/kodlama.hpp"
#include "destek/surec.hpp"

using cekirdek::Baytlar;
using cekirdek::kodlama::anahtar_kare_mi;
using cekirdek::kodlama::Cozucu;
using cekirdek::kodlama::I420Resim;
using cekirdek::kodlama::Kodlayici;
using cekirdek::yakalama::Ekran;
using namespace std::chrono_literals;

namespace {

// A gradient with a white square that moves 7 right and 3 down per picture.
Ekran resim(std::uint32_t g, std::uint32_t y, std::uint32_t n) {
  Ekran e{Baytlar(std::size_t{g} * y * 4), g, y};
  const std::uint32_t s = std::max(std::min(g, y) / 6, 8u);
  const std::uint32_t x0 = (7 * n) % (g - s), y0 = (3 * n) % (y - s);
  for (std::uint32_t r = 0; r < y; ++r)
    for (std::uint32_t c = 0; c < g; ++c) {
      auto* p = &e.veri[(std::size_t{r} * g + c) * 4];
      const bool kare = c >= x0 && c < x0 + s && r >= y0 && r < y0 + s;
      p[0] = kare ? 255 : static_cast<std::uint8_t>(c * 255 / g);
      p[1] = kare ? 255 : static_cast<std::uint8_t>(r * 255 / y);
      p[2] = kare ? 255 : 90;
      p[3] = 255;
    }
  return e;
}

struct SahteSaat final : cekirdek::Saat {
  cekirdek::Zaman t = cekirdek::Zaman{} + 1000h;
  cekirdek::Zaman simdi() override { return t; }
  std::chrono::system_clock::time_point duvar() override { return {}; }
  void uyu(cekirdek::Sure s) override { t += s; }
};

void yaz(const std::string& yol, const Baytlar& b) {
  std::ofstream f(yol, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Baytlar oku(const std::string& yol) {
  std::ifstream f(yol, std::ios::binary);
  return Baytlar(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> satirlar(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) v.push_back(l);
  return v;
}

// Splits an Annex B stream into NAL units, each with its start code.
std::vector<Baytlar> nal_birimleri(const Baytlar& b) {
  std::vector<std::size_t> baslar;
  for (std::size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) baslar.push_back(i > 0 && b[i - 1] == 0 ? i - 1 : i);
  std::vector<Baytlar> v;
  for (std::size_t k = 0; k < baslar.size(); ++k)
    v.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(baslar[k]),
                   k + 1 < baslar.size() ? b.begin() + static_cast<std::ptrdiff_t>(baslar[k + 1]) : b.end());
  return v;
}

double ortalama_fark(const std::vector<std::uint32_t>& a, const Ekran& e) {
  double t = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    t += std::abs(int(a[i] & 0xFF) - int(e.veri[i * 4 + 0]));
    t += std::abs(int((a[i] >> 8) & 0xFF) - int(e.veri[i * 4 + 1]));
    t += std::abs(int((a[i] >> 16) & 0xFF) - int(e.veri[i * 4 + 2]));
  }
  return t / (3.0 * a.size());
}

}  // namespace

TEST(Kodlama, FfprobeAnahtarKareBoyutVeSayisi) {
  if (!destek::program_var("ffprobe")) GTEST_SKIP() << "ffprobe yok";
  Kodlayici k;
  Baytlar akis;
  std::vector<bool> bayraklar;
  // Ten pictures at 320×240, a forced key frame at 6, then two at a new size.
  for (std::uint32_t n = 0; n < 12; ++n) {
    const auto e = n < 10 ? resim(320, 240, n) : resim(160, 120, n);
    auto s = k.kodla(e, 2000, 30, n == 6);
    ASSERT_TRUE(s) << s.error().mesaj;
    ASSERT_FALSE(s->veri.empty()) << n;
    EXPECT_EQ(s->anahtar, anahtar_kare_mi(s->veri)) << n;
    bayraklar.push_back(s->anahtar);
    akis.insert(akis.end(), s->veri.begin(), s->veri.end());
  }
  EXPECT_EQ(bayraklar, (std::vector<bool>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(k.ornek_sayisi(), 1u);

  const auto dizin = destek::gecici_dizin();
  const auto yol = dizin + "/a.h264";
  yaz(yol, akis);
  auto r = destek::calistir({"ffprobe", "-v", "error", "-f", "h264", "-show_entries",
                             "frame=key_frame,pict_type,width,height", "-of", "csv=p=0", yol});
  std::filesystem::remove_all(dizin);
  ASSERT_EQ(r.durum, 0) << r.hata;
  const auto v = satirlar(r.cikti);
  ASSERT_EQ(v.size(), 12u) << r.cikti;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool anahtar = i == 0 || i == 6 || i == 10;
    const std::string boyut = i < 10 ? "320,240" : "160,120";
    EXPECT_EQ(v[i], (anahtar ? "1," : "0,") + boyut + (anahtar ? ",I" : ",P")) << i;
  }
}

TEST(Kodlama, KendiCozucumuzleGidisDonus) {
  Kodlayici k;
  auto c = Cozucu::yeni();
  ASSERT_TRUE(c) << c.error().mesaj;
  for (std::uint32_t n = 0; n < 5; ++n) {
    const auto e = resim(256, 144, n);
    auto s = k.kodla(e, 4000, 30, false);
    ASSERT_TRUE(s);
    auto d = c->coz(s->veri);
    ASSERT_TRUE(d) << d.error().mesaj;
    ASSERT_TRUE(d->has_value()) << n;
    const auto& kare = **d;
    ASSERT_EQ(kare.genislik, 256u);
    ASSERT_EQ(kare.yukseklik, 144u);
    for (auto p : kare.pikseller) ASSERT_EQ(p >> 24, 0u);
    EXPECT_LT(ortalama_fark(kare.pikseller, e), 4.0) << n;
    // Every other buffer goes back for reuse; its old contents must not show.
    if (n % 2 == 0) c->geri_ver(std::vector<std::uint32_t>(std::move((*d)->pikseller)));
  }
}

// I420 planes of a BGRA picture, each row `y_adim` (luma) or `uv_adim` (chroma) bytes
// apart; the padding holds a value the encoder must never see.
struct Duzlemler {
  std::vector<std::uint8_t> y, u, v;
  std::uint32_t y_adim, uv_adim, g, h;
  I420Resim resim() const { return {y, u, v, y_adim, uv_adim, g, h}; }
};

Duzlemler duzlemler(const Ekran& e, std::uint32_t y_adim, std::uint32_t uv_adim) {
  const std::uint32_t g = e.genislik, h = e.yukseklik;
  Duzlemler d{std::vector<std::uint8_t>(std::size_t{y_adim} * h, 0xEE),
              std::vector<std::uint8_t>(std::size_t{uv_adim} * h / 2, 0xEE),
              std::vector<std::uint8_t>(std::size_t{uv_adim} * h / 2, 0xEE),
              y_adim,
              uv_adim,
              g,
              h};
  libyuv::ARGBToI420(e.veri.data(), static_cast<int>(g * 4), d.y.data(), static_cast<int>(y_adim), d.u.data(),
                     static_cast<int>(uv_adim), d.v.data(), static_cast<int>(uv_adim), static_cast<int>(g),
                     static_cast<int>(h));
  return d;
}

// A picture handed over in I420, with or without row padding, gives the stream its
// BGRA form gives, byte for byte, key frame and skipped pictures included.
TEST(Kodlama, I420GirdiBgraIleAyniAkisiVerir) {
  for (auto [y_adim, uv_adim] : {std::pair{320u, 160u}, std::pair{352u, 200u}}) {
    Kodlayici bgra, i420;
    for (std::uint32_t n = 0; n < 6; ++n) {
      const auto e = resim(320, 180, n);
      const bool anahtar = n == 0 || n == 4;
      auto a = bgra.kodla(e, 500, 30, anahtar);
      auto b = i420.kodla(duzlemler(e, y_adim, uv_adim).resim(), 500, 30, anahtar);
      ASSERT_TRUE(a) << a.error().mesaj;
      ASSERT_TRUE(b) << b.error().mesaj;
      EXPECT_EQ(a->veri, b->veri) << "adım " << y_adim << ", resim " << n;
      EXPECT_EQ(a->anahtar, b->anahtar) << n;
    }
  }
}

// Planes too short for their size and strides are refused before the library reads
// them (ASan would report the over-read); a last row without padding is enough.
TEST(Kodlama, I420GirdiEksikDuzlemleriReddeder) {
  const auto e = resim(64, 48, 0);
  const auto tam = duzlemler(e, 80, 40);
  struct Durum {
    const char* ad;
    std::function<void(I420Resim&)> boz;
    bool kabul;
  };
  const Durum durumlar[] = {
      {"son satır dolgusuz", [](I420Resim& r) { r.y = r.y.first(80 * 47 + 64); }, true},
      {"son satırda bir bayt eksik", [](I420Resim& r) { r.y = r.y.first(80 * 47 + 63); }, false},
      {"u düzlemi kısa", [](I420Resim& r) { r.u = r.u.first(40 * 23 + 31); }, false},
      {"v düzlemi boş", [](I420Resim& r) { r.v = {}; }, false},
      {"parlaklık adımı genişlikten kısa", [](I420Resim& r) { r.y_adim = 63; }, false},
      {"renk adımı yarı genişlikten kısa", [](I420Resim& r) { r.uv_adim = 31; }, false},
      {"tek genişlik", [](I420Resim& r) { r.genislik = 63; }, false},
      {"tek yükseklik", [](I420Resim& r) { r.yukseklik = 47; }, false},
      {"sıfır boyut", [](I420Resim& r) { r.genislik = r.yukseklik = 0; }, false},
  };
  for (const auto& d : durumlar) {
    Kodlayici k;
    I420Resim r = tam.resim();
    d.boz(r);
    auto s = k.kodla(r, 500, 30, false);
    EXPECT_EQ(static_cast<bool>(s), d.kabul) << d.ad;
    if (!d.kabul && !s) {
      EXPECT_TRUE(s.error().mesaj.starts_with("kodlayıcı girdisi geçersiz")) << s.error().mesaj;
    }
    // A refused picture leaves no instance behind.
    if (!d.kabul) {
      EXPECT_EQ(k.ornek_sayisi(), 0u) << d.ad;
    }
  }
  // The size limit holds as for BGRA pictures.
  std::vector<std::uint8_t> buyuk(std::size_t{3842} * 2160, 0);
  Kodlayici k;
  auto s = k.kodla(I420Resim{buyuk, buyuk, buyuk, 3842, 1921, 3842, 2160}, 8000, 30, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
}

// The capture's one-pass conversion against the path it replaces (an opaque BGRA
// copy, then the library's conversion): random pixels, odd sizes, rows with padding
// after them and garbage in the fourth byte and the padding, none of which may count.
TEST(Kodlama, I420YapmaBgraKopyasiylaAyni) {
  std::mt19937 rastgele(44);
  struct Boy {
    std::uint32_t g, h, dolgu;  // dolgu: bytes after each row
  };
  for (const Boy b :
       {Boy{1, 1, 0}, Boy{2, 2, 4}, Boy{3, 5, 0}, Boy{17, 9, 12}, Boy{64, 48, 0}, Boy{333, 251, 20}, Boy{640, 2, 64}}) {
    SCOPED_TRACE(std::to_string(b.g) + "×" + std::to_string(b.h) + " +" + std::to_string(b.dolgu));
    const std::size_t adim = std::size_t{b.g} * 4 + b.dolgu;
    Baytlar kaynak(adim * b.h);
    for (auto& x : kaynak) x = static_cast<std::uint8_t>(rastgele());
    Baytlar bgra(std::size_t{b.g} * b.h * 4);
    for (std::uint32_t r = 0; r < b.h; ++r)
      for (std::uint32_t c = 0; c < b.g; ++c) {
        std::copy_n(&kaynak[r * adim + c * 4], 3, &bgra[(std::size_t{r} * b.g + c) * 4]);
        bgra[(std::size_t{r} * b.g + c) * 4 + 3] = 255;
      }
    const std::uint32_t uv_g = (b.g + 1) / 2, uv_h = (b.h + 1) / 2;
    const std::size_t y_boy = std::size_t{b.g} * b.h, uv_boy = std::size_t{uv_g} * uv_h;
    Baytlar beklenen(y_boy + 2 * uv_boy);
    libyuv::ARGBToI420(bgra.data(), static_cast<int>(b.g * 4), beklenen.data(), static_cast<int>(b.g),
                       beklenen.data() + y_boy, static_cast<int>(uv_g), beklenen.data() + y_boy + uv_boy,
                       static_cast<int>(uv_g), static_cast<int>(b.g), static_cast<int>(b.h));
    // A used buffer of another size must come out exactly as long as the picture needs.
    Baytlar hedef(y_boy * 3 + 7, 0x5A);
    cekirdek::kodlama::i420_yap(kaynak.data(), adim, b.g, b.h, hedef);
    EXPECT_EQ(hedef, beklenen);
  }
}

// A picture in the I420 form of Ekran encodes as its BGRA form; planes that do not
// fit the size are refused before the library reads them.
TEST(Kodlama, EkranI420BiciminiBgraGibiKodlar) {
  Kodlayici bgra, i420;
  for (std::uint32_t n = 0; n < 6; ++n) {
    const auto e = resim(320, 180, n);
    Ekran d{{}, 320, 180};
    cekirdek::kodlama::i420_yap(e.veri.data(), 320 * 4, 320, 180, d.i420);
    const bool anahtar = n == 3;
    auto a = bgra.kodla(e, 500, 30, anahtar);
    auto b = i420.kodla(d, 500, 30, anahtar);
    ASSERT_TRUE(a) << a.error().mesaj;
    ASSERT_TRUE(b) << b.error().mesaj;
    EXPECT_EQ(a->veri, b->veri) << n;
    EXPECT_EQ(a->anahtar, b->anahtar) << n;
  }
  struct Durum {
    std::uint32_t g, h;
    std::size_t bayt;
    const char* mesaj;
  };
  const Durum durumlar[] = {
      {64, 48, 64 * 48 * 3 / 2 - 1, "kodlayıcı girdisi geçersiz: 64×48 I420, 4607 bayt"},
      {64, 48, 64 * 48 * 3 / 2 + 1, "kodlayıcı girdisi geçersiz: 64×48 I420, 4609 bayt"},
      {63, 48, 32 * 24 * 2 + 63 * 48, "kodlayıcı girdisi geçersiz: 63×48 I420, 4560 bayt"},
      {0, 0, 1, "kodlayıcı girdisi geçersiz: 0×0 I420, 1 bayt"},
  };
  for (const auto& d : durumlar) {
    Kodlayici k;
    auto s = k.kodla(Ekran{{}, d.g, d.h, Baytlar(d.bayt, 128)}, 500, 30, false);
    ASSERT_FALSE(s) << d.mesaj;
    EXPECT_EQ(s.error().mesaj, d.mesaj);
    EXPECT_EQ(k.ornek_sayisi(), 0u);
  }
}

TEST(Kodlama, Libx264AkisiniFfmpegGibiCozer) {
  if (!destek::program_var("ffmpeg")) GTEST_SKIP() << "ffmpeg yok";
  const auto dizin = destek::gecici_dizin();
  const auto akis_yolu = dizin + "/x.h264", ham_yolu = dizin + "/x.bgr0";
  auto r = destek::calistir(
      {"ffmpeg",      "-v",       "error",   "-f",      "lavfi",   "-i",        "testsrc=size=320x240:rate=10",
       "-frames:v",   "6",        "-c:v",    "libx264", "-preset", "ultrafast", "-tune",
       "zerolatency", "-pix_fmt", "yuv420p", "-f",      "h264",    akis_yolu});
  ASSERT_EQ(r.durum, 0) << r.hata;
  r = destek::calistir(
      {"ffmpeg", "-v", "error", "-f", "h264", "-i", akis_yolu, "-f", "rawvideo", "-pix_fmt", "bgr0", ham_yolu});
  ASSERT_EQ(r.durum, 0) << r.hata;
  const auto akis = oku(akis_yolu);
  const auto ham = oku(ham_yolu);
  std::filesystem::remove_all(dizin);
  ASSERT_EQ(ham.size(), 6u * 320 * 240 * 4);
  EXPECT_TRUE(anahtar_kare_mi(akis));

  auto c = Cozucu::yeni();
  ASSERT_TRUE(c);
  std::size_t kareler = 0;
  for (const auto& nal : nal_birimleri(akis)) {
    auto d = c->coz(nal);
    ASSERT_TRUE(d) << d.error().mesaj;
    if (!d->has_value()) continue;
    ASSERT_LT(kareler, 6u);
    ASSERT_EQ((*d)->genislik, 320u);
    ASSERT_EQ((*d)->yukseklik, 240u);
    Ekran ffmpeg_karesi{Baytlar(ham.begin() + static_cast<std::ptrdiff_t>(kareler * 320 * 240 * 4),
                                ham.begin() + static_cast<std::ptrdiff_t>((kareler + 1) * 320 * 240 * 4)),
                        320, 240};
    // Both decoders must agree up to their YUV → RGB rounding.
    EXPECT_LT(ortalama_fark((*d)->pikseller, ffmpeg_karesi), 3.0) << kareler;
    ++kareler;
  }
  EXPECT_EQ(kareler, 6u);
}

TEST(Kodlama, CanliDegisiklikOrnegiKorurVeKutuphaneyeIsler) {
  Kodlayici k;
  ASSERT_TRUE(k.kodla(resim(320, 240, 0), 1500, 30, false));
  auto a = k.canli_ayarlar();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->hedef_bit, 1'500'000);

  struct Durum {
    std::uint32_t kbit;
    std::uint8_t fps;
    int bit;
    float kare_hizi;
  };
  // Up (maximum first), down (target first), above the ceiling, frame rates 0 and 1.
  const Durum durumlar[] = {{3000, 30, 3'000'000, 30}, {1000, 20, 1'000'000, 20}, {50'000, 20, 40'000'000, 20},
                            {2000, 0, 2'000'000, 1},   {2000, 1, 2'000'000, 1},   {800, 12, 800'000, 12}};
  std::uint32_t n = 1;
  for (const auto& d : durumlar) {
    auto s = k.kodla(resim(320, 240, n++), d.kbit, d.fps, false);
    ASSERT_TRUE(s) << s.error().mesaj;
    EXPECT_FALSE(s->anahtar) << d.kbit;
    EXPECT_FALSE(anahtar_kare_mi(s->veri)) << d.kbit;
    EXPECT_EQ(k.kbit(), d.kbit);
    EXPECT_EQ(k.fps(), d.fps);
    a = k.canli_ayarlar();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->hedef_bit, d.bit) << d.kbit;
    EXPECT_EQ(a->azami_bit, d.bit) << d.kbit;
    EXPECT_EQ(a->kare_hizi, d.kare_hizi) << d.kbit;
  }
  EXPECT_EQ(k.ornek_sayisi(), 1u);

  // A key frame on request, without a new instance.
  auto s = k.kodla(resim(320, 240, n), 800, 12, true);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->anahtar);
  EXPECT_TRUE(anahtar_kare_mi(s->veri));
  EXPECT_EQ(k.ornek_sayisi(), 1u);
}

TEST(Kodlama, CanliDegisiklikTutmazsaBesSaniyeSonraYenidenKurulur) {
  // An instance whose first picture was refused is never initialised, so it
  // cannot take settings live: only a rebuild moves it to a new bitrate.
  auto saat = std::make_shared<SahteSaat>();
  Kodlayici k(saat);
  const auto buyuk = resim(3842, 2160, 0);
  const auto kucuk = resim(320, 240, 0);
  auto s = k.kodla(buyuk, 1000, 30, false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().mesaj, "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
  EXPECT_EQ(k.ornek_sayisi(), 1u);

  saat->t += 5s;  // not more than 5 s: the instance stays
  EXPECT_FALSE(k.kodla(buyuk, 3000, 30, false));
  EXPECT_EQ(k.ornek_sayisi(), 1u);
  EXPECT_EQ(k.kbit(), 1000u);

  saat->t += 1ms;
  EXPECT_FALSE(k.kodla(buyuk, 3000, 30, false));
  EXPECT_EQ(k.ornek_sayisi(), 2u);
  EXPECT_EQ(k.kbit(), 3000u);

  // A change of 50% or less never rebuilds, however old the instance.
  saat->t += 60s;
  EXPECT_FALSE(k.kodla(buyuk, 4500, 30, false));
  EXPECT_EQ(k.ornek_sayisi(), 2u);
  // A frame-rate change does.
  EXPECT_FALSE(k.kodla(buyuk, 3000, 20, false));
  EXPECT_EQ(k.ornek_sayisi(), 3u);

  s = k.kodla(kucuk, 3000, 20, false);
  ASSERT_TRUE(s) << s.error().mesaj;
  EXPECT_TRUE(s->anahtar);
  EXPECT_EQ(k.canli_ayarlar()->hedef_bit, 3'000'000);
}

TEST(Kodlama, SozlesmeDisiResimleriReddeder) {
  Kodlayici k;
  struct Durum {
    std::uint32_t g, y;
    std::size_t bayt;
    const char* mesaj;
  };
  const char* sinir = "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical";
  const Durum durumlar[] = {
      {3842, 2160, 3842u * 2160 * 4, sinir},
      {3840, 2162, 3840u * 2162 * 4, sinir},
      {2162, 3840, 2162u * 3840 * 4, sinir},
      {2160, 3842, 2160u * 3842 * 4, sinir},
      {321, 240, 321u * 240 * 4, "kodlayıcı girdisi geçersiz: 321×240, 308160 bayt"},
      {320, 241, 320u * 241 * 4, "kodlayıcı girdisi geçersiz: 320×241, 308480 bayt"},
      {320, 240, 320u * 240 * 4 - 1, "kodlayıcı girdisi geçersiz: 320×240, 307199 bayt"},
      {0, 0, 0, "kodlayıcı girdisi geçersiz: 0×0, 0 bayt"},
  };
  for (const auto& d : durumlar) {
    Ekran e{Baytlar(d.bayt, 128), d.g, d.y};
    auto s = k.kodla(e, 1000, 30, false);
    ASSERT_FALSE(s) << d.g << "×" << d.y;
    EXPECT_EQ(s.error().mesaj, d.mesaj);
  }
  // The largest sizes in both orientations are taken.
  for (auto [g, y] : {std::pair{3840u, 2160u}, std::pair{2160u, 3840u}}) {
    Kodlayici b;
    Ekran e{Baytlar(std::size_t{g} * y * 4, 200), g, y};
    auto s = b.kodla(e, 8000, 30, false);
    ASSERT_TRUE(s) << s.error().mesaj;
    EXPECT_TRUE(s->anahtar);
  }
}

TEST(Kodlama, CozucuBozukVeriyiBildirirVeToparlanir) {
  auto c = Cozucu::yeni();
  ASSERT_TRUE(c);
  auto bos = c->coz({});
  ASSERT_TRUE(bos);
  EXPECT_FALSE(bos->has_value());
  // A slice that refers to parameter sets never sent.
  const Baytlar cop{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x12, 0x34};
  auto d = c->coz(cop);
  EXPECT_FALSE(d && d->has_value());

  Kodlayici k;
  auto s = k.kodla(resim(64, 48, 0), 500, 30, false);
  ASSERT_TRUE(s);
  d = c->coz(s->veri);
  ASSERT_TRUE(d) << d.error().mesaj;
  ASSERT_TRUE(d->has_value());
  EXPECT_EQ((*d)->genislik, 64u);
}

TEST(Kodlama, AnahtarKareIdrBirimlerindenAnlasilir) {
  struct Durum {
    Baytlar veri;
    bool idr;
  };
  const Durum durumlar[] = {
      {{0, 0, 0, 1, 0x65, 0x88}, true},                  // 4-byte start code
      {{0, 0, 1, 0x65, 0x88}, true},                     // 3-byte start code
      {{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x25}, true},      // after SPS, NAL type bits only
      {{0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x01}, false},  // non-IDR slices
      {{0, 0, 1}, false},                                // 3 bytes
      {{0, 0, 0, 1}, false},                             // header position past the end
      {{0x65, 0x65, 0x65, 0x65}, false},                 // no start code
      {{}, false},
  };
  for (const auto& d : durumlar) EXPECT_EQ(anahtar_kare_mi(d.veri), d.idr) << ::testing::PrintToString(d.veri);
}
