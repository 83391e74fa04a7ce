#include "defter/defter.hpp"

#include <array>
#include <limits>

namespace pelovard::defter {

namespace {

using cekirdek::Sonuc;
using json::Deger;

constexpr std::array<std::string_view, 3> kTurler = {"Vard", "Rdp", "Ssh"};
constexpr std::array<std::string_view, 6> kRenkler = {"Mavi", "Yesil", "Sari", "Kirmizi", "Mor", "Gri"};

template <class E, std::size_t N>
Sonuc<E> cesit_oku(const Deger& d, const std::array<std::string_view, N>& adlar) {
  if (!d.is_string()) return cekirdek::hata("invalid type: {}, expected a variant name", json::tur_adi(d));
  const auto& s = d.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (s == adlar[i]) return static_cast<E>(i);
  }
  std::string beklenen;
  for (std::size_t i = 0; i < N; ++i) beklenen += fmt::format("{}`{}`", i == 0 ? "" : ", ", adlar[i]);
  return cekirdek::hata("unknown variant `{}`, expected one of {}", s, beklenen);
}

std::unexpected<cekirdek::Hata> alan_hatasi(const json::Kayit& k, std::size_t i, const cekirdek::Hata& h) {
  return cekirdek::hata("{} for field `{}`", h.mesaj, k.alan_adi(i));
}

Sonuc<std::int64_t> i64(const json::Kayit& k, std::size_t i) {
  auto d = k.gerekli(i);
  if (!d) return std::unexpected(d.error());
  const Deger& v = **d;
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return cekirdek::hata("invalid type: {}, expected i64 for field `{}`", json::tur_adi(v), k.alan_adi(i));
}

Sonuc<bool> mantik_gerekli(const json::Kayit& k, std::size_t i) {
  auto d = k.gerekli(i);
  if (!d) return std::unexpected(d.error());
  if (!(*d)->is_boolean())
    return cekirdek::hata("invalid type: {}, expected a boolean for field `{}`", json::tur_adi(**d), k.alan_adi(i));
  return (*d)->get<bool>();
}

// A list of records or strings; `T::oku` reads each element.
template <class T, class Okuyucu>
Sonuc<std::vector<T>> liste(const json::Kayit& k, std::size_t i, const Deger& d, Okuyucu oku) {
  if (!d.is_array()) return cekirdek::hata("invalid type: {}, expected a sequence for field `{}`", json::tur_adi(d), k.alan_adi(i));
  std::vector<T> v;
  v.reserve(d.size());
  for (const auto& e : d) {
    auto r = oku(e);
    if (!r) return alan_hatasi(k, i, r.error());
    v.push_back(std::move(*r));
  }
  return v;
}

Sonuc<std::string> metin_oku(const Deger& d) {
  if (!d.is_string()) return cekirdek::hata("invalid type: {}, expected a string", json::tur_adi(d));
  return d.get<std::string>();
}

template <class T>
Sonuc<std::vector<T>> gerekli_liste(const json::Kayit& k, std::size_t i) {
  auto d = k.gerekli(i);
  if (!d) return std::unexpected(d.error());
  if constexpr (std::is_same_v<T, std::string>) {
    return liste<T>(k, i, **d, metin_oku);
  } else {
    return liste<T>(k, i, **d, [](const Deger& e) { return T::oku(e); });
  }
}

// Missing or null: absent.
template <class T>
Sonuc<std::optional<T>> secimli(const json::Kayit& k, std::size_t i) {
  const Deger* d = k.ham(i);
  if (!d || d->is_null()) return std::optional<T>();
  auto r = T::oku(*d);
  if (!r) return alan_hatasi(k, i, r.error());
  return std::optional<T>(std::move(*r));
}

Sonuc<kasa::Kdf> kdf_alani(const json::Kayit& k, std::size_t i) {
  auto d = k.gerekli(i);
  if (!d) return std::unexpected(d.error());
  auto r = kasa::kdf_oku(**d);
  if (!r) return alan_hatasi(k, i, r.error());
  return r;
}

Sonuc<SurumluAnahtar> surumlu_oku(const Deger& d) {
  if (!d.is_array()) return cekirdek::hata("invalid type: {}, expected a tuple of size 2", json::tur_adi(d));
  if (d.size() != 2) return cekirdek::hata("invalid length {}, expected a tuple of size 2", d.size());
  auto k = json::Kayit::ac(d, {"0", "1"}, "a tuple of size 2");
  if (!k) return std::unexpected(k.error());
  auto s = i64(*k, 0);
  if (!s) return std::unexpected(s.error());
  auto m = k->metin(1);
  if (!m) return std::unexpected(m.error());
  return SurumluAnahtar{*s, std::move(*m)};
}

Yazi secimli_yaz(const std::optional<std::string>& s) { return s ? Yazi(*s) : Yazi(nullptr); }

Yazi surumlu_yaz(const SurumluAnahtar& a) { return Yazi::array({a.first, a.second}); }

}  // namespace

