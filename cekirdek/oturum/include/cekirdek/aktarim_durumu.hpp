// The transfer status a session shares with the application's windows.
//
// Every field may be read at any time from any thread. The four counters only grow
// (the host session sets them back to 0 when it starts); the texts, the group request
// and the last folder are replaced whole under their own small locks, never held
// while waiting. The application confirms a large group by signalling `onay_bildirimi`
// once per press; a signal given while nobody waits is kept for the next wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "cekirdek/asenkron.hpp"

namespace cekirdek::dosya {

// A large clipboard group that waits for a confirmation.
struct GrupIstegi {
  std::uint64_t grup = 0;
  std::uint64_t boyut = 0;
  std::uint32_t adet = 0;
  bool karsidan = false;  // the peer holds the group (confirming sends GrupOnay)
  bool operator==(const GrupIstegi&) const = default;
};

// A value behind its own mutex, read and replaced whole.
template <class T>
class Kilitli {
 public:
  T al() const {
    std::lock_guard k(m_);
    return d_;
  }
  void koy(T d) {
    std::lock_guard k(m_);
    d_ = std::move(d);
  }
  // Takes the value out, leaving T{} behind.
  T cikar() {
    std::lock_guard k(m_);
    return std::exchange(d_, T{});
  }

 private:
  mutable std::mutex m_;
  T d_{};
};

struct AktarimDurumu {
  std::atomic<std::uint64_t> alinan_bayt{0};
  std::atomic<std::uint64_t> alinacak_bayt{0};
  std::atomic<std::uint64_t> gonderilen_bayt{0};
  std::atomic<std::uint64_t> gonderilecek_bayt{0};
  // Entries this side offered that the peer reports in place (its TeklifSonuc with
  // success): a folder listing asked for after a change shows them.
  std::atomic<std::uint64_t> karsida_yerlesen{0};
  Kilitli<std::optional<GrupIstegi>> grup_istegi;
  asenkron::Bildirim onay_bildirimi;
  Kilitli<std::optional<std::string>> son_mesaj;
  Kilitli<std::string> alinan_ad;
  Kilitli<std::string> gonderilen_ad;
  Kilitli<std::optional<std::filesystem::path>> son_klasor;

  // The host session's start: the counters back to 0.
  void sifirla() {
    alinan_bayt = 0;
    alinacak_bayt = 0;
    gonderilen_bayt = 0;
    gonderilecek_bayt = 0;
  }
};

}  // namespace cekirdek::dosya
