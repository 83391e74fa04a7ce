// The cards of the settings sections: which rows each shows, what they edit in the
// working copy and what they do at once.
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/sayfalar/ayar_sayfasi.hpp"
#include "cekirdek/kimlik.hpp"
#include "cekirdek/sabitler.hpp"
#include "defter/yerel.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz::ayar_sayfasi {

namespace {

// The first of each pair is the value stored in the working copy, the second its label. A lifetime
// of 0 minutes is the choice "Hiç", no renewal by time.
const Secenekler<std::size_t> uzunluklar{{6, "6 karakter"}, {8, "8"}, {10, "10"}};
const Secenekler<std::uint32_t> omurler{{15, "15 dk"}, {60, "1 saat"}, {1440, "1 gün"}, {0, "Hiç"}};

constexpr std::string_view acik_tutuyor = "Firmanızın Pelo MDM politikası açık tutuyor.";
constexpr std::string_view kapali_tutuyor = "Firmanızın Pelo MDM politikası kapalı tutuyor.";

// A small button as a row control; a click raises the flag.
Kontrol kucuk(const Renkler& r, std::string_view yazi, std::string_view anahtar, bool& tiklandi) {
  // The button is copied into the closure because it is drawn later, when the row places its
  // controls. The flag is held by reference and has to outlive the row.
  tema::Dugme d = tema::kucuk_dugme(r, yazi);
  // ekle stands on the left of the || on purpose: the other way round, a flag already raised would
  // skip the call and the button would not be drawn.
  return {d.boyut(), [d, anahtar, &tiklandi] { tiklandi = d.ekle(anahtar).tiklandi || tiklandi; }};
}

Kontrol yazi(tema::ZenginYazi y, Renk renk) {
  return {tema::olc(y), [y, renk] { tema::yaz(y, renk); }};
}

// A toggle of the working copy; while locked it shows `kilitli_deger` and cannot move.
Kontrol dugmeli(const Renkler& r, std::string_view kimlik, bool& deger, std::optional<bool> kilitli_deger = {}) {
  // While locked, a local copy is shown, so the user's own choice stays in the working copy and
  // shows again once the lock is gone. The 40 by 22 size has to match the one in anahtar.
  return {{40, 22}, [&r, kimlik, &deger, kilitli_deger] {
            if (kilitli_deger) {
              bool gosterilen = *kilitli_deger;
              anahtar(r, kimlik, gosterilen, false);
            } else {
              anahtar(r, kimlik, deger, true);
            }
          }};
}

// `deger` is the state the policy forces, not the user's: true for the approval prompt, false for
// clipboard and files.
std::optional<bool> kilit(bool kilitli, bool deger) {
  return kilitli ? std::optional(deger) : std::nullopt;
}

// The click flags are raised while kart.satir draws its controls, so each is tested after its row.
// Windows are not opened here but queued in `ey`; the toggles and choices write straight into the
// working copy `t`.
void guvenlik(Arayuz& a, const Renkler& r, Yerel& y, host::ayarlar::Ayarlar& t, const Kilitler& k,
              std::vector<Eylem>& ey) {
  Kart kart(r);
  // True only when there is a host, it has the password object and a value is set in it. The
  // callback passes out only whether a value exists, never the password itself.
  const bool kalici = a.host && a.host->kalici_sifre &&
                      a.host->kalici_sifre->kilitli([](const std::optional<std::string>& s) { return s.has_value(); });
  bool kalici_tik = false;
  kart.satir("Kalıcı şifre",
             "Ekran başında kimse yokken bu şifreyle bağlanılır. En az 8 karakter. Değiştirmek yönetici izni ister.",
             false,
             {kucuk(r, kalici ? "Değiştir" : "Belirle", "kalici-sifre", kalici_tik),
              durum(r.soluk, r.yesil, kalici ? "Tanımlı" : "Tanımlı değil", kalici)});
  if (kalici_tik) ey.push_back(Eylem::PencereAc{pencereler::Pencere::KaliciSifre{}});

  const auto veri = sistem::veri_klasoru();
  // The count is fetched through a cache that is given the trace of the password file, so the
  // loader need not run on every frame.
  const std::size_t kayitli =
      y.sifre_sayisi.al([&] { return std::vector{dosya_izi(veri / "kayitli-sifreler.bin")}; }, y.kayitli_sifre_sayisi);
  // With nothing saved there is nothing to delete, and the row is left out.
  if (kayitli > 0) {
    bool sil = false;
    kart.satir("Kaydedilen şifreler",
               fmt::format("Bağlanırken kaydettiğiniz {} kalıcı şifre bu bilgisayarda (hesapla girilince adres "
                           "defterine kaydedilir).",
                           kayitli),
               false, {kucuk(r, "Sil", "sifreleri-sil", sil)});
    // This acts at once, outside the working copy. The cached count is dropped with the passwords,
    // so that the row does not go on showing the old number.
    if (sil) {
      defter::yerel_sifreleri_sil();
      y.sifre_sayisi.unut();
    }
  }
  kart.satir("Geçici şifre", "Ekranda görünen, değişen şifre. Uzun şifre tahmin edilmeye daha dayanıklıdır.", false,
             {parcali(r, "sifre-uzunlugu", t.sifre_uzunlugu, uzunluklar)});
  kart.satir("Geçici şifreyi her bağlantıdan sonra yenile",
             "Aynı şifreyle ikinci kez bağlanılamaz. Kapalıysa yalnız aşağıdaki süre dolunca yenilenir.", false,
             {dugmeli(r, "oturumdan-sonra", t.oturumdan_sonra_yenile)});
  kart.satir("Geçici şifreyi kendiliğinden yenile",
             "Kimse bağlanmasa da bu süre dolunca yeni şifre gelir. Bağlı olan kişi kopmaz.", false,
             {parcali(r, "sifre-omru", t.sifre_omru_dk, omurler)});
  // The lock holds this one on: the toggle shows true and the description is replaced by the
  // policy's sentence.
  kart.satir("Bağlanırken onay iste",
             k.onay ? acik_tutuyor
                    : "Biri bağlanmak istediğinde ekranın ortasında “İzin ver / Reddet” sorulur; 30 sn yanıt yoksa "
                      "reddedilir.",
             k.onay, {dugmeli(r, "onay", t.onay, kilit(k.onay, true))});
  kart.satir("Hesabımla şifresiz bağlanılabilsin",
             "Kendi bilgisayarlarınızdan ve bu bilgisayarı paylaştığınız kişilerden şifre sorulmadan bağlanılır. "
             "Kapalıysa yalnız şifreyle bağlanılır.",
             false, {dugmeli(r, "hesapla-sifresiz", t.hesapla_sifresiz)});
}

// Clipboard and file transfer are locked in the opposite direction from the approval prompt: a
// policy can only hold them off, so the locked toggles show false.
void gelen(const Renkler& r, host::ayarlar::Ayarlar& t, const Kilitler& k, bool hizmet_kurulu) {
  Kart kart(r);
  kart.satir("Pano paylaşımı", k.pano ? kapali_tutuyor : "Bağlanan kişiyle kopyala-yapıştır (metin, resim, dosya).",
             k.pano, {dugmeli(r, "pano", t.pano, kilit(k.pano, false))});
  kart.satir("Dosya aktarımı ve dosya yöneticisi",
             k.dosya ? kapali_tutuyor
                     : "Bağlanan kişi dosya gönderip alabilir, klasörlerinizde gezinebilir (yalnız sizin "
                       "erişebildiğiniz yerlerde).",
             k.dosya, {dugmeli(r, "dosya", t.dosya, kilit(k.dosya, false))});
  kart.satir("Ağda bulunanlar listesinde görünsün",
             "Aynı ağdaki Pelo Vard'lerin “Ağda bulunanlar” listesinde çıkar. Kapalıysa listede görünmez; numarayla "
             "bağlanan aynı ağdaysa yine doğrudan (aktarıcısız) gelir.",
             false, {dugmeli(r, "yerel-ag", t.yerel_ag)});
  // The choice is offered only without the installed service; with it the row disappears, while
  // t.yetki_istenebilir keeps its value.
  if (!hizmet_kurulu) {
    kart.satir("Bağlanan kişi yönetici izni isteyebilsin",
               "Bu bilgisayarda Pelo Vard yetkisini yükseltemez: bağlanan kişinin isteği geri çevrilir, bağlantı "
               "sizin kullanıcı yetkinizle sürer.",
               false,
               {dugmeli(r, "yetki", t.yetki_istenebilir)});
  }
}

void baslangic(Arayuz& a, const Renkler& r, bool hizmet_kurulu) {
  Kart kart(r);
  // Start at login is not part of the working copy: it changes at once and is read
  // back from the file system every frame (a stat, no read).
  bool acik = hizmet_kurulu || host::ayarlar::baslangicta_mi();
  // With the service installed the toggle is shown on and disabled, so this stays false and the
  // login setting is not touched.
  bool degisti = false;
  // The closure refers to locals of this function. That holds because the row draws its controls
  // before satir returns.
  kart.satir("Oturum açılınca başlat",
             hizmet_kurulu ? "Gözetimsiz erişim kurulu: Pelo Vard Windows ile birlikte başlar, saatin yanındaki "
                             "simgede bekler."
                           : "Oturum açınca Pelo Vard küçültülmüş başlar ve bağlantı kabul eder.",
             false, {{{40, 22}, [&] { degisti = anahtar(r, "baslangic", acik, !hizmet_kurulu); }}});
  if (degisti) {
    // On failure a message is enough: `acik` is a local, and the next frame reads the real state
    // again, which puts the toggle back.
    if (auto s = host::ayarlar::baslangic_ayarla(acik); !s) {
      a.hata_goster(fmt::format("Başlangıç ayarlanamadı: {}", s.error().mesaj));
    }
  }
}

void kimlik_bolumu(Arayuz& a, const Renkler& r, Yerel& y, std::vector<Eylem>& ey) {
  Kart kart(r);
  bool yenile = false;
  // Without a number the row is still drawn, with empty text beside the button.
  const std::string numara = a.numara ? cekirdek::kimlik::numara_metni(*a.numara) : std::string();
  kart.satir("Numara", "Bu bilgisayarın Pelo Vard numarası. Yenilerseniz eski numara çalışmaz.", false,
             {kucuk(r, "Yenile", "numara-yenile", yenile), yazi({numara, Aile::Mono, 15}, r.yazi)});
  if (yenile) ey.push_back(Eylem::PencereAc{pencereler::Pencere::NumaraYenile{}});

  const auto veri = sistem::veri_klasoru();
  // The shown name is cached against three files, since a change in any of them may change it. The
  // loader y.gorunen_ad supplies the value.
  const std::string& ad = y.ad.al(
      [&] {
        return std::vector{dosya_izi(veri / "gorunen-ad.txt"), dosya_izi(veri / "hesap.json"),
                           dosya_izi(veri / "kimlik.bin")};
      },
      y.gorunen_ad);
  bool ad_degistir = false;
  kart.satir("Görünen ad", "Başka bir bilgisayara bağlandığınızda karşı tarafta görünen ad.", false,
             {kucuk(r, "Değiştir", "gorunen-ad", ad_degistir), durum(r.soluk, r.soluk, ad, false)});
  if (ad_degistir) {
    std::string metin;
    // Read only on the click. Both the result and the optional inside it are tested, so a failed
    // read or a missing file opens the dialog with an empty field. The dialog starts from the
    // file's own text and not from `ad`, whose cache also watches the account and identity files.
    if (auto d = sistem::dosya_oku(gorunen_ad_dosyasi()); d && *d)
      metin = std::string(kirp(std::string((*d)->begin(), (*d)->end())));
    ey.push_back(Eylem::PencereAc{pencereler::Pencere::GorunenAd{std::move(metin)}});
  }

  // The alias belongs to an account, so the row needs one with a user in it. Without an alias it
  // shows a dash and the button says "Ekle" instead of "Değiştir".
  if (a.hesap && a.hesap->belge.kullanici) {
    const auto takma = a.takma_ad();
    bool takma_tik = false;
    kart.satir("Takma ad", "Numara yerine bu adla bağlanılır (ad@firma).", false,
               {kucuk(r, takma ? "Değiştir" : "Ekle", "takma-ad", takma_tik),
                yazi(tema::duz(takma ? std::string_view(*takma) : "—", 13), r.yazi2)});
    if (takma_tik) ey.push_back(Eylem::PencereAc{pencereler::Pencere::TakmaAd{pencereler::TakmaAdForm::yeni(takma)}});
  }
}

// The cards are placed by hand at screen positions, wrapped by width, with the note under the last
// line of them. The layout learns the size of it all from the single Dummy at the end.
void gorunum_bolumu(Arayuz& a, Kit& kit, const Renkler& r) {
  struct Secenek {
    std::string_view ad;
    Tercih tercih;
  };
  static constexpr Secenek secenekler[] = {{"Sistem", Tercih::Sistem}, {"Açık", Tercih::Acik}, {"Koyu", Tercih::Koyu}};
  constexpr float pay = 18, aralik = 14;
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const float sol = p0.x + pay, sag = p0.x + en - pay;
  ImVec2 p{sol, p0.y + pay};
  // The choice is kept until everything is drawn, so that all three cards of this frame are
  // compared with the same kit.tercih.
  std::optional<Tercih> secilen;
  for (const auto& s : secenekler) {
    // The first card of a line never wraps, so a very narrow window still gets one card per line.
    // With p0.x at 0 and a width of 500, the limits are 18 and 482: cards start at 18 and 208, and
    // the third would run from 398 to 574, so it drops 164 pixels to the next line.
    if (p.x > sol && p.x + 176 > sag) p = {sol, p.y + 150 + aralik};
    ImGui::SetCursorScreenPos(p);
    // All cards share the "tema-karti" label; the name, passed as a begin and end pair, makes the
    // ids differ.
    ImGui::PushID(s.ad.data(), s.ad.data() + s.ad.size());
    const bool tik = ImGui::InvisibleButton("tema-karti", {176, 150});
    const bool uzerinde = ImGui::IsItemHovered();
    ImGui::PopID();
    const bool bu = kit.tercih == s.tercih;
    const ImVec2 q{p.x + 176, p.y + 150};
    boya->AddRectFilled(p, q, r.yuzey.imgui(), 14);
    if (bu) {
      boya->AddRect(p, q, r.vurgu.imgui(), 14, 0, 2);
    } else {
      tema::kenar_ciz(boya, p, q, uzerinde ? r.vurgu.carp(0.5f) : r.kenar, 14);
    }
    const ImVec2 a0{p.x + 12, p.y + 12}, a1{q.x - 12, p.y + 104};
    // The system card draws the same miniature twice, light clipped to the left of this middle
    // line and dark to the right, so the two halves meet as one picture.
    const float orta = (a0.x + a1.x) / 2;
    switch (s.tercih) {
      case Tercih::Sistem:
        tema_karti(boya, a0, a1, a0.x, orta, false);
        tema_karti(boya, a0, a1, orta, a1.x, true);
        break;
      case Tercih::Acik:
        tema_karti(boya, a0, a1, a0.x, a1.x, false);
        break;
      case Tercih::Koyu:
        tema_karti(boya, a0, a1, a0.x, a1.x, true);
        break;
    }
    tema::kenar_ciz(boya, a0, a1, r.kenar, 8);
    const ImVec2 isaret{p.x + 22, q.y - 23};
    boya->AddCircle(isaret, 7, (bu ? r.vurgu : r.pasif).imgui(), 24, 1.5f);
    if (bu) boya->AddCircleFilled(isaret, 4, r.vurgu.imgui(), 16);
    const auto etiket = tema::kalin(s.ad, 13);
    tema::yazi_boya(boya, etiket, {p.x + 36, q.y - 23 - tema::olc(etiket).y / 2}, r.yazi);
    if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (tik) secilen = s.tercih;
    p.x += 176 + aralik;
  }
  // After the loop p.y is still the top of the last line of cards, so the note starts 10 pixels
  // under that line, however many there are.
  const float alt = p.y + 150 + 10;
  const auto not_ =
      tema::duz("Sistem: Windows ya da macOS açık/koyu ayarını izler. Seçim bu bilgisayarda saklanır.", 12.5f);
  ImFont* f = kit.yazilar().al(not_.aile, not_.boyut);
  // Kept at 1 or more because ImGui takes a wrap width of 0 as no wrapping at all.
  const float not_eni = std::max(1.0f, sag - sol);
  // Measured with the same font, size and wrap width as the AddText below; the block's height
  // depends on the two agreeing.
  const ImVec2 nb =
      f->CalcTextSizeA(not_.boyut, FLT_MAX, not_eni, not_.metin.data(), not_.metin.data() + not_.metin.size());
  // The note goes straight to the draw list, so it is entered by hand in the text record, when
  // there is one.
  if (kit.yazi_kaydi)
    kit.yazi_kaydi->push_back({std::string(not_.metin), not_.aile, not_.boyut, {sol, alt}, r.soluk.imgui()});
  boya->AddText(f, not_.boyut, {sol, alt}, r.soluk.imgui(), not_.metin.data(), not_.metin.data() + not_.metin.size(),
                not_eni);
  // The cards moved the cursor about, so it goes back to the start and one item claims the block.
  // With one line of cards and a note 16 high, the height is 18 + 150 + 10 + 16 + 18 = 212.
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy({en, alt + nb.y + pay - p0.y});
  if (secilen) a.tema_sec(kit, *secilen);
}

// The address book rows need an open vault, since they work on its contents. Signing out is
// offered in either case.
void hesap_kart(Arayuz& a, const Renkler& r, std::vector<Eylem>& ey) {
  Kart kart(r);
  const bool acik = a.defter && a.defter->kasa.acik;
  if (acik) {
    bool duzenle = false, mdm = false, csv = false;
    kart.satir("Etiketler", fmt::format("Adres defterindeki {} etiketin adı ve rengi.", a.defter->etiketler.size()),
               false, {kucuk(r, "Düzenle", "etiketler", duzenle)});
    kart.satir("İçe aktar", "CSV dosyasından ya da Pelo MDM'deki Windows bilgisayarlarından adres defterine.", false,
               {kucuk(r, "Pelo MDM'den", "mdm-aktar", mdm), kucuk(r, "CSV", "csv-aktar", csv)});
    if (duzenle) {
      // The dialog gets its own copy of the labels, so editing there does not change a.defter.
      pencereler::Pencere::Etiketler p;
      p.etiketler = a.defter->etiketler;
      ey.push_back(Eylem::PencereAc{std::move(p)});
    }
    // The MDM import queues a load first, whereas the CSV import opens its window directly.
    if (mdm) ey.push_back(Eylem::MdmYukle{});
    if (csv) ey.push_back(Eylem::PencereAc{pencereler::Pencere::Csv{}});
    // Changing the vault password takes three conditions: the vault is open, it has been set up,
    // and this user may manage it.
    if (a.defter->kasa.yonetebilir && a.defter->kasa.kurulu) {
      bool kasa = false;
      kart.satir("Kasa şifresi", "Adres defterini şifreleyen firma şifresi. Değişince ekip yeni şifreyle bir kez açar.",
                 false, {kucuk(r, "Değiştir", "kasa-sifresi", kasa)});
      if (kasa) ey.push_back(Eylem::PencereAc{pencereler::Pencere::KasaSifresi{}});
    }
  }
  // Built by hand instead of with kucuk, because its text colour is changed before the size is
  // taken and the button drawn.
  tema::Dugme cikis = tema::kucuk_dugme(r, "Çıkış yap");
  cikis.yazi_rengi = r.kirmizi;
  bool cik = false;
  kart.satir("Çıkış yap",
             "Bu bilgisayardan hesabınız ve adres defteri anahtarları kaldırılır. Destek almaya devam edersiniz.",
             false, {{cikis.boyut(), [&] { cik = cikis.ekle("cikis-yap").tiklandi; }}});
  if (cik) ey.push_back(Eylem::CikisYap{});
}

void hakkinda(Arayuz& a, const Renkler& r, Yerel& y) {
  Kart kart(r);
  const SurumMetinleri s = surum_metinleri(a);
  bool denetle = false;
  // While something is running the spinner takes the button's place, so no second check can be
  // started from here.
  if (s.mesgul) {
    kart.satir(s.baslik, s.aciklama, false, {{{16, 16}, [&] { donen(r.vurgu, 16); }}});
  } else {
    kart.satir(s.baslik, s.aciklama, false, {kucuk(r, "Güncellemeleri denetle", "guncelleme-denetle", denetle)});
  }
  // The callback may be unset; the click then does nothing.
  if (denetle && y.guncellemeleri_denetle) y.guncellemeleri_denetle(a);
  kart.satir("Güvenlik kodu", "Bağlanan kişi aynı kodu görüyorsa doğru bilgisayardadır.", false,
             {yazi({a.host ? std::string_view(a.host->guvenlik_kodu) : std::string_view(""), Aile::Mono, 16}, r.yazi)});
}

}  // namespace

