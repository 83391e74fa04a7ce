// The banners of the connect page: an update that is available, running or failed, a
// program file newer than the installed service, the install hint and the permissions a
// remote viewer needs. Which banners show is a pure decision (`seritler`); drawing them
// and carrying out their buttons is `serit_alani`.
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "arayuz/durum/arayuz.hpp"
#include "arayuz/gorunumler/cerceve.hpp"
#include "arayuz/gorunumler/gorunumler.hpp"
#include "cekirdek/disk.hpp"
#include "cekirdek/sabitler.hpp"

namespace pelovard::arayuz::gorunumler {

namespace {

// U8_NEXT moves i past one character and sets c negative on a malformed sequence. Empty text is
// valid.
bool gecerli_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  // ICU indexes with 32-bit signed integers, so the length is capped to fit.
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(s.size(), INT32_MAX));
  for (std::int32_t i = 0; i < n;) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// The word may stand anywhere in the text, so "kur,izin" switches on both samples. A missing or
// malformed value matches nothing.
bool ornekte(std::optional<std::string_view> ornek, std::string_view sozcuk) {
  return ornek && gecerli_utf8(*ornek) && ornek->find(sozcuk) != std::string_view::npos;
}

Renk renk_of(const Renkler& r, SeritRengi k) {
  switch (k) {
    case SeritRengi::Kirmizi:
      return r.kirmizi;
    case SeritRengi::Yesil:
      return r.yesil;
    case SeritRengi::Amber:
      return r.amber;
    case SeritRengi::Vurgu:
      break;
  }
  return r.vurgu;
}

// Gives at most one update banner, chosen by the state held in a.guncelleme. The hint about a
// newer program file shows only in the state Yok, so an available, running or failed update takes
// its place.
std::optional<Serit> guncelleme_seridi(const Arayuz& a) {
  using G = Guncelleme;
  if (a.dosya_daha_yeni && std::holds_alternative<G::Yok>(a.guncelleme)) {
    return Serit{
        SeritRengi::Vurgu,
        "Bu dosya kurulu Pelo Vard'ten daha yeni",
        fmt::format("Kurulu sürümü bununla güncelleyin ({}); yönetici izni istenir.",
                    fmt::format("{} ({})", cekirdek::sabitler::urun_surumu, cekirdek::sabitler::yapi_numarasi)),
        {SeritDugmesi::Guncelle}};
  }
  if (const auto* v = std::get_if<G::Var>(&a.guncelleme)) {
    std::string alt = v->surum.notlar;
    if (alt.empty()) {
      // Whole division by 1048576 rounds down: 5000000 bytes are shown as 4 MB.
      alt = fmt::format("{} MB · imzalı; indirildikten sonra doğrulanıp kurulur.", v->surum.boyut / 1048576);
    }
    return Serit{SeritRengi::Vurgu,
                 fmt::format("Yeni sürüm hazır: {}", v->surum.surum),
                 std::move(alt),
                 {SeritDugmesi::IndirVeKur}};
  }
  if (const auto* i = std::get_if<G::Indiriliyor>(&a.guncelleme)) {
    const std::uint64_t alinan = i->alinan ? i->alinan->load() : 0;
    // A size of 0 would divide by zero. Counted as 1, it shows 0% until the first byte arrives and
    // 100% from then on.
    const std::uint64_t boyut = std::max<std::uint64_t>(i->surum.boyut, 1);
    // Widened so that a counter near its end cannot overflow the percentage.
    __extension__ using genis = unsigned __int128;
    // Rounded down and capped, so 3 of 8 bytes give 37 and a counter beyond the announced size
    // stays at 100.
    const auto yuzde = static_cast<std::uint64_t>(std::min<genis>(100, static_cast<genis>(alinan) * 100 / boyut));
    Serit s{SeritRengi::Vurgu,
            fmt::format("Yeni sürüm indiriliyor · %{}", yuzde),
            "Bitince doğrulanır ve kurulur; Pelo Vard yeniden açılır.",
            {}};
    s.donen = true;
    return s;
  }
  if (std::holds_alternative<G::Kuruluyor>(a.guncelleme)) {
    Serit s{SeritRengi::Vurgu, "Güncelleme kuruluyor…", "Pelo Vard kapanıp yeni sürümle açılacak.", {}};
    s.donen = true;
    return s;
  }
  if (const auto* h = std::get_if<G::Hata>(&a.guncelleme)) {
    Serit s{SeritRengi::Kirmizi, "Güncelleme yapılamadı", h->metin, {}};
    // The retry needs the version to rebuild the Var state from, so a failure that carries none
    // gets no button.
    if (h->surum) s.dugmeler.push_back(SeritDugmesi::YenidenDene);
    return s;
  }
  return std::nullopt;
}

// X has no privacy prompt and no settings pane: what is missing belongs to the X server
// this program runs on, and only starting it (or the program) differently changes it.
// So the banner says what is missing and what to do, and has no button.
Serit izin_seridi(Izinler izin) {
  const char* ne = !izin.ekran && !izin.girdi ? "ekran görüntüsü ve XTEST eklentisi"
                   : !izin.ekran              ? "ekran görüntüsü"
                                              : "XTEST eklentisi";
  std::string alt;
  // Without a connection neither of the other two could be tested, so this explanation comes first
  // and stands alone.
  if (!izin.baglanti) {
    alt = "Pelo Vard bu oturumun X ekranını açamıyor. Masaüstü oturumunun içinden başlatın; DISPLAY ve XAUTHORITY o "
          "oturumu göstermeli.";
  } else if (!izin.ekran) {
    alt = "X sunucusu bu programa ekranın görüntüsünü vermiyor (güvenilmeyen bir bağlantı, örneğin ssh -X). Pelo "
          "Vard'i masaüstü oturumunun içinden başlatın.";
    if (!izin.girdi) alt += " Bu X sunucusunda XTEST eklentisi de yok: klavye ve fare de kullanılamaz.";
  } else {
    alt = "Bu X sunucusunda XTEST eklentisi yok: bağlanan kişi ekranı görür ama klavye ve fareyi kullanamaz. X "
          "sunucusunu XTEST ile başlatıp Pelo Vard'i yeniden açın.";
  }
  return {SeritRengi::Amber, fmt::format("Bu bilgisayara bağlanılabilmesi için {} gerekli", ne), std::move(alt), {}};
}

// One banner; the button clicked, if any.
std::optional<SeritDugmesi> serit(const Renkler& r, const Serit& s, int sira) {
  const Renk vurgu = renk_of(r, s.renk);
  bosluk(12);
  std::optional<SeritDugmesi> tik;
  ImGui::PushID(sira);
  Cerceve c({14, 10, 11, 11}, vurgu.carp(0.1f), vurgu.carp(0.45f), 10);
  const float bosluk_x = 8;

  // The actions part first, from the right edge leftwards.
  struct Parca {
    SeritDugmesi d;
    tema::Dugme dugme;
    const char* ipucu;
  };
  // The first entry of s.dugmeler ends up outermost: for {Kapat, Kur} the × is at the right edge
  // and Kur to its left.
  std::vector<Parca> parcalar;
  for (const SeritDugmesi d : s.dugmeler) {
    switch (d) {
      case SeritDugmesi::Guncelle:
        parcalar.push_back({d, renkli_dugme("Güncelle", r.vurgu), nullptr});
        break;
      case SeritDugmesi::IndirVeKur:
        parcalar.push_back({d, renkli_dugme("İndir ve kur", r.vurgu), nullptr});
        break;
      case SeritDugmesi::YenidenDene:
        parcalar.push_back({d, renkli_dugme("Yeniden dene", r.kirmizi), nullptr});
        break;
      case SeritDugmesi::Kapat: {
        tema::Dugme x{tema::duz("×", 17), r.soluk, std::nullopt, tema::Dugme::Kenar::Yok, 0};
        x.pay = {4, 0};
        x.el_imleci = true;
        parcalar.push_back({d, x, "Bir daha gösterme"});
        break;
      }
      case SeritDugmesi::Kur:
        parcalar.push_back({d, renkli_dugme("Kur", r.yesil), nullptr});
        break;
    }
  }
  const tema::ZenginYazi baslik = tema::kalin(s.baslik, 13.5f);
  const tema::ZenginYazi alt = tema::duz(s.alt, 12.5f);
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  // The width the texts get: what the buttons (and the spinner) leave. A long subtitle
  // wraps inside it rather than running under the buttons and being cut off.
  float metin_sagi = p0.x + c.ic_en() - 6;
  for (const auto& p : parcalar) metin_sagi -= p.dugme.boyut().x + bosluk_x;
  if (s.donen) metin_sagi -= 18 + bosluk_x;
  const float tx = p0.x + 32 + bosluk_x + 4;
  // With an inner width of 600 and one button 100 wide, the right limit is 600 - 6 - 108 = 486 and
  // the text starts at 44, which leaves 442. The minimum of 1 matters because ImGui takes a wrap
  // width of 0 as no wrapping at all.
  const float alt_en = std::max(1.0f, metin_sagi - tx);
  ImFont* alt_yazi_tipi = kit().yazilar().al(alt.aile, alt.boyut);
  const ImVec2 bb = tema::olc(baslik);
  // Measured with the same font, size and wrap width that AddText uses below; if they differed,
  // the banner's height would no longer fit the drawn lines.
  const ImVec2 ab = s.alt.empty() ? ImVec2{0, 0}
                                  : alt_yazi_tipi->CalcTextSizeA(alt.boyut, FLT_MAX, alt_en, s.alt.data(),
                                                                 s.alt.data() + s.alt.size());
  const float metin_boy = bb.y + (s.alt.empty() ? 0 : 2 + ab.y);
  float boy = std::max(32.0f, metin_boy);
  for (const auto& p : parcalar) boy = std::max(boy, p.dugme.boyut().y);
  if (s.donen) boy = std::max(boy, 18.0f);

  const float orta = p0.y + boy / 2;
  // Repeats the subtractions made for metin_sagi, buttons, spinner and the final 6, so the clip
  // edge of the texts falls exactly where the subtitle wraps. Change both together.
  float sag = p0.x + c.ic_en();
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    const ImVec2 b = parcalar[i].dugme.boyut();
    ImGui::SetCursorScreenPos({sag - b.x, orta - b.y / 2});
    // The buttons share one name, so the index keeps their IDs apart within the banner.
    ImGui::PushID(static_cast<int>(i));
    const tema::Yanit y = parcalar[i].dugme.ekle("serit-dugmesi");
    ImGui::PopID();
    if (y.uzerinde && parcalar[i].ipucu) ImGui::SetTooltip("%s", parcalar[i].ipucu);
    if (y.tiklandi) tik = parcalar[i].d;
    sag -= b.x + bosluk_x;
  }
  ImDrawList* boya = ImGui::GetWindowDrawList();
  if (s.donen) {
    // Half of its size 18 in from sag, so the spinner ends flush with it.
    donen_canli({sag - 9, orta}, 18, r.vurgu);
    sag -= 18 + bosluk_x;
  }
  sag -= 6;

