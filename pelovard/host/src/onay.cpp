/*
 * Puts a question about a viewer to the subscribed interfaces and carries the first answer back to
 * the asker. A request waits in a map under its id until an answer removes it or a polling task
 * finds the asker gone and broadcasts a withdrawal. Queues, requests and subscribers have separate
 * locks, and prompts are delivered with neither of the centre's locks held.
 */
#include "host/onay.hpp"

namespace pelovard::host::boru {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;

std::optional<Istem> Abone::al(std::chrono::milliseconds sure) {
  std::unique_lock k(m_);
  if (!cv_.wait_for(k, sure, [&] { return !kuyruk_.empty(); })) return std::nullopt;
  Istem i = std::move(kuyruk_.front());
  kuyruk_.pop_front();
  return i;
}

std::optional<Istem> Abone::dene_al() {
  std::lock_guard k(m_);
  if (kuyruk_.empty()) return std::nullopt;
  Istem i = std::move(kuyruk_.front());
  kuyruk_.pop_front();
  return i;
}

// Prompts already queued do not trigger the new function, so drain the queue after setting it.
void Abone::uyandirici(std::function<void()> f) {
  std::lock_guard k(m_);
  uyandir_ = std::move(f);
}

void Abone::koy(const Istem& i) {
  std::function<void()> uyandir;
  {
    std::lock_guard k(m_);
    // A full queue loses its oldest prompt, so a slow reader does not block the publisher.
    if (kuyruk_.size() >= kapasite) kuyruk_.pop_front();
    kuyruk_.push_back(i);
    // Copied out so it runs unlocked and may itself call `dene_al`.
    uyandir = uyandir_;
  }
  cv_.notify_all();
  if (uyandir) uyandir();
}

std::shared_ptr<OnayMerkezi> OnayMerkezi::yeni(asio::any_io_executor yurutucu, std::chrono::milliseconds aralik) {
  return std::make_shared<OnayMerkezi>(Anahtar{}, std::move(yurutucu), aralik);
}

OnayMerkezi::OnayMerkezi(Anahtar, asio::any_io_executor yurutucu, std::chrono::milliseconds aralik)
    : aralik_(aralik), gorevler_(std::move(yurutucu)) {}

asenkron::TekAlici<bool> OnayMerkezi::sor(std::string ad, std::uint32_t numara) {
  auto [g, a] = asenkron::kanal<bool>(1);
  if (arayuz_sayisi.load() == 0) return asenkron::TekAlici<bool>(std::move(a));  // g dropped: no answer
  const std::uint64_t id = sayac_.fetch_add(1) + 1;
  {
    std::optional<asenkron::Gonderici<bool>> eski;  // closed outside the lock
    std::lock_guard k(bekleyen_kilidi_);
    auto [it, yeni_mi] = bekleyenler_.try_emplace(id, g);
    if (!yeni_mi) eski = std::exchange(it->second, g);
  }
  g.birak();
  // The request is in the map by now, as an answer can come at once and `yanit` ignores unknown
  // ids.
  yayinla({id, std::move(ad), numara});
  gorevler_.baslat(geri_cek(weak_from_this(), id, aralik_));
  return asenkron::TekAlici<bool>(std::move(a));
}

asio::awaitable<void> OnayMerkezi::geri_cek(std::weak_ptr<OnayMerkezi> zayif, std::uint64_t id,
                                            std::chrono::milliseconds aralik) {
  for (;;) {
    co_await asenkron::uyu(aralik);
    const auto merkez = zayif.lock();
    if (!merkez) co_return;
    std::optional<asenkron::Gonderici<bool>> giden;
    {
      std::lock_guard k(merkez->bekleyen_kilidi_);
      auto it = merkez->bekleyenler_.find(id);
      if (it == merkez->bekleyenler_.end()) co_return;
      // The asker still waits; `continue` releases the lock and the strong reference before the
      // next sleep.
      if (!it->second.kapali()) continue;
      giden = std::move(it->second);
      merkez->bekleyenler_.erase(it);
    }
    merkez->yayinla({id, std::string(), geri_cek_numarasi});
    co_return;
  }
}

void OnayMerkezi::yanit(std::uint64_t id, bool kabul) {
  std::optional<asenkron::Gonderici<bool>> g;
  {
    std::lock_guard k(bekleyen_kilidi_);
    auto it = bekleyenler_.find(id);
    // Already answered or withdrawn: with two interfaces, the second reply ends here.
    if (it == bekleyenler_.end()) return;
    g = std::move(it->second);
    bekleyenler_.erase(it);
  }
  (void)g->dene(kabul);
}

std::shared_ptr<Abone> OnayMerkezi::yayin() {
  auto a = std::make_shared<Abone>();
  std::lock_guard k(arayuz_kilidi_);
  yayin_var_ = true;
  // The list holds weak references, so the subscription lasts only while the caller keeps the
  // result.
  aboneler_.push_back(a);
  return a;
}

void OnayMerkezi::yayinla(const Istem& i) {
  std::vector<std::shared_ptr<Abone>> canli;
  {
    std::lock_guard k(arayuz_kilidi_);
    if (!yayin_var_) return;
    std::erase_if(aboneler_, [](const std::weak_ptr<Abone>& w) { return w.expired(); });
    for (auto& w : aboneler_) {
      if (auto a = w.lock()) canli.push_back(std::move(a));
    }
  }
  for (auto& a : canli) a->koy(i);
}

}  // namespace pelovard::host::boru
