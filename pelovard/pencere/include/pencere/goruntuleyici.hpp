// The state of the viewer process's one window and what happens to it, without the
// window system: every event the process posts has its method here, the input of the
// window arrives as `TusOlayi`, pointer, wheel and button calls, and `ciz` composes the
// whole window into one 0x00RRGGBB buffer and reports the rectangles that changed.
//
// The window speaks outwards only through `Cikislar` (input events offered without
// waiting, commands for the session pumps, the file picker) and through `istekler`,
// which the window-system shell (`sdl_pencere.hpp`) takes after every call: redraw,
// show, a new title, end the event cycle. Main thread only; the shared transfer state
// is read through its atomics and its small locks, one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/dosya.hpp"
#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/olcekleme.hpp"
#include "goruntuleyici/olay.hpp"
#include "pencere/arac_cubugu.hpp"
#include "pencere/dosya_paneli.hpp"
#include "pencere/girdi.hpp"

namespace pelovard::pencere {

using Saat = std::chrono::steady_clock;

// The viewer's usable screen (`EKRAN`, width << 32 | height) is the process-wide cell of
// goruntuleyici_olay.hpp, which the sessions read.

// What the window asks of the session pumps (the process adds its own closing).
struct PencereKomutuTurleri {
  struct YetkiIste {
    bool operator==(const YetkiIste&) const = default;
  };
  struct EkranSec {
    std::uint8_t sira = 0;
    bool operator==(const EkranSec&) const = default;
  };
  struct CtrlAltDel {
    bool operator==(const CtrlAltDel&) const = default;
  };
  struct AktarimOnayla {
    bool operator==(const AktarimOnayla&) const = default;
  };
  struct Listele {
    std::string yol;
    bool operator==(const Listele&) const = default;
  };
  struct Indir {
    std::vector<std::string> yollar;
    bool operator==(const Indir&) const = default;
  };
  struct Yukle {
    std::vector<std::string> dosyalar;
    std::string hedef;
    bool operator==(const Yukle&) const = default;
  };
};
struct PencereKomutu
    : PencereKomutuTurleri,
      std::variant<PencereKomutuTurleri::YetkiIste, PencereKomutuTurleri::EkranSec, PencereKomutuTurleri::CtrlAltDel,
                   PencereKomutuTurleri::AktarimOnayla, PencereKomutuTurleri::Listele, PencereKomutuTurleri::Indir,
                   PencereKomutuTurleri::Yukle> {
  using variant::variant;
};

struct Cikislar {
  std::function<bool(Girdi)> girdi;          // offered once; false when dropped
  std::function<void(PencereKomutu)> komut;  // a failed send is ignored
  // Opens the file-open dialog "Karşıya yüklenecek dosyalar" (with `klasor`, the folder
  // dialog "Karşıya yüklenecek klasörler") and returns at once: the event cycle goes on
  // while it is open. Its answer comes back through `Goruntuleyici::dosyalar_secildi`.
  std::function<void(bool klasor)> dosya_sec;
};

// What the shell does after a call, taken with `istekleri_al`.
struct Istekler {
  bool yeniden_ciz = false;
  bool goster = false;
  bool one = false;  // raise and focus the window, shown or not
  bool bitir = false;
  std::optional<std::string> baslik;
};

// The scaled copy of the last picture kept between redraws.
struct OlcekliKare {
  std::uint64_t genislik = 0;
  std::uint64_t yukseklik = 0;
  std::uint32_t kare_no = 0;
  std::optional<std::vector<std::uint32_t>> pikseller;
};

// One composed window: the whole buffer and the rectangles changed since the last one.
struct Cizim {
  std::span<const std::uint32_t> piksel;
  std::size_t genislik = 0;
  std::size_t yukseklik = 0;
  std::vector<Alan> degisen;  // whole pixels, inside the buffer
};

inline constexpr std::uint32_t ARKA_PLAN = 0x14171F;

class Goruntuleyici {
 public:
  Goruntuleyici(std::string hedef, std::string yerel_duzen, Cikislar cikislar,
                std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim, Saat::time_point baslangic);