// `?` chains for the readers below.
#define PV_AL(degisken, ifade)                                     \
  auto degisken = (ifade);                                         \
  if (!degisken) return std::unexpected(std::move(degisken).error())

std::string_view tur_adi(Tur t) { return kTurler[static_cast<std::size_t>(t)]; }
std::string_view tur_kodu(Tur t) {
  switch (t) {
    case Tur::Rdp:
      return "RDP";
    case Tur::Ssh:
      return "SSH";
    case Tur::Vard:
      break;
  }
  return "PV";
}
std::string_view renk_adi(Renk r) { return kRenkler[static_cast<std::size_t>(r)]; }
Sonuc<Tur> tur_oku(const Deger& d) { return cesit_oku<Tur>(d, kTurler); }
Sonuc<Renk> renk_oku(const Deger& d) { return cesit_oku<Renk>(d, kRenkler); }

Sonuc<Etiket> Etiket::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"ad", "renk"}, "struct Etiket"));
  PV_AL(ad, k->metin(0));
  PV_AL(r, k->gerekli(1));
  PV_AL(renk, renk_oku(**r));
  return Etiket{std::move(*ad), *renk};
}

Sonuc<KayitIcerik> KayitIcerik::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"tur", "ad", "adres", "port", "kullanici", "etiketler", "sifre", "not"},
                           "struct KayitIcerik"));
  KayitIcerik c;
  PV_AL(t, k->gerekli(0));
  auto tur = tur_oku(**t);
  if (!tur) return alan_hatasi(*k, 0, tur.error());
  c.tur = *tur;
  PV_AL(ad, k->metin(1));
  c.ad = std::move(*ad);
  PV_AL(adres, k->metin(2));
  c.adres = std::move(*adres);
  if (const Deger* p = k->ham(3); p && !p->is_null()) {
    if (!p->is_number_unsigned() || p->get<std::uint64_t>() > 65535)
      return cekirdek::hata("invalid type: {}, expected u16 for field `port`", json::tur_adi(*p));
    c.port = static_cast<std::uint16_t>(p->get<std::uint64_t>());
  }
  PV_AL(kullanici, k->secimli_metin(4));
  c.kullanici = std::move(*kullanici);
  if (k->var(5)) {
    PV_AL(etiketler, gerekli_liste<std::string>(*k, 5));
    c.etiketler = std::move(*etiketler);
  }
  PV_AL(sifre, k->secimli_metin(6));
  c.sifre = std::move(*sifre);
  PV_AL(not_, k->secimli_metin(7));
  c.not_ = std::move(*not_);
  return c;
}

Sonuc<GrupIcerik> GrupIcerik::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"ad"}, "struct GrupIcerik"));
  PV_AL(ad, k->metin(0));
  return GrupIcerik{std::move(*ad)};
}

Sonuc<Meta> Meta::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"etiketler"}, "struct Meta"));
  PV_AL(e, gerekli_liste<Etiket>(*k, 0));
  return Meta{std::move(*e)};
}

