// The sign-in dialog: e-mail and password, the browser sign-in, the two-step code and
// its one-time set-up (a QR code of the enrolment address), a new account, and the
// signed-in account with its way out. Every service call runs as a job of its own whose
// one answer is written into this dialog by the frame (if it is still open).
#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "govde.hpp"
#include "hesap/giris.hpp"
#include "hesap/hesap.hpp"
#include "hesap/sosyal.hpp"
#include "sira.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/sistem.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

// `id` is what hesap::sosyal::hazirla receives and what picks the logo and colours; `ad` only
// appears in text.
struct Saglayici {
  const char* id;
  const char* ad;
};
// The buttons appear in this order. logo_resmi draws the fruit for any id other than "google", so
// a further entry needs a picture of its own there.
constexpr Saglayici saglayicilar[] = {{"google", "Google"}, {"apple", "Apple"}};

// ---- pure rules

bool ascii_rakam(char c) {
  // A byte of a multi-byte UTF-8 character never falls in this range, whether char is signed or
  // not.
  return c >= '0' && c <= '9';
}

}  // namespace

// Drops everything but ASCII digits, so "123 456" gives "123456". gonder sends this form and
// kod_gecerli counts it, so the code that is accepted is the code that is sent.
std::string kod_rakamlari(std::string_view kod) {
  std::string s;
  for (char c : kod) {
    if (ascii_rakam(c)) s += c;
  }
  return s;
}

// Judged after cleaning: "12 34-56" passes, "12345" and "1234567" do not.
bool kod_gecerli(std::string_view kod) {
  return kod_rakamlari(kod).size() == 6;
}

// Only a gate for the button and the Enter key. An "@" anywhere is enough, and the password is not
// trimmed, so one made of spaces counts as filled in.
bool giris_etkin(std::string_view eposta, std::string_view sifre) {
  return eposta.find('@') != std::string_view::npos && !sifre.empty();
}

// The name is measured after kirp because hesap_ac_gonder sends it that way: one letter with
// spaces around it is still too short.
bool hesap_ac_etkin(std::string_view ad, std::string_view eposta) {
  return karakter_sayisi(kirp(ad)) >= 2 && eposta.find('@') != std::string_view::npos;
}

// `site` must end in a slash, as hesap_sitesi makes it, because the page name is appended
// directly. Without an "@" the bare page is returned; otherwise the address is passed along,
// "a+b@c" as "?eposta=a%2Bb@c".
std::string sifre_yenile_adresi(std::string_view site, std::string_view eposta) {
  std::string adres = fmt::format("{}sifremi-unuttum", site);
  const std::string e = kirp(eposta);
  if (e.find('@') == std::string::npos) return adres;
  // Every byte outside the unreserved set (and "@") is encoded, so that nothing the
  // user typed can end the query, add a parameter or become a fragment.
  adres += "?eposta=";
  // The byte must be unsigned, or the bytes of a letter such as "ş" could be formatted as negative
  // numbers; here they give "%C5%9F". The width of two keeps the leading zero, so a tab becomes
  // "%09".
  for (const unsigned char c : e) {
    const bool duz = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ascii_rakam(static_cast<char>(c)) ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
    if (duz) {
      adres += static_cast<char>(c);
    } else {
      adres += fmt::format("%{:02X}", c);
    }
  }
  return adres;
}

// Gives the site root with one slash at its end: "site/api/" becomes "site/", and an address
// without "/api" at its end just gets its slash back.
std::string hesap_sitesi() {
  std::string api = hesap::api_adresi();
  while (!api.empty() && api.back() == '/') api.pop_back();
  // The trailing slashes have to be gone before this suffix is looked for, or "site/api/" would
  // not match.
  constexpr std::string_view son = "/api";
  // The size is tested first because the unsigned subtraction would wrap on an address shorter
  // than the suffix.
  if (api.size() >= son.size() && api.compare(api.size() - son.size(), son.size(), son) == 0) {
    api.resize(api.size() - son.size());
  }
  return api + "/";
}

