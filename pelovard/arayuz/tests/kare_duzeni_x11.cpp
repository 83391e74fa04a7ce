// The frame schedule of the real main window on a private Xvfb, driven with xdotool as a
// person would, the presses short (a press and its release in one xdotool call, shorter
// than a frame). The scene draws only the frames the window asks for itself, and the
// periodic refresh is set to an hour: whatever a test waits for must come from a frame
// that the change itself asked for. Nothing here reads the window through a call that
// would wake it; the waits are generous bounds, not speed figures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ana_pencere_duzenegi.hpp"
#include "arayuz/durum/arayuz.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"

// Last: its macros (None, Status) stay out of the headers above.
#include <X11/Xlib.h>

using namespace pelovard::arayuz;
using pelovard::defter::Defter;
using pelovard::defter::Kayit;
using pelovard::defter::Tur;
using namespace std::chrono_literals;

namespace {

constexpr auto sinir = std::chrono::seconds(8);

Defter defter() {
  Defter d;
  d.kasa = {true, true, true};
  d.gruplar = {{"g1", "Ankara Merkez", 0, std::nullopt}};
  Kayit k;
  k.id = "k1";
  k.icerik.ad = "KDK-KASA-01";
  k.icerik.adres = "123456789";
  k.icerik.tur = Tur::Vard;
  k.grup_id = "g1";
  Kayit k2 = k;
  k2.id = "k2";
  k2.icerik.ad = "KDK-KASA-02";
  k2.icerik.adres = "123456780";
  d.kayitlar = {k, k2};
  return d;
}

class KareDuzeniX11 : public pelovard::arayuz::test::AnaPencereX11 {
 protected:
  // The window with its state as a person finds it: not signed in, or with a book.
  void ac(bool defterli) {
    sahne_.surekli_cizim(false);
    Dis dis = sessiz_dis();
    dis.goruntuleyici = [this](std::uint64_t, const std::string&, const std::string&, Postaci) -> cekirdek::Sonuc<void> {
      ++baglantilar_;
      return {};
    };
    ASSERT_TRUE(pencereyi_ac(
        [defterli](Arayuz& a) {
          if (!defterli) return;
          a.hesap.emplace();
          a.defter = defter();
        },
        std::move(dis)));
    // The start-up frames (expose, focus, fonts) die down before a test acts.
    sahne_.kareler_bekle(4);
    yatis();
  }

  // Until the window has drawn no frame for a while (read without waking it).
  void yatis() {
    auto n = sahne_.kare_sayisi();
    auto degisti = std::chrono::steady_clock::now();
    const auto son = degisti + 20s;
    while (std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(30ms);
      const auto m = sahne_.kare_sayisi();
      if (m != n) {
        n = m;
        degisti = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - degisti > 400ms) {
        return;
      }
    }
  }

  // A click at a point: press and release in one xdotool call.
  void tikla(ImVec2 p) {
    ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "--window", sahne_.kimlik(), std::to_string(static_cast<int>(p.x)),
                                std::to_string(static_cast<int>(p.y)), "click", "1"})
                  .durum,
              0);
  }
  void tikla(std::string_view metin, float dx = 4, float dy = 5) {
    const auto y = sahne_.yer(metin);
    ASSERT_TRUE(y) << "çizilmedi: " << metin;
    tikla({y->x + dx, y->y + dy});
  }
  // Keys tapped (each press and release in one call) and text typed 1 ms apart.
  static void tus(const std::string& ad) { ASSERT_EQ(destek::calistir({"xdotool", "key", ad}).durum, 0); }
  static void yaz(const std::string& metin) {
    ASSERT_EQ(destek::calistir({"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", "1", metin}).durum, 0);
  }

  std::atomic<int> baglantilar_{0};  // viewer children the window started
};

}  // namespace

// A dialog opened by a click is shown by the frame after the one that measured it, and
// Escape (a short tap) closes it; three times over.
TEST_F(KareDuzeniX11, TiklaAcilanPencereKendiKaresiyleGorunur) {
  ac(false);
  for (int i = 0; i < 3; ++i) {
    tikla("Giriş yap");
    EXPECT_TRUE(sahne_.yer("E-posta", sinir)) << "giriş penceresi görünmedi, deneme " << i;
    tus("Escape");
    EXPECT_TRUE(sahne_.yok_bekle("E-posta", sinir)) << "giriş penceresi kapanmadı, deneme " << i;
    yatis();
  }
}

