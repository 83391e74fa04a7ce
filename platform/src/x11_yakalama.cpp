// The X11 display backend: monitor list and one capture thread per stream.
#include "platform/x11_yakalama.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>

#include "cekirdek/asama.hpp"
#include "cekirdek/girdi_ani.hpp"
#include "platform/kapma_temposu.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace platform::x11 {

namespace {

namespace mac = cekirdek::mac;

using cekirdek::karo::Dikdortgen;

// How far from the captured area the pointer may be and still show in it.
constexpr int imlec_payi = 64;
// Pictures whose changes are remembered: one handed back older than that is copied whole.
constexpr std::size_t azami_gecmis = 8;

// The 64-pixel cells the rectangles touch, as few rectangles: runs of cells in a
// row of cells, and runs equal in consecutive rows joined. Grabbing and copying
// whole cells costs little more and keeps the requests few however finely the
// damage is cut.
std::vector<Dikdortgen> karolara_yuvarla(const std::vector<Dikdortgen>& alanlar, std::uint32_t G, std::uint32_t Y) {
  constexpr std::uint32_t K = cekirdek::karo::KARO;
  const std::uint32_t C = (G + K - 1) / K, R = (Y + K - 1) / K;
  std::vector<std::uint8_t> h(std::size_t{C} * R, 0);
  for (const auto& a : alanlar) {
    if (a.x >= G || a.y >= Y || a.genislik == 0 || a.yukseklik == 0) continue;
    const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{a.x} + a.genislik, G);
    const std::uint32_t y1 = std::min<std::uint64_t>(std::uint64_t{a.y} + a.yukseklik, Y);
    for (std::uint32_t s = a.y / K; s * K < y1; ++s)
      for (std::uint32_t c = a.x / K; c * K < x1; ++c) h[std::size_t{s} * C + c] = 1;
  }
  std::vector<Dikdortgen> sonuc;
  std::vector<std::size_t> onceki, bu;  // indices in `sonuc` of the previous row's runs
  for (std::uint32_t s = 0; s < R; ++s) {
    bu.clear();
    for (std::uint32_t c = 0; c < C;) {
      if (!h[std::size_t{s} * C + c]) {
        ++c;
        continue;
      }
      const std::uint32_t b = c;
      while (c < C && h[std::size_t{s} * C + c]) ++c;
      const std::uint32_t x = b * K, w = std::min(G, c * K) - x, y = s * K, yh = std::min(Y, y + K) - y;
      bool birlesti = false;
      for (auto i : onceki) {
        auto& o = sonuc[i];
        if (o.x == x && o.genislik == w && o.y + o.yukseklik == y) {
          o.yukseklik += yh;
          bu.push_back(i);
          birlesti = true;
          break;
        }
      }
      if (!birlesti) {
        bu.push_back(sonuc.size());
        sonuc.push_back({x, y, w, yh});
      }
    }
    std::swap(onceki, bu);
  }
  return sonuc;
}

bool kesisir(const Monitor& m, int x, int y, int g, int h) {
  return x < m.x + static_cast<int>(m.genislik) && m.x < x + g && y < m.y + static_cast<int>(m.yukseklik) &&
         m.y < y + h;
}

