// The quick-support start: the code in the file name, the profile and its logo as the
// account service (its double) serves them, and the display helpers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its header is not installed here).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
#endif

#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "hizli/hizli.hpp"

namespace {

using pelovard::hizli::bas_harf;
using pelovard::hizli::bilgi_al;
using pelovard::hizli::kod_adindan;
using pelovard::hizli::logo_boyutu;
using pelovard::hizli::logo_coz;
using pelovard::hizli::numara_metni;
using pelovard::hizli::profil_oku;

// Writes a PNG of w × h 8-bit RGBA pixels, all (200, 0, 0, 255), followed by `ek_bayt`
// zeros. With `satir_sayisi` below h the pixel data stops early: the file still
// declares the whole picture, the shape of a decompression bomb, at a few kilobytes.
std::filesystem::path png_dosyasi(const std::filesystem::path& dizin, const std::string& ad, unsigned w, unsigned h,
                                  std::size_t ek_bayt = 0, unsigned satir_sayisi = UINT32_MAX) {
  static constexpr const char* betik = R"(
import struct, sys, zlib
yol, w, h, ek, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
def parca(t, v):
    return struct.pack(">I", len(v)) + t + v + struct.pack(">I", zlib.crc32(t + v))
satir = b"\x00" + b"\xc8\x00\x00\xff" * w
z = zlib.compressobj(9)
ham = b"".join(z.compress(satir) for _ in range(min(h, n))) + z.flush()
png = b"\x89PNG\r\n\x1a\n" + parca(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
png += parca(b"IDAT", ham) + parca(b"IEND", b"")
open(yol, "wb").write(png + b"\x00" * ek)
)";
  const auto yol = dizin / ad;
  const auto s = destek::calistir({destek::sistem_python, "-c", betik, yol.string(), std::to_string(w),
                                   std::to_string(h), std::to_string(ek_bayt), std::to_string(satir_sayisi)});
  EXPECT_EQ(s.durum, 0) << s.hata;
  return yol;
}

std::vector<std::uint8_t> oku(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation since the last reset (the sanitizer's hooks).
std::atomic<std::size_t> en_buyuk_ayirma{0};
void ayirma_kancasi(const volatile void*, std::size_t n) {
  std::size_t e = en_buyuk_ayirma.load();
  while (n > e && !en_buyuk_ayirma.compare_exchange_weak(e, n)) {
  }
}
void birakma_kancasi(const volatile void*) {}
#endif

}  // namespace

TEST(HizliKod, DosyaAdindan) {
  const std::pair<const char*, std::optional<std::string>> durumlar[] = {
      {"pelovard", std::nullopt},
      {"Pelo Vard Destek-k7m2p9qx", "K7M2P9QX"},
      {"Pelo Vard Destek-K7M2P9QX (1)", "K7M2P9QX"},  // a browser's second download
      {"Firma Destek-ab3def7h.bin", "AB3DEF7H"},
      {"Destek-AB3DEF7HXYZ", "AB3DEF7H"},        // more after the eighth does not count
      {"Destek-AB3DEF7", std::nullopt},          // seven
      {"Destek-AB3DEF70", std::nullopt},         // zero
      {"Destek-AB3DEF71", std::nullopt},         // one
      {"Destek-AB3DEFIH", std::nullopt},         // I
      {"Destek-AB3DEFlH", std::nullopt},         // l, upper-cased L
      {"Destek-AB3DEFoH", std::nullopt},         // o
      {"Destek-AB3DE-7H", std::nullopt},         // punctuation
      {"destek-AB3DEF7H", std::nullopt},         // the marker is case-sensitive
      {"Destek-Destek-AB3DEF7H", std::nullopt},  // the first marker counts
      {"x Destek-ç3DEF7HAB", std::nullopt},      // a non-ASCII letter
      {"Destek-AB3D\xff\xfe"
       "EF7H",
       std::nullopt},  // bytes that are not UTF-8
  };
  for (const auto& [ad, kod] : durumlar) EXPECT_EQ(kod_adindan(ad), kod) << ad;
}

TEST(HizliBilgi, ProfilOkuma) {
  const std::string ad70(70, 'a'), metin200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "ş";
    return s;
  }();
  struct Durum {
    std::string govde;
    bool profil;
    bool logo_var = false;
    std::optional<std::string> metin = std::nullopt;
    bool yalniz = true;
  };
  const Durum durumlar[] = {
      {R"({"ad":"ACME"})", true},  // only "ad": no message, no logo, company only
      {R"({"ad":"ACME","metin":"Merhaba","yalnizFirma":false,"logo":true})", true, true, "Merhaba", false},
      {R"({"ad":"ACME","yalnizFirma":"false"})", true},  // a string is not the literal
      {R"({"ad":"ACME","metin":7,"logo":"true"})", true},
      {R"({"ad":"ACME","logo":1})", true},
      {R"({"logo":true})", false, true},  // no name, yet the logo is asked for
      {R"({"ad":5})", false},
      {R"(["ad","ACME"])", false},
      {R"(gövde değil)", false},
      {R"({"ad":"A","ad":"B"})", false},  // a repeated key is not a profile
  };
  for (const auto& d : durumlar) {
    const auto o = profil_oku(d.govde, "K7M2P9QX");
    EXPECT_EQ(o.bilgi.has_value(), d.profil) << d.govde;
    EXPECT_EQ(o.logo_var, d.logo_var) << d.govde;
    if (!o.bilgi) continue;
    EXPECT_EQ(o.bilgi->kod, "K7M2P9QX");
    EXPECT_EQ(o.bilgi->ad, "ACME");
    EXPECT_EQ(o.bilgi->metin, d.metin) << d.govde;
    EXPECT_EQ(o.bilgi->yalniz_firma, d.yalniz) << d.govde;
  }
  // Cut by characters, not bytes.
  const auto o = profil_oku(fmt::format(R"({{"ad":"{}","metin":"{}"}})", ad70, metin200), "K7M2P9QX");
  ASSERT_TRUE(o.bilgi);
  EXPECT_EQ(o.bilgi->ad, std::string(60, 'a'));
  std::string metin160;
  for (int i = 0; i < 160; ++i) metin160 += "ş";
  EXPECT_EQ(o.bilgi->metin, metin160);
}

TEST(HizliBilgi, GorunumYardimcilari) {
  EXPECT_EQ(numara_metni(12345), "000 012 345");
  EXPECT_EQ(numara_metni(0), "000 000 000");
  EXPECT_EQ(numara_metni(987654321), "987 654 321");

  const std::pair<const char*, const char*> harfler[] = {{"acme", "A"},  {"ıspanak", "I"}, {"ßtraße", "SS"},
                                                         {"çiçek", "Ç"}, {"", ""},         {"7 Yıldız", "7"}};
  for (const auto& [ad, harf] : harfler) EXPECT_EQ(bas_harf(ad), harf) << ad;

  struct Olcek {
    std::uint32_t en, boy;
    float cizim_en, cizim_boy;
  };
  for (const auto& o :
       {Olcek{300, 100, 72, 24}, Olcek{36, 36, 72, 72}, Olcek{100, 400, 18, 72}, Olcek{72, 72, 72, 72}}) {
    const auto b = logo_boyutu(o.en, o.boy);
    EXPECT_FLOAT_EQ(b.en, o.cizim_en) << o.en << "×" << o.boy;
    EXPECT_FLOAT_EQ(b.boy, o.cizim_boy) << o.en << "×" << o.boy;
  }
}

// A logo at the size limit decodes; one that declares more is refused from its header,
// before the picture's memory is taken.
TEST(HizliBilgi, LogoSiniri) {
  const std::filesystem::path dizin = destek::gecici_dizin();
  const auto sinirda = oku(png_dosyasi(dizin, "sinirda.png", pelovard::hizli::logo_en_buyuk_kenar, 16));
  const auto kare = oku(png_dosyasi(dizin, "kare.png", 2048, 2048));
  // 5 000 × 5 000 pixels declared (100 MiB decoded, under the general decoder's limit)
  // in a few kilobytes.
  const auto bomba = oku(png_dosyasi(dizin, "bomba.png", 5000, 5000, 0, 4));
  std::filesystem::remove_all(dizin);
  ASSERT_LT(bomba.size(), pelovard::hizli::logo_en_buyuk_bayt);

  const auto l = logo_coz(sinirda);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->en, pelovard::hizli::logo_en_buyuk_kenar);
  EXPECT_EQ(l->rgba.size(), std::size_t{l->en} * l->boy * 4);
  EXPECT_EQ(l->rgba[0], 0xc8);
  EXPECT_TRUE(logo_coz(kare));

#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_install_malloc_and_free_hooks(ayirma_kancasi, birakma_kancasi);
  en_buyuk_ayirma = 0;
#endif
  EXPECT_FALSE(logo_coz(bomba));
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(en_buyuk_ayirma.load(), std::size_t{8} << 20) << "a large picture was allocated";
#endif
}

