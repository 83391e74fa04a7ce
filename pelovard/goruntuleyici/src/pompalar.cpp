/*
 * Moves items between queues that live at different lengths, translating them where the two sides
 * speak different types. Toward the session, a pump locks the shared queue, puts one item into
 * `elde`, delivers it and only then clears the slot, so an undelivered item is still there for the
 * next pump. Toward the window, messages, pictures and ticks become events handed to the proxy,
 * whose false answer means that the window has gone.
 */
#include "goruntuleyici/pompalar.hpp"

#include <algorithm>
#include <limits>

#include "cekirdek/asama.hpp"

namespace pelovard::goruntuleyici::pompa {

namespace asio = boost::asio;
using K = cekirdek::mesaj::KontrolTurleri;
using O = goruntuleyici::OlayTurleri;
using KT = goruntuleyici::KomutTurleri;

namespace {

template <class T>
using Sonraki = std::expected<T, asenkron::AlHatasi>;

// Takes the next item, or the one a pump of an earlier attempt left in hand.
template <class T>
asio::awaitable<bool> siradaki(OrtakKuyruk<T>& k) {
  // An item left in hand is older than everything still queued, so it goes first and the order
  // holds.
  if (k.elde) co_return true;
  auto oge = co_await k.alici.al();
  // No item means that the queue has closed, and the pump calling this ends.
  if (!oge) co_return false;
  k.elde = std::move(*oge);
  co_return true;
}

// Delivers the item in hand; it stays in hand when the session's queue has closed.
template <class T>
asio::awaitable<bool> teslim(OrtakKuyruk<T>& k, asenkron::Gonderici<T>& hedef) {
  // `gonder` consumes what it is given even when it fails, so it gets a copy. Moving the original
  // would leave an empty shell in hand for the next attempt.
  T kopya = *k.elde;
  if (!co_await hedef.gonder(std::move(kopya))) co_return false;
  // Cleared only after success; clearing it earlier would lose the item if the send failed or the
  // pump was cancelled during it.
  k.elde.reset();
  co_return true;
}

// Moves one item at a time from the shared queue to this attempt's queue, the mutex
// held across both waits.
template <class T>
asio::awaitable<void> tasi(Ortak<T> kaynak, asenkron::Gonderici<T> hedef) {
  for (;;) {
    // The lock lasts for one round of the loop. Returning also frees it, with the undelivered item
    // still in `elde`.
    auto erisim = co_await kaynak->kilitle();
    if (!co_await siradaki(*erisim)) co_return;
    if (!co_await teslim(*erisim, hedef)) co_return;
  }
}

// The control message a command becomes; none for the two local ones.
std::optional<Kontrol> kontrol_mesaji(const Komut& k) {
  // Reads the command as const and copies its paths, because the command stays in hand until the
  // send succeeds and may have to be translated again for another session.
  return std::visit(
      [](const auto& v) -> std::optional<Kontrol> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, KT::YetkiIste>) return Kontrol(K::YetkiIste{});
        if constexpr (std::is_same_v<T, KT::Kapat>) return Kontrol(K::Bitir{});
        if constexpr (std::is_same_v<T, KT::EkranSec>) return Kontrol(K::EkranSec{v.sira});
        if constexpr (std::is_same_v<T, KT::CtrlAltDel>) return Kontrol(K::CtrlAltDel{});
        if constexpr (std::is_same_v<T, KT::Listele>) return Kontrol(K::DizinIste{v.yol});
        if constexpr (std::is_same_v<T, KT::Indir>) return Kontrol(K::Indir{v.yollar});
        return std::nullopt;
      },
      static_cast<const goruntuleyici::Komut::variant&>(k));
}

}  // namespace

asio::awaitable<void> girdi_pompasi(Ortak<Girdi> pencere, asenkron::Gonderici<Girdi> oturum) {
  // Not a coroutine itself: both queues move into the frame of `tasi`, whose awaitable is
  // returned.
  return tasi(std::move(pencere), std::move(oturum));
}

asio::awaitable<void> yukleme_pompasi(Ortak<YuklemeIstegi> islem, asenkron::Gonderici<YuklemeIstegi> oturum) {
  return tasi(std::move(islem), std::move(oturum));
}