// One running capture: a connection and a thread that grabs when the screen changed
// (XDamage), the pointer moved or changed shape, or a new viewer asked for the
// screen (`tazele`), at most once per interval, and puts the picture in the shared
// slot. Without XDamage it grabs every interval and delivers only pictures that
// differ from the previous one, or the one asked for.
class X11Akis final : public mac::Akis {
 public:
  static std::expected<std::unique_ptr<X11Akis>, std::string> yeni(Monitor alan, const mac::AkisAyari& ayar,
                                                                   std::shared_ptr<mac::Paylasim> hedef,
                                                                   std::shared_ptr<cekirdek::GirdiAni> ani) {
    auto b = ac();
    if (!b) return std::unexpected(b.error().mesaj);
    auto a = std::make_unique<X11Akis>();
    a->alan_ = alan;
    a->ayar_ = ayar;
    a->i420_ = ayar.i420;
    a->hedef_ = std::move(hedef);
    a->ani_ = std::move(ani);
    a->baglanti_ = std::move(*b);
    Display* d = a->baglanti_.get();
    auto k = Kapici::yeni(d, alan, ayar.genislik, ayar.yukseklik, ayar.imlec);
    if (!k) return std::unexpected(k.error().mesaj);
    a->kapici_ = std::move(*k);
    const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
    a->uyandir_fd_ = fd;
    // Built while the host waits for a viewer: the first picture then costs what
    // every later one does.
    a->kapici_->isit(a->hazir_);
    return a;
  }

  ~X11Akis() override {
    if (is_.joinable()) {
      dur_ = true;
      uyandir();
      is_.join();
    }
    if (baglanti_) {
      Display* d = baglanti_.get();
      if (hasar_ != 0) XDamageDestroy(d, hasar_);
      if (bolge_ != 0) XFixesDestroyRegion(d, bolge_);
      kapici_.reset();  // before its connection closes
      XSync(d, False);
    }
    if (uyandir_fd_ >= 0) close(uyandir_fd_);
  }

  // Damage and pointer changes are asked for only now: a stream built ahead of
  // its session hears of nothing until then.
  void baslat() {
    Display* d = baglanti_.get();
    int hata = 0;
    const Window kok = DefaultRootWindow(d);
    son_hata_al();  // only an error of the requests below counts
    if (XDamageQueryExtension(d, &hasar_olayi_, &hata)) {
      hasar_ = XDamageCreate(d, kok, XDamageReportNonEmpty);
      bolge_ = XFixesCreateRegion(d, nullptr, 0);
    }
    if (XFixesQueryExtension(d, &fixes_olayi_, &hata)) {
      XFixesSelectCursorInput(d, kok, XFixesDisplayCursorNotifyMask);
    }
    XSync(d, False);
    if (son_hata_al() != 0 && hasar_ != 0) {
      hasar_ = 0;  // damage refused: fall back to comparing pictures
      bolge_ = 0;
    }
    // The first picture is grabbed whole at once: a request before the start asks
    // for nothing more.
    tazele_ = false;
    is_ = std::thread([this] { dongu(); });
  }

  void tazele() override {
    tazele_ = true;
    uyandir();
  }

  void i420_iste(bool i420) override { i420_ = i420; }

