#include "arayuz/durum/arayuz.hpp"
#include "arayuz/pencereler/pencereler.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <sodium.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>

#include "arayuz/durum/cocuk.hpp"
#include "cekirdek/el_sikisma.hpp"
#include "cekirdek/sifre.hpp"
#include "defter/yerel.hpp"
#include "host/onay.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::arayuz {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;

Arayuz::Arayuz(Kit& kit, std::filesystem::path v, Dis dis)
    : Arayuz(kit, std::move(v), std::move(dis), asenkron::sinirsiz_kanal<Mesaj>()) {}

Arayuz::Arayuz(Kit& kit, std::filesystem::path v, Dis dis,
               std::pair<asenkron::Gonderici<Mesaj>, asenkron::Alici<Mesaj>> kanal)
    : veri(std::move(v)),
      dis_(std::move(dis)),
      alici_(std::move(kanal.second)),
      postaci_(std::move(kanal.first), kit.yenileyici()),
      isler_(std::make_unique<Isler>(postaci_)) {
  son_baglantilar = son_oku(veri);
  sik_kullanilanlar = sik_oku(veri);
  if (!dis_.pano) dis_.pano = [](const std::string& s) { ImGui::SetClipboardText(s.c_str()); };
  if (!dis_.defter_isi) {
    dis_.defter_isi = [this](std::uint64_t is, pencereler::DefterIsi d) {
      defter_isi([d = std::move(d)](defter::Istemci& i) { return pencereler::uygula(i, d); }, is);
    };
  }
  if (!dis_.kisileri_yukle) dis_.kisileri_yukle = [this] { kisileri_yukle(); };
  if (!dis_.guncellemeyi_indir) dis_.guncellemeyi_indir = [](Arayuz& a) { a.guncellemeyi_indir(); };
  if (!dis_.hizmet_kur_kaldir) dis_.hizmet_kur_kaldir = [](Arayuz& a, bool kur) { a.hizmet_kur_kaldir(kur); };
}

namespace {
// How long closing waits, all told, for the host's end and for the jobs; what is still
// running then ends by itself, never touching the window (the window is already hidden).
constexpr std::chrono::milliseconds kapanis_suresi{1000};
}  // namespace

Arayuz::~Arayuz() {
  const auto son = std::chrono::steady_clock::now() + kapanis_suresi;
  durdur_->store(true);
  if (denetci_) {
    std::lock_guard k(denetci_->m);
    denetci_->dur = true;
    denetci_->cv.notify_all();
  }
  if (onay_abonesi_) onay_abonesi_->uyandirici(nullptr);
  if (calisma_ortami) {
    if (gorevler_) gorevler_->hepsini_iptal();
    // The host ends as the terminal host's does (its viewers are told), within the bound;
    // stopping the runtime then drops whatever is left.
    if (host && !host->uzak) {
      auto bitti = asio::co_spawn(calisma_ortami->yurutucu(), host::durdur(*host), asio::use_future);
      (void)bitti.wait_until(son);
    }
    calisma_ortami->durdur();
  }
  gorevler_.reset();
  isler_->birak(son);
  isler_.reset();
  if (denetci_) {
    std::unique_lock k(denetci_->m);
    if (!denetci_->cv.wait_until(k, son, [d = denetci_.get()] { return d->bitti; })) {
      denetci_->birakildi = true;
      Isler::birakilan_ekle(1);
    }
  }
}

// ---------------------------------------------------------------- frame

void Arayuz::kare(Kit& kit) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("ana", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(2);
  ui(kit);
  ImGui::End();
}

namespace {
// The key codes of the window system (GLFW) for the two shortcuts.
constexpr int tus_f = 70;
constexpr int tus_k = 75;
}  // namespace

