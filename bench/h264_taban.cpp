// Our H.264 paths against the library beneath them, on the same pictures: pictures
// recorded from the shared screen workloads (scroll: a terminal printing without
// pause; video: a moving test picture) on a private 1920×1080 Xvfb through our X11
// capturer, 30 pictures 33 ms apart, else a synthetic scrolling page.
//
//   kod_taban   OpenH264 alone encoding the I420 form of the pictures with the settings
//               our encoder gives it (kodlayici_parametreleri, 3000 kbit/s, 30/s);
//   host        our host's path from a grabbed BGRA picture: Kodlayici::kodla (the
//               conversion to I420 and the encoder through our wrapper);
//   coz_taban   OpenH264 alone decoding the stream kod_taban made;
//   izleyici    our viewer's path on that stream: the display pump (Cozucu::coz:
//               decoding and the conversion to 0x00RRGGBB), the window's picture
//               event, its redraw at
//               1280×760 (comparison with the picture before, scaling to fit,
//               composition) and the changed rectangles copied into a surface of the
//               window's format (what the presenter hands the X server);
//   and the viewer's parts on their own: cozucu (Cozucu::coz), pencere (event and
//   redraw), yuzey (the copy into the surface).
// Processor time of the whole process per picture (the scaler has threads of its own),
// the rows taking turns repetition by repetition; ratios per repetition, medians with
// the smallest and largest. Targets: host ≤ 1.2× kod_taban, izleyici ≤ 1.2× coz_taban.
//
//   scripts/bench.sh h264_taban      PV_BENCH_TEKRAR=7 (default), PV_BENCH_GERCEK=0
//                                    uses the synthetic page only
#include <time.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <libyuv/convert.h>

#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/kodlama.hpp"
#include "cekirdek/kodlayici_ayari.hpp"
#include "gercek_kare.hpp"
#include "makine.hpp"
#include "pencere/goruntuleyici.hpp"

