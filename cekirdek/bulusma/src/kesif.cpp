// Local-network discovery: the host's responder, the searches and the scan.
#include "cekirdek/sistem_hatasi.hpp"
#include "cekirdek/kesif.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cekirdek/ikili.hpp"
#include "cekirdek/metin.hpp"
#include "cekirdek/sabitler.hpp"
#include "udp_al.hpp"

namespace cekirdek::kesif {

namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using std::chrono::steady_clock;
using namespace std::chrono_literals;

// The alias and scan queries both begin with the plain query prefix, so the responder may only
// prefix-match the alias form. A number query is this prefix plus digits, and since '@' and '*'
// are not digits the three kinds of query cannot be mistaken for one another.
constexpr std::string_view on_sorgu = "PVRD?";
constexpr std::string_view on_takma_ad = "PVRD?@";
constexpr std::string_view tarama = "PVRD?*";
constexpr std::string_view on_yanit = "PVRD!";
constexpr auto arama_araligi = 200ms;
constexpr auto tarama_araligi = 300ms;

// Unsigned decimal with an optional leading '+', at least one digit, nothing else.
template <class T>
std::optional<T> sayi_coz(std::string_view s) {
  // One sign at most is dropped: "+7" reads as 7, while "++7" and a lone "+" fail the test below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  T v{};
  const auto [son, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars reports overflow instead of wrapping, so "65536" read as a 16-bit port gives
  // nullopt, not 0.
  if (ec != std::errc{} || son != s.data() + s.size()) return std::nullopt;
  return v;
}

// The view borrows the receive buffer and is good only until the next datagram overwrites it;
// whatever must last longer has to be copied out.
std::string_view metin_gorunumu(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

struct Arayici {
  udp::socket soket;
  asio::steady_timer saat;
};

// A socket on 0.0.0.0 with any port that may send broadcasts.
asio::awaitable<Sonuc<Arayici>> arayici_ac() {
  const auto ex = co_await asio::this_coro::executor;
  Arayici a{udp::socket(ex), asio::steady_timer(ex)};
  boost::system::error_code ec;
  a.soket.open(udp::v4(), ec);
  // Each step runs only if the ones before it succeeded, so `ec` still holds the first failure at
  // the end. Without the broadcast option the system refuses sends to a broadcast address.
  if (!ec) a.soket.bind(Adres(udp::v4(), 0), ec);
  if (!ec) a.soket.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) a.soket.non_blocking(true, ec);
  if (ec) co_return hata("{}", cekirdek::sistem_hatasi(ec));
  co_return a;
}

// Broadcasts `sorgu` every `aralik` until `sure` has passed and hands every answer that
// parses to `geldi` with its sender; stops early when `geldi` returns true.
template <class Geldi>
asio::awaitable<Sonuc<void>> sor(std::string sorgu, Adres hedef, std::chrono::milliseconds sure,
                                 std::chrono::milliseconds aralik, Geldi geldi) {
  auto a = co_await arayici_ac();
  if (!a) co_return hata(a.error());
  std::array<std::uint8_t, tampon_boyu> tampon{};
  // One deadline covers all rounds. A zero or negative `sure` sends nothing and still counts as
  // success.
  const auto son = steady_clock::now() + sure;
  while (steady_clock::now() < son) {
    boost::system::error_code ec;
    a->soket.send_to(asio::buffer(sorgu), hedef, 0, ec);
    if (ec) co_return hata("{}", cekirdek::sistem_hatasi(ec));
    // The wait is cut at the deadline: with 500 ms in total and a 200 ms interval, queries leave
    // at about 0, 200 and 400 ms and the last wait ends at 500.
    const auto bekle = std::min(son, steady_clock::now() + aralik);
    for (;;) {
      auto r = co_await detay::udp_al(a->soket, a->saat, tampon, bekle);
      // The outer result is a receive error, the inner one is empty when the time ran out. After
      // an error the rest of the interval is slept through, otherwise the loop would send and fail
      // again without pause.
      if (!r) {
        co_await detay::uyu(a->saat, bekle);
        break;
      }
      if (!*r) break;
      const auto metin = metin_gorunumu(std::span(tampon).first((*r)->boy));
      // Malformed datagrams are skipped without ending the round, so noise on the network cannot
      // hide a proper answer that comes later in the same wait.
      if (!ikili::utf8_gecerli(metin)) continue;
      const auto y = yanit_coz(metin);
      if (y && geldi(*y, (*r)->gonderen.address())) co_return Sonuc<void>{};
    }
  }
  co_return Sonuc<void>{};
}

// The first answer that `kabul` accepts within `sure`.
template <class Kabul>
asio::awaitable<Sonuc<std::optional<Bulunan>>> ara(std::string sorgu, Adres hedef, std::chrono::milliseconds sure,
                                                   Kabul kabul) {
  std::optional<Bulunan> bulunan;
  // The lambda holds references to locals of this coroutine. That works because the search is
  // awaited below, before those locals go away.
  auto geldi = [&](const Yanit& y, const asio::ip::address& gonderen) {
    if (!kabul(y)) return false;
    // The address is taken from the datagram's sender but the port from the answer's text, because
    // the sender's own port is the one the responder listens on for queries.
    bulunan = Bulunan{y.numara, Adres(gonderen, y.port), y.ad};
    return true;
  };
  auto soru = sor(std::move(sorgu), hedef, sure, arama_araligi, geldi);
  // Running out of time is not an error: the result is then a success holding an empty optional.
  if (auto s = co_await std::move(soru); !s) co_return hata(s.error());
  co_return bulunan;
}

}  // namespace

// Builds the answer that yanit_coz reads back. Semicolons are the field separator and are dropped
// from the name: number 7, port 5000 and name "ev;1" give "PVRD!7;5000;ev1".
std::string yanit(std::uint32_t numara, std::uint16_t port, std::string_view ad) {
  std::string suzulmus;
  std::size_t karakter = 0;
  for (const char c : ad) {
    if (c == ';') continue;
    // A scalar value starts at every byte that is not a continuation byte.
    const bool baslangic = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // The limit counts characters, not bytes, and trips on the first byte of the one too many, so
    // the last kept character is still whole. With a limit of 2, "aşb" would keep "aş", which is
    // three bytes.
    if (baslangic && ++karakter > ad_siniri) break;
    suzulmus.push_back(c);
  }
  return fmt::format("{}{};{};{}", on_yanit, numara, port, suzulmus);
}

std::optional<Yanit> yanit_coz(std::string_view metin) {
  if (!metin.starts_with(on_yanit)) return std::nullopt;
  metin.remove_prefix(on_yanit.size());
  const auto ilk = metin.find(';');
  if (ilk == std::string_view::npos) return std::nullopt;
  const auto numara = sayi_coz<std::uint32_t>(metin.substr(0, ilk));
  const auto kalan = metin.substr(ilk + 1);
  const auto ikinci = kalan.find(';');
  // Without a second semicolon `ikinci` is npos and substr takes all that is left, so
  // "PVRD!7;5000" is accepted with an empty name, whereas "PVRD!7" is refused above.
  const auto port = sayi_coz<std::uint16_t>(kalan.substr(0, ikinci));
  if (!numara || !port) return std::nullopt;
  return Yanit{*numara, *port,
               ikinci == std::string_view::npos ? std::string() : std::string(kalan.substr(ikinci + 1))};
}

std::string takma_ad_bicimi(std::string_view ad) {
  // Trim Unicode white space at both ends.
  const auto bosluk_mu = [](UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); };
  std::int32_t bas = 0;
  const auto boy = static_cast<std::int32_t>(ad.size());
  while (bas < boy) {
    std::int32_t i = bas;
    UChar32 c;
    U8_NEXT(ad.data(), i, boy, c);
    // `c` is negative for malformed UTF-8, which counts as no white space: trimming stops there
    // and the bytes stay in the alias.
    if (!bosluk_mu(c)) break;
    bas = i;
  }
  std::int32_t son = boy;
  while (son > bas) {
    std::int32_t i = son;
    UChar32 c;
    // `bas` is the lower bound, so the backward step cannot run into the part already trimmed. For
    // an alias of white space alone the first loop has moved `bas` to the end, this loop does not
    // run and the result is empty.
    U8_PREV(ad.data(), bas, i, c);
    if (!bosluk_mu(c)) break;
    son = i;
  }
  const std::string_view kirpik = ad.substr(static_cast<std::size_t>(bas), static_cast<std::size_t>(son - bas));

