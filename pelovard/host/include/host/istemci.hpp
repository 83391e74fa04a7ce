// Connecting a window to a background host service that serves this computer.
#pragma once

#include <filesystem>
#include <optional>

#include "cekirdek/asenkron.hpp"
#include "host/host.hpp"

namespace pelovard::host::boru {

// Where the service listens: "pelovard-hizmet.sock" in the per-user runtime folder.
std::optional<std::filesystem::path> hizmet_soketi();

// Connects to the service at `soket` (default: `hizmet_soketi`): nothing when no service
// listens there, the listener is another user, or its greeting does not arrive within
// a second or is malformed; then both given senders are dropped. Otherwise the host
// record the service serves, with `uzak` set: its cells follow the service's status, its
// host events go to `olaylar`, its approval prompts to `istemler` when given. The link
// runs on `ortam` until the service goes (then `Uzak::bagli` turns false and the event
// queue is closed) or the runtime stops.
std::optional<host::HostBilgisi> istemci(cekirdek::asenkron::Calisma& ortam,
                                         cekirdek::asenkron::Gonderici<cekirdek::oturum::HostOlayi> olaylar,
                                         std::optional<cekirdek::asenkron::Gonderici<Istem>> istemler,
                                         std::optional<std::filesystem::path> soket = std::nullopt);

}  // namespace pelovard::host::boru
