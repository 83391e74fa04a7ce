// Viewer children from the parent's side (a fake child script in the executable's
// place) and the desktop launchers (recording fakes of xdg-open and
// x-terminal-emulator on PATH): marker and reason lines, the one end report, lines a
// peer's name cannot forge, a child that floods its pipe, the exact argument vectors
// and hostile entries that start nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/durum/cocuk.hpp"
#include "arayuz/kit/basliksiz.hpp"
#include "cekirdek/kimlik.hpp"
#include "defter/yerel.hpp"
#include "destek/gecici_ev.hpp"

using namespace pelovard::arayuz;
using pelovard::defter::Tur;
namespace fs = std::filesystem;

namespace {

std::string dosya(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path betik_yaz(const fs::path& yol, const std::string& govde) {
  fs::create_directories(yol.parent_path());
  std::ofstream(yol, std::ios::binary) << "#!/bin/sh\n" << govde;
  ::chmod(yol.c_str(), 0755);
  return yol;
}

// Messages of one channel, collected until the end report of session `id` came.
struct Kanal {
  std::pair<cekirdek::asenkron::Gonderici<Mesaj>, cekirdek::asenkron::Alici<Mesaj>> k =
      cekirdek::asenkron::sinirsiz_kanal<Mesaj>();
  Postaci postaci{k.first, nullptr};

  std::vector<Mesaj> sonuna_kadar(std::chrono::seconds sure = std::chrono::seconds(20)) {
    std::vector<Mesaj> v;
    const auto son = std::chrono::steady_clock::now() + sure;
    while (std::chrono::steady_clock::now() < son) {
      auto m = k.second.dene_al();
      if (!m) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const bool bitti = std::holds_alternative<Mesaj::OturumBitti>(*m);
      v.push_back(std::move(*m));
      if (bitti) break;
    }
    return v;
  }
};

// A fake child: records its arguments, password line and the line after it beside itself, then prints
// `cikti` on standard output and `hata` on standard error (printf formats).
struct SahteCocuk {
  fs::path dizin = destek::gecici_dizin();
  fs::path program;
  SahteCocuk(const std::string& cikti, const std::string& hata, const std::string& ek = "") {
    program = betik_yaz(dizin / "cocuk",
                        "d=$(dirname \"$0\")\n"
                        "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                        "IFS= read -r s; printf '%s' \"$s\" > \"$d/sifre\"\n"
                        "IFS= read -r k; printf '%s' \"$k\" > \"$d/kimlik\"\n"
                        "printf '" +
                            cikti + "'\nprintf '" + hata + "' >&2\n" + ek);
  }
  ~SahteCocuk() {
    std::error_code ec;
    fs::remove_all(dizin, ec);
  }
};

}  // namespace

TEST(Cocuk, IsaretVeNedenSatirlari) {
  struct Durum {
    std::string_view satir;
    std::optional<std::uint32_t> numara;  // Baglandi with this number
    std::string ad;
    bool kalici = false;
  };
  const Durum durumlar[] = {
      {"@baglandi 123456789 İki Kelime", 123456789, "İki Kelime"},
      {"@baglandi +42 a  b ", 42, "a  b "},
      {"@baglandi abc Ad", 0, "Ad"},
      {"@baglandi 4294967296 Ad", 0, "Ad"},
      {"@baglandi  Ad", 0, "Ad"},
      {"@baglandi 123456789", std::nullopt, ""},
      {"@baglandi ", std::nullopt, ""},
      {"@baglandi 1 Ad\x1b]0;x\x07", 1, "Ad ]0;x "},
      {"@kalici", std::nullopt, "", true},
      {"@kalici ", std::nullopt, ""},
      {"@KALICI", std::nullopt, ""},
      {"@yol dogrudan", std::nullopt, ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.satir);
    const auto m = eylem::cikti_satiri(7, d.satir);
    if (d.kalici) {
      ASSERT_TRUE(m && std::holds_alternative<Mesaj::KaliciKullanildi>(*m));
      EXPECT_EQ(std::get<Mesaj::KaliciKullanildi>(*m).id, 7u);
    } else if (d.numara) {
      ASSERT_TRUE(m && std::holds_alternative<Mesaj::Baglandi>(*m));
      const auto& b = std::get<Mesaj::Baglandi>(*m);
      EXPECT_EQ(b.id, 7u);
      EXPECT_EQ(b.numara, *d.numara);
      EXPECT_EQ(b.ad, d.ad);
    } else {
      EXPECT_FALSE(m);
    }
  }
  EXPECT_EQ(eylem::neden_satiri("Hata: Şifre yanlış"), "Şifre yanlış");
  EXPECT_EQ(eylem::neden_satiri("Bağlantı bitti: kapatıldı"), "kapatıldı");
  EXPECT_EQ(eylem::neden_satiri("Bağlantı bitti: "), "");
  EXPECT_FALSE(eylem::neden_satiri("Bağlantı bitti:"));
  EXPECT_FALSE(eylem::neden_satiri("hata: küçük"));
  EXPECT_FALSE(eylem::neden_satiri("Bağlandı: uzak"));
}

// A session's end names its target once: the text alone when it says the target already
// (the address, the number as typed or in groups), else with the entry's name or target.
TEST(Cocuk, OturumSonuHedefiBirKezSoyler) {
  const struct {
    const char* kim;
    const char* hedef;
    const char* metin;
    const char* beklenen;
  } tablo[] = {
      {"10.77.0.2:7999", "10.77.0.2:7999", "10.77.0.2:7999 adresine bağlanılamadı: zaman aşımı",
       "10.77.0.2:7999 adresine bağlanılamadı: zaman aşımı"},
      {"366763032", "366763032", "366 763 032 çevrimdışı", "366 763 032 çevrimdışı"},
      {"366 763 032", "366 763 032", "366 763 032 çevrimdışı", "366 763 032 çevrimdışı"},
      {"Ofis", "366763032", "366 763 032 çevrimdışı", "366 763 032 çevrimdışı"},
      {"Ofis", "366763032", "Şifre yanlış", "Ofis: Şifre yanlış"},
      {"Ev", "10.0.0.5", "Bağlantı koptu", "Ev: Bağlantı koptu"},
      {"ali@firma", "ali@firma", "ali@firma bulunamadı", "ali@firma bulunamadı"},
      // A number that does not fit is only its text.
      {"99999999999", "99999999999", "999 999 999 çevrimdışı", "99999999999: 999 999 999 çevrimdışı"},
  };
  for (const auto& d : tablo) EXPECT_EQ(eylem::oturum_sonu_metni(d.kim, d.hedef, d.metin), d.beklenen) << d.metin;
}

// The whole exchange with a child: argument vector, password on standard input only,
// markers in order, the last reason in the one end report.
TEST(Cocuk, SahteCocukIsaretleriVeSonNeden) {
  SahteCocuk c("@yol dogrudan\\n@baglandi 123456789 İki Kelime\\r\\n@kalici\\n@son SifreYanlis\\n",
               "Hata: ilk\\nilgisiz satır\\nBağlantı bitti: Şifre yanlış\\n");
  Kanal k;
  ASSERT_TRUE(eylem::cocuk_baslat(c.program, 3, "10.0.0.5:7070", "gizli şifre", k.postaci));
  const auto v = k.sonuna_kadar();
  ASSERT_EQ(v.size(), 3u);
  const auto& b = std::get<Mesaj::Baglandi>(v[0]);
  EXPECT_EQ(b.id, 3u);
  EXPECT_EQ(b.numara, 123456789u);
  EXPECT_EQ(b.ad, "İki Kelime");
  EXPECT_EQ(std::get<Mesaj::KaliciKullanildi>(v[1]).id, 3u);
  const auto& son = std::get<Mesaj::OturumBitti>(v[2]);
  EXPECT_EQ(son.id, 3u);
  EXPECT_EQ(son.metin, "Şifre yanlış");
  EXPECT_EQ(son.son, cekirdek::OturumSonu::SifreYanlis);
  EXPECT_EQ(dosya(c.dizin / "args"), "baglan\n10.0.0.5:7070\n--sifre-stdin\n");
  EXPECT_EQ(dosya(c.dizin / "sifre"), "gizli şifre");
}

// The window's identity goes on the line after the password, announced by a flag of
// its own; a password with a line feed in it keeps the identity back (its rest would
// take the identity's line), as does a window without one.
TEST(Cocuk, KimlikSifreninArdinda) {
  const auto kimlik = cekirdek::kimlik::Kimlik::yeni();
  std::string hex;
  for (const auto b : kimlik.tohum()) hex += fmt::format("{:02x}", b);
  struct Durum {
    std::string sifre;
    bool kimlikli;
    std::string args, sifre_satiri, kimlik_satiri;
  };
  const Durum durumlar[] = {
      {"gizli şifre", true, "baglan\nh\n--sifre-stdin\n--kimlik-stdin\n", "gizli şifre", hex},
      {"iki\nsatır", true, "baglan\nh\n--sifre-stdin\n", "iki", "satır"},
      {"gizli", false, "baglan\nh\n--sifre-stdin\n", "gizli", ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.sifre);
    SahteCocuk c("", "");
    Kanal k;
    ASSERT_TRUE(eylem::cocuk_baslat(c.program, 1, "h", d.sifre, k.postaci, d.kimlikli ? &kimlik : nullptr));
    (void)k.sonuna_kadar();
    EXPECT_EQ(dosya(c.dizin / "args"), d.args);
    EXPECT_EQ(dosya(c.dizin / "sifre"), d.sifre_satiri);
    EXPECT_EQ(dosya(c.dizin / "kimlik"), d.kimlik_satiri);
  }
}

// The window's rendezvous choice reaches its children after their own arguments, as
// the window read it ("--sunucu-yok" wins, the first "--sunucu" counts); a window that
// gave neither leaves the children to read the environment as it does.
TEST(Cocuk, PencereninSunucuSecimiCocugaGecer) {
  const struct {
    std::vector<std::string> pencere, cocuk;
  } tablo[] = {
      {{"--sunucu", "127.0.0.1:7000"}, {"--sunucu", "127.0.0.1:7000"}},
      {{"--port", "0", "--sunucu-yok"}, {"--sunucu-yok"}},
      {{"--sunucu", "a:1", "--sunucu-yok"}, {"--sunucu-yok"}},
      {{"--sunucu", "a:1", "--sunucu", "b:2"}, {"--sunucu", "a:1"}},
      {{"--hedef", "123456789", "--port", "0"}, {}},
      {{"--sunucu"}, {}},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(d.pencere, " ")));
    const auto ek = eylem::cocuk_bayraklari(d.pencere);
    EXPECT_EQ(ek, d.cocuk);
    SahteCocuk c("", "");
    Kanal k;
    ASSERT_TRUE(eylem::cocuk_baslat(c.program, 1, "123456789", "s", k.postaci, nullptr, ek));
    (void)k.sonuna_kadar();
    std::string beklenen = "baglan\n123456789\n--sifre-stdin\n";
    for (const auto& a : d.cocuk) beklenen += a + "\n";
    EXPECT_EQ(dosya(c.dizin / "args"), beklenen);
  }
}

