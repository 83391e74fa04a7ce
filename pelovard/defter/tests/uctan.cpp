// `pelovard defter` end to end: the executable against the account-service double,
// holding a book that defter_cift.py sealed with python3-argon2 and python3-nacl.
#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>

#include "defter/istemci.hpp"
#include "destek/defter_cifti.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace {

using nlohmann::json;

// Runs the pelovard executable as a child process against an account-service double and compares
// exit status, output and error text exactly. basla prepares the book file, starts the double on
// it, puts its settings into the environment and signs in; after that each defter call is a new
// process. What one call leaves for the next therefore has to pass through the private data folder
// or the double. Tests that need a signed-in user call basla first, and the steps inside a test
// build on each other.
class DefterUctan : public ::testing::Test {
 protected:
  // The book file is written before the double starts, since the double gets its path as an
  // argument. With `bos` the book is empty and `fikstur` stays null, so such a test must not read
  // passwords from it. A failed ASSERT leaves just this function, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void basla(bool bos = false) {
    if (bos) {
      destek::defter_betik({"bos", dosya.string()});
    } else {
      fikstur = destek::defter_kur(dosya);
    }
    cift.emplace(std::vector<std::string>{"--defter", dosya.string()});
    cift->ortama_koy(ortam);
    const auto g = destek::calistir({PV_PELOVARD, "giris", "a@b.c"}, "pw\n");
    ASSERT_EQ(g.durum, 0) << g.hata;
  }
  static destek::SurecSonucu defter(std::vector<std::string> args, const std::optional<std::string>& girdi = {}) {
    args.insert(args.begin(), {PV_PELOVARD, "defter"});
    return destek::calistir(args, girdi);
  }
  // Status, standard output and standard error in one line for the comparisons.
  static std::string ozet(const destek::SurecSonucu& s) {
    // A failure with nothing on standard output reads "1||Hata: …", so text sent to the wrong
    // stream breaks the comparison as well.
    return std::to_string(s.durum) + "|" + s.cikti + "|" + s.hata;
  }

  destek::GeciciVeri ev;
  // Initialised from `ev`, so `ev` has to be declared before it. Members are destroyed in reverse
  // order, which also ends `cift` before the folder goes.
  std::filesystem::path dosya = ev.dizin() / "defter.json";
  json fikstur;
  std::optional<destek::HesapCifti> cift;
  destek::Ortam ortam;
};

// Uses its own double without a book and never signs in, so basla is not called.
TEST_F(DefterUctan, GirisYokken) {
  destek::HesapCifti c;
  c.ortama_koy(ortam);
  // The client and the book come before any option is looked at.
  for (const std::vector<std::string>& a : {std::vector<std::string>{}, {"--ad"}, {"--csv"}}) {
    EXPECT_EQ(ozet(defter(a)), "1||Hata: Önce giriş yapın: pelovard giris <e-posta>\n");
  }
}

