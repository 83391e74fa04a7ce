// TLS side of the transport: configurations, the self-signed certificate, sessions
// and the exporter.
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <ctime>

#include <fmt/format.h>

#include "cekirdek/sabitler.hpp"
#include "tasima_ic.hpp"

namespace cekirdek::tasima {

using namespace detay;

namespace {

// Lets std::unique_ptr own the raw GnuTLS key handle, so every early return below frees it;
// unique_ptr does not call the deleter on a null handle.
struct X509AnahtarSil {
  void operator()(gnutls_x509_privkey_t k) const { gnutls_x509_privkey_deinit(k); }
};
struct X509SertifikaSil {
  void operator()(gnutls_x509_crt_t c) const { gnutls_x509_crt_deinit(c); }
};
using X509Anahtar = std::unique_ptr<gnutls_x509_privkey_int, X509AnahtarSil>;
using X509Sertifika = std::unique_ptr<gnutls_x509_crt_int, X509SertifikaSil>;

// Returns the error as std::unexpected, so a function with any Sonuc type can pass it straight on.
// `ne` names the step and GnuTLS supplies the reason for `rv`.
std::unexpected<Hata> tls_hatasi(std::string_view ne, int rv) {
  return hata("{}: {}", ne, gnutls_strerror(rv));
}

// GnuTLS names of the signature schemes, in the order HerSertifika lists them.
constexpr std::array<std::string_view, 9> imza_adlari = {"SIGN-ECDSA-SECP384R1-SHA384",
                                                         "SIGN-ECDSA-SECP256R1-SHA256",
                                                         "SIGN-EdDSA-Ed25519",
                                                         "SIGN-RSA-PSS-RSAE-SHA512",
                                                         "SIGN-RSA-PSS-RSAE-SHA384",
                                                         "SIGN-RSA-PSS-RSAE-SHA256",
                                                         "SIGN-RSA-SHA512",
                                                         "SIGN-RSA-SHA384",
                                                         "SIGN-RSA-SHA256"};

// TLS 1.3 only; cipher suites, groups and signature schemes in preference order.
std::string oncelik_metni() {
  // NORMAL fills every list; each "-...-ALL" then empties one, so only the entries added after it
  // count, in the order written.
  std::string s =
      "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-256-GCM:+AES-128-GCM:+CHACHA20-POLY1305:"
      "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:-SIGN-ALL";
  // The base string ends without a colon, so each name brings its own: the first round appends
  // ":+SIGN-ECDSA-SECP384R1-SHA384".
  for (auto a : imza_adlari) fmt::format_to(std::back_inserter(s), ":+{}", a);
  // QUIC forbids the TLS 1.3 middlebox compatibility mode, with its legacy session ID and
  // ChangeCipherSpec records.
  s += ":%DISABLE_TLS13_COMPAT_MODE";
  return s;
}

Sonuc<GnutlsOncelik> oncelik_kur() {
  gnutls_priority_t p = nullptr;
  const std::string m = oncelik_metni();
  const char* hatali = nullptr;
  if (int rv = gnutls_priority_init2(&p, m.c_str(), &hatali, 0); rv < 0) return tls_hatasi("tls önceliği", rv);
  return GnutlsOncelik(p);
}

// The credentials start out empty: the client uses them as they are, while sunucu_kur adds a
// certificate and key.
Sonuc<GnutlsKimlik> kimlik_ayir() {
  gnutls_certificate_credentials_t c = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&c); rv < 0) return tls_hatasi("tls kimliği", rv);
  return GnutlsKimlik(c);
}

Sonuc<X509Anahtar> p256_anahtari() {
  gnutls_x509_privkey_t k = nullptr;
  if (int rv = gnutls_x509_privkey_init(&k); rv < 0) return tls_hatasi("anahtar", rv);
  // Ownership is taken before the key is generated, so a failed generation still frees the handle.
  X509Anahtar a(k);
  // GNUTLS_CURVE_TO_BITS puts the curve itself into the bits argument, which selects P-256 exactly
  // rather than by strength.
  if (int rv = gnutls_x509_privkey_generate2(k, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0,
                                             nullptr, 0);
      rv < 0)
    return tls_hatasi("anahtar üretimi", rv);
  return a;
}

