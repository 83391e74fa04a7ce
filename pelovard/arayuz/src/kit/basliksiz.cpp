/*
 * Drives the kit frame by frame without a window or GPU and reports what each frame produced. The
 * input methods only write into ImGui's IO state; the next call of `kare` lets ImGui read it, runs
 * the caller's drawing and returns texts, commands, draw counts and the time until another frame
 * is wanted. Every method first makes its own context current, since ImGui's current context is
 * shared state and several objects may exist.
 */
#include "arayuz/kit/basliksiz.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <limits>

#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {

class Basliksiz::SahteDokular final : public DokuArkasi {
 public:
  // The first id is 3, then 4 and so on: `sayac_` starts at 1 and is raised before 1 is added. Id
  // 1 belongs to the font atlas.
  ImTextureID yukle(const Resim&, bool) override { return reinterpret_cast<ImTextureID>(++sayac_ + 1); }
  void sil(ImTextureID) override {}

 private:
  std::uintptr_t sayac_ = 1;
};

Basliksiz::Basliksiz(Tercih tercih, ImVec2 boyut) {
  baglam_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(baglam_);
  kit_ = std::make_unique<Kit>(baglam_);
  dokular_ = std::make_unique<SahteDokular>();
  kit_->doku_arkasi(dokular_.get());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = boyut;
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  // The pre-1.87 key map with GLFW codes, as the window's back end sets it.
  const std::pair<ImGuiKey, int> eslesme[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},  {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
      {ImGuiKey_UpArrow, GLFW_KEY_UP},      {ImGuiKey_DownArrow, GLFW_KEY_DOWN},  {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},    {ImGuiKey_End, GLFW_KEY_END},
      {ImGuiKey_Insert, GLFW_KEY_INSERT},   {ImGuiKey_Delete, GLFW_KEY_DELETE},   {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},     {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER}, {ImGuiKey_A, GLFW_KEY_A},        {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},             {ImGuiKey_Y, GLFW_KEY_Y},
      {ImGuiKey_Z, GLFW_KEY_Z},
  };
  for (const auto& [k, g] : eslesme) io.KeyMap[k] = g;
  kit_->tercih = tercih;
  tema::yazi_tipleri(*kit_);
  tema::gorunum(*kit_);
  unsigned char* p = nullptr;
  int en = 0, boy = 0;
  // Fetching the pixels builds the atlas, which `NewFrame` requires; the pixels themselves go
  // unused.
  io.Fonts->GetTexDataAsAlpha8(&p, &en, &boy);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
}

Basliksiz::~Basliksiz() {
  ImGui::SetCurrentContext(baglam_);
  // The kit goes while its context still exists, and before `dokular_`, to which it was given a
  // bare pointer.
  kit_.reset();
  ImGui::DestroyContext(baglam_);
}

void Basliksiz::fare(ImVec2 konum) {
  ImGui::SetCurrentContext(baglam_);
  ImGui::GetIO().MousePos = konum;
}

void Basliksiz::dugme(int d, bool basili) {
  ImGui::SetCurrentContext(baglam_);
  ImGui::GetIO().MouseDown[d] = basili;
}

// The key stays down through the next `kare`, which releases it. A second press of the same key
// needs a frame in between without it, or ImGui sees one held key.
void Basliksiz::tus(int glfw_kodu) {
  ImGui::SetCurrentContext(baglam_);
  ImGui::GetIO().KeysDown[glfw_kodu] = true;
  birakilacak_tuslar_.push_back(glfw_kodu);
}

void Basliksiz::yazi(std::string_view metin) {
  ImGui::SetCurrentContext(baglam_);
  // The view need not end in a zero byte, which ImGui's function relies on.
  const std::string s(metin);
  ImGui::GetIO().AddInputCharactersUTF8(s.c_str());
}

KareSonucu Basliksiz::kare(const std::function<void(Kit&)>& ciz, bool kok) {
  ImGui::SetCurrentContext(baglam_);
  ImGuiIO& io = ImGui::GetIO();
  // ImGui needs a time step above zero. The pending time is spent once; after that a frame lasts
  // 1/60 s by default.
  io.DeltaTime = static_cast<float>(std::max(bekleyen_, 1e-4));
  bekleyen_ = 1.0 / 60.0;
  KareSonucu s;
  // Points into the local result, so it must be cleared before returning.
  kit_->yazi_kaydi = &s.yazilar;
  if (kit_->kare_basi()) {
    unsigned char* p = nullptr;
    int en = 0, boy = 0;
    io.Fonts->GetTexDataAsAlpha8(&p, &en, &boy);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(1));
  }
  // The deadline before the frame is stale: only what this frame asks for counts.
  kit_->yenileyici()->al();
  kit_->ic_istek_al();
  ImGui::NewFrame();
  if (kok) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("kok", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
  }
  ciz(*kit_);
  if (kok) ImGui::End();
  ImGui::Render();
  kit_->kare_sonu();
  kit_->yazi_kaydi = nullptr;
  const std::int64_t son = std::min(kit_->yenileyici()->al(), kit_->ic_istek_al());
  // INT64_MAX means nobody asked for a frame and becomes infinity; a deadline already past becomes
  // 0, one 50 ms ahead 0.05.
  s.yeniden_sonra = son == INT64_MAX ? std::numeric_limits<double>::infinity()
                                     : std::max<double>(0, static_cast<double>(son - Yenileyici::simdi_ns()) / 1e9);
  s.canli_sonra = kit_->canli_sonra();
  // Keeps the full frame's delay before live regions shorten the other: with 0.5 and 0.1 s,
  // `tam_sonra` stays 0.5 and `yeniden_sonra` becomes 0.1.
  s.tam_sonra = s.yeniden_sonra;
  s.yeniden_sonra = std::min(s.yeniden_sonra, s.canli_sonra);
  for (const auto& c : kit_->canli_bolgeler()) s.canli_kutular.push_back(c.kutu);
  s.gosterilmez = kit_->yazi_eksik();
  s.komutlar = kit_->komutlari_al();
  if (ImDrawData* d = kit_->cizim_verisi()) {
    for (int i = 0; i < d->CmdListsCount; ++i) s.ciz_komutu += d->CmdLists[i]->CmdBuffer.Size;
    s.kose = d->TotalVtxCount;
  }
  for (int k : birakilacak_tuslar_) io.KeysDown[k] = false;
  birakilacak_tuslar_.clear();
  return s;
}

}  // namespace pelovard::arayuz
