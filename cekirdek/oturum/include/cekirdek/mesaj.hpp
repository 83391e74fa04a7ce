// Session messages. They travel in the frames of `cerceve.hpp`, whose names are
// also reachable here (`mesaj::yaz`, `mesaj::oku<T>`), with the hello frame fixed
// to `Kontrol`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/cerceve.hpp"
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
using cerceve::MerhabaEki;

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
  // The viewer's signature over its proof label and the channel binding, before its
  // password message: the key its hello names is its own.
  struct IzleyiciKaniti {
    Baytlar imza;
    CEKIRDEK_KAYIT(IzleyiciKaniti, imza);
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
    KontrolTurleri::GoruntuleyiciEkrani, KontrolTurleri::KareKayip, KontrolTurleri::IzleyiciKaniti>;
static_assert(std::variant_size_v<KontrolVaryanti> == 34);

struct Kontrol : KontrolTurleri, KontrolVaryanti {
  using variant::variant;
};

// ---------------------------------------------------------------- framing

using cerceve::azami_cerceve;
using cerceve::cerceve_oku;
using cerceve::cerceve_uzunlugu;
using cerceve::govde_yaz;
using cerceve::merhaba_surumu;
using cerceve::oku;
using cerceve::OkunurAkis;
using cerceve::uzunluk_onu;
using cerceve::yaz;
using cerceve::YazilirAkis;

using Merhabalasma = cerceve::Merhabalasma<Kontrol>;

// The hello frame: the message and, under the same length, MerhabaEki{surum}.
template <YazilirAkis A>
boost::asio::awaitable<Sonuc<void>> merhaba_yaz(A& akis, const Kontrol& mesaj, std::uint16_t surum) {
  return cerceve::merhaba_yaz(akis, mesaj, surum);
}

// Reads the hello frame. The variant is not checked here; the handshake does that.
template <OkunurAkis A>
boost::asio::awaitable<Sonuc<Merhabalasma>> merhaba_oku(A& akis, std::uint32_t azami = azami_cerceve) {
  return cerceve::merhaba_oku<Kontrol>(akis, azami);
}

// A control message from its frame, with the offer's `TeklifEki` read into the offer
// of a `Teklif` (absent or undecodable bytes leave `kip` empty). Bytes after the
// message are otherwise ignored, as `oku` does.
Sonuc<Kontrol> kontrol_coz(std::span<const std::uint8_t> govde);

// Reads one control frame (see `kontrol_coz`).
template <OkunurAkis A>
boost::asio::awaitable<Sonuc<Kontrol>> kontrol_oku(A& akis, std::uint32_t azami = azami_cerceve) {
  auto govde = co_await cerceve_oku(akis, azami);
  if (!govde) co_return hata(govde.error());
  co_return kontrol_coz(*govde);
}

// The frame of one offer: `Teklif` and, when the offer has `kip`, `TeklifEki` behind it.
Baytlar teklif_govdesi(const dosya::DosyaTeklifi& teklif);

template <YazilirAkis A>
boost::asio::awaitable<Sonuc<void>> teklif_yaz(A& akis, const dosya::DosyaTeklifi& teklif) {
  const Baytlar govde = teklif_govdesi(teklif);
  co_return co_await govde_yaz(akis, govde);
}

}  // namespace cekirdek::mesaj
