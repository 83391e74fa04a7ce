/*
 * Talks to the service about shared computers: lists them, lists the people a computer is shared
 * with, adds and removes shares, and links a remote computer to the account. Requests pass through
 * json_cagri or cagri, which put the device headers on first; replies are checked member by member
 * by the reader functions, and the first bad member fails the whole reply. The public text readers
 * use the same functions without a request. The rest words the end of a share in local time and
 * escapes path segments.
 */
#include "hesap/paylasim.hpp"

#include <ctime>
#include <limits>

#include "hesap/hesap.hpp"
#include "hesap/iso_zaman.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::hesap::paylasim {

namespace {

using cekirdek::Sonuc;

// Device headers, or the not-signed-in error before anything is sent.
Sonuc<hesap::Basliklar> cihaz_basliklari(Acik acik) {
  auto cj = hesap::cihaz_jetonu(acik);
  if (!cj) return cekirdek::hata("{}", hesap::giris_yok_metni);
  return hesap::Basliklar{{"X-Vard-Cihaz", std::move(cj->first)}, {"X-Vard-Jeton", std::move(cj->second)}};
}

// For requests whose reply body matters; cagri below is for those where success alone is the
// answer.
Sonuc<json::Deger> json_cagri(Acik acik, std::string_view yontem, std::string_view yol, const json::Deger* govde) {
  auto b = cihaz_basliklari(acik);
  if (!b) return cekirdek::hata(b.error());
  return hesap::json_istek(yontem, yol, std::move(*b), govde);
}

Sonuc<void> cagri(Acik acik, std::string_view yontem, std::string_view yol, const json::Deger* govde) {
  auto b = cihaz_basliklari(acik);
  if (!b) return cekirdek::hata(b.error());
  auto y = hesap::istek(yontem, yol, std::move(*b), govde);
  // The error of istek still carries its kind and status; here it is flattened to the text shown
  // to the user.
  if (!y) return cekirdek::hata("{}", hesap::hata_metni(y.error()));
  return {};
}

// Moves a read value into its field or passes the error on, so that a reader can handle a member
// in one line. On failure the target keeps its old value.
template <class T>
Sonuc<void> al(Sonuc<T> r, T& hedef) {
  if (!r) return cekirdek::hata(r.error());
  hedef = std::move(*r);
  return {};
}

// The service's optional members: JSON null says the same as leaving the member out.
bool yok(const json::Kayit& k, std::size_t i) {
  const auto* d = k.ham(i);
  return !d || d->is_null();
}

// Missing and null give an empty optional, but a value of the wrong type is still an error.
Sonuc<std::optional<std::uint32_t>> secimli_u32(const json::Kayit& k, std::size_t i) {
  if (yok(k, i)) return std::optional<std::uint32_t>();
  auto u = k.u32(i);
  if (!u) return cekirdek::hata(u.error());
  return std::optional<std::uint32_t>(*u);
}

// A boolean member that may be absent or null: false then.
Sonuc<bool> secimli_mantik(const json::Kayit& k, std::size_t i) {
  if (yok(k, i)) return false;
  return k.mantik(i, false);
}

// An array member of records; missing or null gives none.
template <class T, class F>
Sonuc<std::vector<T>> dizi(const json::Kayit& k, std::size_t i, F oku) {
  std::vector<T> v;
  const auto* d = k.ham(i);
  // Has to come before the array test: d is a null pointer when the member is missing.
  if (yok(k, i)) return v;
  if (!d->is_array()) return cekirdek::hata("invalid type: {}, expected a sequence for `{}`", json::tur_adi(*d), k.alan_adi(i));
  for (const auto& e : *d) {
    auto r = oku(e);
    // One bad record fails the whole array; the records read so far are discarded, not returned as
    // a partial list.
    if (!r) return cekirdek::hata(r.error());
    v.push_back(std::move(*r));
  }
  return v;
}

Sonuc<KendiPc> kendi_oku(const json::Deger& d) {
  // The numbers used below are positions in this name list, as in the other readers; inserting a
  // name in the middle shifts those after it.
  auto k = json::Kayit::ac(d, {"numara", "ad", "buBilgisayar", "paylasimSayisi", "uzak"}, "struct KendiPc");
  if (!k) return cekirdek::hata(k.error());
  KendiPc p;
  if (auto r = al(k->u32(0), p.numara); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(1), p.ad); !r) return cekirdek::hata(r.error());
  if (auto r = al(secimli_mantik(*k, 2), p.bu_bilgisayar); !r) return cekirdek::hata(r.error());
  // When the count is missing or null, the field keeps the value KendiPc gives it at construction.
  if (!yok(*k, 3)) {
    if (auto r = al(k->u32(3), p.paylasim_sayisi); !r) return cekirdek::hata(r.error());
  }
  if (auto r = al(secimli_mantik(*k, 4), p.uzak); !r) return cekirdek::hata(r.error());
  return p;
}

