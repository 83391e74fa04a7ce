// The dialogs that change how this computer is reached: the permanent password, the
// alias, the display name, a new number and the background service.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "cekirdek/disk.hpp"
#include "govde.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz::pencereler {

// Counts code points, not bytes, so "şifre123" is 8 characters although it takes 9 bytes. Nothing
// is trimmed: spaces count, because they are part of the password that gets stored.
bool kalici_etkin(std::string_view sifre) {
  return karakter_sayisi(sifre) >= 8;
}

// Only the part before '@' counts, in bytes after trimming. Without an '@', `find` gives npos and
// `min` turns it into the whole length: "ab" and "ab@x" give 2 and pass, "a@firma" gives 1 and
// does not.
bool takma_ad_etkin(std::string_view ad) {
  const std::string t = kirp(ad);
  return std::min(t.find('@'), t.size()) >= 2;
}

std::string takma_ad_gonderilecek(std::string_view ad) {
  const std::string t = kirp(ad);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<std::int32_t>(t.size())));
  // The root locale keeps the result independent of the system's language: under Turkish rules "I"
  // would become "ı", and the same alias would be sent differently from different computers.
  u.toLower(icu::Locale::getRoot());
  std::string s;
  u.toUTF8String(s);
  return s;
}

// Cuts after `n` code points without splitting one. For "aşk" and n = 2, `i` goes 0, 1, 3 and the
// result is "aş". A text with fewer characters comes back whole.
std::string ilk_karakterler(std::string_view metin, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t say = 0; i < metin.size() && say < n; ++say) {
    const auto c = static_cast<unsigned char>(metin[i]);
    // The lead byte's high bits give the length of the sequence. A byte that cannot start one
    // counts as a character of its own, so the loop moves forward on malformed text too.
    std::size_t uzunluk = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence cut short at the end of the text would otherwise carry `i` past it.
    i = std::min(metin.size(), i + uzunluk);
  }
  return std::string(metin.substr(0, i));
}

// An empty or all-blank name is stored as the absence of the file. Removing a file that does not
// exist sets no error, so clearing the name twice also succeeds.
cekirdek::Sonuc<void> gorunen_ad_kaydet(const std::filesystem::path& yol, std::string_view ad) {
  const std::string t = kirp(ad);
  if (t.empty()) {
    std::error_code ec;
    std::filesystem::remove(yol, ec);
    if (ec) return cekirdek::hata("{}", ec.message());
    return {};
  }
  return cekirdek::disk::atomik_yaz(yol, t, 0600);
}

bool metin_dugmesi(std::string_view anahtar, std::string_view yazi, Renk renk) {
  return tema::baglanti_dugmesi(renk, yazi).ekle(anahtar).tiklandi;
}

void kalici_sifre(Pencere::KaliciSifre& s, Kare& k) {
  const Renkler& r = k.r;
  // The password goes to a running host as well as to storage; once the host is gone, the dialog
  // closes before drawing anything.
  if (!k.a.host) {
    k.kapat = true;
    return;
  }
  tema::yaz(tema::kalin("Kalıcı şifre", 17), r.yazi);
  sarili_yaz(tema::duz("Bu şifreyi bilen kişi, ekran başında kimse olmasa da bu bilgisayara bağlanabilir.", 13),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "Yeni şifre (en az 8 karakter)");
  alan("kalici-sifre", s.sifre, {.pay = {10, 8}, .gizli = true});
  alan_basligi(r, "Yeniden");
  alan("kalici-tekrar", s.tekrar, {.pay = {10, 8}, .gizli = true});
  hata(r.kirmizi, s.hata);
  auto& hucre = k.a.host->kalici_sifre;
  // There is no background service on this system: the password is stored here and
  // the running host takes it at once.
  if (hucre && hucre->oku()) {
    ImGui::Dummy({0, 6 - 8});
    if (metin_dugmesi("kalici-kaldir", "Kalıcı şifreyi kaldır", r.kirmizi)) {
      // Storage comes first and the running host's copy second, here and when saving: if storing
      // fails, the host keeps the password it had and the dialog stays open with the error.
      if (auto sonuc = sistem::kalici_sifre_kaydet(std::nullopt); !sonuc) {
        s.hata = sonuc.error().mesaj;
      } else {
        hucre->yaz(std::nullopt);
        k.kapat = true;
      }
    }
  }
  const AltSonucu a = alt(r, "Kaydet", kalici_etkin(s.sifre), s.bekliyor);
  // `k.kapat` is already set when the password was removed above in this frame; a save must not
  // then put one back.
  if (a.ana && !k.kapat) {
    // The button depends only on the first field's length, so a differing repeat is found here, on
    // the click, and nothing is stored.
    if (s.sifre != s.tekrar) {
      s.hata = "Şifreler aynı değil";
    } else if (auto sonuc = sistem::kalici_sifre_kaydet(s.sifre); !sonuc) {
      s.hata = sonuc.error().mesaj;
    } else {
      if (hucre) hucre->yaz(s.sifre);
      k.kapat = true;
    }
  }
  k.kapat |= a.vazgec;
}

