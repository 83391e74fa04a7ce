// The viewer child processes and the system's launchers, the parent's side.
//
// Every outgoing connection runs in a child of this executable (`baglan HEDEF
// --sifre-stdin`) with its three standard streams piped. The password goes once on
// standard input, never on the command line; with the device identity given, the child
// also gets `--kimlik-stdin` and the identity's seed on the line after the password
// (in hexadecimal), so that it does not ask the key store again. The process's watcher
// (`sistem::SurecBekcisi`) reads both pipes on its one thread: standard error keeps
// the last reason ("Hata: …", "Bağlantı bitti: …"), standard output's marker lines
// become messages, and once both have ended and the child was collected the one
// `Mesaj::OturumBitti` goes. The window keeps no handle: a child outlives its window.
//
// A line is split on "\n" only (a trailing "\r" is dropped), so no byte a peer puts
// into a name can start a marker line of its own. Text that is not UTF-8 (or a line
// longer than `satir_siniri`) ends the reading of that stream; the rest is drained
// unread so that the child never blocks on a full pipe and its end is still reported.
//
// RDP and SSH entries go to the desktop: `xdg-open` with an "rdp://" link, and
// `x-terminal-emulator -e ssh -p PORT -- HEDEF`, always as argument vectors. Nothing
// of an entry can become an option or a shell word: the link's values are
// percent-encoded, the SSH target is allow-listed and follows "--".
//
// Functions here are called on the GUI thread; they never wait for a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arayuz/durum/mesaj.hpp"
#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard::arayuz::eylem {

inline constexpr std::size_t okuma_tamponu = 8192;
// Marker and reason lines are short; a longer one is not ours.
inline constexpr std::size_t satir_siniri = 64 * 1024;
inline constexpr std::uint16_t rdp_varsayilan_portu = 3389;
inline constexpr std::uint16_t ssh_varsayilan_portu = 22;
inline constexpr std::string_view adres_gecersiz_metni = "Adres geçersiz";

// Starts the viewer child of session `id` from the running executable. The error is
// the system's text (the window puts "Görüntüleyici açılamadı: " before it), or
// "Adres geçersiz" for a target that would read as an option.
// `ek` goes after the fixed arguments: the window's own rendezvous choice
// (`cocuk_bayraklari`), so that a number typed there is looked for where the window's
// host registered.
cekirdek::Sonuc<void> pelo_vard(std::uint64_t id, const std::string& hedef, const std::string& sifre, Postaci p,
                                const cekirdek::kimlik::Kimlik* kimlik = nullptr,
                                const std::vector<std::string>& ek = {});
// The same with another program in the executable's place (a test's fake child).
cekirdek::Sonuc<void> cocuk_baslat(const std::filesystem::path& program, std::uint64_t id, const std::string& hedef,
                                   const std::string& sifre, Postaci p,
                                   const cekirdek::kimlik::Kimlik* kimlik = nullptr,
                                   const std::vector<std::string>& ek = {});
// The window's flags its viewer children get: "--sunucu-yok", or "--sunucu" and its
// address, as the window's own command line gave them (the first counts, as for the
// window); nothing when it gave neither (the children read `PELOVARD_SUNUCU` as it does).
std::vector<std::string> cocuk_bayraklari(const std::vector<std::string>& args);
// Asks the viewer child of session `id` to bring its window to the front (SIGUSR1,
// through a descriptor of that very process); false while it has not reported its
// session, and once it has ended.
bool one_getir(std::uint64_t id);

// The message a standard-output line of session `id` means: "@kalici" exactly, or
// "@baglandi NUMARA AD" (a number that does not read gives 0; no space after the
// number: nothing). The name has its control characters replaced.
std::optional<Mesaj> cikti_satiri(std::uint64_t id, std::string_view satir);
// The reason a standard-error line carries: the rest after "Hata: " or after
// "Bağlantı bitti: ".
std::optional<std::string> neden_satiri(std::string_view satir);
// A session's end as the window says it: "{kim}: {metin}", or the text alone when it
// names the target already (the address, or the number as typed or in its groups).
std::string oturum_sonu_metni(std::string_view kim, std::string_view hedef, std::string_view metin);

// The "rdp://" link of an entry: "full address" (with ":PORT" unless the port is
// absent or 3389) and, with a non-empty user, "username"; both percent-encoded.
std::string rdp_baglantisi(std::string_view adres, std::optional<std::uint16_t> port,
                           const std::optional<std::string>& kullanici);
// The terminal's argument vector for an entry, or "Adres geçersiz".
cekirdek::Sonuc<std::vector<std::string>> ssh_argumanlari(std::string_view adres, std::optional<std::uint16_t> port,
                                                          const std::optional<std::string>& kullanici);

// Start the desktop's tool without waiting for it. Errors are the user texts
// "Uzak Masaüstü açılamadı: {}", "SSH açılamadı: {}" and "Adres geçersiz".
cekirdek::Sonuc<void> rdp(std::string_view adres, std::optional<std::uint16_t> port,
                          const std::optional<std::string>& kullanici);
cekirdek::Sonuc<void> ssh(std::string_view adres, std::optional<std::uint16_t> port,
                          const std::optional<std::string>& kullanici);

}  // namespace pelovard::arayuz::eylem
