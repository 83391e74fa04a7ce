// A record declared once: what its field list makes of every kind of field when read,
// and the compact form it is written in.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "temel/json_kaydi.hpp"

namespace {

using namespace pelovard;

// Its one field is 16 bits wide, which gives the table a sharp edge: 65535 is read, 65536 is
// refused with "expected u16".
struct Ic {
  std::uint16_t n = 0;

  CEKIRDEK_KAYIT(Ic, n);
};

// Two lists of the same type stand here on purpose: `liste` may be missing, `gerekli_liste` may
// not, so the difference comes from the record's declaration and not from the field type.
struct Dis {
  std::string ad;
  std::optional<std::string> not_;
  std::vector<std::string> liste;
  std::vector<std::string> gerekli_liste;
  std::int64_t surum = 0;
  bool acik = false;
  std::optional<Ic> ic;
  std::map<std::string, std::uint32_t> harita;

  // Being named here forgives absence only. A missing `liste` becomes an empty list, while
  // `"liste":null` is still an error, because null is a value of the wrong type.
  static constexpr std::array<std::string_view, 1> eksikse_varsayilan = {"liste"};
  CEKIRDEK_KAYIT(Dis, ad, not_, liste, gerekli_liste, surum, acik, ic, harita);
};

// Errors gather their path from the inside out: 65536 in `ic.n` ends with "for field `n` for field
// `ic`", the innermost field first. A wrong type at the top has no field to name and ends with the
// struct's name.
TEST(JsonKaydi, AlanTurlerininKurallari) {
  struct Durum {
    const char* metin;
    const char* yazilan;  // nullptr: unreadable, with `hata`
    const char* hata = "";
  };
  const Durum durumlar[] = {
      // Missing optionals and a list that may be missing take their defaults.
      {R"({"ad":"a","gerekli_liste":[],"surum":-5,"acik":true,"harita":{}})",
       R"({"ad":"a","not":null,"liste":[],"gerekli_liste":[],"surum":-5,"acik":true,"ic":null,"harita":{}})"},
      // The keyword-dodging underscore is no part of the name; unknown members are ignored.
      {R"({"ad":"a","not":"n","liste":["x"],"gerekli_liste":["y"],"surum":1,"acik":false,"ic":{"n":7},)"
       R"("harita":{"b":2,"a":1},"yeni":0})",
       R"({"ad":"a","not":"n","liste":["x"],"gerekli_liste":["y"],"surum":1,"acik":false,"ic":{"n":7},)"
       R"("harita":{"a":1,"b":2}})"},
      // An array gives the fields in order.
      {R"(["a",null,[],[],0,false,[65535],{}])",
       R"({"ad":"a","not":null,"liste":[],"gerekli_liste":[],"surum":0,"acik":false,"ic":{"n":65535},"harita":{}})"},
      {R"({"ad":"a","surum":0,"acik":false,"harita":{}})", nullptr, "missing field `gerekli_liste`"},
      {R"({"ad":"a","liste":null,"gerekli_liste":[],"surum":0,"acik":false,"harita":{}})", nullptr,
       "invalid type: null, expected a sequence for field `liste`"},
      {R"({"ad":null,"gerekli_liste":[],"surum":0,"acik":false,"harita":{}})", nullptr,
       "invalid type: null, expected a string for field `ad`"},
      {R"({"ad":"a","gerekli_liste":[1],"surum":0,"acik":false,"harita":{}})", nullptr,
       "invalid type: integer `1`, expected a string for field `gerekli_liste`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":9223372036854775808,"acik":false,"harita":{}})", nullptr,
       "expected i64 for field `surum`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":0,"acik":1,"harita":{}})", nullptr,
       "invalid type: integer `1`, expected a boolean for field `acik`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":0,"acik":false,"ic":{"n":65536},"harita":{}})", nullptr,
       "invalid type: integer `65536`, expected u16 for field `n` for field `ic`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":0,"acik":false,"ic":[1,2],"harita":{}})", nullptr,
       "invalid length 2, expected struct Ic with 1 elements for field `ic`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":0,"acik":false,"harita":{"x":-1}})", nullptr,
       "expected u32 for field `harita`"},
      {R"({"ad":"a","gerekli_liste":[],"surum":0,"acik":false,"harita":[]})", nullptr,
       "invalid type: sequence, expected a map for field `harita`"},
      {R"("a")", nullptr, "invalid type: string \"a\", expected struct Dis"},
  };
  for (const auto& d : durumlar) {
    // The parse result is dereferenced unchecked, so each row has to be well-formed JSON; only the
    // step from JSON value to record may fail here.
    const auto r = json::kayit_oku<Dis>(*json::oku(d.metin));
    if (d.yazilan) {
      ASSERT_TRUE(r) << d.metin << ": " << r.error().mesaj;
      // The whole text is compared, so spacing and order count too: fields come out as declared
      // and map keys sorted, `{"b":2,"a":1}` giving `{"a":1,"b":2}`.
      EXPECT_EQ(json::deger_yaz(*r).dump(), d.yazilan);
      // Reading the written form back must give an equal record, so the nulls written for empty
      // optionals have to be readable as well.
      EXPECT_EQ(*json::kayit_oku<Dis>(*json::oku(d.yazilan)), *r);
    } else {
      ASSERT_FALSE(r) << d.metin;
      // Only a part of the message is looked for. An empty `hata` would match any message, so a
      // failing row needs its own text.
      EXPECT_NE(r.error().mesaj.find(d.hata), std::string::npos) << d.metin << " → " << r.error().mesaj;
    }
  }
}

}  // namespace