void Arayuz::ui(Kit& kit) {
  mesajlari_al(kit);
  hostu_yeniden_dene(kit);
  if (host) numara = host->numara_hucresi->load();
  if (kapanis_->load() || yeniden_acilacak()) kit.komut(Kapat{});
  if (kaydet_yolu) {
    ++kare_sayaci;
    kit.yeniden_ciz(0);
    if (kare_sayaci == 30) {
      kit.komut(EkranGoruntusu{[yol = *kaydet_yolu](const Resim& r) { (void)gorsel::png_yaz(yol, r); }});
    }
  }
  if (kit.reddedilen_al()) bilgi_goster(std::string(emoji_metni));
  const Renkler r = Renkler::yap(kit.koyu());
  kit.yeniden_ciz(tazeleme);
  zamanlayicilar(kit);
  // The shortcuts take their key press (nothing drawn after sees it) and move the focus:
  // the field asks for it where it is drawn, in this frame.
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl && ImGui::IsKeyPressed(tus_f, false)) {
    kit.tus_tuket(tus_f);
    if (!gorunum.defter_mi() && defter) gorunum = son_defter_gorunumu;
    arama_odagi = true;
  }
  if (io.KeyCtrl && ImGui::IsKeyPressed(tus_k, false)) {
    kit.tus_tuket(tus_k);
    gorunum = Gorunum::Baglan{};
    hedef_odagi = true;
  }
  const std::size_t onceki_pencere = pencere ? pencere->index() : std::variant_npos;
  std::vector<Eylem> kare_eylemleri;
  ciz(kit, r, kare_eylemleri);
  tema::acilir_golgeleri(r);
  // A focus request no field took in this frame lapses (the search field is not drawn
  // on the connect page).
  arama_odagi = false;
  std::move(kare_eylemleri.begin(), kare_eylemleri.end(), std::back_inserter(eylemler));
  for (const auto& yol : kit.birakilanlar()) {
    const auto ad = std::filesystem::path(yol).filename().string();
    const auto u = uzanti(ad);
    if (u && (*u == "csv" || *u == "txt")) {
      pencere = pencereler::Pencere::Csv{pencereler::CsvForm::okunacak(*this, yol)};
      kit.yeniden_ciz(0);
    }
  }
  // Actions change the state after it was drawn: the next frame shows what they did.
  if (!eylemler.empty()) kit.yeniden_ciz(0);
  eylemleri_isle(kit);
  // What is typed right after the click that opened a dialog is the dialog's.
  if (pencere && pencere->index() != onceki_pencere) kit.girdiyi_tut();
}

void Arayuz::zamanlayicilar(Kit& kit) const {
  const auto simdi = AnSaat::now();
  auto bitince = [&](AnSaat::time_point bas, std::chrono::milliseconds sure) {
    if (simdi < bas) return;  // a clock that went back: the painter shows it as new
    const auto kalan = sure - (simdi - bas);
    if (kalan.count() >= 0) kit.yeniden_ciz(std::chrono::duration<double>(kalan).count() + 0.001);
  };
  if (kopyalandi) bitince(kopyalandi->second, kopya_geri_bildirimi);
  if (bildirimler.bilgi) bitince(bildirimler.bilgi->second, bilgi_suresi);
}

// ---------------------------------------------------------------- messages

void Arayuz::mesajlari_al(Kit& kit) {
  for (;;) {
    auto m = alici_.dene_al();
    if (!m) break;
    ++alinan_mesajlar;
    mesaj_uygula(std::move(*m), kit);
  }
  while (onay_abonesi_) {
    auto i = onay_abonesi_->dene_al();
    if (!i) break;
    auto& [id, ad, kim] = *i;
    if (kim == host::boru::geri_cek_numarasi) {
      mesaj_uygula(Mesaj::OnayGeriAlindi{id}, kit);
    } else {
      mesaj_uygula(Mesaj::OnayIstegi{id, pencereler::istek_metni(ad, kim)}, kit);
    }
  }
}

void Arayuz::onaya_abone_ol(host::boru::OnayMerkezi& merkez, std::shared_ptr<Yenileyici> yenileyici) {
  merkez.arayuz_sayisi.fetch_add(1);
  onay_abonesi_ = merkez.yayin();
  onay_abonesi_->uyandirici([y = std::move(yenileyici)] {
    if (y) y->iste();
  });
}

// One function per message, so that a new `Mesaj` alternative without its own here
// does not compile. The open dialog has had its part first (`pencereye_ilet`).
struct MesajUygulayici {
  Arayuz& a;
  Kit& kit;

