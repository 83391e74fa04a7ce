// The service link: commands, the wire and the window's end of the socket.
#include "host/uzak.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "cekirdek/disk.hpp"
#include "host/istemci.hpp"
#include "temel/kati_json.hpp"
#include "temel/ziyaret.hpp"

namespace pelovard::host::boru {

namespace asio = boost::asio;
namespace asenkron = cekirdek::asenkron;
using cekirdek::oturum::HostOlayi;
using nlohmann::json;

// Both cells are emptied before the command is queued. Queued first, a command could be sent and
// answered by the reader before the clearing, which would then wipe the answer a caller is waiting
// for. The queue's result is dropped, so a caller learns nothing here about a command that was not
// taken.
void Uzak::gonder(Istemciden komut) {
  durum->yaz(std::nullopt);
  son_yanit->yaz(std::nullopt);
  (void)gonderici.dene(std::move(komut));
}

namespace {

// An absent value is written as an explicit null, not left out, because al_secimli refuses a
// missing key.
json secimli(const std::optional<std::string>& s) {
  return s ? json(*s) : json(nullptr);
}

// Strict readers: a missing key or a wrong type makes the whole message unreadable.
template <class T>
bool al(const json& j, const char* ad, T& hedef) {
  const auto it = j.find(ad);
  if (it == j.end()) return false;
  try {
    // get throws when the stored type does not fit, such as a string where a number is due.
    // Catching it turns a bad message into false, and hedef keeps its old value.
    hedef = it->get<T>();
  } catch (const json::exception&) {
    return false;
  }
  return true;
}

// Tells three cases apart: a missing key is a fault, null is a valid empty value that clears
// hedef, and a string fills it. Any other type is a fault.
bool al_secimli(const json& j, const char* ad, std::optional<std::string>& hedef) {
  const auto it = j.find(ad);
  if (it == j.end()) return false;
  if (it->is_null()) {
    hedef.reset();
    return true;
  }
  if (!it->is_string()) return false;
  hedef = it->get<std::string>();
  return true;
}

// Whatever this returns is an object with a string under "tur", so both decoders read that key
// without checking again. The size is tested before parsing, so an oversized text costs no parse.
std::optional<json> coz(std::string_view metin) {
  if (metin.size() > en_buyuk_cerceve) return std::nullopt;
  // The strict reader: bounded nesting, no repeated keys.
  auto j = pelovard::json::oku(metin);
  if (!j || !j->is_object() || !j->contains("tur") || !(*j)["tur"].is_string()) return std::nullopt;
  return std::move(*j);
}

// Goes through the settings file's own text, so the wire and the file share one set of keys and
// ayar_coz can compare like with like.
json ayar_json(const ayarlar::Ayarlar& a) {
  return json::parse(ayarlar::metne(a));
}

// Accepts settings only if they survive a round trip: read, written again and compared with the
// input. For example {"onay": 1} reads as the defaults, where onay is false, so the rewritten
// object differs and the result is empty. A key the file reader ignores is caught the same way.
std::optional<ayarlar::Ayarlar> ayar_coz(const json& j) {
  if (!j.is_object()) return std::nullopt;
  ayarlar::Ayarlar a = ayarlar::metinden(j.dump());
  // The file reader falls back to the defaults on any fault; on the wire that is a fault.
  if (ayar_json(a) != j) return std::nullopt;
  return a;
}

}  // namespace

// The "tur" strings and key names here must match those in istemciden_coz, which has no fallback:
// a command added or renamed on one side only is unreadable on the other.
std::string istemciden_metni(const Istemciden& k) {
  json j;
  std::visit(Ziyaret{
                 [&](const Istemciden::YeniGeciciSifre&) { j["tur"] = "yeni_gecici_sifre"; },
                 [&](const Istemciden::KaliciSifre& s) {
                   j["tur"] = "kalici_sifre";
                   j["sifre"] = secimli(s.sifre);
                 },
                 [&](const Istemciden::TakmaAd& t) {
                   j["tur"] = "takma_ad";
                   j["ad"] = secimli(t.ad);
                 },
                 [&](const Istemciden::Kes&) { j["tur"] = "kes"; },
                 [&](const Istemciden::PanoIste&) { j["tur"] = "pano_iste"; },
                 [&](const Istemciden::AyarlariUygula& a) {
                   j["tur"] = "ayarlari_uygula";
                   j["ayarlar"] = ayar_json(a.ayarlar);
                 },
                 [&](const Istemciden::Kisisel& ki) {
                   j["tur"] = "kisisel";
                   // No identity is sent as a null "kimlik", which the decoder turns into an empty
                   // Kisisel. Leaving the key out would make the whole command unreadable.
                   if (!ki.kimlik) {
                     j["kimlik"] = nullptr;
                     return;
                   }
                   j["kimlik"] = {{"firma_id", ki.kimlik->firma_id},
                                  {"cihaz", ki.kimlik->cihaz},
                                  {"jeton", ki.kimlik->jeton},
                                  {"windows_kullanici", secimli(ki.kimlik->windows_kullanici)}};
                 },
             },
             static_cast<const Istemciden::variant&>(k));
  // Compact output on one line. The replace handler turns bytes that are not UTF-8 into U+FFFD;
  // the default handler would throw, and a name or password typed by the user could then end the
  // writer.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Gives a value only for a known "tur" whose required keys are all present with the right types;
// keys it does not ask for are ignored.
std::optional<Istemciden> istemciden_coz(std::string_view metin) {
  const auto j = coz(metin);
  if (!j) return std::nullopt;
  const std::string tur = (*j)["tur"];
  if (tur == "yeni_gecici_sifre") return Istemciden::YeniGeciciSifre{};
  if (tur == "kes") return Istemciden::Kes{};
  if (tur == "pano_iste") return Istemciden::PanoIste{};
  if (tur == "kalici_sifre") {
    Istemciden::KaliciSifre s;
    if (!al_secimli(*j, "sifre", s.sifre)) return std::nullopt;
    return s;
  }
  if (tur == "takma_ad") {
    Istemciden::TakmaAd t;
    if (!al_secimli(*j, "ad", t.ad)) return std::nullopt;
    return t;
  }
  if (tur == "ayarlari_uygula") {
    // The check must come before the indexing: j is const, and the const operator[] may not be
    // used with a key that is absent.
    if (!j->contains("ayarlar")) return std::nullopt;
    auto a = ayar_coz((*j)["ayarlar"]);
    if (!a) return std::nullopt;
    return Istemciden::AyarlariUygula{*a};
  }
  if (tur == "kisisel") {
    if (!j->contains("kimlik")) return std::nullopt;
    const json& k = (*j)["kimlik"];
    if (k.is_null()) return Istemciden::Kisisel{};
    hesap::KisiselKimlik kimlik;
    // The fields are filled one after another and the first bad one stops the chain. The
    // half-filled kimlik is a local, so a caller never sees it.
    if (!k.is_object() || !al(k, "firma_id", kimlik.firma_id) || !al(k, "cihaz", kimlik.cihaz) ||
        !al(k, "jeton", kimlik.jeton) || !al_secimli(k, "windows_kullanici", kimlik.windows_kullanici)) {
      return std::nullopt;
    }
    return Istemciden::Kisisel{std::move(kimlik)};
  }
  return std::nullopt;
}

// The service's side of the wire format, mirrored by hizmetten_coz. Optional values go out as
// null, so every key of a message kind is present whatever its state.
std::string hizmetten_metni(const Hizmetten& m) {
  json j;
  std::visit(Ziyaret{
                 [&](const Hizmetten::Merhaba& h) {
                   j = {{"tur", "merhaba"},
                        {"ad", h.ad},
                        {"guvenlik_kodu", h.guvenlik_kodu},
                        {"gecici_sifre", h.gecici_sifre},
                        {"kalici_sifre", secimli(h.kalici_sifre)},
                        {"takma_ad", secimli(h.takma_ad)},
                        {"numara", h.numara},
                        {"port", h.port},
                        {"yerel_ag", h.yerel_ag},
                        {"yetkili", h.yetkili},
                        {"sinama", h.sinama}};
                 },
                 [&](const Hizmetten::Durum& d) {
                   // "sunucu" is either null or an array of exactly two items, a boolean and a
                   // string, in that order; the decoder checks both the length and the types.
                   j = {{"tur", "durum"},
                        {"ayarlar", d.durum.ayarlar ? ayar_json(*d.durum.ayarlar) : json(nullptr)},
                        {"gecici_sifre", d.gecici_sifre},
                        {"kalici_sifre", secimli(d.kalici_sifre)},
                        {"takma_ad", secimli(d.takma_ad)},
                        {"numara", d.numara},
                        {"sunucu", d.sunucu ? json::array({d.sunucu->first, d.sunucu->second}) : json(nullptr)}};
                 },
                 [&](const Hizmetten::Yanit& y) {
                   j = {{"tur", "yanit"}, {"hata", secimli(y.hata)}};
                 },
                 [&](const Hizmetten::Pano& p) {
                   j = {{"tur", "pano"}, {"metin", p.metin}};
                 },
                 [&](const Hizmetten::Sor& s) {
                   j = {{"tur", "sor"}, {"id", s.id}, {"ad", s.ad}, {"numara", s.numara}};
                 },
                 [&](const Hizmetten::Olay& o) {
                   // Events carry a second tag, "olay", beside "tur". Its names are matched one by
                   // one in hizmetten_coz.
                   j["tur"] = "olay";
                   std::visit(Ziyaret{
                                  [&](const HostOlayi::Baglandi& b) {
                                    j["olay"] = "baglandi";
                                    j["ad"] = b.ad;
                                    j["numara"] = b.numara;
                                  },
                                  [&](const HostOlayi::Bitti&) { j["olay"] = "bitti"; },
                                  [&](const HostOlayi::YeniSifre& s) {
                                    j["olay"] = "yeni_sifre";
                                    j["sifre"] = s.sifre;
                                  },
                                  [&](const HostOlayi::YoneticiOlarakYeniden&) { j["olay"] = "yonetici"; },
                                  [&](const HostOlayi::SifreReddedildi& r) {
                                    j["olay"] = "sifre_reddi";
                                    j["ad"] = r.ad;
                                    j["numara"] = r.numara;
                                  },
                                  [&](const HostOlayi::KilitBasladi& k) {
                                    j["olay"] = "kilit";
                                    // Only the bare count travels; the decoder reads it back as
                                    // whole seconds.
                                    j["saniye"] = k.sure.count();
                                  },
                              },
                              static_cast<const HostOlayi::variant&>(o.olay));
                 },
             },
             static_cast<const Hizmetten::variant&>(m));
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Hizmetten> hizmetten_coz(std::string_view metin) {
  const auto j = coz(metin);
  if (!j) return std::nullopt;
  const std::string tur = (*j)["tur"];
  if (tur == "merhaba") {
    Hizmetten::Merhaba h;
    // Every key of the greeting is required, so a peer that leaves one out is turned away at
    // connect time and the window never starts with a field nobody set.
    if (!al(*j, "ad", h.ad) || !al(*j, "guvenlik_kodu", h.guvenlik_kodu) || !al(*j, "gecici_sifre", h.gecici_sifre) ||
        !al_secimli(*j, "kalici_sifre", h.kalici_sifre) || !al_secimli(*j, "takma_ad", h.takma_ad) ||
        !al(*j, "numara", h.numara) || !al(*j, "port", h.port) || !al(*j, "yerel_ag", h.yerel_ag) ||
        !al(*j, "yetkili", h.yetkili) || !al(*j, "sinama", h.sinama)) {
      return std::nullopt;
    }
    return h;
  }
  if (tur == "durum") {
    Hizmetten::Durum d;
    // "ayarlar" and "sunucu" are only tested for presence here, because null is a legal value for
    // both. That test also makes the const indexing further down valid.
    if (!j->contains("ayarlar") || !j->contains("sunucu") || !al(*j, "gecici_sifre", d.gecici_sifre) ||
        !al_secimli(*j, "kalici_sifre", d.kalici_sifre) || !al_secimli(*j, "takma_ad", d.takma_ad) ||
        !al(*j, "numara", d.numara)) {
      return std::nullopt;
    }
    if (const json& a = (*j)["ayarlar"]; !a.is_null()) {
      d.durum.ayarlar = ayar_coz(a);
      // Null settings mean that none were sent and are fine, but settings that are present and
      // unreadable reject the whole message, so an empty value is not mistaken for a fault.
      if (!d.durum.ayarlar) return std::nullopt;
    }
    if (const json& s = (*j)["sunucu"]; !s.is_null()) {
      if (!s.is_array() || s.size() != 2 || !s[0].is_boolean() || !s[1].is_string()) return std::nullopt;
      d.sunucu.emplace(s[0].get<bool>(), s[1].get<std::string>());
    }
    return d;
  }
  if (tur == "yanit") {
    Hizmetten::Yanit y;
    if (!al_secimli(*j, "hata", y.hata)) return std::nullopt;
    return y;
  }
  if (tur == "pano") {
    Hizmetten::Pano p;
    if (!al(*j, "metin", p.metin)) return std::nullopt;
    return p;
  }
  if (tur == "sor") {
    Hizmetten::Sor s;
    if (!al(*j, "id", s.id) || !al(*j, "ad", s.ad) || !al(*j, "numara", s.numara)) return std::nullopt;
    return s;
  }
  if (tur == "olay") {
    std::string olay;
    if (!al(*j, "olay", olay)) return std::nullopt;
    if (olay == "bitti") return Hizmetten::Olay{HostOlayi::Bitti{}};
    if (olay == "yonetici") return Hizmetten::Olay{HostOlayi::YoneticiOlarakYeniden{}};
    if (olay == "baglandi") {
      HostOlayi::Baglandi b;
      if (!al(*j, "ad", b.ad) || !al(*j, "numara", b.numara)) return std::nullopt;
      return Hizmetten::Olay{std::move(b)};
    }
    if (olay == "yeni_sifre") {
      HostOlayi::YeniSifre s;
      if (!al(*j, "sifre", s.sifre)) return std::nullopt;
      return Hizmetten::Olay{std::move(s)};
    }
    if (olay == "sifre_reddi") {
      HostOlayi::SifreReddedildi r;
      if (!al(*j, "ad", r.ad) || !al(*j, "numara", r.numara)) return std::nullopt;
      return Hizmetten::Olay{std::move(r)};
    }
    if (olay == "kilit") {
      std::uint32_t saniye = 0;
      if (!al(*j, "saniye", saniye)) return std::nullopt;
      return Hizmetten::Olay{HostOlayi::KilitBasladi{std::chrono::seconds(saniye)}};
    }
  }
  // Reached by an unknown "tur" and also by an unknown "olay", which falls out of the block above.
  // The reader treats either as a broken link and stops.
  return std::nullopt;
}

// Puts the length in front as four bytes, lowest first, whatever the machine's byte order. A text
// of 300 bytes is 0x012C, so the frame begins 2C 01 00 00 and is 304 bytes long.
std::string cerceve(std::string_view metin) {
  const auto n = static_cast<std::uint32_t>(metin.size());
  std::string c{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                static_cast<char>(n >> 24)};
  c.append(metin);
  return c;
}

// ---------------------------------------------------------------- the window's end

namespace {

using Soket = asio::local::stream_protocol::socket;

// Owns the descriptor while istemci is still connecting, so each early return there closes it.
// Copying is deleted because two owners would close the same number twice.
struct Dosya {
  int fd = -1;
  explicit Dosya(int f) : fd(f) {}
  Dosya(const Dosya&) = delete;
  Dosya& operator=(const Dosya&) = delete;
  ~Dosya() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over and leaves -1 behind, so the destructor no longer closes it.
  int birak() { return std::exchange(fd, -1); }
};

// Reads exactly n bytes within the deadline (the greeting only; the link then runs
// on the runtime).
bool tam_oku(int fd, char* p, std::size_t n, std::chrono::steady_clock::time_point son) {
  while (n > 0) {
    // The deadline is a fixed point in time, so the wait is worked out anew on each round. A peer
    // that sends one byte at a time cannot stretch the total.
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a millisecond left counts as expired. It also keeps
    // negative values away from poll, which would wait without limit.
    if (kalan.count() <= 0) return false;
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, static_cast<int>(kalan.count())) <= 0) return false;
    const ssize_t r = ::read(fd, p, n);
    // The descriptor is non-blocking, so a read can still find nothing after poll reported data.
    // That and an interrupted call are tried again under the same deadline.
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // Zero means the peer closed before all n bytes came, which is as much a failure as an error.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Connects within the deadline. A listener that never accepts (any process of this
// user may bind the socket's name) fills its backlog, and a blocking connect would
// then wait for ever: the socket is non-blocking and a full backlog is tried again.
bool sinirli_baglan(int fd, const sockaddr_un& ad, std::chrono::steady_clock::time_point son) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&ad), sizeof ad) == 0) return true;
    const int e = errno;
    if (e == EINTR) continue;
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    if (kalan.count() <= 0) return false;
    // On a non-blocking local socket a full backlog is reported as EAGAIN with no connection under
    // way, so polling the descriptor would not help. The loop sleeps for up to 20 ms, or for what
    // is left of the deadline if that is shorter, and connects again.
    if (e == EAGAIN) {
      // The backlog is full: look again a little later.
      ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(kalan.count(), 20)));
      continue;
    }
    if (e != EINPROGRESS) return false;
    pollfd pf{fd, POLLOUT, 0};
    if (::poll(&pf, 1, static_cast<int>(kalan.count())) <= 0) return false;
    // Becoming writable only says that the attempt has ended, not how. SO_ERROR holds the outcome,
    // and zero is success.
    int hata = 0;
    socklen_t boy = sizeof hata;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &hata, &boy) == 0 && hata == 0;
  }
}

