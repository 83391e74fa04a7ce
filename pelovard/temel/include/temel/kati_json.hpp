// Strict JSON reading for everything that comes from a service or from a file:
// the whole text must be one value (trailing text refused), a key repeated in one
// object is refused, and every error names its line and column. Reading a record
// keeps "missing" and "null" apart, and a record may come as an object or as an
// array of its values in declaration order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "cekirdek/hata.hpp"

namespace pelovard::json {

using Deger = nlohmann::json;

// Arrays and objects nested deeper than this are refused: no file or service of ours
// comes near it, and a reply of nothing but "[" would otherwise cost a tree node per
// byte.
inline constexpr std::size_t azami_derinlik = 64;

// Errors read "<what> at line L column C"; a repeated key reads
// "duplicate field `key` at line L column C"; too deep a value reads
// "nesting deeper than 64 at line L column C".
cekirdek::Sonuc<Deger> oku(std::string_view metin);

// The declared fields of one record, looked up by position in the declaration.
// Members not declared are ignored. Type errors read "invalid type: <found>,
// expected <wanted>" and name the field; a required field that is missing reads
// "missing field `name`".
class Kayit {
 public:
  // `d` must outlive the Kayit. An object is looked up by name; an array gives its
  // elements in order (more elements than fields is an error, fewer leaves the rest
  // missing). Anything else: "invalid type: <found>, expected <ad>".
  static cekirdek::Sonuc<Kayit> ac(const Deger& d, std::initializer_list<std::string_view> alanlar,
                                   std::string_view ad);
  static cekirdek::Sonuc<Kayit> ac(const Deger& d, std::span<const std::string_view> alanlar, std::string_view ad);

  // The value, or nullptr when the field is missing (null is a value here).
  const Deger* ham(std::size_t i) const { return degerler_[i]; }
  bool var(std::size_t i) const { return degerler_[i] != nullptr; }

  cekirdek::Sonuc<std::string> metin(std::size_t i) const;
  // Missing or null: nothing.
  cekirdek::Sonuc<std::optional<std::string>> secimli_metin(std::size_t i) const;
  cekirdek::Sonuc<std::uint32_t> u32(std::size_t i) const;
  cekirdek::Sonuc<std::uint64_t> u64(std::size_t i) const;
  // Missing: the default (null is a type error, as for any other non-boolean).
  cekirdek::Sonuc<bool> mantik(std::size_t i, bool varsayilan) const;
  // Present and not null (the type is the caller's to check).
  cekirdek::Sonuc<const Deger*> gerekli(std::size_t i) const;

  const std::string& alan_adi(std::size_t i) const { return adlar_[i]; }

 private:
  std::vector<std::string> adlar_;
  std::vector<const Deger*> degerler_;
};

// How a value's type is named in errors: "string", "integer", "map", ...
std::string tur_adi(const Deger& d);

// The compact form with members sorted by name, as stored in migrated files.
std::string sikistir(const Deger& d);

}  // namespace pelovard::json