Sonuc<PaylasilanPc> paylasilan_oku(const json::Deger& d) {
  auto k = json::Kayit::ac(d, {"paylasimId", "numara", "ad", "paylasan", "izin", "sor", "bitis"}, "struct PaylasilanPc");
  if (!k) return cekirdek::hata(k.error());
  PaylasilanPc p;
  if (auto r = al(k->metin(0), p.paylasim_id); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->u32(1), p.numara); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(2), p.ad); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(3), p.paylasan); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(4), p.izin); !r) return cekirdek::hata(r.error());
  if (auto r = al(secimli_mantik(*k, 5), p.sor); !r) return cekirdek::hata(r.error());
  // The end stays as text here; bitis_metni interprets it when it is displayed.
  if (auto r = al(k->secimli_metin(6), p.bitis); !r) return cekirdek::hata(r.error());
  return p;
}

Sonuc<Kisi> kisi_oku(const json::Deger& d) {
  auto k = json::Kayit::ac(d, {"id", "eposta", "ad", "durum", "izin", "sor", "bitis", "sureDk"}, "struct Kisi");
  if (!k) return cekirdek::hata(k.error());
  Kisi p;
  if (auto r = al(k->metin(0), p.id); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(1), p.eposta); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->secimli_metin(2), p.ad); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(3), p.durum); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->metin(4), p.izin); !r) return cekirdek::hata(r.error());
  if (auto r = al(secimli_mantik(*k, 5), p.sor); !r) return cekirdek::hata(r.error());
  if (auto r = al(k->secimli_metin(6), p.bitis); !r) return cekirdek::hata(r.error());
  if (auto r = al(secimli_u32(*k, 7), p.sure_dk); !r) return cekirdek::hata(r.error());
  return p;
}

// Missing flags read as false and missing lists as empty, so an empty object is a valid reply.
Sonuc<Bilgisayarlarim> bilgisayarlarim_deger(const json::Deger& d) {
  auto k = json::Kayit::ac(d, {"paylasabilir", "yalnizFirmaIci", "kendi", "paylasilanlar"}, "struct Bilgisayarlarim");
  if (!k) return cekirdek::hata(k.error());
  Bilgisayarlarim b;
  if (auto r = al(secimli_mantik(*k, 0), b.paylasabilir); !r) return cekirdek::hata(r.error());
  if (auto r = al(secimli_mantik(*k, 1), b.yalniz_firma_ici); !r) return cekirdek::hata(r.error());
  if (auto r = al(dizi<KendiPc>(*k, 2, kendi_oku), b.kendi); !r) return cekirdek::hata(r.error());
  if (auto r = al(dizi<PaylasilanPc>(*k, 3, paylasilan_oku), b.paylasilanlar); !r) return cekirdek::hata(r.error());
  return b;
}

Sonuc<std::vector<Kisi>> kisiler_deger(const json::Deger& d) {
  // This reply is a bare array with no enclosing object. Unlike a member read by dizi, null is an
  // error here.
  if (!d.is_array()) return cekirdek::hata("invalid type: {}, expected a sequence", json::tur_adi(d));
  std::vector<Kisi> v;
  for (const auto& e : d) {
    auto r = kisi_oku(e);
    if (!r) return cekirdek::hata(r.error());
    v.push_back(std::move(*r));
  }
  return v;
}