  std::vector<Oturum>::iterator oturum_bul(std::uint64_t id) {
    return std::find_if(a.oturumlar.begin(), a.oturumlar.end(), [id](const Oturum& o) { return o.id == id; });
  }

  void operator()(Mesaj::Host& h) {
    if (auto* b = std::get_if<HostOlayi::Baglandi>(&h.olay)) {
      a.bagli_izleyici = std::pair(b->ad, b->numara);
      a.ilk_gorulme = AnSaat::now();
      kit.komut(Dikkat{false});
    } else if (std::holds_alternative<HostOlayi::Bitti>(h.olay)) {
      a.bagli_izleyici.reset();
      a.ilk_gorulme.reset();
    }
  }

  void operator()(Mesaj::YerelAg& y) {
    a.yerel_ag = kendisiz(std::move(y.bulunanlar), a.numara,
                          numara::kayitli_numara(a.host ? a.host->kimlik_eki : numara::KimlikEki::yok));
    a.taraniyor = false;
  }

  void operator()(Mesaj::Baglandi& b) {
    const auto o = oturum_bul(b.id);
    if (o == a.oturumlar.end()) return;
    o->ad = b.ad;
    a.son_ekle({o->hedef, b.ad, b.numara, unix_simdi(), defter::Tur::Vard});
  }

  void operator()(Mesaj::KaliciKullanildi& k) {
    const auto o = oturum_bul(k.id);
    if (o == a.oturumlar.end() || !o->sifre) return;
    const std::string sifre = *std::exchange(o->sifre, std::nullopt);
    if (a.defter_istemcisi && a.defter && a.defter->kasa.acik) {
      a.sifreyi_kaydet(o->hedef, o->ad.value_or(o->hedef), sifre);
      a.bilgi_goster("Şifre adres defterine kaydedildi");
      return;
    }
    // The book's vault takes it when the book jobs exist; this computer's store
    // otherwise, and only under the key store's data key: without one the file
    // would hold the password in the clear.
    if (!sistem::veri_anahtari()) {
      a.hata_goster(fmt::format("Şifre kaydedilemedi: {}", anahtar_deposu_yok_metni));
    } else if (auto s = defter::yerel_sifre_yaz(o->hedef, sifre); !s) {
      a.hata_goster(fmt::format("Şifre kaydedilemedi: {}", s.error().mesaj));
    } else {
      a.bilgi_goster(a.defter_istemcisi ? "Kasa kilitli: şifre bu bilgisayara kaydedildi"
                                        : "Şifre bu bilgisayara kaydedildi");
    }
  }

  void operator()(Mesaj::OturumBitti& b) {
    const auto o = oturum_bul(b.id);
    if (o == a.oturumlar.end()) return;
    const Oturum biten = std::move(*o);
    a.oturumlar.erase(o);
    if (!b.metin) return;
    using S = cekirdek::OturumSonu;
    const bool yanlis = b.son == S::SifreYanlis;
    if (biten.kayitli_sifre && yanlis) {
      (void)defter::yerel_sifre_yaz(biten.hedef, std::nullopt);
      a.sifre_sor(biten.hedef, biten.ad);
    } else if (b.son == S::SifreGerekli || (biten.sifresiz && (yanlis || b.son == S::HesapReddedildi))) {
      // Nothing to try without a password, or the account was refused: ask for one.
      a.sifre_sor(biten.hedef, biten.ad);
    } else {
      a.hata_goster(eylem::oturum_sonu_metni(biten.ad.value_or(biten.hedef), biten.hedef, *b.metin));
    }
  }

  void operator()(Mesaj::Giris& g) {
    // The sign-in dialog takes the errors and the two-step steps; the record itself is
    // the window's.
    if (!g.sonuc) return;
    const bool vardi = a.hesap.has_value();
    const auto kim = [](const std::optional<hesap::Hesap>& h) {
      return h && h->belge.kullanici ? std::optional(h->belge.kullanici->eposta) : std::nullopt;
    };
    // Another person's account: nothing the previous one typed stays behind.
    if (vardi && (kim(a.hesap) != kim(*g.sonuc) || a.hesap->belge.firma_id != (*g.sonuc)->belge.firma_id)) {
      a.sirlari_unut();
    }
    a.hesap = std::move(*g.sonuc);
    a.bilgisayarlarimi_yukle();
    if ((!vardi && a.hesap) || (!a.hesap && a.defter_istemcisi)) a.defteri_ac();
  }

