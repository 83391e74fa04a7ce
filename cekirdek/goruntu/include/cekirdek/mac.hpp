// The real screen capturer, created on first use.
//
// On this platform this is the capturer of the real X display: the `mac` names are the
// ones the host and its tests know the real capturer by, and X11 (platform/x11_yakalama)
// sits beneath them.
//
// `GecikmeliMacYakalayici` is the `Yakalayici` host mode uses when it does not use
// the synthetic source. Nothing touches the windowing system until the host gets
// ready for viewers (`hazirla`, which captures nothing) or first needs a picture or
// a screen list. Beneath it, `MacYakalayici` lists the displays,
// keeps one capture stream on the selected display and hands out its newest
// picture. What it needs of the system is the abstract `EkranArkasi`: the platform
// layer implements it for X11; tests implement it in memory.
//
// Threads: the capturer is called by one thread at a time (the host's capturer
// mutex); a stream delivers pictures on a thread of its own through `Paylasim`;
// completions may arrive on any thread, or never.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cekirdek/hata.hpp"
#include "cekirdek/yakalama.hpp"

namespace cekirdek::mac {

// The slot between a stream and the capturer: the newest undelivered picture, and
// pictures handed back for the stream to fill again.
class Paylasim {
 public:
  // Stores a picture, dropping one nobody took yet, and wakes the waiters. What
  // the dropped one changed is added to what the new one changes, so that a taker
  // still learns every change since the picture it took last.
  void koy(yakalama::Ekran ekran);
  // Takes the picture, waiting at most `sure` for one.
  std::optional<yakalama::Ekran> al(std::chrono::milliseconds sure);
  // Drops the waiting picture; the next one counts as changed everywhere.
  void bosalt();
  // A picture the taker is done with; a dropped one comes here too. At most two are kept.
  void geri_ver(yakalama::Ekran ekran);
  // The oldest picture handed back, if any.
  std::optional<yakalama::Ekran> geri_al();

