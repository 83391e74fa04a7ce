// The clipboard adapter's pure parts: signatures against Python's own SipHash-1-3,
// PNG decoding and its bounds, file-list forms, the JSON of the terminal command.
#include "pano/sistem_panosu.hpp"

#include <gtest/gtest.h>

#include <spng.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>

#include "destek/surec.hpp"

namespace {

using namespace pelovard::pano;
using cekirdek::Baytlar;

// Fills n bytes with a repeatable pattern: seed 1 starts 101, 138, 175. Since i * 37 alone would
// repeat every 256 bytes, i >> 8 shifts each block, so sampling the wrong offset in a long buffer
// is likelier to change the hash.
Baytlar desen(std::size_t n, std::uint32_t tohum) {
  Baytlar b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 37 + tohum * 101 + (i >> 8)) & 0xFF);
  return b;
}

// Empty input becomes "-" because the script splits each line on whitespace and unpacks exactly
// four fields; an empty string would leave three and stop it.
std::string onaltilik(const Baytlar& b) {
  static constexpr char h[] = "0123456789abcdef";
  std::string s;
  for (const auto c : b) {
    s += h[c >> 4];
    s += h[c & 15];
  }
  return s.empty() ? "-" : s;
}

// Python 3.11 hashes bytes with SipHash-1-3; PYTHONHASHSEED=0 makes both keys zero.
// The script builds the signature's byte sequence on its own from the same rule.
constexpr const char* python_imza = R"(
import struct, sys
for satir in sys.stdin:
    tur, w, h, hx = satir.split()
    px = b'' if hx == '-' else bytes.fromhex(hx)
    if tur == 'ham':
        print(hash(px)); continue
    n = len(px)
    s = struct.pack('<QQQ', int(w), int(h), n)
    if n: s += px[:1]
    k = 4099
    while k < n:
        s += px[k:k+1]; k += 4099
    s += px[max(0, n - 4096):][::-1]
    print(hash(s))
)";

// Maps our unsigned hash to what Python's hash() prints: the same 64 bits read as signed, with all
// ones (-1) turned into -2.
std::int64_t python_gibi(std::uint64_t h) {
  const auto s = static_cast<std::int64_t>(h);
  return s == -1 ? -2 : s;  // -1 is reserved for errors in CPython
}

TEST(Imza, PythonHashIleAyni) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 yok";
  struct Durum {
    std::string tur;
    std::uint64_t w, h;
    Baytlar px;
  };
  // Row order matters: the script prints one hash per input line, and the results are matched to
  // the rows by position alone.
  std::vector<Durum> tablo;
  // Python gives 0 for empty bytes without hashing; every other length is SipHash.
  for (std::size_t n = 1; n <= 64; ++n) tablo.push_back({"ham", 0, 0, desen(n, 1)});
  // Length 0 belongs here, unlike above: the signature starts with 24 bytes of width, height and
  // length, so the hashed sequence is never empty.
  for (std::size_t n = 0; n <= 64; ++n) tablo.push_back({"imza", n, 1, desen(n, 2)});
  // Sampled every 4,099th byte and a reversed tail of 4,096 bytes.
  for (const std::size_t n : {4'095u, 4'096u, 4'097u, 4'099u, 8'199u, 40'000u}) {
    // These lengths straddle the sampling edges. At 4,097 the tail no longer reaches byte 0; at
    // 4,099 the loop still adds no sample; at 8,199 it adds bytes 4,099 and 8,198, the latter
    // being the very last. The width is only a number to hash, so 4,095 / 4 = 1,023 need not match
    // the buffer.
    tablo.push_back({"imza", n / 4, 1, desen(n, 3)});
  }
  tablo.push_back({"imza", 7, 3, desen(84, 4)});
  tablo.push_back({"imza", 3, 7, desen(84, 4)});  // same pixels, other size

  std::string girdi;
  for (const auto& d : tablo) girdi += d.tur + " " + std::to_string(d.w) + " " + std::to_string(d.h) + " " + onaltilik(d.px) + "\n";
  // Must precede the start of the child, which inherits the environment; Python reads the seed
  // once at start-up, and otherwise picks random keys for each run.
  setenv("PYTHONHASHSEED", "0", 1);
  const auto s = destek::calistir({"/usr/bin/python3", "-c", python_imza}, girdi);
  ASSERT_EQ(s.durum, 0) << s.hata;
  std::istringstream cikti(s.cikti);
  std::set<std::uint64_t> gorulen;
  for (const auto& d : tablo) {
    std::int64_t beklenen = 0;
    ASSERT_TRUE(cikti >> beklenen);
    const auto bizim = d.tur == "ham" ? siphash13(0, 0, d.px) : imza(d.w, d.h, d.px);
    EXPECT_EQ(python_gibi(bizim), beklenen) << d.tur << " " << d.w << "x" << d.h << " n=" << d.px.size();
    // The raw value is stored, before the -1 mapping, so the count below tests our own hashes: 64
    // + 65 + 6 + 2 = 137 rows must give 137 distinct values.
    gorulen.insert(bizim);
  }
  EXPECT_EQ(gorulen.size(), tablo.size()) << "every case differs, sizes included";
}

