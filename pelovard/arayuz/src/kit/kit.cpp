#include "arayuz/kit/kit.hpp"

#include <imgui_internal.h>

#include <cmath>
#include <limits>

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
  ic_son_ = std::min(ic_son_, Yenileyici::simdi_ns() + static_cast<std::int64_t>(saniye * 1e9));
}

void Kit::tus_tuket(int k) {
  if (k < 0 || k >= static_cast<int>(tuketilen_.size())) return;
  tuketilen_[static_cast<std::size_t>(k)] = true;
  // Readers later in this frame see no press either.
  ImGuiIO& io = ImGui::GetIO();
  if (k < IM_ARRAYSIZE(io.KeysDown)) {
    io.KeysDown[k] = false;
    io.KeysDownDuration[k] = -1.0f;
    io.KeysDownDurationPrev[k] = -1.0f;
  }
}

bool Kit::tuketildi(int k) const {
  return k >= 0 && k < static_cast<int>(tuketilen_.size()) && tuketilen_[static_cast<std::size_t>(k)];
}

void Kit::tus_birakildi(int k) {
  if (k >= 0 && k < static_cast<int>(tuketilen_.size())) tuketilen_[static_cast<std::size_t>(k)] = false;
}

void Kit::girdiyi_tut() {
  // The frame that opened the dialog, the one that measures it, the one that moves the
  // focus and the one the field first answers in; `kare_sonu` lets go earlier.
  tut_kadar_ = kare_no_ + 4;
}

// ---------------------------------------------------------------- live regions

void Kit::canli(ImVec2 a, ImVec2 b, CanliCizer ciz) {
  ImDrawList* ev = ImGui::GetWindowDrawList();
  const ImVec2 k0 = ev->GetClipRectMin(), k1 = ev->GetClipRectMax();
  Canli c;
  c.kutu = {std::max(a.x, k0.x), std::max(a.y, k0.y), std::min(b.x, k1.x), std::min(b.y, k1.y)};
  c.ev = ev;
  c.bayraklar = ev->Flags;
  c.ciz = std::move(ciz);
  if (!bos_listeler_.empty()) {
    c.liste = std::move(bos_listeler_.back());
    bos_listeler_.pop_back();
  } else {
    c.liste = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  }
  canli_ciz(c, ImGui::GetTime());
  canlilar_.push_back(std::move(c));
}

void Kit::canli_ciz(Canli& c, double saat) {
  ImDrawList& l = *c.liste;
  l._ResetForNewFrame();
  l.Flags = c.bayraklar;
  l.PushTextureID(ImGui::GetIO().Fonts->TexID);
  l.PushClipRect({c.kutu.x, c.kutu.y}, {std::max(c.kutu.x, c.kutu.z), std::max(c.kutu.y, c.kutu.w)});
  c.sonra = c.ciz(l, saat);
  l.PopClipRect();
  l.PopTextureID();
  l._PopUnusedDrawCmd();
}

std::vector<Kit::CanliBolge> Kit::canli_bolgeler() const {
  std::vector<CanliBolge> v;
  for (const Canli& c : canlilar_) v.push_back({c.kutu, c.ev, c.liste.get()});
  return v;
}

double Kit::canlilari_ciz(double saat) {
  for (Canli& c : canlilar_) canli_ciz(c, saat);
  return canli_sonra();
}

double Kit::canli_sonra() const {
  double s = std::numeric_limits<double>::infinity();
  for (const Canli& c : canlilar_) s = std::min(s, c.sonra);
  return s;
}

ImDrawData* Kit::cizim_verisi() {
  ImDrawData* d = ImGui::GetDrawData();
  if (!d || canlilar_.empty()) return d;
  veri_ = *d;
  veri_listeleri_.clear();
  for (int i = 0; i < d->CmdListsCount; ++i) {
    veri_listeleri_.push_back(d->CmdLists[i]);
    for (const Canli& c : canlilar_) {
      if (c.ev != d->CmdLists[i] || c.liste->CmdBuffer.empty()) continue;
      veri_listeleri_.push_back(c.liste.get());
      veri_.TotalVtxCount += c.liste->VtxBuffer.Size;
      veri_.TotalIdxCount += c.liste->IdxBuffer.Size;
    }
  }
  veri_.CmdLists = veri_listeleri_.data();
  veri_.CmdListsCount = static_cast<int>(veri_listeleri_.size());
  return &veri_;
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
  // The live regions of the last frame are drawn again by this one, if still shown.
  for (Canli& c : canlilar_) bos_listeler_.push_back(std::move(c.liste));
  canlilar_.clear();
  bool atlas_degisti = false;
  if (yazilar_.eksik_var()) {
    yazilar_.kur();
    atlas_degisti = true;
  }
  ImGui::GetStyle() = koyu() ? koyu_stil : acik_stil;
  ImGui::GetIO().FontDefault = yazilar_.al(Aile::Duz, YaziKaydi::govde);
  return atlas_degisti;
}

