// One visitor made of several lambdas, for std::visit over the variants of messages,
// actions and dialogs.
#pragma once

namespace pelovard {

template <class... F>
struct Ziyaret : F... {
  using F::operator()...;
};
// Spelled out for compilers that do not deduce an aggregate's arguments by themselves.
template <class... F>
Ziyaret(F...) -> Ziyaret<F...>;

}  // namespace pelovard