 private:
  void dongu() {
    Display* d = baglanti_.get();
    const auto aralik = ayar_.en_kisa_aralik;
    std::chrono::steady_clock::time_point son{};
    bool kirli = true;  // the first picture goes out at once
    std::optional<cekirdek::Baytlar> onceki;
    while (!dur_) {
      olaylari_isle(kirli);
      if (tazele_.exchange(false)) {
        kirli = true;
        butun_ = true;
        onceki.reset();  // delivered even when it equals the last picture
      }
      const auto simdi = std::chrono::steady_clock::now();
      // X sends no event when the pointer moves: it is asked, but at most once an
      // interval however many damage events wake the loop.
      if (simdi >= son_imlec_ + aralik) {
        son_imlec_ = simdi;
        imleci_denetle(kirli);
      }
      // Input just applied: the next changes are grabbed as they come, not at the
      // interval's end, a few times per input; the pace itself stays where it was.
      if (const auto girdi = ani_ ? ani_->son() : cekirdek::Zaman{}; girdi != son_girdi_) {
        son_girdi_ = girdi;
        acele_kalan_ = azami_acele;
      }
      const bool girdi_taze = ani_ && ani_->taze(simdi);
      const bool girdi_yakin = ani_ && ani_->son() != cekirdek::Zaman{} && simdi - ani_->son() < girdi_yakinligi;
      const Kapma karar =
          kapma_karari({.simdi = simdi,
                        .son_tempo = son,
                        .son_kapma = son_kapma_,
                        .aralik = aralik,
                        .kirli = kirli,
                        .hasar_var = hasar_ != 0,
                        .kucuk = kirli && (sakin_ || girdi_yakin || girdi_taze) && erken_kalan_ > 0 && kucuk_mu(),
                        .sakin = sakin_,
                        .girdi_yakin = girdi_yakin,
                        .girdi_taze = girdi_taze,
                        .hasar_girdiden_sonra = son_hasar_ > son_girdi_,
                        .erken_kalan = erken_kalan_,
                        .acele_kalan = acele_kalan_});
      if (karar != Kapma::bekle) {
        kirli = false;
        son_kapma_ = simdi;
        if (karar == Kapma::tempoda) {
          son = simdi;
          erken_kalan_ = azami_erken;
        } else if (karar == Kapma::erken) {
          --erken_kalan_;
          cekirdek::asama::damga("erken");
        } else {
          --acele_kalan_;
          cekirdek::asama::damga("acele");
        }
        // A picture out of pace is worth the capture thread's waking up for.
        const bool haber = karar != Kapma::tempoda;
        const bool i420 = i420_;
        if (i420) {
          // The encoder takes whole pictures: damage only says when to grab, and the
          // next BGRA picture is grabbed whole.
          bekleyen_.clear();
          butun_ = true;
        } else if (hasar_ != 0) {
          teslim_et(std::exchange(butun_, false), haber);
          continue;
        }
        if (auto e = i420 ? kapici_->kap_i420() : kapici_->kap()) {
          if (hasar_ == 0) {
            const auto& icerik = e->veri.empty() ? e->i420 : e->veri;
            if (onceki && *onceki == icerik) continue;
            onceki = icerik;
          }
          cekirdek::asama::damga("yakalandi");
          hedef_->koy(std::move(*e));
          if (haber && ani_) ani_->resim_hazir();
        }
        continue;
      }
      if (XPending(d) > 0) continue;
      auto bekle = std::chrono::duration_cast<std::chrono::milliseconds>(aralik) + std::chrono::milliseconds(1);
      if (kirli || hasar_ == 0) {
        bekle = std::chrono::ceil<std::chrono::milliseconds>(son + aralik - simdi);
        // A grab out of pace held back only by the least gap between grabs.
        if (kirli && simdi < son_kapma_ + en_kisa_ara) {
          bekle = std::min(bekle, std::chrono::ceil<std::chrono::milliseconds>(son_kapma_ + en_kisa_ara - simdi));
        }
      }
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {uyandir_fd_, POLLIN, 0}};
      poll(p, 2, static_cast<int>(std::max<std::int64_t>(bekle.count(), 0)));
      if (p[1].revents & POLLIN) {
        std::uint64_t n = 0;
        [[maybe_unused]] auto r = read(uyandir_fd_, &n, sizeof n);
      }
    }
  }

  // Whether all there is to grab is damage of a few tiles. I420 pictures are grabbed
  // whole whatever changed, so a small change is grabbed out of pace all the same.
  bool kucuk_mu() const {
    if ((butun_ && !i420_) || bekleyen_.empty() || bekleyen_.size() > 4 * kucuk_degisim_karo) return false;
    std::uint64_t karo = 0;
    for (const auto& r : karolara_yuvarla(bekleyen_, ayar_.genislik, ayar_.yukseklik)) {
      karo += std::uint64_t{(r.genislik + cekirdek::karo::KARO - 1) / cekirdek::karo::KARO} *
              ((r.yukseklik + cekirdek::karo::KARO - 1) / cekirdek::karo::KARO);
    }
    return karo <= kucuk_degisim_karo;
  }

  void uyandir() {
    const std::uint64_t bir = 1;
    [[maybe_unused]] auto n = write(uyandir_fd_, &bir, sizeof bir);
  }

  void olaylari_isle(bool& kirli) {
    Display* d = baglanti_.get();
    bool hasar_geldi = false;
    while (XPending(d) > 0) {
      XEvent o;
      XNextEvent(d, &o);
      if (hasar_ != 0 && o.type == hasar_olayi_ + XDamageNotify) {
        const auto t = std::chrono::steady_clock::now();
        // A change counts as isolated by the quiet before its first damage.
        if (!hasar_geldi && bekleyen_.empty()) sakin_ = t - son_hasar_ >= sakin_araligi;
        hasar_geldi = true;
        son_hasar_ = t;
      } else if (o.type == fixes_olayi_ + XFixesCursorNotify && ayar_.imlec) {
        kirli = true;
      }
    }
    if (!hasar_geldi) return;
    // Taking the damage re-arms the notification; only changes on our monitor
    // count, and are kept, in picture coordinates, for the next grab.
    XDamageSubtract(d, hasar_, None, bolge_);
    int n = 0;
    XRectangle* r = XFixesFetchRegion(d, bolge_, &n);
    for (int i = 0; i < n; ++i) {
      if (!kesisir(alan_, r[i].x, r[i].y, r[i].width, r[i].height)) continue;
      kirli = true;
      const long x0 = std::max<long>(r[i].x - alan_.x, 0), y0 = std::max<long>(r[i].y - alan_.y, 0);
      const long x1 = std::min<long>(long{r[i].x} + r[i].width - alan_.x, ayar_.genislik);
      const long y1 = std::min<long>(long{r[i].y} + r[i].height - alan_.y, ayar_.yukseklik);
      if (x1 > x0 && y1 > y0) {
        bekleyen_.push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                             static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)});
      }
    }
    if (r != nullptr) XFree(r);
  }

  // Fills a picture handed back by the taker (or a new one) straight from the
  // screen: only what changed since that picture was delivered is grabbed, which
  // for the one delivered last is just the new damage and the pointer's old and
  // new places. `butun` grabs and delivers the whole picture as changed everywhere.
  void teslim_et(bool butun, bool haber) {
    const std::uint32_t G = ayar_.genislik, Y = ayar_.yukseklik;
    const Dikdortgen hepsi{0, 0, G, Y};
    cekirdek::yakalama::Ekran e;
    if (auto g = hedef_->geri_al()) {
      e = std::move(*g);
    } else if (!hazir_.veri.empty()) {
      e = std::exchange(hazir_, {});
    }
    std::optional<std::uint64_t> e_surumu;
    for (const auto& [bellek, s] : verilen_) {
      if (bellek == e.veri.data() && !e.veri.empty()) e_surumu = s;
    }
    const bool boyu_uygun = e.genislik == G && e.yukseklik == Y && e.veri.size() == std::size_t{G} * Y * 4;
    butun = butun || !boyu_uygun || !e_surumu || surum_ - *e_surumu > gecmis_.size();
    if (butun) e.genislik = 0;  // grabbed whole

    // What differs from the previous picture: the damage and where the pointer was and is.
    const auto imlec = kapici_->imleci_al();
    std::vector<Dikdortgen> degisen = std::move(bekleyen_);
    bekleyen_.clear();
    if (son_imlec_alani_) degisen.push_back(*son_imlec_alani_);
    if (imlec) degisen.push_back(*imlec);
    degisen = butun ? std::vector{hepsi} : karolara_yuvarla(degisen, G, Y);
    std::vector<Dikdortgen> alanlar = degisen;
    if (!butun) {
      for (std::size_t i = gecmis_.size() - (surum_ - *e_surumu); i < gecmis_.size(); ++i) {
        alanlar.insert(alanlar.end(), gecmis_[i].begin(), gecmis_[i].end());
      }
      alanlar = karolara_yuvarla(alanlar, G, Y);
    }
    if (!kapici_->alanlari_kap(e, alanlar)) {
      butun_ = true;  // partly grabbed: the next picture is taken whole
      std::erase_if(verilen_, [&](const auto& v) { return v.first == e.veri.data(); });
      return;
    }
    son_imlec_alani_ = imlec;
    ++surum_;
    gecmis_.push_back(degisen);
    if (gecmis_.size() > azami_gecmis) gecmis_.pop_front();

    kapici_->imleci_ciz(e);
    if (butun) {
      e.degisen.reset();
    } else {
      e.degisen = std::move(degisen);
    }
    std::erase_if(verilen_, [&](const auto& v) { return v.first == e.veri.data(); });
    verilen_.emplace_back(e.veri.data(), surum_);
    if (verilen_.size() > azami_gecmis) verilen_.erase(verilen_.begin());
    cekirdek::asama::damga("yakalandi");
    hedef_->koy(std::move(e));
    if (haber && ani_) ani_->resim_hazir();
  }

  void imleci_denetle(bool& kirli) {
    if (!ayar_.imlec) return;
    const auto i = imlec(baglanti_.get());
    if (!i || (i->x == imlec_x_ && i->y == imlec_y_)) return;
    const Monitor genis{alan_.x - imlec_payi, alan_.y - imlec_payi, alan_.genislik + 2 * imlec_payi,
                        alan_.yukseklik + 2 * imlec_payi, false};
    if (kesisir(genis, i->x, i->y, 1, 1) || kesisir(genis, imlec_x_, imlec_y_, 1, 1)) kirli = true;
    imlec_x_ = i->x;
    imlec_y_ = i->y;
  }

  Monitor alan_;
  mac::AkisAyari ayar_;
  // With damage: the damage not grabbed yet; where the pointer was drawn in the
  // last picture.
  bool butun_ = false;  // the next picture is grabbed and delivered whole
  std::vector<Dikdortgen> bekleyen_;
  // Grabs out of pace: the input last seen and the grabs it has left, the grabs left
  // for small changes, when the last grab was, when damage last came and whether
  // the damage not grabbed yet came after a quiet spell.
  std::chrono::steady_clock::time_point son_girdi_{}, son_kapma_{}, son_hasar_{};
  std::shared_ptr<cekirdek::GirdiAni> ani_;
  int acele_kalan_ = 0;
  int erken_kalan_ = 0;
  bool sakin_ = false;
  std::optional<Dikdortgen> son_imlec_alani_;
  // Pictures delivered so far, what each changed (the newest last), and the
  // memory of the recent ones with their numbers, to recognise one handed back.
  std::uint64_t surum_ = 0;
  std::deque<std::vector<Dikdortgen>> gecmis_;
  std::vector<std::pair<const std::uint8_t*, std::uint64_t>> verilen_;
  std::shared_ptr<mac::Paylasim> hedef_;
  // Memory made ready for the first picture (`Kapici::isit`).
  cekirdek::yakalama::Ekran hazir_;
  Baglanti baglanti_;
  std::unique_ptr<Kapici> kapici_;
  int uyandir_fd_ = -1;
  int hasar_olayi_ = 0;
  int fixes_olayi_ = -1000;
  Damage hasar_ = 0;
  XserverRegion bolge_ = 0;
  int imlec_x_ = -1;
  int imlec_y_ = -1;
  std::chrono::steady_clock::time_point son_imlec_{};  // of the last pointer query
  std::atomic<bool> dur_{false};
  std::atomic<bool> tazele_{false};
  std::atomic<bool> i420_{false};
  std::thread is_;
};

}  // namespace

