// The compact byte encoding of every record that crosses the network.
//
// Fields are written in declaration order with no names, tags, alignment or
// padding: u8 and bool as one byte, wider unsigned integers and lengths as LEB128
// varints, signed integers zigzag first, strings and vectors with a varint length,
// fixed byte arrays raw, optionals behind a 0/1 byte, enumerations (std::variant)
// as a u32 varint index followed by the variant's fields.
//
// A record declares its fields once with CEKIRDEK_KAYIT; the encoder, the decoder,
// equality and the text form all come from that one list.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cekirdek/hata.hpp"

namespace cekirdek {

using Baytlar = std::vector<std::uint8_t>;

}  // namespace cekirdek

// Declares a record's fields in wire order. `tur_adi` names the record in its text
// form; a record with one unnamed payload uses CEKIRDEK_DEMET instead.
#define CEKIRDEK_KAYIT(Tur, ...)                                \
  static constexpr std::string_view tur_adi = #Tur;             \
  static constexpr std::string_view alan_adlari = #__VA_ARGS__; \
  static constexpr bool demet = false;                          \
  auto alanlar() {                                              \
    return std::tie(__VA_ARGS__);                               \
  }                                                             \
  auto alanlar() const {                                        \
    return std::tie(__VA_ARGS__);                               \
  }                                                             \
  bool operator==(const Tur&) const = default

// A record whose one field prints as `Tur(deger)` rather than `Tur { alan: deger }`.
#define CEKIRDEK_DEMET(Tur, alan)                        \
  static constexpr std::string_view tur_adi = #Tur;      \
  static constexpr std::string_view alan_adlari = #alan; \
  static constexpr bool demet = true;                    \
  auto alanlar() {                                       \
    return std::tie(alan);                               \
  }                                                      \
  auto alanlar() const {                                 \
    return std::tie(alan);                               \
  }                                                      \
  bool operator==(const Tur&) const = default

