#include "cekirdek/alma_izni.hpp"

#include <algorithm>

#include "cekirdek/dosya_teklif.hpp"

namespace cekirdek::oturum {

namespace {

// An offer's top-level name: its `ad` up to the first "/".
std::string ust_ad(std::string_view ad) {
  return std::string(ad.substr(0, ad.find('/')));
}

AlmaIzni::Karar red(std::string_view neden) {
  return {AlmaIzni::Tur::Red, std::string(neden)};
}

}  // namespace

void AlmaIzni::indirme_istendi(const std::vector<std::string>& yollar) {
  std::set<std::string> adlar;
  for (const auto& y : yollar) {
    if (auto ad = dosya::teklif_adi(std::filesystem::path(y))) adlar.insert(std::move(*ad));
  }
  // Paths the peer cannot offer give it nothing to send.
  if (adlar.empty()) return;
  istekler_.push_back(std::move(adlar));
  if (istekler_.size() > en_cok_indirme_istegi) istekler_.pop_front();
}

void AlmaIzni::onaylandi(std::uint64_t grup) {
  onaylananlar_.push_back(grup);
  if (onaylananlar_.size() > en_cok_indirme_istegi) onaylananlar_.pop_front();
}

AlmaIzni::Karar AlmaIzni::degerlendir(const dosya::DosyaTeklifi& t) {
  // An upload names its folder; the receiver's access hook alone decides on it.
  if (t.hedef) return {};
  auto it = gruplar_.find(t.grup);
  if (it == gruplar_.end()) {
    Grup g{t.teslim, t.grup_adedi, t.grup_boyutu, {}, {}, 0};
    if (t.teslim) {
      // The first offer of a download binds the oldest request that names it; that
      // request is used up, so one request lets in one group.
      const auto ad = ust_ad(t.ad);
      auto r = std::find_if(istekler_.begin(), istekler_.end(), [&](const auto& a) { return a.contains(ad); });
      if (r == istekler_.end()) return red(izin_metni::istenmedi);
      g.adlar = std::move(*r);
      istekler_.erase(r);
    } else if (!pano_) {
      return red(izin_metni::pano_kapali);
    }
    it = gruplar_.emplace(t.grup, std::move(g)).first;
    grup_sirasi_.push_back(t.grup);
    if (grup_sirasi_.size() > en_cok_izlenen_grup) unut(grup_sirasi_.front());
  }
  Grup& g = it->second;
  if (g.teslim != t.teslim || g.adet != t.grup_adedi || g.boyut != t.grup_boyutu) return red(izin_metni::tutarsiz);
  if (g.teslim && !g.adlar.contains(ust_ad(t.ad))) return red(izin_metni::istenmedi);
  if (auto k = sayac(g, t); k.tur == Tur::Red) return k;
  if (!g.teslim && g.boyut > buyuk_grup_siniri &&
      std::find(onaylananlar_.begin(), onaylananlar_.end(), t.grup) == onaylananlar_.end()) {
    return {Tur::Beklet, {}};
  }
  return {};
}

AlmaIzni::Karar AlmaIzni::sayac(Grup& g, const dosya::DosyaTeklifi& t) {
  // A repeated id replaces its earlier entry.
  const auto it = g.teklifler.find(t.id);
  const bool yeni = it == g.teklifler.end();
  const std::uint64_t eski = yeni ? 0 : it->second;
  if (yeni && g.teklifler.size() >= g.adet) return red(izin_metni::tutarsiz);
  if (yeni && teklif_sayisi_ >= en_cok_izlenen_teklif) return red(izin_metni::cok_teklif);
  const std::uint64_t digerleri = g.toplam - eski;
  if (t.boyut > g.boyut - digerleri) return red(izin_metni::tutarsiz);
  g.teklifler[t.id] = t.boyut;
  g.toplam = digerleri + t.boyut;
  if (yeni) ++teklif_sayisi_;
  return {};
}

void AlmaIzni::grup_bitti(std::uint64_t grup) {
  unut(grup);
}

void AlmaIzni::unut(std::uint64_t grup) {
  if (auto it = gruplar_.find(grup); it != gruplar_.end()) {
    teklif_sayisi_ -= it->second.teklifler.size();
    gruplar_.erase(it);
  }
  grup_sirasi_.erase(std::remove(grup_sirasi_.begin(), grup_sirasi_.end(), grup), grup_sirasi_.end());
}

}  // namespace cekirdek::oturum
