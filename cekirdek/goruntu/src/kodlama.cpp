/*
 * Encodes screen pictures to H.264 and decodes them again through openh264. On the encoding side
 * both kodla overloads check their input and meet in kodla_gecerli, which adjusts the rate,
 * creates or initialises the encoder when needed, and gathers the output into one byte string. An
 * encoder instance must be created by olustur and then initialised by baslat before it can take a
 * frame; baslatildi_ records which of the two has happened. On the decoding side coz remembers
 * where the decoder left its planes, and son_resim converts them to 32-bit pixels.
 */
#include "cekirdek/kodlama.hpp"
#include "cekirdek/kodlayici_ayari.hpp"

#include <wels/codec_api.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

namespace cekirdek::kodlama {

void KodlayiciSilici::operator()(ISVCEncoder* k) const {
  k->Uninitialize();
  WelsDestroySVCEncoder(k);
}

void CozucuSilici::operator()(ISVCDecoder* c) const {
  c->Uninitialize();
  WelsDestroyDecoder(c);
}

namespace {

// Multiplied in 64 bits, since 5,000,000 kbit is already more than 32 bits can hold as bits per
// second. The ceiling must fit an int for the cast to keep its value.
int bit_hizi(std::uint32_t kbit, std::uint64_t tavan) {
  return static_cast<int>(std::min<std::uint64_t>(std::uint64_t{kbit} * 1000, tavan));
}

// A rate of 0 is raised to 1, so the library is not handed a frame rate of zero.
float kare_hizi(std::uint8_t fps) {
  return static_cast<float>(std::max<std::uint8_t>(fps, 1));
}

// The longer side is held to the long limit and the shorter to the short one, whichever way the
// picture is turned. With limits of 3840 and 2160, a 3000×3000 picture is refused because its
// second side is over 2160.
bool boyut_sinirda(std::uint32_t g, std::uint32_t y) {
  if (g >= y) return g <= azami_uzun_kenar && y <= azami_kisa_kenar;
  return g <= azami_kisa_kenar && y <= azami_uzun_kenar;
}

}  // namespace

Kodlayici::Kodlayici(std::shared_ptr<Saat> saat) : saat_(std::move(saat)) {}
Kodlayici::~Kodlayici() = default;
Kodlayici::Kodlayici(Kodlayici&&) noexcept = default;
Kodlayici& Kodlayici::operator=(Kodlayici&&) noexcept = default;

// The new instance replaces the old one only once it exists, so a failed creation leaves the
// running encoder in place. It is not yet able to encode: clearing baslatildi_ makes kodla_gecerli
// call baslat next.
Sonuc<void> Kodlayici::olustur(std::uint32_t kbit, std::uint8_t fps) {
  ISVCEncoder* ham = nullptr;
  if (const int r = WelsCreateSVCEncoder(&ham); r != 0 || ham == nullptr)
    return hata("kodlayıcı oluşturulamadı (openh264 kodu {})", r);
  KodlayiciPtr yeni(ham);
  int iz = WELS_LOG_QUIET;
  yeni->SetOption(ENCODER_OPTION_TRACE_LEVEL, &iz);
  // Not yet initialised, so the library may refuse this; the per-layer maximum
  // set at initialisation is what counts.
  SBitrateInfo azami{SPATIAL_LAYER_ALL, static_cast<int>(azami_bit_hizi)};
  yeni->SetOption(ENCODER_OPTION_MAX_BITRATE, &azami);
  ornek_ = std::move(yeni);
  baslatildi_ = false;
  kbit_ = kbit;
  fps_ = fps;
  olusturma_ = saat_->simdi();
  ++ornek_sayisi_;
  return {};
}

// Going from 2000 to 4000 kbit raises the maximum first, then the target; going back lowers the
// target first. kbit_ and fps_ change only after all three calls succeed, so after a refusal the
// caller still sees a difference from the wanted rate.
bool Kodlayici::canli_degistir(std::uint32_t kbit, std::uint8_t fps) {
  SBitrateInfo b{SPATIAL_LAYER_0, bit_hizi(kbit, azami_bit_hizi)};
  // The target may never exceed the maximum, not even between the two calls.
  const ENCODER_OPTION ilk = kbit > kbit_ ? ENCODER_OPTION_MAX_BITRATE : ENCODER_OPTION_BITRATE;
  const ENCODER_OPTION ikinci = kbit > kbit_ ? ENCODER_OPTION_BITRATE : ENCODER_OPTION_MAX_BITRATE;
  if (ornek_->SetOption(ilk, &b) != cmResultSuccess) return false;
  if (ornek_->SetOption(ikinci, &b) != cmResultSuccess) return false;
  float f = kare_hizi(fps);
  if (ornek_->SetOption(ENCODER_OPTION_FRAME_RATE, &f) != cmResultSuccess) return false;
  kbit_ = kbit;
  fps_ = fps;
  return true;
}

// Expects p to hold the library's defaults already and overrides part of them. The single spatial
// layer repeats the picture's size, frame rate and bit rate, so the two sets must be changed
// together.
void kodlayici_parametreleri(SEncParamExt& p, std::uint32_t genislik, std::uint32_t yukseklik, int bit_hizi,
                             float kare_hizi) {
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = static_cast<int>(genislik);
  p.iPicHeight = static_cast<int>(yukseklik);
  p.iTargetBitrate = bit_hizi;
  p.iRCMode = RC_BITRATE_MODE;
  p.fMaxFrameRate = kare_hizi;
  p.iSpatialLayerNum = 1;
  p.iTemporalLayerNum = 1;
  auto& k = p.sSpatialLayers[0];
  k.iVideoWidth = p.iPicWidth;
  k.iVideoHeight = p.iPicHeight;
  k.fFrameRate = kare_hizi;
  k.iSpatialBitrate = bit_hizi;
  k.iMaxSpatialBitrate = bit_hizi;
  k.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
  k.sSliceArgument.uiSliceNum = 1;
  // Rate control may drop a picture altogether; kodla_gecerli then returns success with no bytes.
  p.bEnableFrameSkip = true;
  p.bEnableSceneChangeDetect = true;
  p.bEnableDenoise = false;
  p.bEnableBackgroundDetection = false;
  p.bEnableAdaptiveQuant = false;
  p.bEnableLongTermReference = false;
  // 0 means no periodic key frames: they come from initialisation, from a forced request or from
  // the library's own decision.
  p.uiIntraPeriod = 0;
  p.iComplexityMode = MEDIUM_COMPLEXITY;
  p.iMinQp = 0;
  p.iMaxQp = 51;
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.iMultipleThreadIdc = 0;
}

Sonuc<void> Kodlayici::baslat(std::uint32_t genislik, std::uint32_t yukseklik) {
  if (!boyut_sinirda(genislik, yukseklik))
    return hata("Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
  // The flag is cleared before the new attempt, so if initialisation fails the next frame comes
  // back here instead of encoding on an uninitialised instance.
  if (baslatildi_) {
    ornek_->Uninitialize();
    baslatildi_ = false;
  }
  SEncParamExt p;
  std::memset(&p, 0, sizeof p);
  ornek_->GetDefaultParams(&p);
  // Built from the rate the instance runs at now, so that a size change after a
  // live change keeps the new rate.
  const int hedef = bit_hizi(kbit_, INT_MAX);
  const float f = kare_hizi(fps_);
  kodlayici_parametreleri(p, genislik, yukseklik, hedef, f);
  if (const int r = ornek_->InitializeExt(&p); r != cmResultSuccess)
    return hata("kodlayıcı başlatılamadı (openh264 kodu {})", r);
  int bicim = videoFormatI420;
  ornek_->SetOption(ENCODER_OPTION_DATAFORMAT, &bicim);
  baslatildi_ = true;
  genislik_ = genislik;
  yukseklik_ = yukseklik;
  return {};
}

// The pixel form wins if both are present. For 1920×1080 the I420 form must be exactly 2,073,600 +
// 2 × 518,400 = 3,110,400 bytes; a quarter of the luma size is the right chroma size only because
// odd sides are refused below.
Sonuc<Kodlanmis> Kodlayici::kodla(const yakalama::Ekran& ekran, std::uint32_t kbit, std::uint8_t fps, bool anahtar) {
  const std::uint32_t g = ekran.genislik, y = ekran.yukseklik;
  const std::size_t y_boy = std::size_t{g} * y, uv_boy = y_boy / 4;
  // Already converted by the capture: handed to the library as it is.
  if (ekran.veri.empty() && !ekran.i420.empty()) {
    if (g == 0 || y == 0 || g % 2 || y % 2 || ekran.i420.size() != y_boy + 2 * uv_boy)
      return hata("kodlayıcı girdisi geçersiz: {}×{} I420, {} bayt", g, y, ekran.i420.size());
    const std::uint8_t* py = ekran.i420.data();
    const I420Resim r{{py, y_boy}, {py + y_boy, uv_boy}, {py + y_boy + uv_boy, uv_boy}, g, g / 2, g, y};
    return kodla_gecerli(r, kbit, fps, anahtar);
  }
  // Odd sizes have no I420 form; a short buffer would be read past its end.
  if (g == 0 || y == 0 || g % 2 || y % 2 || ekran.veri.size() != std::uint64_t{g} * y * 4)
    return hata("kodlayıcı girdisi geçersiz: {}×{}, {} bayt", g, y, ekran.veri.size());

  // i420_ is kept between frames to reuse its memory. The planes passed on point into it, so it
  // must stay unchanged until the encode call returns.
  i420_yap(ekran.veri.data(), std::size_t{g} * 4, g, y, i420_);
  const std::uint8_t* py = i420_.data();
  const I420Resim r{{py, y_boy}, {py + y_boy, uv_boy}, {py + y_boy + uv_boy, uv_boy}, g, g / 2, g, y};
  return kodla_gecerli(r, kbit, fps, anahtar);
}

// Chroma sides round up, so odd sizes work here although the encoder refuses them: 5×3 needs 15
// luma bytes and two 3×2 planes, 27 in all.
void i420_yap(const std::uint8_t* kaynak, std::size_t adim, std::uint32_t genislik, std::uint32_t yukseklik,
              Baytlar& hedef) {
  const std::size_t y_boy = std::size_t{genislik} * yukseklik;
  const std::uint32_t uv_g = (genislik + 1) / 2, uv_y = (yukseklik + 1) / 2;
  const std::size_t uv_boy = std::size_t{uv_g} * uv_y;
  // No zero fill first: every byte is written by the conversion.
  if (hedef.capacity() < y_boy + 2 * uv_boy) yakalama::iri_ayir(hedef, y_boy + 2 * uv_boy);
  hedef.resize(y_boy + 2 * uv_boy);
  if (y_boy == 0) return;
  std::uint8_t* py = hedef.data();
  std::uint8_t* pu = py + y_boy;
  std::uint8_t* pv = pu + uv_boy;
  const int gi = static_cast<int>(genislik), uvi = static_cast<int>(uv_g);
  // In libyuv's naming ARGB means the bytes B, G, R, A in memory order.
  libyuv::ARGBToI420(kaynak, static_cast<int>(adim), py, gi, pu, uvi, pv, uvi, gi, static_cast<int>(yukseklik));
}

Sonuc<Kodlanmis> Kodlayici::kodla(const I420Resim& r, std::uint32_t kbit, std::uint8_t fps, bool anahtar) {
  const std::uint32_t g = r.genislik, y = r.yukseklik;
  // Each plane must hold its last row in full: (rows - 1) strides and one row.
  const auto yeter = [](std::span<const std::uint8_t> d, std::uint32_t adim, std::uint32_t gen, std::uint32_t satir) {
    // The last row needs no padding: 1920×1080 luma with a stride of 2048 needs 2048 × 1079 + 1920
    // = 2,211,712 bytes.
    return adim >= gen && d.size() >= std::uint64_t{adim} * (satir - 1) + gen;
  };
  // The zero and parity tests must come before yeter, where satir - 1 would wrap for 0 rows. The
  // strides are held to INT_MAX because they are later cast to int.
  if (g == 0 || y == 0 || g % 2 || y % 2 || !yeter(r.y, r.y_adim, g, y) || !yeter(r.u, r.uv_adim, g / 2, y / 2) ||
      !yeter(r.v, r.uv_adim, g / 2, y / 2) || r.y_adim > INT_MAX || r.uv_adim > INT_MAX)
    return hata("kodlayıcı girdisi geçersiz: {}×{} I420, adımlar {}/{}, düzlemler {}/{}/{} bayt", g, y, r.y_adim,
                r.uv_adim, r.y.size(), r.u.size(), r.v.size());
  return kodla_gecerli(r, kbit, fps, anahtar);
}

// Expects planes and strides already checked by a kodla overload. The order matters: a live rate
// change is tried first, then a new instance, then initialisation, and only then is the picture
// encoded.
Sonuc<Kodlanmis> Kodlayici::kodla_gecerli(const I420Resim& r, std::uint32_t kbit, std::uint8_t fps, bool anahtar) {
  const std::uint32_t g = r.genislik, y = r.yukseklik;
  if (ornek_ && (kbit != kbit_ || fps != fps_)) canli_degistir(kbit, fps);

  bool yeniden = false;
  if (ornek_) {
    const float fark =
        std::fabs(static_cast<float>(kbit) - static_cast<float>(kbit_)) / std::max(static_cast<float>(kbit_), 1.0f);
    // A successful live change has made the stored rate equal to the wanted one, so this holds
    // only after a refusal. From 2000 kbit, 3200 differs by 0.6 and qualifies, while 2900 at 0.45
    // does not. Until the instance is old enough it keeps its rate, and the live change is tried
    // again with the next frame.
    if ((fark > 0.5f || fps != fps_) && saat_->simdi() - olusturma_ > yeniden_kurma_araligi) yeniden = true;
  }
  bool olusturuldu = false;
  if (!ornek_ || yeniden) {
    if (auto s = olustur(kbit, fps); !s) return hata(s.error());
    olusturuldu = true;
  }
  // The library starts every (re)initialisation with an IDR picture.
  bool baslatildi = false;
  // Also true right after olustur, which clears the flag, so a new instance cannot miss its
  // initialisation.
  if (!baslatildi_ || g != genislik_ || y != yukseklik_) {
    if (auto s = baslat(g, y); !s) return hata(s.error());
    baslatildi = true;
  }
  if (!olusturuldu && !baslatildi && anahtar) ornek_->ForceIntraFrame(true);

  SSourcePicture kaynak;
  std::memset(&kaynak, 0, sizeof kaynak);
  kaynak.iColorFormat = videoFormatI420;
  kaynak.iPicWidth = static_cast<int>(g);
  kaynak.iPicHeight = static_cast<int>(y);
  kaynak.iStride[0] = static_cast<int>(r.y_adim);
  kaynak.iStride[1] = kaynak.iStride[2] = static_cast<int>(r.uv_adim);
  // The library reads the planes only.
  kaynak.pData[0] = const_cast<std::uint8_t*>(r.y.data());
  kaynak.pData[1] = const_cast<std::uint8_t*>(r.u.data());
  kaynak.pData[2] = const_cast<std::uint8_t*>(r.v.data());
  kaynak.uiTimeStamp = 0;
  SFrameBSInfo bilgi;
  std::memset(&bilgi, 0, sizeof bilgi);
  if (const int e = ornek_->EncodeFrame(&kaynak, &bilgi); e != cmResultSuccess)
    return hata("kodlanamadı (openh264 kodu {})", e);

  Kodlanmis sonuc;
  if (bilgi.eFrameType != videoFrameTypeSkip && bilgi.eFrameType != videoFrameTypeInvalid) {
    // A negative size would turn into a huge unsigned reservation.
    sonuc.veri.reserve(static_cast<std::size_t>(std::max(bilgi.iFrameSizeInBytes, 0)));
    for (int i = 0; i < bilgi.iLayerNum; ++i) {
      const SLayerBSInfo& k = bilgi.sLayerInfo[i];
      std::size_t boy = 0;
      // A layer's NAL units lie back to back from pBsBuf, so lengths of 20, 8 and 5000 are copied
      // as one block of 5028 bytes. Layers are appended in the order given, which keeps parameter
      // sets ahead of the slices that need them.
      for (int n = 0; n < k.iNalCount; ++n) boy += static_cast<std::size_t>(k.pNalLengthInByte[n]);
      sonuc.veri.insert(sonuc.veri.end(), k.pBsBuf, k.pBsBuf + boy);
    }
  }
  // The flag also covers an IDR the library made on its own (a re-initialisation
  // after a size change), so a viewer never waits for a key frame it already has.
  sonuc.anahtar = anahtar || olusturuldu || baslatildi || bilgi.eFrameType == videoFrameTypeIDR;
  return sonuc;
}

// Asks the library for the values in force instead of returning kbit_ and fps_. There is no answer
// before initialisation or if one query is refused.
std::optional<CanliAyarlar> Kodlayici::canli_ayarlar() const {
  if (!ornek_ || !baslatildi_) return std::nullopt;
  CanliAyarlar a;
  SBitrateInfo b{SPATIAL_LAYER_0, 0};
  if (ornek_->GetOption(ENCODER_OPTION_BITRATE, &b) != cmResultSuccess) return std::nullopt;
  a.hedef_bit = b.iBitrate;
  b = {SPATIAL_LAYER_0, 0};
  if (ornek_->GetOption(ENCODER_OPTION_MAX_BITRATE, &b) != cmResultSuccess) return std::nullopt;
  a.azami_bit = b.iBitrate;
  if (ornek_->GetOption(ENCODER_OPTION_FRAME_RATE, &a.kare_hizi) != cmResultSuccess) return std::nullopt;
  return a;
}

// ---------------------------------------------------------------- decoder

Sonuc<Cozucu> Cozucu::yeni() {
  ISVCDecoder* ham = nullptr;
  if (const long r = WelsCreateDecoder(&ham); r != 0 || ham == nullptr)
    return hata("çözücü oluşturulamadı (openh264 kodu {})", r);
  // Owned from here on, so the error return after a failed Initialize releases the decoder too.
  CozucuPtr c(ham);
  int iz = WELS_LOG_QUIET;
  c->SetOption(DECODER_OPTION_TRACE_LEVEL, &iz);
  SDecodingParam p;
  std::memset(&p, 0, sizeof p);
  p.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
  if (const long r = c->Initialize(&p); r != 0) return hata("çözücü başlatılamadı (openh264 kodu {})", r);
  return Cozucu(std::move(c));
}

// An empty optional means success without a picture: the input was empty or the decoder has none
// ready yet. Errors leave son_ empty.
Sonuc<std::optional<CozulmusKare>> Cozucu::coz(std::span<const std::uint8_t> veri) {
  if (veri.empty()) return std::nullopt;
  if (veri.size() > static_cast<std::size_t>(INT_MAX)) return hata("h264 verisi çok büyük ({} bayt)", veri.size());
  // The remembered planes are the decoder's own memory, which the next decode may overwrite, so
  // they are forgotten first. Empty input has returned by now and keeps the last picture
  // available.
  son_.reset();
  unsigned char* hedef[3] = {nullptr, nullptr, nullptr};
  SBufferInfo bilgi;
  std::memset(&bilgi, 0, sizeof bilgi);
  const DECODING_STATE d = cozucu_->DecodeFrameNoDelay(veri.data(), static_cast<int>(veri.size()), hedef, &bilgi);
  if (d != dsErrorFree) return hata("h264 çözülemedi (openh264 durumu 0x{:x})", static_cast<unsigned>(d));
  if (bilgi.iBufferStatus != 1) return std::nullopt;
  const auto& b = bilgi.UsrData.sSystemBuffer;
  if (b.iWidth <= 0 || b.iHeight <= 0 || hedef[0] == nullptr || hedef[1] == nullptr || hedef[2] == nullptr)
    return hata("h264 çözücüsü geçersiz resim verdi");
  const auto g = static_cast<std::uint32_t>(b.iWidth), y = static_cast<std::uint32_t>(b.iHeight);
  if (g > azami_cozulen_kenar || y > azami_cozulen_kenar || std::uint64_t{g} * y > azami_cozulen_alan)
    return hata("çözülen resim çok büyük ({}×{})", g, y);
  // Two strides are enough, as both chroma planes share the second.
  son_ = Son{{hedef[0], hedef[1], hedef[2]}, {b.iStride[0], b.iStride[1]}, g, y};
  return *son_resim();
}

// Can be called again for the same picture until coz is next given data, since the planes stay
// with the decoder. The spare buffer is handed out with the result, so a call that finds no spare
// allocates a new one.
std::optional<CozulmusKare> Cozucu::son_resim() {
  if (!son_) return std::nullopt;
  const Son& s = *son_;
  const std::uint32_t g = s.genislik, y = s.yukseklik;
  CozulmusKare k;
  k.genislik = g;
  k.yukseklik = y;
  k.pikseller = std::move(yedek_);
  yedek_ = {};
  if (k.pikseller.capacity() < std::size_t{g} * y) {
    // Lets go of the small buffer before the larger one is allocated, so the two are not held
    // together.
    k.pikseller = {};
    yakalama::iri_ayir(k.pikseller, std::size_t{g} * y);
  }
  k.pikseller.resize(std::size_t{g} * y);
  // libyuv writes an opaque alpha byte; the pixel form keeps the top byte zero. In
  // bands of rows, so that the mask finds the band's pixels still in the cache.
  constexpr std::uint32_t bant = 16;
  // The band height must stay even: a chroma row covers two picture rows, and r / 2 is right only
  // if a band starts on an even row. For 1080 rows there are 67 full bands and a last one of 8.
  for (std::uint32_t r = 0; r < y; r += bant) {
    const std::uint32_t n = std::min(bant, y - r);
    std::uint32_t* cikis = k.pikseller.data() + std::size_t{r} * g;
    libyuv::I420ToARGB(s.duzlem[0] + std::ptrdiff_t{s.adim[0]} * r, s.adim[0],
                       s.duzlem[1] + std::ptrdiff_t{s.adim[1]} * (r / 2), s.adim[1],
                       s.duzlem[2] + std::ptrdiff_t{s.adim[1]} * (r / 2), s.adim[1],
                       reinterpret_cast<std::uint8_t*>(cikis), static_cast<int>(g * 4), static_cast<int>(g),
                       static_cast<int>(n));
    for (std::uint32_t* p = cikis; p != cikis + std::size_t{n} * g; ++p) *p &= 0x00FF'FFFFu;
  }
  return k;
}

// Looks for an IDR slice in an Annex B stream by its start codes of three or four bytes. Parameter
// sets usually come first, so the search goes on past other units: 0x67 gives type 7 and is passed
// over, 0x65 gives type 5 and ends it.
bool anahtar_kare_mi(std::span<const std::uint8_t> v) {
  const std::size_t n = v.size();
  if (n <= 3) return false;
  for (std::size_t i = 0; i + 3 < n; ++i) {
    std::size_t baslik;
    if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 1) {
      baslik = i + 3;
    } else if (v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 0 && v[i + 3] == 1) {
      baslik = i + 4;
    } else {
      continue;
    }
    // A four-byte start code at the very end puts the header at n, one past the data.
    if (baslik < n && (v[baslik] & 0x1F) == 5) return true;
  }
  return false;
}

}  // namespace cekirdek::kodlama
