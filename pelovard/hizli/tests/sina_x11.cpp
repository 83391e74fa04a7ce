// The quick-support window's own host (started here in this process, drawn by the
// headless harness) as a technician reaches it with `pelovard sina` over loopback: the
// request reaches the window through the approval forwarder, and the customer's answer
// decides whether the technician gets in.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "arayuz/kit/basliksiz.hpp"
#include "destek/arka_surec.hpp"
#include "destek/gecici_ev.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/pelovard_evi.hpp"
#include "destek/xvfb.hpp"
#include "hizli/pencere.hpp"

using namespace std::chrono_literals;
using namespace pelovard;

namespace {

const arayuz::CizilenYazi* bul(const arayuz::KareSonucu& s, std::string_view metin) {
  for (const auto& y : s.yazilar) {
    if (y.metin == metin) return &y;
  }
  return nullptr;
}

}  // namespace

TEST(HizliPencereSina, IstekPencereyeGelirYanitKarar) {
  destek::Xvfb x;  // the host applies input, so it needs a display (the picture is synthetic)
  ASSERT_TRUE(x.hazir());
  destek::GeciciEv ev;
  destek::Ortam ortam;
  ortam.koy("DISPLAY", x.ad())
      .koy("PELOVARD_YEREL_YOK", "1")
      .koy("PELOVARD_SUNUCU", "127.0.0.1:9")
      .koy("PELOVARD_SENTETIK", "1");
  arayuz::Basliksiz h(arayuz::Tercih::Acik, {420, 560});
  hizli::HizliBilgi b;
  b.kod = "K7M2P9QX";
  b.ad = "ACME";
  b.yalniz_firma = false;
  auto p = hizli::Pencere::yeni(h.kit(), b);
  ASSERT_TRUE(p) << p.error().mesaj;
  hizli::Pencere& w = **p;
  ASSERT_TRUE(w.host) << w.host_hatasi.value_or("");
  ASSERT_NE(w.host->port, 0);
  auto ciz = [&](arayuz::Kit& k) { w.ui(k); };

  for (const bool kabul : {false, true}) {
    destek::PelovardEvi teknisyen;
    destek::ArkaSurec sina(teknisyen.komut({"sina", "127.0.0.1:" + std::to_string(w.host->port), "--sifre",
                                            w.host->gecici_sifre->oku(), "--sunucu-yok", "--betik", "yok"},
                                           {"PELOVARD_YEREL_YOK=1"}));
    bool istek_goruldu = false, bagli_goruldu = false;
    std::optional<int> bitti;
    const auto son = std::chrono::steady_clock::now() + 60s;
    while (!bitti && std::chrono::steady_clock::now() < son) {
      auto k = h.kare(ciz);
      if (const auto* d = bul(k, kabul ? "İzin ver" : "Reddet"); d && !istek_goruldu) {
        istek_goruldu = true;
        k = h.tikla({d->konum.x + 3, d->konum.y + 4}, ciz);
      }
      bagli_goruldu |= bul(k, "Bağlantıyı kes") != nullptr;
      bitti = sina.bitis(20ms);
    }
    ASSERT_TRUE(bitti) << "the probe did not end";
    EXPECT_TRUE(istek_goruldu) << "no approval card";
    EXPECT_EQ(*bitti == 0, kabul) << "status " << *bitti;
    EXPECT_EQ(bagli_goruldu, kabul);
    // The session is over: the waiting view comes back.
    bool bekliyor = false;
    for (int i = 0; i < 500 && !bekliyor; ++i) {
      bekliyor = bul(h.kare(ciz), "Numaranız") != nullptr;
      if (!bekliyor) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(bekliyor);
  }
  p->reset();
}
