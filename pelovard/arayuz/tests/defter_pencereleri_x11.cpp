// The book dialogs in a real main window on a private Xvfb, driven with xdotool as a
// person would (clicks on what the window drew, typed text, the system's file dialog),
// their jobs running against the account-service double. What reached the service is
// read back two ways apart from the window: by `pelovard defter` in the same home, and
// by opening the double's stored blobs in Python (python3-argon2, python3-nacl).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arayuz/durum/arayuz.hpp"
#include "destek/defter_cifti.hpp"
#include "destek/dosya_penceresi.hpp"
#include "destek/pencere_sahnesi.hpp"
#include "destek/surec.hpp"
#include "destek/xvfb.hpp"
#include "hesap/giris.hpp"
#include "temel/cihaz_kimligi.hpp"

using namespace pelovard::arayuz;
using namespace pelovard::arayuz::pencereler;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class DefterPencereleri : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"Xvfb", "xdotool"})
      if (!destek::program_var(p)) GTEST_SKIP() << p << " yok";
    x_ = std::make_unique<destek::Xvfb>("1600x1000x24");
    ASSERT_TRUE(x_->hazir());
    ortam.koy("DISPLAY", x_->ad()).koy("NO_AT_BRIDGE", "1").koy("PELOVARD_YEREL_YOK", "1");
    // A Turkish keyboard, as the users have: xdotool then types ı, ö, ş with keys the
    // window knows from its start rather than with keys it remaps on the fly.
    if (destek::program_var("setxkbmap")) (void)destek::calistir({"setxkbmap", "-display", x_->ad(), "tr"});
    fikstur = destek::defter_kur(dosya());
    cift.emplace(std::vector<std::string>{"--defter", dosya().string()});
    cift->ortama_koy(ortam);
    auto k = pelovard::kimlik_yukle(pelovard::kimlik_dosyasi());
    ASSERT_TRUE(k) << k.error().mesaj;
    acik = k->acik();
    const auto g = pelovard::hesap::giris("a@b.c", "pw", {acik, "masa-1", std::nullopt});
    ASSERT_TRUE(g) << g.error().mesaj;
    // The vault opened on this computer through the terminal, as a user would.
    const auto ac = destek::calistir({PV_PELOVARD, "defter", "--kasa-ac"}, kasa_sifresi() + "\n");
    ASSERT_EQ(ac.durum, 0) << ac.hata;

    ASSERT_TRUE(sahne.ac([this](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
      destek::PencereSahnesi::acik_tema(kit);
      Dis d;
      d.tara = [](Postaci, std::optional<std::uint32_t>) {};
      auto a = std::make_unique<Arayuz>(kit, ev.veri(), std::move(d));
      a->acik = acik;
      a->defteri_ac();
      return a;
    }));
    // The book has come: the vault is open in it.
    ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.defter && !a.defter_mesgul && a.defter->kasa.acik; }));
  }
  void TearDown() override {
    const auto s = sahne.kapat();
    EXPECT_TRUE(s) << s.error().mesaj;
  }

  fs::path dosya() const { return ev.dizin() / "defter.json"; }
  std::string kasa_sifresi() const { return fikstur["kasa_sifresi"]; }

  void ac(Pencere p) {
    sahne.gui([p = std::move(p)](Arayuz& a) { a.pencere = p; });
  }
  // The entry of the double's book named `ad`, as Python opened it, with its branch id.
  std::optional<std::pair<nlohmann::json, nlohmann::json>> kayit(const nlohmann::json& acilan,
                                                                 const std::string& ad) const {
    const auto durum = destek::durum_oku(dosya());
    for (const auto& k : durum["kayitlar"]) {
      const auto it = acilan["kayitlar"].find(k["id"].get<std::string>());
      if (it != acilan["kayitlar"].end() && (*it)["ad"] == ad) return std::pair{*it, k["groupId"]};
    }
    return std::nullopt;
  }

  destek::GeciciVeri ev;
  destek::Ortam ortam;
  nlohmann::json fikstur;
  std::optional<destek::HesapCifti> cift;
  cekirdek::kimlik::AcikAnahtar acik{};

 private:
  std::unique_ptr<destek::Xvfb> x_;

 protected:
  destek::PencereSahnesi sahne;
};

