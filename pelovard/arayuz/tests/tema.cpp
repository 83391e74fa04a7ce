// Theme preference file, palette, system appearance, initials and fonts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <imgui_internal.h>

#include "arayuz/kit/basliksiz.hpp"
#include "arayuz/kit/sistem_gorunumu.hpp"
#include "arayuz/kit/tema.hpp"
#include "destek/surec.hpp"

namespace fs = std::filesystem;
using namespace pelovard::arayuz;

namespace {

class GeciciKlasor {
 public:
  GeciciKlasor() : yol_(destek::gecici_dizin()) {}
  ~GeciciKlasor() { fs::remove_all(yol_); }
  const fs::path& yol() const { return yol_; }
  void yaz(const std::string& ad, const std::string& icerik) const {
    std::ofstream(yol_ / ad, std::ios::binary) << icerik;
  }
  std::string oku(const std::string& ad) const {
    std::ifstream f(yol_ / ad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  fs::path yol_;
};

}  // namespace

TEST(TemaTercihi, DosyaTablosu) {
  struct Durum {
    std::optional<std::string> icerik;  // none: no file
    Tercih beklenen;
  };
  const Durum tablo[] = {
      {"koyu", Tercih::Koyu},
      {"acik", Tercih::Acik},
      {"koyu\n", Tercih::Koyu},
      {"  koyu  ", Tercih::Koyu},
      {"\t\r\nacik\r\n", Tercih::Acik},
      {"\xC2\xA0koyu\xE2\x80\x83", Tercih::Koyu},  // no-break space, em space: Unicode white space
      {"\xE3\x80\x80" "acik", Tercih::Acik},       // ideographic space
      {"\xE2\x80\x8B" "koyu", Tercih::Sistem},     // zero-width space is not white space
      {"Koyu", Tercih::Sistem},
      {"KOYU", Tercih::Sistem},
      {"açık", Tercih::Sistem},
      {"dark", Tercih::Sistem},
      {"sistem", Tercih::Sistem},
      {"ko yu", Tercih::Sistem},
      {"koyu\nacik", Tercih::Sistem},
      {"", Tercih::Sistem},
      {"   \n", Tercih::Sistem},
      {std::string("koyu\0", 5), Tercih::Sistem},
      {"\xFFkoyu", Tercih::Sistem},  // not UTF-8: read as no text
      {std::nullopt, Tercih::Sistem},
  };
  for (const auto& d : tablo) {
    GeciciKlasor k;
    if (d.icerik) k.yaz("tema.txt", *d.icerik);
    EXPECT_EQ(tema::tercih_oku(k.yol()), d.beklenen) << (d.icerik ? *d.icerik : "<yok>");
  }
}

TEST(TemaTercihi, OkunamayanDosyaSistemDir) {
  GeciciKlasor k;
  fs::create_directory(k.yol() / "tema.txt");  // exists but cannot be read as a file
  EXPECT_EQ(tema::tercih_oku(k.yol()), Tercih::Sistem);
  EXPECT_EQ(tema::tercih_oku(k.yol() / "yok"), Tercih::Sistem);
}

TEST(TemaTercihi, YazilanDosyaTamDortBaytVeHemenEtkili) {
  GeciciKlasor k;
  Basliksiz b(Tercih::Sistem);
  b.kit().sistem_koyu(true);
  EXPECT_TRUE(b.kit().koyu());
  tema::tercih_yaz(b.kit(), k.yol(), Tercih::Acik);
  EXPECT_EQ(k.oku("tema.txt"), "acik");
  EXPECT_FALSE(b.kit().koyu());
  EXPECT_EQ(tema::tercih_oku(k.yol()), Tercih::Acik);
  tema::tercih_yaz(b.kit(), k.yol(), Tercih::Koyu);
  EXPECT_EQ(k.oku("tema.txt"), "koyu");
  tema::tercih_yaz(b.kit(), k.yol(), Tercih::Sistem);
  EXPECT_EQ(k.oku("tema.txt"), "sistem");
  EXPECT_TRUE(b.kit().koyu());  // follows the system again
  EXPECT_FALSE(fs::exists(k.yol() / "tema.txt.yeni"));
}

TEST(TemaTercihi, YazilamayanDosyaYokSayilirTercihYineDeGecer) {
  // Tests may run as root, who writes anywhere: a missing folder stands in for a
  // read-only one.
  GeciciKlasor k;
  Basliksiz b(Tercih::Sistem);
  tema::tercih_yaz(b.kit(), k.yol() / "yok" / "alt", Tercih::Koyu);
  EXPECT_EQ(b.kit().tercih, Tercih::Koyu);
  EXPECT_TRUE(b.kit().koyu());
}

TEST(TemaTercihi, BaslangictaOkunurDestekPenceresiOkumaz) {
  GeciciKlasor k;
  k.yaz("tema.txt", "koyu\n");
  Basliksiz b(Tercih::Acik);
  tema::ana_pencere_baslangici(b.kit(), k.yol());
  EXPECT_EQ(b.kit().tercih, Tercih::Koyu);
  tema::destek_baslangici(b.kit());
  EXPECT_EQ(b.kit().tercih, Tercih::Sistem);
  b.kare([](Kit& kit) { EXPECT_EQ(ImGui::GetIO().FontDefault, kit.yazilar().al(Aile::Duz, 13.5f)); });
}

TEST(TemaTercihi, OrnekKipindeOrtamDegiskeni) {
  using O = std::optional<std::string>;
  struct Durum {
    O ornek, tema;
    std::optional<Tercih> beklenen;
  };
  const Durum durumlar[] = {
      {"1", "koyu", Tercih::Koyu},
      {"ayarlar-3", "acik", Tercih::Acik},
      {"", "koyu", Tercih::Koyu},  // set, even empty, is sample mode
      {std::nullopt, "koyu", std::nullopt},  // only sample mode shows another theme
      {"1", "Koyu", std::nullopt},
      {"1", "sistem", std::nullopt},
      {"1", " koyu", std::nullopt},
      {"1", std::nullopt, std::nullopt},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(tema::ornek_tercihi(d.ornek, d.tema), d.beklenen) << d.ornek.value_or("-") << " " << d.tema.value_or("-");
  }
}

TEST(Renkler, IkiSutunVeKoyuBayragi) {
  const Renkler k = Renkler::yap(true), a = Renkler::yap(false);
  EXPECT_TRUE(k.koyu);
  EXPECT_FALSE(a.koyu);
  EXPECT_EQ(k.zemin, (Renk{0x0B, 0x10, 0x20, 255}));
  EXPECT_EQ(a.zemin, (Renk{0xFF, 0xFF, 0xFF, 255}));
  EXPECT_EQ(k.vurgu, (Renk{0x5B, 0x74, 0xFF, 255}));
  EXPECT_EQ(a.vurgu, (Renk{0x2F, 0x54, 0xEB, 255}));
  EXPECT_EQ(k.koyu_kart_yesil, (Renk{0x3D, 0xDC, 0x97, 255}));
  EXPECT_EQ(a.koyu_kart_yesil, (Renk{0x15, 0x80, 0x3D, 255}));
  EXPECT_EQ(a.koyu_kart_soluk, k.koyu_kart_soluk);
  // 23 opaque colours, in field order, and nothing else but the flag.
  static_assert(sizeof(Renkler) == 23 * sizeof(Renk) + sizeof(bool));
  const Renk* ilk = &k.zemin;
  for (int i = 0; i < 23; ++i) EXPECT_EQ(ilk[i].a, 255) << i;
  EXPECT_EQ(ilk[22], k.koyu_kart_yesil);
}

TEST(Renkler, OnCarpimliSolmaVeImGuiBicimi) {
  const Renk v = Renk::opak(0x5B74FF);
  EXPECT_EQ(v.carp(0.6f), (Renk{55, 70, 153, 153}));  // rounded to nearest
  EXPECT_EQ(v.carp(0.35f), (Renk{32, 41, 89, 89}));
  // (25, 30, 38, 38) premultiplied is a light blue at alpha 38 once straightened.
  EXPECT_EQ((Renk{25, 30, 38, 38}).imgui(), IM_COL32(168, 201, 255, 38));
  EXPECT_EQ((Renk{90, 90, 90, 90}).imgui(), IM_COL32(255, 255, 255, 90));
  EXPECT_EQ((Renk{0, 0, 0, 0}).imgui(), 0u);
}

TEST(Gorunum, IkiTemaYuklenirVeKareyeGoreSecilir) {
  Basliksiz b(Tercih::Koyu);
  const Renkler k = Renkler::yap(true), a = Renkler::yap(false);
  b.kare([&](Kit&) {
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), k.zemin.imgui());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), k.yazi.imgui());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_PopupBg]), k.yuzey.imgui());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_FrameBg]), k.kutu_zemin.imgui());
    EXPECT_EQ(s.ItemSpacing.x, 8);
    EXPECT_EQ(s.ItemSpacing.y, 8);
    EXPECT_EQ(s.FramePadding.x, 12);
    EXPECT_EQ(s.FramePadding.y, 6);
    EXPECT_EQ(s.FrameRounding, 7);
  });
  b.kit().tercih = Tercih::Sistem;  // the system reports nothing: light
  b.kare([&](Kit& kit) {
    EXPECT_FALSE(kit.koyu());
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), a.zemin.imgui());
  });
  b.kit().sistem_koyu(true);  // the system turns dark: the very next frame follows
  b.kare([&](Kit&) {
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), k.zemin.imgui());
  });
}

