// The H.264 path at 1920×1080, 3000 kbit/s and 30 frames per second, every encoder fed
// the same pictures from memory:
//   kodlayici  Kodlayici::kodla on the BGRA pictures (our whole path from the capturer:
//              libyuv conversion to I420, then OpenH264 through the wrapper);
//   kod_i420   Kodlayici::kodla on the I420 pictures (the wrapper alone);
//   openh264   OpenH264 alone through its own API on the I420 form of the same pictures,
//              with the wrapper's settings: the reference of the target, kod_i420 at
//              least 0.9× its rate;
//   x264       libx264 linked in, on the same I420 pictures (ultrafast, zerolatency, one
//              thread, average bitrate 3000 kbit/s);
//   donusum    the BGRA → I420 conversion alone, and cozucu the decoding of the
//              Kodlayici stream through Cozucu.
// Content: a synthetic scrolling text page, a synthetic moving picture and, when Xvfb,
// xterm and ffmpeg are present, pictures grabbed through our own X11 capturer from the
// three shared screen workloads (static, scroll, video) on a private Xvfb display.
//
// Each content is encoded KARE pictures long, TEKRAR times per encoder (the encoders
// take turns, so a change of machine load hits them alike). A repetition starts a fresh
// instance and encodes the first picture (the key frame) outside the timing. For every
// row: pictures per second of wall time, processor milliseconds per picture summed over
// all threads of the process, pictures encoded and skipped (an encoder may drop a picture
// to hold the bitrate; those are counted apart and cost little), bytes per encoded
// picture and the resulting bitrate at 30 pictures per second. Figures are medians over
// the repetitions with the smallest and largest value; ratios are taken repetition by
// repetition and summarised the same way. The machine load is printed before and after.
//
//   scripts/bench.sh kodlama     PV_BENCH_KARE=40 PV_BENCH_TEKRAR=5 (defaults),
//                                PV_BENCH_GERCEK=0 skips the captured content
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/convert.h>

#include "cekirdek/kodlama.hpp"
#include "cekirdek/kodlayici_ayari.hpp"
#include "../tests/destek/ekran_araligi.hpp"
#include "platform/x11.hpp"
#include "platform/x11_yakalama.hpp"
#include "makine.hpp"
#include "sessiz_surec.hpp"

// In a namespace of its own: its NAL unit names are also OpenH264's.
#include <stdint.h>
namespace x264k {
extern "C" {
#include <x264.h>
}
}  // namespace x264k

