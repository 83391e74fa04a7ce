// Vault cryptography against independent implementations: the argon2 program,
// python3-argon2 and python3-nacl.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "defter/kasa.hpp"
#include "destek/surec.hpp"
#include "temel/kodlama_metin.hpp"

namespace {

using namespace pelovard;
using defter::kasa::Anahtar;
using defter::kasa::Kdf;

// The macro must expand to a string literal, since it is joined to the path by literal
// concatenation at compile time.
const std::string es_betigi = PV_KAYNAK_DIZINI "/pelovard/defter/tests/kasa_es.py";

// The span only borrows the bytes, so the string behind it has to outlive every use of the result.
std::span<const std::uint8_t> baytlar(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string hex(std::span<const std::uint8_t> b) { return kodlama::hex_yaz(b); }
std::string hex(std::string_view s) { return kodlama::hex_yaz(baytlar(s)); }

// Sends the requests to the Python side in one run; one answer per request.
std::vector<std::string> python(const std::vector<nlohmann::json>& istekler) {
  std::string girdi;
  // dump() without an indent escapes line breaks inside strings, so each request takes exactly one
  // line and answers can be matched to requests by position.
  for (const auto& i : istekler) girdi += i.dump() + "\n";
  const auto s = destek::calistir({"/usr/bin/python3", es_betigi}, girdi);
  EXPECT_EQ(s.durum, 0) << s.hata;
  std::vector<std::string> cevaplar;
  std::istringstream in(s.cikti);
  for (std::string satir; std::getline(in, satir);) cevaplar.push_back(satir);
  EXPECT_EQ(cevaplar.size(), istekler.size());
  // A failed EXPECT does not stop the function, so missing answers are padded with empty strings.
  // Callers can then index by request number without running past the end.
  cevaplar.resize(istekler.size());
  return cevaplar;
}

// Builds a repeatable key from a seed: anahtar(3) starts 3, 10, 17 and anahtar(4) starts 4, 11,
// 18. Neighbouring seeds therefore differ in every byte.
Anahtar anahtar(std::uint8_t tohum) {
  Anahtar a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(tohum + i * 7);
  return a;
}

TEST(Kasa, Argon2idArgon2ProgramiylaAyni) {
  if (!destek::program_var("argon2")) GTEST_SKIP() << "argon2 programı yok";
  // -m 16 means 2^16 KiB: the parameters of a new vault. The password is taken
  // as its UTF-8 bytes, unchanged.
  const std::string parola = " parola şifre ";
  const std::string salt = "tuzlu-salt-16bay";
  // The password goes in on standard input without a line break, because an added one would be
  // hashed too. With -r the program prints only the hash in hex, and -l 32 sets its length in
  // bytes.
  const auto s = destek::calistir({"argon2", salt, "-id", "-t", "3", "-m", "16", "-p", "1", "-l", "32", "-r"}, parola);
  ASSERT_EQ(s.durum, 0) << s.hata;
  const auto k = defter::kasa::turet(parola, baytlar(salt), defter::kasa::yeni_kdf);
  ASSERT_TRUE(k) << k.error().mesaj;
  EXPECT_EQ(hex(*k) + "\n", s.cikti);
}

TEST(Kasa, Argon2idPythonIleBirkacSeritte) {
  struct Durum {
    std::string parola, salt;
    Kdf kdf;
  };
  // Kdf values are in the order m, t, p. The rows cover an empty password, a zero byte inside one,
  // the shortest salt Argon2 takes (8 bytes) and several lanes. With m=256 and p=3, memory is not
  // a multiple of 4*p=12, so Argon2 rounds it down to 252 blocks, and both sides must agree on
  // that.
  const std::vector<Durum> durumlar = {
      {"kısa", "0123456789abcdef", {64, 1, 4}},
      {"", "sekizbay", {256, 2, 3}},
      {std::string("sıfır\0bayt", 11), "0123456789abcdef0123", {1024, 3, 8}},
      {"Kasa şifresi uzun olsun", "0123456789abcdef", {4096, 1, 16}},
  };
  std::vector<nlohmann::json> istekler;
  for (const auto& d : durumlar) {
    istekler.push_back({{"tur", "argon2"}, {"parola", hex(d.parola)}, {"salt", hex(d.salt)},
                        {"m", d.kdf.m}, {"t", d.kdf.t}, {"p", d.kdf.p}});
  }
  const auto cevap = python(istekler);
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const auto k = defter::kasa::turet(durumlar[i].parola, baytlar(durumlar[i].salt), durumlar[i].kdf);
    ASSERT_TRUE(k) << k.error().mesaj;
    EXPECT_EQ(hex(*k), cevap[i]) << i;
  }
}

TEST(Kasa, TuretmeSinirlari) {
  const std::string salt = "0123456789abcdef";
  struct Durum {
    Kdf kdf;
    const char* hata;
  };
  // Argon2 needs at least 8 KiB per lane: 7 is below 8 for one lane, 15 below 16 for two. The 2^24
  // lanes row asks for huge memory because those lanes need 2^27 KiB; with less, the memory
  // minimum could be reported instead of the lane count.
  const Durum durumlar[] = {
      {{7, 1, 1}, "Memory cost is too small"},
      {{15, 1, 2}, "Memory cost is too small"},
      {{64, 0, 1}, "Time cost is too small"},
      {{64, 1, 0}, "Too few lanes"},
      {{0xFFFFFFFF, 1, 1u << 24}, "Too many lanes"},
      // A header from the service may not ask for more than the ceilings.
      {{defter::kasa::azami_bellek + 1, 1, 1}, "Memory cost is too large"},
      {{64, defter::kasa::azami_gecis + 1, 1}, "Time cost is too large"},
      {{1024, 1, defter::kasa::azami_serit + 1}, "Too many lanes"},
  };
  for (const auto& d : durumlar) {
    const auto k = defter::kasa::turet("parola", baytlar(salt), d.kdf);
    ASSERT_FALSE(k) << d.kdf.m << " " << d.kdf.t << " " << d.kdf.p;
    EXPECT_EQ(k.error().mesaj, d.hata);
  }
  // Errors of the hashing itself carry the library's text too.
  const auto k = defter::kasa::turet("parola", baytlar("kisa"), {64, 1, 1});
  // The salt here has four bytes, while Argon2 requires at least eight.
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().mesaj, "Salt is too short");
  // The ceilings themselves are allowed.
  EXPECT_TRUE(defter::kasa::turet("parola", baytlar(salt), {64, defter::kasa::azami_gecis, 1}));
  // 1024 KiB is enough for at most 128 lanes at 8 KiB each, so raising the lane ceiling beyond
  // that means raising the memory here as well.
  EXPECT_TRUE(defter::kasa::turet("parola", baytlar(salt), {1024, 1, defter::kasa::azami_serit}));
}

