// File transfer: the records on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cekirdek/ikili.hpp"

namespace cekirdek::dosya {

// One offered file or folder.
struct DosyaTeklifi {
  std::uint64_t id = 0;              // consecutive within a group, from the group's first id
  std::uint64_t grup = 0;            // random id shared by one group of offers
  std::uint32_t grup_adedi = 0;      // offers in the group, folders included
  std::uint64_t grup_boyutu = 0;     // sum of `boyut` over the group
  std::string ad;                    // path relative to the group, components joined with "/"
  std::uint64_t boyut = 0;           // 0 for a folder
  std::uint64_t zaman = 0;           // modification time, whole seconds since the epoch
  bool klasor = false;               // a folder to create; no data stream follows
  bool teslim = false;               // move the finished group into the delivery folder
  std::optional<std::string> hedef;  // target folder on the receiver
  // The file's permission bits on the sender. Not a field of the record: it travels
  // behind the offer's message in the same frame (`TeklifEki`), which a peer that
  // knows nothing of it skips; absent from such a peer.
  std::optional<std::uint32_t> kip;
  CEKIRDEK_KAYIT(DosyaTeklifi, id, grup, grup_adedi, grup_boyutu, ad, boyut, zaman, klasor, teslim, hedef);
};

// Written right after a `Teklif` message, under the same frame length.
struct TeklifEki {
  std::uint32_t kip = 0;  // permission bits (0777) of the offered file
  CEKIRDEK_KAYIT(TeklifEki, kip);
};

// The first frame of a file data stream.
struct DosyaVeri {
  std::uint64_t id = 0;     // the accepted offer
  std::uint64_t konum = 0;  // byte offset where this stream's data starts
  CEKIRDEK_KAYIT(DosyaVeri, id, konum);
};

// One entry of a folder listing.
struct DizinOgesi {
  std::string ad;
  bool klasor = false;
  std::uint64_t boyut = 0;
  std::uint64_t zaman = 0;
  CEKIRDEK_KAYIT(DizinOgesi, ad, klasor, boyut, zaman);
};

}  // namespace cekirdek::dosya
