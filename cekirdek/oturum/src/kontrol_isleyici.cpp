// The host's reader of the viewer's control messages.
#include <sodium.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "host_ic.hpp"

namespace cekirdek::oturum::detay {

namespace asio = boost::asio;
using K = mesaj::KontrolTurleri;
using mesaj::Kontrol;

namespace {

// Counted in bytes: a meydan of 512 bytes is still signed, one of 513 gets an error answer.
constexpr std::size_t en_uzun_meydan = 512;
// Each side is capped on its own, so a reported 10000 by 3000 becomes 7680 by 3000 and the
// proportions may change.
constexpr std::uint32_t en_genis_goruntuleyici = 7680;
constexpr std::uint32_t en_yuksek_goruntuleyici = 4320;
constexpr std::string_view yalniz_kalici = "Bu bilgisayar yalnız kalıcı şifreyle hesaba bağlanabilir";
constexpr std::string_view zaten_yonetici = "Bu bilgisayarda Pelo Vard zaten yönetici yetkisiyle çalışıyor";
constexpr std::string_view yetki_yok = "Bu sürüm yönetici yetkisi isteyemiyor";
constexpr std::string_view dosya_kapali = "Bu bilgisayarda dosya aktarımı kapalı";

// Runs once the reader's loop has ended, whether through a failed read or a Bitir message, and
// raises the flag under the lock that guards the rest of the send state.
void durdur(const GonderimPtr& g) {
  std::lock_guard k(g->kilit);
  g->durum.durdur = true;
}

asio::awaitable<void> yetki_iste(KontrolGirdileri& g) {
  K::YetkiYaniti y;
  if (g.hizmet_mi) {
    y.metin = std::string(zaten_yonetici);
  } else if (!g.yonetici_yeniden) {
    y.metin = std::string(yetki_yok);
  } else {
    auto r = co_await asenkron::engelleyen(g.yonetici_yeniden);
    // Two layers can fail: the outer result belongs to the blocking call, the inner one to
    // yonetici_yeniden itself. Only when both succeed is verildi set; otherwise the viewer gets
    // the error text.
    if (!r) {
      y.metin = r.error().mesaj;
    } else if (!*r) {
      y.metin = r->error();
    } else {
      y.verildi = true;
    }
  }
  const Kontrol k = y;
  (void)co_await kontrol_yaz(g.yazici, k);
  // The answer is written and awaited before the event is raised, so the viewer's reply does not
  // race with whatever the event sets off.
  if (y.verildi && g.olaylar) {
    auto o = *g.olaylar;
    (void)o.dene(HostOlayi::YoneticiOlarakYeniden{});
  }
}

// The path is taken by value so that this frame owns it. The blocking lambda may then borrow it,
// as the frame stays suspended until the listing is done.
asio::awaitable<void> dizin_iste(KontrolGirdileri& g, std::string yol) {
  // The refusal is the starting answer and survives only when the file manager is off. Otherwise a
  // listing or its error text replaces it, so the viewer is answered in each case.
  K::Dizin d{yol, {}, std::string(dosya_kapali)};
  if (g.dosya_yoneticisi) {
    auto r = co_await asenkron::engelleyen([&] { return g.dosya->listele(yol); });
    if (r) {
      d = std::move(*r);
    } else {
      d = K::Dizin{yol, {}, r.error().mesaj};
    }
  }
  const Kontrol k = std::move(d);
  (void)co_await kontrol_yaz(g.yazici, k);
}

asio::awaitable<void> ekran_sec(KontrolGirdileri& g, std::uint8_t sira) {
  auto liste = co_await asenkron::engelleyen([&] {
    {
      // The inner scope ends the lock before ekranlari_bildir receives the same yakalayici. A
      // failed selection is only logged, and the screen list is still reported.
      std::lock_guard k(g.yakalayici->kilit);
      if (auto s = g.yakalayici->yakalayici->sec(sira); !s) fmt::print(stderr, "ekran seçilemedi: {}\n", s.error());
    }
    return ekranlari_bildir(*g.yakalayici, *g.girdi);
  });
  if (!liste) co_return;
  {
    std::lock_guard k(g.gonderim->kilit);
    // Raises the same flag as AnahtarKareIste does, before the list is written. It is skipped when
    // no list could be made.
    g.gonderim->durum.anahtar_iste = true;
  }
  const Kontrol k = std::move(*liste);
  (void)co_await kontrol_yaz(g.yazici, k);
}

asio::awaitable<void> uzak_bag_iste(KontrolGirdileri& g, const std::string& meydan) {
  K::UzakBagImza c;
  if (!g.uzak_bag_kaydet) {
    c.hata = std::string(yalniz_kalici);
  } else if (meydan.size() > en_uzun_meydan) {
    c.hata = "geçersiz istek";
  } else {
    // The signature covers both the viewer's meydan and this host's public key, so it cannot be
    // reused for another meydan or another key.
    const auto imza = g.kimlik->imzala(uzak_bag_mesaji(meydan, g.kimlik->acik()));
    c.imza = Baytlar(imza.begin(), imza.end());
  }
  const Kontrol k = std::move(c);
  (void)co_await kontrol_yaz(g.yazici, k);
}

asio::awaitable<void> uzak_bag_kaydet(KontrolGirdileri& g, const K::UzakBagKaydet& m) {
  K::UzakBagSonuc c;
  if (!g.uzak_bag_kaydet) {
    c.hata = std::string(yalniz_kalici);
  } else {
    // Borrowing m is fine because the reader awaits this call directly and keeps the message until
    // it returns.
    auto r = co_await asenkron::engelleyen([&] { return g.uzak_bag_kaydet(m.firma_id, m.jeton, m.sahip); });
    if (!r) {
      c.hata = r.error().mesaj;
    } else if (!*r) {
      c.hata = r->error();
    } else {
      c.tamam = true;
    }
  }
  const Kontrol k = std::move(c);
  (void)co_await kontrol_yaz(g.yazici, k);
}

}  // namespace

// Builds the bytes to be signed: the label, meydan, a colon, then the key as 64 hex digits. A
// verifier has to build the same sequence.
Baytlar uzak_bag_mesaji(std::string_view meydan, const kimlik::AcikAnahtar& acik) {
  // Two digits for each of 32 key bytes plus the terminating zero that sodium_bin2hex writes; the
  // zero is left out of the message.
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), acik.data(), acik.size());
  Baytlar m(sabitler::uzak_bag_etiketi.begin(), sabitler::uzak_bag_etiketi.end());
  m.insert(m.end(), meydan.begin(), meydan.end());
  m.push_back(':');
  m.insert(m.end(), hex.begin(), hex.begin() + 64);
  return m;
}

