/*
 * Draws a sample page of the kit's texts, buttons, chips, labels and icons, and can run it in a
 * window that measures its own cost. Both Uygulama classes here draw the same page; one counts
 * frames for a caller, the other belongs to ornek_penceresi. In a measured run a second thread
 * waits out the warm-up, notes the frame count and processor time, waits out the measuring span
 * and notes them again. It then raises a flag that the drawing side answers with Kapat.
 */
#include "arayuz/kit/ornek.hpp"

#include <sys/resource.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "arayuz/kit/pelo_isareti.hpp"
#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {

void ornek_ciz(Kit& kit, bool isaret) {
  const Renkler r = Renkler::yap(kit.koyu());
  if (isaret) {
    pelo_isareti::ciz(r);
    ImGui::SameLine();
  }
  tema::yaz(tema::kalin("Pelo Vard", 17), r.yazi);
  tema::yaz(tema::duz("Bağlanmak istediğiniz bilgisayarın numarasını yazın · Şifre ✓ İleri › Yükleniyor…", 13.5f),
            r.yazi2);
  tema::yaz(tema::duz("← ↑ → ↓ × — “ğışİçöüĞŞÇÖÜ” ● ⋯ ↵", 12), r.soluk);
  // Puts the ids used below under "ornek", so that a plain name such as "iptal" does not clash
  // with the same name elsewhere in the window. The PopID at the end must stay paired with it.
  ImGui::PushID("ornek");
  tema::ana_dugme(r, "Bağlan").ekle("baglan");
  ImGui::SameLine();
  tema::ikinci_dugme(r, "İptal").ekle("iptal");
  ImGui::SameLine();
  tema::kucuk_dugme(r, "Kopyala").ekle("kopyala");
  ImGui::SameLine();
  const tema::Yanit n = tema::noktali_dugme(r, false).ekle("daha");
  // The icon goes on the midpoint of the corners the button returned, so it follows the button
  // wherever the layout puts it.
  tema::simge(ImGui::GetWindowDrawList(), tema::Simge::UcNokta, r.yazi2, (n.sol_ust.x + n.sag_alt.x) / 2,
              (n.sol_ust.y + n.sag_alt.y) / 2, 15);
  ImGui::SameLine();
  tema::baglanti_dugmesi(r.baglanti_rengi, "Tümü").ekle("tumu");
  tema::cip(r, "hepsi", "Hepsi", true);
  ImGui::SameLine();
  tema::cip(r, "cevrimici", "Çevrim içi", false, r.yesil);
  ImDrawList* boya = ImGui::GetWindowDrawList();
  ImVec2 p = ImGui::GetCursorScreenPos();
  float x = p.x;
  for (auto [ad, renk] : {std::pair{"Ofis", tema::EtiketRengi::Mavi}, {"Ev", tema::EtiketRengi::Yesil},
                          {"Sunucu", tema::EtiketRengi::Sari}, {"Acil", tema::EtiketRengi::Kirmizi},
                          {"Müşteri", tema::EtiketRengi::Mor}, {"Diğer", tema::EtiketRengi::Gri}}) {
    // The labels are placed by coordinates, not by the layout: x moves on by what etiket_ciz
    // returns plus a gap of 6.
    x += tema::etiket_ciz(boya, r, ad, renk, x, p.y + 10) + 6;
  }
  // Claims the row just painted, so that the next cursor position lies below it.
  ImGui::Dummy({x - p.x, 20});
  p = ImGui::GetCursorScreenPos();
  const tema::Simge simgeler[] = {tema::Simge::Yildiz, tema::Simge::YildizCizgi, tema::Simge::Saat, tema::Simge::Arama,
                                  tema::Simge::UcNokta};
  for (int i = 0; i < 5; ++i) tema::simge(boya, simgeler[i], r.amber, p.x + 10 + 24.0f * i, p.y + 10, 16);
  ImGui::Dummy({130, 20});
  tema::yaz({"123 456 789", Aile::Mono, 22}, r.yazi);
  ImGui::PopID();
  kit.yeniden_ciz(2.0);
}