  // The events of the process, one method each.
  void acildi();
  void baglandi(std::uint32_t numara, std::string_view ad, std::string duzen, bool yonetici);
  void kare(cekirdek::oturum::GoruntuOlayi kare);
  void durum(std::string_view metin, bool hata);
  void yetki_yaniti(bool verildi, const std::optional<std::string>& metin);
  void ekranlar(std::uint8_t sayi, std::uint8_t secili);
  void yetki_duzeyi(std::uint8_t duzey);
  void tik();
  void hazir(bool dosyalar);
  void dizin(std::string yol, std::vector<cekirdek::dosya::DizinOgesi> ogeler, std::optional<std::string> hata);
  void onay_bekleniyor(std::uint32_t saniye);
  void yol(std::string_view etiket);
  // The delay and whether the host is heard now (the toolbar's dot). Every 500 ms, so it
  // also ends a picture rate that no longer holds and says when the window waits.
  void gecikme(std::uint32_t ms, bool canli);
  // The main window asks for this window (its computer was opened again there).
  void one_gel() { istekler_.one = true; }
  // The process was asked to end (SIGTERM, SIGINT): the window closes as by its button.
  void kapat_iste() { istekler_.bitir = true; }
  // A keyboard layout changed: the host's (`karsi`) or this computer's. Which keys go as
  // text follows at once.
  void duzen(bool karsi, std::string d);
  // Writes "Bağlantı bitti: {}" on standard error (once) and ends the event cycle.
  void bitti(std::string_view metin);
  // The file dialog's answer: the files chosen (empty when cancelled), or an error
  // (shown in the panel) when no dialog could be shown.
  void dosyalar_secildi(cekirdek::Sonuc<std::vector<std::string>> secilen);

  // Window input.
  void tus(const TusOlayi& olay);
  void degistiriciler(Degistiriciler d) { degistiriciler_ = d; }
  void imlec_hareket(double px, double py);
  void teker_satir(float x, float y);
  void teker_piksel(double x, double y);
  // Button 0 left, 1 right, 2 middle; anything else is ignored where it would reach the host.
  void fare_dugmesi(std::uint8_t tus, bool basili);
  void olcek(double s) { olcek_ = s > 0 ? s : 1.0; }
  void pencere_var(bool var) { pencere_var_ = var; }

  // A redraw at W × H physical pixels. The transfer box is worked out in every case;
  // nothing is composed when the window is absent or a side is 0.
  // `hedef`, when it holds exactly W × H pixels (rows packed), is the shell's memory
  // (the window's surface) to compose into in place of the window's own, so that
  // nothing is copied once more to show it: it is kept between redraws like the
  // window's own, and other memory, or `yeniden` (its content was lost), draws it whole.
  std::optional<Cizim> ciz(std::size_t w, std::size_t h, std::span<std::uint32_t> hedef = {}, bool yeniden = false);

  Istekler istekleri_al() { return std::exchange(istekler_, {}); }
  bool bitiyor() const { return bitti_; }

  // For the shell and the tests.
  std::function<Saat::time_point()> saat = [] { return Saat::now(); };
  arac_cubugu::AracCubugu cubuk;
  dosya_paneli::Panel panel;
  std::string pencere_basligi;
  std::optional<std::string> karsi_duzen;
  Alan resim_alani{0, 0, 1, 1};
  std::optional<Alan> kutu_alani;
  std::optional<std::pair<Saat::time_point, std::uint32_t>> onay_bekleme;
  std::optional<std::uint64_t> kapatilan_toplam;
  std::uint32_t kare_no = 0;
  std::uint32_t kare_hizi = 0;
  // A session stood, and for `bekleme_siniri` neither a picture came nor is the host
  // heard: a plain overlay over the last picture says that the window waits.
  bool bekleniyor = false;
  static constexpr auto bekleme_siniri = std::chrono::seconds(2);
  OlcekliKare olcekli;
  std::uint32_t olcekleme_sayisi = 0;  // scaled copies made, for the tests and the benchmark