// ---------------------------------------------------------------- PNG

// A PNG of any header the encoder accepts, for decoding fixtures.
Baytlar png_yap(std::uint32_t w, std::uint32_t h, std::uint8_t renk, std::uint8_t derinlik, const Baytlar& satirlar,
                const std::vector<spng_plte_entry>& plte = {}, std::optional<spng_trns> trns = std::nullopt) {
  spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{w, h, derinlik, renk, 0, 0, 0};
  EXPECT_EQ(spng_set_ihdr(c, &ihdr), 0);
  if (!plte.empty()) {
    spng_plte p{};
    p.n_entries = static_cast<std::uint32_t>(plte.size());
    // The entries array is fixed at 256, the most a PNG palette can hold, so plte must not be
    // longer.
    std::copy(plte.begin(), plte.end(), p.entries);
    EXPECT_EQ(spng_set_plte(c, &p), 0);
  }
  if (trns) {
    EXPECT_EQ(spng_set_trns(c, &*trns), 0);
  }
  // SPNG_FMT_PNG takes the samples as already laid out for this header, so satirlar must have
  // exactly the packed size: two 2-bit pixels are one byte. Finalizing writes the closing chunk,
  // without which the buffer is incomplete.
  EXPECT_EQ(spng_encode_image(c, satirlar.data(), satirlar.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t n = 0;
  int e = 0;
  auto* p = static_cast<std::uint8_t*>(spng_get_png_buffer(c, &n, &e));
  // The buffer belongs to the caller once fetched, so it is copied first and then released with
  // free, separately from the context.
  Baytlar b(p, p + n);
  std::free(p);
  spng_ctx_free(c);
  return b;
}

TEST(Png, RenkTurleriRgbaOlur) {
  struct Durum {
    const char* ad;
    Baytlar png;
    Baytlar rgba;
  };
  spng_trns gri_trns{};
  gri_trns.gray = 0x0000;
  spng_trns plte_trns{};
  // Only palette index 0 gets an alpha value; indices beyond the list are opaque, which is why the
  // second palette pixel expects 255.
  plte_trns.n_type3_entries = 1;
  plte_trns.type3_alpha[0] = 0x40;
  // 16-bit samples keep their high byte: 0x34, 0x12 is 0x1234 on a little-endian host and decodes
  // to 0x12. The palette byte 0b00010000 is read from the top two bits down, giving indices 0 and
  // 1.
  const std::vector<Durum> tablo = {
      // The encoder takes 16-bit samples in host order.
      {"16 bit gri", png_yap(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {0x34, 0x12, 0xFF, 0xFF}),
       {0x12, 0x12, 0x12, 255, 0xFF, 0xFF, 0xFF, 255}},
      {"16 bit gri, saydamlıkla", png_yap(2, 1, SPNG_COLOR_TYPE_GRAYSCALE, 16, {0, 0, 0xFF, 0xFF}, {}, gri_trns),
       {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 255}},
      {"8 bit gri ve alfa", png_yap(1, 1, SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {0x80, 0x20}), {0x80, 0x80, 0x80, 0x20}},
      {"RGB", png_yap(1, 2, SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 255, 4, 5, 6, 255}},
      {"2 bit paletli, saydamlıkla",
       png_yap(2, 1, SPNG_COLOR_TYPE_INDEXED, 2, {0b0001'0000}, {{9, 8, 7, 255}, {1, 2, 3, 255}}, plte_trns),
       {9, 8, 7, 0x40, 1, 2, 3, 255}},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    const auto r = png_coz(d.png);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rgba, d.rgba);
  }
}

TEST(Png, KodlaCozGidisDonus) {
  const auto px = desen(13 * 7 * 4, 9);
  const auto png = png_kodla({13, 7, px});
  ASSERT_TRUE(png);
  const auto r = png_coz(*png);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->en, 13U);
  EXPECT_EQ(r->boy, 7U);
  EXPECT_EQ(r->rgba, px);
  // 13 × 7 × 4 is 364 bytes, so 363 is refused. The zero-width case has a matching empty buffer,
  // so only the dimension can be the reason for refusal.
  EXPECT_FALSE(png_kodla({13, 7, Baytlar(13 * 7 * 4 - 1)}));
  EXPECT_FALSE(png_kodla({0, 7, {}}));
}

// Bitwise CRC-32 as PNG uses it, from offset bas to the end. The mask 0 - (c & 1) is all ones when
// the outgoing bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t crc(const Baytlar& b, std::size_t bas) {
  std::uint32_t c = 0xFFFFFFFF;
  for (std::size_t i = bas; i < b.size(); ++i) {
    c ^= b[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

// Appends one chunk: big-endian data length, four type letters, data, CRC. The length counts the
// data alone, so 13 header bytes give 00 00 00 0D.
void parca_ekle(Baytlar& png, const char* tur, const Baytlar& veri) {
  const auto n = static_cast<std::uint32_t>(veri.size());
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  // Taken after the length is written, because the CRC covers the type and data but not the
  // length.
  const std::size_t bas = png.size();
  png.insert(png.end(), tur, tur + 4);
  png.insert(png.end(), veri.begin(), veri.end());
  const auto c = crc(png, bas);
  for (int i = 3; i >= 0; --i) png.push_back(static_cast<std::uint8_t>(c >> (8 * i)));
}

// A few bytes that declare a picture of w×h RGBA; the data is a tiny deflate stream.
Baytlar bomba(std::uint32_t w, std::uint32_t h) {
  Baytlar png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Baytlar ihdr;
  for (const auto v : {w, h}) {
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Bit depth 8, colour type 6 (RGBA), then standard compression and filtering, no interlacing;
  // with the two sizes this makes the 13 bytes an IHDR must have.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  parca_ekle(png, "IHDR", ihdr);
  parca_ekle(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  parca_ekle(png, "IEND", {});
  return png;
}

TEST(Png, CozulmusBoyutAyirmadanOnceSinirlanir) {
  // Each would need gigabytes if the declared size were trusted.
  for (const auto& [w, h] : {std::pair{65'535u, 65'535u}, std::pair{1u << 30, 4u}, std::pair{8'193u, 4'096u}}) {
    // At four bytes a pixel, 1 << 30 by 4 is 16 GiB, and its pixel count, 2^32, would wrap to 0 in
    // 32 bits. 8,193 × 4,096 comes to 134,234,112 bytes, 16,384 over 128 MiB.
    EXPECT_FALSE(png_coz(bomba(w, h))) << w << "x" << h;
  }
  EXPECT_FALSE(png_coz(Baytlar{0x89, 'P', 'N', 'G'}));
  EXPECT_FALSE(png_coz(Baytlar{}));
}

// ---------------------------------------------------------------- file lists and JSON

TEST(DosyaListesi, UriBicimleri) {
  // The percent sign in a name must itself be escaped, as %25, or decoding would take it for the
  // start of an escape. Non-ASCII letters are escaped per UTF-8 byte: ç becomes %C3%A7.
  const Yollar yollar = {"/tmp/a b.txt", "/ev/çiçek/ş%.png", "/x/+,;=&"};
  const auto metin = uri_listesi(yollar);
  EXPECT_EQ(metin,
            "file:///tmp/a%20b.txt\r\n"
            "file:///ev/%C3%A7i%C3%A7ek/%C5%9F%25.png\r\n"
            "file:///x/%2B%2C%3B%3D%26\r\n");
  EXPECT_EQ(uri_listesi_coz(metin), yollar);

  struct Durum {
    // A view, not a C string: with the sv suffix the length comes from the literal, so the row
    // with a raw NUL reaches the parser whole.
    std::string_view metin;
    Yollar yollar;
  };
  using namespace std::string_view_literals;
  // A bad line drops only itself and later lines still count. Comments, the leading "copy", other
  // schemes and foreign hosts are skipped, while localhost and the single-slash form are accepted.
  const std::vector<Durum> tablo = {
      {"copy\nfile:///a\nfile:///b%20c", {"/a", "/b c"}},
      {"# yorum\r\nfile://localhost/a\r\nfile://baska/b\r\nhttp://x/y\r\nfile:/c\r\n", {"/a", "/c"}},
      {"file:///bozuk%2\nfile:///sifir%00\nfile:///iyi%41", {"/iyiA"}},
      // A raw NUL is refused like an escaped one, or "/etc/passwd" would stand for the whole path.
      {"file:///etc/passwd\0/PeloVard-pano-1.png\nfile:///iyi"sv, {"/iyi"}},
      {"", {}},
  };
  for (const auto& d : tablo) EXPECT_EQ(uri_listesi_coz(d.metin), d.yollar) << d.metin;
}

TEST(DosyaListesi, Json) {
  EXPECT_EQ(dosyalar_json({}), "[]");
  EXPECT_EQ(dosyalar_json({"/tmp/a b", "/ç/\"t\"\\"}), R"(["/tmp/a b","/ç/\"t\"\\"])");
  // The byte 0xFF cannot occur in UTF-8, so there is no result at all rather than a list with an
  // altered path.
  EXPECT_FALSE(dosyalar_json({"/tmp/\xff"}));
}

TEST(DosyaListesi, PanoResimDosyasi) {
  EXPECT_TRUE(pano_resim_dosyasi_mi("/a/PeloVard-pano-1234.png"));
  // Nothing is required between the prefix and the suffix.
  EXPECT_TRUE(pano_resim_dosyasi_mi("PeloVard-pano-.png"));
  // The match is case-sensitive and applies to the last path component from its first letter, so a
  // matching directory name or a prefix further in does not count.
  for (const char* ad : {"/a/PeloVard-pano-1.PNG", "/a/pelovard-pano-1.png", "/a/PeloVard-pano-1.png/x",
                         "/a/PeloVard-pano-\xff.png", "/a/x-PeloVard-pano-1.png"}) {
    EXPECT_FALSE(pano_resim_dosyasi_mi(ad)) << ad;
  }
}

}  // namespace
