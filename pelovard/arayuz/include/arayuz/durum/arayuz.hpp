// The whole state of the main window and its frame. `Arayuz` is built once by the
// window's creation callback (`Arayuz::yeni`), owned by the window runner and touched
// only on the GUI thread. Each frame applies the worker messages, reads the host's
// cells, draws (painters read the state and queue `Eylem`s), then executes the queued
// actions. Blocking work never runs in the frame: it runs as jobs (`Isler`) or tasks on
// the runtime, and comes back as `Mesaj`.
//
// The frame schedule's one rule: whatever may change the picture asks for the next
// frame itself. The window runner does it for input and for ImGui's pending work (a
// pop-up or modal shown a frame after it is measured, a focus request, a change of
// focus: see `glfw_penceresi.hpp`); jobs ask when they send their message; painters ask
// for what they show that changes with time. The frame itself asks for the timers the
// state holds (the copy feedback, the information notice: `zamanlayicilar`), for the
// frame after one whose actions or dropped files changed the state after it was drawn,
// and for the frame after a shortcut moved the focus (the field takes it there). Besides,
// a repaint every `tazeleme` seconds refreshes what is polled (times, the host's cells).
//
// Going away is the one orderly end of the process: the runtime is stopped (ending the
// host, its sessions and the forwarders) and joined, then the job threads are joined.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/durum/is.hpp"
#include "arayuz/durum/mesaj.hpp"
#include "arayuz/durum/son.hpp"
#include "arayuz/durum/turler.hpp"
#include "arayuz/gorunumler/izinler.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/glfw_penceresi.hpp"
#include "arayuz/kit/tema.hpp"
#include "arayuz/pencereler/defter_isi.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/kimlik.hpp"
#include "defter/istemci.hpp"
#include "hesap/hesap.hpp"
#include "hesap/paylasim.hpp"
#include "host/ayarlar.hpp"
#include "host/host.hpp"
#include "temel/argumanlar.hpp"