  // The icon and the texts, left to right in what remains.
  const ImVec2 k0{p0.x, orta - 16};
  boya->AddRectFilled(k0, {k0.x + 32, k0.y + 32}, vurgu.imgui(), 8);
  const ImVec2 m{k0.x + 16, k0.y + 16};
  const ImU32 b = beyaz.imgui();
  // A downward arrow over a base line, the same for each kind of banner; only the square behind it
  // changes colour.
  boya->AddLine({m.x, m.y - 7}, {m.x, m.y + 4}, b, 1.8f);
  boya->AddLine({m.x - 4.5f, m.y - 0.5f}, {m.x, m.y + 4}, b, 1.8f);
  boya->AddLine({m.x + 4.5f, m.y - 0.5f}, {m.x, m.y + 4}, b, 1.8f);
  boya->AddLine({m.x - 6, m.y + 8}, {m.x + 6, m.y + 8}, b, 1.8f);
  // In a very narrow window sag can fall left of tx; the maximum keeps the clip rectangle from
  // turning inside out.
  boya->PushClipRect({tx, p0.y}, {std::max(tx, sag), p0.y + boy}, true);
  const float ty = orta - metin_boy / 2;
  tema::yazi_boya(boya, baslik, {tx, ty}, r.yazi);
  if (!s.alt.empty()) {
    const ImVec2 ak{tx, ty + bb.y + 2};
    // The wrapped subtitle goes straight to the draw list, so it is entered by hand in the text
    // record when one is being kept.
    if (Kit& k = kit(); k.yazi_kaydi) k.yazi_kaydi->push_back({s.alt, alt.aile, alt.boyut, ak, r.yazi2.imgui()});
    boya->AddText(alt_yazi_tipi, alt.boyut, ak, r.yazi2.imgui(), s.alt.data(), s.alt.data() + s.alt.size(), alt_en);
  }
  boya->PopClipRect();
  // Goes back to the start and claims the full inner area, since the buttons moved the cursor and
  // the painted texts did not.
  ImGui::SetCursorScreenPos(p0);
  ImGui::Dummy({c.ic_en(), boy});
  ImGui::PopID();
  return tik;
}

}  // namespace