// One status is chosen by priority: a download or installation first, then a waiting new version,
// and only then the result of a manual check. A failed check is therefore not mentioned while a
// new version is on offer.
SurumMetinleri surum_metinleri(const Arayuz& a) {
  SurumMetinleri s;
  s.baslik = fmt::format("Pelo Vard {} · yapı {}", cekirdek::sabitler::urun_surumu, cekirdek::sabitler::yapi_numarasi);
  std::string durum_metni;
  // Downloading and installing share one sentence and both count as busy.
  if (std::holds_alternative<Guncelleme::Indiriliyor>(a.guncelleme) ||
      std::holds_alternative<Guncelleme::Kuruluyor>(a.guncelleme)) {
    durum_metni = "Güncelleme indiriliyor…";
    s.mesgul = true;
  } else if (const auto* v = std::get_if<Guncelleme::Var>(&a.guncelleme)) {
    // The build number is used as a Unix time in seconds, which is how it turns into a date here
    // and in the description below.
    durum_metni = fmt::format("Yeni sürüm hazır ({}): üstteki şeritten indirip kurabilirsiniz.",
                              tarih_metni(static_cast<std::int64_t>(v->surum.yapi)));
  } else {
    // The last branch takes every remaining alternative and reads its `metin`, so a new
    // alternative without that field will not compile until it gets a branch of its own.
    durum_metni = std::visit(
        [&]<class T>(const T& d) -> std::string {
          if constexpr (std::is_same_v<T, ElleDenetim::Yok>) {
            return "Güncel. Yeni sürüm çıkınca burada ve üstte bildirilir.";
          } else if constexpr (std::is_same_v<T, ElleDenetim::Denetleniyor>) {
            return "Yeni sürüm soruluyor…";
          } else if constexpr (std::is_same_v<T, ElleDenetim::Guncel>) {
            return "Güncel: daha yeni sürüm yok.";
          } else {
            return fmt::format("Denetlenemedi: {}", d.metin);
          }
        },
        static_cast<const ElleDenetim::variant&>(a.elle_denetim));
  }
  // A running manual check marks the card busy even when the sentence above speaks of a new
  // version.
  s.mesgul = s.mesgul || std::holds_alternative<ElleDenetim::Denetleniyor>(a.elle_denetim);
  s.aciklama = fmt::format("{} tarihli sürüm. {}",
                           tarih_metni(static_cast<std::int64_t>(cekirdek::sabitler::yapi_numarasi)), durum_metni);
  return s;
}

