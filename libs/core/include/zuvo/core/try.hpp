#pragma once
// Early return of a failed Result, so that a chain of fallible steps reads as a list of steps.
//
//   ZUVO_TRY(auto reader, RecordReader::open(value));  // declares `reader` from the value
//   ZUVO_TRY(plan.id, reader.text("id"));              // or assigns the value to a place
//   ZUVO_TRY_VOID(reader.refuse_unknown({"id"}));      // a Result without a value, or one
//                                                      // whose value is not needed
//
// A failure leaves the function with `return err(error)`: the function's own error type need only
// be constructible from the step's. ZUVO_CO_TRY and ZUVO_CO_TRY_VOID do the same in a coroutine
// with co_return, and the step may itself be a co_await. ZUVO_TRY keeps the result in its block
// under a name made from the line, so it stands on a line of its own and never as the body of an
// `if`. Nothing throws, so the page may use them too.

#include <utility>

#include "zuvo/core/result.hpp"

#define ZUVO_TRY(target, expression) \
  ZUVO_TRY_STEP_(return, target, expression, ZUVO_TRY_NAME_(__LINE__))
#define ZUVO_TRY_VOID(expression) ZUVO_TRY_VOID_STEP_(return, expression)
#define ZUVO_CO_TRY(target, expression) \
  ZUVO_TRY_STEP_(co_return, target, expression, ZUVO_TRY_NAME_(__LINE__))
#define ZUVO_CO_TRY_VOID(expression) ZUVO_TRY_VOID_STEP_(co_return, expression)

#define ZUVO_TRY_NAME_(line) ZUVO_TRY_JOIN_(zuvo_try_result_, line)
#define ZUVO_TRY_JOIN_(a, b) a##b
#define ZUVO_TRY_STEP_(leave, target, expression, result)          \
  auto result = (expression);                                      \
  if (!result) leave ::zuvo::core::err(std::move(result).error()); \
  target = std::move(result).value()
#define ZUVO_TRY_VOID_STEP_(leave, expression)                     \
  do {                                                             \
    if (auto zuvo_try_result = (expression); !zuvo_try_result) {   \
      leave ::zuvo::core::err(std::move(zuvo_try_result).error()); \
    }                                                              \
  } while (false)