// The connect-with-password dialog opened from the target box has the keyboard focus:
// what is typed at once goes into its field, every time.
TEST_F(KareDuzeniX11, SifreAlaniOdagiIlkKaredenAlir) {
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  for (int i = 0; i < 4; ++i) {
    // The box empties itself when it connects: the number is typed each time.
    yatis();
    tikla({kutu->x + 20, kutu->y + 8});
    yaz("123 456 789");
    ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "123 456 789"; }, sinir)) << "hedef yazılamadı";
    tus("Return");
    ASSERT_TRUE(sahne_.yer("Karşı ekrandaki şifreyi ya da kalıcı şifreyi yazın", sinir)) << "deneme " << i;
    const std::string sifre = "gizli" + std::to_string(i);
    yaz(sifre);
    EXPECT_TRUE(sahne_.bekle(
        [&](Arayuz& a) {
          const auto* s = a.pencere ? std::get_if<pencereler::Pencere::SifreliBaglan>(&*a.pencere) : nullptr;
          return s && s->sifre == sifre;
        },
        sinir))
        << "şifre alanı odakta değildi, deneme " << i;
    tus("Escape");
    ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return !a.pencere; }, sinir));
  }
}

// Ctrl+K and Ctrl+F switch the view and move the focus: what is typed next lands in
// the target box and in the book's search field; the shortcut's letter lands nowhere.
TEST_F(KareDuzeniX11, KisayollarOdagiTasir) {
  ac(true);
  struct Durum {
    const char* kisayol;
    const char* yazi;
    bool defterde;
  };
  for (const Durum d : {Durum{"ctrl+k", "42", false}, Durum{"ctrl+f", "kasa", true}}) {
    tikla("Geçmiş");
    ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return std::holds_alternative<Gorunum::Gecmis>(a.gorunum); }, sinir));
    yatis();
    tus(d.kisayol);
    yaz(d.yazi);
    EXPECT_TRUE(sahne_.bekle(
        [&](Arayuz& a) {
          const std::string& metin = d.defterde ? a.arama : a.hedef;
          return a.gorunum.defter_mi() == d.defterde && metin == d.yazi;
        },
        sinir))
        << d.kisayol << ": yazılan alana gitmedi: " << sahne_.gui([](Arayuz& a) {
             return std::to_string(a.gorunum.index()) + " hedef=" + a.hedef + " arama=" + a.arama +
                    " etkin=" + std::to_string(ImGui::GetActiveID());
           });
    sahne_.gui([](Arayuz& a) {
      EXPECT_TRUE(a.hedef.find('k') == std::string::npos && a.arama.find('f') == std::string::npos);
      a.hedef.clear();
      a.arama.clear();
    });
  }
}

// "Kopyalandı" in the detail panel goes away on its own after its time.
TEST_F(KareDuzeniX11, KopyalandiKendiligindenGider) {
  ac(true);
  tikla("Adres defteri");
  tikla("KDK-KASA-01");
  tikla("Adresi kopyala");
  ASSERT_TRUE(sahne_.yer("Kopyalandı", sinir)) << "kopyalama görünmedi";
  EXPECT_TRUE(sahne_.yok_bekle("Kopyalandı", sinir)) << "\"Kopyalandı\" kaldı";
}

// Arrow taps shorter than a frame each move the suggestion highlight.
TEST_F(KareDuzeniX11, KisaTuslarKaybolmaz) {
  ac(true);
  sahne_.gui([](Arayuz& a) {
    for (int i = 0; i < 6; ++i) {
      a.son_baglantilar.push_back(
          {"12345678" + std::to_string(i), "Kasa " + std::to_string(i), std::nullopt, unix_simdi() - 60, Tur::Vard});
    }
  });
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  tikla({kutu->x + 20, kutu->y + 8});
  yaz("Kasa");
  ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.oneri_acik && a.hedef == "Kasa"; }, sinir));
  for (std::size_t i = 1; i <= 3; ++i) {
    tus("Down");
    EXPECT_TRUE(sahne_.bekle([i](Arayuz& a) { return a.oneri_secili == i; }, sinir)) << "tık " << i << " kayboldu";
  }
}