namespace {

using cekirdek::Baytlar;
using cekirdek::yakalama::Ekran;
namespace kodlama = cekirdek::kodlama;
namespace pg = pelovard::goruntuleyici;

constexpr std::uint32_t KBIT = 3000;
constexpr std::uint8_t FPS = 30;
constexpr std::size_t PW = 1280, PH = 760;

std::size_t ortam_sayi(const char* ad, std::size_t varsayilan, std::size_t en_az) {
  const char* e = std::getenv(ad);
  if (e == nullptr || *e == '\0') return varsayilan;
  return std::max<std::size_t>(std::strtoul(e, nullptr, 10), en_az);
}

const std::size_t TEKRAR = ortam_sayi("PV_BENCH_TEKRAR", 7, 1);

struct Icerik {
  std::string ad;
  std::vector<Ekran> bgra;
  std::vector<Baytlar> i420;  // the same pictures as the encoder converts them
  std::uint32_t g = 0, y = 0;
};

// A page of dark glyph blocks on white scrolled by 13 rows (one terminal line) per picture.
std::vector<Ekran> sentetik_sayfa(std::size_t adet) {
  constexpr std::uint32_t G = 1920, Y = 1080, SATIR = 13;
  const std::uint32_t sayfa_y = Y + static_cast<std::uint32_t>(adet) * SATIR;
  std::vector<std::uint8_t> sayfa(std::size_t{G} * sayfa_y * 4, 255);
  std::mt19937 r(7);
  for (std::uint32_t satir = 0; satir + SATIR <= sayfa_y; satir += SATIR)
    for (std::uint32_t x = 0; x + 6 <= 1200; x += 6) {
      if (r() % 3 == 0) continue;
      const std::uint32_t desen = static_cast<std::uint32_t>(r());
      for (std::uint32_t yy = 2; yy < 11; ++yy)
        for (std::uint32_t xx = 0; xx < 5; ++xx)
          if ((desen >> ((yy * 5 + xx) % 32)) & 1) {
            auto* p = &sayfa[((std::size_t{satir} + yy) * G + x + xx) * 4];
            p[0] = p[1] = p[2] = 0;
          }
    }
  std::vector<Ekran> v;
  for (std::size_t n = 0; n < adet; ++n) {
    const auto bas = sayfa.begin() + static_cast<std::ptrdiff_t>(n * SATIR * G * 4);
    v.push_back(Ekran{Baytlar(bas, bas + static_cast<std::ptrdiff_t>(std::size_t{G} * Y * 4)), G, Y});
  }
  return v;
}

void hazirla(Icerik& c) {
  c.g = c.bgra.front().genislik;
  c.y = c.bgra.front().yukseklik;
  for (const auto& e : c.bgra) {
    Baytlar b;
    kodlama::i420_yap(e.veri.data(), std::size_t{c.g} * 4, c.g, c.y, b);
    c.i420.push_back(std::move(b));
  }
}

// ------------------------------------------------------------------ the rows

struct KodSilici {
  void operator()(ISVCEncoder* k) const {
    k->Uninitialize();
    WelsDestroySVCEncoder(k);
  }
};
struct CozSilici {
  void operator()(ISVCDecoder* c) const {
    c->Uninitialize();
    WelsDestroyDecoder(c);
  }
};

// A row: `kur` sets up (outside the timing, picture 0 included), `bir(i)` handles picture i.
struct Satir {
  std::string ad;
  std::function<std::string()> kur;
  std::function<std::string(std::size_t)> bir;
  std::vector<double> ms;  // processor ms per picture, one per repetition
  std::string hata;
};

void olc(Satir& s, std::size_t adet) {
  if (!s.hata.empty()) return;
  if (auto h = s.kur(); !h.empty()) {
    s.hata = h;
    return;
  }
  const double c0 = gercek_kare::islemci_sn();
  for (std::size_t i = 1; i < adet; ++i)
    if (auto h = s.bir(i); !h.empty()) {
      s.hata = h;
      return;
    }
  s.ms.push_back((gercek_kare::islemci_sn() - c0) * 1000 / static_cast<double>(adet - 1));
}

struct Ozet {
  double orta = 0, en_az = 0, en_cok = 0;
};

Ozet ozet(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

std::string yaz(const Ozet& o) {
  char b[96];
  std::snprintf(b, sizeof b, "%.2f (%.2f–%.2f)", o.orta, o.en_az, o.en_cok);
  return b;
}

void oran(const char* ad, const Satir& pay, const Satir& payda) {
  std::vector<double> v;
  for (std::size_t i = 0; i < pay.ms.size() && i < payda.ms.size(); ++i)
    if (payda.ms[i] > 0) v.push_back(pay.ms[i] / payda.ms[i]);
  if (!v.empty()) std::printf("  %-42s %s\n", ad, yaz(ozet(v)).c_str());
}

void calistir(Icerik& c) {
  hazirla(c);
  const std::size_t adet = c.bgra.size();
  const std::size_t y_boy = std::size_t{c.g} * c.y, uv_boy = y_boy / 4;

  // The library's own stream of these pictures: what both decoders are given.
  std::vector<Baytlar> akis(adet);
  std::unique_ptr<ISVCEncoder, KodSilici> kod;
  SSourcePicture kaynak{};
  SFrameBSInfo bilgi{};
  const auto kodla = [&](std::size_t i) {
    kaynak.iColorFormat = videoFormatI420;
    kaynak.iPicWidth = static_cast<int>(c.g);
    kaynak.iPicHeight = static_cast<int>(c.y);
    kaynak.iStride[0] = static_cast<int>(c.g);
    kaynak.iStride[1] = kaynak.iStride[2] = static_cast<int>(c.g / 2);
    kaynak.pData[0] = c.i420[i].data();
    kaynak.pData[1] = kaynak.pData[0] + y_boy;
    kaynak.pData[2] = kaynak.pData[1] + uv_boy;
    if (kod->EncodeFrame(&kaynak, &bilgi) != cmResultSuccess) return false;
    akis[i].clear();
    if (bilgi.eFrameType != videoFrameTypeSkip && bilgi.eFrameType != videoFrameTypeInvalid)
      for (int l = 0; l < bilgi.iLayerNum; ++l) {
        const SLayerBSInfo& k = bilgi.sLayerInfo[l];
        std::size_t boy = 0;
        for (int n = 0; n < k.iNalCount; ++n) boy += static_cast<std::size_t>(k.pNalLengthInByte[n]);
        akis[i].insert(akis[i].end(), k.pBsBuf, k.pBsBuf + boy);
      }
    return true;
  };
  Satir kod_taban{"kod_taban",
                  [&]() -> std::string {
                    ISVCEncoder* ham = nullptr;
                    if (WelsCreateSVCEncoder(&ham) != 0 || ham == nullptr) return "WelsCreateSVCEncoder";
                    kod.reset(ham);
                    int iz = WELS_LOG_QUIET;
                    kod->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
                    SEncParamExt p;
                    std::memset(&p, 0, sizeof p);
                    kod->GetDefaultParams(&p);
                    kodlama::kodlayici_parametreleri(p, c.g, c.y, KBIT * 1000, FPS);
                    if (kod->InitializeExt(&p) != cmResultSuccess) return "InitializeExt";
                    int bicim = videoFormatI420;
                    kod->SetOption(ENCODER_OPTION_DATAFORMAT, &bicim);
                    return kodla(0) ? "" : "EncodeFrame";
                  },
                  [&](std::size_t i) -> std::string { return kodla(i) ? "" : "EncodeFrame"; }};

  std::optional<kodlama::Kodlayici> kodlayici;
  Satir host{"host",
             [&]() -> std::string {
               kodlayici.emplace();
               auto s = kodlayici->kodla(c.bgra[0], KBIT, FPS, true);
               return s ? "" : s.error().mesaj;
             },
             [&](std::size_t i) -> std::string {
               auto s = kodlayici->kodla(c.bgra[i], KBIT, FPS, false);
               return s ? "" : s.error().mesaj;
             }};

  std::unique_ptr<ISVCDecoder, CozSilici> coz;
  const auto yalin_coz = [&](std::size_t i) {
    if (akis[i].empty()) return true;
    unsigned char* hedef[3] = {};
    SBufferInfo b{};
    return coz->DecodeFrameNoDelay(akis[i].data(), static_cast<int>(akis[i].size()), hedef, &b) == dsErrorFree;
  };
  Satir coz_taban{"coz_taban",
                  [&]() -> std::string {
                    ISVCDecoder* ham = nullptr;
                    if (WelsCreateDecoder(&ham) != 0 || ham == nullptr) return "WelsCreateDecoder";
                    coz.reset(ham);
                    int iz = WELS_LOG_QUIET;
                    coz->SetOption(DECODER_OPTION_TRACE_LEVEL, &iz);
                    SDecodingParam p{};
                    p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
                    if (coz->Initialize(&p) != 0) return "Initialize";
                    return yalin_coz(0) ? "" : "DecodeFrameNoDelay";
                  },
                  [&](std::size_t i) -> std::string { return yalin_coz(i) ? "" : "DecodeFrameNoDelay"; }};

  // The viewer: decoder, window and surface, each part also on its own.
  std::optional<kodlama::Cozucu> cozucu;
  std::unique_ptr<pelovard::pencere::Goruntuleyici> pencere;
  SDL_Surface* yuzey = SDL_CreateRGBSurfaceWithFormat(0, PW, PH, 32, SDL_PIXELFORMAT_RGB888);
  std::vector<cekirdek::oturum::GoruntuOlayi> cozulmus(adet);  // the decoded pictures, for the parts
  std::vector<std::optional<pelovard::pencere::Cizim>> cizimlar(adet);
  const auto yeni_pencere = [&] {
    pencere = std::make_unique<pelovard::pencere::Goruntuleyici>("127.0.0.1", "tr", pelovard::pencere::Cikislar{},
                                                                 nullptr, pelovard::pencere::Saat::now());
    pencere->pencere_var(true);
    pencere->baglandi(123456789, "Ofis", "tr", false);
  };
  const auto cozucu_bir = [&](std::size_t i, std::optional<cekirdek::oturum::GoruntuOlayi>& cikan) -> std::string {
    if (akis[i].empty()) return {};
    auto r = cozucu->coz(akis[i]);
    if (!r) return r.error().mesaj;
    if (*r) cikan.emplace(cekirdek::oturum::GoruntuOlayi{std::move((*r)->pikseller), 0, 0, (*r)->genislik, (*r)->yukseklik});
    return {};
  };
  const auto yukle = [&](const pelovard::pencere::Cizim& cz) {
    for (const auto& a : cz.degisen)
      for (std::size_t r = 0; r < static_cast<std::size_t>(a.boy); ++r) {
        const std::size_t sat = static_cast<std::size_t>(a.y) + r, x = static_cast<std::size_t>(a.x);
        std::memcpy(static_cast<unsigned char*>(yuzey->pixels) + sat * static_cast<std::size_t>(yuzey->pitch) + x * 4,
                    cz.piksel.data() + sat * cz.genislik + x, static_cast<std::size_t>(a.en) * 4);
      }
  };
  const auto cozucu_kur = [&]() -> std::string {
    auto y = kodlama::Cozucu::yeni();
    if (!y) return y.error().mesaj;
    cozucu.emplace(std::move(*y));
    return {};
  };
  // The viewer's way as the session runs it: the display pump (reordering, decoding,
  // offering the picture) handing each picture to the window, which redraws at once.
  std::optional<cekirdek::oturum::GoruntuPompasi> pompa;
  std::uint32_t sira = 0;
  const auto pompala = [&](std::size_t i) -> std::string {
    if (akis[i].empty()) return {};  // a skipped picture is never sent
    const auto simdi = std::chrono::steady_clock::now();
    ++sira;
    pompa->ekle({{sira, 1'000'000 + i * 33'333, static_cast<std::uint16_t>(c.g), static_cast<std::uint16_t>(c.y),
                  i == 0},
                 akis[i], false, false},
                simdi);
    bool gosterildi = false;
    pompa->isle(std::chrono::milliseconds(300), simdi, [&](cekirdek::oturum::GoruntuOlayi o) {
      pencere->kare(std::move(o));
      gosterildi = true;
      return true;
    });
    if (gosterildi)
      if (auto cz = pencere->ciz(PW, PH)) yukle(*cz);
    return {};
  };
  Satir izleyici{"izleyici",
                 [&]() -> std::string {
                   auto y = kodlama::Cozucu::yeni();
                   if (!y) return y.error().mesaj;
                   pompa.emplace(std::move(*y), cekirdek::mesaj::protokol_surumu);
                   sira = 0;
                   yeni_pencere();
                   return pompala(0);
                 },
                 pompala};
  Satir cozucu_satir{"cozucu",
                     [&]() -> std::string {
                       if (auto h = cozucu_kur(); !h.empty()) return h;
                       std::optional<cekirdek::oturum::GoruntuOlayi> k;
                       auto h = cozucu_bir(0, k);
                       if (k && cozulmus[0].pikseller.empty()) cozulmus[0] = *k;
                       return h;
                     },
                     [&](std::size_t i) -> std::string {
                       std::optional<cekirdek::oturum::GoruntuOlayi> k;
                       auto h = cozucu_bir(i, k);
                       if (k) {
                         if (cozulmus[i].pikseller.size() != k->pikseller.size()) cozulmus[i] = *k;
                         cozucu->geri_ver(std::move(k->pikseller));
                       }
                       return h;
                     }};
  // The window's part is fed copies of the decoded pictures made before its timing.
  std::vector<cekirdek::oturum::GoruntuOlayi> kopyalar;
  Satir pencere_satir{"pencere",
                      [&]() -> std::string {
                        yeni_pencere();
                        kopyalar = cozulmus;
                        for (std::size_t i = 0; i < adet; ++i) cizimlar[i].reset();
                        if (cozulmus[0].pikseller.empty()) return "çözülmüş resim yok";
                        pencere->kare(cozulmus[0]);
                        pencere->ciz(PW, PH);
                        return {};
                      },
                      [&](std::size_t i) -> std::string {
                        if (kopyalar[i].pikseller.empty()) return {};
                        pencere->kare(std::move(kopyalar[i]));
                        cizimlar[i] = pencere->ciz(PW, PH);
                        if (cizimlar[i]) {
                          // Kept for the surface row: the rectangles, over the last composed window.
                          cizimlar[i]->piksel = {};
                        }
                        return {};
                      }};
  std::vector<pelovard::pencere::Cizim> yuzey_isi;
  Satir yuzey_satir{"yuzey",
                    [&]() -> std::string {
                      yuzey_isi.clear();
                      for (const auto& cz : cizimlar)
                        if (cz) yuzey_isi.push_back(*cz);
                      return {};
                    },
                    [&](std::size_t i) -> std::string {
                      if (i - 1 >= yuzey_isi.size()) return {};
                      static std::vector<std::uint32_t> kare(PW * PH, 0x123456);
                      pelovard::pencere::Cizim cz = yuzey_isi[i - 1];
                      cz.piksel = kare;
                      yukle(cz);
                      return {};
                    }};

  std::vector<Satir*> satirlar{&kod_taban, &host, &coz_taban, &izleyici, &cozucu_satir, &pencere_satir, &yuzey_satir};
  // The stream first: the decoders and the parts read it.
  olc(kod_taban, adet);
  kod_taban.ms.clear();
  olc(cozucu_satir, adet);
  cozucu_satir.ms.clear();
  olc(pencere_satir, adet);
  pencere_satir.ms.clear();
  for (std::size_t t = 0; t < TEKRAR; ++t)
    for (Satir* s : satirlar) olc(*s, adet);
  SDL_FreeSurface(yuzey);

  std::size_t bayt = 0, kodlanan = 0;
  for (const auto& a : akis) bayt += a.size(), kodlanan += !a.empty();
  std::printf("%s: %u×%u, %zu resim (ilki ölçülmez), %zu tekrar; taban akışı %zu kodlanan resim, %.1f kB/resim\n",
              c.ad.c_str(), c.g, c.y, adet, TEKRAR, kodlanan, kodlanan ? static_cast<double>(bayt) / kodlanan / 1000 : 0.0);
  std::printf("  %-12s %s\n", "", "işlemci ms/resim, medyan (en az–en çok)");
  for (const Satir* s : satirlar) {
    if (!s->hata.empty())
      std::printf("  %-12s hata: %s\n", s->ad.c_str(), s->hata.c_str());
    else
      std::printf("  %-12s %s\n", s->ad.c_str(), yaz(ozet(s->ms)).c_str());
  }
  oran("host / kod_taban (hedef ≤ 1.2)", host, kod_taban);
  oran("izleyici / coz_taban (hedef ≤ 1.2)", izleyici, coz_taban);
  oran("cozucu / coz_taban", cozucu_satir, coz_taban);
  oran("pencere / coz_taban", pencere_satir, coz_taban);
  oran("yuzey / coz_taban", yuzey_satir, coz_taban);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::printf("H.264 tabanları: %u kbit/sn, %u resim/sn, pencere %zu×%zu; %ld çekirdek; yük (loadavg) başta: %s\n", KBIT,
              FPS, PW, PH, sysconf(_SC_NPROCESSORS_ONLN), bench::yuk_ortalamasi().c_str());
  const char* gercek = std::getenv("PV_BENCH_GERCEK");
  if (gercek == nullptr || std::string(gercek) != "0") {
    for (const char* is : {"scroll", "video"}) {
      const auto& k = gercek_kare::kareler(is);
      if (!k.hata.empty() || k.kareler.size() < 3) {
        std::printf("Xvfb %s: atlandı (%s)\n\n", is, k.hata.c_str());
        continue;
      }
      Icerik c{std::string("Xvfb ") + is, k.kareler, {}};
      calistir(c);
    }
  }
  Icerik c{"sentetik kayan sayfa", sentetik_sayfa(30), {}};
  calistir(c);
  std::printf("yük (loadavg) sonda: %s\n", bench::yuk_ortalamasi().c_str());
  return 0;
}
