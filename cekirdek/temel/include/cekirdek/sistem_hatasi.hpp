// The words a user reads for an error of the system: the common socket, resolver and
// file errors in Turkish, the system's own text for the rest (rare enough that a
// search for it helps more than our guess).
#pragma once

#include <string>
#include <system_error>

#include <boost/system/error_code.hpp>

namespace cekirdek {

// An errno value.
std::string sistem_hatasi(int hata_no);
std::string sistem_hatasi(const std::error_code& ec);
// Also the resolver's own codes (host not found, try again, no data …).
std::string sistem_hatasi(const boost::system::error_code& ec);

}  // namespace cekirdek