// The Enter that unlocks the book is the unlock field's: the list that the open book
// shows while the key is still down (a slow unlock, a held key) connects to no row.
TEST_F(KareDuzeniX11, KilidiAcanEnterBaglanmaz) {
  ac(true);
  sahne_.gui([](Arayuz& a) { a.defter->kasa.acik = false; });
  tikla("Adres defteri");
  ASSERT_TRUE(sahne_.yer("Adres defteri kilitli", sinir));
  // The field ends just left of its "Aç" button.
  tikla("Aç", -60, 6);
  yaz("kasa-parolasi");
  ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.kasa_sifresi == "kasa-parolasi"; }, sinir)) << "şifre yazılamadı";
  ASSERT_EQ(destek::calistir({"xdotool", "keydown", "Return"}).durum, 0);
  // The field gave up the focus on the press: the unlock was asked for.
  ASSERT_TRUE(sahne_.bekle([](Arayuz&) { return ImGui::GetActiveID() == 0; }, sinir));
  // The book opens while the key is down, and stays down past the repeat delay.
  sahne_.gui([](Arayuz& a) { a.defter->kasa.acik = true; });
  ASSERT_TRUE(sahne_.yer("KDK-KASA-01", sinir)) << "liste görünmedi";
  const auto bas = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - bas < 700ms) sahne_.kareler_bekle(1);
  ASSERT_EQ(destek::calistir({"xdotool", "keyup", "Return"}).durum, 0);
  sahne_.kareler_bekle(4);
  EXPECT_TRUE(sahne_.gui([](Arayuz& a) { return !a.pencere && a.oturumlar.empty(); }))
      << "kilidi açan Enter bir bağlantı başlattı";
  EXPECT_EQ(baglantilar_.load(), 0);
  // A new press on the list is the person's choice: it connects (asks the password).
  tus("Return");
  EXPECT_TRUE(sahne_.bekle(
      [](Arayuz& a) { return a.pencere && std::holds_alternative<pencereler::Pencere::SifreliBaglan>(*a.pencere); },
      sinir))
      << "listede Enter bağlanmadı";
}

// What is typed right after the click that opens the password dialog goes into its
// field, the first letter included; four times over, each click and the text in one
// xdotool call (faster than any hand).
TEST_F(KareDuzeniX11, TiklaAcilanPencereIlkHarfiAlir) {
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  for (int i = 0; i < 4; ++i) {
    yatis();
    tikla({kutu->x + 20, kutu->y + 8});
    yaz("123 456 789");
    ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "123 456 789"; }, sinir)) << "hedef yazılamadı";
    const auto dugme = sahne_.yer("↵ Bağlan");
    ASSERT_TRUE(dugme);
    const std::string sifre = "Xgizli" + std::to_string(i);
    ASSERT_EQ(destek::calistir({"env", "LC_ALL=C.UTF-8", "xdotool", "mousemove", "--window", sahne_.kimlik(),
                                std::to_string(static_cast<int>(dugme->x + 8)),
                                std::to_string(static_cast<int>(dugme->y + 5)), "click", "1", "type", "--delay", "1",
                                sifre})
                  .durum,
              0);
    EXPECT_TRUE(sahne_.bekle(
        [&](Arayuz& a) {
          const auto* s = a.pencere ? std::get_if<pencereler::Pencere::SifreliBaglan>(&*a.pencere) : nullptr;
          return s && s->sifre == sifre;
        },
        sinir))
        << "deneme " << i << ": " << sahne_.gui([](Arayuz& a) {
             const auto* s = a.pencere ? std::get_if<pencereler::Pencere::SifreliBaglan>(&*a.pencere) : nullptr;
             return s ? s->sifre : std::string("(pencere yok)");
           });
    tus("Escape");
    ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return !a.pencere; }, sinir));
  }
}