TEST(Kasa, MuhurlerPythonIleIkiYondeAcilir) {
  const auto a = anahtar(3);
  const std::vector<std::string> acik = {"", "x", std::string(1000, 'q'), "{\"ad\":\"Şube\"}"};
  std::vector<nlohmann::json> istekler;
  std::vector<std::string> bizim;
  for (const auto& m : acik) {
    bizim.push_back(defter::kasa::kilitle(a, m));
    istekler.push_back({{"tur", "ac"}, {"anahtar", hex(a)}, {"muhur", bizim.back()}});
  }
  // Order matters for the indexes below: with four messages, answers 0 to 3 open our seals, 4 to 7
  // are seals made by Python, and 8 is the refusal under the other key.
  for (const auto& m : acik) istekler.push_back({{"tur", "kilitle"}, {"anahtar", hex(a)}, {"acik", hex(m)}});
  // Under another key theirs must refuse ours.
  istekler.push_back({{"tur", "ac"}, {"anahtar", hex(anahtar(4))}, {"muhur", bizim[1]}});
  const auto cevap = python(istekler);
  for (std::size_t i = 0; i < acik.size(); ++i) {
    EXPECT_EQ(cevap[i], hex(acik[i])) << i;
    const auto b = kodlama::base64_coz(bizim[i]);
    ASSERT_TRUE(b);
    // A seal adds 40 bytes to the message, a 24-byte nonce and a 16-byte tag, so "x" gives 41.
    EXPECT_EQ(b->size(), 40 + acik[i].size());
    const auto r = defter::kasa::ac(a, cevap[acik.size() + i]);
    ASSERT_TRUE(r) << r.error().mesaj;
    EXPECT_EQ(std::string(r->begin(), r->end()), acik[i]);
  }
  EXPECT_EQ(cevap.back(), "HATA");
  // Each sealing must use a fresh nonce, so equal messages under one key give different seals.
  EXPECT_NE(defter::kasa::kilitle(a, "aynı"), defter::kasa::kilitle(a, "aynı"));
}

TEST(Kasa, BozukVeDegismisMuhurler) {
  const auto a = anahtar(9);
  const auto muhur = defter::kasa::kilitle(a, "gizli içerik");
  const auto b = *kodlama::base64_coz(muhur);

  // Every single changed byte (nonce, ciphertext, tag) is caught.
  for (std::size_t i = 0; i < b.size(); ++i) {
    auto c = b;
    c[i] ^= 0x01;
    const auto r = defter::kasa::ac(a, kodlama::base64_yaz(c));
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().mesaj, defter::kasa::acilamadi_metni);
  }
  const auto yanlis = defter::kasa::ac(anahtar(10), muhur);
  ASSERT_FALSE(yanlis);
  EXPECT_EQ(yanlis.error().mesaj, defter::kasa::acilamadi_metni);

  // These fail on form, and so with a different text from a seal that does not authenticate: 39
  // bytes is one short of the 40 that even an empty message needs, and cutting the last character
  // leaves an incomplete base64 group. Leading spaces are not skipped.
  const std::string bozuklar[] = {
      kodlama::base64_yaz(cekirdek::Baytlar(39, 0)),
      muhur.substr(0, muhur.size() - 1),
      "",
      " " + muhur,
  };
  for (const auto& m : bozuklar) {
    const auto r = defter::kasa::ac(a, m);
    ASSERT_FALSE(r) << m;
    EXPECT_EQ(r.error().mesaj, defter::kasa::bozuk_icerik_metni);
  }
  const auto bos = defter::kasa::ac(a, defter::kasa::kilitle(a, ""));
  ASSERT_TRUE(bos);
  EXPECT_TRUE(bos->empty());
}

