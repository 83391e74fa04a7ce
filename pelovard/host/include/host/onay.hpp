// The approval centre between the host's sessions and the windows that show prompts
// to the local user. A session asks (`sor`) and waits on a one-shot answer; every
// attached window sees the prompt (identifier, name, number) and the first answer
// (`yanit`) decides. When the asker stops waiting, the prompt is withdrawn: the
// windows receive (identifier, "", 4294967295). With no window attached, a question
// ends at once without an answer, and the session refuses the viewer.
//
// Threads: `sor` runs in the host's handshake, `yanit` on a window's thread, the
// withdrawal tasks on the executor given at construction; the centre owns them (they
// hold it weakly) and aborts them when it goes. `bekleyenler` and the
// broadcast each have their own mutex; no operation holds both.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "cekirdek/asenkron.hpp"

namespace pelovard::host::boru {

// (identifier, viewer's name, viewer's number); a withdrawal carries "" and geri_cek_numarasi.
using Istem = std::tuple<std::uint64_t, std::string, std::uint32_t>;
inline constexpr std::uint32_t geri_cek_numarasi = 0xFFFFFFFFu;

// One window's subscription: every prompt sent after it subscribed, the oldest lost
// when it falls more than `kapasite` behind.
class Abone {
 public:
  static constexpr std::size_t kapasite = 8;
  // The next prompt, waiting at most `sure`.
  std::optional<Istem> al(std::chrono::milliseconds sure);
  // The next prompt if one is there; never waits.
  std::optional<Istem> dene_al();
  // Called (on the asker's thread, no lock held) after every prompt that arrives, so
  // that a window can wake its frame and take the prompt there instead of keeping a
  // thread waiting.
  void uyandirici(std::function<void()> f);

 private:
  friend class OnayMerkezi;
  void koy(const Istem& i);
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Istem> kuyruk_;
  std::function<void()> uyandir_;
};

class OnayMerkezi : public std::enable_shared_from_this<OnayMerkezi> {
  struct Anahtar {
    explicit Anahtar() = default;
  };

 public:
  // Withdrawal tasks run on `yurutucu`; `aralik` is how often they look (300 ms).
  static std::shared_ptr<OnayMerkezi> yeni(boost::asio::any_io_executor yurutucu,
                                           std::chrono::milliseconds aralik = std::chrono::milliseconds(300));
  OnayMerkezi(Anahtar, boost::asio::any_io_executor yurutucu, std::chrono::milliseconds aralik);

  cekirdek::asenkron::TekAlici<bool> sor(std::string ad, std::uint32_t numara);
  void yanit(std::uint64_t id, bool kabul);
  // Subscribes a window; the caller adds 1 to `arayuz_sayisi` first.
  std::shared_ptr<Abone> yayin();

  std::atomic<std::uint64_t> arayuz_sayisi{0};

 private:
  void yayinla(const Istem& i);
  static boost::asio::awaitable<void> geri_cek(std::weak_ptr<OnayMerkezi> zayif, std::uint64_t id,
                                               std::chrono::milliseconds aralik);

  std::chrono::milliseconds aralik_;
  std::mutex bekleyen_kilidi_;
  std::map<std::uint64_t, cekirdek::asenkron::Gonderici<bool>> bekleyenler_;
  std::atomic<std::uint64_t> sayac_{0};
  std::mutex arayuz_kilidi_;
  bool yayin_var_ = false;
  std::vector<std::weak_ptr<Abone>> aboneler_;
  // Last: the withdrawal tasks are aborted before anything they use goes.
  cekirdek::asenkron::GorevGrubu gorevler_;
};

}  // namespace pelovard::host::boru
