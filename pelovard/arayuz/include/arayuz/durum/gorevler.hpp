// Background tasks of the main window on its runtime: the presence watch asks the
// rendezvous server every 30 s which watched computers are online, in batches of at
// most 1,000 numbers, one QUIC connection per batch. Every failure is silent: the
// window keeps what it knew. The task lives as long as the runtime.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "arayuz/durum/mesaj.hpp"
#include "cekirdek/sinyal.hpp"

namespace pelovard::arayuz {

inline constexpr std::size_t durum_partisi = 1000;
inline constexpr std::chrono::seconds durum_araligi{30};

// One cycle over a copy of the watched numbers: one `Mesaj::Durumlar` per answered
// batch, pairing the batch's numbers with the answer's flags as far as both reach.
boost::asio::awaitable<void> durum_turu(Postaci p, std::vector<std::uint32_t> numaralar,
                                        cekirdek::sinyal::Adres sunucu);

// The cycle without end: copy the list under its lock; with numbers, resolve the
// server text and ask; then sleep 30 s, or less when `yeni` is told (a number joined
// the list: a new book entry is asked of at once, not half a minute later).
boost::asio::awaitable<void> durum_izle(Postaci p, std::shared_ptr<std::mutex> kilit,
                                        std::shared_ptr<std::vector<std::uint32_t>> numaralar, std::string sunucu,
                                        std::shared_ptr<cekirdek::asenkron::Bildirim> yeni = nullptr);

}  // namespace pelovard::arayuz
