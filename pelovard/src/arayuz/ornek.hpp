// The kit's demonstration page: every painter, the brand mark and text in all three
// families, on a full-window panel. Used by the window tests and the benchmarks.
#pragma once

#include "arayuz/kit.hpp"
#include "arayuz/pencere.hpp"

namespace pelovard::arayuz {

// Draws the page inside the current window; asks for a frame within 2 s at the
// latest, like the main window does.
void ornek_ciz(Kit& kit);
// The page in a full-window root panel.
void ornek_kok_ciz(Kit& kit);

// The page as a window application, optionally counting frames into `sayac`.
std::unique_ptr<pencere::Uygulama> ornek_uygulama(std::atomic<std::uint64_t>* sayac = nullptr);

}  // namespace pelovard::arayuz
