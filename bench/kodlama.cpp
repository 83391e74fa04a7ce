// H.264 path at 1920×1080 and 3000 kbit/s on two kinds of content (a scrolling text
// page and a moving test picture): colour conversion per frame, Kodlayici frames per
// second, the bare library fed I420 directly with the same settings, ffmpeg's
// libx264 (ultrafast, zerolatency, one thread) on the same frames, and decoding of
// the Kodlayici stream through Cozucu. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <wels/codec_api.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <libyuv/convert.h>

#include "cekirdek/kodlama.hpp"
#include "sessiz_surec.hpp"

namespace {

using cekirdek::Baytlar;
using cekirdek::yakalama::Ekran;
namespace kodlama = cekirdek::kodlama;

constexpr std::uint32_t G = 1920, Y = 1080;
constexpr std::uint32_t KARE_SAYISI = 24;
constexpr std::uint32_t KBIT = 3000;

// A page of text-like glyphs scrolled by 8 rows per frame.
std::vector<Ekran> metin_sayfasi() {
  const std::uint32_t kaydirma = 8, sayfa_y = Y + KARE_SAYISI * kaydirma;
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
  for (std::uint32_t n = 0; n < KARE_SAYISI; ++n) {
    const auto bas = sayfa.begin() + static_cast<std::ptrdiff_t>(std::size_t{n} * kaydirma * G * 4);
    v.push_back(Ekran{Baytlar(bas, bas + static_cast<std::ptrdiff_t>(std::size_t{G} * Y * 4)), G, Y});
  }
  return v;
}

// Colour gradients drifting in two directions with a bouncing white square.
std::vector<Ekran> hareketli_resim() {
  std::vector<Ekran> v;
  for (std::uint32_t n = 0; n < KARE_SAYISI; ++n) {
    Ekran e{Baytlar(std::size_t{G} * Y * 4), G, Y};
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

const std::vector<Ekran>& kareler(int sahne) {
  static const std::vector<Ekran> metin = metin_sayfasi();
  static const std::vector<Ekran> hareket = hareketli_resim();
  return sahne == 0 ? metin : hareket;
}

const char* sahne_adi(int sahne) {
  return sahne == 0 ? "metin" : "hareket";
}

// Frames per second measured by each benchmark, for the ratios at the end.
std::map<std::string, double> olculen;

void kaydet(benchmark::State& d, const std::string& ad, std::chrono::steady_clock::time_point bas) {
  const double sn = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  const double fps = static_cast<double>(d.iterations()) / sn;
  d.counters["fps"] = fps;
  olculen[ad] = fps;
}

void Donusum(benchmark::State& d) {
  const auto& k = kareler(0);
  std::vector<std::uint8_t> i420(std::size_t{G} * Y * 3 / 2);
  std::size_t n = 0;
  for (auto _ : d) {
    const auto& e = k[n++ % k.size()];
    libyuv::ARGBToI420(e.veri.data(), G * 4, i420.data(), G, i420.data() + G * Y, G / 2, i420.data() + G * Y * 5 / 4,
                       G / 2, G, Y);
    benchmark::DoNotOptimize(i420.data());
  }
}
BENCHMARK(Donusum)->Unit(benchmark::kMillisecond);

void KodlayiciHizi(benchmark::State& d) {
  const int sahne = static_cast<int>(d.range(0));
  const auto& k = kareler(sahne);
  kodlama::Kodlayici kod;
  // The instance is created and initialised by the first picture, outside the
  // timing, as the bare library's is.
  if (auto s = kod.kodla(k[0], KBIT, 30, true); !s) d.SkipWithError(s.error().mesaj.c_str());
  std::size_t n = 1, bayt = 0;
  const auto bas = std::chrono::steady_clock::now();
  for (auto _ : d) {
    auto s = kod.kodla(k[n % k.size()], KBIT, 30, false);
    if (!s) d.SkipWithError(s.error().mesaj.c_str());
    bayt += s->veri.size();
    ++n;
  }
  kaydet(d, std::string("kodlayici/") + sahne_adi(sahne), bas);
  d.counters["bayt/kare"] = static_cast<double>(bayt) / static_cast<double>(n - 1);
}
BENCHMARK(KodlayiciHizi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

struct YalinSilici {
  void operator()(ISVCEncoder* k) const {
    k->Uninitialize();
    WelsDestroySVCEncoder(k);
  }
};

// The library alone, with the wrapper's settings on one thread, fed I420.
void YalinKutuphane(benchmark::State& d) {
  const int sahne = static_cast<int>(d.range(0));
  const auto& k = kareler(sahne);
  std::vector<std::vector<std::uint8_t>> i420;
  for (const auto& e : k) {
    std::vector<std::uint8_t> b(std::size_t{G} * Y * 3 / 2);
    libyuv::ARGBToI420(e.veri.data(), G * 4, b.data(), G, b.data() + G * Y, G / 2, b.data() + G * Y * 5 / 4, G / 2, G,
                       Y);
    i420.push_back(std::move(b));
  }
  ISVCEncoder* ham = nullptr;
  WelsCreateSVCEncoder(&ham);
  std::unique_ptr<ISVCEncoder, YalinSilici> kod(ham);
  int iz = WELS_LOG_QUIET;
  kod->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
  SEncParamExt p;
  kod->GetDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = G;
  p.iPicHeight = Y;
  p.iTargetBitrate = KBIT * 1000;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = 30;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  p.sSpatialLayers[0].iVideoWidth = G;
  p.sSpatialLayers[0].iVideoHeight = Y;
  p.sSpatialLayers[0].fFrameRate = 30;
  p.sSpatialLayers[0].iSpatialBitrate = KBIT * 1000;
  p.sSpatialLayers[0].iMaxSpatialBitrate = KBIT * 1000;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  p.bEnableFrameSkip = true;
  p.bEnableSceneChangeDetect = true;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = false;
  p.bEnableAdaptiveQuant = false;
  p.bEnableLongTermReference = false;
  p.uiIntraPeriod = 0;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  p.iMinQp = 0;
  p.iMaxQp = 51;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iMultipleThreadIdc = 1;
  if (kod->InitializeExt(&p) != cmResultSuccess) d.SkipWithError("InitializeExt");
  int bicim = videoFormatI420;
  kod->SetOption(ENCODER_OPTION_DATAFORMAT, &bicim);
  SSourcePicture kaynak{};
  kaynak.iColorFormat = videoFormatI420;
  kaynak.iPicWidth = G;
  kaynak.iPicHeight = Y;
  kaynak.iStride[0] = G;
  kaynak.iStride[1] = kaynak.iStride[2] = G / 2;
  SFrameBSInfo bilgi;
  auto kodla = [&](std::size_t i) {
    auto& b = i420[i % i420.size()];
    kaynak.pData[0] = b.data();
    kaynak.pData[1] = b.data() + G * Y;
    kaynak.pData[2] = b.data() + G * Y * 5 / 4;
    std::memset(&bilgi, 0, sizeof bilgi);
    kod->EncodeFrame(&kaynak, &bilgi);
  };
  kodla(0);
  std::size_t n = 1;
  const auto bas = std::chrono::steady_clock::now();
  for (auto _ : d) {
    kodla(n++);
    benchmark::DoNotOptimize(bilgi.iFrameSizeInBytes);
  }
  kaydet(d, std::string("yalin/") + sahne_adi(sahne), bas);
}
BENCHMARK(YalinKutuphane)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void CozucuHizi(benchmark::State& d) {
  const int sahne = static_cast<int>(d.range(0));
  const auto& k = kareler(sahne);
  kodlama::Kodlayici kod;
  std::vector<Baytlar> akis;
  for (std::size_t n = 0; n < k.size(); ++n) akis.push_back(kod.kodla(k[n], KBIT, 30, false)->veri);
  auto coz = kodlama::Cozucu::yeni();
  std::size_t n = 0;
  const auto bas = std::chrono::steady_clock::now();
  for (auto _ : d) {
    // Start over from the key frame at the end of the stream.
    if (n % akis.size() == 0) coz = kodlama::Cozucu::yeni();
    auto r = coz->coz(akis[n++ % akis.size()]);
    if (!r) d.SkipWithError(r.error().mesaj.c_str());
    benchmark::DoNotOptimize(r);
    if (r && *r) coz->geri_ver(std::move((*r)->pikseller));
  }
  kaydet(d, std::string("cozucu/") + sahne_adi(sahne), bas);
}
BENCHMARK(CozucuHizi)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

using sessiz_surec::calistir;

// ffmpeg's libx264 on the same frames, raw BGRA from a file, wall time of the
// whole run less the time of the same run with four times fewer frames (start-up).
double ffmpeg_fps(int sahne) {
  const auto dizin = std::filesystem::temp_directory_path() / ("pv-bench-kodlama-" + std::to_string(getpid()));
  std::filesystem::create_directories(dizin);
  const auto yol = (dizin / "kareler.bgra").string();
  {
    std::ofstream f(yol, std::ios::binary);
    for (const auto& e : kareler(sahne))
      f.write(reinterpret_cast<const char*>(e.veri.data()), static_cast<std::streamsize>(e.veri.size()));
  }
  auto sure = [&](int dongu) {
    const auto bas = std::chrono::steady_clock::now();
    const int r = calistir({"ffmpeg",       "-v",
                            "error",        "-y",
                            "-stream_loop", std::to_string(dongu - 1),
                            "-f",           "rawvideo",
                            "-pix_fmt",     "bgra",
                            "-s",           "1920x1080",
                            "-r",           "30",
                            "-i",           yol,
                            "-c:v",         "libx264",
                            "-preset",      "ultrafast",
                            "-tune",        "zerolatency",
                            "-threads",     "1",
                            "-b:v",         std::to_string(KBIT) + "k",
                            "-f",           "h264",
                            "/dev/null"});
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
    return r == 0 ? s : -1.0;
  };
  const double az = sure(2), cok = sure(8);
  std::filesystem::remove_all(dizin);
  if (az < 0 || cok < 0 || cok <= az) return 0;
  return 6.0 * KARE_SAYISI / (cok - az);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (int sahne : {0, 1}) {
    const std::string s = sahne_adi(sahne);
    const double kod = olculen["kodlayici/" + s], yalin = olculen["yalin/" + s], coz = olculen["cozucu/" + s];
    const double x264 = ffmpeg_fps(sahne);
    std::printf(
        "%-8s Kodlayici %.1f fps, yalın OpenH264 %.1f fps (oran %.2f), ffmpeg libx264 %.1f fps (oran %.2f), "
        "çözme %.1f fps\n",
        s.c_str(), kod, yalin, yalin > 0 ? kod / yalin : 0.0, x264, x264 > 0 ? kod / x264 : 0.0, coz);
  }
  return 0;
}
