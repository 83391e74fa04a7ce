// The non-template parts of the asynchronous kit.
#include "cekirdek/asenkron.hpp"

#include <algorithm>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

namespace cekirdek::asenkron {

namespace detay {

// Marks its runtime's end. Services shut down, and then are destroyed, in the reverse
// order of their creation; a waiter builds its channel (and with it the channel
// service) before it asks for this one, so this one always goes first both times.
class SonServisi final : public asio::execution_context::service {
 public:
  static asio::execution_context::id id;
  explicit SonServisi(asio::execution_context& c) : service(c) {}
  ~SonServisi() override {
    std::lock_guard k(son->m);
    for (Bekleyen* b : son->canli) std::destroy_at(&b->kanal_);
    son->canli.clear();
    son->yok = true;
  }
  const std::shared_ptr<CalismaSonu> son = std::make_shared<CalismaSonu>();

  // Whether the wait of `b` can still resume: it has not ended, and its runtime has
  // not stopped (a stopped runtime drops the wait without unlinking it from the
  // queue it sits in).
  static bool surebilir(Bekleyen& b) {
    std::lock_guard s(b.calisma_->m);
    std::lock_guard k(b.m_);
    return !b.bitti_ && !b.calisma_->bitti;
  }

 private:
  void shutdown() override {
    std::lock_guard k(son->m);
    son->bitti = true;
  }
};

asio::execution_context::id SonServisi::id;

Bekleyen::Bekleyen(const asio::any_io_executor& ex) {
  new (&kanal_) Kanal(ex, 1);
  calisma_ = asio::use_service<SonServisi>(asio::query(ex, asio::execution::context)).son;
  std::lock_guard k(calisma_->m);
  calisma_->canli.insert(this);
}

Bekleyen::~Bekleyen() {
  std::lock_guard k(calisma_->m);
  if (calisma_->yok) return;  // the runtime has destroyed the channel already
  calisma_->canli.erase(this);
  std::destroy_at(&kanal_);
}

asio::awaitable<void> Bekleyen::bekle() {
  // Runs when the frame goes: on wake-up, on cancellation, and when a stopped
  // runtime destroys the parked wait.
  struct Son {
    Bekleyen* b;
    ~Son() {
      std::lock_guard k(b->m_);
      b->bitti_ = true;
    }
  } son{this};
  co_await kanal_.async_receive(asio::use_awaitable);
}

asio::awaitable<BekleyenP> yeni_bekleyen() {
  co_return std::make_shared<Bekleyen>(co_await asio::this_coro::executor);
}

// Wakes the first waiter of `q` that can still resume, dropping those that cannot, so
// a wake-up or a permit never goes to a wait of a runtime that has stopped; false when
// none could take it.
bool birini_uyandir(std::deque<BekleyenP>& q) {
  while (!q.empty()) {
    const auto b = std::move(q.front());
    q.pop_front();
    if (SonServisi::surebilir(*b)) {
      b->uyandir();
      return true;
    }
  }
  return false;
}

bool cikar(std::deque<BekleyenP>& q, const BekleyenP& b) {
  auto it = std::find(q.begin(), q.end(), b);
  if (it == q.end()) return false;
  q.erase(it);
  return true;
}

Hata istisna_hatasi(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& s) {
    if (s.code() == asio::error::operation_aborted || s.code() == asio::experimental::error::channel_cancelled)
      return Hata{"görev iptal edildi"};
    return Hata{s.what()};
  } catch (const std::exception& s) {
    return Hata{s.what()};
  } catch (...) {
    return Hata{"bilinmeyen hata"};
  }
}

// The blocking pool belongs to the runtime's execution context and is joined when
// the context shuts down.
class HavuzServisi : public asio::execution_context::service {
 public:
  using key_type = HavuzServisi;
  static inline asio::execution_context::id id;
  explicit HavuzServisi(asio::execution_context& c) : service(c) {}
  asio::thread_pool havuz{std::max(4U, std::thread::hardware_concurrency())};

 private:
  void shutdown() override { havuz.join(); }
};

asio::thread_pool& havuz(const asio::any_io_executor& ex) {
  auto& ctx = asio::query(ex, asio::execution::context);
  return asio::use_service<HavuzServisi>(ctx).havuz;
}

}  // namespace detay

// ---------------------------------------------------------------- task group

namespace {
void iptal_et(const std::shared_ptr<detay::GorevIc>& ic) {
  asio::post(ic->strand, [ic] { ic->sinyal.emit(asio::cancellation_type::terminal); });
}
}  // namespace

GorevGrubu::GorevGrubu(asio::any_io_executor ex) : ex_(std::move(ex)) {}

GorevGrubu::~GorevGrubu() {
  hepsini_iptal();
}

std::uint64_t GorevGrubu::kaydet(const std::shared_ptr<detay::GorevIc>& ic) {
  std::lock_guard k(d_->m);
  const auto kimlik = d_->sonraki++;
  d_->gorevler.emplace_back(kimlik, ic);
  return kimlik;
}