Sonuc<Ozel> Ozel::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"sahip", "kisiler", "salt", "kdf", "wrappedKey"}, "struct Ozel"));
  Ozel o;
  PV_AL(sahip, mantik_gerekli(*k, 0));
  o.sahip = *sahip;
  if (const Deger* p = k->ham(1); p && !p->is_null()) {
    PV_AL(kisiler, gerekli_liste<std::string>(*k, 1));
    o.kisiler = std::move(*kisiler);
  }
  PV_AL(salt, k->metin(2));
  o.salt = std::move(*salt);
  PV_AL(kdf, kdf_alani(*k, 3));
  o.kdf = *kdf;
  PV_AL(w, k->metin(4));
  o.wrappedKey = std::move(*w);
  return o;
}

Sonuc<HamKasa> HamKasa::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"salt", "kdf", "wrappedKey", "keyVersion", "metaBlob"}, "struct HamKasa"));
  HamKasa h;
  PV_AL(salt, k->metin(0));
  h.salt = std::move(*salt);
  PV_AL(kdf, kdf_alani(*k, 1));
  h.kdf = *kdf;
  PV_AL(w, k->metin(2));
  h.wrappedKey = std::move(*w);
  PV_AL(s, i64(*k, 3));
  h.keyVersion = *s;
  PV_AL(m, k->secimli_metin(4));
  h.metaBlob = std::move(*m);
  return h;
}

Sonuc<HamGrup> HamGrup::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"id", "blob", "keyVersion", "ozel"}, "struct HamGrup"));
  HamGrup g;
  PV_AL(id, k->metin(0));
  g.id = std::move(*id);
  PV_AL(blob, k->metin(1));
  g.blob = std::move(*blob);
  PV_AL(s, i64(*k, 2));
  g.keyVersion = *s;
  PV_AL(o, secimli<Ozel>(*k, 3));
  g.ozel = std::move(*o);
  return g;
}

Sonuc<HamKayit> HamKayit::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"id", "groupId", "blob"}, "struct HamKayit"));
  HamKayit h;
  PV_AL(id, k->metin(0));
  h.id = std::move(*id);
  PV_AL(g, k->secimli_metin(1));
  h.groupId = std::move(*g);
  PV_AL(blob, k->metin(2));
  h.blob = std::move(*blob);
  return h;
}

Sonuc<Ham> Ham::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"kasa", "kasaYonetebilir", "gruplar", "kayitlar"}, "struct Ham"));
  Ham h;
  PV_AL(kasa, secimli<HamKasa>(*k, 0));
  h.kasa = std::move(*kasa);
  PV_AL(y, mantik_gerekli(*k, 1));
  h.kasaYonetebilir = *y;
  PV_AL(g, gerekli_liste<HamGrup>(*k, 2));
  h.gruplar = std::move(*g);
  PV_AL(kayitlar, gerekli_liste<HamKayit>(*k, 3));
  h.kayitlar = std::move(*kayitlar);
  return h;
}

Sonuc<Anahtarlar> Anahtarlar::oku(const Deger& d) {
  PV_AL(k, json::Kayit::ac(d, {"firma_id", "firma", "gruplar"}, "struct Anahtarlar"));
  Anahtarlar a;
  PV_AL(id, k->secimli_metin(0));
  a.firma_id = std::move(*id);
  if (const Deger* f = k->ham(1); f && !f->is_null()) {
    auto s = surumlu_oku(*f);
    if (!s) return alan_hatasi(*k, 1, s.error());
    a.firma = std::move(*s);
  }
  PV_AL(g, k->gerekli(2));
  if (!(*g)->is_object())
    return cekirdek::hata("invalid type: {}, expected a map for field `gruplar`", json::tur_adi(**g));
  for (const auto& [ad, deger] : (*g)->items()) {
    auto s = surumlu_oku(deger);
    if (!s) return alan_hatasi(*k, 2, s.error());
    a.gruplar.emplace(ad, std::move(*s));
  }
  return a;
}

#undef PV_AL

