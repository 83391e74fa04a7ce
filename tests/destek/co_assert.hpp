// Assertions for GoogleTest bodies that are coroutines: a failure records itself
// and ends the coroutine (`co_return`, or `co_return deger` in the _DONDUR form).
#pragma once

#include <gtest/gtest.h>

#define CO_ASSERT_TRUE_DONDUR(x, ...)   \
  do {                                  \
    if (!(x)) {                         \
      ADD_FAILURE() << "beklenen: " #x; \
      co_return __VA_ARGS__;            \
    }                                   \
  } while (0)

#define CO_ASSERT_TRUE(x) CO_ASSERT_TRUE_DONDUR(x)
#define CO_ASSERT_FALSE(x) CO_ASSERT_TRUE(!(x))
