/*
 * Tests the SPAKE2 exchange that turns a shared password into a key. Each side makes a state,
 * sends its message and finishes with the other's; a wrong password still yields a key, just a
 * different one, so the sides then compare confirmation hashes bound to role and connection. A
 * host offers one message per candidate password, and the viewer answers them all from one seed,
 * keeping keys and confirmations at the host's positions. The PakeUyum tests repeat the exchange
 * against a Python implementation in a child process.
 */
#include "cekirdek/pake.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>
#include <string>
#include <vector>

#include "cekirdek/sabitler.hpp"
#include "destek/surec.hpp"

using namespace cekirdek;
using namespace cekirdek::pake;

namespace {

// Two 32-byte connection bindings holding the same values in opposite order; a confirmation made
// under one must not match under the other.
constexpr std::array<std::uint8_t, 32> bag_a = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
constexpr std::array<std::uint8_t, 32> bag_b = {32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
                                                16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1};

Tohum rastgele_tohum() {
  Tohum t;
  randombytes_buf(t.data(), t.size());
  return t;
}

Baytlar baytlar(const Mesaj& m) {
  return Baytlar(m.begin(), m.end());
}

// sodium_bin2hex writes two digits per byte and a terminating zero, so two bytes need 2 * 2 + 1 =
// 5 characters; pop_back then drops the zero.
std::string onaltilik(std::span<const std::uint8_t> b) {
  if (b.empty()) return {};
  std::string s(b.size() * 2 + 1, '\0');
  sodium_bin2hex(s.data(), s.size(), b.data(), b.size());
  s.pop_back();
  return s;
}

std::string onaltilik(std::string_view s) {
  return onaltilik(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

Baytlar ikiliden(std::string_view s) {
  Baytlar b(s.size() / 2);
  std::size_t n = 0;
  EXPECT_EQ(sodium_hex2bin(b.data(), b.size(), s.data(), s.size(), nullptr, &n, nullptr), 0) << s;
  b.resize(n);
  return b;
}

// Points that are not in the prime-order group or do not decode.
Baytlar ozel_mesaj(std::initializer_list<std::uint8_t> bas, std::uint8_t doldur = 0) {
  // The side byte comes first and the point follows from index 1, lowest byte first; bas sets the
  // low bytes and doldur fills the rest, up to index 32.
  Baytlar m(mesaj_boyu, doldur);
  m[0] = simetrik_taraf;
  std::size_t i = 1;
  for (auto b : bas) m[i++] = b;
  return m;
}

}  // namespace

TEST(Pake, AyniSifreAyniAnahtar) {
  auto a = Spake2::yeni("gizli şifre");
  auto b = Spake2::yeni("gizli şifre");
  const Mesaj ma = a.mesaj(), mb = b.mesaj();
  EXPECT_EQ(ma[0], simetrik_taraf);
  EXPECT_NE(ma, mb);
  const auto ka = std::move(a).bitir(mb);
  const auto kb = std::move(b).bitir(ma);
  ASSERT_TRUE(ka) << ka.error().mesaj;
  ASSERT_TRUE(kb) << kb.error().mesaj;
  EXPECT_EQ(*ka, *kb);

  // Another password, or a password differing only in normalisation, gives another key.
  for (std::string_view baska : {"gizli sifre", "gizli şifre ", "gizli s\u0327ifre", ""}) {
    auto c = Spake2::yeni("gizli şifre");
    auto d = Spake2::yeni(baska);
    const Mesaj mc = c.mesaj(), md = d.mesaj();
    const auto kc = std::move(c).bitir(md);
    const auto kd = std::move(d).bitir(mc);
    // Finishing succeeds on both sides even with different passwords. The exchange itself reports
    // no mismatch, which is why a confirmation step follows.
    ASSERT_TRUE(kc && kd);
    EXPECT_NE(*kc, *kd) << baska;
  }
}

// Password and seed together fix the message. The viewer relies on this: goruntuleyici_mesaji and
// goruntuleyici_yaniti, given the same seed, must belong to the same exchange.
TEST(Pake, TohumdanBelirlenimci) {
  const Tohum t = rastgele_tohum();
  EXPECT_EQ(Spake2::tohumdan("abc", t).mesaj(), Spake2::tohumdan("abc", t).mesaj());
  EXPECT_EQ(goruntuleyici_mesaji("abc", t), Spake2::tohumdan("abc", t).mesaj());
  EXPECT_NE(Spake2::tohumdan("abc", t).mesaj(), Spake2::tohumdan("abd", t).mesaj());
  EXPECT_NE(Spake2::tohumdan("abc", t).mesaj(), Spake2::tohumdan("abc", rastgele_tohum()).mesaj());
}

TEST(Pake, GecersizMesajlarReddedilir) {
  const Baytlar gecerli = baytlar(Spake2::yeni("x").mesaj());
  Baytlar yanlis_taraf = gecerli;
  yanlis_taraf[0] = 'A';
  Baytlar y_degil = ozel_mesaj({}, 0xff);  // y = 2^255 - 1: not canonical
  // Index 32 is the last byte of the point. Its top bit holds the sign of x, so 0x7f clears that
  // bit and leaves y above the field prime 2^255 - 19.
  y_degil[32] = 0x7f;
  Baytlar notr = ozel_mesaj({1});                    // the identity element
  Baytlar ikinci_derece = ozel_mesaj({0xec}, 0xff);  // y = -1, of order 2
  // Read lowest byte first, ec, then ff bytes, then 7f is 2^255 - 20, which is -1 modulo 2^255 -
  // 19.
  ikinci_derece[32] = 0x7f;
  // A point of order 8 (small-order table of libsodium).
  const Baytlar sekizinci =
      ozel_mesaj({0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
                  0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a});
  // A valid point of the prime-order group plus a point of order 2: on the curve, outside the group.
  Baytlar karisik(mesaj_boyu);
  karisik[0] = simetrik_taraf;
  // The addition needs points on the curve but not in the prime-order group, so it can build this
  // sum; + 1 skips the side byte.
  ASSERT_EQ(crypto_core_ed25519_add(karisik.data() + 1, gecerli.data() + 1, ikinci_derece.data() + 1), 0);

  const std::pair<const char*, Baytlar> tablo[] = {
      {"boş", {}},
      {"32 bayt", Baytlar(gecerli.begin(), gecerli.end() - 1)},
      {"34 bayt",
       [&] {
         auto m = gecerli;
         m.push_back(0);
         return m;
       }()},
      {"yanlış taraf", yanlis_taraf},
      {"kanonik değil", y_degil},
      {"nötr öğe", notr},
      {"ikinci dereceden", ikinci_derece},
      {"sekizinci dereceden", sekizinci},
      {"alt grup dışı", karisik},
      {"yansıma", {}},  // our own message, filled in below
  };
  for (const auto& [ad, mesaj] : tablo) {
    const bool yansima = std::string_view(ad) == "yansıma";
    const Tohum t = rastgele_tohum();
    auto s = Spake2::tohumdan("x", t);
    // The reflected message depends on this round's state, so it cannot sit in the table; a side
    // must refuse its own message.
    const Baytlar m = yansima ? baytlar(s.mesaj()) : mesaj;
    EXPECT_FALSE(std::move(s).bitir(m)) << ad;
  }
  // The unaltered message still passes, so the refusals above come from the alterations.
  EXPECT_TRUE(Spake2::yeni("x").bitir(gecerli));
}

// Rebuilds the confirmation by hand, then changes role, binding and key one at a time; each change
// must alter the hash. The role keeps one side's confirmation from serving as the other's.
TEST(Pake, OnayVeEsit) {
  const Anahtar k{7};
  const Onay o = onay(sabitler::rol_goruntuleyici, k, bag_a);
  // SHA-256 of label, role, key and binding, with nothing between the parts.
  Baytlar girdi;
  for (std::string_view s : {sabitler::onay_etiketi, sabitler::rol_goruntuleyici})
    girdi.insert(girdi.end(), s.begin(), s.end());
  girdi.insert(girdi.end(), k.begin(), k.end());
  girdi.insert(girdi.end(), bag_a.begin(), bag_a.end());
  Onay beklenen;
  crypto_hash_sha256(beklenen.data(), girdi.data(), girdi.size());
  EXPECT_EQ(o, beklenen);

  EXPECT_NE(onay(sabitler::rol_host, k, bag_a), o);
  EXPECT_NE(onay(sabitler::rol_goruntuleyici, k, bag_b), o);
  EXPECT_NE(onay(sabitler::rol_goruntuleyici, Anahtar{8}, bag_a), o);

  EXPECT_TRUE(esit(o, o));
  // One flipped bit at the start, middle and end catches a comparison that looks at only the first
  // bytes.
  for (std::size_t i : {0u, 15u, 31u}) {
    Onay fark = o;
    fark[i] ^= 1;
    EXPECT_FALSE(esit(o, fark)) << i;
  }
}

// A host side as the handshake runs it: one state per candidate password.
struct Host {
  // durumlar[i] made mesajlar[i]; this shared index is what the matching functions return.
  std::vector<Spake2> durumlar;
  std::vector<Baytlar> mesajlar;
  explicit Host(std::initializer_list<std::string_view> sifreler) {
    for (auto s : sifreler) {
      durumlar.push_back(Spake2::yeni(s));
      mesajlar.push_back(baytlar(durumlar.back().mesaj()));
    }
  }
  // Finishes every state with the viewer's one message. A refusal becomes an empty entry rather
  // than being skipped, so indices still match the candidates. The states are moved from, so call
  // this once per Host.
  std::vector<std::optional<Anahtar>> bitir(const Mesaj& goruntuleyici) {
    std::vector<std::optional<Anahtar>> anahtarlar;
    for (auto& d : durumlar) {
      auto k = std::move(d).bitir(goruntuleyici);
      anahtarlar.push_back(k ? std::optional(*k) : std::nullopt);
    }
    return anahtarlar;
  }
};

TEST(Pake, GoruntuleyiciYanitiIkinciAdaylaEslesir) {
  const Tohum t = rastgele_tohum();
  Host host({"gecici7", "kalici şifre"});
  const auto yanit = goruntuleyici_yaniti("kalici şifre", t, host.mesajlar, bag_a);
  ASSERT_TRUE(yanit);
  ASSERT_EQ(yanit->onaylar.size(), 2u);
  ASSERT_EQ(yanit->anahtarlar.size(), 2u);
  // Both candidates give keys; only the second is shared with the host.
  EXPECT_TRUE(yanit->anahtarlar[0] && yanit->anahtarlar[1]);
  EXPECT_NE(yanit->onaylar[0], Onay{});
  // Must use the seed given to goruntuleyici_yaniti; another seed would produce another message
  // and the keys would not meet.
  const auto host_anahtarlari = host.bitir(goruntuleyici_mesaji("kalici şifre", t));
  EXPECT_NE(host_anahtarlari[0], yanit->anahtarlar[0]);
  EXPECT_EQ(host_anahtarlari[1], yanit->anahtarlar[1]);

  EXPECT_EQ(host_eslesmesi(host_anahtarlari, yanit->onaylar, bag_a), std::optional<std::size_t>(1));
  // Bound to the connection: another binding matches nothing.
  EXPECT_EQ(host_eslesmesi(host_anahtarlari, yanit->onaylar, bag_b), std::nullopt);

  // The host answers under its own role with the key at the matched index, and the viewer searches
  // its own keys for the one that gives the same hash.
  const Onay host_onayi = onay(sabitler::rol_host, *host_anahtarlari[1], bag_a);
  EXPECT_EQ(goruntuleyici_eslesmesi(yanit->anahtarlar, host_onayi, bag_a), std::optional<std::size_t>(1));
  // The viewer's own confirmation sent back is not the host's answer.
  EXPECT_EQ(goruntuleyici_eslesmesi(yanit->anahtarlar, yanit->onaylar[1], bag_a), std::nullopt);
  EXPECT_EQ(goruntuleyici_eslesmesi(yanit->anahtarlar, Onay{}, bag_a), std::nullopt);
}

// The match moves to index 0 when the first candidate is right. A password that fits neither gives
// no match, though the reply itself is still made.
TEST(Pake, GoruntuleyiciYanitiIlkAdayVeYanlisSifre) {
  const Tohum t = rastgele_tohum();
  Host host({"gecici7", "kalici"});
  auto yanit = goruntuleyici_yaniti("gecici7", t, host.mesajlar, bag_a);
  ASSERT_TRUE(yanit);
  auto host_anahtarlari = host.bitir(goruntuleyici_mesaji("gecici7", t));
  EXPECT_EQ(host_eslesmesi(host_anahtarlari, yanit->onaylar, bag_a), std::optional<std::size_t>(0));

  // The first Host's states are spent, so the second attempt needs new ones.
  Host host2({"gecici7", "kalici"});
  yanit = goruntuleyici_yaniti("yanlis", t, host2.mesajlar, bag_a);
  ASSERT_TRUE(yanit);
  host_anahtarlari = host2.bitir(goruntuleyici_mesaji("yanlis", t));
  EXPECT_EQ(host_eslesmesi(host_anahtarlari, yanit->onaylar, bag_a), std::nullopt);
  // The host compares only as many positions as both lists hold.
  EXPECT_EQ(host_eslesmesi(host_anahtarlari, std::span(yanit->onaylar).first(1), bag_a), std::nullopt);
}

TEST(Pake, BozukAdayYalnizcaKendisiniDusurur) {
  const Tohum t = rastgele_tohum();
  Host host({"a", "b"});
  // The first host message one byte short: zeros for it, the second still answered.
  host.mesajlar[0].pop_back();
  const auto yanit = goruntuleyici_yaniti("b", t, host.mesajlar, bag_a);
  ASSERT_TRUE(yanit);
  EXPECT_FALSE(yanit->anahtarlar[0]);
  EXPECT_EQ(yanit->onaylar[0], Onay{});
  const auto host_anahtarlari = host.bitir(goruntuleyici_mesaji("b", t));
  EXPECT_EQ(host_eslesmesi(host_anahtarlari, yanit->onaylar, bag_a), std::optional<std::size_t>(1));
  // A zero confirmation never equals a host-computed one, whatever the host's key.
  EXPECT_EQ(host_eslesmesi(std::vector<std::optional<Anahtar>>{host_anahtarlari[0]}, std::vector<Onay>{Onay{}}, bag_a),
            std::nullopt);
}

TEST(Pake, HostMesajSayisiSinirli) {
  const Tohum t = rastgele_tohum();
  const Baytlar m = baytlar(Spake2::yeni("a").mesaj());
  for (std::size_t n : {0u, 1u, 4u, 5u, 16u}) {
    // Repeated messages are allowed; the count alone decides. Zero and anything above
    // azami_host_mesaji are refused as a whole, with no partial reply.
    const std::vector<Baytlar> mesajlar(n, m);
    const auto yanit = goruntuleyici_yaniti("a", t, mesajlar, bag_a);
    if (n >= 1 && n <= azami_host_mesaji) {
      ASSERT_TRUE(yanit) << n;
      EXPECT_EQ(yanit->onaylar.size(), n);
    } else {
      ASSERT_FALSE(yanit) << n;
      EXPECT_EQ(yanit.error().mesaj, "beklenmeyen el sıkışma mesajı");
    }
  }
}

// Exchanges with Debian's python3-spake2: one run of the script answers every line.
class PakeUyum : public ::testing::Test {
 protected:
  struct Cevap {
    Baytlar mesaj;
    std::string anahtar;  // hex, or "hata:…"
  };

  // Sends all rows to the script in a single run, one line each with password, identity and our
  // message in hex. Answers are taken in input order, so cevaplar[i] belongs to satirlar[i].
  static std::vector<Cevap> python(
      const std::vector<std::tuple<std::string_view, std::string_view, Baytlar>>& satirlar) {
    std::string girdi;
    for (const auto& [sifre, kimlik, karsi] : satirlar) {
      // "-" stands for an empty field.
      for (const std::string& alan : {onaltilik(sifre), onaltilik(kimlik), onaltilik(karsi)}) {
        // Fields are separated by spaces, so an empty one would vanish without a mark: password
        // "k7" with no identity starts "6b37 - ".
        girdi += alan.empty() ? "-" : alan;
        girdi += ' ';
      }
      girdi += '\n';
    }
    const auto s = destek::calistir({"/usr/bin/python3", PV_KAYNAK_DIZINI "/cekirdek/guvenlik/tests/spake2_es.py"}, girdi);
    EXPECT_EQ(s.durum, 0) << s.hata;
    std::vector<Cevap> cevaplar;
    std::istringstream cikti(s.cikti);
    std::string mesaj, anahtar;
    while (cikti >> mesaj >> anahtar) cevaplar.push_back({ikiliden(mesaj), anahtar});
    // ASSERT cannot be used in a function that returns a value, so callers check the size again
    // before indexing.
    EXPECT_EQ(cevaplar.size(), satirlar.size()) << s.cikti << s.hata;
    return cevaplar;
  }
};

TEST_F(PakeUyum, IkiYondeAyniAnahtar) {
  constexpr std::string_view kimlik = sabitler::pake_kimligi;
  struct Durum {
    std::string_view bizim_sifre, onun_sifresi, onun_kimligi;
    bool ayni;
  };
  // The first three rows must agree, including non-ASCII and empty passwords; the others differ in
  // password or identity. Our side takes no identity argument, so only the script's varies.
  const Durum durumlar[] = {
      {"k7m2p9", "k7m2p9", kimlik, true},  {"şifre ğüİı", "şifre ğüİı", kimlik, true}, {"", "", kimlik, true},
      {"k7m2p9", "k7m2p8", kimlik, false}, {"k7m2p9", "k7m2p9", "pelovarx", false},    {"k7m2p9", "k7m2p9", "", false},
  };
  std::vector<Spake2> bizimkiler;
  std::vector<std::tuple<std::string_view, std::string_view, Baytlar>> satirlar;
  for (const auto& d : durumlar) {
    bizimkiler.push_back(Spake2::yeni(d.bizim_sifre));
    satirlar.emplace_back(d.onun_sifresi, d.onun_kimligi, baytlar(bizimkiler.back().mesaj()));
  }
  const auto cevaplar = python(satirlar);
  ASSERT_EQ(cevaplar.size(), std::size(durumlar));
  for (std::size_t i = 0; i < cevaplar.size(); ++i) {
    SCOPED_TRACE(i);
    // Their message reaches us, ours reached them: each side finishes with the other's.
    const auto bizim_anahtar = std::move(bizimkiler[i]).bitir(cevaplar[i].mesaj);
    ASSERT_TRUE(bizim_anahtar) << bizim_anahtar.error().mesaj;
    // A 32-byte key as hex. Without this check an error text would differ from our key and let a
    // row marked false pass.
    ASSERT_EQ(cevaplar[i].anahtar.size(), 64u) << cevaplar[i].anahtar;
    EXPECT_EQ(onaltilik(*bizim_anahtar) == cevaplar[i].anahtar, durumlar[i].ayni);
  }
}

TEST_F(PakeUyum, GoruntuleyiciIkiPythonAdayinaYanit) {
  const Tohum t = rastgele_tohum();
  const Baytlar bizim = baytlar(goruntuleyici_mesaji("kalici", t));
  const auto cevaplar = python({{"gecici", sabitler::pake_kimligi, bizim}, {"kalici", sabitler::pake_kimligi, bizim}});
  ASSERT_EQ(cevaplar.size(), 2u);
  const std::vector<Baytlar> host_mesajlari = {cevaplar[0].mesaj, cevaplar[1].mesaj};
  const auto yanit = goruntuleyici_yaniti("kalici", t, host_mesajlari, bag_a);
  ASSERT_TRUE(yanit);
  ASSERT_TRUE(yanit->anahtarlar[0] && yanit->anahtarlar[1]);
  EXPECT_NE(onaltilik(*yanit->anahtarlar[0]), cevaplar[0].anahtar);
  EXPECT_EQ(onaltilik(*yanit->anahtarlar[1]), cevaplar[1].anahtar);
}

TEST_F(PakeUyum, PythonDaGecersizOgeleriReddeder) {
  // The refusals we share with the other implementation: identity, small order, side byte.
  const auto cevaplar = python({{"a", sabitler::pake_kimligi, ozel_mesaj({1})},
                                {"a", sabitler::pake_kimligi,
                                 [] {
                                   auto m = ozel_mesaj({0xec}, 0xff);
                                   m[32] = 0x7f;
                                   return m;
                                 }()},
                                {"a", sabitler::pake_kimligi, [] {
                                   auto m = baytlar(Spake2::yeni("a").mesaj());
                                   m[0] = 'A';
                                   return m;
                                 }()}});
  // A refused row still produces an answer line, so three answers are expected before their error
  // prefix is checked.
  ASSERT_EQ(cevaplar.size(), 3u);
  for (const auto& c : cevaplar) EXPECT_TRUE(c.anahtar.starts_with("hata:")) << c.anahtar;
}