// Builds a certificate whose issuer and subject are the same, for the public half of `anahtar`.
// The caller keeps ownership of the key.
Sonuc<X509Sertifika> oz_imzali(gnutls_x509_privkey_t anahtar) {
  gnutls_x509_crt_t c = nullptr;
  if (int rv = gnutls_x509_crt_init(&c); rv < 0) return tls_hatasi("sertifika", rv);
  X509Sertifika s(c);
  std::array<std::uint8_t, 16> seri{};
  gnutls_rnd(GNUTLS_RND_NONCE, seri.data(), seri.size());
  seri[0] &= 0x7f;  // a positive serial number
  const auto ad = sabitler::tls_sunucu_adi;
  const std::time_t simdi_t = std::time(nullptr);
  // Each step runs only while `rv` is not negative, so the first failure skips the rest and is the
  // one reported at the end. Version 3 is needed for the alternative name, which is an extension.
  int rv = gnutls_x509_crt_set_version(c, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(c, seri.data(), seri.size());
  // Valid from an hour ago, so that a peer whose clock runs somewhat behind does not see a
  // certificate from the future.
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(c, simdi_t - 3600);
  // 3650 days of 86,400 seconds are 315,360,000 seconds, about ten years.
  if (rv >= 0) rv = gnutls_x509_crt_set_expiration_time(c, simdi_t + 3650L * 24 * 3600);
  if (rv >= 0) rv = gnutls_x509_crt_set_dn_by_oid(c, GNUTLS_OID_X520_COMMON_NAME, 0, ad.data(), ad.size());
  if (rv >= 0)
    rv = gnutls_x509_crt_set_subject_alt_name(c, GNUTLS_SAN_DNSNAME, ad.data(), static_cast<unsigned>(ad.size()),
                                              GNUTLS_FSAN_SET);
  if (rv >= 0) rv = gnutls_x509_crt_set_key(c, anahtar);
  // Signing comes last because the signature covers all fields set above; passing `c` twice makes
  // it its own issuer.
  if (rv >= 0) rv = gnutls_x509_crt_sign2(c, c, anahtar, GNUTLS_DIG_SHA256, 0);
  if (rv < 0) return tls_hatasi("sertifika imzası", rv);
  return s;
}

// Copies the encoding into a Baytlar, since the export allocates its own buffer, which has to go
// back through gnutls_free.
Sonuc<Baytlar> der(gnutls_x509_crt_t c) {
  gnutls_datum_t d{};
  if (int rv = gnutls_x509_crt_export2(c, GNUTLS_X509_FMT_DER, &d); rv < 0) return tls_hatasi("sertifika", rv);
  Baytlar b(d.data, d.data + d.size);
  gnutls_free(d.data);
  return b;
}

// `imzalayan` signs the handshake; it is the certificate's own key except in tests.
Sonuc<std::shared_ptr<const TlsSunucu>> sunucu_kur(std::string_view alpn, bool yanlis_anahtar) {
  // ALPN carries a name's length in one byte and allows no empty name, hence 1 to 255 bytes.
  if (alpn.empty() || alpn.size() > 255) return hata("geçersiz alpn");
  auto anahtar = p256_anahtari();
  if (!anahtar) return hata(anahtar.error());
  auto sertifika = oz_imzali(anahtar->get());
  if (!sertifika) return hata(sertifika.error());
  auto kimlik = kimlik_ayir();
  if (!kimlik) return hata(kimlik.error());
  gnutls_x509_privkey_t imzalayan = anahtar->get();
  // Declared outside the branch so that the second key is still alive when `imzalayan` is used
  // below.
  X509Anahtar baska;
  if (yanlis_anahtar) {
    auto b = p256_anahtari();
    if (!b) return hata(b.error());
    baska = std::move(*b);
    imzalayan = baska.get();
    // Must be set before the key is added: without the flag GnuTLS compares key and certificate
    // there and refuses the pair.
    gnutls_certificate_set_flags(kimlik->get(), GNUTLS_CERTIFICATE_SKIP_KEY_CERT_MATCH);
  }
  // GnuTLS lets the certificate and key be released after this call, so both may end with this
  // function.
  gnutls_x509_crt_t zincir[1] = {sertifika->get()};
  if (int rv = gnutls_certificate_set_x509_key(kimlik->get(), zincir, 1, imzalayan); rv < 0)
    return tls_hatasi("tls kimliği", rv);
  auto oncelik = oncelik_kur();
  if (!oncelik) return hata(oncelik.error());
  auto d = der(sertifika->get());
  if (!d) return hata(d.error());
  auto t = std::make_shared<TlsSunucu>();
  t->alpn = std::string(alpn);
  t->kimlik = std::move(*kimlik);
  t->oncelik = std::move(*oncelik);
  t->sertifika = std::move(*d);
  return std::shared_ptr<const TlsSunucu>(std::move(t));
}

}  // namespace