void son_alani_odakla() {
  ImGuiContext& g = *GImGui;
  g.NavNextActivateId = g.LastItemData.ID;
  g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
}

std::string tek_satira(std::string_view metin) {
  std::string s;
  s.reserve(metin.size());
  for (std::size_t i = 0; i < metin.size(); ++i) {
    const char c = metin[i];
    if (c == '\r' && i + 1 < metin.size() && metin[i + 1] == '\n') continue;  // CRLF: one break
    s += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  return s;
}

bool enter_ile_birakildi() {
  if (!ImGui::IsItemDeactivated()) return false;
  const int enter = ImGui::GetKeyIndex(ImGuiKey_Enter), tus_takimi = ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter);
  if (!ImGui::IsKeyPressed(enter, false) && !ImGui::IsKeyPressed(tus_takimi, false)) return false;
  kit().tus_tuket(enter);
  kit().tus_tuket(tus_takimi);
  return true;
}

bool onceki_karede_vardi(ImGuiID kimlik) {
  ImGuiStorage* st = ImGui::GetStateStorage();
  const int simdi = ImGui::GetFrameCount();
  const int onceki = st->GetInt(kimlik, -2);
  st->SetInt(kimlik, simdi);
  return onceki == simdi - 1 || onceki == simdi;
}

bool odak_bekliyor() {
  const ImGuiContext& g = *GImGui;
  if (g.NavNextActivateId != 0 && g.NavNextActivateId != g.ActiveId) return true;
  if (!g.NavMoveSubmitted || !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) return false;
  const ImGuiID hedef = g.NavMoveResultLocal.ID ? g.NavMoveResultLocal.ID : g.NavTabbingResultFirst.ID;
  return hedef != 0 && hedef != g.ActiveId;
}

namespace {

// ImGui work that only the next frame completes: a window measured in this frame and
// shown in the next (pop-ups, menus, modals, tooltips), a focus or activation request, a
// pop-up opened after its place was drawn, a change of the active item (what follows
// the focus is drawn a frame later).
bool imgui_bekleyen_is() {
  const ImGuiContext& g = *GImGui;
  for (const ImGuiWindow* w : g.Windows) {
    if (w->Active && w->HiddenFramesCannotSkipItems > 0) return true;
  }
  if (odak_bekliyor() || g.NavInitResultId != 0) return true;
  // A modal's backdrop darkens over a few frames: they follow at once, not at the next
  // periodic repaint.
  if (g.DimBgRatio > 0 && g.DimBgRatio < 1) return true;
  for (const ImGuiPopupData& p : g.OpenPopupStack) {
    if (p.OpenFrameCount == g.FrameCount && (!p.Window || !p.Window->Active)) return true;
  }
  return g.ActiveId != g.ActiveIdPreviousFrame;
}

}  // namespace

void Kit::kare_sonu() {
  birakilanlar_.clear();
  // A size first asked for in this frame is baked before the next one: draw it.
  if (yazilar_.eksik_var()) yeniden_ciz(0);
  const bool bekleyen = imgui_bekleyen_is();
  if (bekleyen) yeniden_ciz(0);
  // Held input goes on once ImGui has nothing pending (the dialog shown, its focus set)
  // after the frame that opened it.
  if (tut_kadar_ != 0 && ((kare_no_ > tut_kadar_ - 4 && !bekleyen) || kare_no_ >= tut_kadar_)) tut_kadar_ = 0;
  if (tut_kadar_ != 0) yeniden_ciz(0);
}

Kit& kit() { return *static_cast<Kit*>(ImGui::GetIO().UserData); }

}  // namespace pelovard::arayuz
