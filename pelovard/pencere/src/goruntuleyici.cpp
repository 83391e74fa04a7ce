/*
 * Keeps the state of one viewer window and updates it from session events and user input.
 * Connection, picture, status, delay and listing events change the toolbar cubuk, the file panel
 * or the last picture, and usually ask for a redraw with yeniden_ciz. Mouse events are routed by
 * the area under the cursor to local handlers or passed on with gonder; larger requests leave
 * through komut. Wishes for a new title or for closing are left in istekler_. baglandi starts the
 * live phase, tik polls the shared aktarim_ for transfer news, and bitti ends the session once.
 */
#include "pencere/goruntuleyici.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cekirdek/dosya_teklif.hpp"
#include "cekirdek/kimlik.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::pencere {

using arac_cubugu::Dugme;
using arac_cubugu::temiz_metin;

// hedef is not moved from, because both the bar and the title are built from it. The second half
// of cubuk.durum tells whether the text is an error, so the window opens with a plain notice. The
// first picture-rate window starts at baslangic, not at the first picture.
Goruntuleyici::Goruntuleyici(std::string hedef, std::string yerel_duzen, Cikislar cikislar,
                             std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim, Saat::time_point baslangic)
    : cubuk(arac_cubugu::AracCubugu::yeni(temiz_metin(hedef))),
      pencere_basligi(fmt::format("Pelo Vard — {} bağlanıyor…", temiz_metin(hedef))),
      yerel_duzen_(std::move(yerel_duzen)),
      cikislar_(std::move(cikislar)),
      aktarim_(std::move(aktarim)),
      sayac_ani_(baslangic) {
  cubuk.durum = std::pair{std::string("Bağlanıyor…"), false};
}

void Goruntuleyici::acildi() {
  goster();
}

// Besides showing the new peer, this clears what earlier phases left behind: the approval wait,
// the status text, and yetki_bekleniyor, which yetki_yaniti keeps set after a grant.
void Goruntuleyici::baglandi(std::uint32_t numara, std::string_view ad, std::string duzen, bool yonetici) {
  goster();
  onay_bekleme.reset();
  const std::string temiz_ad = temiz_metin(ad);
  const std::string no = cekirdek::kimlik::numara_metni(numara);
  pencere_basligi = fmt::format("Pelo Vard — {} · {}", temiz_ad, no);
  cubuk.baslik = temiz_ad;
  cubuk.ayrinti = no;
  karsi_duzen = std::move(duzen);
  cubuk.yonetici = yonetici;
  cubuk.canli = true;
  cubuk.yetki_bekleniyor = false;
  cubuk.durum.reset();
  // pencere_basligi itself stays without a picture rate. kare and gecikme append the rate when
  // they request a title, so rates do not pile up in it.
  istekler_.baslik = pencere_basligi;
  baglandi_ = true;
  // Counts as a picture, so that gecikme measures the silence from the moment of connection.
  son_kare_ani_ = saat();
  yeniden_ciz();
}

namespace {

// The 64×64 blocks in which two w × h pictures differ, as runs along each row of
// blocks. Pictures shorter than w·h count as differing everywhere.
void farklari_ekle(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::uint32_t w,
                   std::uint32_t h, std::vector<cekirdek::olcekleme::Degisim>& cikti) {
  // Widened before multiplying, so the area does not wrap at 32 bits.
  const std::size_t alan = std::size_t{w} * h;
  if (a.size() < alan || b.size() < alan) {
    cikti.push_back({{0, 0, w, h}});
    return;
  }
  constexpr std::uint32_t K = 64;
  // With w = 200 the blocks of a row start at 0, 64, 128 and 192, the last one 8 wide. If only
  // those at 64 and 128 differ, the run opens at 64 and closes at 192, giving one rectangle 128
  // wide.
  for (std::uint32_t ty = 0; ty < h; ty += K) {
    const std::uint32_t th = std::min(K, h - ty);
    std::optional<std::uint32_t> bas;  // where the current run of differing blocks starts
    for (std::uint32_t tx = 0; tx < w; tx += K) {
      const std::size_t tw = std::min(K, w - tx);
      bool farkli = false;
      // Rows are w pixels apart with no padding. The first differing row settles the block, so the
      // rest of it is not read.
      for (std::uint32_t r = ty; r < ty + th && !farkli; ++r) {
        const std::size_t i = std::size_t{r} * w + tx;
        farkli = std::memcmp(a.data() + i, b.data() + i, tw * 4) != 0;
      }
      if (farkli && !bas) bas = tx;
      if (!farkli && bas) {
        cikti.push_back({{*bas, ty, tx - *bas, th}});
        bas.reset();
      }
    }
    // A run that reaches the right edge meets no equal block to close it, so it is closed here, up
    // to w.
    if (bas) cikti.push_back({{*bas, ty, w - *bas, th}});
  }
}

}  // namespace