namespace pelovard::arayuz {

namespace ayar_sayfasi {
struct Yerel;
}

class Arayuz;

// The window's flags, read from the whole argument list (first occurrence counts).
struct Baslangic {
  host::HostSecenek secenek;
  std::optional<std::string> devam_yolu;
  std::optional<std::string> hedef;
  bool arka = false;  // start minimised
  std::vector<std::string> yeniden;  // the arguments of a relaunch (`yeniden_bayraklari`)
  std::vector<std::string> cocuk;    // what the viewer children get (`eylem::cocuk_bayraklari`)
  int one_gel = -1;  // the listening socket later starts call (`tek_pencere.hpp`), owned
};
Baslangic bayraklari_oku(const Argumanlar& args);
// The arguments a relaunch of this window gets: "--yeniden" first, then the window's
// own host flags as given (`--port`, `--sunucu`, `--sunucu-yok`, `--pano-kapali`,
// `--sinama`, `--sentetik`), each once; never `--hedef`, `--devam` or `--arka`.
std::vector<std::string> yeniden_bayraklari(const Argumanlar& args);
// "--port": decimal u16 with an optional leading "+"; anything else gives 7070.
std::uint16_t port_oku(const std::optional<std::string>& metin);

// The window's ways out of the process, replaceable (tests, and the issues that build
// the viewer children and the local-network scan).
struct Dis {
  // Starts the viewer child of session `id`; the error is the user text.
  std::function<cekirdek::Sonuc<void>(std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci)>
      goruntuleyici;
  // Brings the viewer window of session `id` to the front; false when it cannot.
  std::function<bool(std::uint64_t id)> one_getir;
  // Starts one local-network scan that ends with one `Mesaj::YerelAg`.
  std::function<void(Postaci, std::optional<std::uint32_t> numara)> tara;
  // Hands text to the system clipboard.
  std::function<void(const std::string&)> pano;
  // The dialogs' book job `is` (a number no other job has) and the company's people for
  // the branch dialog; none: nothing starts. The job's end is one `Mesaj::Defter` with
  // the same `is`, the people one `Mesaj::Kisiler`.
  std::function<void(std::uint64_t is, pencereler::DefterIsi)> defter_isi;
  std::function<void()> kisileri_yukle;
  // The file-open dialog of the CSV import, waited for: the chosen path, none when
  // cancelled; none here: the system's dialog.
  std::function<cekirdek::Sonuc<std::optional<std::string>>()> csv_sec;
  // The banners' buttons: the update download and the service installer (their jobs
  // live with the other workers; unset: the button does nothing).
  std::function<void(Arayuz&)> guncellemeyi_indir;
  std::function<void(Arayuz&, bool kur)> hizmet_kur_kaldir;
  // What a remote viewer would be allowed here (unset: the X server is asked).
  std::function<gorunumler::Izinler()> izinler;
};

// A scan's answer without this computer: the entries whose number is this window's
// (`numara`) or the one on file (`kayitli`).
std::vector<cekirdek::kesif::Bulunan> kendisiz(std::vector<cekirdek::kesif::Bulunan> liste,
                                               std::optional<std::uint32_t> numara,
                                               std::optional<std::uint32_t> kayitli);

// The answer of a device call when this computer's identity cannot be loaded.
inline constexpr std::string_view kimlik_yok_metni = "Bu bilgisayarın kimliği okunamadı";

// How long a copy button says "Kopyalandı", and how long the information notice stays.
inline constexpr std::chrono::milliseconds kopya_geri_bildirimi{1500};
inline constexpr std::chrono::milliseconds bilgi_suresi{4000};
// The fields hold no emoji (nor any character beyond U+FFFF): one typed is left out, a
// pasted text holding one is not pasted.
inline constexpr std::string_view emoji_metni = "Yazı alanlarına emoji girilemez; emoji içeren yazı alınmadı.";

class Arayuz final : public pencere::Uygulama {
 public:
  // A window without runtime and host, with its files in `veri` (tests, sample data).
  Arayuz(Kit& kit, std::filesystem::path veri, Dis dis = {});
  // The creation callback: runtime, worker channel, the in-process host (the same
  // start-up as the terminal host), forwarders, files, the `--hedef` action.
  static cekirdek::Sonuc<std::unique_ptr<Arayuz>> yeni(Kit& kit, Baslangic b);
  ~Arayuz() override;
  Arayuz(const Arayuz&) = delete;
  Arayuz& operator=(const Arayuz&) = delete;

  // The frame, inside a full-window root panel.
  void kare(Kit& kit) override;
  // Seconds between the frames that refresh what is polled (tests set it long, to see
  // that every change asks for its own frame).
  double tazeleme = 2.0;
  // Asks for a frame when a timer of the state runs out.
  void zamanlayicilar(Kit& kit) const;
  // The frame's work inside the current window (the headless harness brings its own).
  void ui(Kit& kit);

