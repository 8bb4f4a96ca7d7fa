#pragma once
// Waiting on several sources at once without losing anything.
//
// A source is anything with
//   using Output = ...;
//   std::optional<Output> poll();                       // takes a ready value, never waits
//   Subscription subscribe(std::shared_ptr<Waker>);      // wakes the waker when poll may succeed
// Each pass polls the enabled sources in an order that starts at a random source and returns the
// first value taken; when none is ready it subscribes to them all and polls once more before it
// waits. Only one source is ever polled successfully
// per call, and polling is synchronous, so a value is either returned or left in its source:
// unlike racing awaitables with operator||, nothing is taken and then dropped.
//
// Pass sources made by functions or constructors (rx.source(), deadline_source(t), a Task),
// never an aggregate written as Source{...} inside the co_await expression: g++ 12 destroys such
// brace-initialised temporaries of a co_await expression twice.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "zuvo/runtime/waker.hpp"

namespace zuvo::runtime {

template <class S>
concept SelectSource = requires(S s, std::shared_ptr<Waker> w) {
  typename S::Output;
  { s.poll() } -> std::same_as<std::optional<typename S::Output>>;
  { s.subscribe(w) } -> std::same_as<Subscription>;
};

// A source with the condition under which it takes part in this select.
template <SelectSource S>
struct Branch {
  bool enabled;
  S source;
};

template <SelectSource S>
Branch<S> branch(bool enabled, S source) {
  return Branch<S>{enabled, std::move(source)};
}

template <SelectSource S>
Branch<S> branch(S source) {
  return Branch<S>{true, std::move(source)};
}

namespace detail {
std::size_t random_start(std::size_t n);
}

// Waits until one enabled branch yields and returns its value, at the branch's index in the
// variant (use index() and std::get<I>). At least one branch must be enabled; with none, the
// call only ends when its task is cancelled.
template <SelectSource... S>
boost::asio::awaitable<std::variant<typename S::Output...>> select(Branch<S>... branches) {
  using Out = std::variant<typename S::Output...>;
  constexpr std::size_t n = sizeof...(S);
  std::tuple<Branch<S>...> bs{std::move(branches)...};
  // One sweep over the enabled sources from a random start; the first value taken ends it.
  auto sweep = [&bs]() {
    std::optional<Out> got;
    const std::size_t start = detail::random_start(n);
    for (std::size_t k = 0; k < n && !got; ++k) {
      const std::size_t at = (start + k) % n;
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        (((I == at && std::get<I>(bs).enabled)
              ? [&] {
                  if (auto v = std::get<I>(bs).source.poll()) {
                    got.emplace(std::in_place_index<I>, std::move(*v));
                  }
                }()
              : void()),
         ...);
      }
      (std::make_index_sequence<n>{});
    }
    return got;
  };
  // A source that is ready already needs no subscriptions: under load that is the usual case.
  if (auto got = sweep()) co_return std::move(*got);
  for (;;) {
    auto waker = Waker::create();
    std::array<Subscription, n> subs;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((std::get<I>(bs).enabled ? void(subs[I] = std::get<I>(bs).source.subscribe(waker)) : void()),
       ...);
    }
    (std::make_index_sequence<n>{});
    // Swept again after subscribing, so a value that came in between is not slept through.
    if (auto got = sweep()) co_return std::move(*got);
    co_await waker->wait();
  }
}

}  // namespace zuvo::runtime