std::string Defter::grup_adi(const std::optional<std::string>& id) const {
  if (id) {
    for (const auto& g : gruplar) {
      if (g.id == *id) return g.ad ? *g.ad : "Şubesiz";
    }
  }
  return "Şubesiz";
}

std::vector<Etiket> varsayilan_etiketler() {
  return {{"Yazarkasa", Renk::Mavi}, {"Sunucu", Renk::Gri}, {"Kritik", Renk::Kirmizi}, {"Bakımda", Renk::Sari}};
}

Yazi json_yaz(const Etiket& e) {
  Yazi j = Yazi::object();
  j["ad"] = e.ad;
  j["renk"] = renk_adi(e.renk);
  return j;
}

Yazi json_yaz(const KayitIcerik& k) {
  Yazi j = Yazi::object();
  j["tur"] = tur_adi(k.tur);
  j["ad"] = k.ad;
  j["adres"] = k.adres;
  j["port"] = k.port ? Yazi(*k.port) : Yazi(nullptr);
  j["kullanici"] = secimli_yaz(k.kullanici);
  j["etiketler"] = k.etiketler;
  j["sifre"] = secimli_yaz(k.sifre);
  j["not"] = secimli_yaz(k.not_);
  return j;
}

Yazi json_yaz(const GrupIcerik& g) {
  Yazi j = Yazi::object();
  j["ad"] = g.ad;
  return j;
}

Yazi json_yaz(const Meta& m) {
  Yazi e = Yazi::array();
  for (const auto& x : m.etiketler) e.push_back(json_yaz(x));
  Yazi j = Yazi::object();
  j["etiketler"] = std::move(e);
  return j;
}

Yazi json_yaz(const Ozel& o) {
  Yazi j = Yazi::object();
  j["sahip"] = o.sahip;
  j["kisiler"] = o.kisiler ? Yazi(*o.kisiler) : Yazi(nullptr);
  j["salt"] = o.salt;
  j["kdf"] = kasa::kdf_json(o.kdf);
  j["wrappedKey"] = o.wrappedKey;
  return j;
}

Yazi json_yaz(const HamKasa& k) {
  Yazi j = Yazi::object();
  j["salt"] = k.salt;
  j["kdf"] = kasa::kdf_json(k.kdf);
  j["wrappedKey"] = k.wrappedKey;
  j["keyVersion"] = k.keyVersion;
  j["metaBlob"] = secimli_yaz(k.metaBlob);
  return j;
}

Yazi json_yaz(const HamGrup& g) {
  Yazi j = Yazi::object();
  j["id"] = g.id;
  j["blob"] = g.blob;
  j["keyVersion"] = g.keyVersion;
  j["ozel"] = g.ozel ? json_yaz(*g.ozel) : Yazi(nullptr);
  return j;
}

Yazi json_yaz(const HamKayit& k) {
  Yazi j = Yazi::object();
  j["id"] = k.id;
  j["groupId"] = secimli_yaz(k.groupId);
  j["blob"] = k.blob;
  return j;
}

Yazi json_yaz(const Ham& h) {
  Yazi j = Yazi::object();
  j["kasa"] = h.kasa ? json_yaz(*h.kasa) : Yazi(nullptr);
  j["kasaYonetebilir"] = h.kasaYonetebilir;
  Yazi g = Yazi::array();
  for (const auto& x : h.gruplar) g.push_back(json_yaz(x));
  j["gruplar"] = std::move(g);
  Yazi k = Yazi::array();
  for (const auto& x : h.kayitlar) k.push_back(json_yaz(x));
  j["kayitlar"] = std::move(k);
  return j;
}

Yazi json_yaz(const Anahtarlar& a) {
  Yazi j = Yazi::object();
  j["firma_id"] = secimli_yaz(a.firma_id);
  j["firma"] = a.firma ? surumlu_yaz(*a.firma) : Yazi(nullptr);
  Yazi g = Yazi::object();
  for (const auto& [id, s] : a.gruplar) g[id] = surumlu_yaz(s);
  j["gruplar"] = std::move(g);
  return j;
}

}  // namespace pelovard::defter
