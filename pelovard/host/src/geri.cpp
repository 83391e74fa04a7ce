/*
 * Builds the callbacks a host session runs with: ticket checks, the approval request, the watch on
 * a personal share, saving a remote link and the restart as administrator. The factories return
 * lambdas over shared cells, which read the current number or password at each call rather than
 * when built. The ticket check and the share watch reach the remote link through one reader that
 * holds the permanent password's lock; when it sees the link dropped, it signals a separate
 * coroutine that sends the report.
 */
#include "host/geri.hpp"

#include <cstdio>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <utf8.h>

#include "cekirdek/dosya_yol.hpp"
#include "cekirdek/ikili.hpp"
#include "hesap/bilet.hpp"
#include "hesap/hesap.hpp"
#include "host/host.hpp"
#include "temel/kodlama_metin.hpp"
#include "temel/satir.hpp"
#include "temel/sistem.hpp"

namespace pelovard::host {

namespace oturum = cekirdek::oturum;

namespace {

std::optional<HesapKabul> kabule(const std::optional<hesap::BiletKabulu>& b) {
  if (!b) return std::nullopt;
  HesapKabul k{b->ad, std::nullopt, b->izleme, b->sor};
  if (b->kisisel) k.kisisel = oturum::KisiselOturum{b->kisisel->paylasim_id, b->kisisel->bakan};
  return k;
}

// Folds only A to Z, so "AB12" equals "ab12", while bytes outside that range must match exactly
// and the locale plays no part.
bool ascii_esit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto k = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (k(a[i]) != k(b[i])) return false;
  }
  return true;
}

// The personal identity as the host may use it: a background service uses only an
// identity tied to a desktop user.
std::optional<hesap::KisiselKimlik> kisisel(const Acik& acik, bool hizmet) {
  auto k = hesap::kisisel_kimlik(acik);
  if (!k || (hizmet && !k->windows_kullanici)) return std::nullopt;
  return k;
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string ilk_karakterler(const std::string& s, std::size_t n) {
  // The checked utf8::next throws on malformed input, so invalid text is cut by bytes instead. In
  // valid text a two-byte letter counts as one: n = 1 on "şa" keeps both bytes of "ş".
  if (!utf8::is_valid(s.begin(), s.end())) return s.substr(0, n);
  auto it = s.begin();
  for (std::size_t i = 0; i < n && it != s.end(); ++i) utf8::next(it, s.end());
  return std::string(s.begin(), it);
}

}  // namespace

oturum::OnaySor onay_istegi(std::shared_ptr<boru::OnayMerkezi> merkez) {
  return [merkez](std::string ad, std::uint32_t numara) { return merkez->sor(std::move(ad), numara); };
}

// The number is loaded at each check, so a ticket is judged against the one the host has at that
// moment.
BiletDenetimi firma_bileti(std::string firma_id, NumaraHucresi numara) {
  return [firma_id, numara](const std::string& belge, const std::string& imza, const Acik& acik) {
    return kabule(hesap::bilet_dogrula(belge, imza, acik, firma_id, numara->load()));
  };
}

BiletDenetimi hizli_bileti(std::string firma_id, NumaraHucresi numara) {
  return [firma_id, numara](const std::string& belge, const std::string& imza, const Acik& acik) {
    return kabule(hesap::hizli_bilet_dogrula(belge, imza, acik, firma_id, numara->load()));
  };
}

// Tries the company check, then the host's own identity, then the remote link, and the first
// acceptance wins. An empty `firma` is skipped. The link is read only when the others refuse,
// since that read takes the password lock and may drop the link.
BiletDenetimi birlesik_bilet(NumaraHucresi numara, KaliciHucre kalici, Acik acik, BiletDenetimi firma, bool hizmet,
                            BagDustu dustu) {
  return [=](const std::string& belge, const std::string& imza, const Acik& bakan) -> std::optional<HesapKabul> {
    if (firma) {
      if (auto k = firma(belge, imza, bakan)) return k;
    }
    if (auto k = kisisel(acik, hizmet)) {
      if (auto b = kabule(hesap::kisisel_bilet_dogrula(belge, imza, bakan, k->firma_id, acik, numara->load()))) {
        return b;
      }
    }
    if (auto bag = hesap_bagi(kalici, acik, dustu)) {
      return kabule(hesap::kisisel_bilet_dogrula(belge, imza, bakan, bag->firma_id, acik, numara->load()));
    }
    return std::nullopt;
  };
}

std::optional<hesap::UzakBag> hesap_bagi(const KaliciHucre& kalici, const Acik& acik, const BagDustu& dustu) {
  // The password stays locked while the link file is read and maybe dropped: a new
  // permanent password waits for the check to end, and checks run one at a time.
  bool dusurdu = false;
  auto bag = kalici->kilitli([&](const std::optional<std::string>& sifre) -> std::optional<hesap::UzakBag> {
    // A drop is counted only when the link existed before the read and is gone after it; a link
    // that is still present but gives no result is not reported as dropped.
    const bool vardi = hesap::uzak_bag_var();
    auto b = hesap::uzak_bag(sifre);
    dusurdu = vardi && !b && !hesap::uzak_bag_var();
    // A link made for another device key is ignored but not deleted here; hex case does not
    // matter.
    if (!b || !ascii_esit(b->cihaz, kodlama::hex_yaz(acik))) return std::nullopt;
    return b;
  });
  // Only the check that dropped the link reports it; a report that failed waits for
  // the next start, as before.
  if (dusurdu && dustu) dustu->bildir_biri();
  return bag;
}