void Goruntuleyici::kare(cekirdek::oturum::GoruntuOlayi k) {
  if (bitti_) return;
  // A picture that says what differs from the one before lets the next redraw
  // rescale only that, and move what a copy (a scroll) moved.
  // A picture that does not say it (a decoded H.264 picture) is compared with the one
  // before, which costs far less than rescaling and uploading what did not change.
  const bool ayni_boy = son_kare_ && son_kare_->genislik == k.genislik && son_kare_->yukseklik == k.yukseklik;
  // Several pictures may arrive before a redraw, so changes are appended in order of arrival and
  // do not replace those still pending.
  if (ayni_boy && k.degisen && bekleyen_degisen_) {
    for (const auto& d : *k.degisen) bekleyen_degisen_->push_back({{d.x, d.y, d.genislik, d.yukseklik}, d.kaynak});
  } else if (ayni_boy && bekleyen_degisen_) {
    farklari_ekle(son_kare_->pikseller, k.pikseller, k.genislik, k.yukseklik, *bekleyen_degisen_);
  } else {
    // No list means that the differences are unknown, as with a first picture or a new size. This
    // method does not create a list again, so later pictures also come here until one is set
    // elsewhere.
    bekleyen_degisen_.reset();
  }
  // The pump refills the memory of the picture this one replaces.
  if (son_kare_ && son_kare_->iade) son_kare_->iade->ver(std::move(son_kare_->pikseller));
  // Must come after the comparison, which needs both pictures, and after the old pixels are handed
  // back, since this overwrites them.
  son_kare_ = std::move(k);
  ++sayac_;
  ++kare_no;
  const auto simdi = saat();
  son_kare_ani_ = simdi;
  bekleniyor = false;
  // The window is closed only by an arriving picture. When pictures stop, the last rate would
  // stand for good, which is why gecikme sets it to zero.
  if (simdi - sayac_ani_ >= std::chrono::seconds(1)) {
    kare_hizi = sayac_;
    sayac_ani_ = simdi;
    sayac_ = 0;
    istekler_.baslik = fmt::format("{} · {} kare/sn", pencere_basligi, kare_hizi);
  }
  yeniden_ciz();
}

// A status text ends the approval wait, so tik no longer redraws for its sake.
void Goruntuleyici::durum(std::string_view metin, bool hata) {
  goster();
  onay_bekleme.reset();
  cubuk.durum = std::pair{temiz_metin(metin), hata};
  yeniden_ciz();
}

// After a grant yetki_bekleniyor stays set until baglandi clears it, so the button cannot send a
// second request while the reconnection is under way. A refusal clears it and allows another try.
void Goruntuleyici::yetki_yaniti(bool verildi, const std::optional<std::string>& metin) {
  goster();
  cubuk.yetki_bekleniyor = verildi;
  if (verildi)
    cubuk.durum = std::pair{std::string("İzin verildi; yönetici yetkisiyle yeniden bağlanılıyor…"), false};
  else
    cubuk.durum = std::pair{metin ? temiz_metin(*metin) : std::string("Yönetici izni verilmedi"), true};
  yeniden_ciz();
}

