/*
 * Turns what the user typed into an address, the host key to expect and, on the server road, a
 * ready endpoint. `hedef_coz` tries the cheapest road first: a literal IP address, then a computer
 * number or a name looked up for its number, then a search of the local network, and last the
 * rendezvous server through `sunucudan`. Keys known beforehand are compared before anything is
 * sent to the host over the relay. `uzak_bag_ayari` offers the same resolution to the account
 * code.
 */
#include "cekirdek/sistem_hatasi.hpp"
#include "goruntuleyici/hedef.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unicode/uchar.h>
#include <utf8.h>

#include <fmt/format.h>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>

#include "cekirdek/asenkron.hpp"
#include "cekirdek/metin.hpp"
#include "cekirdek/sabitler.hpp"
#include "cekirdek/sinyal.hpp"
#include "defter/ad.hpp"
#include "hesap/uzak_bag.hpp"
#include "temel/cihaz_kimligi.hpp"
#include "temel/numara.hpp"
#include "temel/satir.hpp"

namespace pelovard::goruntuleyici {

namespace asio = boost::asio;
using cekirdek::hata;
using cekirdek::Sonuc;
using cekirdek::tasima::Adres;

// Writes by length, as a view need not end in a zero. The flush matters when output is a pipe,
// where a line would otherwise wait in the buffer while its reader waits for it.
void standart_cikti(std::string_view satir) {
  std::fwrite(satir.data(), 1, satir.size(), stdout);
  std::fflush(stdout);
}

std::string kimlik_degisti(std::string_view hedef) {
  return fmt::format(
      "{} bilgisayarının kimliği değişti. Bilgisayar yeniden kurulduysa normaldir; emin değilseniz bağlanmayın.",
      hedef);
}

namespace {

// Digits only, no sign or space. The limit of five keeps the sum at 99999 or less, far from
// overflow, so one comparison at the end is enough to refuse 65536.
std::optional<std::uint16_t> port_oku(std::string_view s) {
  if (s.empty() || s.size() > 5) return std::nullopt;
  std::uint32_t p = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (p > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(p);
}

// The local-network search fails only on the system's word (a socket that cannot be
// bound or a broadcast that cannot be sent): said in a sentence of ours.
std::string yerel_ag_hatasi(const cekirdek::Hata& h) {
  return fmt::format("Yerel ağda aranamadı ({})", h.mesaj);
}

std::string adres_metni(const Adres& a) {
  std::ostringstream o;
  o << a;
  return o.str();
}

}  // namespace

std::optional<Adres> ip_hedefi(std::string_view hedef) {
  boost::system::error_code ec;
  // An address with port: IPv4 "a.b.c.d:p", IPv6 only in brackets.
  if (const auto iki = hedef.rfind(':'); iki != std::string_view::npos) {
    const auto port = port_oku(hedef.substr(iki + 1));
    const auto ad = hedef.substr(0, iki);
    if (port && ad.size() > 2 && ad.front() == '[' && ad.back() == ']') {
      const auto v6 = asio::ip::make_address_v6(std::string(ad.substr(1, ad.size() - 2)), ec);
      if (!ec) return Adres(v6, *port);
    } else if (port) {
      const auto v4 = asio::ip::make_address_v4(std::string(ad), ec);
      if (!ec) return Adres(v4, *port);
    }
  }
  ec.clear();
  const auto v4 = asio::ip::make_address_v4(std::string(hedef), ec);
  if (!ec) return Adres(v4, cekirdek::sabitler::varsayilan_port);
  ec.clear();
  const auto v6 = asio::ip::make_address_v6(std::string(hedef), ec);
  if (!ec) return Adres(v6, cekirdek::sabitler::varsayilan_port);
  return std::nullopt;
}

// Accepts an address, a computer number or a name containing "@". Validity of the UTF-8 is checked
// first because `utf8::next` below throws on a broken sequence.
bool hedef_gecerli(std::string_view hedef) {
  if (!utf8::is_valid(hedef.begin(), hedef.end())) return false;
  const std::string_view t = kirp(hedef);
  // No computer is named with a leading "-", and such a text could pass for an option.
  if (t.empty() || t.starts_with('-')) return false;
  if (ip_hedefi(t) || cekirdek::kimlik::numara_coz(t)) return true;
  if (t.find('@') == std::string_view::npos) return false;
  for (auto it = t.begin(); it != t.end();) {
    const auto c = static_cast<UChar32>(utf8::next(it, t.end()));
    // Letters and digits of any script count, so "büro@ev-1" passes, while a space or an
    // underscore refuses the name.
    if (!u_isalnum(c) && c != '-' && c != '.' && c != '@') return false;
  }
  return true;
}

namespace {

void yerelde_bulundu(const CozumAyari& ayar, const cekirdek::kesif::Bulunan& b) {
  ayar.yaz(fmt::format("Yerel ağda bulundu: {} ({})\n", tek_satir(b.ad), adres_metni(b.adres)));
}

// The rendezvous road: lookup, key check, relay and punching, the endpoint.
asio::awaitable<Sonuc<CozulenHedef>> sunucudan(const std::string& hedef, const std::string& sunucu_metni,
                                               std::uint32_t numara,
                                               const std::optional<cekirdek::kimlik::AcikAnahtar>& beklenen,
                                               const CozumAyari& ayar) {
  namespace sinyal = cekirdek::sinyal;
  std::string metin = sunucu_metni;
  auto sunucu = co_await sinyal::sunucu_coz(std::move(metin));
  if (!sunucu) co_return hata(sunucu.error());
  auto bulundu = co_await sinyal::bul(*sunucu, numara);
  if (!bulundu) co_return hata(bulundu.error());
  // A host that is not the one this target was known as gets nothing, not even a
  // datagram at the relay.
  if (beklenen && *beklenen != bulundu->acik) co_return hata("{}", kimlik_degisti(hedef));

  // The relay shares the server's IP address; the lookup supplies only its port.
  const Adres aktarici(sunucu->address(), bulundu->aktarici);
  auto delik = co_await sinyal::aktarici_ve_delik(aktarici, bulundu->belirtec, sinyal::Rol::goruntuleyici);
  if (!delik) co_return hata(delik.error());
  // With a peer address the path is direct. Without one the relay's own address becomes the target
  // and traffic goes through it.
  const auto yol_adi = delik->karsi ? yol::dogrudan : yol::aktarici;
  const Adres adres = delik->karsi.value_or(aktarici);

  // The session must go on using this very socket, since an opened path belongs to its local port.
  // The new socket object needs the protocol, IPv4 or IPv6, to adopt the descriptor.
  auto yerel = delik->soket.yerel_adres();
  if (!yerel) co_return hata(yerel.error());
  asio::ip::udp::socket soket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  soket.assign(yerel->protocol(), delik->soket.fd(), ec);
  // On failure `delik->soket` still owns the descriptor. Only after a successful `assign` does it
  // let go; with two owners the descriptor would be closed twice.
  if (ec) co_return hata("{}", cekirdek::sistem_hatasi(ec));
  (void)delik->soket.birak();
  ayar.yaz(
      fmt::format("Sunucu üzerinden bulundu: {} · {} ({})\n", tek_satir(bulundu->ad), yol_adi, adres_metni(adres)));
  auto uc = co_await cekirdek::tasima::soketten_uc(std::move(soket), false);
  if (!uc) co_return hata(uc.error());
  // The key is the one the lookup returned, so the session has a key to expect even when none was
  // known before.
  co_return CozulenHedef{numara, adres, std::move(*uc), bulundu->acik, yol_adi};
}

}  // namespace

asio::awaitable<Sonuc<CozulenHedef>> hedef_coz(std::string hedef, std::optional<std::string> sunucu, CozumAyari ayar) {
  namespace kesif = cekirdek::kesif;
  const auto sabit = sabit_anahtar(hedef);
  // An address needs no search. Only a pinned key can vouch for the host here, and there may be
  // none.
  if (const auto ip = ip_hedefi(hedef)) co_return CozulenHedef{std::nullopt, *ip, std::nullopt, sabit, yol::ip};

  // The setting wins over the environment. Only the variable's presence counts, so a value of "0"
  // turns the local search off too.
  const bool yerel_yok = ayar.yerel_yok.value_or(std::getenv("PELOVARD_YEREL_YOK") != nullptr);

  std::optional<std::uint32_t> numara = cekirdek::kimlik::numara_coz(hedef);
  std::optional<cekirdek::kimlik::AcikAnahtar> ad_anahtari;
  if (!numara) {
    // Trimmed and lowercased, so that different spellings of one name lead to the same lookup.
    const std::string ad = cekirdek::metin::kucuk_harf(kirp(hedef));
    auto is = [ad] { return defter::ad_coz(ad); };
    // The lookup blocks, so it is handed to `engelleyen` instead of being called in this
    // coroutine. The lambda holds its own copy of the name.
    auto cozum = co_await cekirdek::asenkron::engelleyen(std::move(is));
    if (!cozum) co_return hata(cozum.error());
    // Two layers of result: an outer error has already ended the resolution, while an inner one
    // still leaves the local network to try. If that finds nobody, the inner error is the one
    // reported.
    if (!*cozum) {
      if (yerel_yok) co_return hata(cozum->error());
      auto bulunan = co_await kesif::ara_ad_hedefe(ad, ayar.yayin, ayar.yerel_sure);
      if (!bulunan) co_return hata("{}", yerel_ag_hatasi(bulunan.error()));
      if (!*bulunan) co_return hata(cozum->error());
      yerelde_bulundu(ayar, **bulunan);
      co_return CozulenHedef{(*bulunan)->numara, (*bulunan)->adres, std::nullopt, sabit, yol::yerel};
    }
    numara = (*cozum)->first;
    ad_anahtari = (*cozum)->second;
  }

  // Two known keys that disagree end the attempt before any search for the number. Past this point
  // they are equal or at most one exists, and `beklenen` may be empty.
  if (sabit && ad_anahtari && *sabit != *ad_anahtari) co_return hata("{}", kimlik_degisti(hedef));
  const auto beklenen = sabit ? sabit : ad_anahtari;

  if (!yerel_yok) {
    auto bulunan = co_await kesif::ara_hedefe(*numara, ayar.yayin, ayar.yerel_sure);
    // A search that fails ends the resolution; a search that merely finds nobody goes on to the
    // server.
    if (!bulunan) co_return hata("{}", yerel_ag_hatasi(bulunan.error()));
    if (*bulunan) {
      yerelde_bulundu(ayar, **bulunan);
      co_return CozulenHedef{*numara, (*bulunan)->adres, std::nullopt, beklenen, yol::yerel};
    }
  }
  if (!sunucu) co_return hata("{} yerel ağda bulunamadı", cekirdek::kimlik::numara_metni(*numara));
  // `sunucudan` takes references into this frame, which stays alive because it awaits the call.
  co_return co_await sunucudan(hedef, *sunucu, *numara, beklenen, ayar);
}

hesap::uzak_baglama::Ayar uzak_bag_ayari() {
  hesap::uzak_baglama::Ayar a;
  // Captures nothing and takes its arguments by value, so the running coroutine never depends on
  // the lifetime of the closure or of `a`. The number and the path name are dropped.
  a.cozucu = [](std::string hedef,
                std::optional<std::string> sunucu) -> asio::awaitable<Sonuc<hesap::uzak_baglama::Hedef>> {
    auto c = co_await hedef_coz(std::move(hedef), std::move(sunucu));
    if (!c) co_return hata(c.error());
    co_return hesap::uzak_baglama::Hedef{c->adres, std::move(c->uc), c->anahtar};
  };
  a.sunucu = numara::sunucu_secimi({});
  return a;
}

}  // namespace pelovard::goruntuleyici