// The result is a square of en × en values, row by row, 1 for dark, without the light margin,
// which qr_ciz adds. Version 0 lets the library take the smallest symbol that fits; nullopt means
// it could not encode the text, for example because it is too long.
std::optional<QrKodu> qr_kodu(std::string_view metin) {
  const std::string m(metin);
  // The copy above supplies the terminating zero that a string_view need not have. The pointer
  // frees the symbol on every way out and does nothing when the library returned null.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> q(QRcode_encodeString8bit(m.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!q || q->width <= 0) return std::nullopt;
  QrKodu k;
  k.en = q->width;
  const auto n = static_cast<std::size_t>(q->width) * static_cast<std::size_t>(q->width);
  k.moduller.resize(n);
  // The library keeps other flags in the higher bits of each byte; only the lowest one says dark
  // or light, so without the mask light modules would come out dark.
  for (std::size_t i = 0; i < n; ++i) k.moduller[i] = q->data[i] & 1;
  return k;
}

// For reading only: "ABCDEFGHIJ" becomes "ABCD EFGH IJ", with substr shortening the last group.
// The copy button hands over the ungrouped text.
std::string dortlu_gruplar(std::string_view gizli) {
  std::string s;
  for (std::size_t i = 0; i < gizli.size(); i += 4) {
    if (i) s += ' ';
    s += gizli.substr(i, 4);
  }
  return s;
}

void ayrac(Renk cizgi, Renk yazi) {
  const ImVec2 bas = ImGui::GetCursorScreenPos();
  const float en = ImGui::GetContentRegionAvail().x;
  // The row is reserved first; what follows is painted at absolute positions and does not move the
  // layout cursor.
  ImGui::Dummy({en, 16});
  const tema::ZenginYazi y = tema::duz("ya da", 12);
  const ImVec2 boy = tema::olc(y);
  const float orta = bas.y + 8;
  const float sol = bas.x + (en - boy.x) / 2;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  tema::yazi_boya(boya, y, {sol, orta - boy.y / 2}, yazi);
  // Each line stops 10 short of the text: with a width of 300 and a text of 40, the lines run from
  // 0 to 120 and from 180 to 300.
  tema::yatay_cizgi(boya, bas.x, sol - 10, orta, cizgi);
  tema::yatay_cizgi(boya, sol + boy.x + 10, bas.x + en, orta, cizgi);
}

namespace {

// ---- provider logos: two 40 × 40 pictures made once, then kept as textures

Resim logo_resmi(std::string_view id) {
  // All pixels start transparent, so whatever `koy` does not touch lets the button's fill show
  // through.
  Resim r{40, 40, std::vector<std::uint8_t>(40 * 40 * 4, 0)};
  // Replaces a pixel instead of blending with it, so the last call for a position wins. The
  // coverage becomes the alpha, which is what smooths the edges: 0.5 gives 128.
  auto koy = [&](int x, int y, std::uint32_t rgb, float kapsama) {
    const std::size_t i = (static_cast<std::size_t>(y) * 40 + static_cast<std::size_t>(x)) * 4;
    const auto a = static_cast<std::uint8_t>(std::lround(std::clamp(kapsama, 0.0f, 1.0f) * 255));
    r.rgba[i] = static_cast<std::uint8_t>(rgb >> 16);
    r.rgba[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    r.rgba[i + 2] = static_cast<std::uint8_t>(rgb);
    r.rgba[i + 3] = a;
  };
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Measured from the pixel's centre, which keeps the picture symmetric: column 0 lies at
      // -19.5 and column 39 at 19.5.
      const float dx = static_cast<float>(x) + 0.5f - 20, dy = static_cast<float>(y) + 0.5f - 20;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (id == "google") {
        // A ring in four colours with the bar of the "G".
        const float halka = std::min(d - 10.5f, 17.5f - d) + 0.5f;
        // y grows downwards, so negative angles are in the upper half: red is the top, green the
        // bottom, blue the right. The angle jumps from π to -π on the left, which is why yellow
        // needs two conditions joined by "or".
        const float aci = std::atan2(dy, dx);
        std::uint32_t rgb = 0x4285F4;
        if (aci < -0.6f && aci > -2.4f)
          rgb = 0xEA4335;
        else if (aci <= -2.4f || aci > 2.3f)
          rgb = 0xFBBC05;
        else if (aci > 0.6f)
          rgb = 0x34A853;
        const bool agiz = aci < -0.2f && aci > -0.75f;
        // The opening at the upper right is left transparent. The ring is full at a distance of 14
        // and half covered at its outer edge of 17.5.
        if (!agiz && halka > 0) koy(x, y, rgb, halka);
        // Drawn after the ring, so that the solid bar replaces the ring's pixels where the two
        // meet.
        if (x >= 20 && x <= 37 && y >= 17 && y <= 22) koy(x, y, 0x4285F4, 1);
      } else {
        // A round fruit with a leaf and a bite; tinted by the button.
        const float govde = 15.0f - std::sqrt(dx * dx + (dy - 3) * (dy - 3) * 1.1f);
        // The bite is a circle of radius 7 around (36, 18); `isirik` is positive outside it.
        const float bx = static_cast<float>(x) + 0.5f - 36, by = static_cast<float>(y) + 0.5f - 18;
        const float isirik = std::sqrt(bx * bx + by * by) - 7;
        const float yx = static_cast<float>(x) + 0.5f - 24, yy = static_cast<float>(y) + 0.5f - 6;
        const float yaprak = 4.0f - std::sqrt(yx * yx * 2 + yy * yy * 0.6f);
        // The smaller value cuts the bite out of the body, the larger one then adds the leaf, so
        // the bite cannot cut the leaf. The half pixel softens the outline.
        const float k = std::max(std::min(govde, isirik), yaprak) + 0.5f;
        if (k > 0) koy(x, y, 0xFFFFFF, k);
      }
    }
  }
  return r;
}

