/*
 * Runs the ledger command: it loads the local identity, opens a client with it, loads the ledger
 * and then acts on the first option. Without an option it prints the vault state, the groups and
 * the records; with one it sets a nickname, imports a CSV file, or opens or sets up the vault. A
 * failed step returns its error at once. Names, addresses and tags pass through ekranlik on their
 * way to the terminal.
 */
#include "giris/defter_komut.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>
#include <utf8.h>

#include "cekirdek/disk.hpp"
#include "cekirdek/kimlik.hpp"
#include "defter/csv.hpp"
#include "defter/istemci.hpp"
#include "defter/kasa.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"

namespace pelovard::giris {

namespace {

void yaz(std::string_view metin) {
  std::fwrite(metin.data(), 1, metin.size(), stdout);
  std::fflush(stdout);
}

// Names and addresses come from other members of the company: on a terminal their
// control characters could move the cursor or rewrite earlier lines.
std::string ekranlik(std::string_view metin) {
  std::string gecerli;
  // Invalid bytes are replaced first because utf8::next below throws on malformed text.
  utf8::replace_invalid(metin.begin(), metin.end(), std::back_inserter(gecerli));
  std::string s;
  s.reserve(gecerli.size());
  for (auto it = gecerli.begin(); it != gecerli.end();) {
    const auto bas = it;
    const char32_t c = utf8::next(it, gecerli.end());
    // Tests code points, not bytes: 0x80 to 0x9F are control characters too, but also occur as
    // bytes inside ordinary letters. ESC (0x1B) and line feed both become U+FFFD, so a name stays
    // on one line.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      s += "\uFFFD";
    } else {
      s.append(bas, it);
    }
  }
  return s;
}

// ["a", "b"]: each tag quoted, quotes and backslashes escaped.
std::string etiket_listesi(const std::vector<std::string>& etiketler) {
  std::string s = "[";
  for (std::size_t i = 0; i < etiketler.size(); ++i) {
    if (i) s += ", ";
    s += '"';
    // Escaping byte by byte works because a quote or backslash byte cannot be part of a longer
    // UTF-8 sequence. The tag a"b prints as "a\"b".
    for (const char c : ekranlik(etiketler[i])) {
      if (c == '"' || c == '\\') s += '\\';
      s += c;
    }
    s += '"';
  }
  return s + "]";
}

void listele(const defter::Defter& d) {
  std::string s = fmt::format("Kasa: {}\n", !d.kasa.kurulu ? "kurulmadı" : d.kasa.acik ? "açık" : "kilitli");
  for (const auto& g : d.gruplar) {
    std::size_t n = 0;
    // Adds 0 or 1 per record. A record whose group is not in the list is counted nowhere, but
    // still gets its own line below.
    for (const auto& k : d.kayitlar) n += k.grup_id == g.id;
    s += fmt::format("[{}{}] {} kayıt\n", g.ad ? ekranlik(*g.ad) : "kilitli şube", g.ozel ? ", özel" : "", n);
  }
  for (const auto& k : d.kayitlar) {
    s += fmt::format("  {} {} {} {} {}\n", defter::tur_kodu(k.icerik.tur), ekranlik(k.icerik.ad), ekranlik(k.icerik.adres),
                     ekranlik(d.grup_adi(k.grup_id)), etiket_listesi(k.icerik.etiketler));
  }
  yaz(s);
}

// The vault password: one line with only its line end removed. At a terminal the
// echo is off while it is typed.
cekirdek::Sonuc<std::string> kasa_sifresi() {
  auto satir = gizli_satir_oku();
  if (!satir) return satir;
  while (!satir->empty() && (satir->back() == '\r' || satir->back() == '\n')) satir->pop_back();
  return satir;
}

}  // namespace

cekirdek::Sonuc<void> defter(const Argumanlar& args) {
  auto kimlik = kimlik_yukle(kimlik_dosyasi());
  if (!kimlik) return cekirdek::hata(kimlik.error());
  auto istemci = defter::Istemci::yeni(kimlik->acik());
  if (!istemci) return cekirdek::hata("Önce giriş yapın: pelovard giris <e-posta>");
  auto d = istemci->yukle();
  if (!d) return cekirdek::hata(d.error());

  // args[0] is the command itself; an empty choice falls through to the listing.
  const std::string_view secim = args.size() > 1 ? std::string_view(args[1]) : std::string_view();
  if (secim == "--ad") {
    if (args.size() < 3) return cekirdek::hata("ad gerekli");
    const std::uint32_t numara = numara::kayitli_numara().value_or(cekirdek::kimlik::yerel_numara(kimlik->acik()));
    auto ad = istemci->ad_ver(args[2], numara);
    if (!ad) return cekirdek::hata(ad.error());
    // Written after ad_ver has succeeded, and with the name it returned rather than the one typed,
    // so a refused name leaves the file as it was.
    auto yazildi = cekirdek::disk::atomik_yaz(numara::takma_ad_dosyasi(), *ad, cekirdek::disk::kip_duz);
    if (!yazildi) return cekirdek::hata(yazildi.error());
    yaz(fmt::format("Takma ad: {}\n", ekranlik(*ad)));
    return {};
  }
  if (secim == "--csv") {
    if (args.size() < 3) return cekirdek::hata("dosya gerekli");
    // The dialog's bounds: a regular file of at most 16 MB.
    auto metin = defter::csv_dosyasi(args[2]);
    if (!metin) return cekirdek::hata(metin.error());
    if (!utf8::is_valid(metin->begin(), metin->end()))
      return cekirdek::hata("{}: dosya UTF-8 metin değil", args[2]);
    // The whole file is parsed before toplu_ekle is called, so a parse error adds no record.
    auto satirlar = defter::csv_oku(*metin);
    if (!satirlar) return cekirdek::hata(satirlar.error());
    auto n = istemci->toplu_ekle(*satirlar);
    if (!n) return cekirdek::hata(n.error());
    yaz(fmt::format("{} kayıt eklendi\n", *n));
    return {};
  }
  if (secim == "--kasa-ac" || secim == "--kasa-kur") {
    auto sifre = kasa_sifresi();
    if (!sifre) return cekirdek::hata(sifre.error());
    // The span points into the buffer of sifre, so sifre must not be changed or moved while this
    // object lives. Declared after it, this object is destroyed first, while the buffer still
    // exists.
    defter::kasa::Silici sil(std::span(reinterpret_cast<std::uint8_t*>(sifre->data()), sifre->size()));
    if (secim == "--kasa-ac") {
      auto r = istemci->kasa_ac(*sifre);
      if (!r) return r;
      yaz("Kasa açıldı\n");
    } else {
      auto r = istemci->kasa_kur(*sifre);
      if (!r) return r;
      yaz("Kasa kuruldu\n");
    }
    return {};
  }
  // An unrecognised option also ends here and gets the listing.
  listele(*d);
  return {};
}

}  // namespace pelovard::giris
