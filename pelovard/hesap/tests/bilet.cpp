// Connection tickets: the host's offline check, each condition failing alone, with
// tickets signed by the account-service double's own key; and a ticket fetched by a
// signed-in device.
#include <gtest/gtest.h>
#include <sodium.h>

#include "cekirdek/kimlik.hpp"
#include "destek/anahtar_deposu.hpp"
#include "destek/hesap_cifti.hpp"
#include "hesap/bilet.hpp"
#include "hesap/giris.hpp"
#include "hesap/iso_zaman.hpp"
#include "platform/anahtar_deposu.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/sistem.hpp"

using namespace pelovard;
using namespace pelovard::hesap;
using hesap::BiletKosulu;
using nlohmann::ordered_json;

namespace {

// Runs during static initialisation, before gtest starts a test. The result is kept so that SetUp
// can stop a test at once when the choice of key store failed.
const bool depo_kuruldu = destek::anahtar_deposu_sec(__FILE__, destek::ulasilamayan_depo());

// A fixed clock, so the limits tested to the second do not depend on when the tests run. Tests
// that go through bilet_dogrula, which takes no time argument, cannot use it.
constexpr std::int64_t simdi = 1'709'296'245;  // 2024-03-01T12:30:45Z
constexpr std::uint32_t numara = 123'456'789;

// Whole seconds in UTC: iso(simdi - 10) gives 2024-03-01T12:30:35Z. The year passes through an int
// in std::tm, so the far-future dates in SaatPayiVeSure are written as literals instead.
std::string iso(std::int64_t s) {
  const auto t = static_cast<std::time_t>(s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

// The seed is `tohum` followed by 31 zero bytes, so the same number gives the same key on each
// run.
cekirdek::kimlik::AcikAnahtar anahtar_of(std::uint8_t tohum) {
  return cekirdek::kimlik::Kimlik::baytlardan(std::array<std::uint8_t, 32>{tohum}).acik();
}
const auto bakan = anahtar_of(1);
// Also serves as the wrong viewer: tests put it where `bakan` belongs to get a mismatch between
// two well-formed keys.
const auto host = anahtar_of(2);

// The cast to unsigned char is needed because toupper is undefined for negative char values. On
// hex text only a to f change, so the result names the same bytes in another spelling.
std::string buyuk(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A ticket that meets the `firma` condition at `simdi`, valid for 300 s (10 s gone, 290 s left).
// It is returned by value, so a test can change its copy freely. Members keep the order written
// here, which fixes the text that gets signed.
ordered_json temel_bilet() {
  return {{"tur", "bilet"},
          {"firmaId", "firma-1"},
          {"firma", "Deneme A.Ş."},
          {"kullanici", {{"ad", "Ayşe"}, {"eposta", "a@b.c"}}},
          {"bakan", kodlama::hex_yaz(bakan)},
          {"hedef", numara},
          {"verildi", iso(simdi - 10)},
          {"gecerli", iso(simdi + 290)}};
}

// gtest builds a new fixture for each test, so the double, its key and the data directory are not
// shared between tests. Tickets are signed after they are edited unless a test passes its own
// signature, so a refusal then comes from the content and not from a stale signature.
class Bilet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(depo_kuruldu);
    // The double gives its public key as hex text, while bilet_dogrula_anda takes the 32 raw
    // bytes.
    anahtar = *kodlama::hex_coz_sabit<32>(cift.anahtar());
  }
  // Signed by the double; checked at `an`.
  std::optional<hesap::BiletKabulu> dogrula(const std::string& belge, const BiletKosulu& kosul,
                                            std::int64_t an = simdi, std::optional<std::string> imza = {}) {
    // A signature passed in is used as it is, even when it is the empty string; only nullopt makes
    // the double sign `belge`. This lets a test pair a document with a signature that does not
    // belong to it. Viewer and number stay fixed, so mismatches are made by editing the ticket.
    return hesap::bilet_dogrula_anda(anahtar, belge, imza ? *imza : cift.imzala(belge), bakan, kosul, numara, an);
  }
  // For tickets still held as JSON. A std::string argument picks the overload above by exact
  // match, so raw text is signed as written and not turned into a JSON string first.
  std::optional<hesap::BiletKabulu> dogrula(const ordered_json& b, const BiletKosulu& kosul, std::int64_t an = simdi) {
    return dogrula(b.dump(), kosul, an);
  }

  destek::GeciciVeri ev;
  destek::HesapCifti cift;
  cekirdek::kimlik::AcikAnahtar anahtar{};
  const BiletKosulu firma{BiletKosulu::Firma{"firma-1"}};
};

TEST_F(Bilet, FirmaBiletiKabul) {
  auto b = temel_bilet();
  // The next three values matter for personal tickets only. Here they must change nothing: `sor`
  // and `izin` leave both flags false, and `paylasan` does not appear in the name.
  b["sor"] = true;
  b["izin"] = "izleme";
  b["paylasan"] = "Mehmet";
  // A member the reader does not know must not make the ticket unreadable.
  b["fazla"] = [] { return ordered_json::array({1, 2}); }();
  const auto k = dogrula(b, firma);
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (hesap::BiletKabulu{"Ayşe (Deneme A.Ş.)", std::nullopt, false, false}));

  // The array form of the fourteen values reads the same.
  const ordered_json dizi = {"bilet", "firma-1", "F", {"Ayşe", "a@b.c"}, kodlama::hex_yaz(bakan), numara,
                             iso(simdi), iso(simdi + 60), nullptr, nullptr, nullptr, nullptr, false, nullptr};
  // Position replaces the member name: the user is a nested array of name and e-mail, and null
  // stands for an absent optional value. The expected name joins the fourth value with the third.
  const auto kd = dogrula(dizi, firma);
  ASSERT_TRUE(kd);
  EXPECT_EQ(kd->ad, "Ayşe (F)");
}

TEST_F(Bilet, HerKosulTekBasinaReddeder) {
  const std::string belge = temel_bilet().dump();
  const std::string imza = cift.imzala(belge);
  // The control case: this text and signature are accepted together, so each refusal below comes
  // from the one thing changed.
  ASSERT_TRUE(dogrula(belge, firma, simdi, imza));

  // The signature text and the signature.
  const auto ham = *kodlama::base64_coz(imza);
  // Cuts or zero-pads the 64 signature bytes and encodes them again. The base64 stays well formed,
  // so boy(63) and boy(65) are wrong in length alone.
  auto boy = [&](std::size_t n) {
    cekirdek::Baytlar b = ham;
    b.resize(n, 0);
    return kodlama::base64_yaz(b);
  };
  // 64 bytes encode to 88 characters ending in two '='. Without them 86 remain, and the check
  // insists on the padding.
  std::string dolgusuz = imza;
  while (dolgusuz.ends_with('=')) dolgusuz.pop_back();
  cekirdek::Baytlar baska(64);
  // A newly made key signs the same bytes, giving a signature of the right length and form that
  // fails only because the signer is not the double.
  const auto yabanci = cekirdek::kimlik::Kimlik::yeni();
  const auto yabanci_imza = yabanci.imzala(std::span(reinterpret_cast<const std::uint8_t*>(belge.data()), belge.size()));
  for (const auto& kotu : {boy(63), boy(65), dolgusuz, imza + "=", std::string(" ") + imza, std::string(""),
                           kodlama::base64_yaz(yabanci_imza)})
    EXPECT_FALSE(dogrula(belge, firma, simdi, kotu)) << kotu;
  // A document differing by one space from what was signed.
  EXPECT_FALSE(dogrula(belge + " ", firma, simdi, imza));
  // JSON allows white space around the document, so the content still reads the same. The refusal
  // shows that the signature covers the exact bytes received, not the parsed values.
  EXPECT_FALSE(dogrula(" " + belge, firma, simdi, imza));

  // Documents that are signed but do not read.
  for (const std::string& kotu :
       {std::string("not json"), belge.substr(0, belge.size() - 1) + ",\"tur\":\"bilet\"}",
        belge.substr(0, belge.size() - 1) + ",\"sor\":\"evet\"}", std::string(R"({"tur":"bilet"})")})
    EXPECT_FALSE(dogrula(kotu, firma)) << kotu;

  struct Durum {
    const char* ad;
    std::function<void(ordered_json&)> degistir;
  };
  // Each entry changes one member and leaves the rest of the ticket valid. Comparisons are exact:
  // upper-case hex of the right viewer is refused, and so is the right number given as text.
  const Durum durumlar[] = {
      {"verildi okunmaz", [](auto& b) { b["verildi"] = "2024-03-01 12:30:45Z"; }},
      {"gecerli okunmaz", [](auto& b) { b["gecerli"] = "2024-03-01T12:30:45+03:00"; }},
      {"tür hızlı", [](auto& b) { b["tur"] = "hizli"; }},
      {"tür büyük harf", [](auto& b) { b["tur"] = "Bilet"; }},
      {"başka firma", [](auto& b) { b["firmaId"] = "firma-2"; }},
      {"firma büyük harf", [](auto& b) { b["firmaId"] = "FIRMA-1"; }},
      {"bakan büyük harf", [](auto& b) { b["bakan"] = buyuk(kodlama::hex_yaz(bakan)); }},
      {"başka bakan", [](auto& b) { b["bakan"] = kodlama::hex_yaz(host); }},
      {"başka hedef", [](auto& b) { b["hedef"] = numara + 1; }},
      {"hedef metin", [](auto& b) { b["hedef"] = std::to_string(numara); }},
      {"kullanıcı yok", [](auto& b) { b.erase("kullanici"); }},
  };
  for (const auto& d : durumlar) {
    // Built anew for each case, or the edits would pile up and hide which one caused the refusal.
    auto b = temel_bilet();
    d.degistir(b);
    EXPECT_FALSE(dogrula(b, firma)) << d.ad;
  }
}

TEST_F(Bilet, SaatPayiVeSure) {
  struct Durum {
    std::int64_t verildi;
    std::int64_t gecerli;
    std::int64_t an;
    bool kabul;
  };
  // Three limits, each tried at its last accepted second and one second past it: `verildi` at most
  // 300 s after now, `gecerli` at most 300 s before now, and at most 600 s between the two. In the
  // reversed row the span is -200 s, which is under 600, and now is exactly gecerli + 300, so it
  // passes.
  const Durum durumlar[] = {
      {simdi + 300, simdi + 400, simdi, true},   // issued 300 s in the future
      {simdi + 301, simdi + 400, simdi, false},  // 301 s
      {simdi, simdi + 600, simdi, true},         // spans 600 s
      {simdi, simdi + 601, simdi, false},        // 601 s
      {simdi - 100, simdi - 300, simdi, true},   // ends before it starts: not refused for that alone
      {simdi - 400, simdi - 300, simdi, true},   // now = gecerli + 300
      {simdi - 400, simdi - 301, simdi, false},  // now = gecerli + 301
  };
  for (const auto& d : durumlar) {
    auto b = temel_bilet();
    b["verildi"] = iso(d.verildi);
    b["gecerli"] = iso(d.gecerli);
    EXPECT_EQ(dogrula(b, firma, d.an).has_value(), d.kabul) << b["verildi"] << " " << b["gecerli"];
  }
  // Times whose difference leaves 64 bits are refused, not wrapped.
  auto b = temel_bilet();
  // The hour field carries the whole value: -2562047788015215 * 3600 = -9223372036854774000, which
  // is 1808 above the smallest 64-bit number.
  b["verildi"] = "1970-01-01T-2562047788015215:00:00Z";  // near the smallest 64-bit count
  b["gecerli"] = "292277026596-12-04T15:13:27Z";         // 1000 s below the largest
  // Both times must be readable, or the refusal below would prove nothing about the subtraction.
  ASSERT_TRUE(hesap::iso_saniye(b["verildi"].get<std::string>()));
  ASSERT_EQ(hesap::iso_saniye(b["gecerli"].get<std::string>()), std::numeric_limits<std::int64_t>::max() - 1000);
  // The true span is 18446744073709548807 s. Wrapped to 64 bits it would be -2809, which is under
  // 600, and both times also pass their comparison with now, so a wrapping subtraction would
  // accept this ticket.
  EXPECT_FALSE(dogrula(b, firma));
  b["verildi"] = iso(simdi);
  // The largest 64-bit second, used for the end and for the clock, so adding the 300 s allowance
  // to either would overflow. The span from `simdi` is far over 600 s, hence the refusal.
  b["gecerli"] = "292277026596-12-04T15:30:07Z";
  EXPECT_FALSE(dogrula(b, firma, std::numeric_limits<std::int64_t>::max()));
}

TEST_F(Bilet, HizliBilet) {
  // This condition carries a code and no company id. The ticket's type must be "hizli" and its
  // code must match exactly, including case.
  const BiletKosulu hizli{BiletKosulu::Hizli{"DESTEK01"}};
  auto b = temel_bilet();
  b["tur"] = "hizli";
  b["hizli"] = "DESTEK01";
  const auto k = dogrula(b, hizli);
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, (hesap::BiletKabulu{"Ayşe (Deneme A.Ş.)", std::nullopt, false, false}));
  b["hizli"] = "destek01";
  EXPECT_FALSE(dogrula(b, hizli));
  b.erase("hizli");
  EXPECT_FALSE(dogrula(b, hizli));
  b["hizli"] = nullptr;
  EXPECT_FALSE(dogrula(b, hizli));
  // The edits add up in this test, so the right code is put back as well; only the type is wrong
  // now.
  b["tur"] = "bilet";
  b["hizli"] = "DESTEK01";
  EXPECT_FALSE(dogrula(b, hizli));
}

