// The share dialog: the people one computer is shared with, withdrawing a share, and
// inviting someone new (linking the computer to the account first when it is not yet).
#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "goruntuleyici/hedef.hpp"
#include "govde.hpp"
#include "hesap/uzak_bag.hpp"
#include "sira.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

// The durations in minutes, where no value means no end. The table feeds both the chips of a new
// share and the wording of existing ones.
struct SureSecenegi {
  const char* yazi;
  std::optional<std::uint32_t> dk;
};
constexpr SureSecenegi sureler[] = {
    {"30 dk", 30}, {"1 saat", 60}, {"3 saat", 180}, {"1 gün", 1440}, {"Süresiz", std::nullopt},
};

// A state other than the two named here reads as waiting for the e-mail approval.
std::string durum_metni(std::string_view durum) {
  if (durum == "etkin") return "Erişebiliyor";
  if (durum == "bekliyor") return "Davet bekliyor";
  return "E-posta onayınızı bekliyor";
}

// Only durations from the table have a wording of their own: 60 gives "1 saat", 90 gives "süreli".
// The unlimited entry holds no value and so can't equal a number.
std::string sure_metni(std::uint32_t dk) {
  for (const auto& s : sureler) {
    if (s.dk == dk) return s.yazi;
  }
  return "süreli";
}

}  // namespace

// A list of computers that is not there counts as not linked.
bool bagli_mi(const Pencere::Paylasim& p, const std::optional<hesap::paylasim::Bilgisayarlarim>& b) {
  if (!b) return false;
  for (const auto& pc : b->kendi) {
    if (pc.numara == p.numara) return true;
  }
  return false;
}

bool paylas_etkin(const Pencere::Paylasim& p, bool bagli) {
  if (p.eposta.find('@') == std::string::npos || kirp(p.eposta).size() < 5) return false;
  // Linking is asked for only when kalici_sifre holds a value, even an empty one. That also makes
  // the dereference below valid, as it is reached only when this is true.
  const bool bag_gerekli = !bagli && p.kalici_sifre.has_value();
  return !bag_gerekli || !p.kalici_sifre->empty();
}

std::string kisi_ayrintisi(const hesap::paylasim::Kisi& k) {
  std::string bitis;
  // A known end time wins over the duration. The duration is also used when bitis_metni returns
  // nothing for the end time; with neither, the text has no ending.
  if (auto b = k.bitis ? hesap::paylasim::bitis_metni(*k.bitis) : std::nullopt) {
    bitis = " · " + *b;
  } else if (k.sure_dk) {
    bitis = " · " + sure_metni(*k.sure_dk);
  }
  return fmt::format("{}{} · {}{}", k.ad ? k.eposta + " · " : std::string(), durum_metni(k.durum),
                     k.izin == "izleme" ? "Yalnız izleme" : "Tam denetim",
                     (k.sor ? std::string(" · her bağlantıda sorulur") : std::string()) + bitis);
}