void Goruntuleyici::ekranlar(std::uint8_t sayi, std::uint8_t secili) {
  cubuk.ekran_sayisi = sayi;
  cubuk.secili_ekran = secili;
  yeniden_ciz();
}

void Goruntuleyici::yetki_duzeyi(std::uint8_t duzey) {
  cubuk.ctrl_alt_del = duzey != 0;
  yeniden_ciz();
}

// Transfer state changes without calling this class, so it is polled here. The early returns keep
// the redraw requests of the lower part to one per call.
void Goruntuleyici::tik() {
  yuklenenleri_goster();
  if (aktarim_) {
    if (auto yol = aktarim_->son_klasor.cikar()) {
      panel.bilgi = fmt::format("Kaydedildi: {}", temiz_metin(yol->string()));
      yeniden_ciz();
    }
    // Sums both directions: a nonzero total in either one keeps the window redrawing while bytes
    // are being counted.
    if (aktarim_->gonderilecek_bayt.load() + aktarim_->alinacak_bayt.load() != 0) {
      yeniden_ciz();
      return;
    }
    if (aktarim_->grup_istegi.al()) {
      yeniden_ciz();
      return;
    }
  }
  // Without such news, only an open box or a running approval wait still needs regular redraws.
  if (kutu_alani || onay_bekleme) yeniden_ciz();
}

void Goruntuleyici::hazir(bool dosyalar) {
  cubuk.dosyalar = dosyalar;
  // If the variable is set, the panel opens on that folder at once. The text must survive decoding
  // and encoding unchanged: a stray byte 0xFF would come back as the three bytes of U+FFFD, and
  // the value is then ignored.
  if (const char* d = std::getenv("PELOVARD_DOSYALAR")) {
    const std::string yol_metni = d;
    // Only valid Unicode text counts.
    if (arac_cubugu::utf8(arac_cubugu::karakterler(yol_metni)) == yol_metni) {
      panel.yol = yol_metni;
      cubuk.dosyalar_acik = true;
      panel.gorunur = true;
      panel.yukleniyor = true;
      komut(PencereKomutu::Listele{yol_metni});
    }
  }
  yeniden_ciz();
}

void Goruntuleyici::dizin(std::string yol_metni, std::vector<cekirdek::dosya::DizinOgesi> ogeler,
                          std::optional<std::string> hata) {
  panel.dizin_geldi(std::move(yol_metni), std::move(ogeler), std::move(hata));
  yeniden_ciz();
}

// Stores the starting moment with the seconds given. While this pair is set, tik keeps redrawing
// and fare_dugmesi passes it on to bolge as an open prompt.
void Goruntuleyici::onay_bekleniyor(std::uint32_t saniye) {
  goster();
  onay_bekleme = std::pair{saat(), saniye};
  cubuk.durum = std::pair{std::string("Karşı tarafın onayı bekleniyor"), false};
  yeniden_ciz();
}

void Goruntuleyici::yol(std::string_view etiket) {
  cubuk.yol = etiket;
  yeniden_ciz();
}

// Called with a delay measurement, and also the place where missing pictures are noticed, since
// kare does not run then.
void Goruntuleyici::gecikme(std::uint32_t ms, bool canli) {
  const auto simdi = saat();
  const bool resimsiz = simdi - son_kare_ani_ >= bekleme_siniri;
  // A rate measured before the pictures stopped no longer holds.
  if (resimsiz && kare_hizi != 0) {
    kare_hizi = 0;
    sayac_ = 0;
    sayac_ani_ = simdi;
    istekler_.baslik = fmt::format("{} · 0 kare/sn", pencere_basligi);
  }
  // Silence alone is not a fault, because a still screen sends no pictures. The waiting state also
  // needs a link that is not live.
  const bool bekle = baglandi_ && !bitti_ && resimsiz && !canli;
  // Skips the redraw if nothing in the bar would change. The title request above has already been
  // stored by then.
  if (ms == cubuk.gecikme && canli == cubuk.canli && bekle == bekleniyor) return;
  cubuk.gecikme = ms;
  cubuk.canli = canli;
  bekleniyor = bekle;
  yeniden_ciz();
}

