/*
 * Sends one HTTP request through libcurl and follows redirects itself, one transfer per hop.
 * gonder owns the deadline, the method, the headers and the body, and adjusts them between hops;
 * tek_adim performs a single transfer with a handle of its own. Following redirects here is what
 * lets credentials be dropped when the origin changes and a step from https to http be refused. A
 * final status of 400 or more is an error that carries its body, while a transfer that gives no
 * usable reply is reported as Yanitsiz.
 */
#include "hesap/http_istemci.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

#include "cekirdek/sabitler.hpp"

namespace pelovard::hesap::http {

namespace {

struct KolSilici {
  void operator()(CURL* k) const { curl_easy_cleanup(k); }
};
struct ListeSilici {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct AdresSilici {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Strings handed out by curl_url_get must be released with curl_free.
struct MetinSilici {
  void operator()(char* m) const { curl_free(m); }
};
using KolPtr = std::unique_ptr<CURL, KolSilici>;
using ListePtr = std::unique_ptr<curl_slist, ListeSilici>;
using AdresPtr = std::unique_ptr<CURLU, AdresSilici>;
using MetinPtr = std::unique_ptr<char, MetinSilici>;

void curl_hazirla() {
  // curl_global_init is not thread-safe on its own; every handle comes after it.
  static std::once_flag bir;
  std::call_once(bir, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool kucuk_esit(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto k = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return k(x) == k(y);
  });
}

struct Koken {
  std::string sema;
  std::string makine;
  std::string port;
  bool operator==(const Koken&) const = default;
};

// Scheme and host are lowered because neither is case-sensitive, and the port is always filled in.
// An https address without a port therefore has the same origin as one with port 443.
std::optional<Koken> koken(const std::string& adres) {
  AdresPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, adres.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto parca = [&](CURLUPart p, unsigned bayrak) -> std::optional<std::string> {
    char* m = nullptr;
    if (curl_url_get(u.get(), p, &m, bayrak) != CURLUE_OK) return std::nullopt;
    MetinPtr tut(m);
    return std::string(m);
  };
  auto sema = parca(CURLUPART_SCHEME, 0);
  auto makine = parca(CURLUPART_HOST, 0);
  auto port = parca(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!sema || !makine || !port) return std::nullopt;
  std::ranges::transform(*sema, sema->begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  std::ranges::transform(*makine, makine->begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return Koken{*sema, *makine, *port};
}

// Header names are case-insensitive. The seven characters compared are the prefix "x-vard-", which
// covers both X-Vard-Cihaz and X-Vard-Jeton.
bool koken_disina_gitmez(std::string_view ad) {
  return kucuk_esit(ad, "authorization") || (ad.size() >= 7 && kucuk_esit(ad.substr(0, 7), "x-vard-"));
}

// `govde` never grows beyond `sinir`. `tasti` records that more arrived, and `kes` says whether
// the part that fitted is then a valid result.
struct Alici {
  std::string govde;
  std::size_t sinir = 0;
  bool kes = false;
  bool tasti = false;
};

std::size_t yaz(char* veri, std::size_t boy, std::size_t adet, void* kullanici) {
  auto& a = *static_cast<Alici*>(kullanici);
  const std::size_t n = boy * adet;
  // With a limit of 10, 8 bytes held and 5 arriving, `kes` keeps 2 more; without it the 5 are
  // dropped. The subtraction cannot wrap, since the size never passes the limit. Exactly 10 bytes
  // is not an overflow.
  if (a.govde.size() + n > a.sinir) {
    if (a.kes) a.govde.append(veri, a.sinir - a.govde.size());
    a.tasti = true;
    return 0;  // aborts the transfer
  }
  a.govde.append(veri, n);
  return n;
}

// One hop: the request as it stands, no redirect followed by libcurl itself.
struct Adim {
  long durum = 0;
  std::string govde;
  std::optional<std::string> yonlendirme;
};

// `kalan` is what is left of the whole request's time, not a fresh allowance for this hop.
// Statuses of 400 and above are returned as normal results here; gonder judges them.
std::expected<Adim, IstekHatasi> tek_adim(const Istek& ist, const std::string& yontem, const std::string& adres,
                                          const std::vector<std::pair<std::string, std::string>>& basliklar,
                                          const std::optional<std::string>& govde,
                                          std::chrono::milliseconds kalan) {
  KolPtr k(curl_easy_init());
  if (!k) return std::unexpected(Yanitsiz{"curl_easy_init"});
  CURL* h = k.get();
  char hata_tamponu[CURL_ERROR_SIZE] = {};
  Alici alici{.sinir = ist.azami_govde, .kes = ist.fazlasini_kes};
  const std::string ajan = fmt::format("pelovard/{}", cekirdek::sabitler::urun_surumu);

  ListePtr liste;
  auto baslik_ekle = [&](const std::string& satir) {
    // The append returns the head of the list, which already contains the old nodes. The old
    // pointer is therefore released first, as a plain reset would free nodes still in use. libcurl
    // does not copy the list, so it has to outlive the transfer.
    curl_slist* yeni = curl_slist_append(liste.get(), satir.c_str());
    if (yeni) {
      (void)liste.release();
      liste.reset(yeni);
    }
  };
  for (const auto& [ad, deger] : basliklar) baslik_ekle(ad + ": " + deger);
  if (govde) baslik_ekle("Content-Type: application/json");
  baslik_ekle("Expect:");  // no 100-continue round trip

  // libcurl reads a timeout of 0 as no limit, so at least 1 ms is passed.
  const long sure = std::max<long>(1, static_cast<long>(kalan.count()));
  curl_easy_setopt(h, CURLOPT_URL, adres.c_str());
  // Keeps libcurl from using signals for timeouts, which is needed when requests run on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, sure);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, sure);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ist.kok_sertifikalar.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ist.kok_sertifikalar.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, ajan.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, hata_tamponu);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &yaz);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &alici);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, liste.get());
  if (yontem == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (yontem == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // PUT, DELETE and the like replace the method name only; the post fields below supply the
    // body, if there is one.
    if (yontem != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, yontem.c_str());
    const std::string& g = govde ? *govde : std::string();
    if (govde || yontem == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(g.size()));
      // libcurl keeps this pointer without copying the data. It must come from `govde`, which
      // lives through the transfer, and not from `g`, which is gone when this block ends. A POST
      // without a body sends an empty one.
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, govde ? govde->c_str() : "");
    }
  }

  const CURLcode r = curl_easy_perform(h);
  // yaz stops an oversized transfer by returning 0, which libcurl reports as a write error. With
  // `kes` set that is the expected end, and the shortened body counts as a reply.
  if (r != CURLE_OK && !(r == CURLE_WRITE_ERROR && alici.tasti && alici.kes)) {
    if (alici.tasti) return std::unexpected(Yanitsiz{"yanıt gövdesi çok büyük"});
    return std::unexpected(Yanitsiz{hata_tamponu[0] ? hata_tamponu : curl_easy_strerror(r)});
  }
  Adim a;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.durum);
  a.govde = std::move(alici.govde);
  // The target comes back as an absolute address owned by the handle, so it is copied before the
  // handle is cleaned up.
  char* hedef = nullptr;
  if ((a.durum == 301 || a.durum == 302 || a.durum == 303 || a.durum == 307 || a.durum == 308) &&
      curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &hedef) == CURLE_OK && hedef)
    a.yonlendirme = hedef;
  return a;
}

}  // namespace

std::expected<Yanit, IstekHatasi> gonder(const Istek& istek) {
  curl_hazirla();
  // One deadline for all hops: with 10 s allowed and 7 s spent on the first hop, the second gets 3
  // s.
  const auto son = std::chrono::steady_clock::now() + istek.sure;
  std::string yontem = istek.yontem;
  std::string adres = istek.adres;
  // A working copy. Credentials removed on a change of origin stay removed, even if a later hop
  // leads back to the first origin.
  auto basliklar = istek.basliklar;
  auto govde = istek.govde;
  auto simdiki = koken(adres);
  for (int yonlendirme = 0;; ++yonlendirme) {
    const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(son - std::chrono::steady_clock::now());
    if (kalan.count() <= 0) return std::unexpected(Yanitsiz{"zaman aşımı"});
    auto adim = tek_adim(istek, yontem, adres, basliklar, govde, kalan);
    if (!adim) return std::unexpected(std::move(adim.error()));
    // A redirect status without a target also ends here and is returned as an ordinary reply.
    if (!adim->yonlendirme) {
      if (adim->durum >= 400) return std::unexpected(HataDurumu{adim->durum, std::move(adim->govde)});
      return Yanit{adim->durum, std::move(adim->govde)};
    }
    // With a maximum of 1, the first redirect is followed and the second is an error.
    if (yonlendirme >= istek.azami_yonlendirme) return std::unexpected(Yanitsiz{"çok fazla yönlendirme"});

    auto yeni = koken(*adim->yonlendirme);
    if (!yeni || !simdiki || (yeni->sema != "http" && yeni->sema != "https"))
      return std::unexpected(Yanitsiz{"geçersiz yönlendirme"});
    // A secure exchange never continues in the clear.
    if (simdiki->sema == "https" && yeni->sema == "http")
      return std::unexpected(Yanitsiz{"https'ten http'ye yönlendirme reddedildi"});
    // The device's credentials are for the service's own origin only.
    if (*yeni != *simdiki)
      std::erase_if(basliklar, [](const auto& b) { return koken_disina_gitmez(b.first); });
    const long d = adim->durum;
    // After 303 every method but HEAD becomes GET; after 301 or 302 only POST does. So a PUT
    // answered with 302, and any request answered with 307 or 308, is repeated with its method and
    // body.
    if (d == 303 || ((d == 301 || d == 302) && yontem == "POST")) {
      if (yontem != "HEAD") yontem = "GET";
      govde.reset();
    }
    adres = std::move(*adim->yonlendirme);
    // The next redirect is compared with the hop just left, not with the first address.
    simdiki = std::move(yeni);
  }
}

}  // namespace pelovard::hesap::http