namespace {

using cekirdek::Baytlar;
using cekirdek::yakalama::Ekran;
namespace kodlama = cekirdek::kodlama;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace x264k;

constexpr std::uint32_t G = 1920, Y = 1080;
constexpr std::uint32_t KBIT = 3000;
constexpr std::uint8_t FPS = 30;
constexpr std::size_t Y_BOY = std::size_t{G} * Y, UV_BOY = Y_BOY / 4;

std::size_t ortam_sayi(const char* ad, std::size_t varsayilan, std::size_t en_az) {
  const char* e = std::getenv(ad);
  if (e == nullptr || *e == '\0') return varsayilan;
  return std::max<std::size_t>(std::strtoul(e, nullptr, 10), en_az);
}

const std::size_t KARE = ortam_sayi("PV_BENCH_KARE", 40, 4);
const std::size_t TEKRAR = ortam_sayi("PV_BENCH_TEKRAR", 5, 1);

struct Icerik {
  std::string ad;
  std::vector<Ekran> bgra;
  std::vector<std::vector<std::uint8_t>> i420;  // the same pictures, converted once
};

// ------------------------------------------------------------------ content

// A page of text-like glyphs scrolled by 8 rows per picture.
std::vector<Ekran> metin_sayfasi() {
  const std::uint32_t kaydirma = 8, sayfa_y = Y + static_cast<std::uint32_t>(KARE) * kaydirma;
  std::vector<std::uint8_t> sayfa(std::size_t{G} * sayfa_y * 4, 255);
  std::mt19937 r(7);
  for (std::uint32_t satir = 10; satir + 16 < sayfa_y; satir += 22) {
    std::uint32_t x = 40 + r() % 30;
    const std::uint32_t son = G - 60 - r() % 600;
    while (x + 10 < son) {
      const std::uint32_t genislik = 5 + r() % 5;
      if (r() % 7 == 0) {  // word gap
        x += 8;
        continue;
      }
      const std::uint32_t desen = static_cast<std::uint32_t>(r());
      for (std::uint32_t yy = 0; yy < 14; ++yy)
        for (std::uint32_t xx = 0; xx < genislik; ++xx)
          if ((desen >> ((yy * 3 + xx) % 32)) & 1) {
            auto* p = &sayfa[((std::size_t{satir} + yy) * G + x + xx) * 4];
            p[0] = p[1] = p[2] = 30;
          }
      x += genislik + 2;
    }
  }
  std::vector<Ekran> v;
  for (std::size_t n = 0; n < KARE; ++n) {
    const auto bas = sayfa.begin() + static_cast<std::ptrdiff_t>(n * kaydirma * G * 4);
    v.push_back(Ekran{Baytlar(bas, bas + static_cast<std::ptrdiff_t>(Y_BOY * 4)), G, Y});
  }
  return v;
}

// Colour gradients drifting in two directions with a bouncing white square.
std::vector<Ekran> hareketli_resim() {
  std::vector<Ekran> v;
  for (std::uint32_t n = 0; n < KARE; ++n) {
    Ekran e{Baytlar(Y_BOY * 4), G, Y};
    const std::uint32_t kx = (37 * n) % (G - 200), ky = (23 * n) % (Y - 200);
    for (std::uint32_t y = 0; y < Y; ++y)
      for (std::uint32_t x = 0; x < G; ++x) {
        auto* p = &e.veri[(std::size_t{y} * G + x) * 4];
        const bool kare = x >= kx && x < kx + 200 && y >= ky && y < ky + 200;
        p[0] = kare ? 255 : static_cast<std::uint8_t>((x + 4 * n) / 4);
        p[1] = kare ? 255 : static_cast<std::uint8_t>((y + 2 * n) / 3);
        p[2] = kare ? 255 : static_cast<std::uint8_t>(((x / 60) ^ (y / 60)) * 40 + 3 * n);
        p[3] = 255;
      }
    v.push_back(std::move(e));
  }
  return v;
}

std::string oku(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One of the shared screen workloads on a private 1920×1080 Xvfb, KARE pictures grabbed
// through our capturer 1/30 s apart after a second of settling; an error text when the
// workload cannot be started.
std::vector<Ekran> ekrandan(const std::string& is, std::string& hata) {
  const auto kayit = fs::temp_directory_path() / ("pv-bench-kodlama-" + std::to_string(getpid()));
  fs::create_directories(kayit);
  const auto cikti = kayit / "is_yuku.out";
  std::string ekran;
  pid_t xvfb = -1, yuk = -1;
  const auto aralik = destek::ekran_araligi(140, 199);
  for (int d = aralik.bas; d <= aralik.son && ekran.empty(); ++d) {
    if (fs::exists("/tmp/.X" + std::to_string(d) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(d)))
      continue;
    const int r = sessiz_surec::bekle(sessiz_surec::baslat(
        {std::string(PV_IS_YUKU), "start", "-d", std::to_string(d), "-g", "1920x1080x24", "-w", is, "-l", kayit.string()},
        cikti));
    const std::string yazi = oku(cikti);
    if (r != 0 && yazi.empty()) {
      hata = std::string(PV_IS_YUKU) + " could not be run";
      break;
    }
    if (r == 3) continue;  // the display number is taken
    if (r != 0) {
      hata = "is_yuku.sh: " + yazi;
      break;
    }
    std::istringstream satirlar(yazi);
    for (std::string s; std::getline(satirlar, s);) {
      if (s.starts_with("DISPLAY=")) ekran = s.substr(8);
      if (s.starts_with("XVFB_PID=")) xvfb = std::stoi(s.substr(9));
      if (s.starts_with("WORKLOAD_PID=")) yuk = std::stoi(s.substr(13));
    }
  }
  std::vector<Ekran> v;
  if (!ekran.empty()) {
    const std::string eski = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ekran.c_str(), 1);
    std::this_thread::sleep_for(1s);
    if (auto b = platform::x11::ac(); !b) {
      hata = b.error().mesaj;
    } else if (auto k = platform::x11::Kapici::yeni(b->get(), {0, 0, G, Y, true}, G, Y, true); !k) {
      hata = k.error().mesaj;
    } else {
      auto sonraki = std::chrono::steady_clock::now();
      while (v.size() < KARE) {
        auto e = (*k)->kap();
        if (!e) {
          hata = e.error().mesaj;
          v.clear();
          break;
        }
        v.push_back(std::move(*e));
        sonraki += std::chrono::microseconds(1'000'000 / FPS);
        std::this_thread::sleep_until(sonraki);
      }
    }
    if (eski.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", eski.c_str(), 1);
  } else if (hata.empty()) {
    hata = "no free display number";
  }
  if (xvfb > 0) sessiz_surec::calistir({std::string(PV_IS_YUKU), "stop", std::to_string(yuk), std::to_string(xvfb)});
  fs::remove_all(kayit);
  while (!hata.empty() && hata.back() == '\n') hata.pop_back();
  return v;
}

void i420_yap(Icerik& c) {
  for (const auto& e : c.bgra) {
    std::vector<std::uint8_t> b(Y_BOY + 2 * UV_BOY);
    libyuv::ARGBToI420(e.veri.data(), G * 4, b.data(), G, b.data() + Y_BOY, G / 2, b.data() + Y_BOY + UV_BOY, G / 2, G,
                       Y);
    c.i420.push_back(std::move(b));
  }
}

// ------------------------------------------------------------------ measuring

double islemci_sn() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One repetition of one row over pictures 1 … KARE-1.
struct Olcum {
  double duvar = 0, islemci = 0;  // seconds
  std::size_t kodlanan = 0, atlanan = 0, bayt = 0;
  std::string hata;

  std::size_t kare() const { return kodlanan + atlanan; }
  double kare_sn() const { return duvar > 0 ? static_cast<double>(kare()) / duvar : 0; }
  double cpu_ms() const { return kare() ? islemci * 1000 / static_cast<double>(kare()) : 0; }
};

// Runs `bir(i)` for pictures 1 … KARE-1 after `hazirla()` (which encodes picture 0);
// `bir` returns the bytes produced, nothing for a skipped picture, or an error text.
template <typename Hazirla, typename Bir>
Olcum olc(Hazirla hazirla, Bir bir) {
  Olcum o;
  if (auto h = hazirla(); !h.empty()) {
    o.hata = h;
    return o;
  }
  const double c0 = islemci_sn();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 1; i < KARE; ++i) {
    std::optional<std::size_t> b;
    if (auto h = bir(i, b); !h.empty()) {
      o.hata = h;
      return o;
    }
    if (b) {
      ++o.kodlanan;
      o.bayt += *b;
    } else {
      ++o.atlanan;
    }
  }
  o.duvar = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  o.islemci = islemci_sn() - c0;
  return o;
}

Olcum donusum(const Icerik& c) {
  std::vector<std::uint8_t> b(Y_BOY + 2 * UV_BOY);
  return olc([] { return std::string(); },
             [&](std::size_t i, std::optional<std::size_t>& bayt) {
               libyuv::ARGBToI420(c.bgra[i].veri.data(), G * 4, b.data(), G, b.data() + Y_BOY, G / 2,
                                  b.data() + Y_BOY + UV_BOY, G / 2, G, Y);
               benchmark::DoNotOptimize(b.data());
               bayt = b.size();
               return std::string();
             });
}

Olcum kodlayici(const Icerik& c, std::vector<Baytlar>* akis) {
  kodlama::Kodlayici kod;
  return olc(
      [&]() -> std::string {
        auto s = kod.kodla(c.bgra[0], KBIT, FPS, true);
        if (!s) return s.error().mesaj;
        if (akis) akis->push_back(std::move(s->veri));
        return {};
      },
      [&](std::size_t i, std::optional<std::size_t>& bayt) -> std::string {
        auto s = kod.kodla(c.bgra[i], KBIT, FPS, false);
        if (!s) return s.error().mesaj;
        if (!s->veri.empty()) bayt = s->veri.size();
        if (akis) akis->push_back(std::move(s->veri));
        return {};
      });
}

Olcum kodlayici_i420(const Icerik& c) {
  kodlama::Kodlayici kod;
  const auto resim = [&](std::size_t i) {
    const auto& b = c.i420[i];
    return kodlama::I420Resim{
        {b.data(), Y_BOY}, {b.data() + Y_BOY, UV_BOY}, {b.data() + Y_BOY + UV_BOY, UV_BOY}, G, G / 2, G, Y};
  };
  return olc(
      [&]() -> std::string {
        auto s = kod.kodla(resim(0), KBIT, FPS, true);
        return s ? std::string() : s.error().mesaj;
      },
      [&](std::size_t i, std::optional<std::size_t>& bayt) -> std::string {
        auto s = kod.kodla(resim(i), KBIT, FPS, false);
        if (!s) return s.error().mesaj;
        if (!s->veri.empty()) bayt = s->veri.size();
        return {};
      });
}

struct YalinSilici {
  void operator()(ISVCEncoder* k) const {
    k->Uninitialize();
    WelsDestroySVCEncoder(k);
  }
};

// OpenH264 alone, set up as the wrapper sets it up (see Kodlayici::baslat).
Olcum openh264(const Icerik& c) {
  std::unique_ptr<ISVCEncoder, YalinSilici> kod;
  SSourcePicture kaynak{};
  SFrameBSInfo bilgi{};
  auto kodla = [&](std::size_t i) {
    auto& b = c.i420[i];
    kaynak.iColorFormat = videoFormatI420;
    kaynak.iPicWidth = G;
    kaynak.iPicHeight = Y;
    kaynak.iStride[0] = G;
    kaynak.iStride[1] = kaynak.iStride[2] = G / 2;
    kaynak.pData[0] = const_cast<std::uint8_t*>(b.data());
    kaynak.pData[1] = kaynak.pData[0] + Y_BOY;
    kaynak.pData[2] = kaynak.pData[1] + UV_BOY;
    kaynak.uiTimeStamp = 0;
    return kod->EncodeFrame(&kaynak, &bilgi);
  };
  return olc(
      [&]() -> std::string {
        ISVCEncoder* ham = nullptr;
        if (WelsCreateSVCEncoder(&ham) != 0 || ham == nullptr) return "WelsCreateSVCEncoder";
        kod.reset(ham);
        int iz = WELS_LOG_QUIET;
        kod->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
        SEncParamExt p;
        std::memset(&p, 0, sizeof p);
        kod->GetDefaultParams(&p);
        // The product's own parameters, so that the library is measured as the product drives it.
        cekirdek::kodlama::kodlayici_parametreleri(p, G, Y, KBIT * 1000, FPS);
        if (kod->InitializeExt(&p) != cmResultSuccess) return "InitializeExt";
        int bicim = videoFormatI420;
        kod->SetOption(ENCODER_OPTION_DATAFORMAT, &bicim);
        if (kodla(0) != cmResultSuccess) return "EncodeFrame";
        return {};
      },
      [&](std::size_t i, std::optional<std::size_t>& bayt) -> std::string {
        if (kodla(i) != cmResultSuccess) return "EncodeFrame";
        if (bilgi.eFrameType != videoFrameTypeSkip && bilgi.eFrameType != videoFrameTypeInvalid)
          bayt = static_cast<std::size_t>(bilgi.iFrameSizeInBytes);
        return {};
      });
}

struct X264Silici {
  void operator()(x264_t* h) const { x264_encoder_close(h); }
};

Olcum x264(const Icerik& c) {
  std::unique_ptr<x264_t, X264Silici> h;
  x264_picture_t resim, cikan;
  auto kodla = [&](std::size_t i) {
    x264_picture_init(&resim);
    resim.img.i_csp = X264_CSP_I420;
    resim.img.i_plane = 3;
    auto* b = const_cast<std::uint8_t*>(c.i420[i].data());
    resim.img.plane[0] = b;
    resim.img.plane[1] = b + Y_BOY;
    resim.img.plane[2] = b + Y_BOY + UV_BOY;
    resim.img.i_stride[0] = G;
    resim.img.i_stride[1] = resim.img.i_stride[2] = G / 2;
    resim.i_pts = static_cast<std::int64_t>(i);
    x264_nal_t* nal = nullptr;
    int nal_sayisi = 0;
    return x264_encoder_encode(h.get(), &nal, &nal_sayisi, &resim, &cikan);
  };
  return olc(
      [&]() -> std::string {
        x264_param_t p;
        if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) return "x264_param_default_preset";
        p.i_threads = 1;
        p.i_width = G;
        p.i_height = Y;
        p.i_csp = X264_CSP_I420;
        p.i_fps_num = FPS;
        p.i_fps_den = 1;
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = KBIT;
        p.b_annexb = 1;
        p.b_repeat_headers = 1;
        p.i_log_level = X264_LOG_NONE;
        h.reset(x264_encoder_open(&p));
        if (!h) return "x264_encoder_open";
        if (kodla(0) < 0) return "x264_encoder_encode";
        return {};
      },
      [&](std::size_t i, std::optional<std::size_t>& bayt) -> std::string {
        const int n = kodla(i);
        if (n < 0) return "x264_encoder_encode";
        // Zero latency: every picture in gives its bytes back at once.
        if (n > 0) bayt = static_cast<std::size_t>(n);
        return {};
      });
}

