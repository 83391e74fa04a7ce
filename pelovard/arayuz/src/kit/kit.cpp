#include "arayuz/kit/kit.hpp"

#include <cmath>

#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {

std::int64_t Yenileyici::simdi_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Saat::now().time_since_epoch()).count();
}

bool Yenileyici::oncele(std::int64_t son) {
  std::int64_t eski = son_.load(std::memory_order_relaxed);
  while (son < eski) {
    if (son_.compare_exchange_weak(eski, son, std::memory_order_acq_rel)) return true;
  }
  return false;
}

void Yenileyici::iste(std::chrono::nanoseconds sonra) {
  const std::int64_t son = simdi_ns() + std::max<std::int64_t>(sonra.count(), 0);
  if (!oncele(son)) return;
  // The window's wait must end earlier than it planned. The lock keeps the wake-up
  // from running while the window is being torn down.
  std::lock_guard kilit(m_);
  if (uyandir_) uyandir_();
}

void Yenileyici::uyandirici(std::function<void()> f) {
  std::lock_guard kilit(m_);
  uyandir_ = std::move(f);
}

std::int64_t Yenileyici::al() { return son_.exchange(INT64_MAX, std::memory_order_acq_rel); }

void Yenileyici::geri_koy(std::int64_t son) { oncele(son); }

Kit::Kit(ImGuiContext* baglam) : baglam_(baglam), yazilar_(*ImGui::GetIO().Fonts) {
  ImGui::GetIO().UserData = this;
  ImGui::GetIO().IniFilename = nullptr;  // nothing of the window's layout is stored
  ImGui::GetIO().LogFilename = nullptr;
}

Kit::~Kit() {
  if (doku_arkasi_) {
    for (auto& [ad, k] : dokular_) doku_arkasi_->sil(k);
  }
  if (ImGui::GetCurrentContext() == baglam_) ImGui::GetIO().UserData = nullptr;
}

bool Kit::koyu() const {
  switch (tercih) {
    case Tercih::Koyu: return true;
    case Tercih::Acik: return false;
    case Tercih::Sistem: break;
  }
  return sistem_koyu_.value_or(false);
}

void Kit::yeniden_ciz(double saniye) {
  if (!(saniye > 0)) saniye = 0;  // also NaN
  saniye = std::min(saniye, 1e6);
  yenileyici_->iste(std::chrono::nanoseconds(static_cast<std::int64_t>(saniye * 1e9)));
}

ImTextureID Kit::doku(const std::string& ad, const Resim& resim, bool dogrusal) {
  if (!doku_arkasi_) return nullptr;
  if (auto it = dokular_.find(ad); it != dokular_.end()) doku_arkasi_->sil(it->second);
  ImTextureID k = doku_arkasi_->yukle(resim, dogrusal);
  dokular_[ad] = k;
  return k;
}

std::optional<ImTextureID> Kit::doku(const std::string& ad) const {
  if (auto it = dokular_.find(ad); it != dokular_.end()) return it->second;
  return std::nullopt;
}

void Kit::doku_arkasi(DokuArkasi* arka) { doku_arkasi_ = arka; }

void Kit::birakildi(std::vector<std::string> yollar) {
  birakilanlar_.insert(birakilanlar_.end(), std::make_move_iterator(yollar.begin()), std::make_move_iterator(yollar.end()));
}

bool Kit::kare_basi() {
  ++kare_no_;
  bool atlas_degisti = false;
  if (yazilar_.eksik_var()) {
    yazilar_.kur();
    atlas_degisti = true;
  }
  ImGui::GetStyle() = koyu() ? koyu_stil : acik_stil;
  ImGui::GetIO().FontDefault = yazilar_.al(Aile::Duz, YaziKaydi::govde);
  return atlas_degisti;
}

void Kit::kare_sonu() {
  birakilanlar_.clear();
  // A size first asked for in this frame is baked before the next one: draw it.
  if (yazilar_.eksik_var()) yeniden_ciz(0);
}

Kit& kit() { return *static_cast<Kit*>(ImGui::GetIO().UserData); }

}  // namespace pelovard::arayuz
