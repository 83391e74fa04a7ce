// Values that every instance of the system must agree on. The test doubles of the
// rendezvous server, the relay and the account service include this same header.
#pragma once

#include <cstdint>
#include <string_view>

namespace cekirdek::sabitler {

inline constexpr std::string_view urun_surumu = "0.1.0";
// The build number this program announces (`surum`, update checks).
inline constexpr std::uint64_t yapi_numarasi = 1794833280;
// The rendezvous server used when neither the command line nor the environment names one.
inline constexpr std::string_view varsayilan_sunucu = "sunucu.pelovard.net";

// QUIC application protocols and default ports.
inline constexpr std::string_view alpn_oturum = "pelovard/1";
inline constexpr std::string_view alpn_sinyal = "pelovard-sinyal/1";
inline constexpr std::string_view tls_sunucu_adi = "pelovard";
inline constexpr std::uint16_t varsayilan_port = 7070;
inline constexpr std::uint16_t kesif_portu = 7071;

// The TLS exporter label from which both ends derive the channel binding.
inline constexpr std::string_view disa_aktarim_etiketi = "pelovard-bagi";
// Mixed into the computer number derived from a device key.
inline constexpr std::string_view numara_etiketi = "pelovard-numara:";
// Password exchange: the symmetric identity, the confirmation label and the two roles.
inline constexpr std::string_view pake_kimligi = "pelovard";
inline constexpr std::string_view onay_etiketi = "pelovard-onay:";
inline constexpr std::string_view rol_goruntuleyici = "izleyici";
inline constexpr std::string_view rol_host = "host";
// Signature labels: registration with the rendezvous server, the viewer's account
// proof, the host's identity proof and the account-link signature.
inline constexpr std::string_view kayit_etiketi = "pelovard-kayit:";
inline constexpr std::string_view hesap_kaniti_etiketi = "pelovard-hesap:";
inline constexpr std::string_view host_kaniti_etiketi = "pelovard-host:";
// The viewer's proof that it holds the key its hello names (the password path).
inline constexpr std::string_view izleyici_kaniti_etiketi = "pelovard-izleyici:";
inline constexpr std::string_view uzak_bag_etiketi = "pelovard-uzak-bag:";

// The account service, values of its operator: the base address (an https address
// ending in "/api"), the Ed25519 key that verifies its connection tickets (64 hex
// characters) and the label of device-activation signatures. Tests point the
// product at their double with PELOVARD_API and (test builds only) PELOVARD_API_ANAHTARI.
inline constexpr std::string_view hesap_api_adresi = "https://hesap.pelovard.net/api";
inline constexpr std::string_view bilet_anahtari = "47dc84df4b75a5f10643d3d509dd0ab23161b74ed7a05550bab0b9e3ce880266";
inline constexpr std::string_view etkinlestirme_etiketi = "pelovard-etkinlestir";

// Self-update, values of the maker: the Ed25519 key that verifies version records and
// the file lists of update images (64 hex characters; test builds replace it with
// PELOVARD_GUNCELLEME_ANAHTARI), the signed file list's name at the root of an
// application folder, and the label its signature covers before the list's bytes, so
// that a list signature can never pass as a version-record signature.
inline constexpr std::string_view guncelleme_anahtari =
    "022f9a304310dc00a7194b3190a9ca022a71cd22f8eb063d0b1c1befcf775db1";
inline constexpr std::string_view guncelleme_listesi = ".pelovard-liste.json";
inline constexpr std::string_view guncelleme_liste_etiketi = "pelovard-liste:";

static_assert(disa_aktarim_etiketi.size() == 13);
static_assert(guncelleme_anahtari.size() == 64);
static_assert(bilet_anahtari.size() == 64);
static_assert(etkinlestirme_etiketi.size() == 20);
static_assert(numara_etiketi.size() == 16);
static_assert(pake_kimligi.size() == 8);
static_assert(onay_etiketi.size() == 14);
static_assert(rol_goruntuleyici.size() == 8 && rol_host.size() == 4);
static_assert(kayit_etiketi.size() == 15);
static_assert(hesap_kaniti_etiketi.size() == 15);
static_assert(host_kaniti_etiketi.size() == 14);
static_assert(uzak_bag_etiketi.size() == 18);

}  // namespace cekirdek::sabitler