TEST_F(Bilet, KisiselBilet) {
  const std::string host_hex = kodlama::hex_yaz(host);
  const std::string host_buyuk = buyuk(host_hex);
  // The host key counts for type "kisisel2" alone: there it must be present and is compared
  // without regard to case. For "kisisel" a `hedefAcik` of "00" is ignored. The company id must
  // match for both.
  const BiletKosulu kisisel{BiletKosulu::Kisisel{"firma-1", host_hex}};
  struct Durum {
    const char* ad;
    std::function<void(ordered_json&)> degistir;
    std::optional<hesap::BiletKabulu> sonuc;
  };
  const hesap::KisiselBilet kb{std::nullopt, bakan};
  // The share id is carried into the result only when the ticket has one; `kb` above is the same
  // viewer without it.
  const hesap::KisiselBilet kb_paylasim{"p-1", bakan};
  // Of the two flags in the result, the first is true unless `izin` is exactly "tam", so a missing
  // value or "TAM" gives the narrower right. The second follows `sor`. A ticket with `paylasan`
  // names that person in place of the own-account text.
  const Durum durumlar[] = {
      {"kendi, izinsiz", [](auto& b) { b["tur"] = "kisisel"; },
       hesap::BiletKabulu{"Ayşe (kendi hesabınız)", kb, true, false}},
      {"tam izin, sor", [](auto& b) { b["tur"] = "kisisel"; b["izin"] = "tam"; b["sor"] = true; },
       hesap::BiletKabulu{"Ayşe (kendi hesabınız)", kb, false, true}},
      {"TAM izleme sayılır", [](auto& b) { b["tur"] = "kisisel"; b["izin"] = "TAM"; },
       hesap::BiletKabulu{"Ayşe (kendi hesabınız)", kb, true, false}},
      {"paylaşılmış",
       [](auto& b) { b["tur"] = "kisisel"; b["paylasan"] = "Mehmet"; b["paylasimId"] = "p-1"; b["izin"] = "tam"; },
       hesap::BiletKabulu{"Ayşe (paylaşan: Mehmet)", kb_paylasim, false, false}},
      {"kisisel, başka hedefAcik", [](auto& b) { b["tur"] = "kisisel"; b["hedefAcik"] = "00"; },
       hesap::BiletKabulu{"Ayşe (kendi hesabınız)", kb, true, false}},
      {"kisisel2 büyük harf", [&](auto& b) { b["tur"] = "kisisel2"; b["hedefAcik"] = host_buyuk; },
       hesap::BiletKabulu{"Ayşe (kendi hesabınız)", kb, true, false}},
      {"kisisel2 hedefAcik yok", [](auto& b) { b["tur"] = "kisisel2"; }, std::nullopt},
      {"kisisel2 başka host", [&](auto& b) { b["tur"] = "kisisel2"; b["hedefAcik"] = kodlama::hex_yaz(bakan); },
       std::nullopt},
      {"firma bileti", [](auto&) {}, std::nullopt},
      {"başka firma", [](auto& b) { b["tur"] = "kisisel"; b["firmaId"] = "firma-2"; }, std::nullopt},
  };
  for (const auto& d : durumlar) {
    auto b = temel_bilet();
    d.degistir(b);
    // Compares whole optionals, so one check covers refusal, name, share id and both flags.
    EXPECT_EQ(dogrula(b, kisisel), d.sonuc) << d.ad;
  }
}

