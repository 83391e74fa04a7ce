/*
 * Parses JSON strictly into a tree and reads records out of it with errors that name the field.
 * `oku` runs the library's event parser over an iterator that counts the bytes read; `Kurucu`
 * builds the tree from the events and uses that count to place its own errors. `Kayit::ac` then
 * lines up the members of an object, or the elements of an array, with a list of field names, and
 * the getters check and convert one field by its index in that list. A `Kayit` holds pointers into
 * the tree, so the tree must outlive it and stay unchanged.
 */
#include "temel/kati_json.hpp"

#include <iterator>
#include <limits>

namespace pelovard::json {

namespace {

struct Konum {
  std::size_t satir;
  std::size_t sutun;
};

Konum konum(std::string_view metin, std::size_t bayt) {
  bayt = std::min(bayt, metin.size());
  std::size_t satir = 1;
  std::size_t satir_basi = 0;
  for (std::size_t i = 0; i < bayt; ++i) {
    if (metin[i] == '\n') {
      ++satir;
      satir_basi = i + 1;
    }
  }
  // The column of the last byte read, counted from 1.
  return {satir, bayt > satir_basi ? bayt - satir_basi : 1};
}

// An input iterator that tells the reader how far the parser has read, so that
// an error found in a callback still has a position.
class SayanIt {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  SayanIt() = default;
  SayanIt(const char* p, std::size_t* okunan, const char* bas) : p_(p), okunan_(okunan), bas_(bas) {}
  reference operator*() const { return *p_; }
  SayanIt& operator++() {
    ++p_;
    // Copies of the iterator share one counter through the pointer, so the count follows the
    // parser even when it works on a copy. The end iterator has no counter.
    if (okunan_) *okunan_ = static_cast<std::size_t>(p_ - bas_);
    return *this;
  }
  SayanIt operator++(int) {
    SayanIt e = *this;
    ++*this;
    return e;
  }
  // Only the position is compared, since the begin and end iterators differ in their counter
  // pointer.
  bool operator==(const SayanIt& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  std::size_t* okunan_ = nullptr;
  const char* bas_ = nullptr;
};

// Builds the value like the library's own reader, refusing a key that its object
// already holds.
class Kurucu {
 public:
  Kurucu(std::string_view metin, const std::size_t* okunan) : metin_(metin), okunan_(okunan) {}

  bool null() { return koy(Deger(nullptr)); }
  bool boolean(bool b) { return koy(Deger(b)); }
  bool number_integer(Deger::number_integer_t n) { return koy(Deger(n)); }
  bool number_unsigned(Deger::number_unsigned_t n) { return koy(Deger(n)); }
  bool number_float(Deger::number_float_t n, const std::string&) { return koy(Deger(n)); }
  bool string(std::string& s) { return koy(Deger(std::move(s))); }
  bool binary(Deger::binary_t& b) { return koy(Deger(std::move(b))); }
  bool start_object(std::size_t) { return ac(Deger::object()); }
  bool end_object() {
    // The finished object already sits in its parent, so closing it only makes the parent the
    // current container again.
    yigin_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return ac(Deger::array()); }
  bool end_array() {
    yigin_.pop_back();
    return true;
  }
  bool key(std::string& k) {
    Deger& nesne = *yigin_.back();
    // Checked before the member is made: `operator[]` would return the existing member, and the
    // second value would silently replace the first.
    if (nesne.contains(k)) {
      const auto [s, c] = konum(metin_, *okunan_);
      hata_ = fmt::format("duplicate field `{}` at line {} column {}", k, s, c);
      return false;
    }
    // Makes the member as null and remembers its place, which the next value or container event
    // fills. Nothing else is added to this object in between, so the pointer holds.
    anahtar_ = &nesne[k];
    return true;
  }
  bool parse_error(std::size_t bayt, const std::string&, const nlohmann::detail::exception& e) {
    // The library's text is "[json.exception...] parse error at line L, column C: what".
    std::string_view t = e.what();
    // Cuts at the first ": " only, so a later one inside the message stays; the position is then
    // given anew in this reader's own form.
    if (const auto n = t.find(": "); n != std::string_view::npos) t.remove_prefix(n + 2);
    const auto [s, c] = konum(metin_, bayt);
    hata_ = fmt::format("{} at line {} column {}", t, s, c);
    return false;
  }