void ornek_kok_ciz(Kit& kit, bool isaret) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("kok", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ornek_ciz(kit, isaret);
  ImGui::End();
}

namespace {
class Ornek final : public pencere::Uygulama {
 public:
  // A null counter is allowed; the frames are then drawn uncounted.
  explicit Ornek(std::atomic<std::uint64_t>* sayac) : sayac_(sayac) {}
  void kare(Kit& kit) override {
    if (sayac_) sayac_->fetch_add(1, std::memory_order_relaxed);
    ornek_kok_ciz(kit);
  }

 private:
  std::atomic<std::uint64_t>* sayac_;
};
}  // namespace

std::unique_ptr<pencere::Uygulama> ornek_uygulama(std::atomic<std::uint64_t>* sayac) {
  return std::make_unique<Ornek>(sayac);
}

namespace {

double islemci_sn() {
  // RUSAGE_SELF covers all threads of the process, user and system time together. 1 s plus 500000
  // µs comes out as 1.5.
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

class Olculen final : public pencere::Uygulama {
 public:
  // Holds references to locals of ornek_penceresi, so it must not outlive that call.
  Olculen(bool isaret, std::atomic<std::uint64_t>& sayac, std::atomic<bool>& bitti)
      : isaret_(isaret), sayac_(sayac), bitti_(bitti) {}
  void kare(Kit& kit) override {
    sayac_.fetch_add(1, std::memory_order_relaxed);
    ornek_kok_ciz(kit, isaret_);
    if (bitti_.load()) kit.komut(Kapat{});
  }

 private:
  bool isaret_;
  std::atomic<std::uint64_t>& sayac_;
  std::atomic<bool>& bitti_;
};

}  // namespace

cekirdek::Sonuc<OrnekOlcumu> ornek_penceresi(const OrnekAyari& ayar) {
  std::atomic<std::uint64_t> kareler{0};
  std::atomic<bool> bitti{false};
  std::mutex m;
  std::condition_variable cv;
  bool cik = false;
  OrnekOlcumu olcum;
  std::thread saat;
  auto s = pencere::ana_pencereyi_calistir([&](Kit& kit) -> cekirdek::Sonuc<std::unique_ptr<pencere::Uygulama>> {
    tema::yazi_tipleri(kit);
    tema::gorunum(kit);
    kit.tercih = ayar.koyu ? Tercih::Koyu : Tercih::Acik;
    if (ayar.saniye > 0) {
      // The thread works on this function's locals by reference, which is why it is joined before
      // the return. With saniye at 0 or less no thread starts and olcum keeps its initial values.
      saat = std::thread([&, y = kit.yenileyici()] {
        std::unique_lock k(m);
        // Both waits end early once cik is set, so closing the window by hand does not hold up the
        // join. The measured span then shrinks, even to almost nothing, and sure_sn tells its real
        // length.
        cv.wait_for(k, std::chrono::duration<double>(ayar.isinma), [&] { return cik; });
        const auto bas = std::chrono::steady_clock::now();
        const double cpu0 = islemci_sn();
        const std::uint64_t kare0 = kareler.load();
        cv.wait_for(k, std::chrono::duration<double>(ayar.saniye), [&] { return cik; });
        olcum.kareler = kareler.load() - kare0;
        olcum.islemci_sn = islemci_sn() - cpu0;
        olcum.sure_sn = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
        // Set before the call to iste, since the flag is read nowhere but in a frame.
        bitti = true;
        y->iste();
      });
    }
    return std::make_unique<Olculen>(ayar.isaret, kareler, bitti);
  });
  {
    // cik changes under the mutex, so the change cannot fall between the thread's check and its
    // sleep and be missed.
    std::lock_guard k(m);
    cik = true;
  }
  cv.notify_all();
  // Must come before olcum is read or an error is returned: the thread writes olcum and uses the
  // locals above.
  if (saat.joinable()) saat.join();
  if (!s) return cekirdek::hata(s.error());
  return olcum;
}

}  // namespace pelovard::arayuz
