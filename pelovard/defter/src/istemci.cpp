/*
 * The client for the shared company book: it fetches the encrypted entries, opens them with keys
 * kept on this computer, and seals changes before sending them. The fetched state stays in ham;
 * opening, key choice and branch lookup work from it, so it has to be loaded before a change can
 * find its key. A stored key is used only if its version equals the one in ham. Shared branches
 * use the company key and private ones their own. Single saves and deletions leave ham as it was,
 * whereas saving labels and bulk import load it again.
 */
#include "defter/istemci.hpp"

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>

#include "cekirdek/kimlik.hpp"
#include "cekirdek/metin.hpp"
#include "defter/yerel.hpp"
#include "hesap/hesap.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::defter {

namespace {

using cekirdek::Sonuc;

// Keys opened for one call, wiped when it ends.
class AnahtarTablosu {
 public:
  AnahtarTablosu() = default;
  // Not copyable, so no second table of the same keys can come about by accident.
  AnahtarTablosu(const AnahtarTablosu&) = delete;
  AnahtarTablosu& operator=(const AnahtarTablosu&) = delete;
  ~AnahtarTablosu() {
    for (auto& [_, a] : t_) sodium_memzero(a.data(), a.size());
  }
  void koy(const std::string& id, const kasa::Anahtar& a) { t_[id] = a; }
  // The pointer stays valid while the table lives, even if more keys are added, because an
  // unordered_map does not move its elements.
  const kasa::Anahtar* bul(const std::string& id) const {
    const auto it = t_.find(id);
    return it == t_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, kasa::Anahtar> t_;
};

// Sorting key of names: general lower case, compared byte by byte.
template <class T, class Ad>
void ada_gore_sirala(std::vector<T>& v, Ad ad) {
  // Lower-casing is done once per element, not in every comparison. Each key carries its element's
  // old position, and the stable sort looks at the key alone, so equal names keep their order.
  std::vector<std::pair<std::string, std::size_t>> anahtar;
  anahtar.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) anahtar.emplace_back(cekirdek::metin::kucuk_harf(ad(v[i])), i);
  std::stable_sort(anahtar.begin(), anahtar.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sirali;
  sirali.reserve(v.size());
  // Each position occurs exactly once, so no element is moved from twice.
  for (const auto& [_, i] : anahtar) sirali.push_back(std::move(v[i]));
  v = std::move(sirali);
}

// Folds only A to Z; other letters, Turkish ones included, must match byte for byte.
bool ascii_esit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto k = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (k(a[i]) != k(b[i])) return false;
  }
  return true;
}

