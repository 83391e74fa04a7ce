// The address book's JSON forms: the sealed records (entry, branch, meta), the raw
// book and vault headers the service returns, and the local book files of the data
// folder ("defter-anahtarlari.bin", "kayitli-sifreler.bin", plain or protected), and
// the sealed blobs all of them travel in. The first byte picks the record; the rest
// is the text.
#include "defter/defter.hpp"
#include "defter/yerel.hpp"
#include "veri_klasoru.hpp"

namespace {

using namespace pelovard::defter;

// What reads must write back to a text that reads as the same record, and writing
// that again must give the same text.
template <class T>
void kayit(std::string_view metin) {
  auto k = metinden<T>(metin);
  if (!k) return;
  const auto yazi = metne(*k);
  auto tekrar = metinden<T>(yazi);
  if (!tekrar) pv_fuzz::bulgu("yazılan defter kaydı okunmuyor");
  if (metne(*tekrar) != yazi) pv_fuzz::bulgu("defter kaydı gidiş-dönüşü");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pv_fuzz::veri_klasoru_kur();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return 0;
  const std::string_view metin(reinterpret_cast<const char*>(veri) + 1, boy - 1);
  switch (veri[0] % 12) {
    case 0: kayit<KayitIcerik>(metin); break;
    case 1: kayit<GrupIcerik>(metin); break;
    case 2: kayit<Meta>(metin); break;
    case 3: kayit<Etiket>(metin); break;
    case 4: kayit<Ozel>(metin); break;
    case 5: kayit<HamKasa>(metin); break;
    case 6: kayit<HamGrup>(metin); break;
    case 7: kayit<HamKayit>(metin); break;
    case 8: kayit<Ham>(metin); break;
    case 9: {
      kayit<Anahtarlar>(metin);
      pv_fuzz::veri_dosyasi("defter-anahtarlari.bin", veri + 1, boy - 1);
      const auto a = anahtarlar_oku("firma-1");
      if (a.firma) (void)b64_anahtar(a.firma->second);
      for (const auto& [id, anahtar] : a.gruplar) (void)b64_anahtar(anahtar.second);
      break;
    }
    case 10: {
      // A blob sealed under a known key opens only to what was sealed.
      const pelovard::defter::kasa::Anahtar anahtar{7, 7, 7};
      if (auto acik = pelovard::defter::kasa::ac(anahtar, metin)) {
        if (!pelovard::defter::kasa::ac(anahtar, pelovard::defter::kasa::kilitle(anahtar, *acik)))
          pv_fuzz::bulgu("mühür gidiş-dönüşü");
      }
      break;
    }
    default: {
      pv_fuzz::veri_dosyasi("kayitli-sifreler.bin", veri + 1, boy - 1);
      for (const auto& [hedef, sifre] : yerel_sifreler()) {
        if (yerel_sifre(hedef) != sifre && yerel_anahtar(hedef) == hedef) pv_fuzz::bulgu("kayıtlı şifre bulunmuyor");
      }
      break;
    }
  }
  return 0;
}