  // Applies the worker messages, then the approval prompts that arrived.
  void mesajlari_al(Kit& kit);
  // Subscribes the window to an approval centre (counted as a window).
  void onaya_abone_ol(host::boru::OnayMerkezi& merkez, std::shared_ptr<Yenileyici> yenileyici);
  void mesaj_uygula(Mesaj m, Kit& kit);
  void eylemleri_isle(Kit& kit);
  void son_ekle(SonBaglanti s);
  void kayda_baglan(const std::string& id);
  void oturum_baslat(std::string hedef, std::optional<std::string> ad, std::string sifre, bool sifresiz,
                     std::optional<std::string> kaydedilecek, bool kayitli_sifre);
  void oturum_ac(std::string hedef, std::optional<std::string> ad, std::string sifre, bool kaydet);
  std::optional<std::string> takma_ad() const;
  void kes_istegi();
  // Sign-out and a change of account: the secrets the previous person typed (vault and
  // branch passwords, open dialogs) are wiped.
  void sirlari_unut();
  // The theme picked on a page: kept in the data folder, in memory only in sample mode.
  void tema_sec(Kit& kit, Tercih tercih);
  // Fills the window with the sample company and applies the keywords of `deger`
  // (PELOVARD_ORNEK) and the theme of PELOVARD_TEMA (ornek_veri.cpp).
  void ornek_veri(Kit& kit, std::string_view deger);
  // ---- Jobs: the book and sharing (isler_defter.cpp)
  // The one shared book client; a book job holds its lock for its whole run.
  struct DefterIstemcisi {
    std::mutex kilit;
    defter::Istemci istemci;
  };
  using DefterIslemi = std::function<cekirdek::Sonuc<void>(defter::Istemci&)>;
  using PaylasimIslemi = std::function<cekirdek::Sonuc<void>(hesap::paylasim::Acik)>;
  // `is` numbers a dialog's job so that its answer reaches only that dialog (0: none).
  void defter_isi(DefterIslemi islem, std::uint64_t is = 0);
  void paylasim_isi(std::uint32_t numara, std::string basari, PaylasimIslemi islem);
  void defteri_ac();
  void kayit_kaydet(std::optional<std::string> id, std::optional<std::string> grup, defter::KayitIcerik icerik);
  void sifreyi_kaydet(std::string adres, std::string ad, std::string sifre);

  // ---- Jobs: the account, the service, updates (isler_hesap.cpp)
  void takma_ad_ver(std::optional<std::string> ad);
  void kisileri_yukle();
  void mdm_yukle();
  void numarayi_yenile();
  void hizmet_kur_kaldir(bool kur);
  void guncellemeleri_denetle();
  void guncellemeyi_indir();
  void bilgisayarlarimi_yukle();
  void paylasim_kisilerini_yukle(std::uint32_t numara);
  // ---- The dialogs' side of worker messages and actions (pencere_mesajlari.cpp)
  // Writes a result into the open dialog it belongs to, before the window's own part.
  void pencereye_ilet(Mesaj& m, Kit& kit);
  // Opens the share dialog for a computer and starts loading its people when asked.
  void paylasim_ac(std::string ad, std::uint32_t numara, std::optional<std::string> kalici_sifre,
                   std::optional<std::uint32_t> sure_dk, bool kisileri_yukle);
  // A dialog's own service call (the sign-in dialog's): one message, off the GUI thread.
  void is_baslat(std::function<Mesaj()> is, std::function<Mesaj(std::string)> hata) {
    isler_->baslat(std::move(is), std::move(hata));
  }
  // Online, offline, or none when it cannot be told (RDP, SSH, no number, no answer).
  std::optional<bool> durum(const defter::KayitIcerik& icerik) const;
  // Jobs still running (tests).
  std::size_t calisan_isler() const { return isler_->calisan(); }

  Dis& dis() { return dis_; }
  // A sender for a worker (a clone of the window's own).
  Postaci postaci() const { return postaci_; }
  void hata_goster(std::string metin) { bildirimler.hata = std::move(metin); }
  void bilgi_goster(std::string metin) { bildirimler.bilgi.emplace(std::move(metin), AnSaat::now()); }

  // ---- Plumbing
  std::filesystem::path veri;
  std::unique_ptr<cekirdek::asenkron::Calisma> calisma_ortami;  // none in a window without host
  std::vector<Eylem> eylemler;
  std::shared_ptr<cekirdek::asenkron::Bildirim> kes_sinyali = std::make_shared<cekirdek::asenkron::Bildirim>();
  std::optional<ImTextureID> logo;  // the embedded logo as the texture "logo"

  // ---- Account, host, this computer
  std::optional<hesap::Hesap> hesap;
  // This computer's public key; none when the identity cannot be loaded, and then no
  // device call is made.
  std::optional<cekirdek::kimlik::AcikAnahtar> acik;
  std::optional<host::HostBilgisi> host;
  std::optional<std::string> host_hatasi;
  std::optional<std::string> sunucu;
  std::optional<std::uint32_t> numara;
  host::BagliIzleyici bagli_izleyici;
  std::optional<AnSaat::time_point> ilk_gorulme;

