// Session messages and the stream framing that carries every record.
//
// A frame is a 4-byte big-endian length followed by one encoded record. Readers
// refuse bodies above one MiB before reading any of it; writers apply no limit.
// The framing works on any stream half that offers
//   awaitable<Sonuc<void>> tam_oku(std::span<std::uint8_t>)          (read exactly, or fail)
//   awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t>) (write all, or fail)
// A stream half is used by one task at a time; writers that share one serialize
// through a mutex held for the whole `yaz`.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/dosya.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"
#include "cekirdek/pano.hpp"
#include "cekirdek/yakalama.hpp"

namespace cekirdek::mesaj {

// ---------------------------------------------------------------- records

// Heads every encoded picture the host sends, on a stream or in a datagram.
struct KareBasligi {
  std::uint32_t sira = 0;   // sequence number within the session
  std::uint64_t zaman = 0;  // host wall clock, microseconds since the Unix epoch
  std::uint16_t genislik = 0;
  std::uint16_t yukseklik = 0;
  bool anahtar_kare = false;  // an H.264 key frame; tile updates carry false
  CEKIRDEK_KAYIT(KareBasligi, sira, zaman, genislik, yukseklik, anahtar_kare);
};

struct GirdiTurleri {
  // Pointer position across the captured screen: 0 left/top edge, 65535 right/bottom.
  struct FareKonum {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    CEKIRDEK_KAYIT(FareKonum, x, y);
  };
  // Button 0 left, 1 right, anything else a third button.
  struct FareTus {
    std::uint8_t tus = 0;
    bool basili = false;
    CEKIRDEK_KAYIT(FareTus, tus, basili);
  };
  struct Teker {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    CEKIRDEK_KAYIT(Teker, dx, dy);
  };
  // PC set-1 make code; `genis` marks keys prefixed by E0.
  struct Tus {
    std::uint16_t scancode = 0;
    bool genis = false;
    bool basili = false;
    CEKIRDEK_KAYIT(Tus, scancode, genis, basili);
  };
  // One Unicode scalar value typed as text.
  struct Karakter {
    char32_t karakter = 0;
    CEKIRDEK_DEMET(Karakter, karakter);
  };
};

// One mouse or keyboard event of the viewer. Its text form is what the host's test
// mode prints: `FareKonum { x: 100, y: 200 }`, `Karakter('a')`.
struct Girdi : GirdiTurleri,
               std::variant<GirdiTurleri::FareKonum, GirdiTurleri::FareTus, GirdiTurleri::Teker, GirdiTurleri::Tus,
                            GirdiTurleri::Karakter> {
  using variant::variant;
};

// Written right after `Kontrol::Merhaba` in the hello frame.
struct MerhabaEki {
  std::uint16_t surum = 1;
  CEKIRDEK_KAYIT(MerhabaEki, surum);
};

// The protocol version this system speaks; absent or undecodable means 1.
inline constexpr std::uint16_t protokol_surumu = 3;

struct KontrolTurleri {
  struct Merhaba {
    std::uint32_t numara = 0;             // the sender's computer number
    std::string ad;                       // its display name
    std::array<std::uint8_t, 32> acik{};  // its Ed25519 public key
    std::string duzen;                    // keyboard layout ("bilinmiyor" from a host)
    bool hizmet_mi = false;               // the host runs as a background service
    bool hesapla = false;                 // account path wanted (viewer) / offered (host)
    CEKIRDEK_KAYIT(Merhaba, numara, ad, acik, duzen, hizmet_mi, hesapla);
  };
  struct HesapKaniti {
    std::string belge;
    std::string imza;
    Baytlar kanit;
    CEKIRDEK_KAYIT(HesapKaniti, belge, imza, kanit);
  };
  struct HostImzasi {
    Baytlar imza;
    CEKIRDEK_KAYIT(HostImzasi, imza);
  };
  struct PakeMesajlari {
    std::vector<Baytlar> mesajlar;
    CEKIRDEK_KAYIT(PakeMesajlari, mesajlar);
  };
  struct PakeOnaylari {
    std::vector<std::array<std::uint8_t, 32>> onaylar;
    CEKIRDEK_KAYIT(PakeOnaylari, onaylar);
  };
  struct Karar {
    bool kabul = false;
    std::optional<std::string> neden;
    bool girdi_izni = false;
    bool dosya = false;
    bool pano = false;
    CEKIRDEK_KAYIT(Karar, kabul, neden, girdi_izni, dosya, pano);
  };
  struct AnahtarKareIste {
    CEKIRDEK_KAYIT(AnahtarKareIste);
  };
  struct KareAlindi {
    std::uint32_t sira = 0;
    CEKIRDEK_KAYIT(KareAlindi, sira);
  };
  // Nothing sends it; a reader decodes it and ignores it.
  struct Yedek {
    std::uint32_t sayi = 0;
    std::uint8_t bayt = 0;
    CEKIRDEK_KAYIT(Yedek, sayi, bayt);
  };
  struct YetkiIste {
    CEKIRDEK_KAYIT(YetkiIste);
  };
  struct YetkiYaniti {
    bool verildi = false;
    std::optional<std::string> metin;
    CEKIRDEK_KAYIT(YetkiYaniti, verildi, metin);
  };
  struct Pano {
    pano::PanoIcerik icerik;
    CEKIRDEK_DEMET(Pano, icerik);
  };
  struct Teklif {
    dosya::DosyaTeklifi teklif;
    CEKIRDEK_DEMET(Teklif, teklif);
  };
  struct TeklifKabul {
    std::uint64_t id = 0;
    std::uint64_t konum = 0;  // resume offset
    CEKIRDEK_KAYIT(TeklifKabul, id, konum);
  };
  struct TeklifRed {
    std::uint64_t id = 0;
    std::string neden;
    CEKIRDEK_KAYIT(TeklifRed, id, neden);
  };
  struct TeklifSonuc {
    std::uint64_t id = 0;
    bool tamam = false;
    std::optional<std::string> metin;
    CEKIRDEK_KAYIT(TeklifSonuc, id, tamam, metin);
  };
  struct Bitir {
    CEKIRDEK_KAYIT(Bitir);
  };
  struct Ekranlar {
    std::vector<yakalama::EkranBilgisi> ekranlar;
    std::uint8_t secili = 0;
    CEKIRDEK_KAYIT(Ekranlar, ekranlar, secili);
  };
  struct EkranSec {
    std::uint8_t sira = 0;
    CEKIRDEK_KAYIT(EkranSec, sira);
  };
  struct CtrlAltDel {
    CEKIRDEK_KAYIT(CtrlAltDel);
  };
  struct Yetki {
    bool duzey = false;  // the host runs with administrator rights
    CEKIRDEK_KAYIT(Yetki, duzey);
  };
  struct GrupOnayIste {
    std::uint64_t grup = 0;
    std::uint32_t adet = 0;
    std::uint64_t boyut = 0;
    CEKIRDEK_KAYIT(GrupOnayIste, grup, adet, boyut);
  };
  struct GrupOnay {
    std::uint64_t grup = 0;
    CEKIRDEK_KAYIT(GrupOnay, grup);
  };
  struct DizinIste {
    std::string yol;
    CEKIRDEK_KAYIT(DizinIste, yol);
  };
  struct Dizin {
    std::string yol;
    std::vector<dosya::DizinOgesi> ogeler;
    std::optional<std::string> hata;
    CEKIRDEK_KAYIT(Dizin, yol, ogeler, hata);
  };
  struct Indir {
    std::vector<std::string> yollar;
    CEKIRDEK_KAYIT(Indir, yollar);
  };
  struct OnayBekleniyor {
    std::uint32_t saniye = 0;
    CEKIRDEK_KAYIT(OnayBekleniyor, saniye);
  };
  struct UzakBagIste {
    std::string meydan;
    CEKIRDEK_KAYIT(UzakBagIste, meydan);
  };
  struct UzakBagImza {
    std::optional<Baytlar> imza;
    std::optional<std::string> hata;
    CEKIRDEK_KAYIT(UzakBagImza, imza, hata);
  };
  struct UzakBagKaydet {
    std::string firma_id;
    std::string jeton;
    std::string sahip;
    CEKIRDEK_KAYIT(UzakBagKaydet, firma_id, jeton, sahip);
  };
  struct UzakBagSonuc {
    bool tamam = false;
    std::optional<std::string> hata;
    CEKIRDEK_KAYIT(UzakBagSonuc, tamam, hata);
  };
  struct GoruntuleyiciEkrani {
    std::uint32_t genislik = 0;
    std::uint32_t yukseklik = 0;
    CEKIRDEK_KAYIT(GoruntuleyiciEkrani, genislik, yukseklik);
  };
  struct KareKayip {
    std::uint32_t sira = 0;
    CEKIRDEK_KAYIT(KareKayip, sira);
  };
};

// The control messages of a session; the alternative's index is its wire index.
using KontrolVaryanti = std::variant<
    KontrolTurleri::Merhaba, KontrolTurleri::HesapKaniti, KontrolTurleri::HostImzasi, KontrolTurleri::PakeMesajlari,
    KontrolTurleri::PakeOnaylari, KontrolTurleri::Karar, KontrolTurleri::AnahtarKareIste, KontrolTurleri::KareAlindi,
    KontrolTurleri::Yedek, KontrolTurleri::YetkiIste, KontrolTurleri::YetkiYaniti, KontrolTurleri::Pano,
    KontrolTurleri::Teklif, KontrolTurleri::TeklifKabul, KontrolTurleri::TeklifRed, KontrolTurleri::TeklifSonuc,
    KontrolTurleri::Bitir, KontrolTurleri::Ekranlar, KontrolTurleri::EkranSec, KontrolTurleri::CtrlAltDel,
    KontrolTurleri::Yetki, KontrolTurleri::GrupOnayIste, KontrolTurleri::GrupOnay, KontrolTurleri::DizinIste,
    KontrolTurleri::Dizin, KontrolTurleri::Indir, KontrolTurleri::OnayBekleniyor, KontrolTurleri::UzakBagIste,
    KontrolTurleri::UzakBagImza, KontrolTurleri::UzakBagKaydet, KontrolTurleri::UzakBagSonuc,
    KontrolTurleri::GoruntuleyiciEkrani, KontrolTurleri::KareKayip>;
static_assert(std::variant_size_v<KontrolVaryanti> == 33);

struct Kontrol : KontrolTurleri, KontrolVaryanti {
  using variant::variant;
};

// ---------------------------------------------------------------- framing

// The largest frame body a reader accepts.
inline constexpr std::uint32_t en_buyuk_cerceve = 1'048'576;

template <class A>
concept OkunurAkis = requires(A& a, std::span<std::uint8_t> b) {
  { a.tam_oku(b) } -> std::same_as<boost::asio::awaitable<Sonuc<void>>>;
};
template <class A>
concept YazilirAkis = requires(A& a, std::span<const std::uint8_t> b) {
  { a.hepsini_yaz(b) } -> std::same_as<boost::asio::awaitable<Sonuc<void>>>;
};

// The body length in a frame's 4 length bytes, or the refusal of an oversized one.
Sonuc<std::uint32_t> cerceve_uzunlugu(std::span<const std::uint8_t, 4> baslik);
// The version in the bytes that follow the hello message: 1 when absent or undecodable.
std::uint16_t merhaba_surumu(std::span<const std::uint8_t> kalan);
// The length prefix of a body of `n` bytes (the low 32 bits, big-endian).
std::array<std::uint8_t, 4> uzunluk_onu(std::size_t n);

struct Merhabalasma {
  Kontrol mesaj;
  std::uint16_t surum = 1;
};

template <YazilirAkis A>
boost::asio::awaitable<Sonuc<void>> govde_yaz(A& akis, const Baytlar& govde) {
  const auto on = uzunluk_onu(govde.size());
  if (auto s = co_await akis.hepsini_yaz(std::span<const std::uint8_t>(on)); !s) co_return s;
  co_return co_await akis.hepsini_yaz(std::span<const std::uint8_t>(govde));
}

// Writes one record as one frame; leaves the stream open.
template <YazilirAkis A, class T>
boost::asio::awaitable<Sonuc<void>> yaz(A& akis, const T& kayit) {
  const Baytlar govde = ikili::kodla(kayit);
  co_return co_await govde_yaz(akis, govde);
}

// The hello frame: the message and, under the same length, MerhabaEki{surum}.
template <YazilirAkis A>
boost::asio::awaitable<Sonuc<void>> merhaba_yaz(A& akis, const Kontrol& mesaj, std::uint16_t surum) {
  Baytlar govde = ikili::kodla(mesaj);
  ikili::kodla_ekle(govde, MerhabaEki{surum});
  co_return co_await govde_yaz(akis, govde);
}

template <OkunurAkis A>
boost::asio::awaitable<Sonuc<Baytlar>> cerceve_oku(A& akis) {
  std::array<std::uint8_t, 4> baslik{};
  if (auto s = co_await akis.tam_oku(std::span<std::uint8_t>(baslik)); !s) co_return hata(s.error());
  const auto n = cerceve_uzunlugu(baslik);
  if (!n) co_return hata(n.error());
  Baytlar govde(*n);
  if (auto s = co_await akis.tam_oku(std::span<std::uint8_t>(govde)); !s) co_return hata(s.error());
  co_return govde;
}

// Reads one frame and decodes one T from its start; trailing bytes are ignored.
template <class T, OkunurAkis A>
boost::asio::awaitable<Sonuc<T>> oku(A& akis) {
  auto govde = co_await cerceve_oku(akis);
  if (!govde) co_return hata(govde.error());
  co_return ikili::coz<T>(*govde);
}

// Reads the hello frame. The variant is not checked here; the handshake does that.
template <OkunurAkis A>
boost::asio::awaitable<Sonuc<Merhabalasma>> merhaba_oku(A& akis) {
  auto govde = co_await cerceve_oku(akis);
  if (!govde) co_return hata(govde.error());
  ikili::Okuyucu o(*govde);
  auto mesaj = o.oku<Kontrol>();
  if (!mesaj) co_return hata(mesaj.error());
  co_return Merhabalasma{std::move(*mesaj), merhaba_surumu(o.kalanlar())};
}

}  // namespace cekirdek::mesaj