namespace {

// The not-yet-linked note on a tinted panel, with the computer's permanent password field
// while that password is unknown or being typed.
void baglama_notu(Pencere::Paylasim& p, const Renkler& r) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  // The panel's height is known only once its content is laid out. The content goes to the upper
  // channel, the background is filled into the lower one afterwards, and the merge puts it beneath
  // the text.
  boya->ChannelsSplit(2);
  boya->ChannelsSetCurrent(1);
  const ImVec2 bas = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos({bas.x + 12, bas.y + 10});
  ImGui::BeginGroup();
  sarili_yaz(tema::duz("Bu bilgisayar henüz hesabınıza bağlı değil. Paylaş'a basınca uygulama bilgisayarın kalıcı "
                       "şifresiyle birkaç saniyelik bir bağlantı kurar ve bilgisayarı hesabınıza bağlar; o "
                       "bilgisayarda bir şey yapmanız gerekmez. Bilgisayar açık ve internete bağlı olmalı.",
                       12.5f),
             r.yazi2, en - 24);
  // kalici_sifre must hold a value here, which the caller checks through bag_gerekli. sifre_alani
  // stays set once the field has been shown; without it the first typed character would make the
  // password non-empty and the field would vanish.
  if (p.kalici_sifre->empty() || p.sifre_alani) {
    p.sifre_alani = true;
    ImGui::Dummy({0, 6 - 8});
    alan("paylasim-kalici", *p.kalici_sifre,
         {.en = en - 24, .pay = {10, 8}, .ipucu = "Bilgisayarın kalıcı şifresi", .gizli = true});
  }
  ImGui::EndGroup();
  const float son = ImGui::GetItemRectMax().y + 10;
  boya->ChannelsSetCurrent(0);
  boya->AddRectFilled(bas, {bas.x + en, son}, r.vurgu_zemin.imgui(), 9);
  boya->ChannelsMerge();
  // Moving the cursor alone adds nothing to the layout; the empty item after it records the
  // panel's full width and bottom edge.
  ImGui::SetCursorScreenPos({bas.x, son});
  ImGui::Dummy({en, 0});
  ImGui::Dummy({0, 8 - 8});
}

// One person's framed row: name, details and the withdraw button; true when that was clicked.
bool kisi_satiri(const hesap::paylasim::Kisi& kisi, bool mesgul, const Renkler& r) {
  ImDrawList* boya = ImGui::GetWindowDrawList();
  const ImVec2 bas = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos({bas.x + 12, bas.y + 9});
  const float w = en - 24;
  // 96 is kept free on the right for the button, but the text never gets less than 120. At the
  // dialog's 460, w is 436 and the text column 340.
  const float sutun = std::max(w - 96, 120.0f);
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 2});
  sarili_yaz(tema::kalin(kisi.ad.value_or(kisi.eposta), 13.5f), r.yazi, sutun);
  sarili_yaz(tema::duz(kisi_ayrintisi(kisi), 12), r.soluk, sutun);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  const float ust = bas.y + 9;
  const float alt_y = ImGui::GetItemRectMax().y;
  const tema::Dugme d = tema::kucuk_dugme(r, kisi.durum == "etkin" ? "Kaldır" : "Geri al").etkinlik(!mesgul);
  // Right-aligned and centred on the height of the text; a button taller than the text starts at
  // the text's top instead of above it.
  ImGui::SetCursorScreenPos({bas.x + 12 + w - d.boyut().x, ust + std::max(0.0f, (alt_y - ust - d.boyut().y) / 2)});
  const bool tik = d.ekle("kisi-kaldir").tiklandi && !mesgul;
  // The frame ends below whichever reaches lower, the text or the button.
  const float son = std::max(alt_y, ImGui::GetItemRectMax().y) + 9;
  tema::kenar_ciz(boya, bas, {bas.x + en, son}, r.kenar, 9);
  ImGui::SetCursorScreenPos({bas.x, son});
  ImGui::Dummy({en, 0});
  ImGui::Dummy({0, 6 - 8});
  return tik;
}

// The people it is shared with (a spinner until they are known); the one whose share is
// to be withdrawn.
const hesap::paylasim::Kisi* kisi_listesi(const Pencere::Paylasim& p, const Renkler& r) {
  // No list yet and an empty list are different states: the first shows the spinner, the second
  // says that nobody has access.
  if (!p.kisiler) {
    donen(r.vurgu, 16);
    return nullptr;
  }
  if (p.kisiler->empty()) {
    tema::yaz(tema::duz("Henüz kimseyle paylaşılmıyor.", 13), r.yazi2);
    return nullptr;
  }
  // Points into p.kisiler, so it holds only while that list is unchanged. The loop goes on after a
  // click so that the remaining rows are still drawn.
  const hesap::paylasim::Kisi* kaldirilacak = nullptr;
  int no = 0;
  for (const auto& kisi : *p.kisiler) {
    ImGui::PushID(no++);
    if (kisi_satiri(kisi, p.mesgul, r)) kaldirilacak = &kisi;
    ImGui::PopID();
  }
  return kaldirilacak;
}