TEST_F(Bilet, GomuluAnahtarBozuksaHepsiReddedilir) {
  const std::string belge = temel_bilet().dump();
  const std::string imza = cift.imzala(belge);
  destek::Ortam o;
  // Against the real clock: a ticket issued just now.
  auto b = temel_bilet();
  // bilet_dogrula uses the real clock, so a ticket dated around `simdi` would be refused as
  // expired.
  b["verildi"] = iso(hesap::simdi_saniye());
  b["gecerli"] = iso(hesap::simdi_saniye() + 60);
  const std::string taze = b.dump();
  const std::string taze_imza = cift.imzala(taze);
  // The variable replaces the built-in key and is read again for each check, as the changing
  // results below show.
  o.koy("PELOVARD_API_ANAHTARI", cift.anahtar());
  EXPECT_TRUE(hesap::bilet_dogrula(taze, taze_imza, bakan, "firma-1", numara));
  EXPECT_FALSE(hesap::bilet_dogrula(taze, taze_imza, bakan, "firma-1", numara + 1));
  // The built-in key is not the double's.
  o.koy("PELOVARD_API_ANAHTARI", std::nullopt);
  EXPECT_FALSE(hesap::bilet_dogrula(taze, taze_imza, bakan, "firma-1", numara));
  const std::string kucuk_mertebe = "01" + std::string(62, '0');  // the neutral point
  // Text that is not hex, a key one byte short (62 digits), the neutral point, and 64 f digits,
  // whose coordinate is not below the field prime. With each of them a ticket that was accepted
  // above is refused.
  for (const std::string& kotu : {std::string("zz"), cift.anahtar().substr(2), kucuk_mertebe, std::string(64, 'f')}) {
    o.koy("PELOVARD_API_ANAHTARI", kotu);
    EXPECT_FALSE(hesap::bilet_dogrula(taze, taze_imza, bakan, "firma-1", numara)) << kotu;
  }
}

