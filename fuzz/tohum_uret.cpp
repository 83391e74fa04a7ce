// Writes the seed corpora of the fuzz targets from the real encoders and writers:
//   pv_tohum_uret <folder> [target...]    (scripts/fuzz.sh --tohum writes into fuzz/tohum)
// Each target gets a few small inputs in <folder>/<target>/; with targets named, only
// theirs are written. Apart from the random nonces of protected tokens and files the
// output is the same on every run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "cekirdek/dosya_akis.hpp"
#include "cekirdek/kare_dongusu.hpp"
#include "cekirdek/karo.hpp"
#include "cekirdek/kesif.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pake.hpp"
#include "cekirdek/sinyal.hpp"
#include "defter/defter.hpp"
#include "defter/yerel.hpp"
#include "hesap/hesap.hpp"
#include "hesap/kisisel.hpp"
#include "host/ayarlar.hpp"
#include "pano/sistem_panosu.hpp"
#include "temel/kodlama_metin.hpp"
#include "veri_klasoru.hpp"

namespace {

using namespace cekirdek;
namespace fs = std::filesystem;

// Both globals are set at the top of main before anything is written, and yaz reads them on each
// call.
fs::path kok;
std::vector<std::string> secilen;  // empty: every target

// The file name comes from the target and the number alone, so two calls with the same pair leave
// just the later bytes. The filter sits here and not in main, so seeds of targets that weren't
// named are still built and then dropped. A rerun replaces files of the same number but doesn't
// remove others in the folder.
void yaz(const std::string& hedef, int no, std::span<const std::uint8_t> veri) {
  if (!secilen.empty() && std::find(secilen.begin(), secilen.end(), hedef) == secilen.end()) return;
  const auto klasor = kok / hedef;
  fs::create_directories(klasor);
  std::ofstream(klasor / ("tohum-" + std::to_string(no)), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(veri.data()), static_cast<std::streamsize>(veri.size()));
}
// Passes the characters on as bytes, with no terminator added. A plain literal turned into a
// string_view ends at its first NUL, which is why seeds that start with a zero byte are built with
// std::string(1, '\0').
void yaz(const std::string& hedef, int no, std::string_view metin) {
  yaz(hedef, no, std::span(reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size()));
}
// The file holds the encoding and nothing in front of it, so a target whose input begins with a
// selector byte needs its seed put together by hand and written with yaz.
template <class T>
void kayit(const std::string& hedef, int no, const T& d) {
  yaz(hedef, no, ikili::kodla(d));
}

// 32 consecutive values starting at b, wrapping past 255: dizi(3) holds 3 to 34. Different starts
// give different, repeatable keys.
std::array<std::uint8_t, 32> dizi(std::uint8_t b) {
  std::array<std::uint8_t, 32> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(b + i);
  return a;
}

// A picture with a flat area, a few colours, a gradient and noise, so that the tile
// writer uses every kind of tile.
std::vector<std::uint32_t> resim(std::uint32_t w, std::uint32_t h) {
  // One value per pixel, row by row, so pixel (x, y) is at y * w + x. The width is widened to
  // size_t first so that the product isn't computed in 32 bits.
  std::vector<std::uint32_t> p(std::size_t{w} * h);
  // The noise restarts from this value on each call, so two pictures of the same size are
  // identical.
  std::uint32_t r = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t& v = p[std::size_t{y} * w + x];
      // The kind of content depends on x alone, in bands 64 pixels wide. A picture 64 wide is all
      // flat, one 130 wide reaches two columns of the gradient, and noise needs a width above 192.
      if (x < 64) {
        v = 0x336699;
      } else if (x < 128) {
        // Squares of 8 by 8 pixels: at y = 0, x = 64 gives 8, even and black, and x = 72 gives 9,
        // odd and white.
        v = ((x / 8 + y / 8) % 2) ? 0xFFFFFF : 0x000000;
      } else if (x < 192) {
        v = (x * 3) << 16 | (y * 2) << 8 | ((x + y) & 0xFF);
      } else {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on. Its lowest bits
        // repeat after short periods, so the low 8 are shifted away before the colour is taken.
        r = r * 1103515245 + 12345;
        v = (r >> 8) & 0xFFFFFF;
      }
    }
  }
  return p;
}

