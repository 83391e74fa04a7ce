// The connect page: the target box, this computer's card and the running sessions.
#pragma once

#include <vector>

#include "arayuz/durum/eylem.hpp"
#include "arayuz/kit/kit.hpp"
#include "arayuz/kit/tema.hpp"

namespace pelovard::arayuz {
class Arayuz;
}

namespace pelovard::arayuz::baglan {

// Draws into the current window; painters read the state, edit their own fields and
// queue actions in `ey`.
void ciz(Arayuz& a, Kit& kit, const Renkler& r, std::vector<Eylem>& ey);

}  // namespace pelovard::arayuz::baglan
