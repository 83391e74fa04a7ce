// What a click means for the rest of the window: painters push an `Eylem`, the end of
// the frame executes the list in order. The index of a variant is its place below.
// The decisions behind the actions are pure functions here, so that they are tested
// as tables; `Arayuz::eylemleri_isle` only carries them out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "arayuz/durum/turler.hpp"
#include "defter/defter.hpp"

namespace pelovard::arayuz {

struct EylemTurleri {
  struct Git {
    Gorunum gorunum;
  };
  struct KaydaBaglan {
    std::string id;
  };
  struct HedefeBaglan {
    std::string hedef;
    std::optional<std::string> ad;
  };
  struct SikKullanilanDegistir {
    std::string anahtar;
  };
  struct PencereAc {
    pencereler::Pencere pencere;
  };
  struct MdmYukle {};
  struct Kopyala {
    std::string metin;
    std::string anahtar;
  };
  struct YeniGeciciSifre {};
  struct YenidenTara {};
  struct KayitSil {
    std::string id;
  };
  struct GrupSil {
    std::string id;
  };
  struct KasaAc {
    std::string sifre;
  };
  struct GrupAc {
    std::string id, sifre;
  };
  struct CikisYap {};
  struct KendiPcPaylas {
    std::string ad;
    std::uint32_t numara = 0;
  };
  struct KayitPaylas {
    std::string ad;
    std::optional<std::string> kalici_sifre;
    std::uint32_t numara = 0;
  };
  struct HesabimdanCikar {
    std::string ad;
    std::uint32_t numara = 0;
  };
  struct ListemdenKaldir {
    std::string paylasim_id;
    std::string ad;
  };
};

struct Eylem : EylemTurleri,
               std::variant<EylemTurleri::Git, EylemTurleri::KaydaBaglan, EylemTurleri::HedefeBaglan,
                            EylemTurleri::SikKullanilanDegistir, EylemTurleri::PencereAc, EylemTurleri::MdmYukle,
                            EylemTurleri::Kopyala, EylemTurleri::YeniGeciciSifre, EylemTurleri::YenidenTara,
                            EylemTurleri::KayitSil, EylemTurleri::GrupSil, EylemTurleri::KasaAc, EylemTurleri::GrupAc,
                            EylemTurleri::CikisYap, EylemTurleri::KendiPcPaylas, EylemTurleri::KayitPaylas,
                            EylemTurleri::HesabimdanCikar, EylemTurleri::ListemdenKaldir> {
  using variant::variant;
};

inline constexpr std::string_view hedef_gecersiz_metni =
    "9 haneli Pelo numarası, takma ad (ad@firma) ya da IP adresi yazın";
inline constexpr std::string_view kendisi_metni = "Bu, bu bilgisayarın kendisi";
inline constexpr std::string_view anahtar_deposu_yok_metni =
    "anahtar deposuna ulaşılamıyor, şifre açık metin olarak saklanmaz";

// ---- Connecting to a typed target

// What the window knows when a target is typed.
struct HedefGirdisi {
  std::string_view metin;
  std::optional<std::string> ad;
  std::optional<std::uint32_t> numara;     // this computer's
  std::optional<std::string> takma_ad;     // this computer's alias
  const defter::Defter* defter = nullptr;  // the loaded book, if any
  // This computer's saved password for a target (called at most once).
  std::function<std::optional<std::string>(std::string_view)> kayitli_sifre;
  bool hesapla = false;  // signed in with a person in the account document
};
// Whether account access can apply to a target: a computer number or an alias, for
// which the service issues tickets; an address never gets one.
bool hesapla_olur(std::string_view hedef);

struct HedefKarariTurleri {
  struct Yoksay {};  // empty text
  struct Hata {
    std::string metin;  // the error notification; nothing starts
  };
  struct Kayit {
    std::string id;  // connect through the book's entry
  };
  struct Baslat {
    std::string hedef;
    std::optional<std::string> ad;
    std::string sifre;  // empty for account access
    bool sifresiz = false;
    bool kayitli_sifre = false;
  };
  struct SifreSor {
    std::string hedef;
    std::optional<std::string> ad;
  };
};
struct HedefKarari : HedefKarariTurleri,
                     std::variant<HedefKarariTurleri::Yoksay, HedefKarariTurleri::Hata, HedefKarariTurleri::Kayit,
                                  HedefKarariTurleri::Baslat, HedefKarariTurleri::SifreSor> {
  using variant::variant;
};
// Every outcome but `Yoksay` and `Hata` clears the error notification first. A child
// starts without a password only where account access can apply (`hesapla_olur`);
// otherwise, with no password known, the password dialog comes first.
HedefKarari hedefe_baglan_karari(const HedefGirdisi& g);

// An IP socket address, an IPv4 or an IPv6 address.
bool ip_mi(std::string_view metin);
// Contains "@" and holds only Unicode letters and digits, "-", "." and "@".
bool takma_ad_mi(std::string_view metin);

// ---- Other decisions

// The lower-cased extension of a dropped file's name; none for "..", for a name
// whose only dot is its first character, and for a name without a dot.
std::optional<std::string> uzanti(std::string_view dosya_adi);

// "az önce", "{} dk önce", "{} sa önce", "dün", "{} gün önce" for `zaman` seen at `simdi`
// (Unix seconds; a time in the future counts as now).
std::string ne_zaman(std::uint64_t zaman, std::uint64_t simdi);
// The same against the system clock (0 before 1970).
std::string ne_zaman(std::uint64_t zaman);
std::uint64_t unix_simdi();

}  // namespace pelovard::arayuz