decltype(oturum::HostAyari::paylasim_izle) paylasim_izle(KaliciHucre kalici, Acik acik, bool hizmet,
                                                         BagDustu dustu) {
  return [=](const oturum::KisiselOturum& o) -> std::optional<bool> {
    // The outer optional is empty when there was no identity to ask with; the inner one is empty
    // when the question got no definite answer.
    std::optional<std::optional<bool>> kendi;
    if (auto k = kisisel(acik, hizmet)) kendi = hesap::kisisel_gecerli_kimlikle(k->cihaz, k->jeton, o);
    std::optional<std::optional<bool>> bag;
    if (auto b = hesap_bagi(kalici, acik, dustu)) bag = hesap::kisisel_gecerli_kimlikle(b->cihaz, b->jeton, o);
    const auto dogru = [](const std::optional<std::optional<bool>>& c) { return c && *c == std::optional(true); };
    const auto belirsiz = [](const std::optional<std::optional<bool>>& c) { return c && !c->has_value(); };
    // One confirmed identity is enough, and an unknown answer outranks a refusal: false with
    // unknown gives nullopt, while false with false, or no identity at all, gives false.
    if (dogru(kendi) || dogru(bag)) return true;
    if (belirsiz(kendi) || belirsiz(bag)) return std::nullopt;
    return false;
  };
}

decltype(oturum::HostAyari::uzak_bag_kaydet) uzak_bag_kaydet(KaliciHucre kalici, Acik acik) {
  return [=](const std::string& firma, const std::string& jeton, const std::string& sahip) -> oturum::MetinSonucu {
    const auto sifre = kalici->oku();
    if (!sifre) return std::unexpected(std::string("Bu bilgisayarda kalıcı şifre yok"));
    if (firma.empty() || firma.size() > hesap::azami_firma_id || jeton.size() < hesap::asgari_bag_jetonu ||
        jeton.size() > hesap::azami_bag_jetonu) {
      return std::unexpected(std::string("geçersiz istek"));
    }
    const std::string kisa = ilk_karakterler(sahip, hesap::azami_sahip);
    auto r = hesap::uzak_bag_ayarla({firma, kodlama::hex_yaz(acik), jeton, kisa, hesap::kalici_parmak(*sifre)});
    if (!r) return std::unexpected(r.error().mesaj);
    // The owner comes from the viewer: it must not end this line or drive the terminal.
    const auto satir =
        fmt::format("bu bilgisayar uzaktan {} hesabına bağlandı (adres defterinden paylaşım)\n", tek_satir(kisa));
    std::fwrite(satir.data(), 1, satir.size(), stderr);
    return {};
  };
}

std::function<oturum::MetinSonucu()> yonetici_yeniden(YoneticiBilgisi b) {
  return [b]() -> oturum::MetinSonucu {
    // Both passwords stay locked, temporary first, until the hand-over is done: the
    // restarted host must start with the passwords this one still has.
    return b.gecici->kilitli([&b](const std::string& gecici) {
      return b.kalici->kilitli([&b, &gecici](const std::optional<std::string>& kalici) -> oturum::MetinSonucu {
        const auto yol = devam_yolu();
        const Devam d{
            cekirdek::dosya::metne(b.kimlik.string()), gecici, kalici, b.port, b.sinama, b.sentetik, b.arayuz};
        const std::string metin = devam_metni(d);
        // The file must be written before the start, because the new process gets its state only
        // through this path.
        auto w = sistem::gizli_yaz(yol, std::span(reinterpret_cast<const std::uint8_t*>(metin.data()), metin.size()));
        if (!w) return std::unexpected(w.error().mesaj);
        const std::string args =
            b.arayuz ? fmt::format("--devam \"{}\"", yol.string()) : fmt::format("host --devam \"{}\"", yol.string());
        if (auto r = sistem::yonetici_olarak_baslat(args); !r) {
          // After a failed start no new process will consume the file, and it holds the passwords,
          // so it is removed; a removal error is ignored in favour of the start error.
          std::error_code e;
          std::filesystem::remove(yol, e);
          return std::unexpected(r.error().mesaj);
        }
        return {};
      });
    });
  };
}

oturum::ErisimKancasi erisim() {
  return [](std::function<void()> is) -> oturum::MetinSonucu {
    is();
    return {};
  };
}

// Reads the link once at start for the side effect of dropping it, then reports again after each
// wake on `dustu`. The loop has no exit of its own, so the owner must end the coroutine.
boost::asio::awaitable<void> hesap_bagi_denetimi(std::optional<std::string> kalici, BagDustu dustu) {
  // Named first: g++ 12 destroys a capturing temporary inside `co_await f(...)` twice.
  auto ilk = [kalici = std::move(kalici)] {
    (void)hesap::uzak_bag(kalici);
    hesap::uzak_bag_dustu_bildir();
  };
  (void)co_await cekirdek::asenkron::engelleyen(std::move(ilk));
  for (;;) {
    co_await dustu->bekle();
    (void)co_await cekirdek::asenkron::engelleyen([] { hesap::uzak_bag_dustu_bildir(); });
  }
}

std::optional<std::string> girdi_satiri(const cekirdek::mesaj::Girdi& girdi) {
  if (std::holds_alternative<cekirdek::mesaj::Girdi::FareKonum>(girdi)) return std::nullopt;
  return fmt::format("[sınama] girdi: {}", cekirdek::ikili::metin(girdi));
}

void GunlukGirdi::uygula(const cekirdek::mesaj::Girdi& girdi) {
  auto s = girdi_satiri(girdi);
  if (!s) return;
  s->push_back('\n');
  std::fwrite(s->data(), 1, s->size(), stdout);
  // Stdout is usually fully buffered when it is a pipe or file; the flush makes each line readable
  // there at once.
  std::fflush(stdout);
}

}  // namespace pelovard::host
