// The small tasks that carry traffic between the viewer window's queues and one viewer
// session. The window's input, command and upload queues outlive the sessions: their
// receivers sit behind a shared asynchronous mutex, and each connection attempt's pump
// holds it from the wait for an item until that item is delivered, so one pump reads
// each queue at a time and items leave in the order they came. A pump cancelled while
// it waits releases the mutex without taking an item. The picture pump and the tick
// live as long as the process; the others belong to one attempt and end when their
// session's queue closes or when the driver aborts them.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/aktarim_durumu.hpp"
#include "cekirdek/asenkron.hpp"
#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/mesaj.hpp"
#include "goruntuleyici/olay.hpp"

namespace pelovard::goruntuleyici::pompa {

namespace asenkron = cekirdek::asenkron;
using cekirdek::mesaj::Girdi;
using cekirdek::mesaj::Kontrol;
using goruntuleyici::Komut;
using goruntuleyici::OlayVekili;
using goruntuleyici::YuklemeIstegi;

// A long-lived queue's receiver, shared by the pumps of successive attempts, with the
// item a pump took but could not deliver because its session had just ended: the next
// attempt's pump delivers that one first, so nothing typed or asked for is lost.
template <class T>
struct OrtakKuyruk {
  asenkron::Alici<T> alici;
  std::optional<T> elde;
};
template <class T>
using Ortak = std::shared_ptr<asenkron::Kilit<OrtakKuyruk<T>>>;

template <class T>
Ortak<T> ortak(asenkron::Alici<T> alici) {
  return std::make_shared<asenkron::Kilit<OrtakKuyruk<T>>>(OrtakKuyruk<T>{std::move(alici), std::nullopt});
}

using Bayrak = std::shared_ptr<std::atomic<bool>>;

// Window input → session input.
boost::asio::awaitable<void> girdi_pompasi(Ortak<Girdi> pencere, asenkron::Gonderici<Girdi> oturum);
// Process uploads → session uploads.
boost::asio::awaitable<void> yukleme_pompasi(Ortak<YuklemeIstegi> islem, asenkron::Gonderici<YuklemeIstegi> oturum);
// Window commands → control messages for the host, upload requests and transfer
// confirmations.
boost::asio::awaitable<void> komut_pompasi(Ortak<Komut> pencere, std::shared_ptr<cekirdek::dosya::AktarimDurumu> aktarim,
                                           asenkron::Gonderici<YuklemeIstegi> yukleme,
                                           asenkron::Gonderici<Kontrol> oturum);
// Host control messages left to the application → window events and the two flags
// the driver reads after the session: elevation granted and administrator level.
boost::asio::awaitable<void> kontrol_pompasi(OlayVekili vekil, asenkron::Alici<Kontrol> uygulama, Bayrak yetki_verildi,
                                             Bayrak yonetici);
// Decoded pictures → window; ends when the window has gone.
boost::asio::awaitable<void> kare_pompasi(asenkron::Alici<cekirdek::oturum::GoruntuOlayi> kareler, OlayVekili vekil);
// `Olay::Tik` every `aralik` until the window has gone.
boost::asio::awaitable<void> tik(OlayVekili vekil, cekirdek::Sure aralik = std::chrono::milliseconds(500));

// The window event a control message becomes, if any (the flags are set here too).
std::optional<goruntuleyici::Olay> kontrol_olayi(Kontrol k, std::atomic<bool>& yetki_verildi,
                                                 std::atomic<bool>& yonetici);

}  // namespace pelovard::goruntuleyici::pompa
