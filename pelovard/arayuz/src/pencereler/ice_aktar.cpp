// Bulk imports: the rows of a CSV file, and the computers the company's device
// management reports.
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "arayuz/durum/arayuz.hpp"
#include "defter/csv.hpp"
#include "govde.hpp"
#include "temel/satir.hpp"
#include "temel/dosya_secici.hpp"

namespace pelovard::arayuz::pencereler {

namespace {

constexpr const char* windows_1254_notu =
    "Dosya UTF-8 değil; Türkçe Windows kodlamasıyla (Windows-1254) okundu. Harfler yanlışsa dosyayı "
    "\"CSV UTF-8\" olarak kaydedin.";

// One line of the file as it will be imported: its fields come from the file, so
// control characters (a quoted line break) are made visible as spaces, and the line is
// cut to the dialog's width.
void onizleme(const std::string& satir, const Renkler& r) {
  // Made visible before it is measured, so that the cut is computed on the text that is drawn.
  const std::string gorunur = gorunur_metin(satir);
  const tema::ZenginYazi y{gorunur, Aile::Mono, 12};
  const std::string kisa = tema::kisalt(y, ImGui::GetContentRegionAvail().x);
  tema::yaz({kisa, Aile::Mono, 12}, r.soluk);
}

// Has three outcomes: an error, an empty value when nothing was chosen, and a path. Only the first
// path of the answer is used.
cekirdek::Sonuc<std::optional<std::string>> zenity_ile_sec() {
  auto s = dosya_secici::sec(
      {"zenity", "--file-selection", "--title=CSV'den içe aktar", "--file-filter=CSV | *.csv *.txt *.CSV *.TXT"});
  if (!s) return cekirdek::hata(std::move(s.error()));
  if (s->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{s->front()};
}

}  // namespace

// Returns at once with an empty form marked as reading; the rows or the error come later in a
// Mesaj::Csv that carries the path. The closures copy the path because the caller's string may be
// gone by the time they run.
CsvForm CsvForm::okunacak(Arayuz& a, const std::string& yol) {
  CsvForm f;
  f.yol = yol;
  f.okunuyor = true;
  // Off the window's thread: a large file takes time, and a path that is no regular
  // file (a FIFO) is refused there without waiting for it.
  a.is_baslat(
      [yol]() -> Mesaj {
        // Filled in by the reader and looked at only after a successful read.
        defter::CsvKodlamasi kodlama = defter::CsvKodlamasi::Utf8;
        auto r = defter::csv_dosyasi_oku(yol, &kodlama);
        if (!r) return Mesaj::Csv{yol, std::unexpected(std::move(r.error().mesaj))};
        return Mesaj::Csv{yol, std::move(*r), kodlama == defter::CsvKodlamasi::Windows1254};
      },
      [yol](std::string e) { return Mesaj{Mesaj::Csv{yol, std::unexpected(std::move(e))}}; });
  return f;
}

// The names are compared byte by byte, so "Ankara" and "ankara" count as two. For the rows A, A
// and an empty name the result is 1, or 2 with `bos_da`.
std::size_t sube_sayisi(const std::vector<Aday>& satirlar, bool bos_da) {
  std::set<std::string> adlar;
  for (const auto& [sube, icerik] : satirlar) {
    if (bos_da || !sube.empty()) adlar.insert(sube);
  }
  return adlar.size();
}

void csv(CsvForm& f, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("CSV'den içe aktar", 17), r.yazi);
  sarili_yaz(tema::duz("Sütunlar: ad, şube, numara (ya da adres/IP); isteğe bağlı tür (RDP/SSH), port, kullanıcı, "
                       "etiketler (| ile ayrılır). Olmayan şubeler açılır. Dosyayı pencereye de sürükleyebilirsiniz.",
                       12.5f),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  // Only remembered here and acted on at the end, because choosing a file replaces the whole form
  // that the code in between still reads.
  const bool sec = tema::ikinci_dugme(r, "Dosya seç…").ekle("csv-dosya-sec").tiklandi;
  ImGui::SameLine();
  // Lowers the small text by half of what it lacks to a height of 36, which centres it beside the
  // button.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (36 - tema::olc(tema::duz("D", 12)).y) / 2);
  // Only the displayed text is cleaned; f.yol keeps the real path.
  const std::string yol = f.yol.empty() ? std::string("Dosya seçilmedi") : gorunur_metin(f.yol);
  tema::yaz(tema::duz(tema::kisalt(tema::duz(yol, 12), ImGui::GetContentRegionAvail().x), 12), r.soluk);
  if (f.okunuyor) {
    ImGui::Dummy({0, 6 - 8});
    tema::yaz(tema::duz("Dosya okunuyor…", 13), r.soluk);
  }
  if (!f.satirlar.empty()) {
    ImGui::Dummy({0, 6 - 8});
    tema::yaz(
        tema::duz(fmt::format("{} kayıt, {} şube bulundu.", f.satirlar.size(), sube_sayisi(f.satirlar, false)), 13),
        r.yazi);
    if (f.windows_1254) sarili_yaz(tema::duz(windows_1254_notu, 12.5f), r.soluk, -1);
    // A sample of at most four rows; the button below still sends all of them.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, f.satirlar.size()); ++i) {
      const auto& [sube, c] = f.satirlar[i];
      onizleme(fmt::format("{} · {} · {} {}", defter::tur_kodu(c.tur), c.ad, c.adres,
                           sube.empty() ? std::string() : fmt::format("· {}", sube)),
               r);
    }
  }
  hata(r.kirmizi, f.hata);
  const AltSonucu a = alt(r, fmt::format("{} kaydı ekle", f.satirlar.size()), !f.satirlar.empty(), f.mesgul);
  if (a.ana) {
    f.mesgul = true;
    f.hata.reset();
    // The rows are not moved out, so the form can still show them and send them again after a
    // failure.
    k.defter_isi(DefterIsi::TopluEkle{f.satirlar});
  }
  k.kapat |= a.vazgec;
  if (sec) {
    // The dialog is waited for here, inside the frame: the window is modal to it.
    auto secim = k.a.dis().csv_sec ? k.a.dis().csv_sec() : zenity_ile_sec();
    // A cancelled choice matches neither branch, so the rows already loaded stay. An error is
    // shown and keeps them too.
    if (!secim) {
      f.hata = std::move(secim.error().mesaj);
    } else if (*secim) {
      // Replaces rows, error and busy state together, so nothing of the old file is left beside
      // the new path.
      f = CsvForm::okunacak(k.a, **secim);
      // A new file is a new form: the import still running belongs to the old one.
      k.isi_birak = true;
    }
  }
}

// Shows one of three states: loading, a summary, or the error, which is drawn further down and
// suppresses the summary.
void mdm(Pencere::Mdm& m, Kare& k) {
  const Renkler& r = k.r;
  tema::yaz(tema::kalin("Pelo MDM'den al", 17), r.yazi);
  sarili_yaz(tema::duz("Pelo MDM'de yönetilen ve Pelo Vard'i açık Windows bilgisayarlar, lokasyonlarının adıyla "
                       "şubelere eklenir. Adres defterinde olanlar atlanır.",
                       12.5f),
             r.soluk, -1);
  ImGui::Dummy({0, 10 - 8});
  if (m.yukleniyor) {
    ImGui::Dummy({18, 18});
    const ImVec2 a = ImGui::GetItemRectMin();
    // The corner and the colour are captured by value because the callback draws by its own clock
    // and cannot rely on this function's locals. The arc of 4.2 radians is about two thirds of a
    // circle, which makes the turning visible.
    kit().canli(a, {a.x + 18, a.y + 18}, [a, renk = r.vurgu](ImDrawList& boya, double saat) {
      const float t = static_cast<float>(saat) * 6.0f;
      boya.PathArcTo({a.x + 9, a.y + 9}, 7.5f, t, t + 4.2f, 24);
      boya.PathStroke(renk.imgui(), 0, 2.0f);
      return 0.0;
    });
  } else if (!m.hata) {
    std::string ozet;
    // No reporting computers and no new ones are different cases: a total of 0 asks the user to
    // open the program there, while 12 with no candidates means all are in the book.
    if (m.toplam == 0) {
      ozet = "Pelo MDM'de Pelo Vard numarası bildiren bilgisayar yok. Bilgisayarlarda Pelo Vard açık olmalı.";
    } else if (m.adaylar.empty()) {
      ozet = fmt::format("{} bilgisayarın hepsi zaten adres defterinde.", m.toplam);
    } else {
      // Rows without a branch name count as one more branch here, unlike in the CSV summary.
      ozet = fmt::format("{} bilgisayardan {} yenisi, {} şubeye eklenecek.", m.toplam, m.adaylar.size(),
                         sube_sayisi(m.adaylar, true));
    }
    sarili_yaz(tema::duz(ozet, 13), r.yazi, -1);
    for (std::size_t i = 0; i < std::min<std::size_t>(4, m.adaylar.size()); ++i) {
      const auto& [sube, c] = m.adaylar[i];
      onizleme(fmt::format("{} · {} · {}", c.ad, c.adres, sube), r);
    }
  }
  hata(r.kirmizi, m.hata);
  // The candidates enable the button, not the total, so it stays off when there is nothing new to
  // add.
  const AltSonucu a = alt(r, fmt::format("{} bilgisayarı ekle", m.adaylar.size()), !m.adaylar.empty(), m.mesgul);
  if (a.ana) {
    m.mesgul = true;
    m.hata.reset();
    k.defter_isi(DefterIsi::TopluEkle{m.adaylar});
  }
  k.kapat |= a.vazgec;
}

}  // namespace pelovard::arayuz::pencereler