bool icerir(const nlohmann::json& dizi, const std::string& ne) {
  return std::ranges::any_of(dizi, [&](const nlohmann::json& e) { return e == ne; });
}

}  // namespace

// A new RDP entry in the shared branch: the kind card gives port 3389, and the saved
// entry is what the terminal lists and what the double holds under the company key.
TEST_F(DefterPencereleri, RdpKaydiEklenir) {
  ac(Pencere::Kayit{KayitForm::yeni("g-ortak", std::nullopt)});
  ASSERT_TRUE(sahne.yer("Kayıt ekle · merkez"));
  sahne.tikla("Uzak Masaüstü");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) {
    const auto* k = a.pencere ? std::get_if<Pencere::Kayit>(&*a.pencere) : nullptr;
    return k && k->form.icerik.tur == pelovard::defter::Tur::Rdp && k->form.port == "3389";
  }));
  sahne.tikla("Ad", 24);
  sahne.yaz("Kasa Bilgisayarı");
  sahne.tikla("Adres", 24);
  sahne.yaz("10.1.2.3");
  sahne.tikla("Kaydet");
  // The job's success closes the dialog; the book it brings holds the entry.
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere && !a.defter_mesgul; }));
  EXPECT_TRUE(sahne.gui([](Arayuz& a) {
    return std::ranges::any_of(a.defter->kayitlar, [](const auto& k) { return k.icerik.ad == "Kasa Bilgisayarı"; });
  }));

  const auto liste = destek::calistir({PV_PELOVARD, "defter"});
  ASSERT_EQ(liste.durum, 0) << liste.hata;
  EXPECT_NE(liste.cikti.find("\n  RDP Kasa Bilgisayarı 10.1.2.3 merkez []\n"), std::string::npos) << liste.cikti;
  EXPECT_NE(liste.cikti.find("[merkez] 3 kayıt\n"), std::string::npos) << liste.cikti;

  // The listing has no port column: the port is read from the stored entry itself.
  const auto acilan = destek::defter_ac(dosya(), kasa_sifresi());
  const auto k = kayit(acilan, "Kasa Bilgisayarı");
  ASSERT_TRUE(k) << acilan.dump();
  EXPECT_EQ(k->first["tur"], "Rdp");
  EXPECT_EQ(k->first["adres"], "10.1.2.3");
  EXPECT_EQ(k->first["port"], 3389);
  EXPECT_TRUE(k->first["sifre"].is_null());
  EXPECT_TRUE(k->first["kullanici"].is_null());
  EXPECT_EQ(k->second, "g-ortak");
}

