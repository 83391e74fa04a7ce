/*
 * Prepares the starting contents of the entry and alias forms, and gives the dialogs a common way
 * to receive an error and to tell whether they are busy. Both of the latter go through one helper,
 * which visits the dialog held by the variant and returns pointers to its error and busy fields. A
 * dialog without such fields yields null pointers, so callers test them before use.
 */
#include "arayuz/pencereler/turler.hpp"

#include <fmt/format.h>

namespace pelovard::arayuz::pencereler {

KayitForm KayitForm::yeni(std::optional<std::string> grup_id, std::optional<defter::KayitIcerik> icerik) {
  KayitForm f;
  if (icerik) f.icerik = std::move(*icerik);
  // The port is edited as text, so 3389 becomes "3389". It is read from f.icerik because the
  // parameter has just been moved from.
  if (f.icerik.port) f.port = fmt::format("{}", *f.icerik.port);
  f.grup_id = std::move(grup_id);
  return f;
}

KayitForm KayitForm::duzenle(const defter::Kayit& kayit) {
  KayitForm f = yeni(kayit.grup_id, kayit.icerik);
  f.id = kayit.id;
  if (kayit.icerik.sifre && !kayit.icerik.sifre->empty()) f.sifre = *kayit.icerik.sifre;
  return f;
}

TakmaAdForm TakmaAdForm::yeni(std::optional<std::string> mevcut) {
  TakmaAdForm f;
  // Only the part before the "@" is edited: "depo@firma" gives "depo". Without an "@", find
  // returns npos and the whole text is kept. This has to come before mevcut is moved away.
  if (mevcut) f.ad = mevcut->substr(0, mevcut->find('@'));
  f.mevcut = std::move(mevcut);
  return f;
}

namespace {

// The error field and busy flag of the dialogs that have them (pointers into `p`, const
// when `p` is).
template <typename P>
auto hata_alani(P& p) {
  using Metin = std::conditional_t<std::is_const_v<P>, const std::optional<std::string>, std::optional<std::string>>;
  using Bayrak = std::conditional_t<std::is_const_v<P>, const bool, bool>;
  struct Alan {
    Metin* hata = nullptr;
    Bayrak* mesgul = nullptr;
  };
  using V = std::conditional_t<std::is_const_v<P>, const Pencere::variant, Pencere::variant>;
  return std::visit(
      [](auto& d) -> Alan {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, Pencere::Kayit> || std::is_same_v<T, Pencere::Csv>) {
          return {&d.form.hata, &d.form.mesgul};
        } else if constexpr (std::is_same_v<T, Pencere::Sube> || std::is_same_v<T, Pencere::KasaSifresi> ||
                             std::is_same_v<T, Pencere::Mdm> || std::is_same_v<T, Pencere::Etiketler> ||
                             std::is_same_v<T, Pencere::Gozetimsiz>) {
          return {&d.hata, &d.mesgul};
        } else {
          return {};
        }
      },
      static_cast<V&>(p));
}

}  // namespace

// A dialog without an error field drops the text. Elsewhere the busy flag falls together with the
// error, so the user can try again.
void Pencere::hata(std::string metin) {
  const auto a = hata_alani(*this);
  if (!a.hata) return;
  *a.hata = std::move(metin);
  *a.mesgul = false;
  is = 0;
}

// The delete confirmation counts as busy for as long as it is open, though it has no flag. Other
// dialogs without a flag report false.
bool Pencere::mesgul() const {
  if (std::holds_alternative<Sil>(*this)) return true;
  const auto a = hata_alani(*this);
  return a.mesgul && *a.mesgul;
}

}  // namespace pelovard::arayuz::pencereler