tema::Dugme renkli_dugme(std::string_view yazi, Renk dolgu) {
  tema::Dugme d{tema::kalin(yazi, 13.5f), beyaz, dolgu, tema::Dugme::Kenar::Yok, 8};
  d.en_az = {72, 32};
  d.el_imleci = true;
  return d;
}

// Builds the list in display order: update, install hint, permissions. It reads only its
// arguments, and the words in ornek force a sample banner to show whatever the real state is.
std::vector<Serit> seritler(const Arayuz& a, std::optional<std::string_view> ornek, Izinler izin) {
  std::vector<Serit> v;
  if (auto s = guncelleme_seridi(a)) v.push_back(std::move(*s));
  if (ornekte(ornek, "kur")) {
    v.push_back({SeritRengi::Yesil,
                 "Pelo Vard bu bilgisayara kurulu değil",
                 "Kurarsanız Windows açılınca başlar; ekran başında kimse yokken, kilit ekranında ve RDP kapalıyken "
                 "de bağlanılır.",
                 {SeritDugmesi::Kapat, SeritDugmesi::Kur}});
  }
  if (ornekte(ornek, "izin")) izin = {false, false};
  // baglanti is not tested here; it only selects the wording inside izin_seridi.
  if (!izin.ekran || !izin.girdi) v.push_back(izin_seridi(izin));
  return v;
}

