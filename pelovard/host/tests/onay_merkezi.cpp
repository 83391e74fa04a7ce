// The approval centre on its own (prompts, answers, withdrawal, identifiers) and as
// the host server's approval callback with a viewer waiting: answered yes, answered
// no, and never answered (the host's wait shortened in place of 32 s).
#include <thread>

#include <gtest/gtest.h>

#include "destek/oturum_cifti.hpp"
#include "host/geri.hpp"
#include "host/onay.hpp"

namespace {

using namespace std::chrono_literals;
using pelovard::host::boru::Istem;
using pelovard::host::boru::OnayMerkezi;
namespace asenkron = cekirdek::asenkron;

// How long a test waits for an event it expects; each wait ends when the event comes.
constexpr auto gelene_dek = 10s;

struct Merkez : ::testing::Test {
  asenkron::Calisma calisma{2};
  std::shared_ptr<OnayMerkezi> m = OnayMerkezi::yeni(calisma.yurutucu());
  // The answer the asker got: a value, or nothing when its channel closed unanswered.
  static std::optional<std::optional<bool>> yanit_bekle(asenkron::TekAlici<bool>& a, std::chrono::milliseconds s) {
    const auto son = std::chrono::steady_clock::now() + s;
    while (std::chrono::steady_clock::now() < son) {
      auto r = a.dene_al();
      if (r) return std::optional<bool>(*r);
      if (r.error() == asenkron::AlHatasi::Kapali) return std::optional<bool>();
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;  // still waiting
  }
};

TEST_F(Merkez, PencereYoksaSoruHemenYanitsizBiter) {
  auto abone = m->yayin();  // subscribed, but not counted as a window
  auto a = m->sor("izleyen", 123456789);
  EXPECT_EQ(yanit_bekle(a, gelene_dek), std::optional<std::optional<bool>>(std::optional<bool>()));
  EXPECT_FALSE(abone->al(400ms));
}

TEST_F(Merkez, IkiPencereIlkYanitKararVerirKimliklerSirali) {
  m->arayuz_sayisi += 1;
  auto p1 = m->yayin();
  m->arayuz_sayisi += 1;
  auto p2 = m->yayin();
  auto a = m->sor("Ayşe", 111222333);
  EXPECT_EQ(p1->al(gelene_dek), Istem(1, "Ayşe", 111222333));
  EXPECT_EQ(p2->al(gelene_dek), Istem(1, "Ayşe", 111222333));
  m->yanit(1, true);
  m->yanit(1, false);  // the second answer finds nothing
  EXPECT_EQ(yanit_bekle(a, gelene_dek), std::optional<std::optional<bool>>(true));
  EXPECT_FALSE(p1->al(500ms));  // answered: no withdrawal

  auto b = m->sor("Can", 5);
  EXPECT_EQ(p1->al(gelene_dek), Istem(2, "Can", 5));
  m->yanit(2, false);
  EXPECT_EQ(yanit_bekle(b, gelene_dek), std::optional<std::optional<bool>>(false));
}

TEST_F(Merkez, VazgecenSoruGeriCekilirSonrakiYanitYokSayilir) {
  m->arayuz_sayisi += 1;
  auto p = m->yayin();
  {
    auto a = m->sor("x", 7);
    EXPECT_EQ(p->al(gelene_dek), Istem(1, "x", 7));
  }  // the asker gives up
  EXPECT_EQ(p->al(gelene_dek), Istem(1, "", pelovard::host::boru::geri_cek_numarasi));
  m->yanit(1, true);  // ignored
  auto b = m->sor("y", 8);
  EXPECT_EQ(p->al(gelene_dek), Istem(2, "y", 8));
}

TEST_F(Merkez, UyandiranAboneBeklemedenAlirEnEskiyiKaybeder) {
  // A window that keeps no thread waiting: each prompt wakes it, it takes what is there.
  m->arayuz_sayisi += 1;
  auto p = m->yayin();
  auto uyanma = std::make_shared<std::atomic<int>>(0);  // outlives the withdrawals after the test
  p->uyandirici([uyanma] { ++*uyanma; });
  EXPECT_FALSE(p->dene_al());
  std::vector<asenkron::TekAlici<bool>> soranlar;
  for (std::uint32_t i = 1; i <= 10; ++i) soranlar.push_back(m->sor("s", i));
  EXPECT_EQ(uyanma->load(), 10);
  // Ten prompts while the window was busy: the eight newest wait for it, in order.
  for (std::uint64_t id = 3; id <= 10; ++id) EXPECT_EQ(p->dene_al(), Istem(id, "s", static_cast<std::uint32_t>(id)));
  EXPECT_FALSE(p->dene_al());
  m->yanit(10, true);
  EXPECT_EQ(yanit_bekle(soranlar.back(), gelene_dek), std::optional<std::optional<bool>>(true));
}

// Through the host server: the viewer waits while the window decides.
struct Onayli : ::testing::Test {
  asenkron::Calisma calisma{2};
  std::shared_ptr<OnayMerkezi> m = OnayMerkezi::yeni(calisma.yurutucu());
  std::shared_ptr<pelovard::host::boru::Abone> pencere;
  std::unique_ptr<destek::Host> host;
  void SetUp() override {
    m->arayuz_sayisi += 1;
    pencere = m->yayin();
    cekirdek::oturum::HostAyari ayar;
    ayar.onay_sor = pelovard::host::onay_istegi(m);
    cekirdek::oturum::HostSureleri s;
    // Long enough for an answer on a loaded machine; the unanswered case waits it out.
    s.onay = 5s;
    host = std::make_unique<destek::Host>(std::move(ayar), s);
  }
};

TEST_F(Onayli, EvetNeHayirNeYanitsiz) {
  for (const int durum : {1, 0, -1}) {
    SCOPED_TRACE(durum);
    destek::Izleyici v(host->adres(), "246810");
    const auto istem = pencere->al(gelene_dek);
    ASSERT_TRUE(istem);
    EXPECT_EQ(std::get<1>(*istem), "izleyen");
    if (durum >= 0) m->yanit(std::get<0>(*istem), durum == 1);
    if (durum == 1) {
      EXPECT_TRUE(host->olay_bekle(0, 10s));  // Baglandi
      EXPECT_TRUE(v.bekle([](const auto&) { return true; }, 10s));
      v.goruntu.reset();
      (void)v.sonuc();
      EXPECT_TRUE(host->olay_bekle(1, 10s));  // Bitti
    } else {
      EXPECT_FALSE(v.sonuc());
      if (durum < 0) {
        // The host stopped waiting: the prompt is withdrawn from the window.
        EXPECT_EQ(pencere->al(gelene_dek), Istem(std::get<0>(*istem), "", pelovard::host::boru::geri_cek_numarasi));
      }
    }
  }
}

}  // namespace