asio::awaitable<void> komut_pompasi(Ortak<Komut> pencere, std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                                    asenkron::Gonderici<YuklemeIstegi> yukleme, asenkron::Gonderici<Kontrol> oturum) {
  for (;;) {
    auto erisim = co_await pencere->kilitle();
    if (!co_await siradaki(*erisim)) co_return;
    // Refers into the shared slot, so it is valid only while the lock is held and until `reset`.
    auto& komut = *erisim->elde;
    if (std::holds_alternative<KT::AktarimOnayla>(komut)) {
      // One press confirms one held group; kept for the next wait when none waits.
      if (aktarim) aktarim->onay_bildirimi.bildir_biri();
      // Each branch that finishes a command must clear the slot before `continue`; otherwise
      // `siradaki` would return the same command again without end.
      erisim->elde.reset();
      continue;
    }
    if (auto* y = std::get_if<KT::Yukle>(&komut)) {
      (void)yukleme.dene(YuklemeIstegi{std::move(y->dosyalar), std::move(y->hedef)});
      // The file list has been moved out, so the command cannot be repeated and is dropped
      // whatever `dene` answered.
      erisim->elde.reset();
      continue;
    }
    auto mesaj = kontrol_mesaji(komut);
    if (!mesaj) {
      erisim->elde.reset();
      continue;
    }
    auto m = std::move(*mesaj);
    // On a closed session the command itself, not the message made from it, stays in `elde`, and
    // the next attempt's pump translates it afresh.
    if (!co_await oturum.gonder(std::move(m))) co_return;
    erisim->elde.reset();
  }
}

std::optional<goruntuleyici::Olay> kontrol_olayi(Kontrol k, std::atomic<bool>& yetki_verildi,
                                                 std::atomic<bool>& yonetici) {
  // Visits the message by mutable reference, since `k` is this function's own and its strings and
  // lists can be moved into the event.
  return std::visit(
      [&](auto& v) -> std::optional<goruntuleyici::Olay> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, K::YetkiYaniti>) {
          // The latest answer counts: a refusal after a grant sets the flag back to false.
          yetki_verildi.exchange(v.verildi);
          return goruntuleyici::Olay(O::YetkiYaniti{v.verildi, std::move(v.metin)});
        } else if constexpr (std::is_same_v<T, K::Ekranlar>) {
          // Capped before the cast to one byte: 300 screens become 255, where a plain cast would
          // give 44.
          const auto sayi = std::min<std::size_t>(v.ekranlar.size(), std::numeric_limits<std::uint8_t>::max());
          return goruntuleyici::Olay(O::Ekranlar{static_cast<std::uint8_t>(sayi), v.secili});
        } else if constexpr (std::is_same_v<T, K::Yetki>) {
          // Follows the host's last report in both directions, so a drop back to user level clears
          // it.
          yonetici.exchange(v.duzey);
          return goruntuleyici::Olay(O::YetkiDuzeyi{static_cast<std::uint8_t>(v.duzey ? 1 : 0)});
        } else if constexpr (std::is_same_v<T, K::Dizin>) {
          return goruntuleyici::Olay(O::Dizin{std::move(v.yol), std::move(v.ogeler), std::move(v.hata)});
        } else if constexpr (std::is_same_v<T, K::OnayBekleniyor>) {
          return goruntuleyici::Olay(O::OnayBekleniyor{v.saniye});
        } else if constexpr (std::is_same_v<T, K::Merhaba>) {
          // A hello during the session announces the host's new keyboard layout.
          return goruntuleyici::Olay(O::Duzen{true, std::move(v.duzen)});
        } else {
          // Other kinds of message produce no event and leave both flags as they are.
          return std::nullopt;
        }
      },
      static_cast<cekirdek::mesaj::KontrolVaryanti&>(k));
}

asio::awaitable<void> kontrol_pompasi(OlayVekili vekil, asenkron::Alici<Kontrol> uygulama, Bayrak yetki_verildi,
                                      Bayrak yonetici) {
  for (;;) {
    auto k = co_await uygulama.al();
    if (!k) co_return;
    // A window that has gone drops the event; the flags still count.
    if (auto olay = kontrol_olayi(std::move(*k), *yetki_verildi, *yonetici)) (void)vekil(std::move(*olay));
  }
}

asio::awaitable<void> kare_pompasi(asenkron::Alici<cekirdek::oturum::GoruntuOlayi> kareler, OlayVekili vekil) {
  for (;;) {
    auto k = co_await kareler.al();
    if (!k) co_return;
    cekirdek::asama::damga("pompalandi");
    // The picture is moved into the event, so it is not copied on its way to the window.
    if (!vekil(goruntuleyici::Olay(O::Kare{std::move(*k)}))) co_return;
  }
}

asio::awaitable<void> tik(OlayVekili vekil, cekirdek::Sure aralik) {
  for (;;) {
    // Sleeping comes first, so the first tick arrives one `aralik` after the start. A closed
    // window is likewise noticed only at the next tick, up to 500 ms later by default.
    co_await asenkron::uyu(aralik);
    if (!vekil(goruntuleyici::Olay(O::Tik{}))) co_return;
  }
}

}  // namespace pelovard::goruntuleyici::pompa