  void operator()(Mesaj::Defter& d) {
    a.defter_mesgul = false;
    // Only the dialog that started the job hears of it: after "Vazgeç" another dialog
    // may be open (and busy with a job of its own).
    const bool bekleyen = a.pencere && d.is != 0 && a.pencere->is == d.is;
    if (!d.sonuc) {
      if (bekleyen) {
        a.pencere->hata(std::move(d.sonuc.error()));
      } else {
        a.defter_hatasi = std::move(d.sonuc.error());
      }
      // Back to the last book the service confirmed, unless a job holds the client.
      if (a.defter_istemcisi) {
        std::unique_lock k(a.defter_istemcisi->kilit, std::try_to_lock);
        if (k && a.defter_istemcisi->istemci.ham) a.defter = a.defter_istemcisi->istemci.ac();
      }
      return;
    }
    if (bekleyen) a.pencere.reset();
    bool yeni_numara = false;
    {
      std::lock_guard k(*a.izlenen_kilidi);
      auto eski = std::move(*a.izlenen_numaralar);
      a.izlenen_numaralar->clear();
      for (const auto& kayit : d.sonuc->kayitlar) {
        if (kayit.icerik.tur != defter::Tur::Vard) continue;
        if (auto n = cekirdek::kimlik::numara_coz(kayit.icerik.adres)) {
          a.izlenen_numaralar->push_back(*n);
          yeni_numara = yeni_numara || std::find(eski.begin(), eski.end(), *n) == eski.end();
        }
      }
    }
    if (yeni_numara) a.yeni_izlenen->bildir_biri();
    a.defter = std::move(*d.sonuc);
    a.defter_hatasi.reset();
  }

  void operator()(Mesaj::Kisiler& k) {
    auto* s = a.pencere ? std::get_if<pencereler::Pencere::Sube>(&*a.pencere) : nullptr;
    if (!s) return;
    if (!k.sonuc) {
      s->hata = std::move(k.sonuc.error());
      return;
    }
    std::vector<pencereler::Pencere::Sube::Kisi> liste;
    for (auto& f : *k.sonuc) liste.push_back({std::move(f.id), std::move(f.ad), f.ben, f.ben});
    s->kisiler = std::move(liste);
  }

  void operator()(Mesaj::Mdm& md) {
    auto* d = a.pencere ? std::get_if<pencereler::Pencere::Mdm>(&*a.pencere) : nullptr;
    if (!d) return;
    d->yukleniyor = false;
    if (!md.sonuc) {
      d->hata = std::move(md.sonuc.error());
      return;
    }
    d->adaylar = std::move(md.sonuc->first);
    d->toplam = md.sonuc->second;
  }

  // There is no background service to install on this system; nothing sends it.
  void operator()(Mesaj::Hizmet&) {}

  void operator()(Mesaj::OnayIstegi& o) {
    a.pencere = pencereler::BaglantiIstegi{std::move(o.metin), AnSaat::now(), o.id};
    kit.komut(Dikkat{false});
  }

  void operator()(Mesaj::OnayGeriAlindi& g) {
    const auto* b = a.pencere ? std::get_if<pencereler::BaglantiIstegi>(&*a.pencere) : nullptr;
    if (b && b->id == g.id) a.pencere.reset();
  }

  void operator()(Mesaj::GuncellemeVar& g) {
    if (std::holds_alternative<Guncelleme::Indiriliyor>(a.guncelleme) ||
        std::holds_alternative<Guncelleme::Kuruluyor>(a.guncelleme)) {
      return;
    }
    if (g.surum) {
      a.guncelleme = Guncelleme::Var{std::move(*g.surum)};
    } else {
      a.guncelleme = Guncelleme::Yok{};
    }
  }