// Both layouts are read by tus for each key event, so a change takes effect from the next key.
void Goruntuleyici::duzen(bool karsi, std::string d) {
  if (karsi)
    karsi_duzen = std::move(d);
  else
    yerel_duzen_ = std::move(d);
}

// Only the first reason is reported. Setting bitti_ also makes kare drop pictures that still
// arrive.
void Goruntuleyici::bitti(std::string_view metin) {
  if (bitti_) return;
  bitti_ = true;
  std::fputs(fmt::format("Bağlantı bitti: {}\n", temiz_metin(metin)).c_str(), stderr);
  std::fflush(stderr);
  istekler_.bitir = true;
}

namespace {

// What the host will report in place: every file of a chosen folder (and each empty
// folder in it) counts, as the upload offers them one by one.
std::size_t yuklenecek_adet(const std::vector<std::string>& secilen) {
  std::size_t adet = 0;
  for (const auto& y : secilen) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder counts as one entry and is not
    // walked. A path whose status cannot be read also counts as one.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(y, ec))) {
      ++adet;
      continue;
    }
    std::vector<cekirdek::dosya::Gezinti> liste;
    if (auto ad = cekirdek::dosya::teklif_adi(y)) cekirdek::dosya::gez(*ad, y, liste);
    adet += liste.size();
  }
  return adet;
}

}  // namespace

// Answers the dialog opened by panel_tiklandi. secim_hedefi_ is both the target folder and the
// mark of an open dialog; it is emptied first, so another dialog can be opened whatever the answer
// was.
void Goruntuleyici::dosyalar_secildi(cekirdek::Sonuc<std::vector<std::string>> secilen) {
  if (!secim_hedefi_) return;
  auto hedef = *std::exchange(secim_hedefi_, std::nullopt);
  if (!secilen) {
    panel.bilgi = secilen.error().mesaj;
  } else if (!secilen->empty()) {
    const std::size_t adet = yuklenecek_adet(*secilen);
    panel.bilgi = fmt::format("{} dosya yükleniyor…", adet);
    // Target and starting count are stored before the upload command goes out, so files that land
    // right after it are counted as part of this upload.
    yukleme_hedefi_ = hedef;
    if (aktarim_) {
      gorulen_yerlesen_ = aktarim_->karsida_yerlesen.load();
      // The count ends with the transfer: when the host reports every file in place, or
      // a failure that the transfer box shows.
      suren_yukleme_ = SurenYukleme{adet, gorulen_yerlesen_, aktarim_->son_mesaj.al()};
    }
    komut(PencereKomutu::Yukle{std::move(*secilen), std::move(hedef)});
  }
  yeniden_ciz();
}

// An upload lands in the folder the panel shows: once the host reports new entries in
// place there, the folder is listed again so that they appear without leaving it.
void Goruntuleyici::yuklenenleri_goster() {
  if (!aktarim_ || !yukleme_hedefi_) return;
  const std::uint64_t n = aktarim_->karsida_yerlesen.load();
  if (suren_yukleme_) {
    // The counter runs across uploads, so progress is the distance from the stored start: with
    // taban 10 and adet 3 the upload is complete at 13. An error message equal to the one present
    // at the start is not taken as a new failure.
    const std::uint64_t yerlesen = n - suren_yukleme_->taban;
    if (yerlesen >= suren_yukleme_->adet) {
      panel.bilgi = fmt::format("{} dosya yüklendi", suren_yukleme_->adet);
      suren_yukleme_.reset();
      yeniden_ciz();
    } else if (auto hata = aktarim_->son_mesaj.al(); hata && hata != suren_yukleme_->onceki_mesaj) {
      panel.bilgi = fmt::format("Yükleme bitmedi: {}", temiz_metin(*hata));
      suren_yukleme_.reset();
      yeniden_ciz();
    }
  }
  if (n == gorulen_yerlesen_) return;
  // Recorded even if the panel shows another folder, so one change of the counter leads to at most
  // one listing.
  gorulen_yerlesen_ = n;
  if (!panel.gorunur || panel.yol != *yukleme_hedefi_) return;
  panel.yukleniyor = true;
  komut(PencereKomutu::Listele{panel.yol});
  yeniden_ciz();
}

