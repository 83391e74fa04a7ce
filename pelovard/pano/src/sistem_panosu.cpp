/*
 * Moves text, pictures and file lists between the session and the X11 selection. Reading first
 * asks which targets are on offer and then fetches them in a fixed order: text before a picture in
 * oku(), a file list before both in dosyalar(). Pictures pass through a cache keyed by a signature
 * of their decoded pixels, so polling an unchanged clipboard gives the same result again, and so
 * does reading back what was written here. Both write methods fill that cache after the selection
 * has taken the picture. The free functions convert paths to URIs and back, text to Latin-1, and a
 * file list to JSON.
 */
#include "pano/sistem_panosu.hpp"


#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>
#include <utf8.h>

#include "platform/x11_pano.hpp"

namespace pelovard::pano {

namespace {

namespace fs = std::filesystem;
using platform::x11::SecimSahibi;

constexpr std::string_view hedef_utf8 = "UTF8_STRING";
constexpr std::string_view hedef_metin = "text/plain;charset=utf-8";
constexpr std::string_view hedef_latin1 = "STRING";
constexpr std::string_view hedef_png = "image/png";
constexpr std::string_view hedef_uri = "text/uri-list";
constexpr std::string_view hedef_gnome = "x-special/gnome-copied-files";
constexpr std::string_view resim_dosyasi_onu = "PeloVard-pano-";
constexpr std::string_view resim_dosyasi_sonu = ".png";

bool var(const std::vector<std::string>& hedefler, std::string_view h) {
  return std::find(hedefler.begin(), hedefler.end(), h) != hedefler.end();
}

std::string metin_olarak(const Baytlar& b) {
  return {b.begin(), b.end()};
}
Baytlar bayt_olarak(std::string_view s) {
  return {s.begin(), s.end()};
}

}  // namespace

// STRING is Latin-1 with tab and newline as its only control characters; a text with
// anything else has no STRING form and is not offered as one.
std::optional<Baytlar> latin1(std::string_view metin) {
  // Checked up front because utf8::next throws on a broken sequence.
  if (!utf8::is_valid(metin.begin(), metin.end())) return std::nullopt;
  Baytlar b;
  b.reserve(metin.size());
  for (auto it = metin.begin(); it != metin.end();) {
    const char32_t c = utf8::next(it, metin.end());
    // In "a\r\nb" the CR is dropped and the next round appends the LF; in "a\rb" the CR itself
    // becomes the LF.
    if (c == U'\r') {
      // A line end of CR LF or a lone CR is one newline.
      if (it == metin.end() || *it != '\n') b.push_back('\n');
      continue;
    }
    const bool denetim = c < 0x20 ? (c != U'\t' && c != U'\n') : (c >= 0x7F && c < 0xA0);
    // "ü" (U+00FC) becomes the single byte FC, while one "ş" (U+015F) leaves the whole text
    // without this form.
    if (denetim || c > 0xFF) return std::nullopt;
    b.push_back(static_cast<std::uint8_t>(c));
  }
  return b;
}

namespace {

// ---------------------------------------------------------------- file lists

bool acik_bayt(unsigned char c) {
  // The unreserved characters of a URI, and the slash, which must stay readable as the separator.
  // Other bytes are escaped.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

std::string uri(const fs::path& yol) {
  static constexpr char onaltilik[] = "0123456789ABCDEF";
  std::string s = "file://";
  // Unsigned, because a byte from 0x80 up would otherwise give a negative index into the digits.
  for (const unsigned char c : yol.native()) {
    if (acik_bayt(c)) {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += onaltilik[c >> 4];
      s += onaltilik[c & 15];
    }
  }
  return s;
}

int onaltilik_deger(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A local path from one "file:" URI; nothing for any other URI, a broken escape or a
// NUL byte (escaped or not: no path holds one, and the system would cut it there).
std::optional<fs::path> uri_coz(std::string_view u) {
  if (!u.starts_with("file:")) return std::nullopt;
  u.remove_prefix(5);
  if (u.starts_with("//")) {
    u.remove_prefix(2);
    const auto bolu = u.find('/');
    if (bolu == std::string_view::npos) return std::nullopt;
    const auto makine = u.substr(0, bolu);
    if (!makine.empty() && makine != "localhost") return std::nullopt;
    u.remove_prefix(bolu);
  }
  if (!u.starts_with('/') || u.find('\0') != std::string_view::npos) return std::nullopt;
  std::string yol;
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (u[i] != '%') {
      yol += u[i];
      continue;
    }
    // Both digits must exist: "/a%2" has four bytes and its escape starts at 2, so 2 + 2 reaches
    // the end and the URI is refused.
    if (i + 2 >= u.size()) return std::nullopt;
    const int a = onaltilik_deger(u[i + 1]), b = onaltilik_deger(u[i + 2]);
    if (a < 0 || b < 0 || (a == 0 && b == 0)) return std::nullopt;
    yol += static_cast<char>(a * 16 + b);
    // Steps over the two digits, so that an escape is decoded once: "%2541" gives "%41", not "A".
    i += 2;
  }
  return fs::path(yol);
}

// A target that is offered but holds no usable local path does not end the search; the GNOME form
// is tried next.
Yollar dosya_listesi(SecimSahibi& pano, const std::vector<std::string>& hedefler) {
  for (const auto h : {hedef_uri, hedef_gnome}) {
    if (!var(hedefler, h)) continue;
    if (auto v = pano.oku(std::string(h))) {
      auto yollar = uri_listesi_coz(metin_olarak(*v));
      if (!yollar.empty()) return yollar;
    }
  }
  return {};
}

Yollar dosya_listesi(SecimSahibi& pano) {
  const auto hedefler = pano.hedefler();
  return hedefler ? dosya_listesi(pano, *hedefler) : Yollar{};
}

// ---------------------------------------------------------------- SipHash

struct SipDurumu {
  // The four state words. The order of the steps in a round is the algorithm itself, and the
  // additions rely on unsigned wrap-around.
  std::uint64_t v0, v1, v2, v3;
  void tur() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  // One round for each message word, the 1 of SipHash-1-3; the word enters v3 before the round and
  // v0 after it.
  void blok(std::uint64_t m) {
    v3 ^= m;
    tur();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> veri) {
  SipDurumu s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
              k1 ^ 0x7465646279746573ULL};
  const std::size_t tam = veri.size() / 8 * 8;
  for (std::size_t i = 0; i < tam; i += 8) {
    std::uint64_t m = 0;
    // Built from the highest byte down, which reads the block as little-endian on every machine.
    for (int j = 7; j >= 0; --j) m = (m << 8) | veri[i + static_cast<std::size_t>(j)];
    s.blok(m);
  }
  // The last word is processed even for empty input: the length modulo 256 in the top byte, the up
  // to seven left-over bytes below it. For 20 bytes, two blocks cover 16, the other four fill bits
  // 0 to 31, and 20 goes to bits 56 to 63.
  std::uint64_t son = static_cast<std::uint64_t>(veri.size()) << 56;
  for (std::size_t j = 0; tam + j < veri.size(); ++j) son |= static_cast<std::uint64_t>(veri[tam + j]) << (8 * j);
  s.blok(son);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.tur();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t imza(std::uint64_t genislik, std::uint64_t yukseklik, std::span<const std::uint8_t> pikseller) {
  const std::uint64_t n = pikseller.size();
  Baytlar dizi;
  dizi.reserve(24 + 1 + n / imza_adimi + imza_kuyrugu);
  for (const std::uint64_t v : {genislik, yukseklik, n}) {
    for (int i = 0; i < 8; ++i) dizi.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  if (n > 0) dizi.push_back(pikseller[0]);
  // The step is no multiple of four, so the samples pass through all four channels of RGBA pixels.
  // A 1920x1080 picture has 8,294,400 bytes and gives 2,023 samples; with 24 size bytes, the first
  // byte and the tail, 6,144 bytes are hashed.
  for (std::uint64_t k = imza_adimi; k < n; k += imza_adimi) dizi.push_back(pikseller[k]);
  // A picture of up to 4,096 bytes is covered completely, and an empty one adds nothing after its
  // sizes.
  const std::uint64_t kuyruk = std::min<std::uint64_t>(n, imza_kuyrugu);
  for (std::uint64_t i = 0; i < kuyruk; ++i) dizi.push_back(pikseller[n - 1 - i]);
  return siphash13(0, 0, dizi);
}

// ---------------------------------------------------------------- file lists

std::string uri_listesi(const Yollar& yollar) {
  std::string s;
  for (const auto& y : yollar) {
    s += uri(y);
    s += "\r\n";
  }
  return s;
}

Yollar uri_listesi_coz(std::string_view metin) {
  Yollar yollar;
  while (!metin.empty()) {
    const auto son = metin.find('\n');
    auto satir = metin.substr(0, son);
    metin.remove_prefix(son == std::string_view::npos ? metin.size() : son + 1);
    // Without this the CR of a CR LF line end would become part of the file name.
    if (satir.ends_with('\r')) satir.remove_suffix(1);
    // Comments, the "copy"/"cut" line of the GNOME form and other URIs are skipped.
    if (auto y = uri_coz(satir)) yollar.push_back(std::move(*y));
  }
  return yollar;
}

// Judges the last part of the path alone and does not touch the file; dosyalari_yaz() opens and
// decodes it.
bool pano_resim_dosyasi_mi(const fs::path& yol) {
  const std::string ad = yol.filename().native();
  return ad.size() > 13 && cekirdek::ikili::utf8_gecerli(ad) && ad.starts_with(resim_dosyasi_onu) &&
         ad.ends_with(resim_dosyasi_sonu);
}

// ---------------------------------------------------------------- the accessor

cekirdek::pano::PanoKurucu kurucu() {
  // The selection owner is looked up when the factory is called, not when it is made. Each
  // accessor starts with an empty cache.
  return []() -> std::unique_ptr<cekirdek::pano::PanoErisim> {
    auto p = SecimSahibi::ortak();
    if (!p) return nullptr;
    return std::make_unique<SistemPanosu>(std::move(p));
  };
}

SistemPanosu::SistemPanosu(std::shared_ptr<SecimSahibi> genel_pano) : genel_pano_(std::move(genel_pano)) {}
SistemPanosu::~SistemPanosu() = default;

std::optional<std::string> SistemPanosu::metin_oku() {
  const auto hedefler = genel_pano_->hedefler();
  if (!hedefler) return std::nullopt;
  for (const auto h : {hedef_utf8, hedef_metin}) {
    if (!var(*hedefler, h)) continue;
    if (auto v = genel_pano_->oku(std::string(h))) {
      auto s = metin_olarak(*v);
      // Text that is not UTF-8 would be refused by the peer; it counts as none.
      if (cekirdek::ikili::utf8_gecerli(s)) return s;
    }
  }
  if (var(*hedefler, hedef_latin1)) {
    if (auto v = genel_pano_->oku(std::string(hedef_latin1))) {
      std::string s;
      // A Latin-1 byte is the code point of the same number, so each byte converts by itself: E9
      // becomes "é".
      for (const auto b : *v) cekirdek::ikili::utf8_ekle(s, b);
      return s;
    }
  }
  return std::nullopt;
}

// Signature and result are set together, since resim() takes a matching signature as proof that
// the result belongs to it.
void SistemPanosu::resmi_hatirla(std::uint64_t s, std::variant<Baytlar, fs::path> r) {
  son_imza_ = s;
  son_resim_ = std::move(r);
}

// Works from cheap to costly: equal raw bytes spare the decoding, an equal signature spares the
// encoding, and only a new picture goes through both.
std::variant<std::monostate, Baytlar, fs::path> SistemPanosu::resim() {
  const auto hedefler = genel_pano_->hedefler();
  if (!hedefler || !var(*hedefler, hedef_png)) return {};
  auto ham = genel_pano_->oku(std::string(hedef_png));
  if (!ham) return {};
  std::optional<Resim> r;
  std::uint64_t s = son_ham_imza_;
  if (son_ham_.empty() || *ham != son_ham_) {
    r = png_coz(*ham);
    if (!r) return {};
    s = imza(r->en, r->boy, r->rgba);
    son_ham_ = std::move(*ham);
    son_ham_imza_ = s;
  }
  // The same pixels in differently packed PNG bytes still give the earlier result, so the session
  // sees no change. An empty son_imza_ equals no signature, not even 0.
  if (son_imza_ == s) {
    if (!son_resim_) return {};
    return std::visit([](const auto& v) -> std::variant<std::monostate, Baytlar, fs::path> { return v; }, *son_resim_);
  }
  if (reddedilen_imza_ == s) return {};
  // Decoding was skipped above if the raw bytes matched the kept ones; the pixels are needed now,
  // and son_ham_ holds those same bytes.
  if (!r) r = png_coz(son_ham_);
  if (!r || r->en == 0 || r->boy == 0) return {};
  auto png = png_kodla(*r);
  // The limit applies to the PNG encoded here, not to the one the other program offered; exactly
  // 921,600 bytes still pass.
  if (!png || png->size() > png_siniri) {
    reddedilen_imza_ = s;
    return {};
  }
  // Copied into the cache first, because the return moves the bytes out.
  resmi_hatirla(s, *png);
  return std::move(*png);
}

// Text wins over a picture offered beside it. When resim() gives a path, this reports nothing and
// dosyalar() hands the path out instead.
std::optional<PanoIcerik> SistemPanosu::oku() {
  if (auto m = metin_oku()) return PanoIcerik::Metin{std::move(*m)};
  auto r = resim();
  if (auto* png = std::get_if<Baytlar>(&r)) return PanoIcerik::Resim{std::move(*png)};
  return std::nullopt;
}

void SistemPanosu::yaz(const PanoIcerik& icerik) {
  if (const auto* m = std::get_if<PanoIcerik::Metin>(&icerik)) {
    const auto b = bayt_olarak(m->metin);
    platform::x11::SecimVerisi v{{std::string(hedef_utf8), b}, {std::string(hedef_metin), b}};
    // Clients that know no UTF-8 ask for STRING (and TEXT, which the owner answers from it).
    if (auto l = latin1(m->metin)) v.emplace_back(std::string(hedef_latin1), std::move(*l));
    genel_pano_->yaz(std::move(v));
    return;
  }
  const auto& png = std::get<PanoIcerik::Resim>(icerik).png;
  const auto r = png_coz(png);
  if (!r) return;
  // A write that fails leaves the cache as it was, so the cache does not describe a picture that
  // never reached the clipboard.
  if (!genel_pano_->yaz({{std::string(hedef_png), png}})) return;
  // Reading it back must give these very bytes, or the two sides would send the
  // picture to each other again and again.
  const auto s = imza(r->en, r->boy, r->rgba);
  resmi_hatirla(s, png);
  // With the raw bytes kept too, the next resim() recognises them without decoding.
  son_ham_ = png;
  son_ham_imza_ = s;
}

Yollar SistemPanosu::dosyalar() {
  const auto hedefler = genel_pano_->hedefler();
  if (!hedefler) return {};
  auto yollar = dosya_listesi(*genel_pano_, *hedefler);
  if (!yollar.empty()) return yollar;
  // Text on the clipboard belongs to oku(), so the picture is not even fetched. Picture bytes are
  // left to oku() as well; only a path counts here.
  if (metin_oku()) return {};
  auto r = resim();
  if (auto* yol = std::get_if<fs::path>(&r)) return {std::move(*yol)};
  return {};
}

// A single clipboard picture file is offered as a picture, so that programs can paste it. If a
// step of that fails, the path goes out as an ordinary file list.
void SistemPanosu::dosyalari_yaz(const Yollar& yollar) {
  if (yollar.size() == 1 && pano_resim_dosyasi_mi(yollar[0])) {
    std::error_code ec;
    const auto boy = fs::file_size(yollar[0], ec);
    if (!ec && boy <= en_buyuk_resim_dosyasi) {
      Baytlar png(static_cast<std::size_t>(boy));
      std::ifstream f(yollar[0], std::ios::binary);
      // The read must fill the buffer and then meet the end, so a file that shrank or grew since
      // its size was taken is not used as a picture.
      const bool okundu = f.read(reinterpret_cast<char*>(png.data()), static_cast<std::streamsize>(png.size())) &&
                          f.peek() == std::char_traits<char>::eof();
      const auto r = okundu ? png_coz(png) : std::nullopt;
      if (r && genel_pano_->yaz({{std::string(hedef_png), png}})) {
        // The path is remembered, not the bytes, so dosyalar() reports the very list that was
        // written here.
        resmi_hatirla(imza(r->en, r->boy, r->rgba), yollar[0]);
        son_ham_ = std::move(png);
        // Must follow resmi_hatirla(), which has just set son_imza_ to this picture's signature.
        son_ham_imza_ = *son_imza_;
        return;
      }
    }
  }
  std::string gnome = "copy";
  for (const auto& y : yollar) gnome += "\n" + uri(y);
  genel_pano_->yaz({{std::string(hedef_uri), bayt_olarak(uri_listesi(yollar))},
                    {std::string(hedef_gnome), bayt_olarak(gnome)}});
}

// ---------------------------------------------------------------- terminal command

cekirdek::Sonuc<std::string> dosyalar_json(const Yollar& yollar) {
  // Made an array explicitly, so that an empty list prints as [] and not as null.
  nlohmann::json dizi = nlohmann::json::array();
  for (const auto& y : yollar) dizi.push_back(y.native());
  // dump() throws on a string that is not UTF-8, which a file name may be; the exception becomes
  // an error result.
  try {
    return dizi.dump();
  } catch (const nlohmann::json::exception& e) {
    return cekirdek::hata("{}", e.what());
  }
}

cekirdek::Sonuc<void> dosyalari_yazdir() {
  const auto pano = SecimSahibi::ortak();
  // No display and no copied files look alike: both print [] and succeed. A picture on the
  // clipboard is not looked at here.
  const auto yollar = pano ? dosya_listesi(*pano) : Yollar{};
  auto json = dosyalar_json(yollar);
  if (!json) return cekirdek::hata(json.error());
  *json += '\n';
  std::fwrite(json->data(), 1, json->size(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace pelovard::pano