// Saving and removing both go through `takma_ad_ver`, where nullopt means removal. This function
// only raises `mesgul` and never lowers it, and by itself closes the dialog on cancel alone.
void takma_ad(TakmaAdForm& f, Kare& k) {
  const Renkler& r = k.r;
  const std::string firma = k.a.hesap ? k.a.hesap->belge.firma : std::string();
  tema::yaz(tema::kalin("Takma ad", 17), r.yazi);
  sarili_yaz(tema::duz(fmt::format("Numara yerine bu adla bağlanılır. Ad her zaman firmanızın ekiyle biter (ör. "
                                   "tovek@firma): ek {} için platformca verilir, başka firma alamaz. Yalnız adı "
                                   "yazın; küçük harf, rakam, nokta ve tire.",
                                   firma),
                       12.5f),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  alan("takma-ad", f.ad, {.pay = {10, 8}, .boyut = 15, .ipucu = "tovek"});
  hata(r.kirmizi, f.hata);
  if (f.mevcut) {
    ImGui::Dummy({0, 6 - 8});
    // The link is drawn the same while a request runs, so the check on `mesgul` is what keeps a
    // second click from sending another.
    if (metin_dugmesi("takma-kaldir", "Takma adı kaldır", r.kirmizi) && !f.mesgul) {
      f.mesgul = true;
      k.a.takma_ad_ver(std::nullopt);
    }
  }
  const AltSonucu a = alt(r, "Kaydet", takma_ad_etkin(f.ad), f.mesgul);
  if (a.ana) {
    f.mesgul = true;
    f.hata.reset();
    k.a.takma_ad_ver(takma_ad_gonderilecek(f.ad));
  }
  k.kapat |= a.vazgec;
}

void gorunen_ad(Pencere::GorunenAd& g, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Görünen ad", 17), r.yazi);
  sarili_yaz(tema::duz("Bir bilgisayara bağlandığınızda karşı tarafta bu ad görünür (bağlantı isteğinde ve ekranın "
                       "üstündeki şeritte). Boş bırakırsanız Pelo Vard hesabınızdaki ad ve firma kullanılır. "
                       "Hesabınızla şifresiz bağlandığınızda karşı taraf her zaman hesabınızdaki adı görür.",
                       13),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "Ad");
  // The name peers see now, as the hint of an empty field.
  const std::string ipucu = pelovard::hesap::gorunen_ad();
  // The field limits what is typed while it is edited; the cut below applies the same limit to the
  // text converted back from the field. Both run only on an edit, so a longer name already there
  // stays until it is touched.
  if (alan("gorunen-ad", g.ad, {.pay = {10, 8}, .ipucu = ipucu.c_str(), .en_cok = gorunen_ad_siniri})) {
    g.ad = ilk_karakterler(g.ad, gorunen_ad_siniri);
  }
  hata(r.kirmizi, g.hata);
  // Save is offered for an empty field too, since that is how a stored name is removed.
  const AltSonucu a = alt(r, "Kaydet", true, false);
  if (a.ana) {
    // A name that could not be stored is reported: closing would say it was saved.
    if (auto s = gorunen_ad_kaydet(gorunen_ad_dosyasi(), g.ad); !s) {
      g.hata = fmt::format("Görünen ad kaydedilemedi: {}", s.error().mesaj);
    } else {
      k.kapat = true;
    }
  }
  k.kapat |= a.vazgec;
}

void numara_yenile(Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Numaramı yenile", 17), r.yazi);
  sarili_yaz(tema::duz("Bu bilgisayar yeni bir kimlik ve yeni bir 9 haneli numara alır; eski numara çalışmaz. "
                       "Takma ad kaldırılır, Pelo Vard'e yeniden giriş yapmanız gerekir. Bu bilgisayara daha önce "
                       "bağlananlar \"kimliği değişti\" uyarısı görür.",
                       13),
             r.soluk, -1);
  const AltSonucu a = alt(r, "Yenile", true, false);
  if (a.ana) k.a.numarayi_yenile();
  k.kapat |= a.vazgec;
}

// One dialog serves both directions: `kurulu` picks the text, the button's label and the request.
void gozetimsiz(Pencere::Gozetimsiz& g, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Gözetimsiz erişim", 17), r.yazi);
  sarili_yaz(
      tema::duz(!g.kurulu ? "Pelo Vard Windows hizmeti olarak kurulur: bilgisayar açıldığında, oturum açılmadan da "
                            "bağlantı kabul eder; kilit ekranı ve yönetici izni (UAC) pencereleri görünür, "
                            "Ctrl+Alt+Del gönderilebilir. Numaranız değişmez. Yönetici izni gerekir."
                          : "Pelo Vard bu bilgisayarda Windows hizmeti olarak çalışıyor: bilgisayar açıldığında hazır "
                            "olur, kilit ekranı ve yönetici izni (UAC) pencereleri de görünür. Kaldırırsanız Pelo "
                            "Vard yalnız uygulama açıkken bağlantı kabul eder.",
                12.5f),
      r.soluk, -1);
  if (!g.kurulu) {
    ImGui::Dummy({0, 6 - 8});
    sarili_yaz(
        tema::duz("Ekran başında kimse yokken bağlanmak için kalıcı şifre de belirleyin (⋯ › Kalıcı şifre).", 12.5f),
        r.yazi, -1);
  }
  hata(r.kirmizi, g.hata);
  const AltSonucu a = alt(r, g.kurulu ? "Kaldır" : "Kur", true, g.mesgul);
  if (a.ana) {
    g.mesgul = true;
    g.hata.reset();
    // The argument is the state wanted, the opposite of the present one: with the service
    // installed it is false, which asks for removal. `kurulu` itself is not changed here.
    k.a.hizmet_kur_kaldir(!g.kurulu);
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
