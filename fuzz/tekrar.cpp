// A fuzz target without libFuzzer: runs the target over every file of its seed folders, then
// over a fixed number of inputs made from those seeds by the usual byte-level mutations,
// with a fixed seed, so that every run tries the same inputs. The test tree links each
// target with this (ASan and UBSan, like every test); scripts/fuzz.sh builds the same
// targets with libFuzzer for the long, coverage-guided runs.
//
//   fuzz_<target> [--girdi N] [--tohum S] FOLDER…
//
// A finding aborts (the sanitizers' report, or the target's own "bulgu:" line) after the
// input that caused it is written to the current folder as tekrar-bulgu-<target>, so it can
// be replayed with the libFuzzer build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bayt = std::vector<std::uint8_t>;

// Mutated inputs stay below this, and below four times the largest seed.
constexpr std::size_t en_buyuk_girdi = 1 << 20;

// Values that sit on the edges of lengths, counts and signed fields.
constexpr std::uint8_t ilginc[] = {0x00, 0x01, 0x02, 0x7e, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x10, 0x20, 0x40};

std::string hedef_adi;
std::string kayit_yolu;

std::vector<Bayt> tohumlari_oku(const std::vector<std::string>& klasorler) {
  std::vector<fs::path> yollar;
  for (const auto& k : klasorler) {
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(k, ec))
      if (g.is_regular_file()) yollar.push_back(g.path());
    if (ec) {
      std::fprintf(stderr, "tekrar: %s okunamadı: %s\n", k.c_str(), ec.message().c_str());
      std::exit(2);
    }
  }
  std::sort(yollar.begin(), yollar.end());
  std::vector<Bayt> tohumlar;
  for (const auto& y : yollar) {
    std::ifstream d(y, std::ios::binary);
    tohumlar.emplace_back(std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>());
  }
  return tohumlar;
}

// Writes the input before it runs: a crash leaves it behind, a clean run removes it.
void calistir(const Bayt& girdi) {
  {
    std::ofstream d(kayit_yolu, std::ios::binary | std::ios::trunc);
    d.write(reinterpret_cast<const char*>(girdi.data()), static_cast<std::streamsize>(girdi.size()));
  }
  // A copy of exactly the input's size, so that reads past its end are caught.
  auto* kopya = new std::uint8_t[std::max<std::size_t>(girdi.size(), 1)];
  std::copy(girdi.begin(), girdi.end(), kopya);
  LLVMFuzzerTestOneInput(girdi.empty() ? nullptr : kopya, girdi.size());
  delete[] kopya;
}

class Degistirici {
 public:
  Degistirici(std::uint64_t tohum, const std::vector<Bayt>& tohumlar) : rastgele_(tohum), tohumlar_(tohumlar) {
    std::size_t en = 64;
    for (const auto& t : tohumlar) en = std::max(en, t.size());
    sinir_ = std::min(en_buyuk_girdi, en * 4);
  }

  Bayt yeni() {
    Bayt g = tohumlar_.empty() ? Bayt{} : tohumlar_[sayi(tohumlar_.size())];
    const std::size_t adim = 1 + sayi(4);
    for (std::size_t i = 0; i < adim; ++i) degistir(g);
    if (g.size() > sinir_) g.resize(sinir_);
    return g;
  }

 private:
  std::size_t sayi(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rastgele_); }
  std::uint8_t bayt() { return static_cast<std::uint8_t>(rastgele_()); }

  void degistir(Bayt& g) {
    switch (sayi(9)) {
      case 0:  // one bit
        if (!g.empty()) g[sayi(g.size())] ^= static_cast<std::uint8_t>(1u << sayi(8));
        break;
      case 1:  // one byte
        if (!g.empty()) g[sayi(g.size())] = bayt();
        break;
      case 2:  // an edge value
        if (!g.empty()) g[sayi(g.size())] = ilginc[sayi(std::size(ilginc))];
        break;
      case 3: {  // a few bytes inserted
        const std::size_t n = 1 + sayi(8);
        const auto yer = g.begin() + static_cast<std::ptrdiff_t>(sayi(g.size() + 1));
        Bayt ek(n);
        for (auto& b : ek) b = bayt();
        g.insert(yer, ek.begin(), ek.end());
        break;
      }
      case 4: {  // a range erased
        if (g.empty()) break;
        const std::size_t bas = sayi(g.size());
        const std::size_t n = 1 + sayi(std::min<std::size_t>(g.size() - bas, 16));
        g.erase(g.begin() + static_cast<std::ptrdiff_t>(bas), g.begin() + static_cast<std::ptrdiff_t>(bas + n));
        break;
      }
      case 5: {  // a range repeated
        if (g.empty()) break;
        const std::size_t bas = sayi(g.size());
        const std::size_t n = 1 + sayi(std::min<std::size_t>(g.size() - bas, 64));
        const Bayt parca(g.begin() + static_cast<std::ptrdiff_t>(bas), g.begin() + static_cast<std::ptrdiff_t>(bas + n));
        g.insert(g.begin() + static_cast<std::ptrdiff_t>(sayi(g.size() + 1)), parca.begin(), parca.end());
        break;
      }
      case 6:  // cut short
        if (!g.empty()) g.resize(sayi(g.size()));
        break;
      case 7: {  // the tail of another seed
        if (tohumlar_.empty()) break;
        const Bayt& diger = tohumlar_[sayi(tohumlar_.size())];
        g.resize(sayi(g.size() + 1));
        const std::size_t bas = sayi(diger.size() + 1);
        g.insert(g.end(), diger.begin() + static_cast<std::ptrdiff_t>(bas), diger.end());
        break;
      }
      default: {  // a little-endian length or count pushed to an edge
        if (g.size() < 4) break;
        const std::size_t yer = sayi(g.size() - 3);
        const std::uint32_t degerler[] = {0, 1, 0x7f, 0x80, 0xff, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff};
        const std::uint32_t d = degerler[sayi(std::size(degerler))];
        for (int i = 0; i < 4; ++i) g[yer + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(d >> (8 * i));
        break;
      }
    }
  }

  std::mt19937_64 rastgele_;
  const std::vector<Bayt>& tohumlar_;
  std::size_t sinir_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t girdi = 2000;
  std::uint64_t tohum = 1;
  std::vector<std::string> klasorler;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "--girdi" || a == "--tohum") && i + 1 < argc) {
      const auto n = std::strtoull(argv[++i], nullptr, 10);
      (a == "--girdi" ? girdi : tohum) = n;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kullanım: %s [--girdi N] [--tohum S] KLASÖR…\n", argv[0]);
      return 2;
    } else {
      klasorler.emplace_back(a);
    }
  }
  if (klasorler.empty()) {
    std::fprintf(stderr, "kullanım: %s [--girdi N] [--tohum S] KLASÖR…\n", argv[0]);
    return 2;
  }
  hedef_adi = fs::path(argv[0]).filename().string();
  kayit_yolu = "tekrar-bulgu-" + hedef_adi;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  const auto tohumlar = tohumlari_oku(klasorler);
  for (const auto& t : tohumlar) calistir(t);
  calistir({});
  Degistirici degistirici(tohum, tohumlar);
  for (std::size_t i = 0; i < girdi; ++i) calistir(degistirici.yeni());
  std::error_code ec;
  fs::remove(kayit_yolu, ec);
  std::printf("%s: %zu tohum, %zu değiştirilmiş girdi, bulgu yok\n", hedef_adi.c_str(), tohumlar.size(), girdi);
  return 0;
}