  void operator()(Mesaj::ElleDenetimSonucu& e) {
    if (!e.sonuc) {
      a.elle_denetim = ElleDenetim::Hata{std::move(e.sonuc.error())};
    } else if (!*e.sonuc) {
      a.elle_denetim = ElleDenetim::Guncel{};
    } else {
      a.elle_denetim = ElleDenetim::Yok{};
      a.mesaj_uygula(Mesaj::GuncellemeVar{std::move(*e.sonuc)}, kit);
    }
  }

  void operator()(Mesaj::GuncellemeIlerleme& g) {
    std::optional<guncelleme::Surum> surum;
    if (const auto* i = std::get_if<Guncelleme::Indiriliyor>(&a.guncelleme)) surum = i->surum;
    if (g.sonuc) {
      a.guncelleme = Guncelleme::Kuruluyor{};
      a.kurulumu_baslat(std::move(*g.sonuc), std::move(surum));
      return;
    }
    a.guncelleme = Guncelleme::Hata{std::move(g.sonuc.error()), std::move(surum)};
  }

  void operator()(Mesaj::Durumlar& d) {
    for (const auto& [n, acik_mi] : d.durumlar) a.durumlar[n] = acik_mi;
  }

  void operator()(Mesaj::Bilgisayarlarim& b) {
    // A removal from my list is only done when the list comes back; its failure is
    // shown, never reported as done.
    if (auto ad = std::exchange(a.listeden_kaldirilan, std::nullopt)) {
      if (b.sonuc) {
        a.bilgi_goster(fmt::format("{} listenizden kaldırıldı", *ad));
      } else {
        a.hata_goster(fmt::format("{} listenizden kaldırılamadı: {}", *ad, b.sonuc.error()));
      }
    }
    if (!b.sonuc) return;
    {
      std::lock_guard k(*a.izlenen_kilidi);
      auto ekle = [&](std::uint32_t n) {
        if (std::find(a.izlenen_numaralar->begin(), a.izlenen_numaralar->end(), n) == a.izlenen_numaralar->end())
          a.izlenen_numaralar->push_back(n);
      };
      const auto once = a.izlenen_numaralar->size();
      for (const auto& pc : b.sonuc->kendi) ekle(pc.numara);
      for (const auto& pc : b.sonuc->paylasilanlar) ekle(pc.numara);
      if (a.izlenen_numaralar->size() != once) a.yeni_izlenen->bildir_biri();
    }
    a.bilgisayarlarim = std::move(*b.sonuc);
  }

  void operator()(Mesaj::PaylasimSonucu& p) {
    a.paylasim_kisilerini_yukle(p.numara);
    a.bilgisayarlarimi_yukle();
    // The share dialog for that computer took it (`pencereye_ilet`).
    const auto* d = a.pencere ? std::get_if<pencereler::Pencere::Paylasim>(&*a.pencere) : nullptr;
    if (d && d->numara == p.numara) return;
    // No dialog for that computer (taking it off my account, or the dialog was closed):
    // the result is a notification, so that a failure is never silent.
    if (p.sonuc) {
      a.bilgi_goster(std::move(*p.sonuc));
    } else {
      a.hata_goster(std::move(p.sonuc.error()));
    }
  }

  void operator()(Mesaj::OneGel& o) {
    kit.komut(OneGetir{});
    // The other start's target, as if given to this window's own `--hedef`.
    if (o.hedef) a.eylemler.push_back(Eylem::HedefeBaglan{std::move(*o.hedef), std::nullopt});
  }

  // Answers that only a dialog waits for: `pencereye_ilet` wrote them into it, and a
  // message for a dialog that is not open is dropped.
  void operator()(Mesaj::KodGerekli&) {}
  void operator()(Mesaj::KurulumGerekli&) {}
  void operator()(Mesaj::HesapAcildi&) {}
  void operator()(Mesaj::TakmaAd&) {}
  void operator()(Mesaj::PaylasimKisileri&) {}
  void operator()(Mesaj::Csv&) {}
};

void Arayuz::mesaj_uygula(Mesaj m, Kit& kit) {
  pencereye_ilet(m, kit);
  std::visit(MesajUygulayici{*this, kit}, static_cast<Mesaj::variant&>(m));
}

// ---------------------------------------------------------------- actions