// Runs for each button on every frame, so the texture is looked up before the 1600 pixels are
// computed.
ImTextureID logo(std::string_view id) {
  const std::string ad = fmt::format("logo-{}", id);
  if (auto d = kit().doku(ad)) return *d;
  return kit().doku(ad, logo_resmi(id));
}

// One provider button: full width, 40 high, logo and caption centred as one block.
bool saglayici_dugmesi(const Renkler& r, const Saglayici& s) {
  const float en = ImGui::GetContentRegionAvail().x;
  // The provider buttons share one widget name; without the provider's id on the stack ImGui would
  // take them for the same widget.
  ImGui::PushID(s.id);
  const bool tik = ImGui::InvisibleButton("saglayici", {en, 40});
  ImGui::PopID();
  // Hover state and rectangle belong to the last submitted item, so they are read before anything
  // else is submitted.
  const bool uzerinde = ImGui::IsItemHovered();
  if (uzerinde) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  const bool apple = std::string_view(s.id) == "apple";
  // The Apple button swaps the theme's text and background colours, and its logo is tinted with
  // the same background colour as the caption, so it keeps its contrast in either theme.
  const Renk dolgu = apple ? (uzerinde ? r.yazi.carp(0.85f) : r.yazi) : (uzerinde ? r.yuzey2 : r.yuzey);
  const Renk kenar = apple ? r.yazi : r.kenar;
  const Renk yazi = apple ? r.zemin : r.yazi;
  ImDrawList* boya = ImGui::GetWindowDrawList();
  boya->AddRectFilled(a, b, dolgu.imgui(), 9);
  tema::kenar_ciz(boya, a, b, kenar, 9);
  const std::string baslik = fmt::format("{} ile devam et", s.ad);
  const tema::ZenginYazi y = tema::kalin(baslik, 13.5f);
  const ImVec2 boy = tema::olc(y);
  // 28 is the logo's 18 and a gap of 10. With a width of 300 and a caption of 112 the block is 140
  // wide: the logo starts at 80 and the caption at 108.
  const float blok = boy.x + 28;
  const float sol = a.x + (en - blok) / 2;
  const float orta = (a.y + b.y) / 2;
  boya->AddImage(logo(s.id), {sol, orta - 9}, {sol + 18, orta + 9}, {0, 0}, {1, 1},
                 apple ? r.zemin.imgui() : IM_COL32_WHITE);
  tema::yazi_boya(boya, y, {sol + 28, orta - boy.y / 2}, yazi);
  return tik;
}

// ---- jobs

