// The viewer session's tasks, shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/goruntu_pompasi.hpp"
#include "cekirdek/host_kapilari.hpp"
#include "cekirdek/izleyici.hpp"
#include "cekirdek/mesaj.hpp"
#include "cekirdek/tasima.hpp"

namespace cekirdek::oturum::detay {

// Frame payloads above this are refused on a frame stream.
inline constexpr std::uint32_t en_buyuk_kare = 8'388'608;

// Bytes of pictures the viewer holds between their streams and the display pump. A
// picture's bytes are set aside when its length is read and given back when the pump
// takes it. A host that opens a hundred streams each announcing the largest picture,
// or that stops reading our acknowledgements so that the pump waits on it, makes us
// hold no more than this; a picture beyond it is dropped (its stream stopped) and is
// then missing like any lost picture. As much as the reordering holds per kind.
inline constexpr std::size_t kare_butcesi = std::size_t{64} << 20;

class KareButcesi : public std::enable_shared_from_this<KareButcesi> {
 public:
  explicit KareButcesi(std::size_t sinir) : sinir_(sinir) {}
  // A share of `n` bytes, given back when the last copy of the handle goes; nothing
  // when it does not fit. Any thread.
  std::shared_ptr<const void> ayir(std::size_t n);

 private:
  const std::size_t sinir_;
  std::atomic<std::size_t> kullanilan_{0};
};

// ---------------------------------------------------------------- tasks

using Kareler = asenkron::Gonderici<GelenKare>;
using DosyaIstegi = std::pair<std::vector<std::string>, std::string>;

boost::asio::awaitable<void> gidis_donus_izle(tasima::Baglanti baglanti,
                                              std::shared_ptr<std::atomic<std::uint32_t>> gecikme,
                                              std::shared_ptr<std::atomic<bool>> canli);
// Clipboard content goes to `pano` when the clipboard thread runs.
// A control stream that fails while the connection stands (a frame too large or not
// ours, the stream ended or reset) leaves no session: the connection is closed and
// `bozuk` set, so that the session ends with `kontrol_bozuk_metni`.
// The first screen list's selected screen starts `ilk`, when given.
boost::asio::awaitable<void> kontrol_al(tasima::Baglanti baglanti, std::shared_ptr<std::atomic<bool>> bozuk,
                                        tasima::AlAkisi akis, std::shared_ptr<DosyaKapisi> dosya,
                                        std::optional<asenkron::Gonderici<mesaj::Kontrol>> olaylar,
                                        std::function<bool(pano::PanoIcerik)> pano,
                                        std::shared_ptr<IlkBellekHazirligi> ilk = nullptr);
// Tasks that wait on the window's queues stop when their `dur` channel closes. They
// are never aborted while inside a transport operation: Boost 1.81's co_spawn frees
// its cancellation signal on completion while an abort posted from another thread may
// still be on its way to it, so the session ends transport waits by closing the
// connection instead.
using Dur = asenkron::Alici<bool>;
// Writes the window's commands; a download request (`Indir`) is announced to the file
// endpoint first, so the group the host sends back is expected.
boost::asio::awaitable<void> kontrol_gonder(asenkron::Alici<mesaj::Kontrol> komutlar, KontrolYazici yazici, Dur dur,
                                            std::shared_ptr<DosyaKapisi> dosya);
boost::asio::awaitable<void> girdi_gonder(tasima::Baglanti baglanti, asenkron::Alici<mesaj::Girdi> girdi, Dur dur);
boost::asio::awaitable<void> dosya_istekleri(asenkron::Alici<DosyaIstegi> istekler, std::shared_ptr<DosyaKapisi> dosya,
                                             Dur dur);
boost::asio::awaitable<void> akis_kabul(tasima::Baglanti baglanti, std::shared_ptr<DosyaKapisi> dosya, Kareler kareler,
                                        std::shared_ptr<KareButcesi> butce);
boost::asio::awaitable<void> akis_isle(tasima::AlAkisi akis, std::shared_ptr<DosyaKapisi> dosya, Kareler kareler,
                                       std::shared_ptr<KareButcesi> butce);
boost::asio::awaitable<void> datagram_oku(tasima::Baglanti baglanti, Kareler kareler);

}  // namespace cekirdek::oturum::detay