TasimaAyari tasima_ayari() {
  return TasimaAyari{};
}

const std::vector<std::string_view>& HerSertifika::algoritmalar() {
  // Static, so the returned reference stays valid. The order must match `imza_adlari` entry by
  // entry, as metin() reports this list while the sessions use the other.
  static const std::vector<std::string_view> a = {"ECDSA_NISTP384_SHA384", "ECDSA_NISTP256_SHA256", "ED25519",
                                                  "RSA_PSS_SHA512",        "RSA_PSS_SHA384",        "RSA_PSS_SHA256",
                                                  "RSA_PKCS1_SHA512",      "RSA_PKCS1_SHA384",      "RSA_PKCS1_SHA256"};
  return a;
}

std::string HerSertifika::metin() {
  return fmt::format("HerSertifika({})", fmt::join(algoritmalar(), ", "));
}

// The reference points into the shared TlsSunucu and lives as long as that does. `tls_` must be
// set, as the functions below do.
const Baytlar& SunucuAyari::sertifika() const {
  return tls_->sertifika;
}
const std::string& SunucuAyari::alpn() const {
  return tls_->alpn;
}
const std::string& IstemciAyari::alpn() const {
  return tls_->alpn;
}

Sonuc<SunucuAyari> sunucu_ayari(std::string_view alpn) {
  auto t = sunucu_kur(alpn, false);
  if (!t) return hata(t.error());
  SunucuAyari a;
  a.tls_ = std::move(*t);
  return a;
}

// The certificate is well formed but a second key signs the handshake, so a client that checks
// CertificateVerify must reject it.
Sonuc<SunucuAyari> SunucuAyariDeneme::yanlis_anahtarli(std::string_view alpn) {
  auto t = sunucu_kur(alpn, true);
  if (!t) return hata(t.error());
  SunucuAyari a;
  a.tls_ = std::move(*t);
  return a;
}

Sonuc<IstemciAyari> istemci_ayari(std::string_view alpn) {
  if (alpn.empty() || alpn.size() > 255) return hata("geçersiz alpn");
  // No trust list and no verification call: any certificate is accepted, while the
  // TLS 1.3 client still checks CertificateVerify against the presented key.
  auto kimlik = kimlik_ayir();
  if (!kimlik) return hata(kimlik.error());
  auto oncelik = oncelik_kur();
  if (!oncelik) return hata(oncelik.error());
  auto t = std::make_shared<TlsIstemci>();
  t->alpn = std::string(alpn);
  t->kimlik = std::move(*kimlik);
  t->oncelik = std::move(*oncelik);
  IstemciAyari a;
  a.tls_ = std::move(t);
  return a;
}