 private:
  std::mutex mutex_;
  std::condition_variable kosul_;
  std::optional<yakalama::Ekran> yuva_;
  std::vector<yakalama::Ekran> geri_;
  bool hepsi_degisti_ = false;
};

// One display as the system describes it, before sorting and naming.
struct ArkaEkran {
  std::uint64_t kimlik = 0;  // the system's handle, passed back to `akis_olustur`
  double x = 0;              // bounds in points of the global display space
  double y = 0;
  double genislik = 0;
  double yukseklik = 0;
  bool ana = false;
  std::uint32_t piksel_genislik = 0;  // the current mode's size in pixels; 0 when unknown
  std::uint32_t piksel_yukseklik = 0;
};

struct AkisAyari {
  ArkaEkran ekran;
  std::uint32_t genislik = 0;  // size of the delivered pictures
  std::uint32_t yukseklik = 0;
  std::chrono::microseconds en_kisa_aralik{0};  // between two delivered pictures
  bool imlec = true;                            // draw the pointer into the pictures
  bool i420 = false;                            // deliver I420 (see `Yakalayici::i420_iste`)
  std::uint32_t kuyruk_derinligi = 4;
};

// A capture stream. Dropping it stops it without waiting for anything but its own
// delivery thread.
class Akis {
 public:
  virtual ~Akis() = default;
  // Delivers the screen as it is now soon, even when nothing changed (a stream that
  // sends only changes would otherwise leave a new viewer without a picture).
  virtual void tazele() {}
  // Delivers I420 from the next grab on when true, BGRA when false; a stream that
  // cannot convert keeps delivering BGRA.
  virtual void i420_iste(bool /*i420*/) {}
};

// Content list: the displays, or the system's error text.
using IcerikSonucu = std::expected<std::vector<ArkaEkran>, std::string>;

class EkranArkasi {
 public:
  virtual ~EkranArkasi() = default;
  // Whether capture is allowed, without asking the user.
  virtual bool izin_var() = 0;
  // Asks the user for permission where the system has such a prompt.
  virtual void izin_iste() = 0;
  // Fetches the displays and calls `tamam` once, on any thread, now or later, or never.
  virtual void icerik_al(std::function<void(IcerikSonucu)> tamam) = 0;
  // Builds a stream that will deliver into `hedef`, ready but not delivering until
  // `baslat`; an error carries the system's text.
  virtual std::expected<std::unique_ptr<Akis>, std::string> akis_olustur(const AkisAyari& ayar,
                                                                         std::shared_ptr<Paylasim> hedef) = 0;
  // Starts a built stream and calls `tamam` with nothing or the system's error text.
  virtual void baslat(Akis& akis, std::function<void(std::optional<std::string>)> tamam) = 0;
  // A number that moves whenever the system's display layout changes; cheap enough
  // to ask after every capture.
  virtual std::uint32_t duzen_surumu() { return 0; }
  // What the user reads when `izin_var` said no, and when the display list failed
  // with the system's text; a backend says what it lacks (X: the display did not open).
  virtual std::string izin_yok_metni();
  virtual std::string liste_hatasi(const std::string& sistem);
};

// A display list entry: the system's description and the record the host reports.
struct ListeOgesi {
  ArkaEkran arka;
  yakalama::EkranBilgisi bilgi;
};

// How long the capturer waits for the system's completions.
inline constexpr std::chrono::seconds tamamlama_bekleme{10};
// Pictures are delivered at most this often (30 per second).
inline constexpr std::chrono::microseconds en_kisa_kare_araligi{33'334};

// The displays sorted by (x, y), named "Ekran 1", "Ekran 2", … in that order.
Sonuc<std::vector<ListeOgesi>> ekran_listesi(EkranArkasi& arka, std::chrono::milliseconds bekleme = tamamlama_bekleme);

class MacYakalayici final : public yakalama::Yakalayici {
  struct Anahtar {
    explicit Anahtar() = default;
  };

 public:
  // Only through `yeni`.
  MacYakalayici(Anahtar, std::shared_ptr<EkranArkasi> arka, std::chrono::milliseconds bekleme)
      : arka_(std::move(arka)), bekleme_(bekleme) {}
  // With `baslat` false the stream is built but not started (`Yakalayici::hazirla`):
  // the first `yakala` starts it.
  static Sonuc<std::unique_ptr<MacYakalayici>> yeni(std::shared_ptr<EkranArkasi> arka,
                                                    std::chrono::milliseconds bekleme = tamamlama_bekleme,
                                                    bool baslat = true);
  ~MacYakalayici() override;

  // (Re)builds the stream on the selected display, finding it again by its origin;
  // starts it once capture was asked for.
  Sonuc<void> kur();
  // Whether the stream delivers (false while it is only prepared).
  bool basladi() const { return akis_ != nullptr && akis_basladi_; }

  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds zaman_asimi) override;
  std::vector<yakalama::EkranBilgisi> ekranlar() override;
  Sonuc<void> sec(std::size_t sira) override;
  std::size_t secili() override { return secili_; }
  // Moves when the system's layout changed; the list and the stream follow it.
  std::uint32_t ekran_surumu() override;
  void tazele() override;
  // Kept for the streams built later as well.
  void i420_iste(bool i420) override;
  void geri_ver(yakalama::Ekran ekran) override { paylasim_->geri_ver(std::move(ekran)); }

 private:
  std::shared_ptr<EkranArkasi> arka_;
  std::chrono::milliseconds bekleme_;
  bool i420_ = false;
  std::uint32_t arka_surumu_ = 0;
  std::uint32_t surum_ = 0;
  std::vector<yakalama::EkranBilgisi> ekranlar_;
  std::shared_ptr<Paylasim> paylasim_ = std::make_shared<Paylasim>();
  std::size_t secili_ = 0;
  std::unique_ptr<Akis> akis_;
  bool calissin_ = true;       // capture was asked for: a built stream is started
  bool akis_basladi_ = false;  // `akis_` delivers

  Sonuc<void> akisi_baslat();
};

class GecikmeliMacYakalayici final : public yakalama::Yakalayici {
 public:
  explicit GecikmeliMacYakalayici(std::shared_ptr<EkranArkasi> arka,
                                  std::chrono::milliseconds bekleme = tamamlama_bekleme)
      : arka_(std::move(arka)), bekleme_(bekleme) {}

  Sonuc<std::optional<yakalama::Ekran>> yakala(std::chrono::milliseconds zaman_asimi) override;
  std::vector<yakalama::EkranBilgisi> ekranlar() override;
  Sonuc<void> sec(std::size_t sira) override;
  std::size_t secili() override { return ic_ ? ic_->secili() : 0; }
  std::uint32_t ekran_surumu() override { return ic_ ? ic_->ekran_surumu() : 0; }
  // Before creation there is nothing to do: a new stream delivers its first picture anyway.
  void tazele() override {
    if (ic_) ic_->tazele();
  }
  void i420_iste(bool i420) override {
    i420_ = i420;
    if (ic_) ic_->i420_iste(i420);
  }
  void geri_ver(yakalama::Ekran ekran) override {
    if (ic_) ic_->geri_ver(std::move(ekran));
  }
  // Lists the displays and builds the stream without starting it, when the system
  // allows capture; never asks the user.
  void hazirla() override;
  bool olusturuldu() const { return ic_ != nullptr; }
  // Whether capture runs (created and started).
  bool basladi() const { return ic_ != nullptr && ic_->basladi(); }

 private:
  std::shared_ptr<EkranArkasi> arka_;
  std::chrono::milliseconds bekleme_;
  bool i420_ = false;
  std::unique_ptr<MacYakalayici> ic_;
};

}  // namespace cekirdek::mac
