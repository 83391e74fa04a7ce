// Sharing computers with people, the client side: the user's computers and the ones
// shared with them, the people one computer is shared with, sharing, withdrawing, and
// removing a computer from the account; also the two requests that link a computer
// through its permanent password (uzak_bag.hpp runs the session between them).
//
// Every call is one blocking request of at most 10 s with the device headers; without
// a signed-in device token nothing is sent and the call fails with
// "Önce Pelo hesabınızla giriş yapın". Nothing is kept between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace pelovard::hesap::paylasim {

using Acik = std::span<const std::uint8_t, 32>;

struct KendiPc {
  std::uint32_t numara = 0;
  std::string ad;
  bool bu_bilgisayar = false;
  std::uint32_t paylasim_sayisi = 0;
  bool uzak = false;  // linked through its permanent password; uzak_kaldir removes it
  bool operator==(const KendiPc&) const = default;
};

struct PaylasilanPc {
  std::string paylasim_id;
  std::uint32_t numara = 0;
  std::string ad;
  std::string paylasan;
  std::string izin;  // "izleme": watching only; anything else: full control
  bool sor = false;
  std::optional<std::string> bitis;
  bool operator==(const PaylasilanPc&) const = default;
};

struct Kisi {
  std::string id;
  std::string eposta;
  std::optional<std::string> ad;
  std::string durum;  // "etkin", "bekliyor", or waiting for the sharer's confirmation
  std::string izin;
  bool sor = false;
  std::optional<std::string> bitis;
  std::optional<std::uint32_t> sure_dk;  // none: without end
  bool operator==(const Kisi&) const = default;
};

struct Bilgisayarlarim {
  bool paylasabilir = false;
  bool yalniz_firma_ici = false;
  std::vector<KendiPc> kendi;
  std::vector<PaylasilanPc> paylasilanlar;
  bool operator==(const Bilgisayarlarim&) const = default;
};

// Readers of the service's replies; errors are the strict JSON reader's texts.
cekirdek::Sonuc<Bilgisayarlarim> bilgisayarlarim_oku(std::string_view metin);
cekirdek::Sonuc<std::vector<Kisi>> kisiler_oku(std::string_view metin);

cekirdek::Sonuc<Bilgisayarlarim> bilgisayarlarim(Acik acik);
cekirdek::Sonuc<std::vector<Kisi>> kisiler(Acik acik, std::uint32_t numara);
cekirdek::Sonuc<void> paylas(Acik acik, std::uint32_t numara, std::string_view eposta, bool izleme, bool sor,
                             std::optional<std::uint32_t> sure_dk);
// Withdraws a share (owner, a Kisi's id) or drops one from the list (recipient, a
// PaylasilanPc's id). The id travels as one path segment.
cekirdek::Sonuc<void> kaldir(Acik acik, std::string_view paylasim_id);
cekirdek::Sonuc<void> uzak_kaldir(Acik acik, std::uint32_t numara);

// The id as one path segment: letters, digits and "-_.~" stay, everything else is
// percent-encoded, and a segment of dots is encoded whole so that it cannot climb.
std::string yol_parcasi(std::string_view metin);

// When a share ends, on this computer's clock (its zone as `localtime_r` reads it, which
// follows TZ once `tzset` ran): "süresi doldu",
// "bitiş HH:MM" today, "bitiş D Ayy HH:MM" on another day; nothing for a time that
// does not read.
std::optional<std::string> bitis_metni(std::string_view bitis);
std::optional<std::string> bitis_metni_anda(std::string_view bitis, std::int64_t simdi);

// ---- Linking a computer through its permanent password --------------------------

struct UzakBaslangic {
  std::string meydan;
  std::string firma_id;
  std::string sahip;
};
cekirdek::Sonuc<UzakBaslangic> uzak_baslat(Acik acik, std::uint32_t numara);
// The device token the service issued for the linked computer.
cekirdek::Sonuc<std::string> uzak_bagla(Acik acik, std::string_view meydan, Acik host_acik, std::uint32_t numara,
                                        std::string_view ad, std::span<const std::uint8_t> imza);

inline constexpr std::string_view beklenmedik_metni = "Sunucu yanıtı beklenmedik";

}  // namespace pelovard::hesap::paylasim