void Arayuz::eylemleri_isle(Kit& kit) {
  auto liste = std::exchange(eylemler, {});
  for (auto& e : liste) eylem_isle(std::move(e), kit);
}

void Arayuz::eylem_isle(Eylem e, Kit& kit) {
  (void)kit;
  std::visit(
      Ziyaret{
          [&](Eylem::Git& g) {
            if (g.gorunum.defter_mi()) son_defter_gorunumu = g.gorunum;
            gorunum = std::move(g.gorunum);
            secili.reset();
            secili_etiket.reset();
          },
          [&](Eylem::KaydaBaglan& k) { kayda_baglan(k.id); },
          [&](Eylem::HedefeBaglan& h) { hedefe_baglan(std::move(h.hedef), std::move(h.ad)); },
          [&](Eylem::SikKullanilanDegistir& s) {
            if (!sik_kullanilanlar.erase(s.anahtar)) sik_kullanilanlar.insert(s.anahtar);
            if (!ornek) (void)sik_yaz(veri, sik_kullanilanlar);
          },
          [&](Eylem::PencereAc& p) {
            const auto* s = std::get_if<pencereler::Pencere::Sube>(&p.pencere);
            if (s && s->ozel && !s->kisiler && dis_.kisileri_yukle) dis_.kisileri_yukle();
            pencere = std::move(p.pencere);
          },
          [&](Eylem::Kopyala& k) {
            dis_.pano(k.metin);
            kopyalandi.emplace(std::move(k.anahtar), AnSaat::now());
          },
          [&](Eylem::YeniGeciciSifre&) {
            if (host) host->gecici_sifre->yaz(cekirdek::sifre::gecici_sifre_uzunlukta(6));
          },
          [&](Eylem::YenidenTara&) { tarama_baslat(); },
          [&](Eylem::GrupSil& g) {
            gorunum = Gorunum::Baglan{};
            defter_isi([id = std::move(g.id)](defter::Istemci& i) { return i.grup_sil(id); });
          },
          [&](Eylem::KayitSil& k) {
            defter_isi([id = std::move(k.id)](defter::Istemci& i) { return i.kayit_sil(id); });
          },
          [&](Eylem::KasaAc& k) {
            defter_isi([sifre = std::move(k.sifre)](defter::Istemci& i) { return i.kasa_ac(sifre); });
          },
          [&](Eylem::GrupAc& g) {
            defter_isi([id = std::move(g.id), sifre = std::move(g.sifre)](defter::Istemci& i) {
              return i.grup_ac(id, sifre);
            });
          },
          // The dialog first, loading: the answer is written only into an open one.
          [&](Eylem::MdmYukle&) {
            if (!defter_istemcisi) return;
            pencere = pencereler::Pencere::Mdm{.yukleniyor = true};
            mdm_yukle();
          },
          // The sharing calls sign with this computer's key: without an identity
          // nothing is sent (never an all-zero key).
          [&](Eylem::HesabimdanCikar& h) {
            if (!acik) {
              hata_goster(std::string(kimlik_yok_metni));
              return;
            }
            bilgi_goster(fmt::format("{} hesabınızdan çıkarılıyor; paylaşımları da kaldırılır", h.ad));
            paylasim_isi(h.numara, fmt::format("{} hesabınızdan çıkarıldı", h.ad),
                         [n = h.numara](hesap::paylasim::Acik a) { return hesap::paylasim::uzak_kaldir(a, n); });
          },
          // Whether it worked is told by the answer (`listeden_kaldirilan`), not before.
          [&](Eylem::ListemdenKaldir& l) {
            if (!acik) {
              hata_goster(std::string(kimlik_yok_metni));
              return;
            }
            listeden_kaldirilan = std::move(l.ad);
            isler_->baslat(
                [anahtar = acik, id = std::move(l.paylasim_id)]() -> Mesaj {
                  if (auto r = hesap::paylasim::kaldir(*anahtar, id); !r)
                    return Mesaj::Bilgisayarlarim{std::unexpected(r.error().mesaj)};
                  auto b = hesap::paylasim::bilgisayarlarim(*anahtar);
                  if (!b) return Mesaj::Bilgisayarlarim{std::unexpected(b.error().mesaj)};
                  return Mesaj::Bilgisayarlarim{std::move(*b)};
                },
                [](std::string h) { return Mesaj{Mesaj::Bilgisayarlarim{std::unexpected(std::move(h))}}; });
          },
          [&](Eylem::CikisYap&) {
            // Sample mode signs out in memory only: the real record stays.
            if (!ornek) {
              pelovard::hesap::kaldir();
              defter::anahtarlari_unut();
            }
            sirlari_unut();
            hesap.reset();
            bilgisayarlarim.reset();
            defter_istemcisi.reset();
            defter.reset();
            gorunum = Gorunum::Baglan{};
            bilgi_goster("Çıkış yapıldı");
          },
          [&](Eylem::KendiPcPaylas& p) { paylasim_ac(std::move(p.ad), p.numara, std::nullopt, std::nullopt, true); },
          [&](Eylem::KayitPaylas& p) {
            bool kendi = false;
            if (bilgisayarlarim) {
              for (const auto& pc : bilgisayarlarim->kendi) kendi |= pc.numara == p.numara;
            }
            paylasim_ac(std::move(p.ad), p.numara, p.kalici_sifre.value_or(std::string()), 60, kendi);
          },
      },
      static_cast<Eylem::variant&>(e));
}