// Builds an update that carries the whole picture: each tile is added, whatever is in kopyalar.
karo::KaroGuncelleme guncelleme(std::uint32_t w, std::uint32_t h, std::vector<karo::Kopya> kopyalar) {
  const auto p = resim(w, h);
  auto g = karo::GuncellemeYazici::yeni(w, h, std::move(kopyalar));
  // The test is on the tile's first row, so a tile that only partly fits is still added: a height
  // of KARO + 1 gives ty = 0 and 1. The columns work the same way.
  for (std::uint32_t ty = 0; ty * karo::KARO < h; ++ty) {
    for (std::uint32_t tx = 0; tx * karo::KARO < w; ++tx) {
      // tx and ty count tiles, not pixels.
      g.karo_ekle(p, static_cast<std::uint16_t>(tx), static_cast<std::uint16_t>(ty));
    }
  }
  // bitir is called on an rvalue, which uses the writer up; g must not be touched after this.
  return std::move(g).bitir();
}

// A test picture with four bytes per pixel and no padding between rows. kayma shifts only the
// first byte of each pixel, so frames made with different values differ a little, like a moving
// screen.
yakalama::Ekran ekran(std::uint32_t w, std::uint32_t h, std::uint32_t kayma) {
  yakalama::Ekran e;
  e.genislik = w;
  e.yukseklik = h;
  e.veri.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* b = &e.veri[(std::size_t{y} * w + x) * 4];
      // The cast wraps modulo 256: with kayma = 4, x = 62 gives 252 and x = 63 gives 0.
      b[0] = static_cast<std::uint8_t>(x * 4 + kayma);
      b[1] = static_cast<std::uint8_t>(y * 4);
      b[2] = static_cast<std::uint8_t>((x ^ y) * 8);
      b[3] = 0xFF;
    }
  }
  return e;
}

// A stream half that keeps what is written, for the file data stream's sender.
struct YaziciAkis {
  // Bytes put here before the sender starts stay in front of the stream; the file data seeds place
  // their selector byte that way.
  Baytlar veri;
  // Copies the bytes before it completes, so the caller may reuse its buffer. It never waits and
  // never reports an error.
  boost::asio::awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t> b) {
    veri.insert(veri.end(), b.begin(), b.end());
    co_return Sonuc<void>{};
  }
};

// Reads in binary so that protected files come back byte for byte. A file that can't be opened
// gives an empty string, not an error.
std::string dosya_metni(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One CSV cell as a spreadsheet program writes it: quoted when it holds the
// separator, a quote or a line break.
std::string csv_hucre(std::string_view h, char ayirici) {
  // Only the separator in use forces quotes: "Sunucu; eski" is quoted in the semicolon file and
  // stays bare in the comma file.
  if (h.find_first_of(std::string{ayirici, '"', '\n', '\r'}) == std::string_view::npos) return std::string(h);
  std::string s = "\"";
  // A quote inside the cell is doubled, so a"b becomes "a""b". Going byte by byte doesn't harm
  // UTF-8 text, since no byte of a multi-byte character equals an ASCII quote.
  for (const char c : h) s += c == '"' ? std::string("\"\"") : std::string(1, c);
  return s + "\"";
}

// Appends n as three bytes, highest first: 300 is 0x00012C and gives 00 01 2C. n must be below
// 2^24, as higher bits are dropped.
void uc_bayt_ekle(Baytlar& c, std::size_t n) {
  c.push_back(static_cast<std::uint8_t>(n >> 16));
  c.push_back(static_cast<std::uint8_t>(n >> 8));
  c.push_back(static_cast<std::uint8_t>(n));
}

}  // namespace

