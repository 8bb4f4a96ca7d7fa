#pragma once
// Early return of a failed StoreResult, so that a chain of fallible database
// calls reads as a list of steps. Private to the library's sources.

#include <utility>

#include "zuvo/core/result.hpp"

// Declares `name` from a successful `expr`, or returns its error.
#define ZUVO_STORE_TRY(name, expr)                     \
  auto name = (expr);                                  \
  if (!name) {                                         \
    return ::zuvo::core::err(std::move(name).error()); \
  }

// For results without a value.
#define ZUVO_STORE_CHECK(expr)                                    \
  do {                                                            \
    if (auto check_result_ = (expr); !check_result_) {            \
      return ::zuvo::core::err(std::move(check_result_).error()); \
    }                                                             \
  } while (false)