  Deger kok;
  // Stays empty until a callback refuses something; `oku` puts in a general text if the parse
  // fails without one.
  std::string hata_;

 private:
  // Places a scalar: as the root when no container is open, at the end of an open array, or in the
  // member that the last `key` call made.
  bool koy(Deger d) {
    if (yigin_.empty()) {
      kok = std::move(d);
      return true;
    }
    Deger& ust = *yigin_.back();
    if (ust.is_array()) {
      ust.push_back(std::move(d));
    } else {
      *anahtar_ = std::move(d);
    }
    return true;
  }
  // Places a new container like `koy` does and makes it the current one. The depth is checked
  // first, so exactly `azami_derinlik` levels may be open and the next one is refused.
  bool ac(Deger d) {
    if (yigin_.size() >= azami_derinlik) {
      const auto [s, c] = konum(metin_, *okunan_);
      hata_ = fmt::format("nesting deeper than {} at line {} column {}", azami_derinlik, s, c);
      return false;
    }
    Deger* yeni;
    if (yigin_.empty()) {
      kok = std::move(d);
      yeni = &kok;
    } else if (Deger& ust = *yigin_.back(); ust.is_array()) {
      ust.push_back(std::move(d));
      // The address must be that of the element inside the array, because `d` is gone when the
      // call ends.
      yeni = &ust.back();
    } else {
      *anahtar_ = std::move(d);
      yeni = anahtar_;
    }
    yigin_.push_back(yeni);
    return true;
  }

