// The clipboard's incoming content. First byte 0: the content of a `Kontrol::Pano`
// message as the peer sends it, handled as the clipboard thread handles it (a picture
// is decoded before it is put on the clipboard). Otherwise: a file list as another
// program on this computer leaves it on the clipboard (text/uri-list or the GNOME form).
#include "cekirdek/mesaj.hpp"
#include "cekirdek/pano_esitleme.hpp"
#include "ortak.hpp"
#include "pano/sistem_panosu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  using namespace cekirdek;
  if (boy == 0) return 0;
  const auto girdi = pv_fuzz::bayt(veri + 1, boy - 1);
  if (veri[0] == 0) {
    pv_fuzz::gidis_donus<pano::PanoIcerik>(girdi);
    auto icerik = ikili::coz<pano::PanoIcerik>(girdi);
    if (!icerik) return 0;
    (void)icerik->ozet();
    const mesaj::Kontrol k = mesaj::Kontrol::Pano{*icerik};
    if (pano::pano_mesaji_boyu(*icerik) != ikili::kodla(k).size()) pv_fuzz::bulgu("pano mesajının boyu");
    (void)pano::gonderilir(*icerik);
    if (const auto* r = std::get_if<pano::PanoIcerik::Resim>(&*icerik)) {
      if (const auto p = pelovard::pano::png_coz(r->png)) (void)pelovard::pano::imza(p->en, p->boy, p->rgba);
    }
    return 0;
  }
  const std::string_view metin(reinterpret_cast<const char*>(girdi.data()), girdi.size());
  const auto yollar = pelovard::pano::uri_listesi_coz(metin);
  // What was read, written back in the clipboard's form, reads as the same list.
  if (pelovard::pano::uri_listesi_coz(pelovard::pano::uri_listesi(yollar)) != yollar) pv_fuzz::bulgu("URI listesi gidiş-dönüşü");
  for (const auto& y : yollar) (void)pelovard::pano::pano_resim_dosyasi_mi(y);
  (void)pelovard::pano::dosyalar_json(yollar);
  return 0;
}
