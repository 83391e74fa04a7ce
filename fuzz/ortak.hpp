// What the fuzz targets share: a check that fails loudly, the round trip of a
// compact record, and an in-memory stream half for the framing readers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace pv_fuzz {

// A broken property is a finding: print it and abort so libFuzzer keeps the input.
[[noreturn]] inline void bulgu(const char* ne) {
  std::fprintf(stderr, "bulgu: %s\n", ne);
  std::abort();
}

inline std::span<const std::uint8_t> bayt(const std::uint8_t* veri, std::size_t boy) { return {veri, boy}; }

// Decodes one T; what decodes must encode to bytes that decode to the same value,
// and must have a text form.
template <class T>
void gidis_donus(std::span<const std::uint8_t> veri) {
  auto d = cekirdek::ikili::coz<T>(veri);
  if (!d) return;
  const auto b = cekirdek::ikili::kodla(*d);
  auto tekrar = cekirdek::ikili::coz<T>(b);
  if (!tekrar) bulgu("yeniden kodlanan kayıt çözülmüyor");
  if (!(*tekrar == *d)) bulgu("gidiş-dönüş kaydı değiştirdi");
  if (cekirdek::ikili::kodla(*tekrar) != b) bulgu("ikinci kodlama farklı");
  (void)cekirdek::ikili::metin(*d);
}

// A stream half that reads from a byte buffer and ends with an error past its end.
struct BellekAkisi {
  std::span<const std::uint8_t> veri;
  boost::asio::awaitable<cekirdek::Sonuc<void>> tam_oku(std::span<std::uint8_t> hedef) {
    if (hedef.size() > veri.size()) {
      veri = {};
      co_return cekirdek::hata("akış bitti");
    }
    if (!hedef.empty()) std::memcpy(hedef.data(), veri.data(), hedef.size());
    veri = veri.subspan(hedef.size());
    co_return cekirdek::Sonuc<void>{};
  }
};

}  // namespace pv_fuzz
