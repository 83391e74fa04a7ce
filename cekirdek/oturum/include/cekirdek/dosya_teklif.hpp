// File transfer: offers built from local paths, the remote file manager's folder
// listing, and the access hook through which a session's file-system work may run.
//
// Everything here blocks on the file system and runs on the calling thread: callers
// use the runtime's pool for blocking work or a task that may block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cekirdek/dosya.hpp"
#include "cekirdek/hata.hpp"

namespace cekirdek::dosya {

namespace fs = std::filesystem;

// Walk entries kept per group; entries taken per folder listing.
inline constexpr std::size_t en_cok_gezinti = 100'000;
inline constexpr std::size_t en_cok_dizin_ogesi = 5'000;

// The access hook: given one operation (to be run at most once) it runs it, or
// declines with an error text. It may be called from several threads at once. An
// empty function means "no hook": operations run directly.
using Erisim = std::function<Sonuc<void>(const std::function<void()>&)>;

// Runs `f` directly without a hook, else through it: the hook's own error, or
// "işlem yapılamadı" when it reported success without running `f`.
template <class F>
auto erisimle(const Erisim& kanca, F&& f) -> Sonuc<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  if (!kanca) {
    if constexpr (std::is_void_v<T>) {
      f();
      return {};
    } else {
      return f();
    }
  }
  std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> deger;
  const std::function<void()> bir_kez = [&] {
    if (deger) return;
    if constexpr (std::is_void_v<T>) {
      f();
      deger.emplace();
    } else {
      deger.emplace(f());
    }
  };
  if (auto s = kanca(bir_kez); !s) return std::unexpected(s.error());
  if (!deger) return hata("işlem yapılamadı");
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*deger);
  }
}

// One offer and the local path it was built from.
struct Yollu {
  DosyaTeklifi teklif;
  fs::path yol;
};

// The walk behind `teklifler_amacli`; exposed for tests of its limits.
struct Gezinti {
  std::string ad;  // relative name, "/" between components
  fs::path yol;
  std::uint64_t boyut = 0;
  std::uint64_t zaman = 0;
  bool klasor = false;
  std::uint32_t kip = 0;  // permission bits of a file (0777)
};

// One group of offers from local paths, in walk order: files, and folders that are
// empty or unreadable; links and special files are left out, as is what cannot be
// read. Ids run from `ilk_id`; at most 100,000 entries per group.
std::vector<Yollu> teklifler_amacli(const std::vector<fs::path>& yollar, std::uint64_t grup, std::uint64_t ilk_id,
                                    bool teslim, const std::optional<std::string>& hedef);
// The name an offered path gets in its group (the first component of its offers'
// `ad`): its last component as text, "a/b/" naming b; nothing for a root or a
// parent reference, which are never offered.
std::optional<std::string> teklif_adi(const fs::path& yol);
// Adds the entries of `yol` (named `ad` in the group), recursing into folders.
void gez(const std::string& ad, const fs::path& yol, std::vector<Gezinti>& liste);

struct Listeleme {
  std::string klasor;  // canonical path of the folder (the text asked for when that fails)
  std::vector<DizinOgesi> ogeler;
};

// One folder for the remote file manager: folders first, then by lower-cased name;
// at most 5,000 entries. The empty text lists the starting points "/" and $HOME.
Sonuc<Listeleme> listele(const std::string& klasor);

}  // namespace cekirdek::dosya