// Takes the person by value, so the caller's pointer into the list is not needed past the call.
void paylasimi_kaldir(Pencere::Paylasim& p, Kare& k, hesap::paylasim::Kisi kisi) {
  p.mesgul = true;
  p.mesaj.reset();
  const std::string basari = kisi.durum == "etkin"
                                 ? fmt::format("{} artık bu bilgisayara bağlanamaz; kendisine e-postayla bildirildi.",
                                               kisi.ad.value_or(kisi.eposta))
                                 : std::string("Paylaşım geri alındı.");
  // The success text is composed beforehand and the job keeps its own copy of the id, so neither
  // depends on the dialog's list later.
  k.a.paylasim_isi(p.numara, basari,
                   [id = kisi.id](hesap::paylasim::Acik a) { return hesap::paylasim::kaldir(a, id); });
}

// The permission chips and the duration chips of the new person.
void izin_ve_sure(Pencere::Paylasim& p, const Renkler& r) {
  {
    Sira s(8);
    // The row needs each chip's width before the chip is drawn, so it is worked out from the
    // measured text plus 22.
    const float tam = tema::olc(tema::duz("Tam denetim", 12)).x + 22;
    s.oge(tam);
    if (tema::cip(r, "izin-tam", "Tam denetim", !p.yalniz_izleme).tiklandi) p.yalniz_izleme = false;
    const float izle = tema::olc(tema::duz("Yalnız izleme", 12)).x + 22;
    s.oge(izle);
    if (tema::cip(r, "izin-izle", "Yalnız izleme", p.yalniz_izleme).tiklandi) p.yalniz_izleme = true;
  }
  ImGui::Dummy({0, 8 - 8});
  tema::yaz(tema::duz("Süre", 12.5f), r.yazi2);
  ImGui::Dummy({0, 2 - 8});
  Sira s(8);
  for (const auto& sec : sureler) {
    s.oge(tema::olc(tema::duz(sec.yazi, 12)).x + 22);
    // Two empty optionals compare equal, so "Süresiz" is the marked chip while sure_dk has no
    // value.
    if (tema::cip(r, fmt::format("sure-{}", sec.yazi), sec.yazi, p.sure_dk == sec.dk).tiklandi) p.sure_dk = sec.dk;
  }
}

// The new person's form: the address, what they may do, for how long, whether each
// connection asks, and what that grants in one line.
void yeni_kisi(Pencere::Paylasim& p, const Renkler& r) {
  ImGui::Dummy({0, 8 - 8});
  alan_basligi(r, "Yeni kişi");
  if (p.yalniz_firma_ici) {
    sarili_yaz(tema::duz("Firmanız yalnız firma içindeki kişilerle paylaşıma izin veriyor; firmanızdaki e-posta "
                         "adresini yazın.",
                         12),
               r.soluk, -1);
    ImGui::Dummy({0, 4 - 8});
  }
  alan("paylasim-eposta", p.eposta, {.pay = {10, 8}, .ipucu = "ayse@ornek.com"});
  ImGui::Dummy({0, 6 - 8});
  izin_ve_sure(p, r);
  ImGui::Dummy({0, 4 - 8});
  // The box has a hidden label and its text is drawn separately in the theme's font, so a click on
  // the text has to flip the value by hand.
  ImGui::Checkbox("##sor", &p.sor);
  ImGui::SameLine();
  tema::yaz(tema::duz("Her bağlantıda ekrandakine sor", 13), r.yazi);
  if (ImGui::IsItemClicked()) p.sor = !p.sor;
  sarili_yaz(tema::duz(fmt::format("{}{}",
                                   p.yalniz_izleme ? "Ekranı görür; klavye, fare, dosya ve pano kapalı."
                                                   : "Ekran, klavye/fare, dosya ve pano.",
                                   p.sure_dk ? " Süre e-posta onayınızla başlar; dolunca bağlanamaz, açık bağlantısı "
                                               "bir dakika içinde kapanır."
                                             : ""),
                       12),
             r.soluk, -1);
}