// Two lines pasted into the target box (Ctrl+V) arrive as two words, not glued.
TEST_F(KareDuzeniX11, YapistirilanSatirSonuBoslukOlur) {
  if (!destek::program_var("xclip")) GTEST_SKIP() << "xclip yok";
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  // xclip stays in the background as the selection's owner until the selection is taken.
  ASSERT_EQ(destek::calistir({"sh", "-c", "printf 'Kasa\\r\\nŞişli' | xclip -selection clipboard >/dev/null 2>&1 &"}).durum,
            0);
  // Until xclip owns the selection.
  bool sahipli = false;
  for (int i = 0; i < 100 && !sahipli; ++i) {
    sahipli = destek::calistir({"xclip", "-o", "-selection", "clipboard"}).cikti == "Kasa\r\nŞişli";
    if (!sahipli) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(sahipli);
  tikla({kutu->x + 20, kutu->y + 8});
  tus("ctrl+v");
  EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "Kasa Şişli"; }, sinir))
      << sahne_.gui([](Arayuz& a) { return a.hedef; });
}


// Letters outside the keyboard layout (here "us"), typed as auto-type tools type them (a
// spare key bound to each letter for its press, undone after it), arrive as typed, capitals
// of Latin-1 letters too (the server files "Ö" bound alone as "ö"), at xdotool's own pace
// (12 ms a key) and at 1 ms a key, twice over each.
TEST_F(KareDuzeniX11, DuzenDisiHarflerYazilir) {
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  const std::string metin = "Şükrü.Kasa.Şifresi.2026 ÖÇÜ öçü ğĞıİŞ Ý×é";
  tikla({kutu->x + 20, kutu->y + 8});
  for (const char* aralik : {"12", "1"}) {
    for (int i = 0; i < 2; ++i) {
      yatis();
      tus("ctrl+a");
      tus("BackSpace");
      ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef.empty(); }, sinir));
      ASSERT_EQ(destek::calistir({"env", "LC_ALL=C.UTF-8", "xdotool", "type", "--delay", aralik, metin}).durum, 0);
      EXPECT_TRUE(sahne_.bekle([&](Arayuz& a) { return a.hedef == metin; }, sinir))
          << aralik << " ms, deneme " << i << ": " << sahne_.gui([](Arayuz& a) { return a.hedef; });
    }
  }
}

// An emoji cannot live in the toolkit's fields (it would become "�"): typed, it is left
// out; in pasted text, the text is not pasted. Each time the notice says so, and what
// the field held stays as it was.
TEST_F(KareDuzeniX11, EmojiAlanaGirmezSoylenir) {
  if (!destek::program_var("xclip")) GTEST_SKIP() << "xclip yok";
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  tikla({kutu->x + 20, kutu->y + 8});
  yaz("Kasa😀Şube");
  EXPECT_TRUE(sahne_.bekle(
      [](Arayuz& a) { return a.hedef == "KasaŞube" && a.bildirimler.bilgi && a.bildirimler.bilgi->first == emoji_metni; },
      sinir))
      << sahne_.gui([](Arayuz& a) { return a.hedef; });
  EXPECT_TRUE(sahne_.yer(emoji_metni, sinir)) << "the notice was not drawn";
  sahne_.gui([](Arayuz& a) {
    a.bildirimler.bilgi.reset();
    return 0;
  });

  ASSERT_EQ(destek::calistir({"sh", "-c", "printf 'Şişli 👍 Kasa' | xclip -selection clipboard >/dev/null 2>&1 &"}).durum,
            0);
  bool sahipli = false;
  for (int i = 0; i < 100 && !sahipli; ++i) {
    sahipli = destek::calistir({"xclip", "-o", "-selection", "clipboard"}).cikti == "Şişli 👍 Kasa";
    if (!sahipli) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(sahipli);
  tus("ctrl+v");
  EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return a.bildirimler.bilgi && a.bildirimler.bilgi->first == emoji_metni; },
                           sinir));
  // Typed after the refused paste: only what was typed joins what the field held.
  yaz("2");
  EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "KasaŞube2"; }, sinir))
      << sahne_.gui([](Arayuz& a) { return a.hedef; });
}

