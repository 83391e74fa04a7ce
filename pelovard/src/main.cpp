// The one executable: the first argument chooses the mode.
#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kullanim =
    "kullanım:\n"
    "  pelovard host [--sinama] [--sentetik] [--port 7070]\n"
    "  pelovard baglan <numara|ip[:port]> --sifre <şifre>\n";

}  // namespace

int main(int, char**) {
  // No mode is wired in yet: every invocation answers with the usage text.
  std::fwrite(kullanim.data(), 1, kullanim.size(), stderr);
  return 0;
}