TEST_F(Bilet, GirisYapmisCihazBiletAlir) {
  // A second double beside the fixture's, because this test needs an account to sign in with.
  destek::HesapCifti servis{{"--kullanici", "a@b.c:pw"}};
  destek::Ortam o;
  // From here requests go to `servis` and its key is the one tickets are checked against, not that
  // of `cift`.
  servis.ortama_koy(o);
  // Not signed in: no request at all.
  EXPECT_FALSE(hesap::bilet_al(bakan, numara));
  servis.bosalt();
  EXPECT_EQ(servis.sayi("/api/vard/bilet"), 0u);

  // Signs in as the device `bakan`, so the ticket is issued to that key. No number or signing
  // function is given; this double was not started with --imza-zorunlu and accepts the activation.
  ASSERT_TRUE(hesap::giris("a@b.c", "pw", {bakan, "izleyici", std::nullopt}));
  const auto bilet = hesap::bilet_al(bakan, numara);
  ASSERT_TRUE(bilet);
  const auto g = servis.istek("/api/vard/bilet");
  ASSERT_TRUE(g);
  EXPECT_EQ((*g)["cihaz"], "dogru");
  // The body names only the target. The service knows the viewer from the device token, which it
  // reports on as `cihaz`.
  EXPECT_EQ((*g)["govde"], (nlohmann::json{{"numara", numara}}));
  const auto k = hesap::bilet_dogrula(bilet->first, bilet->second, bakan, "firma-1", numara);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->ad, "Deneme Kullanıcı 1 (Deneme A.Ş.)");
  // Another viewer cannot use it.
  EXPECT_FALSE(hesap::bilet_dogrula(bilet->first, bilet->second, host, "firma-1", numara));

  // A token the service does not know: no ticket, no message.
  const auto h = hesap::oku();
  // Document and signature are stored again unchanged, so the device still counts as signed in and
  // only the token is wrong. Unlike the signed-out case, a request does go out, and the service
  // turns it down.
  ASSERT_TRUE(hesap::kaydet({"yanlis", h->belge_metni, h->imza}));
  EXPECT_FALSE(hesap::bilet_al(bakan, numara));
  EXPECT_EQ((*servis.istek("/api/vard/bilet"))["cihaz"], "gecersiz");
}

}  // namespace