struct CihazGirdisi {
  // Empty when there is no device key; `cihaz` then gives nothing and the job answers with
  // kimlik_yok_metni before calling the service.
  std::optional<cekirdek::kimlik::AcikAnahtar> acik;
  // May be empty: it is passed on as it is and does not stop the sign-in.
  std::optional<std::uint32_t> numara;
};

// Called while the job is being built, so the job works on these copies and does not read Arayuz
// from its own thread.
CihazGirdisi cihaz_girdisi(const Arayuz& a) {
  return {a.acik, a.numara};
}

// The device values; the computer name is read on the job's own thread.
std::optional<hesap::Cihaz> cihaz(const CihazGirdisi& g) {
  if (!g.acik) return std::nullopt;
  return hesap::Cihaz{*g.acik, bilgisayar_adi(), g.numara, &kimlikle_imzala};
}

// The password, code and browser jobs all report failure in this one form, also from their error
// callbacks.
Mesaj giris_hatasi(std::string metin) {
  return Mesaj::Giris{std::unexpected(std::move(metin))};
}

// Serves three steps with one job. Without a ticket it signs in by e-mail and password; with one
// it checks the code, as an enrolment when `kurulum` is set. All inputs are copied at the start,
// so typing during the job does not change what is sent.
void gonder(Pencere::Giris& g, Kare& k) {
  // Enter and the button both lead here; this test keeps a second job from starting while one is
  // running.
  if (g.mesgul) return;
  g.mesgul = true;
  g.hata.reset();
  k.a.is_baslat(
      [eposta = g.eposta, sifre = g.sifre, kod = kod_rakamlari(g.kod), bilet = g.bilet, kurulum = g.kurulum.has_value(),
       c = cihaz_girdisi(k.a)]() -> Mesaj {
        const auto ch = cihaz(c);
        if (!ch) return giris_hatasi(std::string(kimlik_yok_metni));
        if (!bilet) {
          // The e-mail is trimmed but the password goes out as typed, since spaces may belong to
          // it.
          auto r = hesap::giris(kirp(eposta), sifre, *ch);
          if (!r) return giris_hatasi(r.error().mesaj);
          // The first step either ends the sign-in or yields a ticket. With that ticket stored in
          // the dialog, the next call to gonder takes the code branch below.
          return std::visit(
              [](auto& adim) -> Mesaj {
                using T = std::decay_t<decltype(adim)>;
                if constexpr (std::is_same_v<T, hesap::GirisAdimi::Tamam>) {
                  return Mesaj::Giris{std::optional<hesap::Hesap>(std::move(adim.hesap))};
                } else if constexpr (std::is_same_v<T, hesap::GirisAdimi::Kod>) {
                  return Mesaj::KodGerekli{std::move(adim.bilet)};
                } else {
                  // Reached by every type not named above, so a new kind of step would be treated
                  // as a set-up unless it gets its own branch.
                  return Mesaj::KurulumGerekli{std::move(adim.bilet), std::move(adim.gizli), std::move(adim.adres)};
                }
              },
              r->adim);
        }
        auto r = kurulum ? hesap::kurulum_dogrula(*bilet, kod, *ch) : hesap::kod_dogrula(*bilet, kod, *ch);
        if (!r) return giris_hatasi(r.error().mesaj);
        return Mesaj::Giris{std::optional<hesap::Hesap>(std::move(*r))};
      },
      [](std::string e) { return giris_hatasi(std::move(e)); });
}

