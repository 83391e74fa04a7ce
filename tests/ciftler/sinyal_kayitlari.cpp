/*
 * Builds the answers as byte vectors and parses requests through a cursor that refuses to read
 * past the end. Numbers are varints, strings carry a varint length, and keys are 32 raw bytes.
 * Builders return a bare record that `cerceve` then prefixes with its length, while `istek_coz`
 * expects a body whose prefix is already gone. Any parsing failure gives an empty result with no
 * reason attached.
 */
#include "ciftler/sinyal_kayitlari.hpp"

#include <limits>

namespace ciftler::kayit {

namespace {

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
// 02. The loop body runs before the test, so zero still produces one byte.
void varint(Baytlar& b, std::uint64_t v) {
  do {
    std::uint8_t bayt = v & 0x7F;
    v >>= 7;
    if (v) bayt |= 0x80;
    b.push_back(bayt);
  } while (v);
}

void metin_yaz(Baytlar& b, const std::string& s) {
  varint(b, s.size());
  b.insert(b.end(), s.begin(), s.end());
}

// Borrows the input, which must outlive it and the spans from `ham`. `i_` never exceeds the size,
// so the subtractions below cannot wrap. A failed read may already have advanced `i_`, so callers
// give up rather than retry.
class Okur {
 public:
  explicit Okur(std::span<const std::uint8_t> d) : d_(d) {}

  std::optional<std::uint64_t> varint(std::uint64_t azami) {
    std::uint64_t v = 0;
    // Allows at most ten bytes, with shifts 0 to 63; a tenth that still has its top bit set gives
    // nothing.
    for (int kaydir = 0; kaydir < 64; kaydir += 7) {
      if (i_ >= d_.size()) return std::nullopt;
      const std::uint8_t b = d_[i_++];
      v |= static_cast<std::uint64_t>(b & 0x7F) << kaydir;
      if (!(b & 0x80)) {
        if (v > azami) return std::nullopt;
        return v;
      }
    }
    return std::nullopt;
  }
  std::optional<std::span<const std::uint8_t>> ham(std::size_t n) {
    // Compares with what remains instead of adding `n` to `i_`, which could overflow for a large
    // `n`.
    if (d_.size() - i_ < n) return std::nullopt;
    auto s = d_.subspan(i_, n);
    i_ += n;
    return s;
  }
  std::optional<Baytlar> baytlar() {
    // The whole input's size is only a coarse limit on the length; `ham` then checks it against
    // the bytes left.
    const auto n = varint(d_.size());
    if (!n) return std::nullopt;
    const auto s = ham(*n);
    if (!s) return std::nullopt;
    return Baytlar(s->begin(), s->end());
  }
  bool bitti() const { return i_ == d_.size(); }
  std::size_t kalan() const { return d_.size() - i_; }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t i_ = 0;
};

}  // namespace

Baytlar kayitli(std::uint32_t numara, std::uint16_t aktarici) {
  Baytlar b{1};
  varint(b, numara);
  varint(b, aktarici);
  return b;
}

Baytlar gelen(std::uint64_t belirtec) {
  Baytlar b{2};
  varint(b, belirtec);
  return b;
}

Baytlar bulundu(std::uint64_t belirtec, const std::array<std::uint8_t, 32>& acik, const std::string& ad,
                std::uint16_t aktarici) {
  Baytlar b{4};
  varint(b, belirtec);
  b.insert(b.end(), acik.begin(), acik.end());
  metin_yaz(b, ad);
  varint(b, aktarici);
  return b;
}

Baytlar yok(const std::string& metin) {
  Baytlar b{5};
  metin_yaz(b, metin);
  return b;
}

Baytlar hata(const std::string& metin) {
  Baytlar b{6};
  metin_yaz(b, metin);
  return b;
}

// One whole byte per flag, in the order given: true, false becomes 08 02 01 00.
Baytlar durumlar(const std::vector<bool>& cevrimici) {
  Baytlar b{8};
  varint(b, cevrimici.size());
  for (const bool c : cevrimici) b.push_back(c ? 1 : 0);
  return b;
}

// The length counts the record alone, not its own four bytes: a 3-byte record starts with 00 00 00
// 03.
Baytlar cerceve(const Baytlar& kayit) {
  const auto n = static_cast<std::uint32_t>(kayit.size());
  Baytlar b{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
  b.insert(b.end(), kayit.begin(), kayit.end());
  return b;
}

std::optional<Istek> istek_coz(std::span<const std::uint8_t> govde) {
  Okur o(govde);
  const auto tur = o.varint(std::numeric_limits<std::uint32_t>::max());
  if (!tur) return std::nullopt;
  std::optional<Istek> sonuc;
  if (*tur == 0) {
    KayitIstegi k;
    const auto acik = o.ham(32);
    if (!acik) return std::nullopt;
    std::copy(acik->begin(), acik->end(), k.acik.begin());
    auto imza = o.baytlar();
    auto ad = o.baytlar();
    auto surum = o.baytlar();
    // The three reads are checked together: after a failed one the later results may be
    // meaningless, but all are dropped here.
    if (!imza || !ad || !surum) return std::nullopt;
    k.imza = std::move(*imza);
    k.ad.assign(ad->begin(), ad->end());
    k.surum.assign(surum->begin(), surum->end());
    sonuc = std::move(k);
  } else if (*tur == 3) {
    const auto n = o.varint(std::numeric_limits<std::uint32_t>::max());
    if (!n) return std::nullopt;
    sonuc = BulIstegi{static_cast<std::uint32_t>(*n)};
  } else if (*tur == 7) {
    // Every number takes at least one byte: the count is bounded by what is left.
    const auto adet = o.varint(o.kalan());
    if (!adet) return std::nullopt;
    DurumIstegi d;
    // The limit on `adet` also keeps this allocation in proportion to the bytes received.
    d.numaralar.reserve(*adet);
    for (std::uint64_t i = 0; i < *adet; ++i) {
      const auto n = o.varint(std::numeric_limits<std::uint32_t>::max());
      if (!n) return std::nullopt;
      d.numaralar.push_back(static_cast<std::uint32_t>(*n));
    }
    sonuc = std::move(d);
  } else {
    return std::nullopt;
  }
  // Applies to all three kinds: 03 05 is a lookup of 5, while 03 05 00 is refused.
  if (!o.bitti()) return std::nullopt;
  return sonuc;
}

}  // namespace ciftler::kayit