 private:
  void yeniden_ciz() { istekler_.yeniden_ciz = true; }
  void goster() { istekler_.goster = true; }
  void komut(PencereKomutu k) {
    if (cikislar_.komut) cikislar_.komut(std::move(k));
  }
  void gonder(Girdi g) {
    if (cikislar_.girdi) cikislar_.girdi(std::move(g));
  }
  std::optional<arac_cubugu::KutuBilgisi> kutu_hesapla(Saat::time_point simdi);
  std::optional<arac_cubugu::Kose> kutu_kosesi(std::size_t w, std::size_t h) const;
  void yuklenenleri_goster();
  // A left press in each zone of the window; the picture takes every button.
  void panel_tiklandi(double px, double py);
  void onay_tiklandi(double px, double py);
  void kutu_tiklandi(double px, double py);
  void cubuk_tiklandi(double px, double py);
  void resim_tiklandi(std::uint8_t tus, bool basili);
  void resim_yerlestir(std::size_t w, std::size_t h, double pw, double th);
  void zemin_yenile(const Alan& a);
  void bekleme_ciz(std::span<std::uint32_t> p, std::size_t w, std::size_t h, const Alan& a);
  void dokum(std::size_t w, std::size_t h);

  std::string yerel_duzen_;
  Cikislar cikislar_;
  std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim_;
  Istekler istekler_;
  bool bitti_ = false;
  bool pencere_var_ = false;
  double olcek_ = 1.0;
  Degistiriciler degistiriciler_;
  std::pair<double, double> imlec_{0, 0};
  std::vector<tuslar::Kod> metin_giden_;     // keys whose press went as text: their release sends nothing
  std::optional<std::string> secim_hedefi_;  // the folder an open file dialog uploads into
  // The folder the last upload went to, and how many entries the host had reported in
  // place when this window last looked: a new one there is listed again.
  std::optional<std::string> yukleme_hedefi_;
  std::uint64_t gorulen_yerlesen_ = 0;
  // The upload the panel's info line counts: how many files, and the host's count of
  // entries in place when it began.
  struct SurenYukleme {
    std::uint64_t adet = 0;
    std::uint64_t taban = 0;
    std::optional<std::string> onceki_mesaj;  // the transfer box's message before it
  };
  std::optional<SurenYukleme> suren_yukleme_;

  std::optional<cekirdek::oturum::GoruntuOlayi> son_kare_;
  bool baglandi_ = false;
  Saat::time_point son_kare_ani_;  // the last picture, or the session's start
  Saat::time_point sayac_ani_;
  std::uint32_t sayac_ = 0;
  std::optional<std::pair<Saat::time_point, std::uint64_t>> hiz_ornegi_;
  std::optional<Saat::time_point> bitis_ani_;
  double bayt_hizi_ = 0;
  bool kaydedildi_ = false;

  // The composed window kept between redraws, with what it showed: the window's own
  // memory or the shell's.
  std::vector<std::uint32_t> kendi_;
  std::span<std::uint32_t> kare_;
  std::size_t kare_w_ = 0, kare_h_ = 0;
  struct Yer {
    long x = 0, y = 0;
    std::size_t g = 0, y_ = 0;
    bool operator==(const Yer&) const = default;
  };
  std::optional<Yer> resim_yeri_;  // where the scaled copy lies in kare_
  bool birebir_ = false;           // shown unscaled: the picture itself is the copy
  // The source pictures' changes since the one the scaled copy was made from, in
  // order; absent when not known (the copy is then made whole again).
  std::optional<std::vector<cekirdek::olcekleme::Degisim>> bekleyen_degisen_;
  // What the last rescale rewrote of the scaled copy; absent when all of it.
  std::optional<std::vector<cekirdek::olcekleme::Bolge>> yeniden_olceklenen_;
  std::vector<Alan> katmanlar_;    // the overlays' rectangles in the last redraw
};

}  // namespace pelovard::pencere