// A private branch with one chosen colleague: the double holds its name sealed under a
// key of its own, opened by the branch password and by nothing else.
TEST_F(DefterPencereleri, OzelSubeKendiAnahtariyla) {
  const std::string sifre = "depo şifresi 123";
  ac(Pencere::Sube{});
  ASSERT_TRUE(sahne.yer("Şube ekle"));
  sahne.tikla("Ad", 24);
  sahne.yaz("Özel Depo");
  sahne.tikla("Özel şube: yalnız seçtiğim kişiler görsün");
  // The company's people come from the service; the signed-in user is ticked already.
  ASSERT_TRUE(sahne.yer("Deneme Kullanıcı 1 (siz)"));
  sahne.tikla("Öbür", 0, -20);  // the box left of the name
  sahne.tikla("Şube şifresi (en az 10 karakter)", 24);
  sahne.yaz(sifre);
  sahne.tikla("Şube şifresi (en az 10 karakter)", 24, 212);
  sahne.yaz(sifre);
  ASSERT_TRUE(sahne.bekle([&](Arayuz& a) {
    const auto* s = a.pencere ? std::get_if<Pencere::Sube>(&*a.pencere) : nullptr;
    return s && s->ad == "Özel Depo" && s->sifre == sifre && s->sifre_tekrar == sifre && s->kisiler &&
           (*s->kisiler)[1].secili;
  })) << sahne.gui([](Arayuz& a) {
    const auto* s = a.pencere ? std::get_if<Pencere::Sube>(&*a.pencere) : nullptr;
    if (!s) return std::string("şube penceresi yok");
    std::string k;
    for (const auto& x : s->kisiler.value_or(std::vector<Pencere::Sube::Kisi>{}))
      k += x.metin + (x.secili ? "+ " : "- ");
    return "[" + s->ad + "] [" + s->sifre + "] [" + s->sifre_tekrar + "] " + k;
  });
  sahne.tikla("Kaydet");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere && !a.defter_mesgul; }));

  const auto durum = destek::durum_oku(dosya());
  std::optional<nlohmann::json> yeni;
  for (const auto& g : durum["gruplar"]) {
    if (g["id"] != "g-ortak" && g["id"] != "g-ozel") yeni = g;
  }
  ASSERT_TRUE(yeni) << durum["gruplar"].dump();
  ASSERT_TRUE((*yeni)["ozel"].is_object()) << yeni->dump();
  EXPECT_EQ((*yeni)["ozel"]["kisiler"], nlohmann::json::array({"kullanici-2"})) << yeni->dump();
  const std::string id = (*yeni)["id"];

  // Under the company key alone the branch stays shut; its own password opens it.
  const auto firma = destek::defter_ac(dosya(), kasa_sifresi());
  EXPECT_TRUE(icerir(firma["acilmayan"], id)) << firma.dump();
  const auto yanlis = destek::defter_ac(dosya(), kasa_sifresi(), {id + ":" + sifre + "x"});
  EXPECT_TRUE(icerir(yanlis["acilmayan"], id)) << yanlis.dump();
  const auto sube = destek::defter_ac(dosya(), kasa_sifresi(), {id + ":" + sifre});
  EXPECT_EQ(sube["gruplar"][id], nlohmann::json({{"ad", "Özel Depo"}})) << sube.dump();

  // The creator keeps the branch key: the terminal shows its name.
  const auto liste = destek::calistir({PV_PELOVARD, "defter"});
  ASSERT_EQ(liste.durum, 0) << liste.hata;
  EXPECT_NE(liste.cikti.find("[Özel Depo, özel] 0 kayıt\n"), std::string::npos) << liste.cikti;
}

// A CSV file picked in the system's file dialog (its path typed into the chooser) is
// imported: its new branch is made and its entries are in the double's book.
TEST_F(DefterPencereleri, ZenityIleSecilenCsvIceAktarilir) {
  if (!destek::program_var("zenity")) GTEST_SKIP() << "zenity yok";
  const auto csv = ev.dizin() / "liste.csv";
  std::ofstream(csv) << "\xEF\xBB\xBF"
                        "ad,şube,adres,tür,port\n"
                        "Kasa 7,Kadıköy,123 456 700,,\n"
                        "Yedek,Kadıköy,yedek.local,SSH,2222\n"
                        "Ön Büro,,10.0.0.9,RDP,\n";
  ac(Pencere::Csv{});
  ASSERT_TRUE(sahne.yer("Dosya seçilmedi"));
  sahne.tikla("Dosya seç…");
  // The window waits for the dialog inside its frame.
  ASSERT_TRUE(destek::dosya_penceresinde_sec("CSV'den içe aktar", csv.string()))
      << "the file dialog did not take the path";

  ASSERT_TRUE(sahne.yer("3 kayıt, 1 şube bulundu."));
  ASSERT_TRUE(sahne.yer(csv.string()));
  sahne.tikla("3 kaydı ekle");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere && !a.defter_mesgul; }));

  const auto durum = destek::durum_oku(dosya());
  const auto acilan = destek::defter_ac(dosya(), kasa_sifresi());
  std::optional<std::string> kadikoy;
  for (const auto& [id, g] : acilan["gruplar"].items()) {
    if (g["ad"] == "Kadıköy") kadikoy = id;
  }
  ASSERT_TRUE(kadikoy) << acilan.dump();
  const auto kasa = kayit(acilan, "Kasa 7");
  const auto yedek = kayit(acilan, "Yedek");
  const auto on = kayit(acilan, "Ön Büro");
  ASSERT_TRUE(kasa && yedek && on) << acilan.dump();
  EXPECT_EQ(kasa->first["tur"], "Vard");
  EXPECT_EQ(kasa->second, *kadikoy);
  EXPECT_EQ(yedek->first["tur"], "Ssh");
  EXPECT_EQ(yedek->first["port"], 2222);
  EXPECT_EQ(yedek->second, *kadikoy);
  EXPECT_EQ(on->first["tur"], "Rdp");
  EXPECT_TRUE(on->second.is_null());
  EXPECT_EQ(durum["kayitlar"].size(), 4u + 3u);
}

