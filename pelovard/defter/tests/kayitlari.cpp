// Address-book records: strict reading, compact writing in field order, and a whole
// raw book built and sealed by an independent Python fixture.
#include <gtest/gtest.h>

#include <sstream>

#include "defter/defter.hpp"
#include "defter/kasa.hpp"
#include "destek/surec.hpp"
#include "temel/kodlama_metin.hpp"

namespace {

using namespace pelovard;
using namespace pelovard::defter;

// Reads JSON text into the address-book types with metinden, writes it back with metne, and
// compares whole strings, so that field order, explicit nulls and error texts are all fixed. The
// first four tests work on literals in the code. The last one runs a Python script and takes its
// output by line position: two keys in hex, the raw book, then the plaintext of each sealed blob.
// Those blobs are opened with ac_json under the matching key and must write back to the same
// plaintext.
TEST(DefterKayitlari, KayitIcerikTablosu) {
  struct Durum {
    const char* metin;
    const char* yazilan;  // nullptr: unreadable
    // A part of the error message, searched for with find, so a row may give just the beginning of
    // a long message or its position.
    const char* hata = "";
  };
  const Durum durumlar[] = {
      {R"({"tur":"Vard","ad":"A","adres":"1"})",
       R"({"tur":"Vard","ad":"A","adres":"1","port":null,"kullanici":null,"etiketler":[],"sifre":null,"not":null})"},
      {R"({"not":"n","sifre":"s","etiketler":["x","y"],"kullanici":"k","port":22,"adres":"h","ad":"A","tur":"Ssh","yeni":1})",
       R"({"tur":"Ssh","ad":"A","adres":"h","port":22,"kullanici":"k","etiketler":["x","y"],"sifre":"s","not":"n"})"},
      {R"({"tur":"Rdp","ad":"A","adres":"h","port":null,"kullanici":null,"sifre":null,"not":null})",
       R"({"tur":"Rdp","ad":"A","adres":"h","port":null,"kullanici":null,"etiketler":[],"sifre":null,"not":null})"},
      {R"(["Rdp","A","h",65535])",
       R"({"tur":"Rdp","ad":"A","adres":"h","port":65535,"kullanici":null,"etiketler":[],"sifre":null,"not":null})"},
      {R"({"tur":"Vard","ad":"A"})", nullptr, "missing field `adres`"},
      {R"({"tur":"Telnet","ad":"A","adres":"h"})", nullptr, "unknown variant `Telnet`, expected one of `Vard`, `Rdp`, `Ssh`"},
      {R"({"tur":"vard","ad":"A","adres":"h"})", nullptr, "unknown variant `vard`"},
      {R"({"tur":"Vard","ad":"A","adres":"h","etiketler":null})", nullptr, "expected a sequence"},
      {R"({"tur":"Vard","ad":"A","adres":"h","port":65536})", nullptr, "expected u16"},
      {R"({"tur":"Vard","ad":"A","adres":"h","port":-1})", nullptr, "expected u16"},
      {R"({"tur":"Vard","ad":"A","adres":null})", nullptr, "expected a string"},
      {R"({"tur":"Vard","ad":"A","ad":"B","adres":"h"})", nullptr, "duplicate field `ad` at line 1 column 27"},
      {"{\"tur\":\"Vard\",\n\"ad\":\"A\"}", nullptr, "missing field `adres` at line 2 column 9"},
      {R"({"tur":"Vard","ad":"A","adres":"h"} x)", nullptr, "at line 1 column"},
  };
  for (const auto& d : durumlar) {
    const auto r = metinden<KayitIcerik>(d.metin);
    if (d.yazilan) {
      // ASSERT rather than EXPECT, because the next lines dereference r; the first unreadable row
      // therefore ends the test.
      ASSERT_TRUE(r) << d.metin << ": " << r.error().mesaj;
      EXPECT_EQ(metne(*r), d.yazilan);
      // The written form must satisfy the strict reader too and give an equal value, so nothing is
      // lost between writer and reader.
      EXPECT_EQ(*metinden<KayitIcerik>(metne(*r)), *r);
    } else {
      ASSERT_FALSE(r) << d.metin;
      EXPECT_NE(r.error().mesaj.find(d.hata), std::string::npos) << d.metin << " → " << r.error().mesaj;
    }
  }
}

// Covers the types around an entry: the tag list in Meta, and Ham, the book as it arrives with its
// blobs still sealed.
TEST(DefterKayitlari, EtiketMetaVeHamKitap) {
  EXPECT_EQ(metne(Meta{varsayilan_etiketler()}),
            R"({"etiketler":[{"ad":"Yazarkasa","renk":"Mavi"},{"ad":"Sunucu","renk":"Gri"},)"
            R"({"ad":"Kritik","renk":"Kirmizi"},{"ad":"Bakımda","renk":"Sari"}]})");
  // A colour outside the known set fails the whole Meta; there is no fallback colour.
  EXPECT_FALSE(metinden<Meta>(R"({"etiketler":[{"ad":"a","renk":"Pembe"}]})"));
  // Unlike in an entry, where a missing tag list reads as empty, `etiketler` is required here.
  EXPECT_FALSE(metinden<Meta>(R"({})"));
  EXPECT_EQ(metinden<Etiket>(R"(["a","Mor"])")->renk, Renk::Mor);

  const std::string bos = R"({"kasaYonetebilir":false,"gruplar":[],"kayitlar":[]})";
  // A missing `kasa` and a null one read the same, and both are written back as an explicit null.
  for (const auto& m : {bos, std::string(R"({"kasa":null,"kasaYonetebilir":false,"gruplar":[],"kayitlar":[]})")}) {
    const auto h = metinden<Ham>(m);
    ASSERT_TRUE(h) << h.error().mesaj;
    EXPECT_FALSE(h->kasa);
    EXPECT_EQ(metne(*h), R"({"kasa":null,"kasaYonetebilir":false,"gruplar":[],"kayitlar":[]})");
  }
  // `kasaYonetebilir` has no default, so a book without it is refused.
  EXPECT_FALSE(metinden<Ham>(R"({"gruplar":[],"kayitlar":[]})"));

  // A vault header without a meta blob; the kdf as an array; groupId null.
  const auto h = metinden<Ham>(
      R"({"kasa":{"salt":"s","kdf":[64,1,1],"wrappedKey":"w","keyVersion":1},"kasaYonetebilir":true,)"
      R"("gruplar":[{"id":"g","blob":"b","keyVersion":2,"ozel":{"sahip":true,"salt":"s","kdf":{"m":8,"t":1,"p":1},"wrappedKey":"w"}}],)"
      R"("kayitlar":[{"id":"k","groupId":null,"blob":"b"}]})");
  ASSERT_TRUE(h) << h.error().mesaj;
  EXPECT_FALSE(h->kasa->metaBlob);
  // The array form of the kdf fills the same struct as the object form with m, t and p used by the
  // group in this text.
  EXPECT_EQ(h->kasa->kdf, (defter::kasa::Kdf{64, 1, 1}));
  EXPECT_FALSE(h->gruplar[0].ozel->kisiler);
  EXPECT_FALSE(h->kayitlar[0].groupId);
  // A key version must be a whole number; 1.5 is refused, not rounded.
  EXPECT_FALSE(metinden<Ham>(R"({"kasaYonetebilir":true,"gruplar":[{"id":"g","blob":"b","keyVersion":1.5}],"kayitlar":[]})"));
}

// The fallback name is reached in three ways: a group that is listed without a name, an id that is
// not listed, and no id at all.
TEST(DefterKayitlari, GrupAdi) {
  Defter d;
  d.gruplar = {{"g1", "Merkez", 1, std::nullopt}, {"g2", std::nullopt, 1, Ozel{}}};
  EXPECT_EQ(d.grup_adi("g1"), "Merkez");
  EXPECT_EQ(d.grup_adi("g2"), "Şubesiz");
  EXPECT_EQ(d.grup_adi("yok"), "Şubesiz");
  EXPECT_EQ(d.grup_adi(std::nullopt), "Şubesiz");
}

// A versioned key is written as a two-element array, the version first and then the key text, and
// group keys are stored under the group's id.
TEST(DefterKayitlari, Anahtarlar) {
  Anahtarlar a;
  a.firma_id = "f1";
  a.firma = SurumluAnahtar{3, "QUFB"};
  a.gruplar["g"] = {1, "QkJC"};
  EXPECT_EQ(metne(a), R"({"firma_id":"f1","firma":[3,"QUFB"],"gruplar":{"g":[1,"QkJC"]}})");
  EXPECT_EQ(*metinden<Anahtarlar>(metne(a)), a);
  // `firma_id` and `firma` may be left out, but `gruplar` may not, as the last check of this test
  // shows.
  const auto b = metinden<Anahtarlar>(R"({"gruplar":{}})");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->firma_id);
  EXPECT_EQ(metne(Anahtarlar{}), R"({"firma_id":null,"firma":null,"gruplar":{}})");
  // The pair needs both elements; a version without its key is an error, not an empty key.
  EXPECT_FALSE(metinden<Anahtarlar>(R"({"firma":[3],"gruplar":{}})"));
  EXPECT_FALSE(metinden<Anahtarlar>(R"({"firma":null})"));
}

