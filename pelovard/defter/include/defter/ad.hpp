// Resolving an alias ("ad@firma") to the computer it names, through the account
// service. Anyone who knows an alias may resolve it: the request carries no device
// credentials. The viewer then checks that the host it reaches holds the returned
// key. Blocking (up to the service's 10 s limit); stateless, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "cekirdek/hata.hpp"
#include "cekirdek/kimlik.hpp"

namespace pelovard::defter {

// The alias is trimmed and lower-cased (general Unicode mapping) and travels as one
// path segment, so no alias can reach another route. Errors: the service's message
// or the unreachable text, the JSON reader's text, "beklenmeyen yanıt" for a reply of
// the wrong shape, "takma ad boş" for an alias that is only white space.
cekirdek::Sonuc<std::pair<std::uint32_t, cekirdek::kimlik::AcikAnahtar>> ad_coz(std::string_view takma_ad);

}  // namespace pelovard::defter