// Reverses the prefix made by cerceve: 2C 01 00 00 gives 44 + 256 = 300. Each byte is widened to
// 32 unsigned bits before the shift, so a top byte of 0x80 or more does not run into a sign bit.
std::uint32_t uzunluk(const unsigned char* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
}

// The cells a service's messages change.
struct Hucreler {
  // These are copies, but the cells inside are held through pointers, so what the reader writes is
  // seen through the window's own HostBilgisi.
  host::HostBilgisi host;
  Uzak uzak;
};

// Takes its arguments by value because it goes on running after istemci has returned. It ends at
// the first read error, oversized length or unreadable message. A bad frame is not skipped: the
// link is given up.
asio::awaitable<void> okuyucu(std::shared_ptr<Soket> s, Hucreler h, asenkron::Gonderici<HostOlayi> olaylar) {
  for (;;) {
    unsigned char bas[4];
    boost::system::error_code e;
    // The error lands in e instead of being thrown, so a closed connection leaves the loop
    // normally and still reaches the clean-up below it.
    co_await asio::async_read(*s, asio::buffer(bas), asio::redirect_error(asio::use_awaitable, e));
    if (e) break;
    const std::uint32_t n = uzunluk(bas);
    if (n > en_buyuk_cerceve) break;  // a peer that breaks the bound is dropped
    std::string govde(n, '\0');
    co_await asio::async_read(*s, asio::buffer(govde), asio::redirect_error(asio::use_awaitable, e));
    if (e) break;
    auto m = hizmetten_coz(govde);
    if (!m) break;
    // A greeting changes nothing here, since istemci has already consumed the one that opens the
    // link.
    std::visit(Ziyaret{
                   [&](Hizmetten::Merhaba&) {},
                   [&](Hizmetten::Durum& d) {
                     // The host's cells are written before anyone is notified, and uzak.durum
                     // comes last. A caller that cleared it through gonder and now sees it filled
                     // therefore finds the other cells up to date as well.
                     h.host.gecici_sifre->yaz(d.gecici_sifre);
                     h.host.kalici_sifre->yaz(d.kalici_sifre);
                     h.host.numara_hucresi->store(d.numara);
                     {
                       // The alias is a plain field guarded by its own mutex, unlike the cells
                       // around it. The inner block releases the lock before waiters are woken.
                       std::lock_guard k(h.host.takma_ad->kilit);
                       h.host.takma_ad->ad = d.takma_ad;
                     }
                     h.host.sunucu_durumu->yaz(d.sunucu);
                     h.host.durum_degisti->bildir_hepsi();
                     h.uzak.durum->yaz(std::move(d.durum));
                   },
                   [&](Hizmetten::Yanit& y) {
                     // A null "hata" is the service's way of saying that the command succeeded; it
                     // is stored as an expected without an error, which differs from the empty
                     // cell gonder leaves while no answer has come.
                     if (y.hata) {
                       h.uzak.son_yanit->yaz(std::unexpected(std::move(*y.hata)));
                     } else {
                       h.uzak.son_yanit->yaz(std::expected<void, std::string>{});
                     }
                   },
                   [&](Hizmetten::Pano& p) { h.uzak.pano->yaz(std::move(p.metin)); },
                   [&](Hizmetten::Sor& soru) {
                     // If istemci was given no channel for prompts, the question is dropped and
                     // nothing is sent back from here.
                     if (h.uzak.yanitlar) (void)h.uzak.yanitlar->dene({soru.id, std::move(soru.ad), soru.numara});
                   },
                   [&](Hizmetten::Olay& o) { (void)olaylar.dene(std::move(o.olay)); },
               },
               static_cast<Hizmetten::variant&>(*m));
  }
  // Every break ends up here, so the window sees the link as down whatever the cause. Closing the
  // shared socket also makes the writer's next write fail, which ends that coroutine too.
  h.uzak.bagli->store(false);
  s->close();
}