TEST(SistemGorunumu, GsettingsCiktisi) {
  EXPECT_EQ(renk_semasi_coz("'prefer-dark'\n"), true);
  EXPECT_EQ(renk_semasi_coz("'prefer-light'\n"), false);
  EXPECT_EQ(renk_semasi_coz("'default'\n"), false);
  EXPECT_EQ(renk_semasi_coz(""), std::nullopt);
  EXPECT_EQ(renk_semasi_coz("No such key “color-scheme”\n"), std::nullopt);
}

TEST(SistemGorunumu, YardimciProgramSinirli) {
  GeciciKlasor k;
  auto betik = [&](const std::string& ad, const std::string& govde) {
    const fs::path p = k.yol() / ad;
    std::ofstream(p) << "#!/bin/sh\n" << govde << "\n";
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  };
  EXPECT_EQ(sistem_koyu_mu(betik("koyu", "echo \"'prefer-dark'\"")), true);
  EXPECT_EQ(sistem_koyu_mu(betik("acik", "echo \"'default'\"")), false);
  EXPECT_EQ(sistem_koyu_mu(betik("hata", "echo \"'prefer-dark'\"; exit 1")), std::nullopt);
  EXPECT_EQ(sistem_koyu_mu((k.yol() / "yok").string()), std::nullopt);
  // A helper that never answers is cut off at the bound.
  const auto bas = std::chrono::steady_clock::now();
  EXPECT_EQ(sistem_koyu_mu(betik("asili", "exec sleep 30"), std::chrono::milliseconds(300)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(10));
}

// The initials against Python's language-independent str.upper().
TEST(BasHarfler, PythonIleAyni) {
  const std::vector<std::string> adlar = {
      "istanbul ofis merkezi",
      " ışık ",
      "",
      "   \t\n ",
      "Ali",
      "ali veli",
      "çiğdem şahin",
      "ğ ö",
      "ümit İnce",
      "straße nord",        // ß becomes SS
      "ŉoel",               // ŉ becomes ʼN
      "ﬁliz ﬂora",          // ligatures become two letters
      "ǆemal ǉubo",         // title-case digraphs upper-case to DŽ, LJ
      "\xC2\xA0" "ayşe" "\xE3\x80\x80" "fatma",  // no-break and ideographic spaces split
      "ayşe\xE2\x80\x8B" "fatma",          // a zero-width space does not
      "1ci 2nci",
      "élodie ñandú",
      "σοφία αθηνά",
      "ǰ x",
      "a b c d",
  };
  std::string girdi;
  for (const auto& a : adlar) girdi += a + '\0';
  const auto p = destek::calistir(
      {"/usr/bin/python3", "-c",
       "import sys\n"
       "for a in sys.stdin.buffer.read().decode().split('\\0')[:-1]:\n"
       "    print(''.join(w[0].upper() for w in a.split()[:2]).encode().hex())\n"},
      girdi);
  ASSERT_EQ(p.durum, 0) << p.hata;
  std::istringstream satirlar(p.cikti);
  for (const auto& a : adlar) {
    std::string hex;
    std::getline(satirlar, hex);
    std::string beklenen;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      beklenen += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    EXPECT_EQ(tema::bas_harfler(a), beklenen) << a;
  }
  EXPECT_EQ(tema::bas_harfler("istanbul ofis merkezi"), "IO");
  EXPECT_EQ(tema::bas_harfler(" ışık "), "I");
}

// Every character of the interface's texts has a glyph of its own in every family
// (no replacement glyph), at the sizes in use.
TEST(YaziTipleri, ArayuzMetinlerininHerKarakteriVar) {
  const char* metinler[] = {
      "Pelo Vard açılamadı: {}",
      "Destek uygulaması açılamadı: {}",
      "{} · Uzaktan destek",
      "Pelo Vard ile · uçtan uca şifreli",
      "Pencereyi kapatınca bağlantı biter",
      "İzin ver",
      "Bağlantıyı kes",
      "● Bağlı",
      "Kopyalandı ✓",
      "Sil…",
      "“{}” şubesi silinsin mi?",
      "← Girişe dön",
      "Bağlan →",
      "↑ {} karşıya gidiyor · %{}",
      "↓ {} geliyor · %{}",
      "Bağlan ↵",
      "{}  ×",
      "— — —",
      "Tümü ›",
      "⋯",
      "SON BAĞLANTILAR",
      "Özel şube…",
      "Ücretsiz hesap açın",
      "Çevrimiçi",
      "Şube",
      "Geçmiş",
      "ğışİ·✓…›",
      // Names of people and computers in the scripts the fallback face covers.
      "Αλέξης Παπαδόπουλος",
      "Дмитрий Іванов Ґ",
      "Արամ Պետրոսյան",
      "გიორგი",
      "Nguyễn Văn Đức",
      "Łódź Ørsted ß ǅ",
      "€ ₺ ₽ № ™",
  };
  Basliksiz b;
  for (Aile aile : {Aile::Duz, Aile::Kalin, Aile::Mono}) {
    for (float boyut : {12.0f, 13.5f, 18.0f}) b.kit().yazilar().iste(aile, boyut);
  }
  b.kare([](Kit&) {});
  for (Aile aile : {Aile::Duz, Aile::Kalin, Aile::Mono}) {
    for (float boyut : {12.0f, 13.5f, 18.0f}) {
      ImFont* f = b.kit().yazilar().al(aile, boyut);
      ASSERT_NE(f, nullptr);
      EXPECT_FLOAT_EQ(f->FontSize, boyut);
      for (const char* m : metinler) {
        const char* p = m;
        while (*p) {
          unsigned c = 0;
          p += ImTextCharFromUtf8(&c, p, nullptr);
          if (c == '\n') continue;
          EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
              << "U+" << std::hex << c << " in \"" << m << "\" family " << static_cast<int>(aile) << " size " << boyut;
        }
      }
    }
  }
}

// The atlas never frees the built-in font data: after it is cleared and destroyed the
// bytes are still there (under ASan a free of them would abort at once).
TEST(YaziTipleri, GomuluVeriAtlasaAitDegil) {
  const pelovard::gorsel::GomuluYazi g = pelovard::gorsel::gomulu_yazi("geist");
  ASSERT_GT(g.veri.size(), 1000u);
  const std::vector<unsigned char> bas(g.veri.begin(), g.veri.begin() + 64);
  {
    Basliksiz b;
    b.kit().yazilar().iste(Aile::Kalin, 21);
    b.kare([](Kit&) {});
    ImGui::GetIO().Fonts->Clear();
  }
  {
    ImFontAtlas atlas;
    YaziKaydi k(atlas);
    k.iste(Aile::Duz, 13);
    k.kur();
  }
  EXPECT_TRUE(std::equal(bas.begin(), bas.end(), g.veri.begin()));
  for (const char* ad : {"geist", "geist-kalin", "geist-mono", "dejavu", "dejavu-mono"}) {
    const auto y = pelovard::gorsel::gomulu_yazi(ad);
    ASSERT_GT(y.veri.size(), 4u) << ad;
    EXPECT_EQ(y.veri[0], 0) << ad;  // TrueType outlines: 00 01 00 00
    EXPECT_EQ(y.veri[1], 1) << ad;
  }
}

// A size first asked for during a frame is drawn with the nearest one, baked before
// the next frame, and that frame is asked for at once.
TEST(YaziTipleri, YeniBoyutBirSonrakiKareyeHazir) {
  Basliksiz b;
  const auto s1 = b.kare([](Kit& kit) {
    ImFont* f = kit.yazilar().al(Aile::Kalin, 38);
    EXPECT_NE(f->FontSize, 38);
  });
  EXPECT_EQ(s1.yeniden_sonra, 0);
  b.kare([](Kit& kit) { EXPECT_EQ(kit.yazilar().al(Aile::Kalin, 38)->FontSize, 38); });
}

// What the kit hands a frame: dropped files for one frame only, viewport commands
// and named textures; nothing of the layout is ever written to disk.
TEST(Kit, BirakilanDosyalarKomutlarDokular) {
  Basliksiz b;
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  b.birak({"/tmp/a.csv", "/tmp/b c.TXT"});
  std::vector<std::string> gorulen;
  const KareSonucu s = b.kare([&](Kit& kit) {
    gorulen = kit.birakilanlar();
    kit.komut(Kucult{});
    kit.komut(Baslik{"Pelo Vard"});
  });
  EXPECT_EQ(gorulen, (std::vector<std::string>{"/tmp/a.csv", "/tmp/b c.TXT"}));
  ASSERT_EQ(s.komutlar.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Kucult>(s.komutlar[0]));
  EXPECT_EQ(std::get<Baslik>(s.komutlar[1]).metin, "Pelo Vard");
  b.kare([&](Kit& kit) { EXPECT_TRUE(kit.birakilanlar().empty()); });

  const Resim kirmizi{2, 2, std::vector<std::uint8_t>(16, 255)};
  const ImTextureID ilk = b.kit().doku("logo", kirmizi);
  EXPECT_EQ(b.kit().doku("logo"), ilk);
  const ImTextureID ikinci = b.kit().doku("logo", kirmizi);
  EXPECT_NE(ikinci, ilk);
  EXPECT_EQ(b.kit().doku("logo"), ikinci);
  EXPECT_FALSE(b.kit().doku("yok").has_value());
}
