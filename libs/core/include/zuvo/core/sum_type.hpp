#pragma once
// What every sum type shares: a value that is exactly one of a closed set of cases.
//
//   struct ExitReasonCases {
//     struct Exited { std::optional<std::int32_t> code; ... };
//     struct Shutdown { ... };
//     using Variant = std::variant<Exited, Shutdown>;
//   };
//   struct ExitReason : core::SumType<ExitReasonCases> {
//     using SumType::SumType;
//   };
//
// The cases live in a struct of their own so that the sum type inherits their names:
// `ExitReason::Exited` names a case. An ExitReason is made from any one case, implicitly, so
// `err(ExitReason::Shutdown{})` reads as it should; `is<T>()` and `get_if<T>()` ask which case it
// holds; `value` is the std::variant, for std::visit; two values are equal when they hold equal
// cases (asked only of types whose cases compare). A sum type has no default: one that starts in
// a case says which in a constructor of its own, `State() : SumType(Idle{}) {}`.

#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo::core {

template <class T, class Variant>
inline constexpr bool is_case_of = false;
template <class T, class... Cases>
inline constexpr bool is_case_of<T, std::variant<Cases...>> = (std::is_same_v<T, Cases> || ...);

// A case of the variant, or a reference to one.
template <class T, class Variant>
concept CaseOf = is_case_of<std::remove_cvref_t<T>, Variant>;

template <class Cases>
struct SumType : Cases {
  typename Cases::Variant value;

  template <CaseOf<typename Cases::Variant> T>
  SumType(T&& one_case) : value(std::forward<T>(one_case)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const SumType& a, const SumType& b) { return a.value == b.value; }
};

}  // namespace zuvo::core