asio::awaitable<void> kontrol_isleyici(KontrolGirdileri g) {
  // The spawned answers borrow `g`: they run in the session's group, which ends
  // them before this frame could go (the session awaits the whole group).
  auto gp = std::make_shared<KontrolGirdileri>(std::move(g));
  auto& gg = *gp;
  // Starts an answer beside the loop so that reading goes on meanwhile. Branches that use co_await
  // directly hold back the next message until they finish.
  auto ayri = [gp](auto is) { gp->gorevler->baslat(std::move(is)); };
  for (;;) {
    auto okunan = co_await mesaj::kontrol_oku(gg.al);
    if (!okunan) break;
    // The file gate sees each message first; an empty result means that nothing is left to handle
    // here.
    auto kalan = co_await gg.dosya->kontrol_isle(std::move(*okunan));
    if (!kalan) continue;
    const Kontrol& m = *kalan;
    if (std::holds_alternative<K::AnahtarKareIste>(m)) {
      std::lock_guard k(gg.gonderim->kilit);
      gg.gonderim->durum.anahtar_iste = true;
    } else if (const auto* a = std::get_if<K::KareAlindi>(&m)) {
      const auto rtt = gg.baglanti.gidis_donus();
      std::lock_guard k(gg.gonderim->kilit);
      gg.gonderim->durum.kare_alindi(a->sira, rtt, std::chrono::steady_clock::now());
    } else if (const auto* kk = std::get_if<K::KareKayip>(&m)) {
      std::lock_guard k(gg.gonderim->kilit);
      gg.gonderim->durum.kare_kayip(kk->sira);
    } else if (std::holds_alternative<K::YetkiIste>(m)) {
      // A view-only session drops the request without an answer.
      if (gg.salt_izle) continue;
      // The lambda captures nothing on purpose: the closure is gone after this statement, while
      // its parameters live in the coroutine's frame.
      ayri([](std::shared_ptr<KontrolGirdileri> p) -> asio::awaitable<void> { co_await yetki_iste(*p); }(gp));
    } else if (const auto* pa = std::get_if<K::Pano>(&m)) {
      if (gg.pano_geri) (void)gg.pano_geri(pa->icerik);
    } else if (std::holds_alternative<K::Bitir>(m)) {
      break;
    } else if (const auto* s = std::get_if<K::EkranSec>(&m)) {
      co_await ekran_sec(gg, s->sira);
    } else if (std::holds_alternative<K::CtrlAltDel>(m)) {
      if (gg.salt_izle) continue;
      ayri([](std::shared_ptr<OrtakGirdi> girdi) -> asio::awaitable<void> {
        (void)co_await asenkron::engelleyen([&] {
          std::lock_guard k(girdi->kilit);
          girdi->uygulayici->ctrl_alt_del();
        });
      }(gg.girdi));
    } else if (const auto* di = std::get_if<K::DizinIste>(&m)) {
      // The path is copied because the message it comes from is destroyed before the next one is
      // read.
      ayri([](std::shared_ptr<KontrolGirdileri> p, std::string yol) -> asio::awaitable<void> {
        co_await dizin_iste(*p, std::move(yol));
      }(gp, di->yol));
    } else if (const auto* in = std::get_if<K::Indir>(&m)) {
      // Unlike DizinIste, a download request is dropped silently when the file manager is off.
      if (gg.dosya_yoneticisi) {
        ayri([](std::shared_ptr<DosyaKapisi> d, std::vector<std::string> yollar) -> asio::awaitable<void> {
          co_await d->yoneticiden_gonder(std::move(yollar));
        }(gg.dosya, in->yollar));
      }
    } else if (const auto* ub = std::get_if<K::UzakBagIste>(&m)) {
      co_await uzak_bag_iste(gg, ub->meydan);
    } else if (const auto* uk = std::get_if<K::UzakBagKaydet>(&m)) {
      co_await uzak_bag_kaydet(gg, *uk);
    } else if (const auto* ge = std::get_if<K::GoruntuleyiciEkrani>(&m)) {
      const auto gen = std::min(ge->genislik, en_genis_goruntuleyici);
      const auto yuk = std::min(ge->yukseklik, en_yuksek_goruntuleyici);
      (void)co_await asenkron::engelleyen([&] {
        std::lock_guard k(gg.yakalayici->kilit);
        gg.yakalayici->yakalayici->goruntuleyici_ekrani(gen, yuk);
      });
    }
    // Everything else (handshake messages, host-to-viewer messages) is ignored.
  }
  durdur(gg.gonderim);
}

}  // namespace cekirdek::oturum::detay
