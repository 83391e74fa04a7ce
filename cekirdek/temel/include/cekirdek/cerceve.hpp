// The stream framing that carries every record.
//
// A frame is a 4-byte big-endian length followed by one encoded record. Readers
// refuse bodies above one MiB before reading any of it; writers apply no limit.
// The framing works on any stream half that offers
//   awaitable<Sonuc<void>> tam_oku(std::span<std::uint8_t>)          (read exactly, or fail)
//   awaitable<Sonuc<void>> hepsini_yaz(std::span<const std::uint8_t>) (write all, or fail)
// A stream half is used by one task at a time; writers that share one serialize
// through a mutex held for the whole `yaz`.
//
// The hello frame carries a message of the layer above (the session's `Kontrol`,
// given as `K`) followed, under the same length, by `MerhabaEki`.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "cekirdek/hata.hpp"
#include "cekirdek/ikili.hpp"

namespace cekirdek::cerceve {

// The largest frame body a reader accepts.
inline constexpr std::uint32_t azami_cerceve = 1'048'576;

// Written right after the hello message in the hello frame.
struct MerhabaEki {
  std::uint16_t surum = 1;
  CEKIRDEK_KAYIT(MerhabaEki, surum);
};

template <class A>
concept OkunurAkis = requires(A& a, std::span<std::uint8_t> b) {
  { a.tam_oku(b) } -> std::same_as<boost::asio::awaitable<Sonuc<void>>>;
};
template <class A>
concept YazilirAkis = requires(A& a, std::span<const std::uint8_t> b) {
  { a.hepsini_yaz(b) } -> std::same_as<boost::asio::awaitable<Sonuc<void>>>;
};

// The body length in a frame's 4 length bytes, or the refusal of one above `azami`.
Sonuc<std::uint32_t> cerceve_uzunlugu(std::span<const std::uint8_t, 4> baslik, std::uint32_t azami = azami_cerceve);
// The version in the bytes that follow the hello message: 1 when absent or undecodable.
std::uint16_t merhaba_surumu(std::span<const std::uint8_t> kalan);
// The length prefix of a body of `n` bytes (the low 32 bits, big-endian).
std::array<std::uint8_t, 4> uzunluk_onu(std::size_t n);

template <class K>
struct Merhabalasma {
  K mesaj;
  std::uint16_t surum = 1;
};

template <YazilirAkis A>
boost::asio::awaitable<Sonuc<void>> govde_yaz(A& akis, const Baytlar& govde) {
  const auto on = uzunluk_onu(govde.size());
  if (auto s = co_await akis.hepsini_yaz(std::span<const std::uint8_t>(on)); !s) co_return s;
  co_return co_await akis.hepsini_yaz(std::span<const std::uint8_t>(govde));
}

// Writes one record as one frame; leaves the stream open.
template <YazilirAkis A, class T>
boost::asio::awaitable<Sonuc<void>> yaz(A& akis, const T& kayit) {
  const Baytlar govde = ikili::kodla(kayit);
  co_return co_await govde_yaz(akis, govde);
}

// The hello frame: the message and, under the same length, MerhabaEki{surum}.
template <YazilirAkis A, class K>
boost::asio::awaitable<Sonuc<void>> merhaba_yaz(A& akis, const K& mesaj, std::uint16_t surum) {
  Baytlar govde = ikili::kodla(mesaj);
  ikili::kodla_ekle(govde, MerhabaEki{surum});
  co_return co_await govde_yaz(akis, govde);
}

// `azami`: a smaller limit for a reader that knows its peer's frames are small.
template <OkunurAkis A>
boost::asio::awaitable<Sonuc<Baytlar>> cerceve_oku(A& akis, std::uint32_t azami = azami_cerceve) {
  std::array<std::uint8_t, 4> baslik{};
  if (auto s = co_await akis.tam_oku(std::span<std::uint8_t>(baslik)); !s) co_return hata(s.error());
  const auto n = cerceve_uzunlugu(baslik, azami);
  if (!n) co_return hata(n.error());
  Baytlar govde(*n);
  if (auto s = co_await akis.tam_oku(std::span<std::uint8_t>(govde)); !s) co_return hata(s.error());
  co_return govde;
}

// Reads one frame and decodes one T from its start; trailing bytes are ignored.
template <class T, OkunurAkis A>
boost::asio::awaitable<Sonuc<T>> oku(A& akis, std::uint32_t azami = azami_cerceve) {
  auto govde = co_await cerceve_oku(akis, azami);
  if (!govde) co_return hata(govde.error());
  co_return ikili::coz<T>(*govde);
}

// Reads the hello frame. The message's variant is not checked here; the handshake does that.
template <class K, OkunurAkis A>
boost::asio::awaitable<Sonuc<Merhabalasma<K>>> merhaba_oku(A& akis, std::uint32_t azami = azami_cerceve) {
  auto govde = co_await cerceve_oku(akis, azami);
  if (!govde) co_return hata(govde.error());
  ikili::Okuyucu o(*govde);
  auto mesaj = o.oku<K>();
  if (!mesaj) co_return hata(mesaj.error());
  co_return Merhabalasma<K>{std::move(*mesaj), merhaba_surumu(o.kalanlar())};
}

}  // namespace cekirdek::cerceve
