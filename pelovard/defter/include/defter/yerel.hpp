// What this computer remembers between runs: the keys that open the company book
// ("defter-anahtarlari.bin", one company at a time) and connection passwords saved
// for targets outside it ("kayitli-sifreler.bin"). Both are secret files: protected
// under the data key, written atomically with mode 0600. An unreadable file reads as
// empty, so the user is simply asked again.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "cekirdek/hata.hpp"
#include "defter/defter.hpp"
#include "defter/kasa.hpp"

namespace pelovard::defter {

// The stored keys of `firma_id`; the empty record for anything else.
Anahtarlar anahtarlar_oku(std::string_view firma_id);
// Sets the record's company and writes it; failures are silent.
void anahtarlar_yaz(std::string_view firma_id, Anahtarlar& kayit);
void anahtarlari_unut();
// A stored key's Base64 text when it is exactly 32 bytes.
std::optional<kasa::Anahtar> b64_anahtar(std::string_view metin);

// The key a target's password is saved under: the nine digits of a computer number,
// else the trimmed, generally lower-cased text.
std::string yerel_anahtar(std::string_view hedef);
std::map<std::string, std::string> yerel_sifreler();
std::optional<std::string> yerel_sifre(std::string_view hedef);
// Saves (or, with nothing, removes) the target's password; the whole file is rewritten.
cekirdek::Sonuc<void> yerel_sifre_yaz(std::string_view hedef, const std::optional<std::string>& sifre);
void yerel_sifreleri_sil();

}  // namespace pelovard::defter
