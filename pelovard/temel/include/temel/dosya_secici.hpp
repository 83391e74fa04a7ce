// The local file picker behind the file panel's upload button. The window system has
// no file dialog of its own here, so a separate dialog program is run as a child
// process (argument list, no shell) and the chosen paths are read from its standard
// output, one per line. `ArkaSecici` waits for the dialog on a thread of its own, so
// that the window's event cycle goes on while the dialog is open.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cekirdek/hata.hpp"

namespace pelovard::dosya_secici {

// The dialog program's command line: a multiple-choice file-open dialog titled
// `baslik`, printing the chosen paths separated by line feeds; with `klasor`, a dialog
// that chooses folders (the file dialog opens a folder rather than choosing it).
std::vector<std::string> zenity_komutu(std::string_view baslik, bool klasor = false);

// Runs `komut` (the first entry is looked up on PATH) with standard input and standard
// error on /dev/null and no other descriptor of this process, and reads its answer.
// Exit status 0: the non-empty lines of its output (none: cancelled). Status 1 (the
// dialog was cancelled or closed): an empty list. A program that cannot be started,
// another status, a signal or an answer over 1 MiB: an error with a text for the user.
// Blocks until the program has ended.
cekirdek::Sonuc<std::vector<std::string>> sec(const std::vector<std::string>& komut);

// One dialog at a time, waited for on its own thread. The answer, as `sec` gives it,
// goes to the callback on that thread. Dropping the picker closes a dialog still open
// (its answer is then an error) and waits for the thread.
class ArkaSecici {
 public:
  using Yanit = std::function<void(cekirdek::Sonuc<std::vector<std::string>>)>;

  explicit ArkaSecici(std::vector<std::string> komut) : komut_(std::move(komut)) {}
  ArkaSecici(const ArkaSecici&) = delete;
  ArkaSecici& operator=(const ArkaSecici&) = delete;
  ~ArkaSecici();

  // Opens the dialog and returns at once; false, and no answer, while one is open.
  bool ac(Yanit yanit);
  // The same with another dialog command for this one opening.
  bool ac(Yanit yanit, std::vector<std::string> komut);

 private:
  std::vector<std::string> komut_;
  std::mutex m_;
  bool acik_ = false;
  pid_t pid_ = -1;           // the open dialog; signalled only before it is reaped
  bool toplaniyor_ = false;  // its output has ended and it is being reaped
  std::thread is_;
};

}  // namespace pelovard::dosya_secici