  std::string_view metin_;
  const std::size_t* okunan_;
  // The open containers, outermost first. Only the innermost one grows, so the elements the other
  // entries point to are not moved by a reallocation.
  std::vector<Deger*> yigin_;
  Deger* anahtar_ = nullptr;
};

cekirdek::Sonuc<void> tur_hatasi(const Kayit& k, std::size_t i, const Deger& d, std::string_view beklenen) {
  return cekirdek::hata("invalid type: {}, expected {} for field `{}`", tur_adi(d), beklenen, k.alan_adi(i));
}

}  // namespace

// Describes a value for an error text: scalars with their content, arrays and objects by kind
// alone. The parser gives non-negative integers as unsigned and negative ones as signed; both read
// as "integer" here.
std::string tur_adi(const Deger& d) {
  switch (d.type()) {
    case Deger::value_t::null: return "null";
    case Deger::value_t::boolean: return fmt::format("boolean `{}`", d.get<bool>());
    case Deger::value_t::number_integer: return fmt::format("integer `{}`", d.get<std::int64_t>());
    case Deger::value_t::number_unsigned: return fmt::format("integer `{}`", d.get<std::uint64_t>());
    case Deger::value_t::number_float: return fmt::format("floating point `{}`", d.get<double>());
    case Deger::value_t::string: return fmt::format("string \"{}\"", d.get_ref<const std::string&>());
    case Deger::value_t::array: return "sequence";
    case Deger::value_t::object: return "map";
    default: return "value";
  }
}

cekirdek::Sonuc<Deger> oku(std::string_view metin) {
  std::size_t okunan = 0;
  Kurucu k(metin, &okunan);
  const SayanIt bas(metin.data(), &okunan, metin.data());
  const SayanIt son(metin.data() + metin.size(), nullptr, metin.data());
  // Strict: the value must end the text, white space aside.
  if (!Deger::sax_parse(bas, son, &k, nlohmann::detail::input_format_t::json, true)) {
    if (k.hata_.empty()) k.hata_ = "invalid JSON";
    return std::unexpected(cekirdek::Hata{std::move(k.hata_)});
  }
  // `kok` is a member, so without the move the whole tree would be copied.
  return std::move(k.kok);
}

cekirdek::Sonuc<Kayit> Kayit::ac(const Deger& d, std::initializer_list<std::string_view> alanlar,
                                 std::string_view ad) {
  return ac(d, std::span(alanlar.begin(), alanlar.size()), ad);
}

// An object is matched by name and its unknown members are ignored; an array is matched by
// position. For fields a, b and c, the array [1,2] sets a and b and leaves c absent, while four
// elements are an error.
cekirdek::Sonuc<Kayit> Kayit::ac(const Deger& d, std::span<const std::string_view> alanlar, std::string_view ad) {
  Kayit k;
  for (auto a : alanlar) k.adlar_.emplace_back(a);
  k.degerler_.assign(k.adlar_.size(), nullptr);
  if (d.is_object()) {
    for (std::size_t i = 0; i < k.adlar_.size(); ++i) {
      // A member whose value is null still gets a pointer; only an absent one stays `nullptr`. The
      // getters rely on this difference.
      if (const auto it = d.find(k.adlar_[i]); it != d.end()) k.degerler_[i] = &*it;
    }
  } else if (d.is_array()) {
    if (d.size() > k.adlar_.size())
      return cekirdek::hata("invalid length {}, expected {} with {} elements", d.size(), ad, k.adlar_.size());
    for (std::size_t i = 0; i < d.size(); ++i) k.degerler_[i] = &d[i];
  } else {
    return cekirdek::hata("invalid type: {}, expected {}", tur_adi(d), ad);
  }
  return k;
}

// The index is not checked against the list, so it must be a position in the `alanlar` given to
// `ac`.
cekirdek::Sonuc<const Deger*> Kayit::gerekli(std::size_t i) const {
  if (!degerler_[i]) return cekirdek::hata("missing field `{}`", adlar_[i]);
  return degerler_[i];
}

cekirdek::Sonuc<std::string> Kayit::metin(std::size_t i) const {
  auto d = gerekli(i);
  if (!d) return cekirdek::hata(d.error());
  if (!(*d)->is_string()) return cekirdek::hata(tur_hatasi(*this, i, **d, "a string").error());
  return (*d)->get<std::string>();
}

cekirdek::Sonuc<std::optional<std::string>> Kayit::secimli_metin(std::size_t i) const {
  const Deger* d = degerler_[i];
  // Absent and null mean the same here, unlike in `metin`, where null is a type error.
  if (!d || d->is_null()) return std::optional<std::string>();
  if (!d->is_string()) return cekirdek::hata(tur_hatasi(*this, i, *d, "a string").error());
  return std::optional<std::string>(d->get<std::string>());
}

cekirdek::Sonuc<std::uint32_t> Kayit::u32(std::size_t i) const {
  auto d = gerekli(i);
  if (!d) return cekirdek::hata(d.error());
  const Deger& v = **d;
  // The range is tested on the 64-bit value, before the cast could wrap it: 4294967295 passes and
  // 4294967296 is refused.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  // Negative integers, fractions and too large values are all refused.
  return cekirdek::hata(tur_hatasi(*this, i, v, "u32").error());
}

cekirdek::Sonuc<std::uint64_t> Kayit::u64(std::size_t i) const {
  auto d = gerekli(i);
  if (!d) return cekirdek::hata(d.error());
  if ((*d)->is_number_unsigned()) return (*d)->get<std::uint64_t>();
  return cekirdek::hata(tur_hatasi(*this, i, **d, "u64").error());
}

cekirdek::Sonuc<bool> Kayit::mantik(std::size_t i, bool varsayilan) const {
  const Deger* d = degerler_[i];
  // The default stands in for an absent field only; an explicit null is refused as a wrong type.
  if (!d) return varsayilan;
  if (!d->is_boolean()) return cekirdek::hata(tur_hatasi(*this, i, *d, "a boolean").error());
  return d->get<bool>();
}

// Writes the value on one line without spaces between tokens. A string that is not valid UTF-8
// makes the library throw.
std::string sikistir(const Deger& d) {
  // nlohmann::json keeps object members sorted by name already.
  return d.dump(-1, ' ', false, Deger::error_handler_t::strict);
}

}  // namespace pelovard::json