// "Pelo MDM'den" (the settings row) opens the import dialog in its loading state before
// the service answers: a slow answer is waited for in the open dialog, a refusal is
// shown in it.
TEST_F(DefterPencereleri, MdmPenceresiYuklenirkenAcilir) {
  // The account of this home, as the window reads it at start.
  sahne.gui([](Arayuz& a) { a.hesap = pelovard::hesap::oku(); });
  const auto ac = [&] {
    sahne.tikla("Ayarlar");
    ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return std::holds_alternative<Gorunum::AyarSayfasi>(a.gorunum); }));
    sahne.kareler_bekle(3);
    const auto hesap = sahne.ilk_yer("Hesap");
    ASSERT_TRUE(hesap);
    sahne.tikla_noktaya({hesap->x + 4, hesap->y + 6});
    sahne.tikla("Pelo MDM'den");
  };
  const auto mdm = [&] {
    return sahne.gui([](Arayuz& a) -> std::optional<Pencere::Mdm> {
      const auto* m = a.pencere ? std::get_if<Pencere::Mdm>(&*a.pencere) : nullptr;
      return m ? std::optional(*m) : std::nullopt;
    });
  };
  cift->ayarla({{"yol", "/api/vard/mdm"}, {"gecikme", 4}});
  ac();
  if (HasFatalFailure()) return;
  // The dialog is up, loading, while the request waits at the service.
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.pencere && std::holds_alternative<Pencere::Mdm>(*a.pencere); }));
  const auto yuklenen = mdm();
  ASSERT_TRUE(yuklenen);
  EXPECT_TRUE(yuklenen->yukleniyor);
  EXPECT_TRUE(sahne.yer("Pelo MDM'den al"));
  ASSERT_TRUE(cift->istek("/api/vard/mdm", 20s)) << "no request reached the service";
  EXPECT_TRUE(sahne.yer("Pelo MDM'de Pelo Vard numarası bildiren bilgisayar yok. Bilgisayarlarda Pelo Vard açık olmalı.",
                        20s));
  EXPECT_FALSE(mdm().value_or(Pencere::Mdm{}).yukleniyor);
  sahne.tikla("Vazgeç");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return !a.pencere; }));

  cift->ayarla({{"temizle", true}});
  cift->ayarla({{"yol", "/api/vard/mdm"}, {"durum", 403}, {"govde", R"({"message":"Pelo MDM bağlı değil"})"}});
  sahne.tikla("Pelo MDM'den");
  EXPECT_TRUE(sahne.yer("Pelo MDM bağlı değil", 20s));
  const auto reddedilen = mdm();
  ASSERT_TRUE(reddedilen);
  EXPECT_FALSE(reddedilen->yukleniyor);
  EXPECT_EQ(reddedilen->hata, "Pelo MDM bağlı değil");
}