std::vector<cekirdek::kesif::Bulunan> kendisiz(std::vector<cekirdek::kesif::Bulunan> liste,
                                               std::optional<std::uint32_t> numara,
                                               std::optional<std::uint32_t> kayitli) {
  // Only the number tells this computer apart: names repeat (two machines left with the
  // system's default name must still see each other).
  std::erase_if(liste, [&](const cekirdek::kesif::Bulunan& b) { return b.numara == numara || b.numara == kayitli; });
  return liste;
}

void Arayuz::sirlari_unut() {
  for (std::string* s : {&kasa_sifresi, &kasa_sifresi_tekrar, &sube_sifresi}) {
    sodium_memzero(s->data(), s->size());
    s->clear();
    s->shrink_to_fit();
  }
  // Every dialog but an incoming viewer's request (and the sign-in dialog that brought
  // the new account) may hold what the previous person typed: it closes.
  if (pencere && !std::holds_alternative<pencereler::BaglantiIstegi>(*pencere) &&
      !std::holds_alternative<pencereler::Pencere::Giris>(*pencere)) {
    pencere.reset();
  }
}

void Arayuz::tema_sec(Kit& kit, Tercih tercih) {
  if (ornek) {
    kit.tercih = tercih;
  } else {
    tema::tercih_yaz(kit, veri, tercih);
  }
}

void Arayuz::tarama_baslat() {
  if (taraniyor) return;
  taraniyor = true;
  if (dis_.tara) {
    dis_.tara(postaci_, numara);
  } else {
    postaci_.gonder(Mesaj::YerelAg{});
  }
}

bool Arayuz::hesapla() const {
  return hesap && hesap->belge.kullanici.has_value();
}

void Arayuz::sifre_sor(std::string hedef_metni, std::optional<std::string> ad) {
  pencereler::SifreliBaglan s{std::move(hedef_metni), {}, std::move(ad), true, true, std::nullopt};
  // Where the password would go after the session: the book's open vault, else this
  // computer's store under the key store's key. Neither: the box says so now, rather
  // than the save failing after the session.
  if (!(defter_istemcisi && defter && defter->kasa.acik) && !sistem::veri_anahtari()) {
    s.kaydet = false;
    s.kaydedilemez = fmt::format("Şifre kaydedilemez: {}", anahtar_deposu_yok_metni);
  }
  pencere = std::move(s);
}

