// The local file picker behind the file panel's upload button. The window system has
// no file dialog of its own here, so a separate dialog program is run as a child
// process (argument list, no shell) and the chosen paths are read from its standard
// output, one per line. The call blocks until the dialog has gone: the window's event
// cycle waits for it, as for any modal dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard::dosya_secici {

// The dialog program's command line: a multiple-choice file-open dialog titled
// `baslik`, printing the chosen paths separated by line feeds.
std::vector<std::string> zenity_komutu(std::string_view baslik);

// Runs `komut` (the first entry is looked up on PATH) with standard input and standard
// error on /dev/null and no other descriptor of this process, and reads its answer.
// Exit status 0: the non-empty lines of its output (none: cancelled). Status 1 (the
// dialog was cancelled or closed): an empty list. A program that cannot be started,
// another status, a signal or an answer over 1 MiB: an error with a text for the user.
cekirdek::Sonuc<std::vector<std::string>> sec(const std::vector<std::string>& komut);

}  // namespace pelovard::dosya_secici
