// Early return of a failed step: a value goes on to the next step, the first failure leaves with
// its error, converted to the caller's error type, and nothing after it runs.

#include "zuvo/core/try.hpp"

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zuvo::core {
namespace {

struct StepError {
  char step;
};
// The caller's own error, made from a step's on the way out.
struct CallerError {
  CallerError(StepError e) : step(e.step) {}
  char step;
};

// Each step notes its name in `trace` and fails when it is the `failing` one.
Result<std::unique_ptr<int>, StepError> pointer_step(std::string& trace, char failing) {
  trace += 'a';
  if (failing == 'a') return err(StepError{'a'});
  return std::make_unique<int>(1);
}
Result<int, StepError> number_step(std::string& trace, char failing) {
  trace += 'b';
  if (failing == 'b') return err(StepError{'b'});
  return 2;
}
Result<void, StepError> check_step(std::string& trace, char failing) {
  trace += 'c';
  if (failing == 'c') return err(StepError{'c'});
  return {};
}

Result<int, CallerError> three_steps(std::string& trace, char failing) {
  ZUVO_TRY(const std::unique_ptr<int> a, pointer_step(trace, failing));
  int b = 0;
  ZUVO_TRY(b, number_step(trace, failing));
  ZUVO_TRY_VOID(check_step(trace, failing));
  return *a * 10 + b;
}

// A coroutine that runs at once and keeps its result, enough to try the co_return forms.
template <class T>
class Eager {
 public:
  struct promise_type {
    std::optional<T> result;
    Eager get_return_object() {
      return Eager(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_value(T value) { result.emplace(std::move(value)); }
    void unhandled_exception() { std::terminate(); }
  };
  Eager(const Eager&) = delete;
  Eager& operator=(const Eager&) = delete;
  ~Eager() { handle_.destroy(); }
  T take() { return std::move(*handle_.promise().result); }

 private:
  explicit Eager(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  std::coroutine_handle<promise_type> handle_;
};

// An awaitable that is ready at once with `result`.
template <class R>
struct Ready {
  R result;
  bool await_ready() const noexcept { return true; }
  void await_suspend(std::coroutine_handle<>) const noexcept {}
  R await_resume() { return std::move(result); }
};
template <class R>
Ready<R> ready(R result) {
  return Ready<R>{std::move(result)};
}

Eager<Result<int, CallerError>> three_steps_in_a_coroutine(std::string& trace, char failing) {
  ZUVO_CO_TRY(const std::unique_ptr<int> a, co_await ready(pointer_step(trace, failing)));
  int b = 0;
  ZUVO_CO_TRY(b, number_step(trace, failing));
  ZUVO_CO_TRY_VOID(co_await ready(check_step(trace, failing)));
  co_return *a * 10 + b;
}

TEST(Try, TheFirstFailureLeavesWithItsErrorAndNothingAfterItRuns) {
  const struct {
    const char* name;
    char failing;
    const char* trace;
    std::optional<int> value;  // none: the failing step's error
  } cases[] = {
      {"every step succeeds", '-', "abc", 12},
      {"a declared value fails", 'a', "a", std::nullopt},
      {"an assigned value fails", 'b', "ab", std::nullopt},
      {"a result without a value fails", 'c', "abc", std::nullopt},
  };
  for (const auto& c : cases) {
    for (const bool coroutine : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (coroutine ? " (coroutine)" : ""));
      std::string trace;
      const Result<int, CallerError> result =
          coroutine ? three_steps_in_a_coroutine(trace, c.failing).take()
                    : three_steps(trace, c.failing);
      EXPECT_EQ(trace, c.trace);
      ASSERT_EQ(result.ok(), c.value.has_value());
      if (c.value) {
        EXPECT_EQ(*result, *c.value);
      } else {
        EXPECT_EQ(result.error().step, c.failing);
      }
    }
  }
}

}  // namespace
}  // namespace zuvo::core