  // ---- Address book and sharing
  std::optional<defter::Defter> defter;
  bool defter_mesgul = false;
  std::optional<std::string> defter_hatasi;
  std::uint64_t defter_is_sayaci = 0;  // numbers the dialogs' book jobs
  std::optional<std::string> secili;
  std::string arama;                         // the book page's search text
  std::optional<std::string> secili_etiket;  // the chosen tag chip; none: all tags
  std::string kasa_sifresi, kasa_sifresi_tekrar;  // the status card's vault fields
  std::string sube_sifresi;                       // unlocks a locked private branch
  std::shared_ptr<std::mutex> izlenen_kilidi = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::uint32_t>> izlenen_numaralar = std::make_shared<std::vector<std::uint32_t>>();
  // Told when a number joins `izlenen_numaralar`: the presence watch asks at once.
  std::shared_ptr<cekirdek::asenkron::Bildirim> yeni_izlenen = std::make_shared<cekirdek::asenkron::Bildirim>();
  std::map<std::uint32_t, bool> durumlar;
  std::optional<hesap::paylasim::Bilgisayarlarim> bilgisayarlarim;
  std::shared_ptr<DefterIstemcisi> defter_istemcisi;
  // The name of a computer being taken off the list shared with me: the next answer
  // about my computers tells whether that worked.
  std::optional<std::string> listeden_kaldirilan;

  // ---- Connect page, history, sessions
  std::vector<cekirdek::kesif::Bulunan> yerel_ag;
  bool taraniyor = false;
  std::vector<SonBaglanti> son_baglantilar;
  SikKullanilanlar sik_kullanilanlar;
  std::vector<Oturum> oturumlar;
  std::uint64_t oturum_sayaci = 0;
  std::optional<std::pair<std::string, AnSaat::time_point>> kopyalandi;
  // The target box: its text, whether its suggestions are open, the highlighted row.
  std::string hedef;
  bool oneri_acik = false;
  std::size_t oneri_secili = 0;
  bool hedef_odagi = false;  // the box takes the keyboard focus on its next frame
  bool arama_odagi = false;  // the book's search field takes it (only in the frame that asked)

  // ---- View, dialogs, notifications, update
  Gorunum gorunum = Gorunum::Baglan{};
  Gorunum son_defter_gorunumu = Gorunum::Tum{};
  std::optional<pencereler::Pencere> pencere;
  Bildirimler bildirimler;
  Guncelleme guncelleme = Guncelleme::Yok{};
  ElleDenetim elle_denetim = ElleDenetim::Yok{};
  bool dosya_daha_yeni = false;  // this program file is newer than the installed service's
  std::optional<std::string> kaydet_yolu;
  // Sample mode (PELOVARD_ORNEK): what the window changes stays in memory.
  bool ornek = false;
  std::uint32_t kare_sayaci = 0;
  std::uint64_t alinan_mesajlar = 0;  // worker messages applied so far (diagnosis, tests)

  // ---- Settings page
  std::optional<host::ayarlar::Ayarlar> ayar_taslagi;      // unsaved edits; none when clean
  std::optional<AnSaat::time_point> ayar_gonderildi;       // sent to the background service, waiting
  std::shared_ptr<ayar_sayfasi::Yerel> ayar_yereli;        // the page's caches and ways out (tests replace them)
  std::optional<std::size_t> ayar_sekmesi;  // a section to select when the page is next drawn

  // Opens the connect-with-password dialog for a target (what a connection without a
  // password, or one the host refused, leads to).
  void sifre_sor(std::string hedef, std::optional<std::string> ad);

 private:
  friend struct MesajUygulayici;  // arayuz.cpp: one function per worker message
  void ciz(Kit& kit, const Renkler& r, std::vector<Eylem>& eylemler);
  void eylem_isle(Eylem e, Kit& kit);
  void hedefe_baglan(std::string metin, std::optional<std::string> ad);
  void tarama_baslat();
  bool hesapla() const;