void Arayuz::hedefe_baglan(std::string metin, std::optional<std::string> ad) {
  HedefGirdisi g{metin,
                 std::move(ad),
                 numara,
                 takma_ad(),
                 defter ? &*defter : nullptr,
                 [](std::string_view h) { return defter::yerel_sifre(h); },
                 hesapla()};
  HedefKarari karar = hedefe_baglan_karari(g);
  std::visit(Ziyaret{
                 [&](HedefKarari::Yoksay&) {},
                 [&](HedefKarari::Hata& h) { hata_goster(std::move(h.metin)); },
                 [&](HedefKarari::Kayit& k) {
                   bildirimler.hata.reset();
                   kayda_baglan(k.id);
                 },
                 [&](HedefKarari::Baslat& b) {
                   bildirimler.hata.reset();
                   oturum_baslat(std::move(b.hedef), std::move(b.ad), std::move(b.sifre), b.sifresiz, std::nullopt,
                                 b.kayitli_sifre);
                 },
                 [&](HedefKarari::SifreSor& s) {
                   bildirimler.hata.reset();
                   sifre_sor(std::move(s.hedef), std::move(s.ad));
                 },
             },
             static_cast<HedefKarari::variant&>(karar));
}

void Arayuz::kayda_baglan(const std::string& id) {
  if (!defter) return;
  const auto it = std::find_if(defter->kayitlar.begin(), defter->kayitlar.end(),
                               [&](const defter::Kayit& k) { return k.id == id; });
  if (it == defter->kayitlar.end()) return;
  const defter::KayitIcerik k = it->icerik;
  if (k.tur != defter::Tur::Vard) {
    const bool rdp_mi = k.tur == defter::Tur::Rdp;
    auto r = rdp_mi ? eylem::rdp(k.adres, k.port, k.kullanici) : eylem::ssh(k.adres, k.port, k.kullanici);
    if (!r) {
      hata_goster(r.error().mesaj);
      return;
    }
    son_ekle({k.adres, k.ad, std::nullopt, unix_simdi(), k.tur});
    bilgi_goster(fmt::format("{} açılıyor: {}", rdp_mi ? "Uzak Masaüstü" : "SSH", k.ad));
    return;
  }
  // Already open in a viewer: that window comes to the front. A second connection
  // would only hear that someone is connected.
  if (const auto o = std::find_if(oturumlar.begin(), oturumlar.end(), [&](const Oturum& x) { return x.hedef == k.adres; });
      o != oturumlar.end()) {
    if (!dis_.one_getir || !dis_.one_getir(o->id)) bilgi_goster(fmt::format("{} zaten açılıyor", k.ad));
    return;
  }
  if (k.sifre && !k.sifre->empty()) {
    oturum_baslat(k.adres, k.ad, *k.sifre, false, std::nullopt, false);
  } else if (hesapla() && hesapla_olur(k.adres)) {
    oturum_baslat(k.adres, k.ad, {}, true, std::nullopt, false);
  } else {
    sifre_sor(k.adres, k.ad);
  }
}

void Arayuz::oturum_baslat(std::string hedef_metni, std::optional<std::string> ad, std::string sifre, bool sifresiz,
                           std::optional<std::string> kaydedilecek, bool kayitli_sifre) {
  const std::uint64_t id = ++oturum_sayaci;
  cekirdek::Sonuc<void> s = cekirdek::hata("bu sürümde yok");
  if (dis_.goruntuleyici) s = dis_.goruntuleyici(id, hedef_metni, sifre, postaci_);
  if (!s) {
    hata_goster(fmt::format("Görüntüleyici açılamadı: {}", s.error().mesaj));
    return;
  }
  oturumlar.push_back({std::move(hedef_metni), std::move(ad), std::move(kaydedilecek), id, sifresiz, kayitli_sifre});
}

void Arayuz::oturum_ac(std::string hedef_metni, std::optional<std::string> ad, std::string sifre, bool kaydet) {
  std::optional<std::string> kaydedilecek;
  if (kaydet) kaydedilecek = sifre;
  oturum_baslat(std::move(hedef_metni), std::move(ad), std::move(sifre), false, std::move(kaydedilecek), false);
}

void Arayuz::son_ekle(SonBaglanti s) {
  son_listeye_ekle(son_baglantilar, std::move(s));
  if (!ornek) (void)son_yaz(veri, son_baglantilar);
}

std::optional<std::string> Arayuz::takma_ad() const {
  if (!host || !host->takma_ad) return std::nullopt;
  std::lock_guard k(host->takma_ad->kilit);
  return host->takma_ad->ad;
}

void Arayuz::kes_istegi() {
  kes_sinyali->bildir_hepsi();
}

}  // namespace pelovard::arayuz
