// Sample mode fills memory only: no book client, no scan, no presence watch and no
// service call is started here, and nothing is written to the data folder.
#include "arayuz/durum/ornek_veri.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/kimlik.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz {

namespace ornek {

namespace {

constexpr std::array<std::string_view, 12> SUBELER = {
    "Merkez Ofis",    "Ataşehir", "Bağcılar", "Bakırköy", "Beylikdüzü", "Esenyurt",
    "Kadıköy Mağaza", "Kartal",   "Maltepe",  "Pendik",   "Sancaktepe", "Tuzla Depo",
};
// Counted from zero in SUBELER. ornek_veri spells the same place out in g6, k6-1 and k6-2, so
// moving this branch in the list means changing those ids too.
constexpr std::size_t KADIKOY = 6;
// The same number stands as text in entry m1 and as a plain literal in ornek_veri; all three have
// to change together.
constexpr std::uint32_t MUDUR_PC = 905318260;

// Gives 3 to 6 entries by place, and 7 for KADIKOY. Place 5, for example, has 5 % 4 + 3 = 4.
std::size_t kayit_sayisi(std::size_t i) {
  return i == KADIKOY ? 7 : i % 4 + 3;
}

// Each branch has a block of 1,000 numbers, so they stay distinct while j is below 1,000. Branch
// 11 with j = 1 gives 300,011,001, the number the sample share window is opened for.
std::uint32_t kasa_numarasi(std::size_t i, std::size_t j) {
  return static_cast<std::uint32_t>(300'000'000 + 1'000 * i + j);
}

// The Turkish letters outside ASCII, as UTF-8, and their ASCII capitals.
constexpr std::array<std::pair<std::string_view, char>, 12> TURKCE = {{
    {"ı", 'I'},
    {"İ", 'I'},
    {"ş", 'S'},
    {"Ş", 'S'},
    {"ğ", 'G'},
    {"Ğ", 'G'},
    {"ç", 'C'},
    {"Ç", 'C'},
    {"ö", 'O'},
    {"Ö", 'O'},
    {"ü", 'U'},
    {"Ü", 'U'},
}};

// Sets only the fields passed in; the others keep the defaults of their type, and a caller such as
// the one building r1 fills in port and user afterwards.
defter::Kayit kayit(std::string id, std::string grup, defter::Tur tur, std::string ad, std::string adres,
                    std::vector<std::string> etiketler) {
  defter::Kayit k;
  k.id = std::move(id);
  k.grup_id = std::move(grup);
  k.icerik.tur = tur;
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.etiketler = std::move(etiketler);
  return k;
}

}  // namespace

// Collects up to three letters as ASCII capitals: ASCII letters are raised directly, Turkish ones
// go through the table, and anything else is stepped over. "Bağcılar" gives BAG. A name with fewer
// letters gives a shorter result, down to an empty one.
std::string kisaltma(std::string_view sube) {
  std::string s;
  std::size_t p = 0;
  while (p < sube.size() && s.size() < 3) {
    const char c = sube[p];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      s.push_back(static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
      ++p;
      continue;
    }
    bool bulundu = false;
    for (const auto& [harf, buyuk] : TURKCE) {
      if (sube.substr(p).starts_with(harf)) {
        s.push_back(buyuk);
        // Steps over the whole UTF-8 sequence: in "Bağcılar" the ğ takes two bytes, so p goes from
        // 2 to 4.
        p += harf.size();
        bulundu = true;
        break;
      }
    }
    if (!bulundu) ++p;  // spaces and anything that is not a letter
  }
  return s;
}

defter::Defter defter() {
  defter::Defter d;
  for (std::size_t i = 0; i < SUBELER.size(); ++i) {
    d.gruplar.push_back({fmt::format("g{}", i), std::string(SUBELER[i]), 0, std::nullopt});
  }
  for (std::size_t i = 0; i < SUBELER.size(); ++i) {
    const std::string on = kisaltma(SUBELER[i]);
    // Counts from 1 so that id and name agree: branch 6 with j = 3 gives id k6-3 and name
    // KAD-KASA-03. durumlar must run over the same range to cover the same numbers.
    for (std::size_t j = 1; j <= kayit_sayisi(i); ++j) {
      std::vector<std::string> etiketler{"Yazarkasa"};
      if (i == KADIKOY && j == 2) etiketler.emplace_back("Arızalı");
      if (i == KADIKOY && j == 4) etiketler.emplace_back("Bakımda");
      d.kayitlar.push_back(kayit(fmt::format("k{}-{}", i, j), fmt::format("g{}", i), defter::Tur::Vard,
                                 fmt::format("{}-KASA-{:02}", on, j),
                                 cekirdek::kimlik::numara_metni(kasa_numarasi(i, j)), std::move(etiketler)));
    }
  }
  const std::string kdk = fmt::format("g{}", KADIKOY);
  d.kayitlar.push_back(kayit("m1", kdk, defter::Tur::Vard, "KDK-MUDUR-PC", "905 318 260", {"Müdür"}));
  auto r1 = kayit("r1", kdk, defter::Tur::Rdp, "KDK-POS-SUNUCU", "10.7.1.10", {"Kritik", "Sunucu"});
  r1.icerik.port = 3389;
  r1.icerik.kullanici = "ANADOLU\\destek";
  d.kayitlar.push_back(std::move(r1));
  d.kayitlar.push_back(kayit("s1", kdk, defter::Tur::Ssh, "KDK-KAMERA-NVR", "admin@10.7.1.5", {"Kamera"}));
  d.kayitlar.push_back(kayit("s2", kdk, defter::Tur::Ssh, "KDK-YAZICI-SRV", "root@10.7.1.6", {"Sunucu"}));

  d.etiketler = defter::varsayilan_etiketler();
  // Entries above carry these three labels (k6-2, m1 and s1), so they are added to the default
  // list with a colour each.
  d.etiketler.push_back({"Arızalı", defter::Renk::Kirmizi});
  d.etiketler.push_back({"Müdür", defter::Renk::Mor});
  d.etiketler.push_back({"Kamera", defter::Renk::Gri});
  d.kilitli = 0;
  d.kasa = {.kurulu = true, .yonetebilir = true, .acik = true};
  return d;
}

// Uses the same counts and number formula as defter, so each till in the book has a state. Only j
// = 4 comes out offline, since no branch reaches 8 entries; a branch with 3 has none offline.
std::map<std::uint32_t, bool> durumlar() {
  std::map<std::uint32_t, bool> m;
  for (std::size_t i = 0; i < SUBELER.size(); ++i) {
    for (std::size_t j = 1; j <= kayit_sayisi(i); ++j) m[kasa_numarasi(i, j)] = j % 4 != 0;
  }
  m[MUDUR_PC] = true;
  return m;
}

// The argument changes only yalniz_firma_ici; both lists are the same either way.
hesap::paylasim::Bilgisayarlarim bilgisayarlarim(bool firma) {
  hesap::paylasim::Bilgisayarlarim b;
  b.paylasabilir = true;
  b.yalniz_firma_ici = firma;
  b.kendi = {
      {.numara = 614207835, .ad = "NURVE-MACBOOK", .bu_bilgisayar = true},
      {.numara = 482915307, .ad = "EV-PC", .paylasim_sayisi = 2},
      {.numara = 377120448, .ad = "ATOLYE-PC"},
      {.numara = 605995819, .ad = "DEPO-SUNUCU", .paylasim_sayisi = 1, .uzak = true},
  };
  b.paylasilanlar = {
      {.paylasim_id = "p1", .numara = MUDUR_PC, .ad = "ANNEMIN-PC", .paylasan = "Davur Barvık", .izin = "tam"},
      {.paylasim_id = "p2",
       .numara = 731004512,
       .ad = "OFIS-SUNUCU",
       .paylasan = "Selpo Karvet",
       .izin = "izleme",
       .sor = true,
       .bitis = "2026-11-08T14:30:00.000Z"},
  };
  return b;
}

hesap::Hesap hesap() {
  hesap::Hesap h;
  h.belge.firma_id = "ornek";
  h.belge.firma = "Anadolu Market";
  h.belge.kullanici = hesap::Kullanici{"Nurve Aksel", "nurve@anadolu.example.com"};
  h.belge.cihaz = "ornek";
  return h;
}

// Reads the single digit after the first "ayarlar-": "ayarlar-3" gives 3, "ayarlar-12" gives 1,
// and a missing or other character gives nothing. The result can be 0 to 9 and is not checked
// against the number of tabs.
std::optional<std::size_t> ayar_sekmesi(std::string_view deger) {
  constexpr std::string_view on = "ayarlar-";
  const auto p = deger.find(on);
  if (p == std::string_view::npos || p + on.size() >= deger.size()) return std::nullopt;
  const char c = deger[p + on.size()];
  if (c < '0' || c > '9') return std::nullopt;
  return static_cast<std::size_t>(c - '0');
}

}  // namespace ornek

// Builds the sample state from words found anywhere in deger, so several can be combined. Blocks
// run from top to bottom and later ones overwrite the view, selection or window set earlier: with
// "sube" and "defter" together, the view ends as Tum with k6-1 selected.
void Arayuz::ornek_veri(Kit& kit, std::string_view deger) {
  auto var = [deger](std::string_view s) { return deger.find(s) != std::string_view::npos; };
  ornek = true;
  // The locked book is shown as a signed-in user meets it: under the sample company's
  // account (in memory; the record on disk stays untouched), unless the sign-in screen
  // is asked for.
  if (var("kilitli") && !var("giris")) hesap = ornek::hesap();
  defter = ornek::defter();
  durumlar = ornek::durumlar();
  sik_kullanilanlar.clear();
  // These ids must exist in the book built above; k11-1 does, as each branch has at least 3
  // entries.
  for (const char* id : {"k6-1", "m1", "r1", "k11-1"}) sik_kullanilanlar.insert(id);
  yerel_ag = {{482915307, {boost::asio::ip::make_address_v4("192.168.1.40"), 7070}, "MUHASEBE-01"}};

  if (var("sube")) {
    gorunum = Gorunum::Sube{"g6"};
    secili = "k6-2";
  }
  if (var("ara")) arama = "kasa 3";
  if (var("defter")) {
    gorunum = Gorunum::Tum{};
    secili = "k6-1";
  }
  if (var("yaz")) {
    hedef = "kdk";
    oneri_acik = true;
    hedef_odagi = true;
  }
  if (var("gecmis")) gorunum = Gorunum::Gecmis{};
  if (var("bagli")) {
    bagli_izleyici = std::pair<std::string, std::uint32_t>{"DESTEK-PC", 614207835};
    ilk_gorulme.reset();
  }
  if (var("ekle")) {
    const auto& d = *defter;
    // r1 is put into the sample book unconditionally, so the result is used without a test against
    // end(). Renaming that entry has to be followed here.
    const auto r1 = std::find_if(d.kayitlar.begin(), d.kayitlar.end(), [](const auto& k) { return k.id == "r1"; });
    pencere = pencereler::Pencere::Kayit{pencereler::KayitForm::yeni("g6", r1->icerik)};
  }
  // Has to stay below the "ekle" block: "bekle" contains "ekle", so "giris-bekle" runs both, and
  // the sign-in window must be the one that remains.
  if (var("giris")) {
    hesap.reset();
    pencereler::Pencere::Giris g;
    if (var("bekle")) {
      // Only drawn: no browser is opened and no callback listener waits.
      g.sosyal = pencereler::SosyalGiris{.adres = "https://hesap.example.com/giris/google", .saglayici = "Google"};
      g.mesgul = true;
    }
    pencere = std::move(g);
  }
  if (var("paylasim")) {
    const bool firma = var("firma");
    gorunum = Gorunum::Tum{};
    bilgisayarlarim = ornek::bilgisayarlarim(firma);
    // Comes after durumlar was assigned as a whole, which would drop this addition; the sample map
    // has no state for this number.
    durumlar[482915307] = true;
    durumlar[905318260] = true;
    // "defter" also ran its own block above, so with "paylasim" it gives both the book view and
    // this window. It is tested before "pencere" and wins when both are present.
    if (var("defter")) {
      paylasim_ac("TDLY", 300011001, std::nullopt, std::nullopt, false);
      // Relies on paylasim_ac having put a Paylasim window into pencere; std::get throws if
      // another kind is there.
      auto& p = std::get<pencereler::Pencere::Paylasim>(*pencere);
      p.eposta = "bt@anadolu.example.com";
    } else if (var("pencere")) {
      paylasim_ac("EV-PC", 482915307, std::nullopt, std::nullopt, false);
      auto& p = std::get<pencereler::Pencere::Paylasim>(*pencere);
      p.kisiler = std::vector<hesap::paylasim::Kisi>{
          {.id = "k1", .eposta = "davur@example.com", .ad = "Davur Barvık", .durum = "etkin", .izin = "tam"},
          {.id = "k2",
           .eposta = "selpo@example.com",
           .ad = "Selpo Karvet",
           .durum = "etkin",
           .izin = "izleme",
           .sor = true,
           .bitis = "2099-06-30T09:00:00.000Z"},
      };
      p.eposta = "tovek@example.com";
    }
  }
  if (var("kilitli")) defter->kasa.acik = false;
  if (var("etiket")) {
    pencereler::Pencere::Etiketler e;
    e.etiketler = defter->etiketler;
    pencere = std::move(e);
  }
  // The delete confirmation of an entry whose stored name is 10,000 characters long.
  if (var("sil")) {
    // Stands after the other window blocks, so it replaces whatever window they set.
    pencere = pencereler::Pencere::Sil{pencereler::Silinecek::Kayit{"k6-1", std::string(10000, 'K')}};
  }

  // Without a recognised choice the theme preference already in kit stays as it is.
  if (auto t = tema::ornek_tercihi(std::string(deger), sistem::ortam("PELOVARD_TEMA"))) kit.tercih = *t;
  // While there is no client, defter_isi, kisileri_yukle and the other book jobs that test for it
  // return at once, so they start no thread in sample mode.
  defter_istemcisi.reset();
  taraniyor = false;
}

}  // namespace pelovard::arayuz
