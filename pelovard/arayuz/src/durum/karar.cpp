/*
 * Decides what a typed target leads to, and holds the text and time helpers around that.
 * hedefe_baglan_karari trims the text, refuses what is neither address, number nor alias, and
 * returns the first outcome that fits: an error for this computer itself, a book entry, a saved
 * password, the account, or a password prompt. The order of these steps is the precedence between
 * them.
 */
#include <unicode/uchar.h>
#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

#include "arayuz/durum/eylem.hpp"
#include "cekirdek/kimlik.hpp"
#include "temel/cihaz_kimligi.hpp"

namespace pelovard::arayuz {

bool Gorunum::defter_mi() const {
  return std::holds_alternative<Tum>(*this) || std::holds_alternative<SikKullanilanlar>(*this) ||
         std::holds_alternative<Cevrimici>(*this) || std::holds_alternative<Sube>(*this) ||
         std::holds_alternative<Subesiz>(*this);
}

bool Gorunum::operator==(const Gorunum& o) const {
  if (index() != o.index()) return false;
  // Only branch views carry something to compare: g6 and g7 are different views. The indexes are
  // equal here, so std::get cannot throw.
  if (const auto* s = std::get_if<Sube>(this)) return s->id == std::get<Sube>(o).id;
  return true;
}

namespace {

bool ascii_esit(std::string_view a, std::string_view b) {
  const auto kucuk = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return kucuk(x) == kucuk(y); });
}

bool adres_mi(std::string_view s) {
  boost::system::error_code e;
  boost::asio::ip::make_address(std::string(s), e);
  return !e;
}

}  // namespace

bool ip_mi(std::string_view s) {
  if (adres_mi(s)) return true;
  // address:port, with an IPv6 address in brackets.
  const auto iki = s.rfind(':');
  if (iki == std::string_view::npos) return false;
  std::string_view adres = s.substr(0, iki);
  const std::string_view port = s.substr(iki + 1);
  std::uint16_t p = 0;
  const auto [son, hata] = std::from_chars(port.data(), port.data() + port.size(), p);
  // The port must be digits to its end and fit 16 bits: "80a" leaves a rest and "70000" overflows,
  // so both are refused.
  if (port.empty() || hata != std::errc() || son != port.data() + port.size()) return false;
  if (adres.starts_with('[') && adres.ends_with(']')) {
    adres = adres.substr(1, adres.size() - 2);
    boost::system::error_code e;
    return boost::asio::ip::make_address_v6(std::string(adres), e), !e;
  }
  // Without brackets only IPv4 may carry a port; a bare IPv6 address was already accepted whole at
  // the top.
  boost::system::error_code e;
  boost::asio::ip::make_address_v4(std::string(adres), e);
  return !e;
}

bool takma_ad_mi(std::string_view s) {
  // The UTF-8 check comes first because utf8::next throws on malformed text.
  if (s.find('@') == std::string_view::npos || !utf8::is_valid(s.begin(), s.end())) return false;
  for (auto it = s.begin(); it != s.end();) {
    const auto c = static_cast<UChar32>(utf8::next(it, s.end()));
    if (c == '-' || c == '.' || c == '@') continue;
    if (!u_isalnum(c)) return false;
  }
  return true;
}

bool hesapla_olur(std::string_view hedef) {
  return !ip_mi(kirp(hedef));
}

HedefKarari hedefe_baglan_karari(const HedefGirdisi& g) {
  const std::string metin(kirp(g.metin));
  if (metin.empty()) return HedefKarari::Yoksay{};
  const auto numara = cekirdek::kimlik::numara_coz(metin);
  // A leading "-" names no computer (and would read as an option wherever it went).
  if (metin.starts_with('-') || (!ip_mi(metin) && !numara && !takma_ad_mi(metin))) {
    return HedefKarari::Hata{std::string(hedef_gecersiz_metni)};
  }
  // Tested before the book, so an entry for this very computer gives the error and not a
  // connection.
  if ((numara && g.numara && *numara == *g.numara) || (g.takma_ad && ascii_esit(*g.takma_ad, metin))) {
    return HedefKarari::Hata{std::string(kendisi_metni)};
  }
  if (g.defter) {
    for (const auto& k : g.defter->kayitlar) {
      if (k.icerik.tur != defter::Tur::Vard) continue;
      // Empty optionals compare equal, so without the test of numara a target that is no number
      // would match every entry whose address is no number either.
      const bool ayni =
          ascii_esit(k.icerik.adres, metin) || (numara && cekirdek::kimlik::numara_coz(k.icerik.adres) == numara);
      if (ayni) return HedefKarari::Kayit{k.id};
    }
  }
  if (g.kayitli_sifre) {
    if (auto s = g.kayitli_sifre(metin)) return HedefKarari::Baslat{metin, g.ad, std::move(*s), false, true};
  }
  if (g.hesapla && hesapla_olur(metin)) return HedefKarari::Baslat{metin, g.ad, {}, true, false};
  return HedefKarari::SifreSor{metin, g.ad};
}

std::optional<std::string> uzanti(std::string_view ad) {
  const auto nokta = ad.rfind('.');
  // ".." needs its own test, as its last dot is not at place 0. ".profile" has no extension,
  // "a.tar.gz" gives "gz", and "a." gives an empty one.
  if (nokta == std::string_view::npos || nokta == 0 || ad == "..") return std::nullopt;
  std::string u(ad.substr(nokta + 1));
  for (char& c : u) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return u;
}

std::string ne_zaman(std::uint64_t zaman, std::uint64_t simdi) {
  // A time ahead of the clock counts as zero seconds ago, since the unsigned difference would wrap
  // to a huge number.
  const std::uint64_t gecen = simdi > zaman ? simdi - zaman : 0;
  if (gecen < 60) return "az önce";
  if (gecen < 3'600) return fmt::format("{} dk önce", gecen / 60);
  if (gecen < 86'400) return fmt::format("{} sa önce", gecen / 3'600);
  // Goes by elapsed time, not by the calendar: 90,000 seconds is "dün", 200,000 is 2 days.
  if (gecen < 172'800) return "dün";
  return fmt::format("{} gün önce", gecen / 86'400);
}

std::uint64_t unix_simdi() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

std::string ne_zaman(std::uint64_t zaman) {
  return ne_zaman(zaman, unix_simdi());
}

}  // namespace pelovard::arayuz
