// The vault side of the book client: opening the company vault or a private branch
// with its password, setting up or changing a password (which re-seals what the old
// key sealed), and creating private branches. Passwords never leave this computer.
#include <limits>

#include "defter/istemci.hpp"
#include "defter/yerel.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/kodlama_metin.hpp"

namespace pelovard::defter {

namespace {

using cekirdek::Sonuc;

json::Deger kdf_degeri(const kasa::Kdf& k) { return {{"m", k.m}, {"t", k.t}, {"p", k.p}}; }

// The members of a new vault header every set-up request carries.
json::Deger baslik_govdesi(const kasa::KasaBilgisi& b) {
  // The new key travels only as wrappedKey, sealed under the key derived from the password. The
  // salt and kdf go with it because kasayi_ac() needs the same values to derive that key again.
  return {{"salt", b.salt}, {"kdf", kdf_degeri(b.kdf)}, {"wrappedKey", b.sarili_anahtar}};
}

json::Deger kisi_listesi(const std::vector<std::string>& kisiler) {
  json::Deger l = json::Deger::array();
  for (const auto& k : kisiler) l.push_back(k);
  return l;
}

// A signed 64-bit "keyVersion" of a reply.
std::optional<std::int64_t> anahtar_surumu(const json::Deger& d) {
  if (!d.is_object()) return std::nullopt;
  const auto it = d.find("keyVersion");
  if (it == d.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    // The unsigned case has to come first, since the JSON library also calls an unsigned number an
    // integer. A value above the signed maximum, such as 9223372036854775808, would turn negative
    // in the cast, so it counts as no version. A fraction such as 3.5 passes neither test and
    // gives nothing.
    if (it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// Opens a blob under the old key and seals it under the new one.
template <class T>
Sonuc<std::string> yeniden_muhurle(const kasa::Anahtar& eski, const kasa::Anahtar& yeni, std::string_view blob) {
  auto acik = kasa::ac_json<T>(eski, blob);
  if (!acik) return cekirdek::hata(acik.error());
  return kasa::kilitle_json(yeni, *acik);
}

json::Deger id_blob(const std::string& id, std::string blob) { return {{"id", id}, {"blob", std::move(blob)}}; }

}  // namespace

// Unwraps the company key with the password and stores it together with the header's keyVersion.
// The version matters as much as the key: once the service's header moves to another one, firma()
// treats the stored key as absent and the vault is locked again.
Sonuc<void> Istemci::kasa_ac(std::string_view sifre) const {
  if (!ham || !ham->kasa) return cekirdek::hata("{}", kasa_kurulmadi_metni);
  const auto& h = *ham->kasa;
  auto k = kasa::kasayi_ac(sifre, {h.salt, h.wrappedKey, h.kdf});
  if (!k) return cekirdek::hata(k.error());
  kasa::Silici sil(*k);
  // Read, change one member, write back: the key file is one record, and writing a fresh one would
  // drop the branch keys already opened for this company.
  Anahtarlar a = anahtarlar_oku(firma_id);
  a.firma = SurumluAnahtar{h.keyVersion, kodlama::base64_yaz(*k)};
  anahtarlar_yaz(firma_id, a);
  return {};
}

Sonuc<void> Istemci::grup_ac(std::string_view grup_id, std::string_view sifre) const {
  const HamGrup* g = ham_grup(grup_id);
  if (!g) return cekirdek::hata("Şube bulunamadı");
  if (!g->ozel) return cekirdek::hata("Bu şube özel değil");
  auto k = kasa::kasayi_ac(sifre, {g->ozel->salt, g->ozel->wrappedKey, g->ozel->kdf});
  // Unlike kasa_ac(), which passes the error on, this gives one message for a wrong password and
  // for a damaged header.
  if (!k) return cekirdek::hata("Şube şifresi yanlış");
  kasa::Silici sil(*k);
  Anahtarlar a = anahtarlar_oku(firma_id);
  a.gruplar[g->id] = SurumluAnahtar{g->keyVersion, kodlama::base64_yaz(*k)};
  anahtarlar_yaz(firma_id, a);
  return {};
}

// Sets up the first vault, or changes the password of an existing one. A change makes a new
// company key as well as a new password, so everything sealed under the old key has to be sealed
// again and sent in one request. The order is build, send, store the key, reload; a failure up to
// the reply leaves the stored key as it was.
Sonuc<void> Istemci::kasa_kur(std::string_view sifre) {
  if (!ham) return cekirdek::hata("defter okunmadı");
  const Ham kopya = *ham;
  auto yeni = kasa::yeni_kasa(sifre);
  if (!yeni) return cekirdek::hata(yeni.error());
  kasa::Silici sil_yeni(yeni->second);
  const kasa::Anahtar& anahtar = yeni->second;
  json::Deger govde = baslik_govdesi(yeni->first);

  if (kopya.kasa) {
    // The old key comes from this computer's store, not from the old password, so the vault must
    // already be open here at the header's version.
    auto eski = firma();
    if (!eski) return cekirdek::hata("Kasa şifresini değiştirmek için önce kasayı açın");
    kasa::Silici sil_eski(eski->second);
    std::vector<Etiket> etiketler;
    if (kopya.kasa->metaBlob) {
      if (auto m = kasa::ac_json<Meta>(eski->second, *kopya.kasa->metaBlob)) etiketler = std::move(m->etiketler);
    }
    json::Deger gruplar = json::Deger::array();
    for (const auto& g : kopya.gruplar) {
      if (g.ozel) continue;
      // One blob that does not open ends the change before the request. Going on without it would
      // leave that branch sealed under a key nobody keeps.
      auto b = yeniden_muhurle<GrupIcerik>(eski->second, anahtar, g.blob);
      if (!b) return cekirdek::hata(b.error());
      gruplar.push_back(id_blob(g.id, std::move(*b)));
    }
    json::Deger kayitlar = json::Deger::array();
    for (const auto& k : kopya.kayitlar) {
      if (k.groupId) {
        // An entry whose groupId matches no branch is under the company key, so it is sealed again
        // like one without a branch. With four entries, one of them in a private branch, three are
        // sent.
        const HamGrup* g = ham_grup(*k.groupId);
        if (g && g->ozel) continue;  // private branches keep their own keys
      }
      auto b = yeniden_muhurle<KayitIcerik>(eski->second, anahtar, k.blob);
      if (!b) return cekirdek::hata(b.error());
      kayitlar.push_back(id_blob(k.id, std::move(*b)));
    }
    // Names the version this re-sealing started from, so that the service can refuse it if the
    // vault has changed since. The test double at version 3 refuses a request that says 2.
    govde["oncekiSurum"] = kopya.kasa->keyVersion;
    govde["metaBlob"] = kasa::kilitle_json(anahtar, Meta{std::move(etiketler)});
    govde["gruplar"] = std::move(gruplar);
    govde["kayitlar"] = std::move(kayitlar);
  } else {
    // A first vault has no earlier version and no list of re-sealed items; the request holds the
    // header and the default tags only.
    govde["metaBlob"] = kasa::kilitle_json(anahtar, Meta{varsayilan_etiketler()});
  }

  auto r = json("PUT", "defter/kasa", &govde);
  if (!r) return cekirdek::hata(r.error());
  const auto surum = anahtar_surumu(*r);
  if (!surum) return cekirdek::hata("beklenmeyen yanıt");
  // Only now, with the service at the new key, does this computer keep it.
  Anahtarlar a = anahtarlar_oku(firma_id);
  a.firma = SurumluAnahtar{*surum, kodlama::base64_yaz(anahtar)};
  anahtarlar_yaz(firma_id, a);
  // The book in memory still has the old header, against which the new key would look out of date.
  // If this reload fails, the error is returned although the service and the key file have already
  // changed.
  auto y = yukle();
  if (!y) return cekirdek::hata(y.error());
  return {};
}

// Creates a branch with a key of its own, unrelated to the company key, and stores that key so the
// creator need not type the password again. The book in memory is not touched: the branch shows up
// after the caller's next yukle().
Sonuc<std::string> Istemci::ozel_grup_ekle(std::string_view ad, std::string_view sifre,
                                           const std::vector<std::string>& kisiler) const {
  auto yeni = kasa::yeni_kasa(sifre);
  if (!yeni) return cekirdek::hata(yeni.error());
  kasa::Silici sil(yeni->second);
  json::Deger ozel = baslik_govdesi(yeni->first);
  ozel["kisiler"] = kisi_listesi(kisiler);
  json::Deger govde = {{"blob", kasa::kilitle_json(yeni->second, GrupIcerik{std::string(kirp(ad))})},
                       {"keyVersion", 1},
                       {"ozel", std::move(ozel)}};
  auto r = json("POST", "defter/grup", &govde);
  if (!r) return cekirdek::hata(r.error());
  const auto it = r->is_object() ? r->find("id") : r->end();
  std::string id = it != r->end() && it->is_string() ? it->get<std::string>() : std::string();
  Anahtarlar a = anahtarlar_oku(firma_id);
  a.gruplar[id] = SurumluAnahtar{1, kodlama::base64_yaz(yeni->second)};
  anahtarlar_yaz(firma_id, a);
  return id;
}

// Gives a branch a new key and password. It serves a private branch and also a shared one being
// made private, because grup_anahtari() returns whichever key the branch is under now, with its
// version. Like ozel_grup_ekle(), it leaves the reload to the caller.
Sonuc<void> Istemci::grup_kasa_degistir(std::string_view grup_id, std::string_view sifre,
                                        const std::vector<std::string>& kisiler) const {
  const std::string id(grup_id);
  auto eski = grup_anahtari(id);
  if (!eski) return cekirdek::hata(eski.error());
  kasa::Silici sil_eski(eski->second);
  const HamGrup* g = ham_grup(id);
  if (!g) return cekirdek::hata("Şube bulunamadı");
  auto yeni = kasa::yeni_kasa(sifre);
  if (!yeni) return cekirdek::hata(yeni.error());
  kasa::Silici sil_yeni(yeni->second);
  auto ad = kasa::ac_json<GrupIcerik>(eski->second, g->blob);
  if (!ad) return cekirdek::hata(ad.error());
  json::Deger kayitlar = json::Deger::array();
  for (const auto& k : ham->kayitlar) {
    // An entry without a branch has an empty groupId, which never equals an id, so it is passed
    // over too.
    if (k.groupId != id) continue;
    auto b = yeniden_muhurle<KayitIcerik>(eski->second, yeni->second, k.blob);
    if (!b) return cekirdek::hata(b.error());
    kayitlar.push_back(id_blob(k.id, std::move(*b)));
  }
  json::Deger govde = baslik_govdesi(yeni->first);
  govde["kisiler"] = kisi_listesi(kisiler);
  govde["oncekiSurum"] = eski->first;
  govde["blob"] = kasa::kilitle_json(yeni->second, *ad);
  govde["kayitlar"] = std::move(kayitlar);
  auto r = json("PUT", "defter/grup/" + kodlama::yol_parcasi(id) + "/kasa", &govde);
  if (!r) return cekirdek::hata(r.error());
  // Used when the reply names no version: a shared branch under company key version 3 becomes 4.
  // At the largest value it stays put, since adding one to it would be undefined behaviour.
  const std::int64_t sonraki =
      eski->first < std::numeric_limits<std::int64_t>::max() ? eski->first + 1 : eski->first;
  const std::int64_t surum = anahtar_surumu(*r).value_or(sonraki);
  Anahtarlar a = anahtarlar_oku(firma_id);
  a.gruplar[id] = SurumluAnahtar{surum, kodlama::base64_yaz(yeni->second)};
  anahtarlar_yaz(firma_id, a);
  return {};
}

}  // namespace pelovard::defter