// The preparation runs on the calling thread, and its failure leaves the dialog free for another
// try. Only the wait for the browser's answer runs as a job.
void sosyal_baslat(Pencere::Giris& g, Kare& k, const Saglayici& s) {
  if (g.mesgul) return;
  auto h = hesap::sosyal::hazirla(s.id);
  if (!h) {
    g.hata = h.error().mesaj;
    return;
  }
  // Its `iptal` flag is shared with the job, which takes its copy of the pointer before `sg` is
  // moved into the dialog. Storing true there is how the dialog tells the wait to stop.
  SosyalGiris sg;
  sg.adres = h->adres;
  sg.saglayici = s.ad;
  // A browser that cannot be opened is not reported: the wait screen opens it again.
  (void)sistem::tarayicida_ac(sg.adres);
  // A lambda's captures are const, yet bekle takes the preparation by move; going through a shared
  // pointer allows that. The preparation is used up by the one run.
  auto hazirlik = std::make_shared<hesap::sosyal::Hazirlik>(std::move(*h));
  k.a.is_baslat(
      [hazirlik, iptal = sg.iptal, c = cihaz_girdisi(k.a)]() -> Mesaj {
        const auto ch = cihaz(c);
        if (!ch) return giris_hatasi(std::string(kimlik_yok_metni));
        auto r = hesap::sosyal::bekle(std::move(*hazirlik), iptal, *ch);
        if (!r) return giris_hatasi(r.error().mesaj);
        return Mesaj::Giris{std::optional<hesap::Hesap>(std::move(*r))};
      },
      [](std::string e) { return giris_hatasi(std::move(e)); });
  // An earlier wait is cancelled before its entry is replaced, because afterwards the dialog could
  // no longer reach its flag.
  if (g.sosyal) g.sosyal->iptal->store(true);
  g.sosyal = std::move(sg);
  g.mesgul = true;
  g.hata.reset();
}

// Creates the account without signing in, so no device values are needed. In the answer an empty
// value means success and a text is the error.
void hesap_ac_gonder(Pencere::Giris& g, Kare& k) {
  if (g.mesgul) return;
  g.mesgul = true;
  g.hata.reset();
  k.a.is_baslat(
      [ad = kirp(g.ad), eposta = kirp(g.eposta)]() -> Mesaj {
        if (auto r = hesap::kayit(ad, eposta); !r) return Mesaj::HesapAcildi{r.error().mesaj};
        return Mesaj::HesapAcildi{std::nullopt};
      },
      [](std::string e) { return Mesaj{Mesaj::HesapAcildi{std::move(e)}}; });
}

// ---- screens

void baslik(const Renkler& r, std::string_view b, std::string_view aciklama) {
  sarili_yaz(tema::kalin(b, 17), r.yazi, -1);
  sarili_yaz(tema::duz(aciklama, 13), r.soluk, -1);
}

void metin_satiri(const Renkler& r, std::string_view on, std::string_view anahtar, std::string_view dugme, bool& tik) {
  // The link centres its letters on its box; the label is placed by the same rule, so
  // that both stand on one baseline instead of the link riding higher.
  const tema::ZenginYazi on_yazi = tema::duz(on, 12.5f);
  const ImVec2 olcu = tema::olc(on_yazi);
  // The link is built here only to learn its height; metin_dugmesi draws it below.
  const float link_boyu = tema::baglanti_dugmesi(r.vurgu, dugme).boyut().y;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Takes the taller of the two, so the row holds both. The label is then painted by hand, since
  // its vertical place is not the cursor's.
  ImGui::Dummy({olcu.x, std::max(olcu.y, link_boyu)});
  tema::yazi_boya(ImGui::GetWindowDrawList(), on_yazi, {p.x, tema::orta_ust(on_yazi, p.y + link_boyu / 2)}, r.soluk);
  ImGui::SameLine();
  tik = metin_dugmesi(anahtar, dugme, r.vurgu);
}

void kod_alani(Pencere::Giris& g, bool odak) {
  // ImGui gives the focus to the next widget submitted, so this must stand directly before the
  // field.
  if (odak) ImGui::SetKeyboardFocusHere();
  alan("giris-kod", g.kod, {.pay = {12, 9}, .boyut = 20, .ipucu = "000 000"});
}