namespace cekirdek::ikili {

// ---------------------------------------------------------------- type traits

template <class T>
concept Kayit = requires(T t, const T c) {
  t.alanlar();
  c.alanlar();
  { T::tur_adi } -> std::convertible_to<std::string_view>;
};

template <class T>
struct secenekli_mi : std::false_type {};
template <class T>
struct secenekli_mi<std::optional<T>> : std::true_type {};

template <class T>
struct vektor_mu : std::false_type {};
template <class T>
struct vektor_mu<std::vector<T>> : std::true_type {};

template <class T>
struct bayt_dizisi_mi : std::false_type {};
template <std::size_t N>
struct bayt_dizisi_mi<std::array<std::uint8_t, N>> : std::true_type {};

// Tagged unions are std::variant or a type derived from one (which lets the variant
// structs be nested in a base, so that they read `Kontrol::Merhaba`).
template <class... T>
std::variant<T...> varyant_tabani(const std::variant<T...>&);
template <class T>
using VaryantTabani = decltype(varyant_tabani(std::declval<const T&>()));
template <class T>
    struct varyant_mi : std::bool_constant < requires(const T& t) {
  varyant_tabani(t);
} > {};

template <class T>
inline constexpr bool isaretsiz_genis_v =
    std::same_as<T, std::uint16_t> || std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t>;
template <class T>
inline constexpr bool isaretli_v =
    std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t>;

// Longest varint of an unsigned type, and the largest value its last byte may hold.
template <class T>
inline constexpr std::size_t varint_en_uzun = (sizeof(T) * 8 + 6) / 7;
template <class T>
inline constexpr std::uint8_t varint_son_sinir =
    static_cast<std::uint8_t>((1u << (sizeof(T) * 8 - 7 * (varint_en_uzun<T> - 1))) - 1);

// ---------------------------------------------------------------- UTF-8

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool utf8_gecerli(std::span<const std::uint8_t> baytlar) noexcept;
inline bool utf8_gecerli(std::string_view s) noexcept {
  return utf8_gecerli(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
// Appends the UTF-8 form of a scalar value; anything that is not one becomes U+FFFD.
void utf8_ekle(std::string& cikti, char32_t c);

// ---------------------------------------------------------------- encoder

class Yazici {
 public:
  explicit Yazici(Baytlar& cikti) : cikti_(cikti) {}

  void bayt(std::uint8_t b) { cikti_.push_back(b); }
  void ham(std::span<const std::uint8_t> b) { cikti_.insert(cikti_.end(), b.begin(), b.end()); }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      cikti_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    cikti_.push_back(static_cast<std::uint8_t>(v));
  }

  template <class T>
  void yaz(const T& d);

 private:
  Baytlar& cikti_;
};

template <class T>
void Yazici::yaz(const T& d) {
  if constexpr (std::same_as<T, bool>) {
    bayt(d ? 1 : 0);
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    bayt(d);
  } else if constexpr (isaretsiz_genis_v<T>) {
    varint(d);
  } else if constexpr (isaretli_v<T>) {
    using U = std::make_unsigned_t<T>;
    varint(static_cast<U>((static_cast<U>(d) << 1) ^ static_cast<U>(d >> (sizeof(T) * 8 - 1))));
  } else if constexpr (std::same_as<T, char32_t>) {
    std::string s;
    utf8_ekle(s, d);
    yaz(s);
  } else if constexpr (std::same_as<T, std::string>) {
    varint(d.size());
    ham(std::span(reinterpret_cast<const std::uint8_t*>(d.data()), d.size()));
  } else if constexpr (std::same_as<T, Baytlar>) {
    varint(d.size());
    ham(d);
  } else if constexpr (vektor_mu<T>::value) {
    varint(d.size());
    for (const auto& e : d) yaz(e);
  } else if constexpr (bayt_dizisi_mi<T>::value) {
    ham(d);
  } else if constexpr (secenekli_mi<T>::value) {
    bayt(d.has_value() ? 1 : 0);
    if (d) yaz(*d);
  } else if constexpr (varyant_mi<T>::value) {
    const VaryantTabani<T>& v = d;
    varint(v.index());
    std::visit([this](const auto& e) { yaz(e); }, v);
  } else if constexpr (Kayit<T>) {
    std::apply([this](const auto&... alan) { (yaz(alan), ...); }, d.alanlar());
  } else {
    static_assert(sizeof(T) == 0, "the compact encoding has no form for this type");
  }
}

// Appends the encoding of `d` to `cikti`.
template <class T>
void kodla_ekle(Baytlar& cikti, const T& d) {
  Yazici(cikti).yaz(d);
}

template <class T>
Baytlar kodla(const T& d) {
  Baytlar b;
  kodla_ekle(b, d);
  return b;
}

// ---------------------------------------------------------------- decoder

// The fewest bytes any value of T can take; bounds list lengths before allocating.
template <class T>
constexpr std::size_t en_az_bayt() {
  if constexpr (std::is_arithmetic_v<T> || std::same_as<T, std::string> || vektor_mu<T>::value ||
                secenekli_mi<T>::value || varyant_mi<T>::value) {
    return 1;
  } else if constexpr (bayt_dizisi_mi<T>::value) {
    return std::tuple_size_v<T>;
  } else if constexpr (Kayit<T>) {
    using Demet = decltype(std::declval<const T&>().alanlar());
    return []<std::size_t... I>(std::index_sequence<I...>) {
      return (std::size_t{0} + ... + en_az_bayt<std::remove_cvref_t<std::tuple_element_t<I, Demet>>>());
    }
    (std::make_index_sequence<std::tuple_size_v<Demet>>{});
  } else {
    return 0;
  }
}

class Okuyucu {
 public:
  explicit Okuyucu(std::span<const std::uint8_t> veri) : veri_(veri) {}

  std::size_t kalan() const { return veri_.size() - konum_; }
  std::span<const std::uint8_t> kalanlar() const { return veri_.subspan(konum_); }

  Sonuc<std::uint8_t> bayt();
  Sonuc<std::span<const std::uint8_t>> ham(std::size_t n);
  template <class U>
  Sonuc<U> varint();
  Sonuc<std::size_t> uzunluk();

  template <class T>
  Sonuc<T> oku();

 private:
  template <class T>
  Sonuc<void> oku_icine(T& d);
  template <class V, std::size_t... I>
  Sonuc<V> varyant_oku(std::uint32_t sira, std::index_sequence<I...>);

  std::span<const std::uint8_t> veri_;
  std::size_t konum_ = 0;
};

// Decoding error texts.
inline constexpr std::string_view hata_beklenmedik_son = "beklenmedik veri sonu";
inline constexpr std::string_view hata_varint_uzun = "varint çok uzun";
inline constexpr std::string_view hata_varint_genis = "varint türüne sığmıyor";

inline Sonuc<std::uint8_t> Okuyucu::bayt() {
  if (konum_ >= veri_.size()) return hata("{}", hata_beklenmedik_son);
  return veri_[konum_++];
}

inline Sonuc<std::span<const std::uint8_t>> Okuyucu::ham(std::size_t n) {
  if (n > kalan()) return hata("{}", hata_beklenmedik_son);
  auto p = veri_.subspan(konum_, n);
  konum_ += n;
  return p;
}

template <class U>
Sonuc<U> Okuyucu::varint() {
  static_assert(isaretsiz_genis_v<U>);
  std::uint64_t deger = 0;
  for (std::size_t i = 0; i < varint_en_uzun<U>; ++i) {
    if (konum_ >= veri_.size()) return hata("{}", hata_beklenmedik_son);
    const std::uint8_t b = veri_[konum_++];
    if (i + 1 == varint_en_uzun<U>) {
      if (b & 0x80) return hata("{}", hata_varint_uzun);
      if (b > varint_son_sinir<U>) return hata("{}", hata_varint_genis);
    }
    deger |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return static_cast<U>(deger);
  }
  return hata("{}", hata_varint_uzun);  // not reached: the last byte returns above
}

inline Sonuc<std::size_t> Okuyucu::uzunluk() {
  auto n = varint<std::uint64_t>();
  if (!n) return hata(n.error());
  if (*n > kalan()) return hata("{}", hata_beklenmedik_son);  // no length can outrun the input
  return static_cast<std::size_t>(*n);
}

template <class T>
Sonuc<T> Okuyucu::oku() {
  if constexpr (varyant_mi<T>::value) {
    auto sira = varint<std::uint32_t>();
    if (!sira) return hata(sira.error());
    return varyant_oku<T>(*sira, std::make_index_sequence<std::variant_size_v<VaryantTabani<T>>>{});
  } else {
    T d{};
    if (auto s = oku_icine(d); !s) return hata(s.error());
    return d;
  }
}

template <class V, std::size_t... I>
Sonuc<V> Okuyucu::varyant_oku(std::uint32_t sira, std::index_sequence<I...>) {
  using Okuma = Sonuc<V> (*)(Okuyucu&);
  static constexpr Okuma tablo[] = {+[](Okuyucu& o) -> Sonuc<V> {
    auto v = o.oku<std::variant_alternative_t<I, VaryantTabani<V>>>();
    if (!v) return hata(v.error());
    return V(std::in_place_index<I>, std::move(*v));
  }...};
  if (sira >= sizeof...(I)) return hata("geçersiz varyant sırası: {}", sira);
  return tablo[sira](*this);
}

template <class T>
Sonuc<void> Okuyucu::oku_icine(T& d) {
  if constexpr (std::same_as<T, bool>) {
    auto b = bayt();
    if (!b) return hata(b.error());
    if (*b > 1) return hata("geçersiz bool baytı: {}", *b);
    d = *b == 1;
  } else if constexpr (std::same_as<T, std::uint8_t>) {
    auto b = bayt();
    if (!b) return hata(b.error());
    d = *b;
  } else if constexpr (isaretsiz_genis_v<T>) {
    auto v = varint<T>();
    if (!v) return hata(v.error());
    d = *v;
  } else if constexpr (isaretli_v<T>) {
    using U = std::make_unsigned_t<T>;
    auto v = varint<U>();
    if (!v) return hata(v.error());
    d = static_cast<T>(static_cast<U>((*v >> 1) ^ static_cast<U>(0u - (*v & 1u))));
  } else if constexpr (std::same_as<T, char32_t>) {
    auto n = varint<std::uint64_t>();
    if (!n) return hata(n.error());
    if (*n == 0 || *n > 4) return hata("geçersiz karakter uzunluğu: {}", *n);
    auto p = ham(static_cast<std::size_t>(*n));
    if (!p) return hata(p.error());
    if (!utf8_gecerli(*p)) return hata("geçersiz karakter");
    // The bytes are valid UTF-8: decode the first scalar value only.
    const auto& b = *p;
    const std::size_t u = b[0] < 0x80 ? 1 : b[0] < 0xE0 ? 2 : b[0] < 0xF0 ? 3 : 4;
    char32_t c = u == 1 ? b[0] : b[0] & (0x7F >> u);
    for (std::size_t i = 1; i < u; ++i) c = (c << 6) | (b[i] & 0x3F);
    d = c;
  } else if constexpr (std::same_as<T, std::string>) {
    auto n = uzunluk();
    if (!n) return hata(n.error());
    auto p = ham(*n);
    if (!p) return hata(p.error());
    if (!utf8_gecerli(*p)) return hata("dizgide geçersiz utf-8");
    d.assign(reinterpret_cast<const char*>(p->data()), p->size());
  } else if constexpr (std::same_as<T, Baytlar>) {
    auto n = uzunluk();
    if (!n) return hata(n.error());
    auto p = ham(*n);
    if (!p) return hata(p.error());
    d.assign(p->begin(), p->end());
  } else if constexpr (vektor_mu<T>::value) {
    using E = typename T::value_type;
    auto n = varint<std::uint64_t>();
    if (!n) return hata(n.error());
    // Bound the count by what the input can hold before allocating anything.
    if constexpr (en_az_bayt<E>() > 0) {
      if (*n > kalan() / en_az_bayt<E>()) return hata("{}", hata_beklenmedik_son);
      d.reserve(static_cast<std::size_t>(*n));
    }
    for (std::uint64_t i = 0; i < *n; ++i) {
      auto e = oku<E>();
      if (!e) return hata(e.error());
      d.push_back(std::move(*e));
    }
  } else if constexpr (bayt_dizisi_mi<T>::value) {
    auto p = ham(d.size());
    if (!p) return hata(p.error());
    std::copy(p->begin(), p->end(), d.begin());
  } else if constexpr (secenekli_mi<T>::value) {
    auto b = bayt();
    if (!b) return hata(b.error());
    if (*b > 1) return hata("geçersiz seçenek baytı: {}", *b);
    if (*b == 1) {
      auto v = oku<typename T::value_type>();
      if (!v) return hata(v.error());
      d = std::move(*v);
    } else {
      d.reset();
    }
  } else if constexpr (varyant_mi<T>::value) {
    auto v = oku<T>();
    if (!v) return hata(v.error());
    d = std::move(*v);
  } else if constexpr (Kayit<T>) {
    Sonuc<void> s;
    std::apply([&](auto&... alan) { (void)((s = oku_icine(alan)) && ...); }, d.alanlar());
    return s;
  } else {
    static_assert(sizeof(T) == 0, "the compact encoding has no form for this type");
  }
  return {};
}

// Decodes one T from the start of `veri`; bytes after it are ignored.
template <class T>
Sonuc<T> coz(std::span<const std::uint8_t> veri) {
  return Okuyucu(veri).oku<T>();
}

// ---------------------------------------------------------------- text form

// Names, then fields in braces, strings and characters quoted with escapes,
// optionals as Some(..)/None and lists in brackets.
void metin_ekle(std::string& cikti, char32_t c);
void metin_ekle(std::string& cikti, const std::string& s);
void alan_adi_ekle(std::string& cikti, std::string_view adlar, std::size_t sira);

template <class T>
void metin_yaz(std::string& c, const T& d) {
  if constexpr (std::same_as<T, bool>) {
    c += d ? "true" : "false";
  } else if constexpr (std::is_integral_v<T> && !std::same_as<T, char32_t>) {
    c += std::to_string(d);
  } else if constexpr (std::same_as<T, char32_t> || std::same_as<T, std::string>) {
    metin_ekle(c, d);
  } else if constexpr (vektor_mu<T>::value || bayt_dizisi_mi<T>::value) {
    c += '[';
    bool ilk = true;
    for (const auto& e : d) {
      if (!ilk) c += ", ";
      ilk = false;
      metin_yaz(c, e);
    }
    c += ']';
  } else if constexpr (secenekli_mi<T>::value) {
    if (d) {
      c += "Some(";
      metin_yaz(c, *d);
      c += ')';
    } else {
      c += "None";
    }
  } else if constexpr (varyant_mi<T>::value) {
    std::visit([&c](const auto& v) { metin_yaz(c, v); }, static_cast<const VaryantTabani<T>&>(d));
  } else if constexpr (Kayit<T>) {
    c += T::tur_adi;
    constexpr auto n = std::tuple_size_v<decltype(d.alanlar())>;
    if constexpr (T::demet) {
      c += '(';
      metin_yaz(c, std::get<0>(d.alanlar()));
      c += ')';
    } else if constexpr (n > 0) {
      c += " { ";
      std::size_t i = 0;
      std::apply(
          [&](const auto&... alan) {
            ((c += i ? ", " : "", alan_adi_ekle(c, T::alan_adlari, i++), c += ": ", metin_yaz(c, alan)), ...);
          },
          d.alanlar());
      c += " }";
    }
  } else {
    static_assert(sizeof(T) == 0, "no text form for this type");
  }
}

template <class T>
std::string metin(const T& d) {
  std::string c;
  metin_yaz(c, d);
  return c;
}

}  // namespace cekirdek::ikili