// Goes through three states in order: everything locked, the vault open, then the private branch
// open too.
TEST_F(DefterUctan, ListeKasaVeOzelSube) {
  ASSERT_NO_FATAL_FAILURE(basla());
  // While locked, a branch shows neither its name nor its entries, and its count is 0 although the
  // book holds some.
  const std::string kilitli = "Kasa: kilitli\n[kilitli şube] 0 kayıt\n[kilitli şube, özel] 0 kayıt\n";
  EXPECT_EQ(ozet(defter({})), "0|" + kilitli + "|");
  // An unknown option is ignored and the book is listed.
  EXPECT_EQ(ozet(defter({"--bilinmeyen"})), "0|" + kilitli + "|");
  EXPECT_EQ(ozet(defter({"--ad"})), "1||Hata: ad gerekli\n");

  // Only the line end goes: the spaces at both ends are part of the password.
  const std::string sifre = fikstur["kasa_sifresi"];
  // Without spaces at both ends of the fixture's password, the checks below would pass even if the
  // command trimmed its input.
  ASSERT_EQ(sifre.front(), ' ');
  ASSERT_EQ(sifre.back(), ' ');
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, "kasa şifresi 1\n")), "1||Hata: Kasa şifresi yanlış\n");
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, sifre + " \n")), "1||Hata: Kasa şifresi yanlış\n");
  // Both characters of a "\r\n" ending are removed, while the single extra space in the line
  // before made the password wrong.
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, sifre + "\r\n")), "0|Kasa açıldı\n|");
  // Entries are listed together after the branch lines, in name order. The middle one has no
  // branch, so three entries appear under a merkez count of 2. A nine-digit PV number is shown in
  // groups of three, and a quote inside a tag is escaped.
  const std::string ortak =
      "  SSH Depo depo.example merkez []\n"
      "  PV Kasa 1 123 456 789 Şubesiz [\"Kritik\", \"a\\\"b\"]\n"
      "  RDP sunucu 10.0.0.5 merkez []\n";
  EXPECT_EQ(ozet(defter({})), "0|Kasa: açık\n[kilitli şube, özel] 0 kayıt\n[merkez] 2 kayıt\n" + ortak + "|");

  // The branch's own password opens it on this computer (the main window's step).
  auto kimlik = pelovard::kimlik_yukle(pelovard::kimlik_dosyasi());
  ASSERT_TRUE(kimlik);
  auto ist = pelovard::defter::Istemci::yeni(kimlik->acik());
  ASSERT_TRUE(ist);
  ASSERT_TRUE(ist->yukle());
  // The branch is opened in the test's own process; the listing that follows is a new process, so
  // the key must have been stored on this computer.
  ASSERT_TRUE(ist->grup_ac("g-ozel", fikstur["sube_sifresi"].get<std::string>()));
  EXPECT_EQ(ozet(defter({})), "0|Kasa: açık\n[merkez] 2 kayıt\n[Muhasebe, özel] 1 kayıt\n"
                              "  PV Bordro 0 987 654 320 Muhasebe []\n" + ortak + "|");
}

// Follows one vault from its set-up through a lost local key to a refused password change.
TEST_F(DefterUctan, KasaKurVeAc) {
  ASSERT_NO_FATAL_FAILURE(basla(true));
  EXPECT_EQ(ozet(defter({})), "0|Kasa: kurulmadı\n|");
  EXPECT_EQ(ozet(defter({"--kasa-kur"}, "dokuz harf \n")), "0|Kasa kuruldu\n|");
  EXPECT_EQ(ozet(defter({})), "0|Kasa: açık\n|");
  // This computer forgets the key; only the password with its trailing space opens it.
  std::filesystem::remove(ev.veri() / "defter-anahtarlari.bin");
  EXPECT_EQ(ozet(defter({})), "0|Kasa: kilitli\n|");
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, "dokuz harf\n")), "1||Hata: Kasa şifresi yanlış\n");
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, "dokuz harf  \n")), "1||Hata: Kasa şifresi yanlış\n");
  // On a locked vault that already exists, --kasa-kur means a change of password, and that needs
  // the vault open first.
  EXPECT_EQ(ozet(defter({"--kasa-kur"}, "kısa şifre\n")), "1||Hata: Kasa şifresini değiştirmek için önce kasayı açın\n");
  EXPECT_EQ(ozet(defter({"--kasa-ac"}, "dokuz harf \n")), "0|Kasa açıldı\n|");
  // The vault is open again, so the length rule is what refuses this: "dokuz har" has 9
  // characters, one below the minimum.
  EXPECT_EQ(ozet(defter({"--kasa-kur"}, "dokuz har\n")), "1||Hata: Kasa şifresi en az 10 karakter olmalı\n");
  // The refused change has left the vault open with its old key.
  EXPECT_EQ(ozet(defter({})), "0|Kasa: açık\n|");
}

