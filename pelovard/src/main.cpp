// The one executable: the first argument chooses the mode.
#include <cstdio>
#include <string_view>

#include "pano.hpp"

namespace {

constexpr std::string_view kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "pano-dosyalar") {
    const auto s = pelovard::pano::dosyalari_yazdir();
    if (!s) std::fprintf(stderr, "hata: %s\n", s.error().mesaj.c_str());
    return s ? 0 : 1;
  }
  // No other mode is wired in yet: every other invocation answers with the usage text.
  std::fwrite(kullanim.data(), 1, kullanim.size(), stderr);
  return 0;
}