// The profile as the service serves it: one request on an error status, the logo
// fetched when the profile says so (its first 512 KiB only), three attempts 2 s apart
// when nobody answers.
TEST(HizliBilgi, ServistenAlma) {
  destek::GeciciVeri veri;
  destek::Ortam ortam;
  destek::HesapCifti cift;
  cift.ortama_koy(ortam);
  const std::filesystem::path dizin = destek::gecici_dizin();
  const auto logo = png_dosyasi(dizin, "logo.png", 300, 100);
  // Valid bytes followed by more than the first 512 KiB: the start still decodes.
  const auto uzun = png_dosyasi(dizin, "uzun.png", 300, 100, 600'000);

  cift.hizli({{"kod", "K7M2P9QX"},
              {"profil", {{"ad", "ACME"}, {"metin", "Destek ekibimiz"}, {"yalnizFirma", false}, {"logo", true}}},
              {"logo", logo.string()}});
  auto b = bilgi_al("K7M2P9QX");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ad, "ACME");
  EXPECT_EQ(b->metin, "Destek ekibimiz");
  EXPECT_FALSE(b->yalniz_firma);
  ASSERT_TRUE(b->logo);
  EXPECT_EQ(b->logo->en, 300u);
  const auto profil = cift.istek("/api/vard/hizli/K7M2P9QX");
  ASSERT_TRUE(profil);
  EXPECT_TRUE((*profil)["basliklar"].empty()) << "no account or device headers: " << profil->dump();
  EXPECT_TRUE(cift.istek("/api/vard/hizli/K7M2P9QX/logo"));

  cift.hizli({{"kod", "UZUNLOGO"}, {"profil", {{"ad", "ACME"}, {"logo", true}}}, {"logo", uzun.string()}});
  b = bilgi_al("UZUNLOGO");
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->logo);

  // A logo that is not a picture leaves the profile without one.
  cift.hizli({{"kod", "BOZUKLGO"}, {"profil", {{"ad", "ACME"}, {"logo", true}}}, {"logo", __FILE__}});
  b = bilgi_al("BOZUKLGO");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->logo);

  // An unknown code: one request, nothing.
  EXPECT_FALSE(bilgi_al("YYYYYYYY"));
  cift.bosalt();
  EXPECT_EQ(cift.sayi("/api/vard/hizli/YYYYYYYY"), 1u);

  // A reply that is not JSON.
  cift.hizli({{"kod", "JSONYKKK"}, {"ham", "<html>"}});
  EXPECT_FALSE(bilgi_al("JSONYKKK"));
  std::filesystem::remove_all(dizin);

  // A service that hangs up without answering: three attempts, two waits of 2 s.
  const int dinleyen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(dinleyen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(dinleyen, 8), 0);
  socklen_t uzunluk = sizeof a;
  ::getsockname(dinleyen, reinterpret_cast<sockaddr*>(&a), &uzunluk);
  std::atomic<int> baglanti{0};
  std::thread kapici([&] {
    for (;;) {
      const int s = ::accept(dinleyen, nullptr, nullptr);
      if (s < 0) return;
      ++baglanti;
      ::close(s);
    }
  });
  ortam.koy("PELOVARD_API", fmt::format("http://127.0.0.1:{}/api", ntohs(a.sin_port)));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(bilgi_al("K7M2P9QX"));
  const auto gecen = std::chrono::steady_clock::now() - t0;
  ::shutdown(dinleyen, SHUT_RDWR);
  ::close(dinleyen);
  kapici.join();
  EXPECT_EQ(baglanti.load(), 3);
  EXPECT_GE(gecen, std::chrono::seconds(4));  // the two waits, never skipped
}