TEST_F(DefterUctan, AdVeCsv) {
  ASSERT_NO_FATAL_FAILURE(basla());
  // Gives this computer a number, which the alias request must then carry to the service.
  destek::yaz(ev.veri() / "numara.txt", "123456789\n");
  // The alias is trimmed and lower-cased before the company's suffix is added.
  EXPECT_EQ(ozet(defter({"--ad", " Resepsiyon "})), "0|Takma ad: resepsiyon@firma-1\n|");
  EXPECT_EQ(destek::oku(ev.veri() / "takma-ad.txt"), "resepsiyon@firma-1");
  EXPECT_EQ((*cift->istek("/api/vard/ad"))["govde"]["numara"], 123456789);

  EXPECT_EQ(ozet(defter({"--csv"})), "1||Hata: dosya gerekli\n");
  const auto csv = ev.dizin() / "liste.csv";
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})),
            "1||Hata: " + csv.string() + " açılamadı: No such file or directory\n");
  // The dialog's bounds: no FIFO (it would never end), nothing over 16 MB.
  ASSERT_EQ(::mkfifo(csv.c_str(), 0600), 0);
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})),
            "1||Hata: " + csv.string() + " bir dosya değil; yalnızca dosyalar içe aktarılır\n");
  std::filesystem::remove(csv);
  std::ofstream(csv).close();
  // Grows the empty file to 16777217 bytes, one over the limit, without writing any data.
  std::filesystem::resize_file(csv, (16 << 20) + 1);
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})), "1||Hata: Dosya çok büyük (en çok 16 MB)\n");
  // The byte F6 followed by "y" is not valid UTF-8, as happens with a table saved in a single-byte
  // code page.
  destek::yaz(csv, "Ad;Adres\nK\xf6y;1\n");
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})), "1||Hata: " + csv.string() + ": dosya UTF-8 metin değil\n");
  destek::yaz(csv, "Ad;Adres\nx;1\n");
  // This file is well formed, so the refusal now comes from the locked vault.
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})),
            "1||Hata: Adres defterini açmak için kasa şifresini girin\n");

  ASSERT_EQ(defter({"--kasa-ac"}, fikstur["kasa_sifresi"].get<std::string>() + "\n").durum, 0);
  // The literal is split after the byte order mark because "A" and "d" are hexadecimal digits and
  // would otherwise be taken into the \xBF escape.
  std::string metin = "\xEF\xBB\xBF" "Ad;Adres;Şube;Tür\r\n";
  // Odd rows go to "Merkez" and every third row is RDP, so rows divisible by 6 are RDP without a
  // branch.
  for (int i = 0; i < 1201; ++i) metin += fmt::format("Bilgisayar {};{};{};{}\r\n", i, 100000000 + i, i % 2 ? "Merkez" : "", i % 3 ? "" : "rdp");
  destek::yaz(csv, metin);
  EXPECT_EQ(ozet(defter({"--csv", csv.string()})), "0|1201 kayıt eklendi\n|");
  cift->bosalt();
  // The 1201 entries travel in three batches, not in one request each.
  EXPECT_EQ(cift->sayi("/api/vard/defter/kayitlar"), 3u);
  EXPECT_EQ(cift->sayi("/api/vard/defter/grup"), 0u);  // "Merkez" is the existing "merkez"
  const auto liste = defter({});
  // The odd numbers from 0 to 1200 are 600 rows, and the 2 entries already in merkez make 602.
  EXPECT_NE(liste.cikti.find("[merkez] 602 kayıt\n"), std::string::npos) << liste.cikti.substr(0, 200);
  // Row 6 is even and divisible by 3. Its nine-digit address is not grouped, unlike that of a PV
  // entry.
  EXPECT_NE(liste.cikti.find("  RDP Bilgisayar 6 100000006 Şubesiz []\n"), std::string::npos);
}

}  // namespace
