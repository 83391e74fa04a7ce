// The account-service double (tests/ciftler/hesap_cifti.py) beside a test, and a
// private data folder with the environment that points the product at the double.
// Header-only; for tests that link pelovard_kitaplik (its HTTP client drives the
// double's control routes).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "destek/arka_surec.hpp"
#include "destek/surec.hpp"
#include "hesap/http_istemci.hpp"

namespace destek {

inline constexpr const char* sistem_python = "/usr/bin/python3";

inline std::string hesap_cifti_yolu() { return std::string(PV_KAYNAK_DIZINI) + "/tests/ciftler/hesap_cifti.py"; }

// Sets (or with nothing unsets) environment variables; restores them when it goes.
class Ortam {
 public:
  Ortam() = default;
  Ortam(const Ortam&) = delete;
  Ortam& operator=(const Ortam&) = delete;
  ~Ortam() {
    for (const auto& [ad, d] : eski_) {
      if (d) ::setenv(ad.c_str(), d->c_str(), 1);
      else ::unsetenv(ad.c_str());
    }
  }
  Ortam& koy(const std::string& ad, const std::optional<std::string>& deger) {
    if (!eski_.contains(ad)) {
      const char* d = std::getenv(ad.c_str());
      eski_[ad] = d ? std::optional<std::string>(d) : std::nullopt;
    }
    if (deger) ::setenv(ad.c_str(), deger->c_str(), 1);
    else ::unsetenv(ad.c_str());
    return *this;
  }

 private:
  std::map<std::string, std::optional<std::string>> eski_;
};

// A fresh HOME with its data folder; no key-store bus unless the test brings one.
class GeciciVeri {
 public:
  GeciciVeri() : dizin_(gecici_dizin()) {
    ortam_.koy("HOME", dizin_.string())
        .koy("XDG_DATA_HOME", std::nullopt)
        .koy("DBUS_SESSION_BUS_ADDRESS", std::nullopt)
        .koy("PELOVARD_SUNUCU", std::nullopt);
  }
  ~GeciciVeri() {
    std::error_code ec;
    std::filesystem::remove_all(dizin_, ec);
  }
  const std::filesystem::path& dizin() const { return dizin_; }
  std::filesystem::path veri() const { return dizin_ / ".local" / "share" / "PeloVard"; }

 private:
  std::filesystem::path dizin_;
  Ortam ortam_;
};

struct TestSertifikasi {
  std::string sertifika;
  std::string anahtar;
};

// A self-signed P-256 certificate for 127.0.0.1 and localhost, made by openssl.
inline std::optional<TestSertifikasi> test_sertifikasi(const std::filesystem::path& dizin) {
  TestSertifikasi t{(dizin / "cift.crt").string(), (dizin / "cift.key").string()};
  const auto s = calistir({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", t.anahtar, "-out", t.sertifika, "-days", "2", "-subj", "/CN=127.0.0.1",
                           "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
  if (s.durum != 0) return std::nullopt;
  return t;
}

class HesapCifti {
 public:
  explicit HesapCifti(std::vector<std::string> secenekler = {}, std::optional<TestSertifikasi> tls = std::nullopt)
      : surec_(arguman(std::move(secenekler), tls)) {
    if (tls) kok_ = tls->sertifika;
    const auto ilk = surec_.satir();
    if (!ilk) throw std::runtime_error("hesap çifti başlamadı");
    dinliyor_ = nlohmann::json::parse(*ilk);
  }

  const nlohmann::json& dinliyor() const { return dinliyor_; }
  std::string adres() const { return dinliyor_["adres"]; }
  std::string api() const { return dinliyor_["api"]; }
  std::string anahtar() const { return dinliyor_["anahtar"]; }
  std::string totp_gizli(std::size_t i = 0) const { return dinliyor_["kullanicilar"][i]["gizli"]; }

  // PELOVARD_API and PELOVARD_API_ANAHTARI for this double (and its roots for TLS).
  void ortama_koy(Ortam& o) const {
    o.koy("PELOVARD_API", api()).koy("PELOVARD_API_ANAHTARI", anahtar());
    o.koy("PELOVARD_API_SERTIFIKA", kok_.empty() ? std::nullopt : std::optional(kok_));
  }

  // How to answer: {"yol": path or "*", "durum": n, "govde": text, "gecikme": s,
  // "kalan": count}; {"temizle": true} drops every such setting.
  void ayarla(const nlohmann::json& ayar) { denetim("/_cift/ayar", ayar); }
  // A company's quick-support profile: {"kod": code, "profil": value | "ham": text,
  // "logo": path of the logo file}.
  void hizli(const nlohmann::json& ayar) { denetim("/_cift/hizli", ayar); }
  // What the update routes serve: {"belge", "imza", "goruntu", "takil": [n, s], …} (see
  // the double's update section).
  void guncelleme(const nlohmann::json& ayar) { denetim("/_cift/guncelleme", ayar); }
  std::string imzala(const std::string& belge) {
    return nlohmann::json::parse(denetim("/_cift/imzala", {{"belge", belge}}))["imza"];
  }

  // The next logged request to `yol`, or nothing within `sure`; every line read is
  // kept in `gunluk`.
  std::optional<nlohmann::json> istek(const std::string& yol, std::chrono::milliseconds sure = std::chrono::seconds(5)) {
    for (;;) {
      while (bakilan_ < gunluk.size()) {
        const auto& g = gunluk[bakilan_++];
        if (g.value("olay", "") == "istek" && g.value("yol", "") == yol) return g;
      }
      const auto s = surec_.satir(sure);
      if (!s) return std::nullopt;
      gunluk.push_back(nlohmann::json::parse(*s));
    }
  }
  // Reads what arrived within `sure` without waiting for anything in particular.
  void bosalt(std::chrono::milliseconds sure = std::chrono::milliseconds(300)) {
    while (const auto s = surec_.satir(sure)) gunluk.push_back(nlohmann::json::parse(*s));
  }
  // Requests to `yol` among the lines read so far.
  std::size_t sayi(const std::string& yol) const {
    std::size_t n = 0;
    for (const auto& g : gunluk) n += g.value("olay", "") == "istek" && g.value("yol", "") == yol;
    return n;
  }

  std::vector<nlohmann::json> gunluk;

 private:
  static std::vector<std::string> arguman(std::vector<std::string> secenekler, const std::optional<TestSertifikasi>& tls) {
    // It ends with the test even when the test dies by a signal.
    std::vector<std::string> a{sistem_python, hesap_cifti_yolu(), "--ebeveynle-bit"};
    if (tls) a.insert(a.end(), {"--sertifika", tls->sertifika, "--anahtar", tls->anahtar});
    a.insert(a.end(), secenekler.begin(), secenekler.end());
    return a;
  }
  std::string denetim(const std::string& yol, const nlohmann::json& govde) {
    pelovard::hesap::http::Istek i;
    i.yontem = "POST";
    i.adres = adres() + yol;
    i.govde = govde.dump();
    i.kok_sertifikalar = kok_;
    auto y = pelovard::hesap::http::gonder(i);
    if (!y) throw std::runtime_error("hesap çifti denetimi başarısız: " + yol);
    return y->govde;
  }

  ArkaSurec surec_;
  nlohmann::json dinliyor_;
  std::string kok_;
  std::size_t bakilan_ = 0;
};

}  // namespace destek
