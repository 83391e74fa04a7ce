// Strict JSON reading and compact writing of a record whose fields are declared
// once with CEKIRDEK_KAYIT: the JSON names are the member names (a trailing `_`,
// which only dodges a keyword, is dropped), written in declaration order.
//
// By field type: an optional reads missing or null as absent and writes absent as
// null; every other field is required (null is a type error), except the ones a
// record lists in `static constexpr std::array eksikse_varsayilan`, which keep their
// default when missing. Strings, booleans, i64, u16, u32, lists, maps keyed by
// string and nested records are known here; any other type supplies
// `json::Cevirici<T>` with `oku` and `yaz`. Errors of a field read
// "<problem> for field `name`".
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cekirdek/ikili.hpp"
#include "temel/kati_json.hpp"

namespace pelovard::json {

using Yazi = nlohmann::ordered_json;

// Reading and writing of a type this module does not know (enumerations, pairs).
template <class T>
struct Cevirici;

namespace detay {

template <class T>
inline constexpr std::size_t alan_sayisi = std::tuple_size_v<decltype(std::declval<const T&>().alanlar())>;

template <class T>
constexpr std::array<std::string_view, alan_sayisi<T>> alan_adlari() {
  std::array<std::string_view, alan_sayisi<T>> adlar{};
  std::string_view kalan = T::alan_adlari;
  for (auto& ad : adlar) {
    const auto virgul = kalan.find(',');
    ad = kalan.substr(0, virgul);
    kalan = virgul == std::string_view::npos ? std::string_view{} : kalan.substr(virgul + 1);
    while (!ad.empty() && (ad.front() == ' ' || ad.front() == '\n')) ad.remove_prefix(1);
    while (!ad.empty() && (ad.back() == ' ' || ad.back() == '_')) ad.remove_suffix(1);
  }
  return adlar;
}

template <class T>
constexpr bool eksikse_varsayilan(std::string_view ad) {
  if constexpr (requires { T::eksikse_varsayilan; }) {
    for (auto a : T::eksikse_varsayilan) {
      if (a == ad) return true;
    }
  }
  return false;
}

template <class T>
struct liste_mi : std::false_type {};
template <class T>
struct liste_mi<std::vector<T>> : std::true_type {};
template <class T>
struct harita_mi : std::false_type {};
template <class T>
struct harita_mi<std::map<std::string, T>> : std::true_type {};

inline cekirdek::Hata tur_hatasi(const Deger& d, std::string_view beklenen) {
  return cekirdek::Hata{fmt::format("invalid type: {}, expected {}", tur_adi(d), beklenen)};
}

}  // namespace detay

template <class T>
cekirdek::Sonuc<T> deger_oku(const Deger& d);

// The record from an object by member name or from an array in field order.
template <cekirdek::ikili::Kayit T>
cekirdek::Sonuc<T> kayit_oku(const Deger& d) {
  static constexpr auto adlar = detay::alan_adlari<T>();
  auto k = Kayit::ac(d, adlar, fmt::format("struct {}", T::tur_adi));
  if (!k) return cekirdek::hata(k.error());
  T kayit;
  std::size_t i = 0;
  cekirdek::Hata hata;
  const bool tamam = std::apply(
      [&](auto&... alan) {
        const auto oku = [&](auto& hedef) {
          using A = std::remove_cvref_t<decltype(hedef)>;
          const std::size_t sira = i++;
          const Deger* v = k->ham(sira);
          if constexpr (cekirdek::ikili::secenekli_mi<A>::value) {
            if (!v || v->is_null()) return true;
          } else if (!v) {
            if (detay::eksikse_varsayilan<T>(adlar[sira])) return true;
            hata = cekirdek::Hata{fmt::format("missing field `{}`", adlar[sira])};
            return false;
          }
          auto r = deger_oku<A>(*v);
          if (!r) {
            hata = cekirdek::Hata{fmt::format("{} for field `{}`", r.error().mesaj, adlar[sira])};
            return false;
          }
          hedef = std::move(*r);
          return true;
        };
        return (oku(alan) && ...);
      },
      kayit.alanlar());
  if (!tamam) return cekirdek::hata(std::move(hata));
  return kayit;
}

template <class T>
cekirdek::Sonuc<T> deger_oku(const Deger& d) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (!d.is_string()) return cekirdek::hata(detay::tur_hatasi(d, "a string"));
    return d.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!d.is_boolean()) return cekirdek::hata(detay::tur_hatasi(d, "a boolean"));
    return d.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (d.is_number_integer() && !d.is_number_unsigned()) return d.get<std::int64_t>();
    if (d.is_number_unsigned() && d.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max())
      return static_cast<std::int64_t>(d.get<std::uint64_t>());
    return cekirdek::hata(detay::tur_hatasi(d, "i64"));
  } else if constexpr (std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint32_t>) {
    // Negative integers, fractions and too large values are all refused.
    if (d.is_number_unsigned() && d.get<std::uint64_t>() <= std::numeric_limits<T>::max())
      return static_cast<T>(d.get<std::uint64_t>());
    return cekirdek::hata(detay::tur_hatasi(d, sizeof(T) == 2 ? "u16" : "u32"));
  } else if constexpr (cekirdek::ikili::secenekli_mi<T>::value) {
    if (d.is_null()) return T();
    auto r = deger_oku<typename T::value_type>(d);
    if (!r) return cekirdek::hata(r.error());
    return T(std::move(*r));
  } else if constexpr (detay::liste_mi<T>::value) {
    if (!d.is_array()) return cekirdek::hata(detay::tur_hatasi(d, "a sequence"));
    T v;
    v.reserve(d.size());
    for (const auto& e : d) {
      auto r = deger_oku<typename T::value_type>(e);
      if (!r) return cekirdek::hata(r.error());
      v.push_back(std::move(*r));
    }
    return v;
  } else if constexpr (detay::harita_mi<T>::value) {
    if (!d.is_object()) return cekirdek::hata(detay::tur_hatasi(d, "a map"));
    T v;
    for (const auto& [ad, e] : d.items()) {
      auto r = deger_oku<typename T::mapped_type>(e);
      if (!r) return cekirdek::hata(r.error());
      v.emplace(ad, std::move(*r));
    }
    return v;
  } else if constexpr (cekirdek::ikili::Kayit<T>) {
    return kayit_oku<T>(d);
  } else {
    return Cevirici<T>::oku(d);
  }
}

template <class T>
Yazi deger_yaz(const T& v) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T>) {
    return Yazi(v);
  } else if constexpr (cekirdek::ikili::secenekli_mi<T>::value) {
    return v ? deger_yaz(*v) : Yazi(nullptr);
  } else if constexpr (detay::liste_mi<T>::value) {
    Yazi j = Yazi::array();
    for (const auto& e : v) j.push_back(deger_yaz(e));
    return j;
  } else if constexpr (detay::harita_mi<T>::value) {
    Yazi j = Yazi::object();
    for (const auto& [ad, e] : v) j[ad] = deger_yaz(e);
    return j;
  } else if constexpr (cekirdek::ikili::Kayit<T>) {
    static constexpr auto adlar = detay::alan_adlari<T>();
    Yazi j = Yazi::object();
    std::size_t i = 0;
    std::apply([&](const auto&... alan) { ((j[std::string(adlar[i++])] = deger_yaz(alan)), ...); }, v.alanlar());
    return j;
  } else {
    return Cevirici<T>::yaz(v);
  }
}

}  // namespace pelovard::json