// An unsigned value above the signed maximum gives nothing; a plain conversion would turn it
// negative.
std::optional<std::int64_t> i64_deger(const json::Deger& d) {
  if (d.is_number_unsigned()) {
    if (d.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(d.get<std::uint64_t>());
  }
  if (d.is_number_integer()) return d.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> uye_i64(const json::Deger& d, std::string_view ad) {
  if (!d.is_object()) return std::nullopt;
  const auto it = d.find(ad);
  return it == d.end() ? std::nullopt : i64_deger(*it);
}

// A missing member, one of another type and a value that is no object all read as empty text, so
// callers need no checks of their own.
std::string uye_metin(const json::Deger& d, std::string_view ad) {
  if (!d.is_object()) return {};
  const auto it = d.find(ad);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The field is sent as an explicit null when there is no value, not left out.
json::Deger secimli(const std::optional<std::string>& s) { return s ? json::Deger(*s) : json::Deger(nullptr); }

}  // namespace

// Needs both a device token and a stored account, and gives nothing if either is missing. The
// client starts without a loaded book, so yukle comes before the calls that need a key.
std::optional<Istemci> Istemci::yeni(std::span<const std::uint8_t, 32> acik) {
  auto cj = hesap::cihaz_jetonu(acik);
  if (!cj) return std::nullopt;
  auto h = hesap::oku();
  if (!h) return std::nullopt;
  return Istemci{std::move(cj->first), std::move(cj->second), h->belge.firma_id, std::nullopt};
}

Sonuc<json::Deger> Istemci::json(std::string_view yontem, std::string_view yol, const json::Deger* govde) const {
  return hesap::json_istek(yontem, "/vard/" + std::string(yol), {{"X-Vard-Cihaz", cihaz}, {"X-Vard-Jeton", jeton}},
                           govde);
}

// The pointer leads into ham and is invalid after the next yukle.
const HamGrup* Istemci::ham_grup(std::string_view id) const {
  if (!ham) return nullptr;
  for (const auto& g : ham->gruplar) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

// ---- loading and opening ---------------------------------------------------------------

Sonuc<Defter> Istemci::yukle() {
  auto y = hesap::istek("GET", "/vard/defter", {{"X-Vard-Cihaz", cihaz}, {"X-Vard-Jeton", jeton}}, nullptr);
  if (!y) return cekirdek::hata("{}", hesap::hata_metni(y.error()));
  auto h = metinden<Ham>(y->govde);
  if (!h) return cekirdek::hata(h.error());
  // Replaced only once the reply has been parsed in full; after a failed load the earlier state is
  // still in use.
  ham = std::move(*h);
  return ac();
}

// Opens what the stored keys allow, without any request. Nothing here is an error: a missing key
// or a blob that will not open shows up as a nameless branch or in the locked count. With tam set,
// entries keep their full length, otherwise they are shortened for use in lists.
Defter Istemci::ac(bool tam) const {
  Defter d;
  if (!ham) return d;
  const Anahtarlar a = anahtarlar_oku(firma_id);

  std::optional<kasa::Anahtar> firma;
  // A key of version 3 is ignored once the company is at version 4, and the book then appears
  // locked until the new key is stored.
  if (ham->kasa && a.firma && a.firma->first == ham->kasa->keyVersion) firma = b64_anahtar(a.firma->second);
  kasa::Silici sil_firma(firma ? std::span<std::uint8_t>(*firma) : std::span<std::uint8_t>());
  d.kasa = {ham->kasa.has_value(), ham->kasaYonetebilir, firma.has_value()};

  if (firma && ham->kasa->metaBlob) {
    if (auto m = kasa::ac_json<Meta>(*firma, *ham->kasa->metaBlob)) {
      d.etiketler = std::move(m->etiketler);
      if (d.etiketler.size() > azami_etiket) d.etiketler.resize(azami_etiket);
      for (auto& e : d.etiketler) e.ad = sinirla(std::move(e.ad), azami_etiket_adi);
    }
  }

  AnahtarTablosu anahtarlar;
  // The keys are views of the ids in ham, which does not change during this const call.
  std::unordered_map<std::string_view, const HamGrup*> gruplar;
  d.gruplar.reserve(ham->gruplar.size());
  for (const auto& g : ham->gruplar) {
    gruplar.emplace(g.id, &g);
    std::optional<kasa::Anahtar> k;
    // Shared branches take the company key, which may itself be absent. A private one needs its
    // own stored key at the branch's current version.
    if (!g.ozel) {
      k = firma;
    } else if (const auto it = a.gruplar.find(g.id); it != a.gruplar.end() && it->second.first == g.keyVersion) {
      k = b64_anahtar(it->second.second);
    }
    kasa::Silici sil_k(k ? std::span<std::uint8_t>(*k) : std::span<std::uint8_t>());
    std::optional<std::string> ad;
    if (k) {
      if (auto gi = kasa::ac_json<GrupIcerik>(*k, g.blob)) ad = sinirla(std::move(gi->ad), azami_ad);
      // The key is kept even when the branch name did not open, so the branch's entries still get
      // their chance.
      anahtarlar.koy(g.id, *k);
    }
    d.gruplar.push_back(Grup{g.id, std::move(ad), g.keyVersion, g.ozel});
  }
  // Branches without an opened name sort as empty text and so come first.
  ada_gore_sirala(d.gruplar, [](const Grup& g) -> std::string_view { return g.ad ? *g.ad : std::string_view(); });

  d.kayitlar.reserve(ham->kayitlar.size());
  for (const auto& r : ham->kayitlar) {
    // The company key is the starting choice, and it stays for entries with no branch or with a
    // branch id that ham does not list.
    const kasa::Anahtar* k = firma ? &*firma : nullptr;
    if (r.groupId) {
      const auto g = gruplar.find(*r.groupId);
      const kasa::Anahtar* grubun = anahtarlar.bul(*r.groupId);
      if (g != gruplar.end() && g->second->ozel) {
        if (!grubun) continue;  // a locked private branch: neither listed nor counted
        k = grubun;
      } else if (grubun) {
        k = grubun;
      }
    }
    // Counted as locked, unlike entries of a locked private branch, which were left out just
    // above.
    if (!k) {
      ++d.kilitli;
      continue;
    }
    auto icerik = kasa::ac_json<KayitIcerik>(*k, r.blob);
    if (!icerik) {
      ++d.kilitli;
      continue;
    }
    if (!tam) sinirla(*icerik);
    d.kayitlar.push_back(Kayit{r.id, std::move(*icerik), r.groupId});
  }
  ada_gore_sirala(d.kayitlar, [](const Kayit& k) -> std::string_view { return k.icerik.ad; });
  return d;
}

// The company key with its version, for sealing. Where ac passes over a missing key, this tells
// the cases apart: no vault or no loaded book, a password still to be entered, or a stored key
// that does not decode.
Sonuc<SurumluKasaAnahtari> Istemci::firma() const {
  if (!ham || !ham->kasa) return cekirdek::hata("{}", kasa_kurulmadi_metni);
  const Anahtarlar a = anahtarlar_oku(firma_id);
  if (!a.firma || a.firma->first != ham->kasa->keyVersion) return cekirdek::hata("{}", kasa_sifresi_girin_metni);
  const auto k = b64_anahtar(a.firma->second);
  if (!k) return cekirdek::hata("anahtar bozuk");
  return SurumluKasaAnahtari{a.firma->first, *k};
}

// Chooses the key under which something in this branch is sealed. No id, an id not in ham and a
// shared branch all lead to the company key; only a private branch needs its own, and without it
// the call fails instead of falling back to the key every member holds.
Sonuc<SurumluKasaAnahtari> Istemci::grup_anahtari(const std::optional<std::string>& grup_id) const {
  const HamGrup* g = grup_id ? ham_grup(*grup_id) : nullptr;
  if (!g || !g->ozel) return firma();
  const Anahtarlar a = anahtarlar_oku(firma_id);
  const auto it = a.gruplar.find(g->id);
  if (it == a.gruplar.end() || it->second.first != g->keyVersion) return cekirdek::hata("{}", sube_kilitli_metni);
  const auto k = b64_anahtar(it->second.second);
  if (!k) return cekirdek::hata("anahtar bozuk");
  return SurumluKasaAnahtari{g->keyVersion, *k};
}

// A reply that is not an array gives an empty list, and a person's missing fields become empty
// text or false.
Sonuc<std::vector<Kisi>> Istemci::kisiler() const {
  auto r = json("GET", "defter/kisiler");
  if (!r) return cekirdek::hata(r.error());
  std::vector<Kisi> v;
  if (!r->is_array()) return v;
  for (const auto& e : *r) {
    const auto ben = e.is_object() ? e.find("ben") : e.end();
    v.push_back(Kisi{uye_metin(e, "id"), uye_metin(e, "name"), ben != e.end() && ben->is_boolean() && ben->get<bool>()});
  }
  return v;
}

// Returns the managed computers that the book does not have yet, as rows ready for toplu_ekle,
// along with the length of the whole reply. The second number therefore also counts computers
// already in the book and entries that were skipped.
Sonuc<std::pair<std::vector<CsvSatiri>, std::size_t>> Istemci::mdm_bilgisayarlari() const {
  auto r = json("GET", "mdm");
  if (!r) return cekirdek::hata(r.error());
  std::vector<CsvSatiri> v;
  if (!r->is_array()) return std::pair(std::move(v), std::size_t{0});
  std::vector<std::uint32_t> defterde;
  // Only entries that can be opened are compared; a computer in a locked entry is still offered.
  for (const auto& k : ac().kayitlar) {
    if (k.icerik.tur != Tur::Vard) continue;
    if (const auto n = cekirdek::kimlik::numara_coz(k.icerik.adres)) defterde.push_back(*n);
  }
  for (const auto& e : *r) {
    if (!e.is_object()) continue;
    const auto n = uye_i64(e, "numara");
    // Checked before the narrowing cast, which would otherwise wrap a large value onto another
    // computer's number.
    if (!n || *n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) continue;
    const auto numara = static_cast<std::uint32_t>(*n);
    if (std::ranges::find(defterde, numara) != defterde.end()) continue;
    const auto lok = e.find("lokasyon");
    // A computer without a location goes under one fixed branch name.
    std::string sube = lok != e.end() && lok->is_string() ? lok->get<std::string>() : std::string("Pelo MDM");
    KayitIcerik c;
    c.ad = uye_metin(e, "ad");
    c.adres = std::to_string(numara);
    v.emplace_back(std::move(sube), std::move(c));
  }
  return std::pair(std::move(v), r->size());
}

// ---- changes -----------------------------------------------------------------------------

Sonuc<void> Istemci::kayit_kaydet(const std::optional<std::string>& id, const std::optional<std::string>& grup_id,
                                  const KayitIcerik& icerik) const {
  // The key follows the target branch, so moving an entry between a shared and a private branch
  // seals it anew under the right key. The version is sent along with the blob.
  auto k = grup_anahtari(grup_id);
  if (!k) return cekirdek::hata(k.error());
  kasa::Silici sil(k->second);
  json::Deger govde = {{"groupId", secimli(grup_id)}, {"blob", kasa::kilitle_json(k->second, icerik)},
                       {"keyVersion", k->first}};
  // Present only when an existing entry is meant; a new one is sent without an id.
  if (id) govde["id"] = *id;
  auto r = json("POST", "defter/kayit", &govde);
  if (!r) return cekirdek::hata(r.error());
  return {};
}

// Seals the trimmed name and returns the id from the reply, empty if the reply has none. An
// existing private branch is renamed under its own key; a new branch has no id yet and is sealed
// under the company key.
Sonuc<std::string> Istemci::grup_kaydet(const std::optional<std::string>& id, std::string_view ad) const {
  auto k = grup_anahtari(id);
  if (!k) return cekirdek::hata(k.error());
  kasa::Silici sil(k->second);
  json::Deger govde = {{"blob", kasa::kilitle_json(k->second, GrupIcerik{std::string(kirp(ad))})},
                       {"keyVersion", k->first}};
  if (id) govde["id"] = *id;
  auto r = json("POST", "defter/grup", &govde);
  if (!r) return cekirdek::hata(r.error());
  return uye_metin(*r, "id");
}

// Stores a password in the book for a target: the first matching entry is updated and false
// returned, or a new entry is added and true returned. The book is loaded first if it has not been
// yet.
Sonuc<bool> Istemci::sifre_kaydet(std::string_view hedef, std::string_view ad, std::string_view sifre) {
  if (!ham) {
    auto y = yukle();
    if (!y) return cekirdek::hata(y.error());
  }
  // The entry is written back whole: what is stored beyond the bounds stays.
  const Defter d = ac(true);
  const std::string_view kirpik = kirp(hedef);
  // Lets two spellings of one computer number match although their texts differ.
  const auto numara = cekirdek::kimlik::numara_coz(hedef);
  for (const auto& k : d.kayitlar) {
    if (k.icerik.tur != Tur::Vard) continue;
    // The test on numara is needed because two addresses that are no numbers both parse to
    // nothing, and two empty optionals compare equal.
    const bool ayni = ascii_esit(kirp(k.icerik.adres), kirpik) ||
                      (numara && cekirdek::kimlik::numara_coz(k.icerik.adres) == numara);
    if (!ayni) continue;
    // Only the password changes; the entry goes back under its own id and into its own branch.
    KayitIcerik c = k.icerik;
    c.sifre = std::string(sifre);
    auto r = kayit_kaydet(k.id, k.grup_id, c);
    if (!r) return cekirdek::hata(r.error());
    return false;
  }
  KayitIcerik c;
  c.ad = kirp(ad).empty() ? std::string(hedef) : std::string(kirp(ad));
  c.adres = std::string(kirpik);
  c.sifre = std::string(sifre);
  // A new entry belongs to no branch and is therefore sealed under the company key.
  auto r = kayit_kaydet(std::nullopt, std::nullopt, c);
  if (!r) return cekirdek::hata(r.error());
  return true;
}

// Replaces the whole label list, so the caller passes all labels and not just the changed ones.
// The reload afterwards brings the new list into ham.
Sonuc<void> Istemci::etiketleri_kaydet(const std::vector<Etiket>& etiketler) {
  auto k = firma();
  if (!k) return cekirdek::hata(k.error());
  kasa::Silici sil(k->second);
  json::Deger govde = {{"metaBlob", kasa::kilitle_json(k->second, Meta{etiketler})}, {"keyVersion", k->first}};
  auto r = json("PUT", "defter/meta", &govde);
  if (!r) return cekirdek::hata(r.error());
  auto y = yukle();
  if (!y) return cekirdek::hata(y.error());
  return {};
}

// Adds many rows in three steps: find or create each row's branch, group the rows by the key that
// seals them, then send each group in chunks. A failed request ends the run, and what was sent
// before it is not taken back.
Sonuc<std::uint64_t> Istemci::toplu_ekle(const std::vector<CsvSatiri>& satirlar) {
  std::map<std::string, std::string> sube_idleri;  // lower-cased name -> id
  for (const auto& g : ac().gruplar) {
    // Branches whose name is locked cannot be matched. When two names are equal in lower case, the
    // first one in sorted order is used.
    if (g.ad) sube_idleri.emplace(cekirdek::metin::kucuk_harf(*g.ad), g.id);
  }

  // Each row's branch, creating the missing ones as shared branches.
  std::vector<std::optional<std::string>> satir_subesi;
  satir_subesi.reserve(satirlar.size());
  for (const auto& [sube, _] : satirlar) {
    const std::string anahtar = cekirdek::metin::kucuk_harf(kirp(sube));
    // A row with a blank branch name belongs to no branch; the empty slot keeps this list parallel
    // to satirlar.
    if (anahtar.empty()) {
      satir_subesi.emplace_back();
      continue;
    }
    auto it = sube_idleri.find(anahtar);
    if (it == sube_idleri.end()) {
      auto id = grup_kaydet(std::nullopt, kirp(sube));
      if (!id) return cekirdek::hata(id.error());
      // Remembered at once, so rows for "Merkez" and " MERKEZ " lead to a single new branch.
      it = sube_idleri.emplace(anahtar, std::move(*id)).first;
    }
    satir_subesi.emplace_back(it->second);
  }

  // Rows of a private branch are sealed under that branch's own key, never under the
  // company key that every member holds; one run of requests per key.
  struct Kume {
    std::optional<std::string> ozel_id;  // none: the company key
    SurumluKasaAnahtari anahtar;
    std::vector<std::size_t> satirlar;
  };
  std::vector<Kume> kumeler;
  // Wipes the group keys on every way out, early error returns included. It is declared after
  // kumeler so that it is destroyed first, while the vector still exists.
  struct Silinir {
    std::vector<Kume>& k;
    ~Silinir() {
      for (auto& x : k) sodium_memzero(x.anahtar.second.data(), x.anahtar.second.size());
    }
  } sil{kumeler};
  for (std::size_t i = 0; i < satirlar.size(); ++i) {
    // A branch created above is not in ham yet and gives null here. That leads to the company key,
    // which is right because such branches are created shared.
    const HamGrup* g = satir_subesi[i] ? ham_grup(*satir_subesi[i]) : nullptr;
    std::optional<std::string> ozel_id;
    if (g && g->ozel) ozel_id = g->id;
    // All rows under the company key have an empty ozel_id and share one group. If rows 0 and 2
    // are in a private branch and row 1 is not, the groups are {0, 2} and {1}.
    auto kume = std::ranges::find_if(kumeler, [&](const Kume& k) { return k.ozel_id == ozel_id; });
    if (kume == kumeler.end()) {
      auto a = ozel_id ? grup_anahtari(ozel_id) : firma();
      if (!a) return cekirdek::hata(a.error());
      kumeler.push_back(Kume{ozel_id, *a, {}});
      // push_back may have moved the vector's storage, so the iterator is taken anew.
      kume = std::prev(kumeler.end());
    }
    kume->satirlar.push_back(i);
  }

  std::uint64_t eklenen = 0;
  for (const auto& kume : kumeler) {
    // With 5 rows and a chunk size of 2, the requests cover positions 0–1, 2–3 and 4. Each chunk
    // carries one key version, which is why groups are never mixed in a request.
    for (std::size_t bas = 0; bas < kume.satirlar.size(); bas += toplu_parca) {
      const std::size_t son = std::min(bas + toplu_parca, kume.satirlar.size());
      json::Deger liste = json::Deger::array();
      for (std::size_t j = bas; j < son; ++j) {
        const std::size_t i = kume.satirlar[j];
        liste.push_back({{"groupId", secimli(satir_subesi[i])},
                         {"blob", kasa::kilitle_json(kume.anahtar.second, satirlar[i].second)}});
      }
      json::Deger govde = {{"keyVersion", kume.anahtar.first}, {"kayitlar", std::move(liste)}};
      auto r = json("POST", "defter/kayitlar", &govde);
      if (!r) return cekirdek::hata(r.error());
      // The total is what the replies report as added, not the number of rows sent; a reply
      // without a usable count adds nothing.
      if (const auto n = uye_i64(*r, "eklenen"); n && *n >= 0) eklenen += static_cast<std::uint64_t>(*n);
    }
  }
  // Brings the new branches and entries into ham, which the requests above did not touch.
  auto y = yukle();
  if (!y) return cekirdek::hata(y.error());
  return eklenen;
}

// The id is escaped to stay a single path segment. ham still holds the entry until the next yukle.
Sonuc<void> Istemci::kayit_sil(std::string_view id) const {
  auto r = json("DELETE", "defter/kayit/" + kodlama::yol_parcasi(id));
  if (!r) return cekirdek::hata(r.error());
  return {};
}

// Works like kayit_sil, and the branch likewise stays in ham until the book is loaded again.
Sonuc<void> Istemci::grup_sil(std::string_view id) const {
  auto r = json("DELETE", "defter/grup/" + kodlama::yol_parcasi(id));
  if (!r) return cekirdek::hata(r.error());
  return {};
}

// Returns the alias as the reply states it, not the text passed in, and empty text if the reply
// names none.
Sonuc<std::string> Istemci::ad_ver(std::string_view ad, std::uint32_t numara) const {
  json::Deger govde = {{"ad", std::string(kirp(ad))}, {"numara", numara}};
  auto r = json("POST", "ad", &govde);
  if (!r) return cekirdek::hata(r.error());
  return uye_metin(*r, "ad");
}

}  // namespace pelovard::defter