X11EkranArkasi::X11EkranArkasi(std::shared_ptr<cekirdek::GirdiAni> girdi_ani) : girdi_ani_(std::move(girdi_ani)) {}
X11EkranArkasi::~X11EkranArkasi() = default;

cekirdek::Sonuc<void> X11EkranArkasi::baglan() {
  if (baglanti_) return {};
  auto b = ac();
  if (!b) {
    son_hata_ = ekran_yok_metni(b.error().mesaj);
    return cekirdek::hata("{}", son_hata_);
  }
  baglanti_ = std::move(*b);
  Display* d = baglanti_.get();
  int olay = 0, hata = 0;
  if (XRRQueryExtension(d, &olay, &hata)) {
    XRRSelectInput(d, DefaultRootWindow(d),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  bakilan_ = monitorler(d);
  son_bakis_ = std::chrono::steady_clock::now();
  return {};
}

std::string X11EkranArkasi::izin_yok_metni() {
  return son_hata_.empty() ? ekran_yok_metni("DISPLAY tanımlı değil") : son_hata_;
}

bool X11EkranArkasi::izin_var() {
  return baglan().has_value();
}

std::uint32_t X11EkranArkasi::duzen_surumu() {
  if (!baglanti_) return surum_;
  Display* d = baglanti_.get();
  bool olay = false;
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
    XRRUpdateConfiguration(&e);
    olay = true;
  }
  const auto simdi = std::chrono::steady_clock::now();
  if (!olay && simdi - son_bakis_ < std::chrono::seconds(1)) return surum_;
  son_bakis_ = simdi;
  auto yeni = monitorler(d);
  const auto ayni = [](const Monitor& a, const Monitor& b) {
    return a.x == b.x && a.y == b.y && a.genislik == b.genislik && a.yukseklik == b.yukseklik && a.ana == b.ana;
  };
  if (!std::equal(yeni.begin(), yeni.end(), bakilan_.begin(), bakilan_.end(), ayni)) {
    bakilan_ = std::move(yeni);
    ++surum_;
  }
  return surum_;
}

void X11EkranArkasi::icerik_al(std::function<void(mac::IcerikSonucu)> tamam) {
  if (auto b = baglan(); !b) return tamam(std::unexpected(b.error().mesaj));
  monitorler_ = monitorler(baglanti_.get());
  Monitor ana;
  for (const auto& m : monitorler_) {
    if (m.ana) ana = m;
  }
  std::vector<mac::ArkaEkran> liste;
  for (std::size_t i = 0; i < monitorler_.size(); ++i) {
    const auto& m = monitorler_[i];
    // Points are pixels on X; the global space starts at the main monitor's corner.
    liste.push_back({i, static_cast<double>(m.x - ana.x), static_cast<double>(m.y - ana.y),
                     static_cast<double>(m.genislik), static_cast<double>(m.yukseklik), m.ana, m.genislik,
                     m.yukseklik});
  }
  tamam(std::move(liste));
}

std::expected<std::unique_ptr<mac::Akis>, std::string> X11EkranArkasi::akis_olustur(
    const mac::AkisAyari& ayar, std::shared_ptr<mac::Paylasim> hedef) {
  if (ayar.ekran.kimlik >= monitorler_.size()) return std::unexpected("ekran artık yok");
  auto a = X11Akis::yeni(monitorler_[ayar.ekran.kimlik], ayar, std::move(hedef), girdi_ani_);
  if (!a) return std::unexpected(a.error());
  return std::unique_ptr<mac::Akis>(std::move(*a));
}

void X11EkranArkasi::baslat(mac::Akis& akis, std::function<void(std::optional<std::string>)> tamam) {
  static_cast<X11Akis&>(akis).baslat();
  tamam(std::nullopt);
}

std::unique_ptr<cekirdek::yakalama::Yakalayici> yakalayici(std::shared_ptr<cekirdek::GirdiAni> girdi_ani) {
  return std::make_unique<mac::GecikmeliMacYakalayici>(std::make_shared<X11EkranArkasi>(std::move(girdi_ani)));
}

}  // namespace platform::x11
