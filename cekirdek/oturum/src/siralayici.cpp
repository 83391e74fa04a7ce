#include "cekirdek/siralayici.hpp"

#include <algorithm>
#include <utility>

namespace cekirdek::oturum {

namespace detay {

bool SiraTamponu::ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi) {
  const std::uint32_t s = baslik.sira;
  if (s <= son_ || bekleyenler_.contains(s)) return false;
  bayt_ += veri.size();
  bekleyenler_.emplace(s, Bekleyen{baslik, std::move(veri), simdi});
  return true;
}

void SiraTamponu::cikar(std::map<std::uint32_t, Bekleyen>::iterator it) {
  bayt_ -= it->second.veri.size();
  bekleyenler_.erase(it);
}

void SiraTamponu::sirayla_ver(std::vector<Sirala>& cikti) {
  for (auto it = bekleyenler_.find(son_ + 1); it != bekleyenler_.end(); it = bekleyenler_.find(son_ + 1)) {
    son_ = it->first;
    cikti.emplace_back(SiraliKare{it->second.baslik, std::move(it->second.veri)});
    cikar(it);
  }
}

std::uint32_t SiraTamponu::en_eskiyi_at() {
  const auto it = bekleyenler_.begin();
  const std::uint32_t s = it->first;
  cikar(it);
  return s;
}

void SiraTamponu::altini_at(std::uint32_t sira) {
  while (!bekleyenler_.empty() && bekleyenler_.begin()->first < sira) cikar(bekleyenler_.begin());
}

namespace {
// Time since arrival; a clock that reads earlier than the arrival counts as none.
SiraSuresi gecen(SiraZamani gelis, SiraZamani simdi) {
  return simdi > gelis ? simdi - gelis : SiraSuresi::zero();
}
}  // namespace

}  // namespace detay

void Siralayici::ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi) {
  if (!t_.ekle(baslik, std::move(veri), simdi)) return;
  if (!t_.sigmiyor()) return;
  // Frames pile up, most likely behind a key frame that does not come. The oldest
  // are the least useful; they go for good, and the host is asked again.
  while (t_.sigmiyor()) t_.son(std::max(t_.son(), t_.en_eskiyi_at()));
  anahtar_bekleniyor_ = true;
  yeniden_iste_ = true;
}

std::vector<Sirala> Siralayici::al(SiraSuresi bekleme, SiraZamani simdi) {
  std::vector<Sirala> cikti;
  auto& b = t_.bekleyenler();
  if (!b.empty()) {
    // The newest key frame lets the buffer skip whatever it still waits for.
    const auto anahtar = std::find_if(b.rbegin(), b.rend(), [](const auto& e) { return e.second.baslik.anahtar_kare; });
    if (anahtar != b.rend()) {
      const std::uint32_t g = anahtar->first;
      const bool sirada = !anahtar_bekleniyor_ && (t_.son() + 1 >= g || b.contains(t_.son() + 1));
      if (!sirada) {
        t_.altini_at(g);
        t_.son(g - 1);
        anahtar_bekleniyor_ = false;
        yeniden_iste_ = false;
      }
    }
  }
  if (!anahtar_bekleniyor_) t_.sirayla_ver(cikti);
  if (!b.empty() && !anahtar_bekleniyor_ && detay::gecen(b.begin()->second.gelis, simdi) > bekleme) {
    anahtar_bekleniyor_ = true;
    cikti.emplace_back(AnahtarIstegi{});
  }
  if (yeniden_iste_) {
    yeniden_iste_ = false;
    cikti.emplace_back(AnahtarIstegi{});
  }
  return cikti;
}

void KaroSiralayici::ekle(mesaj::KareBasligi baslik, Baytlar veri, SiraZamani simdi) {
  t_.ekle(baslik, std::move(veri), simdi);
}

void KaroSiralayici::boslugu_kapat(std::vector<Sirala>& cikti) {
  const std::uint32_t f = t_.bekleyenler().begin()->first;
  const std::uint32_t bosluk = f - t_.son() - 1;
  for (std::uint32_t s = f - std::min(bosluk, en_cok_kayip_bildirimi); s < f; ++s) cikti.emplace_back(KayipKare{s});
  t_.son(f - 1);
}

std::vector<Sirala> KaroSiralayici::al(SiraSuresi bekleme, SiraZamani simdi) {
  std::vector<Sirala> cikti;
  auto& b = t_.bekleyenler();
  for (;;) {
    t_.sirayla_ver(cikti);
    if (b.empty()) break;
    // A buffer over its bounds stops waiting for its gaps: tile updates cannot be
    // skipped the way H.264 frames can, but a lost one is repaired by the host.
    if (!t_.sigmiyor() && detay::gecen(b.begin()->second.gelis, simdi) <= bekleme) break;
    boslugu_kapat(cikti);
  }
  return cikti;
}

}  // namespace cekirdek::oturum
