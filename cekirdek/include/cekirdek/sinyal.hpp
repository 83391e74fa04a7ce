// Records of the conversation with the rendezvous server.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "cekirdek/ikili.hpp"

namespace cekirdek::sinyal {

struct SinyalTurleri {
  // Host → server, first record of a registration stream.
  struct Kayit {
    std::array<std::uint8_t, 32> acik{};  // the host's Ed25519 public key
    Baytlar imza;                         // signature over the registration label and channel binding
    std::string ad;
    std::string surum;
    CEKIRDEK_KAYIT(Kayit, acik, imza, ad, surum);
  };
  // Server → host: registered under `numara`; the relay listens on port `aktarici`.
  struct Kayitli {
    std::uint32_t numara = 0;
    std::uint16_t aktarici = 0;
    CEKIRDEK_KAYIT(Kayitli, numara, aktarici);
  };
  // Server → host: a viewer looked this host up; `belirtec` names the meeting.
  struct Gelen {
    std::uint64_t belirtec = 0;
    CEKIRDEK_KAYIT(Gelen, belirtec);
  };
  // Viewer → server, first record of a lookup stream.
  struct Bul {
    std::uint32_t numara = 0;
    CEKIRDEK_KAYIT(Bul, numara);
  };
  struct Bulundu {
    std::uint64_t belirtec = 0;
    std::array<std::uint8_t, 32> acik{};
    std::string ad;
    std::uint16_t aktarici = 0;
    CEKIRDEK_KAYIT(Bulundu, belirtec, acik, ad, aktarici);
  };
  // The number cannot be put through; the text is shown to the user.
  struct Yok {
    std::string metin;
    CEKIRDEK_DEMET(Yok, metin);
  };
  // The server refuses a request; the text is shown to the user.
  struct Hata {
    std::string metin;
    CEKIRDEK_DEMET(Hata, metin);
  };
  // Main window → server, first record of a presence stream.
  struct Durum {
    std::vector<std::uint32_t> numaralar;
    CEKIRDEK_KAYIT(Durum, numaralar);
  };
  // One flag per number of the query, in its order: true when online.
  struct Durumlar {
    std::vector<bool> cevrimici;
    CEKIRDEK_DEMET(Durumlar, cevrimici);
  };
};

struct Sinyal : SinyalTurleri,
                std::variant<SinyalTurleri::Kayit, SinyalTurleri::Kayitli, SinyalTurleri::Gelen, SinyalTurleri::Bul,
                             SinyalTurleri::Bulundu, SinyalTurleri::Yok, SinyalTurleri::Hata, SinyalTurleri::Durum,
                             SinyalTurleri::Durumlar> {
  using variant::variant;
};

}  // namespace cekirdek::sinyal