void giris_formu(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  baslik(r, "Giriş yap",
         "Destek vermek ve adres defteri için Pelo Vard hesabınızla girin. Destek almak için giriş "
         "gerekmez.");
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "E-posta");
  alan("giris-eposta", g.eposta, {.pay = {10, 8}});
  alan_basligi(r, "Şifre");
  alan("giris-sifre", g.sifre, {.pay = {10, 8}, .gizli = true});
  // Enter does not pass through the button, so it needs the button's condition here as well.
  bool gonderilsin = girildi() && giris_etkin(g.eposta, g.sifre);
  hata(r.kirmizi, g.hata);
  ImGui::Dummy({0, 6 - 8});
  ayrac(r.kenar, r.soluk);
  ImGui::Dummy({0, 6 - 8});
  for (const auto& s : saglayicilar) {
    // The button is on the left of "&&" so that it is still drawn while a job runs; the other way
    // round it would vanish then.
    if (saglayici_dugmesi(r, s) && !g.mesgul) sosyal_baslat(g, k, s);
    ImGui::Dummy({0, 6 - 8});
  }
  sarili_yaz(tema::duz("Hesabınız yoksa Google ya da Apple ile ilk girişte ücretsiz açılır.", 11.5f), r.soluk, -1);
  ImGui::Dummy({0, 6 - 8});
  bool ac = false, yenile = false;
  metin_satiri(r, "Hesabınız yok mu?", "hesap-ac", "Ücretsiz hesap açın", ac);
  metin_satiri(r, "Şifrenizi mi unuttunuz?", "sifre-yenile", "Yenileyin", yenile);
  if (ac) {
    // Takes effect on the next frame, when `giris` picks the other screen. The old error is
    // cleared so that it does not appear under the new form.
    g.hesap_ac = true;
    g.hata.reset();
  }
  // A browser that cannot be opened is not reported.
  if (yenile) (void)sistem::tarayicida_ac(sifre_yenile_adresi(hesap_sitesi(), g.eposta));
  const AltSonucu a = alt(r, "Giriş yap", giris_etkin(g.eposta, g.sifre), g.mesgul);
  if (a.ana || gonderilsin) gonder(g, k);
  // Or-ed in, so that a close already asked for in this frame is kept.
  k.kapat |= a.vazgec;
}

void kod_ekrani(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  baslik(r, "Doğrulama kodu", "Doğrulayıcı uygulamanızdaki 6 haneli kodu yazın.");
  ImGui::Dummy({0, 10 - 8});
  kod_alani(g, true);
  const bool girdi = girildi() && kod_gecerli(g.kod);
  hata(r.kirmizi, g.hata);
  const AltSonucu a = alt(r, "Doğrula", kod_gecerli(g.kod), g.mesgul);
  if (a.ana || girdi) gonder(g, k);
  k.kapat |= a.vazgec;
}

// When the text cannot be encoded nothing is drawn, and the set-up can still be done with the
// typed secret beside it.
void qr_ciz(std::string_view adres) {
  const auto q = qr_kodu(adres);
  if (!q) return;
  constexpr float kare_en = 168;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  ImGui::Dummy({kare_en, kare_en});
  ImDrawList* boya = ImGui::GetWindowDrawList();
  // White in both themes, because scanners expect dark modules on a light ground.
  boya->AddRectFilled(a, {a.x + kare_en, a.y + kare_en}, IM_COL32_WHITE, 6);
  // The 8 stands for four light modules on each side, the margin a QR code needs. A symbol of 33
  // modules is divided into 41 parts of about 4.1 each.
  const float modul = kare_en / static_cast<float>(q->en + 8);
  for (int y = 0; y < q->en; ++y) {
    for (int x = 0; x < q->en; ++x) {
      if (!q->moduller[static_cast<std::size_t>(y * q->en + x)]) continue;
      const float px = a.x + static_cast<float>(x + 4) * modul, py = a.y + static_cast<float>(y + 4) * modul;
      // Modules start at fractional positions; the extra 0.4 makes neighbours overlap, so no light
      // seams show between them.
      boya->AddRectFilled({px, py}, {px + modul + 0.4f, py + modul + 0.4f}, IM_COL32_BLACK);
    }
  }
}