// The delete dialog promises that a shared branch's entries stay, without a branch:
// after "Sil" the service's book and the window's both hold them outside every branch.
// The way a person goes: the branch in the sidebar, "Şubeyi düzenle" over its list, the
// menu's "Şubeyi sil…", the dialog's "Sil".
TEST_F(DefterPencereleri, SubeSilinceKayitlarSubesizKalir) {
  const auto subedekiler = [&] {
    std::vector<std::string> v;
    // Named: a range-for over a part of a temporary reads it after it is gone.
    const auto durum = destek::durum_oku(dosya());
    for (const auto& k : durum["kayitlar"])
      if (k.value("groupId", nlohmann::json()) == "g-ortak") v.push_back(k["id"]);
    return v;
  };
  const auto ortaktakiler = subedekiler();
  ASSERT_FALSE(ortaktakiler.empty());
  sahne.tikla("Adres defteri");
  sahne.kareler_bekle(3);
  const auto sube = sahne.ilk_yer("merkez");
  ASSERT_TRUE(sube) << "the branch is not in the sidebar";
  sahne.tikla_noktaya({sube->x + 4, sube->y + 6});
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) {
    const auto* s = std::get_if<Gorunum::Sube>(&a.gorunum);
    return s && s->id == "g-ortak";
  }));
  sahne.tikla("Şubeyi düzenle");
  ASSERT_TRUE(sahne.menude_tikla("Şubeyi sil…")) << "the branch menu has no \"Şubeyi sil…\"";
  ASSERT_TRUE(sahne.yer("Şubedeki kayıtlar silinmez, \"Şubesiz\" altında kalır."));
  sahne.tikla("Sil");
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) {
    return a.defter && !a.defter_mesgul &&
           std::none_of(a.defter->gruplar.begin(), a.defter->gruplar.end(),
                        [](const pelovard::defter::Grup& g) { return g.id == "g-ortak"; });
  }));
  const auto durum = destek::durum_oku(dosya());
  for (const auto& id : ortaktakiler) {
    const auto it = std::find_if(durum["kayitlar"].begin(), durum["kayitlar"].end(),
                                 [&](const nlohmann::json& k) { return k["id"] == id; });
    ASSERT_NE(it, durum["kayitlar"].end()) << id << " was deleted with its branch";
    EXPECT_TRUE(it->value("groupId", nlohmann::json()).is_null()) << id;
    EXPECT_TRUE(sahne.gui([id](Arayuz& a) {
      return std::any_of(a.defter->kayitlar.begin(), a.defter->kayitlar.end(),
                         [&](const pelovard::defter::Kayit& k) { return k.id == id && !k.grup_id; });
    })) << id;
  }
}

// A user signed in before the window starts: the start-up loads their computers as
// signing in would, and the book page's sidebar lists them.
TEST_F(DefterPencereleri, HesapliBaslangictaBilgisayarlarimYuklenir) {
  ASSERT_TRUE(sahne.kapat());
  cift->bosalt();
  const auto once = cift->sayi("/api/vard/bilgisayarlarim");
  ASSERT_TRUE(sahne.ac([](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<Arayuz>> {
    destek::PencereSahnesi::acik_tema(kit);
    return Arayuz::yeni(kit, bayraklari_oku({"--port", "0", "--sunucu-yok", "--sinama", "--sentetik"}));
  }));
  ASSERT_TRUE(cift->istek("/api/vard/bilgisayarlarim", 30s)) << "no request for my computers at start";
  EXPECT_GT(cift->sayi("/api/vard/bilgisayarlarim"), once);
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.bilgisayarlarim.has_value(); }, 30s));
  const bool kendi = sahne.gui([](Arayuz& a) { return !a.bilgisayarlarim->kendi.empty(); });
  ASSERT_TRUE(sahne.bekle([](Arayuz& a) { return a.defter && a.defter->kasa.acik; }, 30s));
  sahne.tikla("Adres defteri");
  if (kendi) {
    EXPECT_TRUE(sahne.yer("BİLGİSAYARLARIM", 20s));
  }
}