// Indexed by month - 1.
constexpr std::string_view aylar[] = {"Oca", "Şub", "Mar", "Nis", "May", "Haz",
                                      "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
constexpr std::int64_t gun = 86'400;

// Seconds east of UTC of this computer's zone at the moment `t` (daylight saving
// included); none where the C library cannot place that moment.
std::optional<std::int64_t> yerel_kayma(std::int64_t t) {
  // Matters where time_t is narrower than 64 bits: the cast below would otherwise change the
  // moment silently.
  if (t < std::numeric_limits<std::time_t>::min() || t > std::numeric_limits<std::time_t>::max()) return std::nullopt;
  const auto tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (!localtime_r(&tt, &tm)) return std::nullopt;
  return static_cast<std::int64_t>(tm.tm_gmtoff);
}

// Division rounded down, for a positive or negative a. With b = 86400, a = -1 gives 0 - 1 = -1,
// the day before 1970-01-01, where plain division would give day 0.
std::int64_t taban_bol(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 to (year, month, day), proleptic Gregorian.
struct Tarih {
  std::int64_t yil;
  unsigned ay, gun;
};
// The inverse of the day count in iso_saniye, with the same years starting in March.
Tarih tarih(std::int64_t z) {
  // Moves day 0 from 1970-01-01 to 0000-03-01, the start of a 400-year era of 146097 days.
  z += 719'468;
  const std::int64_t era = taban_bol(z, 146'097);
  const auto doe = static_cast<unsigned>(z - era * 146'097);
  // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399. For
  // z = 0: doe = 135080, and (135080 - 92 + 3 - 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March = 0. Continuing the example, doy = 306 gives mp = 1532 / 153 = 10,
  // then d = 306 - 306 + 1 = 1 and m = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

}  // namespace

Sonuc<Bilgisayarlarim> bilgisayarlarim_oku(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  return bilgisayarlarim_deger(*d);
}

Sonuc<std::vector<Kisi>> kisiler_oku(std::string_view metin) {
  auto d = json::oku(metin);
  if (!d) return cekirdek::hata(d.error());
  return kisiler_deger(*d);
}

Sonuc<Bilgisayarlarim> bilgisayarlarim(Acik acik) {
  auto d = json_cagri(acik, "GET", "/vard/bilgisayarlarim", nullptr);
  if (!d) return cekirdek::hata(d.error());
  return bilgisayarlarim_deger(*d);
}

Sonuc<std::vector<Kisi>> kisiler(Acik acik, std::uint32_t numara) {
  auto d = json_cagri(acik, "GET", fmt::format("/vard/paylasim/{}", numara), nullptr);
  if (!d) return cekirdek::hata(d.error());
  return kisiler_deger(*d);
}

// Without sure_dk the member is still sent, as null. The izleme flag chooses between the two
// permission words "izleme" and "tam".
Sonuc<void> paylas(Acik acik, std::uint32_t numara, std::string_view eposta, bool izleme, bool sor,
                   std::optional<std::uint32_t> sure_dk) {
  json::Deger govde = {{"numara", numara},
                       {"eposta", std::string(kirp(eposta))},
                       {"izin", izleme ? "izleme" : "tam"},
                       {"sor", sor},
                       {"sure", nullptr}};
  if (sure_dk) govde["sure"] = *sure_dk;
  return cagri(acik, "POST", "/vard/paylasim", &govde);
}

Sonuc<void> kaldir(Acik acik, std::string_view paylasim_id) {
  // The id becomes part of the path, so it is escaped first; a '/' or '?' in it would otherwise
  // change which resource is addressed.
  return cagri(acik, "DELETE", "/vard/paylasim/" + yol_parcasi(paylasim_id), nullptr);
}

Sonuc<void> uzak_kaldir(Acik acik, std::uint32_t numara) {
  return cagri(acik, "DELETE", fmt::format("/vard/uzak-bagla/{}", numara), nullptr);
}

// Percent-encodes everything outside letters, digits, '-', '_', '~' and '.', byte by byte: "a/b"
// becomes "a%2Fb" and "ş" becomes "%C5%9F".
std::string yol_parcasi(std::string_view metin) {
  // A segment of nothing but dots can mean the current or parent directory, so its dots are
  // escaped too: ".." becomes "%2E%2E", while "a.b" stays as it is.
  const bool noktalar = !metin.empty() && metin.find_first_not_of('.') == std::string_view::npos;
  std::string s;
  for (const char c : metin) {
    // char may be signed; without this cast, bytes from 0x80 up would be formatted as negative
    // numbers.
    const auto u = static_cast<unsigned char>(c);
    const bool serbest = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' ||
                         c == '_' || c == '~' || (c == '.' && !noktalar);
    if (serbest) s += c;
    else s += fmt::format("%{:02X}", u);
  }
  return s;
}

std::optional<std::string> bitis_metni(std::string_view bitis) {
  const auto simdi = std::chrono::system_clock::now().time_since_epoch();
  // Tested before the cast to seconds, which rounds toward zero and would turn half a second
  // before 1970 into 0.
  if (simdi.count() < 0) return std::nullopt;
  return bitis_metni_anda(bitis, std::chrono::duration_cast<std::chrono::seconds>(simdi).count());
}

// Takes the current time as an argument, so the result depends on its inputs and this computer's
// zone alone. No value means that the end could not be read or placed in local time.
std::optional<std::string> bitis_metni_anda(std::string_view bitis, std::int64_t simdi) {
  const auto e = hesap::iso_saniye(bitis);
  if (!e) return std::nullopt;
  if (simdi < 0) return std::nullopt;
  // The end second itself already counts as expired.
  if (*e <= simdi) return "süresi doldu";
  // The person reads the end on this computer's clock: its own zone, at each moment.
  const auto kayma_e = yerel_kayma(*e), kayma_simdi = yerel_kayma(simdi);
  if (!kayma_e || !kayma_simdi) return std::nullopt;
  std::int64_t l = 0;
  if (__builtin_add_overflow(*e, *kayma_e, &l)) return std::nullopt;
  // Splits local time into a day number and the seconds of that day, 0 to 86399. For l = 90061, d
  // = 1 and s = 3661, which prints as 01:01.
  const std::int64_t d = taban_bol(l, gun);
  const std::int64_t s = l - d * gun;
  const auto saat = fmt::format("{:02}:{:02}", s / 3600, (s % 3600) / 60);
  // An end on today's local date needs just the time of day. Both sides use their own offset, so a
  // daylight saving change between them does not shift the comparison.
  if (d == taban_bol(simdi + *kayma_simdi, gun)) return fmt::format("bitiş {}", saat);
  // Days far outside the calendar's range cannot be named; such a time is not readable.
  if (d > 365LL * 1'000'000'000 || d < -365LL * 1'000'000'000) return std::nullopt;
  const auto t = tarih(d);
  // The year is left out, giving for example "bitiş 5 Mar 14:30".
  return fmt::format("bitiş {} {} {}", t.gun, aylar[t.ay - 1], saat);
}

Sonuc<UzakBaslangic> uzak_baslat(Acik acik, std::uint32_t numara) {
  const json::Deger govde = {{"numara", numara}};
  auto d = json_cagri(acik, "POST", "/vard/uzak-bagla/baslat", &govde);
  if (!d) return cekirdek::hata(d.error());
  // A missing member or one of another type becomes an empty string, not an error, so callers must
  // check the fields before using them.
  const auto metin = [&](std::string_view ad) {
    if (!d->is_object()) return std::string();
    const auto it = d->find(ad);
    return it != d->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return UzakBaslangic{metin("meydan"), metin("firmaId"), metin("sahip")};
}

// Two keys take part: acik signs the request in through the headers, while host_acik is sent in
// the body with the signature. The meydan argument goes out under the same member name that
// uzak_baslat reads from its reply.
Sonuc<std::string> uzak_bagla(Acik acik, std::string_view meydan, Acik host_acik, std::uint32_t numara,
                              std::string_view ad, std::span<const std::uint8_t> imza) {
  const json::Deger govde = {{"numara", numara},
                             {"ad", std::string(ad)},
                             {"meydan", std::string(meydan)},
                             {"hostAcik", kodlama::hex_yaz(host_acik)},
                             {"imza", kodlama::base64_yaz(imza)}};
  auto d = json_cagri(acik, "POST", "/vard/uzak-bagla", &govde);
  if (!d) return cekirdek::hata(d.error());
  if (d->is_object()) {
    // The token is the whole point of the call, so a reply without a string here is an error
    // although the request succeeded.
    if (const auto j = d->find("jeton"); j != d->end() && j->is_string()) return j->get<std::string>();
  }
  return cekirdek::hata("{}", beklenmedik_metni);
}

}  // namespace pelovard::hesap::paylasim