TEST(DefterKayitlari, PythonKitabiBaytBaytGeriYazilir) {
  const auto s = destek::calistir({"/usr/bin/python3", PV_KAYNAK_DIZINI "/pelovard/defter/tests/defter_fikstur.py"});
  ASSERT_EQ(s.durum, 0) << s.hata;
  std::istringstream in(s.cikti);
  std::vector<std::string> satirlar;
  for (std::string x; std::getline(in, x);) satirlar.push_back(x);
  // Ten lines by position: 0 and 1 are the keys, 2 is the raw book, 3 the meta plaintext, 4 to 6
  // the groups and 7 to 9 the entries. The indexes passed to acik below depend on this layout.
  ASSERT_EQ(satirlar.size(), 3u + 1 + 3 + 3);
  // `firma` opens the meta record and whatever lies outside group g2; `ozel` opens g2 and its
  // entries.
  defter::kasa::Anahtar firma{}, ozel{};
  auto f = kodlama::hex_coz(satirlar[0]), o = kodlama::hex_coz(satirlar[1]);
  std::copy(f->begin(), f->end(), firma.begin());
  std::copy(o->begin(), o->end(), ozel.begin());

  const auto ham = metinden<Ham>(satirlar[2]);
  ASSERT_TRUE(ham) << ham.error().mesaj;
  EXPECT_EQ(metne(*ham), satirlar[2]);

  // Each blob opens to the fixture's plaintext and writes back to the same bytes.
  auto acik = [&](std::size_t i) { return json::oku(satirlar[i])->get<std::string>(); };
  const auto meta = defter::kasa::ac_json<Meta>(firma, *ham->kasa->metaBlob);
  ASSERT_TRUE(meta) << meta.error().mesaj;
  // The fixture prints each plaintext as a JSON string on one line, so acik decodes that string
  // before the comparison.
  EXPECT_EQ(metne(*meta), acik(3));
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& g = ham->gruplar[i];
    const auto icerik = defter::kasa::ac_json<GrupIcerik>(g.id == "g2" ? ozel : firma, g.blob);
    ASSERT_TRUE(icerik) << icerik.error().mesaj;
    EXPECT_EQ(metne(*icerik), acik(4 + i));
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& k = ham->kayitlar[i];
    // groupId is optional, and an empty optional compares unequal to "g2", so an entry without a
    // group is opened with the company key.
    const auto icerik = defter::kasa::ac_json<KayitIcerik>(k.groupId == "g2" ? ozel : firma, k.blob);
    ASSERT_TRUE(icerik) << icerik.error().mesaj;
    EXPECT_EQ(metne(*icerik), acik(7 + i));
  }
  // The third entry opened above with the key of g2. Under the company key it must fail with the
  // fixed text, before any JSON is read.
  EXPECT_EQ(defter::kasa::ac_json<KayitIcerik>(firma, ham->kayitlar[2].blob).error().mesaj,
            defter::kasa::acilamadi_metni);
  // An entry opened as the meta record names the reader's first problem and where.
  const auto yanlis = defter::kasa::ac_json<Meta>(firma, ham->gruplar[0].blob);
  ASSERT_FALSE(yanlis);
  // The key is right here and just the type is wrong, so the reader's own message comes through.
  // The missing field is noticed at the closing brace, the last character of the one-line
  // plaintext, so the column equals its length.
  EXPECT_EQ(yanlis.error().mesaj, "missing field `etiketler` at line 1 column " + std::to_string(acik(4).size()));

  // Ours seal, theirs' reader is ours again: a sealed entry reads back equal.
  const auto k = defter::kasa::ac_json<KayitIcerik>(
      firma, defter::kasa::kilitle_json(firma, *defter::kasa::ac_json<KayitIcerik>(firma, ham->kayitlar[1].blob)));
  ASSERT_TRUE(k);
  // The port of the second entry has gone through opening, sealing and opening again.
  EXPECT_EQ(k->port, 3389);
}

}  // namespace