  Dis dis_;
  // The window's own long-lived tasks on the runtime (the host-event forwarder, the
  // scans, the presence watch, the download's repaints): cancelled when it closes.
  std::shared_ptr<cekirdek::asenkron::GorevGrubu> gorevler_;
  // Set when the window closes: the download and the periodic check stop at their next
  // look at it.
  std::shared_ptr<std::atomic<bool>> durdur_ = std::make_shared<std::atomic<bool>>(false);
  // What the in-process host was started with, for another try while it is not running
  // (its port taken by a window that is going away, say).
  struct HostBaslangici {
    host::HostSecenek secenek;
    cekirdek::asenkron::Gonderici<cekirdek::oturum::HostOlayi> olaylar;
    AnSaat::time_point sonraki;
  };
  std::optional<HostBaslangici> host_baslangici_;
  void hostu_yeniden_dene(Kit& kit);
  cekirdek::asenkron::Alici<Mesaj> alici_;
  Postaci postaci_;
  std::unique_ptr<Isler> isler_;
  // The record the last download was checked against, for its install.
  struct IndirilenKayit {
    std::mutex m;
    std::optional<guncelleme::Surum> kayit;
  };
  std::shared_ptr<IndirilenKayit> indirilen_ = std::make_shared<IndirilenKayit>();
  // The periodic update check (started by `yeni`), told to stop when the window goes;
  // a check still waiting on the service then ends by itself.
  struct Denetci {
    std::mutex m;
    std::condition_variable cv;
    bool dur = false;
    bool bitti = false;
    bool birakildi = false;  // counted in `Isler::birakilanlar` until it ends
  };
  std::shared_ptr<Denetci> denetci_;
  void guncelleme_denetle();
  void kurulumu_baslat(std::filesystem::path goruntu, std::optional<guncelleme::Surum> indirilen);
  // The window's subscription to the approval centre: each prompt wakes the frame,
  // which takes it (no thread waits on it). And the host's wish to end the window
  // (elevated restart).
  std::shared_ptr<host::boru::Abone> onay_abonesi_;
  std::shared_ptr<std::atomic<bool>> kapanis_ = std::make_shared<std::atomic<bool>>(false);

  Arayuz(Kit& kit, std::filesystem::path veri, Dis dis,
         std::pair<cekirdek::asenkron::Gonderici<Mesaj>, cekirdek::asenkron::Alici<Mesaj>> kanal);
};

// Makes changed settings take effect: the window closes at the end of this frame along
// its one orderly way (host, sessions and jobs ended, the port free), then the program
// starts again with the window's own flags (`yeniden_bayraklari`) and this process ends
// with status 0, also when the relaunch fails. Called on the GUI thread; it returns, the
// frame finishes.
void yeniden_ac();
// The same, and this computer's identity, number, alias and account record are deleted
// once the window's host has stopped, so that the new process starts with a new number.
void numarayi_yenileyerek_ac();
bool yeniden_acilacak();
// The relaunch: `program` with `bayraklar`, standard streams inherited, every other
// descriptor closed, neither waited for nor kept.
cekirdek::Sonuc<void> yeniden_baslat(const std::filesystem::path& program, const std::vector<std::string>& bayraklar);
// After the window closed: when a relaunch was asked for, does the deletions of a
// renewal, waits (at most 3 s) until the host's UDP port can be bound again, and starts
// `program` with the flags the last window recorded. Nothing when none was asked for.
cekirdek::Sonuc<void> yeniden_acilacaksa_baslat(const std::filesystem::path& program);

// Runs the main window with the command-line arguments until it closes. Without a
// window system: "Pelo Vard açılamadı: {}" on standard error and the error.
cekirdek::Sonuc<void> calistir(const Argumanlar& args);
// The same with the start-up already read (a pelovard:// link: a target, no flags).
cekirdek::Sonuc<void> calistir(Baslangic b);

}  // namespace pelovard::arayuz
