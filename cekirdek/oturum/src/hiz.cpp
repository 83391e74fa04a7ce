/*
 * Steers a bitrate from the delay and round trip of each sent frame, and derives the frame rate
 * and scale from it. Delay beyond what the frame's size explains is compared with a recent low,
 * and enough congested frames in a short window cut the rate, while an unbroken clean run raises
 * it. The rate stays between the floor and the ceiling fixed at creation.
 */
#include "cekirdek/hiz.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace cekirdek::hiz {


std::string metin(const Hedef& h) {
  // Floats print in their shortest exact form, always with a decimal point.
  std::string o = fmt::format("{}", h.olcek);
  // A whole scale such as 1 can print without a point and becomes 1.0; an exponent, nan or inf is
  // left alone.
  if (o.find_first_of(".eEn") == std::string::npos) o += ".0";
  return fmt::format("Hedef {{ kbit: {}, fps: {}, olcek: {} }}", h.kbit, h.fps, o);
}

// Negative input prints as 0ns. The remainder is zero-padded before its trailing zeros go:
// 1'050'000 ns leaves 050000, so the text is 1.05ms, not 1.5ms.
std::string sure_metni(Sure s) {
  const std::int64_t ns = std::max<std::int64_t>(s.count(), 0);
  std::int64_t bolen;
  const char* birim;
  int basamak;
  if (ns >= 1'000'000'000) {
    bolen = 1'000'000'000, birim = "s", basamak = 9;
  } else if (ns >= 1'000'000) {
    bolen = 1'000'000, birim = "ms", basamak = 6;
  } else if (ns >= 1'000) {
    bolen = 1'000, birim = "µs", basamak = 3;
  } else {
    return fmt::format("{}ns", ns);
  }
  std::string k = fmt::format("{:0{}}", ns % bolen, basamak);
  while (!k.empty() && k.back() == '0') k.pop_back();
  return k.empty() ? fmt::format("{}{}", ns / bolen, birim) : fmt::format("{}.{}{}", ns / bolen, k, birim);
}

namespace {

// The first rung whose bound lies above kbit wins, so rungs must be in ascending order; a rate
// equal to a bound falls to the next rung.
template <class T, std::size_t N>
T basamaktan(const std::array<Basamak<T>, N>& merdiven, T ust, std::uint32_t kbit) {
  for (const auto& b : merdiven) {
    if (kbit < b.kbit_alti) return b.deger;
  }
  return ust;
}

}  // namespace

HizDenetci HizDenetci::yeni(std::uint32_t azami_kbit, Sure rtt) {
  const std::uint32_t azami = std::max(azami_kbit, alt_sinir_kbit);
  std::uint32_t s = std::min(std::max(azami / baslangic_boleni, alt_sinir_kbit), baslangic_tavani_kbit);
  // A short path may start higher, but still not above the ceiling.
  if (rtt < kisa_yol_rtt) s = std::max(s, std::min(azami, kisa_yol_baslangic_kbit));
  HizDenetci d;
  d.kbit_ = s;
  d.alt_kbit_ = alt_sinir_kbit;
  d.azami_kbit_ = azami;
  d.en_kucuk_rtt_ = rtt;
  return d;
}

Sure gonderim_suresi(std::size_t bayt, std::uint32_t kbit) {
  const double saniye = static_cast<double>(bayt) / (static_cast<double>(std::max(kbit, 1u)) * kbit_basina_bayt);
  return Sure(std::llround(saniye * 1e9));
}

void HizDenetci::kare_gonderildi(std::size_t bayt, Sure gecikme, Sure rtt) {
  const Sure m_r = en_kucuk_rtt_.value_or(rtt);
  en_kucuk_rtt_ = std::min(m_r, rtt);
  const Sure q = std::max(gecikme - gonderim_suresi(bayt), Sure::zero());
  if (!taban_ || taban_sayac_ >= taban_penceresi || q < *taban_) {
    taban_ = q;
    taban_sayac_ = 0;
  } else {
    ++taban_sayac_;
  }
  // When the window expires, even a slow frame becomes the new baseline. The smallest earlier
  // round trip caps it, so a standing queue does not pass as normal.
  const Sure m = std::min(*taban_, m_r);
  const bool c = q > m + tikaniklik_payi || rtt > m_r + tikaniklik_payi;
  isaretler_.push_back(c);
  if (isaretler_.size() > isaret_penceresi) isaretler_.pop_front();

  if (static_cast<std::size_t>(std::count(isaretler_.begin(), isaretler_.end(), true)) >= tikaniklik_esigi) {
    const auto dusuk = static_cast<std::uint32_t>(std::floor(static_cast<float>(kbit_) * azaltma_carpani));
    kbit_ = std::max(dusuk, alt_kbit_);
    seri_ = 0;
    // The marks that caused this cut are spent; another cut needs fresh ones.
    isaretler_.clear();
    return;
  }
  // One congested frame below the threshold leaves the rate alone but restarts the clean run.
  if (c) {
    seri_ = 0;
    return;
  }
  if (++seri_ >= artis_serisi) {
    // Compared as a float first: near the top of u32 the product no longer fits.
    const float yuksek = std::floor(static_cast<float>(kbit_) * artis_carpani);
    kbit_ = yuksek >= static_cast<float>(azami_kbit_)
                ? azami_kbit_
                : std::min(static_cast<std::uint32_t>(yuksek) + artis_eki_kbit, azami_kbit_);
    seri_ = 0;
  }
}

Hedef HizDenetci::hedef() const {
  Hedef h;
  h.kbit = kbit_;
  h.fps = basamaktan(fps_merdiveni, tam_fps, kbit_);
  h.olcek = basamaktan(olcek_merdiveni, tam_olcek, kbit_);
  return h;
}

}  // namespace cekirdek::hiz