// Collects the inputs, draws each banner and carries out a clicked button at once. Only Kur goes
// through the queue ey; the others act directly, and those that need a hook from a.dis() do
// nothing when it is not set.
void serit_alani(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey) {
  (void)kit;
  const char* ortam = std::getenv("PELOVARD_ORNEK");
  std::optional<std::string_view> ornek;
  if (ortam) ornek = ortam;
  // A hook, when set, replaces the question to the X server.
  const Izinler izin = a.dis().izinler ? a.dis().izinler() : izinler_oku();
  // The list is complete before the first banner is drawn, so a button that changes a.guncelleme
  // alters the banners on the next frame, not those still to be drawn in this one.
  const std::vector<Serit> liste = seritler(a, ornek, izin);
  ImGui::PushID("seritler");
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const auto tik = serit(r, liste[i], static_cast<int>(i));
    if (!tik) continue;
    // The button's work, after the banner has been drawn.
    switch (*tik) {
      case SeritDugmesi::Guncelle:
        if (a.dis().hizmet_kur_kaldir) a.dis().hizmet_kur_kaldir(a, true);
        break;
      case SeritDugmesi::IndirVeKur:
        if (a.dis().guncellemeyi_indir) a.dis().guncellemeyi_indir(a);
        break;
      case SeritDugmesi::YenidenDene:
        if (const auto* h = std::get_if<Guncelleme::Hata>(&a.guncelleme); h && h->surum) {
          // The new state is built from a copy of the version before the assignment destroys the
          // Hata that h points into; h must not be used after this line. The download then starts
          // from Var, just as with IndirVeKur.
          a.guncelleme = Guncelleme::Var{*h->surum};
          if (a.dis().guncellemeyi_indir) a.dis().guncellemeyi_indir(a);
        }
        break;
      case SeritDugmesi::Kapat:
        (void)cekirdek::disk::atomik_yaz(a.veri / "kurulum-seridi-kapali", std::string_view{}, 0600);
        break;
      case SeritDugmesi::Kur:
        ey.push_back(Eylem::PencereAc{pencereler::Pencere::Gozetimsiz{}});
        break;
    }
  }
  ImGui::PopID();
}

}  // namespace pelovard::arayuz::gorunumler