// Without a window manager nobody moves the keyboard focus: once another client's window
// took it and went (a browser of a sign-in, a viewer window), the focus is on nothing and
// typing reaches no window. A click in the window takes it back.
TEST_F(KareDuzeniX11, OdakHicbirYereDusunceTiklamaGeriAlir) {
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  tikla({kutu->x + 20, kutu->y + 8});
  yaz("Kasa");
  ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "Kasa"; }, sinir));

  Display* d = XOpenDisplay(x_->ad().c_str());
  ASSERT_NE(d, nullptr);
  const Window baska = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  XMapWindow(d, baska);
  XSync(d, False);
  XSetInputFocus(d, baska, RevertToNone, CurrentTime);
  XDestroyWindow(d, baska);
  XSync(d, False);
  Window odak = 1;
  int geri = 0;
  XGetInputFocus(d, &odak, &geri);
  EXPECT_EQ(odak, static_cast<Window>(None));

  // Typed once the window has handled the click (keys sent before it reach nothing).
  tikla({kutu->x + 60, kutu->y + 8});
  const auto pencere = static_cast<Window>(std::stoul(sahne_.kimlik()));
  const auto son = std::chrono::steady_clock::now() + sinir;
  while (odak != pencere && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(20ms);
    XGetInputFocus(d, &odak, &geri);
  }
  XCloseDisplay(d);
  ASSERT_EQ(odak, pencere) << "the click did not take the focus back";
  yaz("Şube");
  EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "KasaŞube"; }, sinir))
      << sahne_.gui([](Arayuz& a) { return a.hedef; });
}

// The pointer that leaves the window takes the hover and its tooltip with it, and the
// leaving itself brings the frame that shows it (the window draws only what it asks for).
TEST_F(KareDuzeniX11, IsaretciCikincaUzerindekiBirakilir) {
  ac(false);
  // The window has the keyboard focus (a click in its target box), as while a person works in it.
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  tikla({kutu->x + 20, kutu->y + 8});
  yatis();
  const auto giris = sahne_.yer("Giriş yap");
  ASSERT_TRUE(giris);
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "--window", sahne_.kimlik(),
                              std::to_string(static_cast<int>(giris->x + 6)), std::to_string(static_cast<int>(giris->y + 6))})
                .durum,
            0);
  using Ustunde = destek::PencereSahnesi::Ustunde;
  const auto bekle = [&](bool (*kosul)(Ustunde)) {
    const auto son = std::chrono::steady_clock::now() + sinir;
    while (std::chrono::steady_clock::now() < son) {
      if (kosul(sahne_.ustunde())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  };
  ASSERT_TRUE(bekle([](Ustunde u) { return u.oge != 0 && u.ipucu; })) << "\"Giriş yap\" üzerindeyken ipucu çıkmadı";
  // Out of the window: the screen's corner lies outside it.
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "3", "3"}).durum, 0);
  EXPECT_TRUE(bekle([](Ustunde u) { return u.oge == 0 && !u.ipucu; }))
      << "işaretçi çıktıktan sonra öğe üzerinde ve ipucu açık kaldı";
}

// A drag over the typed target, its press, moves and release faster than a frame (one
// xdotool call), selects what it went over: the next key replaces the selection.
TEST_F(KareDuzeniX11, TekKaredekiSuruklemeSecer) {
  ac(false);
  const auto kutu = sahne_.yer("Numara, takma ad (tovek@firma), IP ya da adres defterinde bir ad");
  ASSERT_TRUE(kutu);
  tikla({kutu->x + 20, kutu->y + 8});
  yaz("123 456 789");
  ASSERT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "123 456 789"; }, sinir)) << "hedef yazılamadı";
  yatis();
  const std::string y = std::to_string(static_cast<int>(kutu->y + 8));
  // From beyond the text's end to its start.
  ASSERT_EQ(destek::calistir({"xdotool", "mousemove", "--window", sahne_.kimlik(),
                              std::to_string(static_cast<int>(kutu->x + 200)), y, "mousedown", "1", "mousemove",
                              "--window", sahne_.kimlik(), std::to_string(static_cast<int>(kutu->x + 1)), y, "mouseup",
                              "1"})
                .durum,
            0);
  yatis();
  yaz("7");
  EXPECT_TRUE(sahne_.bekle([](Arayuz& a) { return a.hedef == "7"; }, sinir))
      << "sürükleme seçmedi: " << sahne_.gui([](Arayuz& a) { return a.hedef; });
}