// Decoding of the stream Kodlayici made of this content (its first picture is the key frame).
Olcum cozucu(const std::vector<Baytlar>& akis) {
  std::optional<kodlama::Cozucu> coz;
  std::size_t bos = 0;
  return olc(
      [&]() -> std::string {
        auto c = kodlama::Cozucu::yeni();
        if (!c) return c.error().mesaj;
        coz.emplace(std::move(*c));
        auto r = coz->coz(akis[0]);
        if (!r) return r.error().mesaj;
        if (*r) coz->geri_ver(std::move((*r)->pikseller));
        return {};
      },
      [&](std::size_t i, std::optional<std::size_t>& bayt) -> std::string {
        if (akis[i].empty()) {  // a skipped picture: nothing to decode
          ++bos;
          return {};
        }
        auto r = coz->coz(akis[i]);
        if (!r) return r.error().mesaj;
        if (*r) {
          bayt = akis[i].size();
          coz->geri_ver(std::move((*r)->pikseller));
        }
        return {};
      });
}

// ------------------------------------------------------------------ reporting

struct Ozet {
  double orta = 0, en_az = 0, en_cok = 0;
};

Ozet ozet(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double orta = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {orta, v.front(), v.back()};
}

std::string yaz(const Ozet& o, int hane) {
  char b[96];
  std::snprintf(b, sizeof b, "%.*f (%.*f–%.*f)", hane, o.orta, hane, o.en_az, hane, o.en_cok);
  return b;
}