namespace detay {

namespace {

// Shared by both roles. Any failure returns through `o`, which frees the half-built session.
Sonuc<GnutlsOturum> oturum_kur(unsigned bayraklar, gnutls_priority_t oncelik, gnutls_certificate_credentials_t kimlik,
                               std::string_view alpn, ngtcp2_crypto_conn_ref* ref, bool sunucu) {
  gnutls_session_t s = nullptr;
  if (int rv = gnutls_init(&s, bayraklar); rv < 0) return tls_hatasi("tls oturumu", rv);
  GnutlsOturum o(s);
  int rv = gnutls_priority_set(s, oncelik);
  if (rv >= 0) rv = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, kimlik);
  if (rv >= 0)
    rv = sunucu ? ngtcp2_crypto_gnutls_configure_server_session(s) : ngtcp2_crypto_gnutls_configure_client_session(s);
  // The ngtcp2 helpers are not GnuTLS calls: a positive result would pass the `rv >= 0` tests
  // below as success, so it is turned into a GnuTLS error.
  if (rv != 0 && rv > -1) rv = GNUTLS_E_INTERNAL_ERROR;
  if (rv >= 0) {
    // gnutls_datum_t has no const pointer, hence the cast; the name is delimited by its size, not
    // by a terminator.
    gnutls_datum_t d{const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(alpn.data())),
                     static_cast<unsigned>(alpn.size())};
    // One protocol is offered and it is mandatory: without a match the handshake fails instead of
    // going on with no protocol.
    rv = gnutls_alpn_set_protocols(s, &d, 1, GNUTLS_ALPN_MANDATORY);
  }
  // Only a client names the server it wants. It is the same constant that oz_imzali writes into
  // the certificate.
  if (rv >= 0 && !sunucu) {
    const auto ad = sabitler::tls_sunucu_adi;
    rv = gnutls_server_name_set(s, GNUTLS_NAME_DNS, ad.data(), ad.size());
  }
  if (rv < 0) return tls_hatasi("tls oturumu", rv);
  // The ngtcp2 callbacks find their connection through this pointer, so `ref` must stay valid at
  // the same address for as long as the session is in use.
  gnutls_session_set_ptr(s, ref);
  return o;
}

}  // namespace

Sonuc<GnutlsOturum> sunucu_oturumu(const TlsSunucu& t, ngtcp2_crypto_conn_ref* ref) {
  // QUIC has no EndOfEarlyData message, so a server that accepts early data must not wait for one.
  return oturum_kur(GNUTLS_SERVER | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA, t.oncelik.get(),
                    t.kimlik.get(), t.alpn, ref, true);
}

Sonuc<GnutlsOturum> istemci_oturumu(const TlsIstemci& t, ngtcp2_crypto_conn_ref* ref) {
  return oturum_kur(GNUTLS_CLIENT, t.oncelik.get(), t.kimlik.get(), t.alpn, ref, false);
}

bool alpn_dogru(gnutls_session_t s, std::string_view beklenen) {
  gnutls_datum_t d{};
  // Fails when no protocol was negotiated, which counts as a mismatch whatever was expected.
  if (gnutls_alpn_get_selected_protocol(s, &d) != 0) return false;
  return std::string_view(reinterpret_cast<const char*>(d.data), d.size) == beklenen;
}

// Derives 32 bytes from the session's secrets under a fixed label and no context. Both ends of one
// handshake get the same value, and another session gets a different one.
Sonuc<std::array<std::uint8_t, 32>> disa_aktar(gnutls_session_t s) {
  std::array<std::uint8_t, 32> b{};
  const auto e = sabitler::disa_aktarim_etiketi;
  if (gnutls_prf_rfc5705(s, e.size(), e.data(), 0, nullptr, b.size(), reinterpret_cast<char*>(b.data())) < 0)
    return hata("TLS 1.3 dışa aktarım");
  return b;
}

Baytlar karsi_sertifikasi(gnutls_session_t s) {
  unsigned n = 0;
  const gnutls_datum_t* d = gnutls_certificate_get_peers(s, &n);
  if (!d || n == 0) return {};
  // The first entry is the peer's own certificate, in DER. It is copied because the list belongs
  // to the session; a peer that sent none gives an empty result.
  return Baytlar(d[0].data, d[0].data + d[0].size);
}

}  // namespace detay

}  // namespace cekirdek::tasima