// A row's menu closed in any of a person's ways, and at once (the same xdotool call) a
// right click on another row: that row's menu opens. The right click itself is one of
// the ways: it closes the open menu and opens the new one.
TEST_F(KareDuzeniX11, MenuKapanincaSagTikKaybolmaz) {
  ac(true);
  tikla("Adres defteri");
  ASSERT_TRUE(sahne_.yer("KDK-KASA-02", sinir));
  yatis();
  // The rows' names in the list (the detail panel beside it shows the selected one's too).
  const auto satirda = [&](const char* ad) -> std::optional<ImVec2> {
    for (const ImVec2 y : sahne_.yerler(ad)) {
      if (y.x < 700) return y;
    }
    return std::nullopt;
  };
  const auto a = satirda("KDK-KASA-01"), b = satirda("KDK-KASA-02");
  ASSERT_TRUE(a && b);
  const std::string id = sahne_.kimlik();
  const auto sayi = [](float v) { return std::to_string(static_cast<int>(v)); };
  // The row's menu, opened on the first row.
  const auto menu_ac = [&] {
    tikla({a->x + 10, a->y + 6});
    ASSERT_EQ(destek::calistir({"xdotool", "click", "3"}).durum, 0);
    ASSERT_TRUE(sahne_.bekle([](Arayuz&) { return !GImGui->OpenPopupStack.empty(); }, sinir));
    yatis();
  };
  // Where a menu item lies: the pointer runs down the menu until the item is under it.
  const auto oge_yeri = [&](const char* etiket) -> std::optional<ImVec2> {
    const auto menu = sahne_.gui([e = std::string(etiket)](Arayuz&) -> std::optional<std::pair<ImRect, ImGuiID>> {
      const ImGuiContext& g = *GImGui;
      if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window) return std::nullopt;
      const ImGuiWindow* w = g.OpenPopupStack.back().Window;
      return std::pair{w->Rect(), ImHashStr("", 0, ImHashStr(e.data(), e.size(), w->ID))};
    });
    if (!menu) return std::nullopt;
    for (float y = menu->first.Min.y + 3; y < menu->first.Max.y; y += 4) {
      const ImVec2 n{menu->first.Min.x + 24, y};
      if (destek::calistir({"xdotool", "mousemove", "--window", id, sayi(n.x), sayi(n.y)}).durum != 0) return std::nullopt;
      sahne_.kareler_bekle(2);
      if (sahne_.gui([&](Arayuz&) { return GImGui->HoveredIdPreviousFrame == menu->second; })) return n;
    }
    return std::nullopt;
  };
  // Where the open menu was opened (the pointer's place then), read between two frames.
  const auto menu_yeri = [&] {
    return sahne_.gui([](Arayuz&) -> std::optional<ImVec2> {
      const ImGuiContext& g = *GImGui;
      if (g.OpenPopupStack.empty()) return std::nullopt;
      return g.OpenPopupStack.back().OpenMousePos;
    });
  };
  const ImVec2 bos{b->x + 300, b->y + 150};  // the list's empty space below its rows
  enum class Yol { SagTik, BosYer, Oge };
  for (const Yol yol : {Yol::SagTik, Yol::BosYer, Yol::Oge}) {
    const char* ne = yol == Yol::SagTik ? "başka satıra sağ tık" : yol == Yol::BosYer ? "boş yere tık" : "öğe seçimi";
    menu_ac();
    std::vector<std::string> komut{"xdotool"};
    if (yol != Yol::SagTik) {
      ImVec2 n = bos;
      if (yol == Yol::Oge) {
        const auto o = oge_yeri("Adresi kopyala");
        ASSERT_TRUE(o) << "menüde \"Adresi kopyala\" bulunamadı";
        n = *o;
      }
      komut.insert(komut.end(), {"mousemove", "--window", id, sayi(n.x), sayi(n.y), "click", "1"});
    }
    komut.insert(komut.end(), {"mousemove", "--window", id, sayi(b->x + 10), sayi(b->y + 6), "click", "3"});
    ASSERT_EQ(destek::calistir(komut).durum, 0);
    yatis();
    const auto m = menu_yeri();
    EXPECT_TRUE(m && std::abs(m->y - (b->y + 6)) < 3) << ne << ": ikinci satırın menüsü açılmadı";
    tikla(bos);
    ASSERT_TRUE(sahne_.bekle([](Arayuz&) { return GImGui->OpenPopupStack.empty(); }, sinir)) << ne;
    yatis();
  }
}
