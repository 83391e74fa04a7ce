// The X11 CLIPBOARD selection, owned by one thread for the whole process.
//
// The owner has a connection and a hidden window of its own. Its thread answers other
// clients' requests (TARGETS, TIMESTAMP and every offered target, INCR for data larger
// than one request) and carries out the reads and writes that other threads hand it;
// those calls block the caller until the thread has an answer. A read that the
// selection's owner does not answer within a second (or whose pieces stop coming, or
// trickle on past five seconds) gives nothing, and that owner is not asked again
// until the selection changes hands, so a stuck client costs one time-out. No display, or a server that went away, means no clipboard: every call
// then gives nothing, and the process goes on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cekirdek/ikili.hpp"

namespace platform::x11 {

// What a write offers: target names with their data.
using SecimVerisi = std::vector<std::pair<std::string, cekirdek::Baytlar>>;

class SecimSahibi {
 public:
  // The process-wide owner on DISPLAY; null when no display opens. Once its server has
  // gone, a later call opens a new one.
  static std::shared_ptr<SecimSahibi> ortak();
  // An owner of its own on DISPLAY (tests); null when no display opens.
  static std::shared_ptr<SecimSahibi> yeni();

  ~SecimSahibi();
  SecimSahibi(const SecimSahibi&) = delete;
  SecimSahibi& operator=(const SecimSahibi&) = delete;

  // The targets the clipboard offers now; nothing when it has no owner or no answer came.
  std::optional<std::vector<std::string>> hedefler();
  // The data of one target; nothing when refused, unanswered or without an owner.
  std::optional<cekirdek::Baytlar> oku(const std::string& hedef);
  // Takes the clipboard with these targets; false when it could not.
  bool yaz(SecimVerisi veri);
  // False once the server has gone.
  bool canli() const;

  struct Ic;
  explicit SecimSahibi(std::unique_ptr<Ic> ic);

 private:
  std::unique_ptr<Ic> ic_;
};

}  // namespace platform::x11