// Starts the share with the typed person, linking the computer to the account first
// when `bag_gerekli`.
void paylasimi_baslat(Pencere::Paylasim& p, Kare& k, bool bag_gerekli) {
  p.mesgul = true;
  p.mesaj.reset();
  // Copied before the field is emptied below, since the message and the job both need the address.
  const std::string eposta = kirp(p.eposta);
  // Used in the message when the account's own address is not known.
  std::string ben = "e-posta";
  if (k.a.hesap && k.a.hesap->belge.kullanici && !k.a.hesap->belge.kullanici->eposta.empty()) {
    ben = k.a.hesap->belge.kullanici->eposta;
  }
  const std::string basari =
      fmt::format("Onay için {} adresine e-posta gönderdik. Onaylayınca davet {} adresine gider.", ben, eposta);
  p.eposta.clear();
  // Stays empty when no linking is needed, and that is how the job knows to skip that step.
  std::optional<std::string> sifre;
  if (bag_gerekli) sifre = *p.kalici_sifre;
  // The job captures copies of everything it needs, not the dialog, whose fields can change or go
  // away after this call.
  k.a.paylasim_isi(
      p.numara, basari,
      [numara = p.numara, ad = p.ad, eposta, izleme = p.yalniz_izleme, sor = p.sor, dk = p.sure_dk,
       sifre](hesap::paylasim::Acik acik) -> cekirdek::Sonuc<void> {
        // A failed link returns its error at once and the share is not attempted.
        if (sifre) {
          if (auto b = hesap::uzak_baglama::bagla(acik, numara, *sifre, ad, goruntuleyici::uzak_bag_ayari()); !b)
            return b;
        }
        return hesap::paylasim::paylas(acik, numara, eposta, izleme, sor, dk);
      });
}

}  // namespace

void paylasim_penceresi(Pencere::Paylasim& p, Kare& k) {
  const Renkler& r = k.r;
  const bool bagli = bagli_mi(p, k.a.bilgisayarlarim);
  // Depends on whether the password holds a value, not on its text, so typing in the note's field
  // does not make the note disappear.
  const bool bag_gerekli = !bagli && p.kalici_sifre.has_value();
  sarili_yaz(tema::kalin(fmt::format("{} paylaşımı", baslik_adi(p.ad)), 17), r.yazi, -1);
  sarili_yaz(tema::duz("Paylaştığınız kişi yalnız bu bilgisayara şifre girmeden bağlanır; şifreyi görmez, adres "
                       "defterinizi ve diğer bilgisayarlarınızı görmez. Bağlandığında size e-posta gelir, ekranda "
                       "kimin bağlı olduğu görünür.",
                       12.5f),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  if (bag_gerekli) baglama_notu(p, r);

  // A withdrawal sets mesgul before the button row is drawn, so the same frame shows the spinner
  // there and can't start a share as well.
  if (const auto* kisi = kisi_listesi(p, r)) paylasimi_kaldir(p, k, *kisi);

  yeni_kisi(p, r);
  if (p.mesaj) {
    ImGui::Dummy({0, 6 - 8});
    // The second part of the message marks a failure, shown in red; otherwise it is green.
    sarili_yaz(tema::duz(p.mesaj->first, 12.5f), p.mesaj->second ? r.kirmizi : r.yesil, -1);
  }
  const AltSonucu a = alt(r, "Paylaş", paylas_etkin(p, bagli), p.mesgul);
  if (a.ana && !p.mesgul) paylasimi_baslat(p, k, bag_gerekli);
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