// One end report in every way a child can end; "kapatıldı" is no reason. The kind
// comes from the "@son" marker only, never from the reason's text.
TEST(Cocuk, BitisBildirimi) {
  using S = cekirdek::OturumSonu;
  struct Durum {
    const char* ad;
    std::string cikti, hata, ek;
    std::optional<std::string> neden;
    S son = S::Diger;
  };
  const Durum durumlar[] = {
      {"neden yok", "", "", "", std::nullopt},
      {"kapatıldı", "", "Bağlantı bitti: kapatıldı\\n", "", std::nullopt},
      {"son satır sonlandırılmamış", "", "Hata: önce\\nHata: sonra", "", "sonra"},
      {"çıkış kodu kullanılmaz", "", "Hata: x\\n", "exit 3\n", "x"},
      {"metin tür vermez", "", "Hata: Şifre yanlış\\n", "", "Şifre yanlış"},
      {"işaretli tür", "@son Mesgul\\n", "Bağlantı bitti: meşgul\\n", "", "meşgul", S::Mesgul},
      {"bilinmeyen tür", "@son Baska\\n@son\\n", "Hata: x\\n", "", "x"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteCocuk c(d.cikti, d.hata, d.ek);
    Kanal k;
    ASSERT_TRUE(eylem::cocuk_baslat(c.program, 1, "h", "s", k.postaci));
    const auto v = k.sonuna_kadar();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(std::get<Mesaj::OturumBitti>(v[0]).metin, d.neden);
    EXPECT_EQ(std::get<Mesaj::OturumBitti>(v[0]).son, d.son);
  }
  // A child that is gone before its password is written: no SIGPIPE ends the window.
  const fs::path dizin = destek::gecici_dizin();
  const auto p = betik_yaz(dizin / "cocuk", "exec 0<&-\nexit 0\n");
  Kanal k;
  ASSERT_TRUE(eylem::cocuk_baslat(p, 1, "h", std::string(200000, 's'), k.postaci));
  EXPECT_EQ(k.sonuna_kadar().size(), 1u);
  fs::remove_all(dizin);
}

// A host's name is printed by the child on one line; whatever bytes it holds, the
// parent splits on line feeds only, so a carriage return, an escape sequence or a
// Unicode line separator inside the name gives no "@kalici" of its own.
TEST(Cocuk, AdIsaretSatiriUyduramaz) {
  SahteCocuk c("@baglandi 5 Ad\\r@kalici\\n@baglandi 6 B\\342\\200\\250@kalici\\n@baglandi 7 C\\033[2K\\r@kalici\\n",
               "");
  Kanal k;
  ASSERT_TRUE(eylem::cocuk_baslat(c.program, 9, "h", "s", k.postaci));
  const auto v = k.sonuna_kadar();
  ASSERT_EQ(v.size(), 4u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(std::holds_alternative<Mesaj::Baglandi>(v[i])) << i;
  EXPECT_EQ(std::get<Mesaj::Baglandi>(v[0]).ad, "Ad @kalici");
  EXPECT_EQ(std::get<Mesaj::Baglandi>(v[1]).ad, "B @kalici");
  EXPECT_EQ(std::get<Mesaj::Baglandi>(v[2]).ad, "C [2K @kalici");
}

// Text that is not UTF-8 ends the reading; the child then floods its pipe far beyond
// its capacity and must still be able to end, and its end is reported.
TEST(Cocuk, GecersizMetinOkumayiBitirirCocukTakilmaz) {
  SahteCocuk c("@baglandi 1 A\\n\\377\\n@kalici\\n", "",
               "head -c 1000000 /dev/zero | tr '\\000' 'x'\nhead -c 1000000 /dev/zero | tr '\\000' 'y' >&2\n"
               "printf '\\nHata: sonda\\n' >&2\n");
  Kanal k;
  ASSERT_TRUE(eylem::cocuk_baslat(c.program, 2, "h", "s", k.postaci));
  const auto v = k.sonuna_kadar();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(std::get<Mesaj::Baglandi>(v[0]).numara, 1u);
  // The reason line after a line beyond the limit is not read any more.
  EXPECT_EQ(std::get<Mesaj::OturumBitti>(v[1]).metin, std::nullopt);
}

TEST(Cocuk, SecenekGibiHedefBaslatilmaz) {
  SahteCocuk c("", "");
  Kanal k;
  const auto r = eylem::cocuk_baslat(c.program, 1, "--sunucu=kotu", "s", k.postaci);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mesaj, "Adres geçersiz");
  EXPECT_FALSE(fs::exists(c.dizin / "args"));
}

// ---------------------------------------------------------------- launchers

TEST(Baslatici, RdpBaglantisi) {
  struct Durum {
    std::string adres;
    std::optional<std::uint16_t> port;
    std::optional<std::string> kullanici;
    std::string link;
  };
  const Durum durumlar[] = {
      {"10.0.0.5", std::nullopt, std::nullopt, "rdp://full%20address=s:10.0.0.5"},
      {"10.0.0.5", 3389, "", "rdp://full%20address=s:10.0.0.5"},
      {"sunucu", 3390, "ali", "rdp://full%20address=s:sunucu:3390&username=s:ali"},
      {"a&b c", std::nullopt, "ali veli&x=y", "rdp://full%20address=s:a%26b%20c&username=s:ali%20veli%26x%3Dy"},
      {"[::1]", 3390, "DOM\\ali@firma", "rdp://full%20address=s:[::1]:3390&username=s:DOM%5Cali@firma"},
      {"ş", std::nullopt, std::nullopt, "rdp://full%20address=s:%C5%9F"},
  };
  for (const auto& d : durumlar) EXPECT_EQ(eylem::rdp_baglantisi(d.adres, d.port, d.kullanici), d.link) << d.adres;
}

TEST(Baslatici, SshArgumanlariVeDusmancaGirdiler) {
  using V = std::vector<std::string>;
  const auto args = [](std::string_view a, std::optional<std::uint16_t> p, std::optional<std::string> k) {
    return eylem::ssh_argumanlari(a, p, k);
  };
  EXPECT_EQ(*args("10.0.0.5", std::nullopt, "ali"),
            (V{"x-terminal-emulator", "-e", "ssh", "-p", "22", "--", "ali@10.0.0.5"}));
  EXPECT_EQ(*args("root@sunucu.firma", 2222, "ali"),
            (V{"x-terminal-emulator", "-e", "ssh", "-p", "2222", "--", "root@sunucu.firma"}));
  EXPECT_EQ(*args("fe80::1%eth0", std::nullopt, ""),
            (V{"x-terminal-emulator", "-e", "ssh", "-p", "22", "--", "fe80::1%eth0"}));
  const std::pair<std::string, std::optional<std::string>> kotu[] = {
      {"-oProxyCommand=touch /tmp/x", std::nullopt},
      {"sunucu; rm -rf ~", std::nullopt},
      {"sunucu", "-oProxyCommand=x"},
      {"a b", std::nullopt},
      {"$(id)", std::nullopt},
      {"`id`", std::nullopt},
      {"h|x", std::nullopt},
      {"h&x", std::nullopt},
      {"h\"x", std::nullopt},
      {"h'x", std::nullopt},
      {"h\tx", std::nullopt},
      {"h\nx", std::nullopt},
      {"sunucu", "ali veli"},
      {"a@b@c", std::nullopt},
      {"@sunucu", std::nullopt},
      {"ali@", std::nullopt},
      {"", std::nullopt},
      {"şirket", std::nullopt},
  };
  for (const auto& [a, k] : kotu) {
    const auto r = args(a, std::nullopt, k);
    ASSERT_FALSE(r) << a;
    EXPECT_EQ(r.error().mesaj, "Adres geçersiz");
  }
}

namespace {

// Recording fakes of the desktop's tools first on PATH; each writes its arguments,
// one a line, to "<name>.kayit" beside itself.
struct SahteMasaustu {
  fs::path dizin = destek::gecici_dizin();
  std::optional<std::string> eski_yol;
  explicit SahteMasaustu(bool araclar = true) {
    if (const char* p = std::getenv("PATH")) eski_yol = p;
    const std::string g =
        "d=$(dirname \"$0\"); n=$(basename \"$0\")\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/$n.tmp\"; mv \"$d/$n.tmp\" \"$d/$n.kayit\"\n";
    fs::create_directories(dizin / "bin");
    if (araclar) {
      betik_yaz(dizin / "bin" / "xdg-open", g);
      betik_yaz(dizin / "bin" / "x-terminal-emulator", g);
    }
    // The scripts need the system's tools; without fakes nothing else is found.
    ::setenv("PATH", (dizin / "bin").string().append(araclar ? ":/usr/bin:/bin" : "").c_str(), 1);
  }
  ~SahteMasaustu() {
    if (eski_yol) ::setenv("PATH", eski_yol->c_str(), 1);
    std::error_code ec;
    fs::remove_all(dizin, ec);
  }
  std::optional<std::string> kayit(const std::string& ad, std::chrono::seconds sure = std::chrono::seconds(10)) {
    const auto son = std::chrono::steady_clock::now() + sure;
    const auto yol = dizin / "bin" / (ad + ".kayit");
    while (std::chrono::steady_clock::now() < son) {
      if (fs::exists(yol)) return dosya(yol);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
};

pelovard::defter::Kayit kayit(std::string id, Tur tur, std::string ad, std::string adres,
                              std::optional<std::uint16_t> port, std::optional<std::string> kullanici) {
  pelovard::defter::Kayit k;
  k.id = std::move(id);
  k.icerik.tur = tur;
  k.icerik.ad = std::move(ad);
  k.icerik.adres = std::move(adres);
  k.icerik.port = port;
  k.icerik.kullanici = std::move(kullanici);
  return k;
}

struct Pencere {
  destek::GeciciEv ev;
  Basliksiz h;
  std::unique_ptr<Arayuz> a;
  Pencere() {
    Dis dis;
    dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
    dis.pano = [](const std::string&) {};
    a = std::make_unique<Arayuz>(h.kit(), ev.veri(), std::move(dis));
    a->defter.emplace();
    a->defter->kayitlar = {kayit("rdp", Tur::Rdp, "Sunucu", "a&b", 3390, "ali"),
                           kayit("ssh", Tur::Ssh, "Kabuk", "10.0.0.5", std::nullopt, "ali"),
                           kayit("kotu", Tur::Ssh, "Kötü", "-oProxyCommand=touch /tmp/pv", std::nullopt, std::nullopt)};
  }
  void baglan(const std::string& id) {
    a->eylemler.push_back(Eylem::KaydaBaglan{id});
    a->eylemleri_isle(h.kit());
  }
};

}  // namespace

TEST(Baslatici, KayittanRdpVeSsh) {
  SahteMasaustu m;
  Pencere p;
  p.baglan("rdp");
  EXPECT_EQ(m.kayit("xdg-open"), "rdp://full%20address=s:a%26b:3390&username=s:ali\n");
  ASSERT_TRUE(p.a->bildirimler.bilgi);
  EXPECT_EQ(p.a->bildirimler.bilgi->first, "Uzak Masaüstü açılıyor: Sunucu");
  p.baglan("ssh");
  EXPECT_EQ(m.kayit("x-terminal-emulator"), "-e\nssh\n-p\n22\n--\nali@10.0.0.5\n");
  EXPECT_EQ(p.a->bildirimler.bilgi->first, "SSH açılıyor: Kabuk");
  ASSERT_EQ(p.a->son_baglantilar.size(), 2u);
  EXPECT_EQ(p.a->son_baglantilar[0].hedef, "10.0.0.5");
  EXPECT_EQ(p.a->son_baglantilar[0].tur, Tur::Ssh);
  EXPECT_EQ(p.a->son_baglantilar[0].numara, std::nullopt);
  EXPECT_EQ(p.a->son_baglantilar[1].hedef, "a&b");
  EXPECT_EQ(p.a->son_baglantilar[1].tur, Tur::Rdp);
  EXPECT_EQ(p.a->son_baglantilar[1].ad, "Sunucu");

  // A hostile entry starts nothing and records nothing.
  fs::remove(m.dizin / "bin" / "x-terminal-emulator.kayit");
  p.baglan("kotu");
  EXPECT_EQ(p.a->bildirimler.hata, "Adres geçersiz");
  EXPECT_FALSE(m.kayit("x-terminal-emulator", std::chrono::seconds(1)));
  EXPECT_EQ(p.a->son_baglantilar.size(), 2u);
}

TEST(Baslatici, AracYoksaHataVeKayitYok) {
  SahteMasaustu m(false);
  Pencere p;
  p.baglan("rdp");
  EXPECT_EQ(p.a->bildirimler.hata, "Uzak Masaüstü açılamadı: No such file or directory");
  p.baglan("ssh");
  EXPECT_EQ(p.a->bildirimler.hata, "SSH açılamadı: No such file or directory");
  EXPECT_TRUE(p.a->son_baglantilar.empty());
  EXPECT_FALSE(fs::exists(p.ev.veri() / "son-baglantilar.json"));
}

// The window with a fake child: the reported name reaches the session and the
// recents; a wrong saved password deletes it and asks again.
TEST(Cocuk, PencereSahteCocukla) {
  SahteCocuk c("@baglandi 123456789 İki Kelime\\n@son SifreYanlis\\n", "Hata: Şifre yanlış\\n");
  destek::GeciciEv ev;
  Basliksiz h;
  Dis dis;
  dis.tara = [](Postaci, std::optional<std::uint32_t>) {};
  dis.pano = [](const std::string&) {};
  dis.goruntuleyici = [&](std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci p) {
    return eylem::cocuk_baslat(c.program, id, hedef, sifre, std::move(p));
  };
  Arayuz a(h.kit(), ev.veri(), std::move(dis));
  ASSERT_TRUE(pelovard::defter::yerel_sifre_yaz("10.0.0.5", std::string("eski")));
  a.oturum_baslat("10.0.0.5", std::nullopt, "eski", false, std::nullopt, true);
  ASSERT_EQ(a.oturumlar.size(), 1u);
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!a.oturumlar.empty() && std::chrono::steady_clock::now() < son) {
    a.mesajlari_al(h.kit());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(a.oturumlar.empty());
  ASSERT_EQ(a.son_baglantilar.size(), 1u);
  EXPECT_EQ(a.son_baglantilar[0].ad, "İki Kelime");
  EXPECT_EQ(a.son_baglantilar[0].numara, 123456789u);
  EXPECT_EQ(pelovard::defter::yerel_sifre("10.0.0.5"), std::nullopt);
  ASSERT_TRUE(a.pencere && std::holds_alternative<pencereler::SifreliBaglan>(*a.pencere));
  EXPECT_EQ(std::get<pencereler::SifreliBaglan>(*a.pencere).hedef, "10.0.0.5");
}