// Draws the section with index `bolum` and then its background. The rows go into the upper draw
// channel inside a group, the group's rectangle gives the height, and the fill goes into the lower
// channel before the two are merged. Split and merge, push and pop must stay paired on every path,
// so a section should not leave early around them.
void kart(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey, std::size_t bolum,
          host::ayarlar::Ayarlar& taslak, const std::optional<host::MdmAyari>& mdm, bool hizmet_kurulu) {
  Yerel& y = yerel(a);
  const Kilitler k = kilitler(mdm);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  // The card's fill goes under rows whose height is known only once they are drawn.
  boya->ChannelsSplit(2);
  boya->ChannelsSetCurrent(1);
  // No vertical spacing inside the card: the rows bring their own padding, and a gap would part
  // them from their separator lines. The horizontal spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 0});
  ImGui::BeginGroup();
  // An item without height that gives the group the full width from the start.
  ImGui::Dummy({en, 0});
  switch (bolum) {
    case 0:
      guvenlik(a, r, y, taslak, k, ey);
      break;
    case 1:
      gelen(r, taslak, k, hizmet_kurulu);
      break;
    case 2:
      baslangic(a, r, hizmet_kurulu);
      break;
    case 3:
      kimlik_bolumu(a, r, y, ey);
      break;
    case 4:
      gorunum_bolumu(a, kit, r);
      break;
    case hesap_bolumu:
      hesap_kart(a, r, ey);
      break;
    // Every index without a case of its own lands on the about section.
    default:
      hakkinda(a, r, y);
      break;
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // Right after EndGroup the last item is the group itself, so this is the lower edge of all the
  // rows. Nothing that adds an item may come in between.
  const float alt = ImGui::GetItemRectMax().y;
  boya->ChannelsSetCurrent(0);
  boya->AddRectFilled(p, {p.x + en, alt}, r.yuzey.imgui(), 14);
  tema::kenar_ciz(boya, p, {p.x + en, alt}, r.kenar, 14);
  boya->ChannelsMerge();
}

}  // namespace pelovard::arayuz::ayar_sayfasi
