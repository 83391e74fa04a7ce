// The hello frame, the first thing either side reads from the other.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "cekirdek/mesaj.hpp"
#include "ortak.hpp"

namespace asio = boost::asio;

namespace {

// A peer may send more frames after the hello; read them as control messages.
asio::awaitable<void> oku(pv_fuzz::BellekAkisi& akis) {
  auto m = co_await cekirdek::mesaj::merhaba_oku(akis);
  if (!m) co_return;
  (void)cekirdek::ikili::metin(m->mesaj);
  for (int i = 0; i < 4; ++i) {
    auto k = co_await cekirdek::mesaj::oku<cekirdek::mesaj::Kontrol>(akis);
    if (!k) co_return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  asio::io_context io;
  pv_fuzz::BellekAkisi akis{pv_fuzz::bayt(veri, boy)};
  asio::co_spawn(io, oku(akis), asio::detached);
  io.run();
  return 0;
}