void GorevGrubu::iptalse_durdur(const std::shared_ptr<detay::GorevIc>& ic) {
  std::lock_guard k(d_->m);
  if (d_->iptal) iptal_et(ic);
}

void GorevGrubu::Durum::bitti(std::uint64_t kimlik) {
  std::deque<detay::BekleyenP> uyanacak;
  {
    std::lock_guard k(m);
    std::erase_if(gorevler, [&](const auto& g) { return g.first == kimlik; });
    if (gorevler.empty()) uyanacak.swap(bekleyenler);
  }
  for (auto& b : uyanacak) b->uyandir();
}

void GorevGrubu::hepsini_iptal() {
  std::lock_guard k(d_->m);
  d_->iptal = true;
  for (const auto& [kimlik, ic] : d_->gorevler) iptal_et(ic);
}

asio::awaitable<void> GorevGrubu::hepsini_bekle() {
  const auto d = d_;
  for (;;) {
    {
      std::lock_guard k(d->m);
      if (d->gorevler.empty()) co_return;
    }
    auto b = co_await detay::yeni_bekleyen();
    {
      std::lock_guard k(d->m);
      if (d->gorevler.empty()) co_return;
      d->bekleyenler.push_back(b);
    }
    try {
      co_await b->bekle();
    } catch (...) {
      std::lock_guard k(d->m);
      detay::cikar(d->bekleyenler, b);
      throw;
    }
  }
}

std::size_t GorevGrubu::calisan() const {
  std::lock_guard k(d_->m);
  return d_->gorevler.size();
}

// ---------------------------------------------------------------- notification

void Bildirim::bildir_biri() {
  std::lock_guard k(m_);
  if (!detay::birini_uyandir(bekleyenler_)) izin_ = true;
}

void Bildirim::bildir_hepsi() {
  std::lock_guard k(m_);
  for (auto& b : bekleyenler_) b->uyandir();
  bekleyenler_.clear();
}

asio::awaitable<void> Bildirim::bekle() {
  auto b = co_await detay::yeni_bekleyen();
  {
    std::lock_guard k(m_);
    if (izin_) {
      izin_ = false;
      co_return;
    }
    bekleyenler_.push_back(b);
  }
  try {
    co_await b->bekle();
  } catch (...) {
    std::lock_guard k(m_);
    if (!detay::cikar(bekleyenler_, b) && b->verildi) {
      // A wake-up meant for one waiter is passed on, never lost.
      if (!detay::birini_uyandir(bekleyenler_)) izin_ = true;
    }
    throw;
  }
}

// ---------------------------------------------------------------- semaphore

Izin& Izin::operator=(Izin&& o) noexcept {
  if (this != &o) {
    if (s_) s_->ekle();
    s_ = std::exchange(o.s_, nullptr);
  }
  return *this;
}

Izin::~Izin() {
  if (s_) s_->ekle();
}

std::optional<Izin> Semafor::dene_al() {
  std::lock_guard k(m_);
  if (izin_ == 0 || !bekleyenler_.empty()) return std::nullopt;
  --izin_;
  return Izin(this);
}

asio::awaitable<Izin> Semafor::al() {
  auto b = co_await detay::yeni_bekleyen();
  {
    std::lock_guard k(m_);
    if (izin_ > 0 && bekleyenler_.empty()) {
      --izin_;
      co_return Izin(this);
    }
    bekleyenler_.push_back(b);
  }
  try {
    // `ekle` hands the permit over directly when it wakes us.
    co_await b->bekle();
  } catch (...) {
    bool verildi = false;
    {
      std::lock_guard k(m_);
      verildi = !detay::cikar(bekleyenler_, b) && b->verildi;
    }
    if (verildi) ekle();
    throw;
  }
  co_return Izin(this);
}

void Semafor::ekle(std::size_t n) {
  std::lock_guard k(m_);
  while (n > 0 && detay::birini_uyandir(bekleyenler_)) --n;
  izin_ += n;
}

std::size_t Semafor::bos() const {
  std::lock_guard k(m_);
  return izin_;
}

// ---------------------------------------------------------------- time

asio::awaitable<void> uyu(Sure sure) {
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  co_await t.async_wait(asio::use_awaitable);
}

asio::awaitable<bool> zaman_asimi(Sure sure, asio::awaitable<void> is) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer t(co_await asio::this_coro::executor, sure);
  auto r = co_await (std::move(is) || t.async_wait(asio::use_awaitable));
  co_return r.index() == 0;
}

// ---------------------------------------------------------------- runtime

Calisma::Calisma(unsigned is_parcacigi) : is_(io_.get_executor()) {
  for (unsigned i = 0; i < std::max(1U, is_parcacigi); ++i) ipler_.emplace_back([this] { io_.run(); });
}

Calisma::~Calisma() {
  durdur();
}

void Calisma::durdur() {
  is_.reset();
  io_.stop();
  for (auto& t : ipler_)
    if (t.joinable()) t.join();
  ipler_.clear();
}

}  // namespace cekirdek::asenkron