// Runs the blocks one after another, whichever targets are named. It returns 2 without a folder
// argument and 1 when an encoder or a writer of the data folder fails; seeds written before that
// stay on disk.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "kullanım: pv_tohum_uret <klasör> [hedef...]\n");
    return 2;
  }
  kok = argv[1];
  // With only the folder given, this range is empty and the filter in yaz lets each target
  // through.
  secilen.assign(argv + 2, argv + argc);
  using K = mesaj::Kontrol;

  // ------------------------------------------------------------ compact records
  const std::vector<K> kontroller = {
      K::Merhaba{123456789, "Ofis Bilgisayarı", dizi(1), "tr", false, true},
      K::PakeMesajlari{{Baytlar(33, 0x53), Baytlar(33, 0x54)}},
      K::Karar{true, std::nullopt, true, true, false},
      K::Pano{pano::PanoIcerik{pano::PanoIcerik::Metin{"kopyalanan metin ✓"}}},
      K::Teklif{dosya::DosyaTeklifi{7, 99, 2, 1000, "klasör/dosya.txt", 1000, 1700000000, false, true, "Masaüstü"}},
      K::Dizin{"/home", {dosya::DizinOgesi{"a.txt", false, 12, 1}, dosya::DizinOgesi{"b", true, 0, 2}}, std::nullopt},
      K::Ekranlar{{yakalama::EkranBilgisi{"Ekran 1", 0, 0, 1920, 1080, true},
                   yakalama::EkranBilgisi{"Ekran 2", -1280, 0, 1280, 1024, false}},
                  0},
      K::UzakBagImza{Baytlar(64, 7), std::nullopt},
  };
  // The position in the list becomes the file number. Entries 0 and 1 are used again for the hello
  // frames below, so the Merhaba and PakeMesajlari records must stay first.
  for (std::size_t i = 0; i < kontroller.size(); ++i) kayit("kontrol", static_cast<int>(i), kontroller[i]);

  kayit("kare_basligi", 0, mesaj::KareBasligi{1, 1700000000000000, 1920, 1080, true});
  // 4000000000 is above the signed 32-bit maximum of 2147483647 but still fits an unsigned 32-bit
  // field.
  kayit("kare_basligi", 1, mesaj::KareBasligi{4000000000u, 0, 64, 64, false});

  kayit("dosya_veri", 0, dosya::DosyaVeri{7, 0});
  // Both numbers need more than 32 bits, unlike those of the seed before.
  kayit("dosya_veri", 1, dosya::DosyaVeri{1ull << 40, 123456789012});

  using S = sinyal::Sinyal;
  const std::vector<S> sinyaller = {
      S::Kayit{dizi(3), Baytlar(64, 9), "ofis", "0.1.0"},
      S::Kayitli{123456789, 7071},
      S::Gelen{0x0102030405060708},
      S::Bul{987654321},
      S::Bulundu{42, dizi(5), "ev", 7071},
      S::Yok{"Bu numara çevrimdışı."},
      S::Durum{{1, 2, 300000000}},
      S::Durumlar{{true, false, true}},
  };
  for (std::size_t i = 0; i < sinyaller.size(); ++i) kayit("sinyal", static_cast<int>(i), sinyaller[i]);

  // ------------------------------------------------------------ input events
  {
    using G = mesaj::Girdi;
    // The first sequence presses and releases the same button twice at one position, the second
    // nests one key inside another, and the third ends with buttons 1 and 2 still down.
    const std::vector<std::vector<G>> diziler = {
        {G::FareKonum{100, 200}, G::FareTus{0, true}, G::FareTus{0, false}, G::FareTus{0, true},
         G::FareTus{0, false}, G::FareKonum{65535, 65535}},
        {G::Tus{0x1D, false, true}, G::Tus{0x2E, false, true}, G::Tus{0x2E, false, false}, G::Tus{0x1D, false, false},
         G::Tus{0x48, true, true}, G::Karakter{U'ş'}, G::Karakter{U'😀'}},
        {G::FareTus{1, true}, G::FareKonum{30000, 100}, G::Teker{-120, 240}, G::Teker{1, -1}, G::FareTus{2, true}},
    };
    for (std::size_t i = 0; i < diziler.size(); ++i) {
      // The braces make one byte holding the index, not i bytes. The events follow it back to
      // back, with no count or length between them.
      Baytlar b{static_cast<std::uint8_t>(i)};
      for (const auto& g : diziler[i]) ikili::kodla_ekle(b, g);
      yaz("girdi", static_cast<int>(i), b);
    }
  }

  // ------------------------------------------------------------ hello frame
  {
    // Appends one frame: the length prefix for the body, then the body itself. Several calls on
    // the same buffer give a stream of frames.
    const auto cerceve_ekle = [](Baytlar& c, const Baytlar& govde) {
      const auto on = cerceve::uzunluk_onu(govde.size());
      c.insert(c.end(), on.begin(), on.end());
      c.insert(c.end(), govde.begin(), govde.end());
    };
    Baytlar govde = ikili::kodla(K(kontroller[0]));
    // Goes into the same body as the hello record, before framing, so that one length prefix
    // covers both.
    ikili::kodla_ekle(govde, cerceve::MerhabaEki{mesaj::protokol_surumu});
    Baytlar c;
    cerceve_ekle(c, govde);
    yaz("merhaba", 0, c);
    // c still holds the first frame, so seed 1 is seed 0 followed by two more frames.
    cerceve_ekle(c, ikili::kodla(K(kontroller[1])));
    cerceve_ekle(c, ikili::kodla(K(K::KareAlindi{5})));
    yaz("merhaba", 1, c);
    // A version-1 peer sends no version.
    Baytlar eski;
    cerceve_ekle(eski, ikili::kodla(K(kontroller[0])));
    yaz("merhaba", 2, eski);
  }

  // ------------------------------------------------------------ tile updates
  {
    kayit("tuval", 0, guncelleme(200, 70, {}));
    // The target reads up to two updates from one input, so they are simply joined. Equal sizes
    // here keep the canvas as it is for the second update, which also carries a copy rectangle.
    Baytlar iki = ikili::kodla(guncelleme(130, 64, {}));
    ikili::kodla_ekle(iki, guncelleme(130, 64, {karo::Kopya{0, 8, 130, 56, 0, 0}}));
    yaz("tuval", 1, iki);
    // The second update has another size, 100 by 40 after 64 by 64, so the canvas has to change
    // its dimensions between the two.
    Baytlar boyut = ikili::kodla(guncelleme(64, 64, {}));
    ikili::kodla_ekle(boyut, guncelleme(100, 40, {}));
    yaz("tuval", 2, boyut);
  }

  // ------------------------------------------------------------ H.264
  {
    kodlama::Kodlayici k;
    Baytlar seri;
    // One encoder serves all three frames. The last argument is true for the first frame only, and
    // i * 2 shifts the picture slightly each time.
    for (std::uint32_t i = 0; i < 3; ++i) {
      auto kare = k.kodla(ekran(64, 48, i * 2), 200, 10, i == 0);
      if (!kare) {
        std::fprintf(stderr, "h264: %s\n", kare.error().mesaj.c_str());
        return 1;
      }
      // The length goes in front of its frame because frames are joined in one buffer and nothing
      // else marks where one ends.
      uc_bayt_ekle(seri, kare->veri.size());
      seri.insert(seri.end(), kare->veri.begin(), kare->veri.end());
      // Written inside the loop while seri holds just the first frame; seed 1 after the loop has
      // all three.
      if (i == 0) yaz("h264", 0, seri);
    }
    yaz("h264", 1, seri);

    // The same frames as datagrams.
    auto d = oturum::datagram_karesi(mesaj::KareBasligi{1, 1700000000000000, 64, 48, true},
                                     std::span(seri).subspan(0, std::min<std::size_t>(seri.size(), 200)));
    // Without a result the seed is left out and the run goes on, unlike a failed encode above. The
    // payload is the start of seri, so it includes the three-byte length.
    if (d) yaz("datagram", 0, *d);
    auto d2 = oturum::datagram_karesi(mesaj::KareBasligi{2, 1, 64, 48, false}, Baytlar{});
    if (d2) yaz("datagram", 1, *d2);
  }

  // ------------------------------------------------------------ SPAKE2
  {
    // A fixed seed makes both messages the same on each run.
    const pake::Tohum t{7};
    const auto m1 = pake::Spake2::tohumdan("123456", t).mesaj();
    const auto m2 = pake::Spake2::tohumdan("parola", t).mesaj();
    // Braces give a single byte of value 1, where parentheses would give one zero byte. In both
    // seeds this first byte equals the number of messages after it.
    Baytlar bir{1};
    bir.insert(bir.end(), m1.begin(), m1.end());
    yaz("pake", 0, bir);
    Baytlar iki{2};
    iki.insert(iki.end(), m1.begin(), m1.end());
    iki.insert(iki.end(), m2.begin(), m2.end());
    yaz("pake", 1, iki);
  }

  // ------------------------------------------------------------ discovery and relay
  yaz("kesif", 0, kesif::yanit(123456789, 7070, "Ofis; Bilgisayarı"));
  // The edge case of the reply: the highest port number and an empty name.
  yaz("kesif", 1, kesif::yanit(1, 65535, ""));
  yaz("kesif", 2, "PVRD?@ofis");
  {
    // Eight different bytes, so the byte order is visible in the written seed.
    const std::uint64_t b = 0x0102030405060708;
    yaz("aktarici", 0, sinyal::pvrl(sinyal::Rol::host, b));
    yaz("aktarici", 1, sinyal::pvrk(b));
    yaz("aktarici", 2, sinyal::pvka(b, sinyal::Adres(boost::asio::ip::make_address("192.0.2.7"), 40000)));
    yaz("aktarici", 3, sinyal::pvka(b, sinyal::Adres(boost::asio::ip::make_address("2001:db8::1"), 7072)));
    yaz("aktarici", 4, sinyal::pvdp(b, sinyal::DelikTuru::yokla));
  }

  // ------------------------------------------------------------ files of the data folder
  {
    using namespace pelovard::host::ayarlar;
    yaz("ayarlar_json", 0, metne(Ayarlar{}));
    Ayarlar a;
    a.sifre_uzunlugu = 12;
    a.sifre_omru_dk = 0;
    a.onay = true;
    a.yerel_ag = false;
    yaz("ayarlar_json", 1, metne(a));
    nlohmann::json j;
    // 64 hex digits, the text form of 32 bytes.
    j["ofis"] = std::string(64, 'a');
    j["192.0.2.7:7070"] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    yaz("sabitler_json", 0, j.dump(2));
    // The target copies one input into both the key file and the name file. This seed is meant for
    // the name, with blanks and a line break around it, while seed 0 is meant for the keys.
    yaz("sabitler_json", 1, "  Ofis Bilgisayarı \n");

    // The account record as the client stores it, token protected and plain.
    pv_fuzz::veri_klasoru_kur();
    const std::string belge =
        R"({"firmaId":"f1","firma":"Firma","kullanici":{"ad":"Ayşe","eposta":"a@b.c"},"cihaz":"00ff"})";
    const auto hesap_yolu = pv_fuzz::veri_kok() / "PeloVard" / "hesap.json";
    // Hides the function of the same name inside this block and reads the account file afresh on
    // each call.
    const auto dosya_metni = [&] {
      std::ifstream f(hesap_yolu, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(f), {});
    };
    if (!pelovard::hesap::kaydet({"jeton-123", belge, "aW16YQ=="})) return 1;
    // Has to be read before the next kaydet, which stores the second record in the same place.
    yaz("hesap_json", 0, dosya_metni());
    if (!pelovard::hesap::kaydet({std::nullopt, R"(["f2","Firma 2",null,"ab"])", ""})) return 1;
    yaz("hesap_json", 1, dosya_metni());

    // Tickets of each kind for the fuzz target's viewer, host and clock (bilet_json.cpp).
    const auto acik = [](std::uint8_t t) {
      // Only the first byte of the private key is t and the other 31 are zero, so the same number
      // gives the same public key each time.
      return pelovard::kodlama::hex_yaz(kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{t}).acik());
    };
    // ordered_json keeps the fields in the order they are added; the plain json type would sort
    // them by name.
    nlohmann::ordered_json b = {{"tur", "bilet"},
                                {"firmaId", "firma-1"},
                                {"firma", "Deneme A.Ş."},
                                {"kullanici", {{"ad", "Ayşe"}, {"eposta", "a@b.c"}}},
                                {"bakan", acik(1)},
                                {"hedef", 123456789},
                                {"verildi", "2024-03-01T12:30:35Z"},
                                {"gecerli", "2024-03-01T12:35:35.250Z"}};
    yaz("bilet_json", 0, std::string(1, '\0') + b.dump());
    // b is changed in place, so later tickets keep the fields added earlier: the kisisel2 one
    // still has hizli, izin and sor.
    b["tur"] = "hizli";
    b["hizli"] = "hizli-1";
    b["izin"] = "tam";
    b["sor"] = true;
    yaz("bilet_json", 1, std::string(1, '\1') + b.dump());
    b["tur"] = "kisisel2";
    b["paylasimId"] = "p-9";
    b["paylasan"] = "Mehmet";
    b["hedefAcik"] = acik(2);
    yaz("bilet_json", 2, std::string(1, '\2') + b.dump());
    // The same as an array of the values in declaration order.
    nlohmann::ordered_json dizi = nlohmann::ordered_json::array();
    // The order comes from this list, not from b, where izin was added before paylasimId. By now b
    // has all fourteen keys; a name it lacked would silently become null.
    for (const char* k : {"tur", "firmaId", "firma", "kullanici", "bakan", "hedef", "verildi", "gecerli", "hizli",
                          "paylasimId", "paylasan", "izin", "sor", "hedefAcik"}) {
      dizi.push_back(b[k]);
    }
    yaz("bilet_json", 3, std::string(1, '\2') + dizi.dump());
  }

  // ------------------------------------------------------------ address book
  {
    using namespace pelovard::defter;
    // Puts the selector byte in front, including a zero one. It isn't the file number: seeds 0, 1
    // and 2 all carry selector 0.
    const auto onlu = [](int no, const std::string& metin) { return std::string(1, static_cast<char>(no)) + metin; };
    // The values hold a semicolon, quotes, a line break and non-ASCII letters, which the JSON and
    // CSV writers must escape or quote. k2 is the opposite case, with its optional fields empty.
    const KayitIcerik k{Tur::Rdp,     "Sunucu; eski", "10.0.0.5", 3389, "yönetici", {"Sunucu", "Kritik"},
                        "gizli-şifre", "Depo \"A\"\nikinci satır"};
    const KayitIcerik k2{Tur::Vard, "Kasa 1", "123 456 789", std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt};
    const Ozel ozel{true, std::vector<std::string>{"a@b.c", "d@e.f"},
                    "c2FsdHNhbHRzYWx0c2FsdA==", pelovard::defter::kasa::yeni_kdf, "d3JhcHBlZA=="};
    const HamKasa hk{"c2FsdHNhbHRzYWx0c2FsdA==", pelovard::defter::kasa::yeni_kdf, "d3JhcHBlZA==", 3, "bWV0YQ=="};
    const HamGrup hg{"g-1", "Z3J1cA==", 2, ozel};
    const HamKayit hy{"k-1", "g-1", "a2F5aXQ="};
    yaz("defter_json", 0, onlu(0, metne(k)));
    yaz("defter_json", 1, onlu(0, metne(k2)));
    {
      // The same entry as an array of its values in declaration order.
      auto j = nlohmann::ordered_json::parse(metne(k));
      // The array follows the order in which metne wrote the fields, which holds only because j
      // was parsed as ordered_json.
      nlohmann::ordered_json d = nlohmann::ordered_json::array();
      for (const auto& [ad, deger] : j.items()) d.push_back(deger);
      yaz("defter_json", 2, onlu(0, d.dump()));
    }
    yaz("defter_json", 3, onlu(1, metne(GrupIcerik{"Merkez Şube"})));
    yaz("defter_json", 4, onlu(2, metne(Meta{varsayilan_etiketler()})));
    yaz("defter_json", 5, onlu(3, metne(Etiket{"Kritik", Renk::Kirmizi})));
    yaz("defter_json", 6, onlu(4, metne(ozel)));
    yaz("defter_json", 7, onlu(5, metne(hk)));
    yaz("defter_json", 8, onlu(6, metne(hg)));
    yaz("defter_json", 9, onlu(7, metne(hy)));
    // One group has the private part and the other has none, so both forms stand in a single
    // document.
    yaz("defter_json", 10, onlu(8, metne(Ham{hk, true, {hg, HamGrup{"g-2", "Yg==", 1, std::nullopt}}, {hy}})));
    yaz("defter_json", 11, onlu(8, metne(Ham{})));
    // The local book files as this computer writes them (protected under the data key).
    Anahtarlar a;
    a.firma = SurumluAnahtar{3, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="};
    a.gruplar["g-1"] = SurumluAnahtar{1, "Hx4dHBsaGRgXFhUUExIREA8ODQwLCgkIBwYFBAMCAQA="};
    anahtarlar_yaz("firma-1", a);
    const auto klasor = pv_fuzz::veri_kok() / "PeloVard";
    yaz("defter_json", 12, onlu(9, dosya_metni(klasor / "defter-anahtarlari.bin")));
    // The same keys as in the seed before, but as plain text and not as the stored file.
    yaz("defter_json", 13, onlu(9, metne(a)));
    if (!yerel_sifre_yaz("123 456 789", std::string("parola-1")) || !yerel_sifre_yaz("Ofis-PC.local", std::string("ş")))
      return 1;
    yaz("defter_json", 14, onlu(11, dosya_metni(klasor / "kayitli-sifreler.bin")));
    yaz("defter_json", 15, onlu(11, R"({"123456789":"parola-1","ofis-pc.local":"ş"})"));
    // An entry sealed under the key the target opens blobs with (defter_json.cpp).
    const pelovard::defter::kasa::Anahtar muhur_anahtari{7, 7, 7};
    yaz("defter_json", 16, onlu(10, pelovard::defter::kasa::kilitle(muhur_anahtari, metne(k))));
    yaz("defter_json", 17, onlu(10, pelovard::defter::kasa::kilitle(muhur_anahtari, std::string_view{})));

    // CSV files of such entries, as a spreadsheet program saves them.
    const std::vector<std::pair<std::string, KayitIcerik>> satirlar = {{"Depo", k}, {"", k2}};
    for (const char ayirici : {';', ','}) {
      // The byte order mark is a separate literal because a hex escape takes in all hex digits
      // that follow; joined to "AD", the A and D would become part of \xBF.
      std::string c = ayirici == ';' ? "\xEF\xBB\xBF" "AD;ADRES;ŞUBE;TÜR;Port;Kullanıcı;Etiketler\r\n"
                                     : "name,address,group,type,port,user,tags\n";
      for (const auto& [grup, e] : satirlar) {
        std::string etiketler;
        // Tags share one cell, as in "Sunucu | Kritik"; an entry without tags gives an empty cell.
        for (const auto& t : e.etiketler) etiketler += (etiketler.empty() ? "" : " | ") + t;
        const std::string hucreler[] = {e.ad,
                                        e.adres,
                                        grup,
                                        std::string(tur_adi(e.tur)),
                                        e.port ? std::to_string(*e.port) : "",
                                        e.kullanici.value_or(""),
                                        etiketler};
        std::string satir;
        // The separator is left out only while satir is empty, so the first cell must not be
        // empty; both names here are filled. Later empty cells keep their place: the port, user
        // and tags of k2 end the comma row as ",,,".
        for (const auto& h : hucreler) satir += (satir.empty() ? "" : std::string(1, ayirici)) + csv_hucre(h, ayirici);
        c += satir + (ayirici == ';' ? "\r\n" : "\n");
      }
      yaz("defter_csv", ayirici == ';' ? 0 : 1, c);
    }
    // Uneven rows on purpose: a row with one cell, a blank line, and a row with doubled quotes and
    // one cell more than the header.
    yaz("defter_csv", 2, "ad,numara\nKasa,123456789\nEksik\n\n\"Tırnak \"\"x\"\"\",1.2.3.4,fazla\n");
  }

  // ------------------------------------------------------------ personal identity and account link
  {
    using namespace pelovard::hesap;
    nlohmann::ordered_json j = {{"firmaId", "firma-1"},
                                {"cihaz", std::string(64, 'a')},
                                {"jeton", jeton_koru("kisisel-jeton-0123456789")},
                                {"windowsKullanici", nullptr}};
    yaz("kisisel_json", 0, j.dump());
    j["windowsKullanici"] = "OFIS\\ayse";
    j["jeton"] = "duz-jeton";
    yaz("kisisel_json", 1, j.dump());
    // Relies on the data folder set up before the account record above; the file written here is
    // read back for seed 2.
    if (!uzak_bag_ayarla({"firma-1", std::string(64, 'b'), "bag-jetonu-0123456789abcdef", "Ayşe Yılmaz",
                          kalici_parmak("kalici-sifre-1")}))
      return 1;
    yaz("kisisel_json", 2, dosya_metni(pv_fuzz::veri_kok() / "PeloVard" / "uzak-bag.json"));
  }

  // ------------------------------------------------------------ service replies about sharing
  {
    nlohmann::ordered_json b = {
        {"paylasabilir", true},
        {"yalnizFirmaIci", false},
        {"kendi", {{{"numara", 123456789}, {"ad", "Ofis"}, {"buBilgisayar", true}, {"paylasimSayisi", 2}, {"uzak", false}}}},
        {"paylasilanlar",
         {{{"paylasimId", "p-1"}, {"numara", 987654321}, {"ad", "Ev"}, {"paylasan", "Mehmet"}, {"izin", "izleme"},
           {"sor", true}, {"bitis", "2023-11-14T22:13:20Z"}}}}};
    // An even first byte makes the target read a computer list. The end time equals 1700000000
    // seconds, exactly the moment the target uses as now.
    yaz("paylasim_json", 0, std::string(1, '\0') + b.dump());
    // The first person is an object and the second an array of the same eight fields in the same
    // order, with null where a value is absent.
    nlohmann::ordered_json k = nlohmann::ordered_json::array(
        {{{"id", "k-1"}, {"eposta", "a@b.c"}, {"ad", "Ayşe"}, {"durum", "etkin"}, {"izin", "tam"}, {"sor", false},
          {"bitis", "2023-11-15T08:00:00.500+03:00"}, {"sureDk", 60}},
         {"k-2", "d@e.f", nullptr, "bekliyor", "izleme", true, nullptr, nullptr}});
    yaz("paylasim_json", 1, std::string(1, '\1') + k.dump());
  }

  // ------------------------------------------------------------ clipboard pictures and lists
  {
    using namespace pelovard::pano;
    std::vector<Baytlar> pngler;
    const std::pair<std::uint32_t, std::uint32_t> boylar[] = {{1, 1}, {16, 8}, {40, 30}};
    for (const auto& [w, h] : boylar) {
      // Drawn eight times as wide and sampled at every eighth column, so a small picture still
      // crosses the bands: at w = 40, columns 0 to 7 are flat and columns from 24 on are noise.
      const auto p = resim(w * 8, h);
      Baytlar rgba;
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint32_t v = p[std::size_t{y} * w * 8 + x * 8];
          // Alpha grows from left to right without reaching 255: at w = 40 the last column gets 39
          // * 255 / 40 = 248, and the 1 by 1 picture is fully transparent.
          rgba.insert(rgba.end(), {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(x * 255 / w)});
        }
      }
      auto png = png_kodla({w, h, rgba});
      if (!png) return 1;
      // Must come before the push_back, which moves the bytes away and raises the number used
      // here.
      yaz("png", static_cast<int>(pngler.size()), *png);
      pngler.push_back(std::move(*png));
    }
    // A zero first byte sends the rest to the target's message branch, and another value to its
    // file list branch.
    const auto onlu = [](std::uint8_t b, Baytlar v) {
      v.insert(v.begin(), b);
      return v;
    };
    yaz("pano", 0, onlu(0, ikili::kodla(pano::PanoIcerik{pano::PanoIcerik::Metin{"kopyalanan metin ✓\r\nikinci"}})));
    yaz("pano", 1, onlu(0, ikili::kodla(pano::PanoIcerik{pano::PanoIcerik::Resim{pngler[1]}})));
    // A space, non-ASCII letters, '%' and '#' have to be escaped in a URI. The "%25" is literally
    // part of the name, so its percent sign must be escaped too in order to come back unchanged.
    const Yollar yollar = {"/home/ayşe/Belgeler/rapor 1.pdf", "/tmp/yüzde%25 ve #işaret", "/"};
    const auto liste = uri_listesi(yollar);
    yaz("pano", 2, onlu(1, Baytlar(liste.begin(), liste.end())));
    std::string gnome = "copy";
    for (const auto& y : yollar) {
      const auto satir = uri_listesi({y});  // one URI and CRLF
      // The two bytes cut off are the CRLF, so the lines are joined by a bare line feed and the
      // last one has no ending.
      gnome += "\n" + satir.substr(0, satir.size() - 2);
    }
    yaz("pano", 3, onlu(1, Baytlar(gnome.begin(), gnome.end())));
  }

  // ------------------------------------------------------------ file data streams
  {
    // {offer size index, bytes an earlier attempt left}, as dosya_alici.cpp reads the first byte.
    const std::pair<std::uint8_t, std::uint8_t> durumlar[] = {{2, 0}, {3, 0}, {3, 40}, {0, 0}, {1, 0}, {2, 63}};
    const std::uint64_t boyutlar[] = {0, 1, 100, 3000};
    const auto gecici = pv_fuzz::veri_kok() / "kaynak";
    for (std::size_t i = 0; i < std::size(durumlar); ++i) {
      const auto [no, onceki] = durumlar[i];
      const auto boyut = boyutlar[no];
      // Keeps the resume point inside the file. The cases above stay below it anyway: 40 of 3000
      // and 63 of 100.
      const auto konum = std::min<std::uint64_t>(onceki, boyut);
      // The file has its full size, with 'p' standing for the part already received, so that konum
      // is a real offset into it.
      std::string icerik(static_cast<std::size_t>(konum), 'p');
      for (std::uint64_t n = konum; n < boyut; ++n) icerik += static_cast<char>('a' + n % 26);
      // The temporary stream is flushed and closed at the end of this statement, before the file
      // is opened again for sending.
      std::ofstream(gecici, std::ios::binary | std::ios::trunc) << icerik;
      YaziciAkis akis;
      // The low two bits hold the size index and the upper six the earlier byte count, so these
      // can be at most 3 and 63: {3, 40} gives 40 * 4 + 3 = 163.
      akis.veri.push_back(static_cast<std::uint8_t>(onceki << 2 | no));
      bool tamam = false;
      // A new context for each case, because one whose run has finished would need a restart
      // before it could run again.
      boost::asio::io_context io;
      boost::asio::co_spawn(
          io,
          [&]() -> boost::asio::awaitable<void> {
            // The header with the starting position goes first and the file's data after it. If
            // this write fails, tamam stays false and the program ends with 1.
            if (!co_await mesaj::yaz(akis, dosya::DosyaVeri{7, konum})) co_return;
            dosya::AcikDosya d(::open(gecici.c_str(), O_RDONLY | O_CLOEXEC));
            tamam = static_cast<bool>(co_await dosya::gonder(akis, std::move(d), konum, boyut, nullptr));
          },
          boost::asio::detached);
      // Returns once the coroutine has finished, so the locals it captured by reference outlive it
      // and tamam has its final value.
      io.run();
      if (!tamam) return 1;
      yaz("dosya_alici", static_cast<int>(i), akis.veri);
    }
  }
  return 0;
}
