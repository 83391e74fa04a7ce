// Values that every instance of the system must agree on. The test doubles of the
// rendezvous server, the relay and the account service include this same header.
#pragma once

#include <cstdint>
#include <string_view>

namespace cekirdek::sabitler {

inline constexpr std::string_view urun_surumu = "0.1.0";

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
inline constexpr std::string_view uzak_bag_etiketi = "pelovard-uzak-bag:";

static_assert(disa_aktarim_etiketi.size() == 13);
static_assert(numara_etiketi.size() == 16);
static_assert(pake_kimligi.size() == 8);
static_assert(onay_etiketi.size() == 14);
static_assert(rol_goruntuleyici.size() == 8 && rol_host.size() == 4);
static_assert(kayit_etiketi.size() == 15);
static_assert(hesap_kaniti_etiketi.size() == 15);
static_assert(host_kaniti_etiketi.size() == 14);
static_assert(uzak_bag_etiketi.size() == 18);

}  // namespace cekirdek::sabitler