void kurulum_ekrani(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  baslik(r, "İki aşamalı doğrulamayı kurun",
         "Hesabınızı korumak için bir kez kurulur. Telefonunuzdaki doğrulayıcı uygulamayla (Google Authenticator, "
         "Microsoft Authenticator…) QR kodu okutun, gösterdiği 6 haneli kodu yazın.");
  ImGui::Dummy({0, 10 - 8});
  // Needs g.kurulum to be set, which `giris` checks. These names refer into it, so it must not be
  // reset while this function still uses them.
  const auto& [gizli, adres] = *g.kurulum;
  const std::string gruplu = dortlu_gruplar(gizli);
  {
    Sira s(12);
    s.oge(168);
    qr_ciz(adres);
    // The column has to be announced to the row before its content is drawn, so the wider of
    // caption and secret is measured first.
    const float sag =
        std::max(tema::olc(tema::duz("QR okunmuyorsa elle girin", 12)).x, tema::olc({gruplu, Aile::Mono, 13}).x);
    s.oge(sag);
    ImGui::BeginGroup();
    tema::yaz(tema::duz("QR okunmuyorsa elle girin", 12), r.yazi2);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8, 8});
    sarili_yaz({gruplu, Aile::Mono, 13}, r.yazi, std::max(sag, 120.0f));
    ImGui::PopStyleVar();
    if (tema::kucuk_dugme(r, "Kopyala").ekle("gizli-kopyala").tiklandi) {
      // The secret without the display spaces.
      k.ey.push_back(Eylem::Kopyala{gizli, "iki-asamali-gizli"});
    }
    ImGui::EndGroup();
  }
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "Doğrulayıcıdaki kod");
  kod_alani(g, false);
  const bool girdi = girildi() && kod_gecerli(g.kod);
  hata(r.kirmizi, g.hata);
  const AltSonucu a = alt(r, "Kur ve giriş yap", kod_gecerli(g.kod), g.mesgul);
  if (a.ana || girdi) gonder(g, k);
  k.kapat |= a.vazgec;
}

void tarayici_bekleme(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  const float en = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  // Centres an item of width w: 28 in 400 starts at 186. Anything wider than the dialog starts at
  // the left edge instead of before it.
  auto ortala = [&](float w) { ImGui::SetCursorPosX(x0 + std::max(0.0f, (en - w) / 2)); };
  ImGui::Dummy({0, 6 - 8});
  ortala(28);
  donen(r.vurgu, 28);
  ImGui::Dummy({0, 12 - 8});
  const std::string b = fmt::format("{} ile giriş", g.sosyal->saglayici);
  ortala(tema::olc(tema::kalin(b, 17)).x);
  tema::yaz(tema::kalin(b, 17), r.yazi);
  const tema::ZenginYazi aciklama =
      tema::duz("Tarayıcınızda açılan sayfada girişi tamamlayın. Bitince buraya kendiliğinden döneceğiz.", 13);
  // A short text is centred by its own width, a long one wraps at the dialog's width.
  const float aen = std::min(en, tema::olc(aciklama).x);
  ortala(aen);
  sarili_yaz(aciklama, r.soluk, aen);
  ImGui::Dummy({0, 8 - 8});
  const tema::Dugme bag = tema::baglanti_dugmesi(r.vurgu, "Tarayıcı açılmadıysa buraya tıklayın");
  ortala(bag.boyut().x);
  // Opens the same address again; the job already waiting stays the one that gets the answer.
  if (bag.ekle("tarayici-yeniden").tiklandi) (void)sistem::tarayicida_ac(g.sosyal->adres);
  ImGui::Dummy({0, 10 - 8});
  const tema::Dugme vazgec = tema::ikinci_dugme(r, "Vazgeç");
  ImGui::SetCursorPosX(x0 + en - vazgec.boyut().x);
  if (vazgec.ekle("sosyal-vazgec").tiklandi) {
    // The flag is set before the reset, since it is reached through g.sosyal. The dialog is freed
    // at once without waiting for the job to end.
    g.sosyal->iptal->store(true);
    g.sosyal.reset();
    g.mesgul = false;
  }
}