TEST(Kasa, KasaKurulurVeAcilir) {
  // Ten characters, several of them two bytes in UTF-8: characters are counted.
  const std::string parola = "şğüçöıŞĞÜÇ";
  ASSERT_EQ(defter::kasa::yeni_kasa("dokuzkarA").error().mesaj, "Kasa şifresi en az 10 karakter olmalı");
  // Nine characters but 18 bytes, so a check that counted bytes would let this through.
  ASSERT_EQ(defter::kasa::yeni_kasa("şğüçöıŞĞÜ").error().mesaj, "Kasa şifresi en az 10 karakter olmalı");
  const auto yeni = defter::kasa::yeni_kasa(parola);
  ASSERT_TRUE(yeni) << yeni.error().mesaj;
  const auto& [baslik, anahtar_] = *yeni;
  EXPECT_EQ(baslik.kdf, defter::kasa::yeni_kdf);
  EXPECT_EQ(kodlama::base64_coz(baslik.salt)->size(), 16u);

  const auto acilan = defter::kasa::kasayi_ac(parola, baslik);
  ASSERT_TRUE(acilan) << acilan.error().mesaj;
  EXPECT_EQ(*acilan, anahtar_);

  EXPECT_EQ(defter::kasa::kasayi_ac(parola + " ", baslik).error().mesaj, "Kasa şifresi yanlış");
  auto bozuk = baslik;
  // A 16-byte salt is 24 base64 characters; with 23 it no longer decodes, which is reported as a
  // damaged vault and not as a wrong password.
  bozuk.salt.pop_back();
  EXPECT_EQ(defter::kasa::kasayi_ac(parola, bozuk).error().mesaj, "kasa bozuk");

  // A header that a service could send: cheap parameters, a sealed key of 31 bytes.
  const std::string salt = "0123456789abcdef";
  const Kdf ucuz{64, 1, 1};
  const auto saran = defter::kasa::turet("parola-on-karakter", baytlar(salt), ucuz);
  ASSERT_TRUE(saran);
  // The seal is made with the correctly derived key, so it opens, and only the length of the key
  // inside is left to be refused.
  defter::kasa::KasaBilgisi kisa{kodlama::base64_yaz(salt), defter::kasa::kilitle(*saran, std::string(31, 'k')), ucuz};
  EXPECT_EQ(defter::kasa::kasayi_ac("parola-on-karakter", kisa).error().mesaj, "kasa bozuk");
  // A header asking for too much memory fails with the derivation's text.
  kisa.kdf.m = defter::kasa::azami_bellek * 2;
  EXPECT_EQ(defter::kasa::kasayi_ac("parola-on-karakter", kisa).error().mesaj, "Memory cost is too large");
}

TEST(Kasa, KdfJson) {
  // Both an object and a plain array in the order m, t, p are accepted. In the object, key order
  // is free and unknown keys are ignored.
  for (const char* metin : {"{\"m\":65536,\"t\":3,\"p\":1}", "[65536,3,1]", "{\"p\":1,\"t\":3,\"m\":65536,\"x\":0}"}) {
    const auto d = json::oku(metin);
    ASSERT_TRUE(d);
    const auto k = defter::kasa::kdf_oku(*d);
    ASSERT_TRUE(k) << metin << ": " << k.error().mesaj;
    EXPECT_EQ(*k, defter::kasa::yeni_kdf);
  }
  // A missing field, a negative number and a null are each refused.
  for (const char* metin : {"{\"m\":65536,\"t\":3}", "{\"m\":-1,\"t\":3,\"p\":1}", "{\"m\":1,\"t\":3,\"p\":null}"}) {
    EXPECT_FALSE(defter::kasa::kdf_oku(*json::oku(metin))) << metin;
  }
  // The exact text fixes the key order as m, t, p; a JSON type that sorts its keys would write p
  // before t.
  EXPECT_EQ(defter::kasa::kdf_json(defter::kasa::yeni_kdf).dump(), "{\"m\":65536,\"t\":3,\"p\":1}");
}

}  // namespace