  // The responder compares aliases byte for byte, so the alias it holds must be in this same form
  // to be found.
  return cekirdek::metin::kucuk_harf(kirpik);
}

// Keeps one instant per source, up to which its budget is spent. With an interval of 1 s and a
// burst of 3, three calls at the same moment move it to 1, 2 and 3 s ahead and pass; a fourth
// would reach 4 s and is refused until a second has gone by.
bool KaynakSiniri::izin(const asio::ip::address& kaynak, An simdi) {
  const auto bayt = [&] {
    // The key is the raw address without the port, so changing ports brings no new budget.
    // Four-byte and sixteen-byte keys cannot collide.
    if (kaynak.is_v4()) {
      const auto b = kaynak.to_v4().to_bytes();
      return std::string(b.begin(), b.end());
    }
    const auto b = kaynak.to_v6().to_bytes();
    return std::string(b.begin(), b.end());
  }();
  const auto tam = std::chrono::duration_cast<steady_clock::duration>(s_.aralik * static_cast<long>(s_.yigin));
  auto it = dolu_.find(bayt);
  if (it == dolu_.end()) {
    // Only a full table is swept. An entry whose instant has passed behaves just like a new one,
    // so dropping it loses nothing; if none can go, new sources are refused while known ones carry
    // on.
    if (dolu_.size() >= s_.azami_kaynak) std::erase_if(dolu_, [&](const auto& e) { return e.second <= simdi; });
    if (dolu_.size() >= s_.azami_kaynak) return false;
    it = dolu_.emplace(bayt, simdi).first;
  }
  // One answer moves the instant on by one interval; more than the burst ahead is over budget.
  const An sonraki = std::max(it->second, simdi) + s_.aralik;
  if (sonraki - simdi > tam) return false;
  // Stored only on success, so refused queries do not push a source's recovery further away.
  it->second = sonraki;
  return true;
}