// metin_giden_ holds the codes of keys whose press was sent as a character. Their releases are
// swallowed here, because the other side saw no key go down.
void Goruntuleyici::tus(const TusOlayi& olay) {
  TusOlayi o = olay;
  // A release whose press went as text sends nothing, whatever the modifiers are now.
  if (!o.basili && o.kod) {
    if (auto i = std::find(metin_giden_.begin(), metin_giden_.end(), *o.kod); i != metin_giden_.end()) {
      metin_giden_.erase(i);
      return;
    }
  }
  const auto girdiler = tus_girdisi(o, degistiriciler_, yerel_duzen_, karsi_duzen);
  // A held key repeats its press. Adding its code once only matters: a second copy would outlive
  // the release and swallow a later one.
  if (o.basili && o.kod && !girdiler.empty() && std::holds_alternative<Girdi::Karakter>(girdiler.front()) &&
      std::find(metin_giden_.begin(), metin_giden_.end(), *o.kod) == metin_giden_.end())
    metin_giden_.push_back(*o.kod);
  for (const auto& g : girdiler) gonder(g);
}

// The position is stored even outside the picture, because the wheel and button handlers have no
// coordinates of their own and read imlec_.
void Goruntuleyici::imlec_hareket(double px, double py) {
  imlec_ = {px, py};
  if (auto g = konum_girdisi(px, py, resim_alani)) gonder(*g);
}

void Goruntuleyici::teker_satir(float x, float y) {
  if (panel.gorunur && panel.alan.icinde(imlec_.first, imlec_.second)) {
    // One wheel line counts as 40 pixels, so y = 3 scrolls by panel_satirlari(120).
    panel.kaydir(panel_satirlari(static_cast<double>(y) * 40.0));
    yeniden_ciz();
    return;
  }
  // The namespace must be written out, as the bare name would find this method.
  gonder(pencere::teker_satir(x, y));
}

void Goruntuleyici::teker_piksel(double x, double y) {
  if (panel.gorunur && panel.alan.icinde(imlec_.first, imlec_.second)) {
    panel.kaydir(panel_satirlari(y));
    yeniden_ciz();
    return;
  }
  gonder(pencere::teker_piksel(x, y));
}

// bolge picks a single area from what is open at the moment, so one click reaches one handler and
// does not fall through to the picture below.
void Goruntuleyici::fare_dugmesi(std::uint8_t tus, bool basili) {
  const auto [px, py] = imlec_;
  const auto b = bolge(px, py, olcek_, panel.gorunur, panel.alan, onay_bekleme.has_value(), kutu_alani);
  // Outside the picture only a left press does anything.
  if (b != Bolge::Resim && !(tus == 0 && basili)) return;
  switch (b) {
    case Bolge::Panel:
      return panel_tiklandi(px, py);
    case Bolge::Onay:
      return onay_tiklandi(px, py);
    case Bolge::Kutu:
      return kutu_tiklandi(px, py);
    case Bolge::Cubuk:
      return cubuk_tiklandi(px, py);
    case Bolge::Resim:
      return resim_tiklandi(tus, basili);
  }
}

