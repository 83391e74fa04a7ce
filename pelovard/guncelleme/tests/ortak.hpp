// The account double serving a signed version record and its image, for the
// download tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "destek/dosya_icerik.hpp"
#include "destek/hesap_cifti.hpp"
#include "destek/surec.hpp"
#include "guncelleme/guncelleme.hpp"

namespace guncelleme_test {

namespace fs = std::filesystem;
using pelovard::guncelleme::Surum;

// Also the filter by which `indirmeler` picks download requests out of the log.
constexpr const char* indirme = "/api/vard/indir/mac";
constexpr std::uint64_t yeni_yapi = 1794833281;
constexpr std::size_t goruntu_boyu = 200 * 1024;  // several pieces of 64 KiB

// Uses the system tool, so the expected digest does not come from the code under test. The output
// starts with 64 hex digits, followed by the file name.
inline std::string sha256sum(const fs::path& yol) {
  const auto r = destek::calistir({"sha256sum", yol.string()});
  return r.cikti.substr(0, 64);
}

class GuncellemeIndirme : public ::testing::Test {
 protected:
  void SetUp() override {
    calisma_ = dizin_ / "calisma";
    fs::create_directories(calisma_);
    fs::permissions(calisma_, fs::perms::owner_all);
    ortam_.koy("XDG_RUNTIME_DIR", calisma_.string());
    cift_.ortama_koy(ortam_);
    auto acik = pelovard::guncelleme::anahtar_uret(dizin_ / "anahtar");
    ASSERT_TRUE(acik);
    ortam_.koy("PELOVARD_GUNCELLEME_ANAHTARI", *acik);
  }
  void TearDown() override { fs::remove_all(dizin_); }

  // An image of random bytes and the record that describes it.
  Surum goruntu(const std::string& ad, std::uint64_t yapi, std::size_t boy = goruntu_boyu) {
    // Seeded from build and size: the same arguments give the same bytes again, while images of
    // different builds differ.
    std::mt19937 r(static_cast<unsigned>(yapi + boy));
    std::string veri(boy, '\0');
    for (auto& c : veri) c = static_cast<char>(r());
    destek::yaz(dizin_ / ad, veri);
    // The last version part is the build's final two digits, so 1794833282 becomes 1.2.82.
    return Surum{"1.2." + std::to_string(yapi % 100), yapi, boy, sha256sum(dizin_ / ad), "notlar"};
  }
  std::string belge(const Surum& s) {
    return nlohmann::json{{"surum", s.surum}, {"yapi", s.yapi}, {"boyut", s.boyut}, {"sha256", s.sha256},
                          {"notlar", s.notlar}}
        .dump(2);
  }
  // What the double serves for the record (signed by the tool) and its image.
  nlohmann::json yayin(const Surum& s, const std::string& ad) {
    const auto dosya = dizin_ / ("surum-" + std::to_string(s.yapi) + ".json");
    // The signature covers the exact text, so the file signed here and the "belge" served below
    // must be identical; both come from `belge`, which gives the same output for the same record.
    destek::yaz(dosya, belge(s));
    auto imza = pelovard::guncelleme::imzala(dosya, dizin_ / "anahtar");
    EXPECT_TRUE(imza);
    return {{"belge", belge(s)}, {"imza", imza.value_or("")}, {"goruntu", (dizin_ / ad).string()}};
  }
  void ayarla(const nlohmann::json& g) {
    pelovard::hesap::http::Istek i;
    i.yontem = "POST";
    i.adres = cift_.adres() + "/_cift/guncelleme";
    i.govde = g.dump();
    // A failed assertion leaves only this function; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(pelovard::hesap::http::gonder(i));
  }
  // The download requests logged so far, in order.
  std::vector<nlohmann::json> indirmeler() {
    // Brings the log up to date before it is read, so callers need not do so themselves.
    cift_.bosalt();
    std::vector<nlohmann::json> v;
    for (const auto& g : cift_.gunluk)
      if (g.value("olay", "") == "istek" && g.value("yol", "") == indirme) v.push_back(g);
    return v;
  }
  // Spells the path out instead of asking `indirme_klasoru`, so it checks the location
  // independently.
  fs::path indirilen(std::uint64_t yapi) {
    return calisma_ / "PeloVard-guncelleme" / ("Pelo Vard " + std::to_string(yapi) + ".tar.gz");
  }

  fs::path dizin_ = destek::gecici_dizin();
  fs::path calisma_;
  destek::GeciciVeri veri_;
  destek::Ortam ortam_;
  destek::HesapCifti cift_;
  // Starts at a value no image size matches, so a counter that was never set shows up.
  pelovard::guncelleme::Ilerleme ilerleme_{12345};
};

}  // namespace guncelleme_test