void hesap_ac_formu(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  baslik(r, "Ücretsiz hesap açın",
         "Destek almak için hesap gerekmez. Hesapla adres defterinizi tutar, bilgisayarınıza takma ad verirsiniz.");
  ImGui::Dummy({0, 10 - 8});
  alan_basligi(r, "Adınız soyadınız");
  alan("hesap-ad", g.ad, {.pay = {10, 8}});
  alan_basligi(r, "E-posta");
  alan("hesap-eposta", g.eposta, {.pay = {10, 8}});
  const bool girdi = girildi() && hesap_ac_etkin(g.ad, g.eposta);
  hata(r.kirmizi, g.hata);
  ImGui::Dummy({0, 4 - 8});
  if (metin_dugmesi("girise-don", "← Girişe dön", r.vurgu)) {
    g.hesap_ac = false;
    g.hata.reset();
  }
  const AltSonucu a = alt(r, "Hesabı aç", hesap_ac_etkin(g.ad, g.eposta), g.mesgul);
  // The link above may have left this form in the same frame; testing `hesap_ac` again keeps Enter
  // from sending it then.
  if ((a.ana || girdi) && g.hesap_ac) hesap_ac_gonder(g, k);
  k.kapat |= a.vazgec;
}

void eposta_kontrol(Pencere::Giris& g, Kare& k) {
  const Renkler& r = k.r;
  baslik(r, "E-postanızı kontrol edin",
         fmt::format("{} adresine şifre oluşturma bağlantısı gönderdik. Şifrenizi oluşturduktan sonra burada giriş "
                     "yapın; ilk girişte iki aşamalı doğrulamayı kuracağız.",
                     kirp(g.eposta)));
  ImGui::Dummy({0, 12 - 8});
  const AltSonucu a = alt(r, "Girişe dön", true, false);
  // Both flags are cleared, so that opening the sign-up again starts with its form. The e-mail
  // stays and is already filled in on the sign-in form.
  if (a.ana) {
    g.hesap_ac = false;
    g.hesap_acildi = false;
  }
  k.kapat |= a.vazgec;
}

void hesap_gorunumu(const hesap::Hesap& h, Kare& k) {
  const Renkler& r = k.r;
  auto satir = [&](std::string_view etiket, std::string_view deger) {
    Sira s(8);
    const float en = ImGui::GetContentRegionAvail().x;
    s.oge(tema::olc(tema::duz(etiket, 12.5f)).x);
    tema::yaz(tema::duz(etiket, 12.5f), r.soluk);
    const float w = tema::olc(tema::duz(deger, 13)).x;
    s.oge(w);
    // Sets the value against the right edge, but never left of where the row put it, so a long
    // value does not run over its label.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetCursorStartPos().x + en - w));
    tema::yaz(tema::duz(deger, 13), r.yazi);
  };
  if (const auto& u = h.belge.kullanici) {
    satir("Kullanıcı", u->ad);
    satir("E-posta", u->eposta);
  }
  satir("Firma", h.belge.firma);
  ImGui::Dummy({0, 12 - 8});
  // Noted before the first button is drawn, because that button moves the cursor to the next line
  // and "Kapat" belongs on the same one.
  const float y = ImGui::GetCursorPosY();
  const float x0 = ImGui::GetCursorPosX();
  if (tema::ikinci_dugme(r, "Çıkış yap").ekle("cikis-yap").tiklandi) {
    // Only queued: the account is not touched here, so `h` stays valid for the rest of the
    // function.
    k.ey.push_back(Eylem::CikisYap{});
    k.kapat = true;
  }
  const tema::Dugme kapat = tema::ana_dugme(r, "Kapat");
  ImGui::SetCursorPos({x0 + ImGui::GetContentRegionAvail().x - kapat.boyut().x, y});
  if (kapat.ekle("hesap-kapat").tiklandi) k.kapat = true;
}

}  // namespace

// The order of the tests decides the screen. A signed-in account comes before any unfinished step,
// and the set-up before the plain code, because both hold a ticket. One screen is drawn per frame,
// so a state changed inside it shows on the next.
void giris(Pencere::Giris& g, Kare& k) {
  if (k.a.hesap) {
    hesap_gorunumu(*k.a.hesap, k);
  } else if (g.sosyal) {
    tarayici_bekleme(g, k);
  } else if (g.hesap_ac) {
    if (g.hesap_acildi) {
      eposta_kontrol(g, k);
    } else {
      hesap_ac_formu(g, k);
    }
  } else if (g.kurulum && g.bilet) {
    kurulum_ekrani(g, k);
  } else if (g.bilet) {
    kod_ekrani(g, k);
  } else {
    giris_formu(g, k);
  }
}

}  // namespace pelovard::arayuz::pencereler