void Goruntuleyici::panel_tiklandi(double px, double py) {
  const bool ekle = degistiriciler_.control || degistiriciler_.command;
  // Control or Command asks the panel to extend the selection. The returned request is visited by
  // mutable reference, so its paths can be moved into the command.
  if (auto istek = panel.tikla(ekle, px, py, olcek_, saat())) {
    using I = dosya_paneli::Istek;
    std::visit(Ziyaret{
                   [&](I::Listele& i) { komut(PencereKomutu::Listele{std::move(i.yol)}); },
                   [&](I::Indir& i) { komut(PencereKomutu::Indir{std::move(i.yollar)}); },
                   [&](I::Yukle& i) {
                     // One dialog at a time; the answer arrives as `dosyalar_secildi`.
                     if (!secim_hedefi_ && cikislar_.dosya_sec) {
                       // Set before the dialog is called, because dosyalar_secildi ignores an
                       // answer that finds no target.
                       secim_hedefi_ = std::move(i.hedef);
                       cikislar_.dosya_sec(i.klasor);
                     }
                   },
                   [&](I::Kapat&) { cubuk.dosyalar_acik = false; },
               },
               static_cast<I::variant&>(*istek));
  }
  yeniden_ciz();
}

void Goruntuleyici::onay_tiklandi(double px, double py) {
  if (cubuk.tiklanan(px, py) == std::optional<Dugme>(Dugme::Iptal{})) istekler_.bitir = true;
}

void Goruntuleyici::kutu_tiklandi(double px, double py) {
  const auto d = cubuk.tiklanan(px, py);
  if (d && std::holds_alternative<Dugme::Aktar>(*d)) {
    komut(PencereKomutu::AktarimOnayla{});
  } else if (d && std::holds_alternative<Dugme::KutuKapat>(*d)) {
    if (aktarim_) {
      // Keeps the byte total of both directions at the moment of closing, as the mark of what the
      // user dismissed.
      kapatilan_toplam = aktarim_->gonderilecek_bayt.load() + aktarim_->alinacak_bayt.load();
      aktarim_->grup_istegi.koy(std::nullopt);
    }
    kutu_alani.reset();
  }
  yeniden_ciz();
}

// Buttons that belong to the prompt or the transfer box end in the generic handler at the bottom
// and do nothing here; the exact overloads win over it.
void Goruntuleyici::cubuk_tiklandi(double px, double py) {
  const auto d = cubuk.tiklanan(px, py);
  if (!d) return;
  std::visit(Ziyaret{
                 [&](const Dugme::YetkiIste&) {
                   if (cubuk.yetki_bekleniyor) return;
                   cubuk.yetki_bekleniyor = true;
                   cubuk.durum = std::pair{std::string("Karşı bilgisayarda yönetici izni (UAC) bekleniyor"), false};
                   komut(PencereKomutu::YetkiIste{});
                   yeniden_ciz();
                 },
                 [&](const Dugme::Bitir&) { istekler_.bitir = true; },
                 [&](const Dugme::Ekran& e) {
                   // The choice is shown at once, without waiting for ekranlar. Choosing the
                   // current screen sends nothing.
                   if (e.sira == cubuk.secili_ekran) return;
                   cubuk.secili_ekran = e.sira;
                   komut(PencereKomutu::EkranSec{e.sira});
                   yeniden_ciz();
                 },
                 [&](const Dugme::CtrlAltDel&) { komut(PencereKomutu::CtrlAltDel{}); },
                 [&](const Dugme::Dosyalar&) {
                   // The button toggles the panel. On opening, panel.ac may ask for a listing;
                   // closing only hides it, and dosyalar_acik must follow gorunur in both cases.
                   if (!panel.gorunur) {
                     cubuk.dosyalar_acik = true;
                     auto istek = panel.ac();
                     if (auto* l = std::get_if<dosya_paneli::Istek::Listele>(&istek))
                       komut(PencereKomutu::Listele{std::move(l->yol)});
                   } else {
                     panel.gorunur = false;
                     cubuk.dosyalar_acik = false;
                   }
                   yeniden_ciz();
                 },
                 [](const auto&) {},
             },
             static_cast<const Dugme::variant&>(*d));
}

// Only buttons 0 to 2 are passed on; higher numbers are dropped.
void Goruntuleyici::resim_tiklandi(std::uint8_t tus, bool basili) {
  if (tus <= 2) gonder(Girdi::FareTus{tus, basili});
}

}  // namespace pelovard::pencere