// Runs until the socket fails, so what it returns is always an error. The answer text is built
// once at the start, while the alias is read anew for each query that needs it and may change
// under its lock meanwhile.
asio::awaitable<Hata> yanitla(std::uint32_t numara, std::uint16_t port, std::string ad,
                              std::shared_ptr<TakmaAd> takma_ad, bool listeye_izin, YanitSiniri sinir) {
  udp::socket s(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  s.open(udp::v4(), ec);
  if (!ec) s.bind(Adres(udp::v4(), sabitler::kesif_portu), ec);
  if (ec) co_return Hata{cekirdek::sistem_hatasi(ec)};

  const std::string numara_sorgusu = fmt::format("{}{}", on_sorgu, numara);
  const std::string cevap = yanit(numara, port, ad);
  KaynakSiniri kaynaklar(sinir);
  std::array<std::uint8_t, tampon_boyu> tampon{};
  for (;;) {
    Adres gonderen;
    auto [hata_kodu, n] =
        co_await s.async_receive_from(asio::buffer(tampon), gonderen, asio::as_tuple(asio::use_awaitable));
    if (hata_kodu) co_return Hata{cekirdek::sistem_hatasi(hata_kodu)};
    const auto sorgu = metin_gorunumu(std::span(tampon).first(n));
    bool cevapla = sorgu == numara_sorgusu || (listeye_izin && sorgu == tarama);
    if (!cevapla && takma_ad && sorgu.starts_with(on_takma_ad)) {
      // The lock covers the comparison only and is released before the next co_await, so it is not
      // held across a suspension.
      const std::lock_guard kilit(takma_ad->kilit);
      // An empty alias is no alias: a bare "PVRD?@" must not list this host.
      cevapla = takma_ad->ad && !takma_ad->ad->empty() && sorgu.substr(on_takma_ad.size()) == *takma_ad->ad;
    }
    // The budget is asked last: queries not meant for this host neither use it up nor take a place
    // in the table. A failed send is ignored and the loop goes on.
    if (cevapla && kaynaklar.izin(gonderen.address(), steady_clock::now()))
      s.send_to(asio::buffer(cevap), gonderen, 0, ec);
  }
}

// The number in each answer is checked again, since any datagram that parses as an answer reaches
// the filter.
asio::awaitable<Sonuc<std::optional<Bulunan>>> ara_hedefe(std::uint32_t numara, Adres hedef,
                                                          std::chrono::milliseconds sure) {
  // The call is made outside the co_await: g++ 12 may destroy temporaries of an
  // awaited full-expression twice.
  auto arama =
      ara(fmt::format("{}{}", on_sorgu, numara), hedef, sure, [numara](const Yanit& y) { return y.numara == numara; });
  co_return co_await std::move(arama);
}

// The coroutine starts only when awaited, so the text behind `takma_ad` must stay alive until
// then. An alias of white space alone becomes a bare "PVRD?@", which the responder leaves
// unanswered.
asio::awaitable<Sonuc<std::optional<Bulunan>>> ara_ad_hedefe(std::string_view takma_ad, Adres hedef,
                                                             std::chrono::milliseconds sure) {
  // Only hosts with this alias answer, so the first answer is the one.
  auto arama =
      ara(fmt::format("{}{}", on_takma_ad, takma_ad_bicimi(takma_ad)), hedef, sure, [](const Yanit&) { return true; });
  co_return co_await std::move(arama);
}

asio::awaitable<Sonuc<std::vector<Bulunan>>> tara_hedefe(Adres hedef, std::chrono::milliseconds sure) {
  // Every host once, with the first address it answered from.
  std::vector<Bulunan> bulunanlar;
  auto geldi = [&](const Yanit& y, const asio::ip::address& gonderen) {
    // Hosts answer every round, so the number decides whether one is already listed.
    if (std::ranges::none_of(bulunanlar, [&](const Bulunan& b) { return b.numara == y.numara; }))
      bulunanlar.push_back(Bulunan{y.numara, Adres(gonderen, y.port), y.ad});
    // False keeps the search going for the whole of `sure`, where ara stops at its first match.
    return false;
  };
  auto soru = sor(std::string(tarama), hedef, sure, tarama_araligi, geldi);
  if (auto s = co_await std::move(soru); !s) co_return hata(s.error());
  // Hosts with equal names stay in the order they answered.
  std::ranges::stable_sort(bulunanlar, {}, &Bulunan::ad);
  co_return bulunanlar;
}

}  // namespace cekirdek::kesif