struct Satir {
  std::string ad;
  std::vector<Olcum> olcumler;
  bool kodlayan = true;  // the stream columns mean something
};

void satir_yaz(const Satir& s) {
  std::vector<double> hiz, cpu;
  for (const auto& o : s.olcumler) {
    if (!o.hata.empty()) {
      std::printf("  %-10s hata: %s\n", s.ad.c_str(), o.hata.c_str());
      return;
    }
    hiz.push_back(o.kare_sn());
    cpu.push_back(o.cpu_ms());
  }
  if (!s.kodlayan) {
    std::printf("  %-10s %-24s %-24s\n", s.ad.c_str(), yaz(ozet(hiz), 1).c_str(), yaz(ozet(cpu), 2).c_str());
    return;
  }
  const Olcum& ilk = s.olcumler.front();
  std::vector<std::size_t> kodlanan;
  std::size_t bayt = 0, toplam_kodlanan = 0;
  for (const auto& o : s.olcumler) {
    kodlanan.push_back(o.kodlanan);
    bayt += o.bayt;
    toplam_kodlanan += o.kodlanan;
  }
  const bool ayni = std::all_of(kodlanan.begin(), kodlanan.end(), [&](auto k) { return k == kodlanan[0]; });
  const double kb = toplam_kodlanan ? static_cast<double>(bayt) / static_cast<double>(toplam_kodlanan) / 1000 : 0;
  const double kbit = static_cast<double>(bayt) * 8 * FPS / 1000 / static_cast<double>(ilk.kare() * s.olcumler.size());
  std::printf("  %-10s %-24s %-24s %3zu%s %3zu  %8.1f %8.0f\n", s.ad.c_str(), yaz(ozet(hiz), 1).c_str(),
              yaz(ozet(cpu), 2).c_str(), ilk.kodlanan, ayni ? " " : "~", ilk.kare() - ilk.kodlanan, kb, kbit);
}

