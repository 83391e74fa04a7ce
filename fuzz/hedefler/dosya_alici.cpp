// A file data stream as the receiver handles it: the header frame, the file's bytes
// and the trailing SHA-256, written into a receive folder of its own. The first byte
// picks the offer the stream answers (its size) and how much of the file an earlier
// attempt left, so that resuming is covered; the rest is the stream.
#include <array>
#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <unistd.h>

#include "cekirdek/dosya_akis.hpp"
#include "cekirdek/mesaj.hpp"
#include "ortak.hpp"

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace cekirdek;

namespace {

fs::path kok;

// The in-memory stream half, with the receive routine's partial read as well.
struct Akis : pv_fuzz::BellekAkisi {
  asio::awaitable<Sonuc<std::size_t>> biraz_oku(std::span<std::uint8_t> hedef) {
    const std::size_t n = std::min(hedef.size(), veri.size());
    if (n) std::memcpy(hedef.data(), veri.data(), n);
    veri = veri.subspan(n);
    co_return n;
  }
};

constexpr std::array<std::uint64_t, 4> boyutlar = {0, 1, 100, 3000};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char sablon[] = "/tmp/pv-fuzz-XXXXXX";
  if (!::mkdtemp(sablon)) pv_fuzz::bulgu("geçici klasör kurulamadı");
  kok = sablon;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(kok, ec);
  });
  return 0;
}

namespace {

// Out of the C entry point: g++ gives a coroutine lambda of an extern "C" function names
// that collide.
void calistir(const std::uint8_t* veri, std::size_t boy) {
  if (boy == 0) return;
  const std::uint64_t boyut = boyutlar[veri[0] & 3];
  const std::uint64_t onceki = std::min<std::uint64_t>(boyut, (veri[0] >> 2) & 0x3f);
  std::error_code ec;
  fs::remove_all(kok / "al", ec);
  asenkron::Kilit<dosya::DosyaAlici> alici{dosya::DosyaAlici::yeni(kok / "al")};
  dosya::DosyaTeklifi t;
  t.id = 7;
  t.grup = 0xc0;
  t.grup_adedi = 2;
  t.ad = "klasör/dosya.bin";
  t.boyut = boyut;
  t.zaman = 1'700'000'000;
  if (onceki > 0) {
    // What an earlier attempt received: the offer then resumes from there.
    fs::create_directories(kok / "al" / dosya::parca_klasoru);
    std::ofstream(kok / "al" / dosya::parca_klasoru / dosya::parca_adi(t), std::ios::binary)
        << std::string(static_cast<std::size_t>(onceki), 'p');
  }
  asio::io_context io;
  Akis akis{{pv_fuzz::bayt(veri + 1, boy - 1)}};
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        std::uint64_t konum = 0;
        {
          auto a = co_await alici.kilitle();
          auto c = a->teklif(t);
          auto* kabul = std::get_if<dosya::TeklifCevabi::Kabul>(&c);
          if (!kabul) co_return;
          konum = kabul->konum;
        }
        auto baslik = co_await mesaj::oku<dosya::DosyaVeri>(akis);
        if (!baslik) co_return;
        dosya::AktarimDurumu durum;
        auto s = co_await dosya::DosyaAlici::veri(alici, akis, baslik->id, baslik->konum, &durum);
        if (!s) co_return;
        // A file that was taken in is whole and lies inside the receive folder.
        if (baslik->id != t.id || baslik->konum != konum) pv_fuzz::bulgu("yanlış akış kabul edildi");
        const auto yol = fs::weakly_canonical(s->yol);
        const auto taban = fs::weakly_canonical(kok / "al");
        if (std::mismatch(taban.begin(), taban.end(), yol.begin(), yol.end()).first != taban.end())
          pv_fuzz::bulgu("dosya alma klasörünün dışına yazıldı");
        if (fs::file_size(s->yol) != t.boyut) pv_fuzz::bulgu("alınan dosyanın boyu");
        if (durum.alinan_bayt != t.boyut) pv_fuzz::bulgu("alınan bayt sayısı");
      },
      asio::detached);
  io.run();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  calistir(veri, boy);
  return 0;
}