// The only coroutine that writes to the socket. Each frame is finished before the next command is
// taken, so frames cannot mix and commands go out in the order they were queued.
asio::awaitable<void> yazici(std::shared_ptr<Soket> s, asenkron::Alici<Istemciden> komutlar) {
  for (;;) {
    auto k = co_await komutlar.al();
    if (!k) break;
    // The frame is a named local because async_write keeps only a view of it; it has to live until
    // the co_await completes.
    const std::string c = cerceve(istemciden_metni(*k));
    boost::system::error_code e;
    co_await asio::async_write(*s, asio::buffer(c), asio::redirect_error(asio::use_awaitable, e));
    if (e) break;
  }
}

}  // namespace

std::optional<std::filesystem::path> hizmet_soketi() {
  auto k = cekirdek::disk::ozel_gecici_klasor();
  if (!k) return std::nullopt;
  return *k / "pelovard-hizmet.sock";
}

// Connects, checks the peer and reads the greeting synchronously, then fills the cells and starts
// the two coroutines. Each failure gives an empty result before either coroutine has started, so
// the caller has nothing to undo.
std::optional<host::HostBilgisi> istemci(asenkron::Calisma& ortam, asenkron::Gonderici<HostOlayi> olaylar,
                                         std::optional<asenkron::Gonderici<Istem>> istemler,
                                         std::optional<std::filesystem::path> soket) {
  if (!soket) soket = hizmet_soketi();
  if (!soket) return std::nullopt;
  sockaddr_un ad{};
  ad.sun_family = AF_UNIX;
  const std::string yol = soket->string();
  // The path and its closing zero byte must both fit. With a sun_path of 108 bytes the longest
  // accepted path is 107; a longer one is refused instead of being cut to a different name.
  if (yol.size() >= sizeof ad.sun_path) return std::nullopt;
  std::memcpy(ad.sun_path, yol.c_str(), yol.size() + 1);
  // Non-blocking mode is what lets sinirli_baglan and tam_oku keep to their deadline. The
  // close-on-exec flag keeps the link out of programs started later.
  Dosya d(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (d.fd < 0) return std::nullopt;
  // Connecting and the greeting together get one second.
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  if (!sinirli_baglan(d.fd, ad, son)) return std::nullopt;
  // Only a service of this user may serve this window: it would see and set passwords.
  ucred kim{};
  socklen_t kim_boyu = sizeof kim;
  // The kernel supplies these credentials, so the peer cannot choose what they say. The check
  // precedes the first read, and nothing from another user's process is parsed.
  if (::getsockopt(d.fd, SOL_SOCKET, SO_PEERCRED, &kim, &kim_boyu) != 0 || kim.uid != ::geteuid()) return std::nullopt;

  unsigned char bas[4];
  if (!tam_oku(d.fd, reinterpret_cast<char*>(bas), 4, son)) return std::nullopt;
  const std::uint32_t n = uzunluk(bas);
  // The bound is tested before the buffer is allocated; otherwise four bytes from the peer could
  // ask for up to 4 GiB.
  if (n > en_buyuk_cerceve) return std::nullopt;
  std::string govde(n, '\0');
  if (!tam_oku(d.fd, govde.data(), n, son)) return std::nullopt;
  auto m = hizmetten_coz(govde);
  // The first message has to be the greeting. The pointer looks into m, so m must stay alive and
  // unmoved until the fields have been copied.
  const auto* merhaba = m ? std::get_if<Hizmetten::Merhaba>(&*m) : nullptr;
  if (!merhaba) return std::nullopt;

  host::HostBilgisi b;
  b.ad = merhaba->ad;
  b.guvenlik_kodu = merhaba->guvenlik_kodu;
  b.gecici_sifre = std::make_shared<Hucre<std::string>>(merhaba->gecici_sifre);
  b.kalici_sifre = std::make_shared<Hucre<std::optional<std::string>>>(merhaba->kalici_sifre);
  // Both names share one cell, so the reader's single write to kalici_sifre updates the two of
  // them.
  b.kalici_var = b.kalici_sifre;
  b.numara_hucresi = std::make_shared<std::atomic<std::uint32_t>>(merhaba->numara);
  // The greeting carries no server state, so this cell starts without one and is filled by the
  // first Durum message.
  b.sunucu_durumu = std::make_shared<Hucre<host::SunucuDurumu>>();
  b.durum_degisti = std::make_shared<asenkron::Bildirim>();
  b.takma_ad = std::make_shared<cekirdek::kesif::TakmaAd>();
  b.takma_ad->ad = merhaba->takma_ad;
  b.bagli = std::make_shared<Hucre<host::BagliIzleyici>>();
  b.aktarim = std::make_shared<cekirdek::dosya::AktarimDurumu>();
  b.onay = OnayMerkezi::yeni(ortam.yurutucu());  // prompts come from the service, not from here
  b.yerel_ag = std::make_shared<std::atomic<bool>>(merhaba->yerel_ag);
  b.yerel_ag_yaniti = b.yerel_ag;
  // This plain number stays as the greeting gave it, while numara_hucresi follows later Durum
  // messages.
  b.numara = merhaba->numara;
  b.port = merhaba->port;
  b.yetkili = merhaba->yetkili;
  b.sinama = merhaba->sinama;

  auto [komut_g, komut_a] = asenkron::sinirsiz_kanal<Istemciden>();
  Uzak u;
  u.gonderici = std::move(komut_g);
  // Set before the reader starts. Done afterwards, it could overwrite the false that a reader
  // stores when the link fails at once.
  u.bagli->store(true);
  u.yanitlar = std::move(istemler);
  auto s = std::make_shared<Soket>(ortam.yurutucu());
  boost::system::error_code e;
  s->assign(asio::local::stream_protocol(), d.fd, e);
  if (e) return std::nullopt;
  // From here the asio socket owns the descriptor, and without the release it would be closed
  // twice. The release waits until assign has succeeded, so on failure d still closes it.
  d.birak();
  // The reader keeps the cells, not a sender: the command queue closes, and the writer
  // ends, when the window's last handle goes.
  Hucreler h{b, u};
  h.uzak.gonderici = {};
  // Moved only after h has taken its copy; the other way round, the reader would be left with an
  // emptied Uzak.
  b.uzak = std::move(u);
  // Set after the reader's copy was taken: the reader must not keep its own group alive.
  b.gorevler = std::make_shared<asenkron::GorevGrubu>(ortam.yurutucu());
  b.gorevler->baslat(okuyucu(s, std::move(h), std::move(olaylar)));
  b.gorevler->baslat(yazici(s, std::move(komut_a)));
  return b;
}

}  // namespace pelovard::host::boru