// `pay` per `payda`, repetition by repetition: wall rate and processor time per picture.
void oran_yaz(const char* ad, const Satir& pay, const Satir& payda) {
  std::vector<double> duvar, cpu;
  for (std::size_t i = 0; i < pay.olcumler.size() && i < payda.olcumler.size(); ++i) {
    const auto &a = pay.olcumler[i], &b = payda.olcumler[i];
    if (!a.hata.empty() || !b.hata.empty() || a.kare_sn() <= 0 || a.cpu_ms() <= 0) return;
    duvar.push_back(a.kare_sn() / b.kare_sn());
    cpu.push_back(b.cpu_ms() / a.cpu_ms());
  }
  std::printf("  %-34s duvar %s, işlemci %s\n", ad, yaz(ozet(duvar), 2).c_str(), yaz(ozet(cpu), 2).c_str());
}

void calistir(Icerik& c) {
  i420_yap(c);
  Satir don{"donusum", {}, false}, kod{"kodlayici", {}}, ki{"kod_i420", {}}, oh{"openh264", {}}, x{"x264", {}},
      coz{"cozucu", {}, false};
  std::vector<Baytlar> akis;
  for (std::size_t t = 0; t < TEKRAR; ++t) {
    don.olcumler.push_back(donusum(c));
    kod.olcumler.push_back(kodlayici(c, t == 0 ? &akis : nullptr));
    ki.olcumler.push_back(kodlayici_i420(c));
    oh.olcumler.push_back(openh264(c));
    x.olcumler.push_back(x264(c));
    if (akis.size() == KARE) coz.olcumler.push_back(cozucu(akis));
  }
  std::printf("%s (%zu resim, %zu tekrar; ilk resim ölçülmez)\n", c.ad.c_str(), KARE, TEKRAR);
  std::printf("  %-10s %-24s %-24s %4s %3s  %8s %8s\n", "", "resim/sn", "işlemci ms/resim", "kod", "atl", "kB/kod",
              "kbit/sn");
  for (const Satir* s : {&don, &kod, &ki, &oh, &x, &coz})
    if (!s->olcumler.empty()) satir_yaz(*s);
  oran_yaz("kod_i420 / openh264 (hedef ≥ 0.9)", ki, oh);
  oran_yaz("kodlayici / openh264", kod, oh);
  oran_yaz("kodlayici / x264", kod, x);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("H.264, %u×%u, %u kbit/sn, %u resim/sn; %ld çekirdek; yük (loadavg) başta: %s\n", G, Y, KBIT, FPS,
              sysconf(_SC_NPROCESSORS_ONLN), bench::yuk_ortalamasi().c_str());
  std::printf(
      "Sütunlar: medyan (en az–en çok); işlemci = sürecin tüm iş parçacıkları; kod/atl = kodlanan ve "
      "atlanan resimler ('~': tekrarlar arasında değişti), kB/kod = kodlanan resim başına bayt, "
      "kbit/sn = 30 resim/sn'de akış hızı.\n\n");
  {
    Icerik c{"metin (sentetik kayan sayfa)", metin_sayfasi(), {}};
    calistir(c);
  }
  {
    Icerik c{"hareket (sentetik hareketli resim)", hareketli_resim(), {}};
    calistir(c);
  }
  const char* gercek = std::getenv("PV_BENCH_GERCEK");
  if (gercek == nullptr || std::string(gercek) != "0") {
    for (const char* is : {"static", "scroll", "video"}) {
      std::string hata;
      Icerik c{std::string("Xvfb ") + is + " (yakalanan ekran)", ekrandan(is, hata), {}};
      if (c.bgra.size() != KARE) {
        std::printf("Xvfb %s: atlandı (%s)\n\n", is, hata.c_str());
        continue;
      }
      calistir(c);
    }
  }
  std::printf("yük (loadavg) sonda: %s\n", bench::yuk_ortalamasi().c_str());
  benchmark::Shutdown();
  return 0;
}
