/*
 * Holds either a success value or an error, with accessors that assert which side is present, so
 * callers test ok() or the bool conversion before reading. A failure is made by wrapping an error
 * with err(), and Result accepts any Err<G> whose G can construct E. The variant keeps the value
 * at index 0 and the error at index 1. The void specialization keeps only an optional error, and
 * an empty optional means success.
 */
#pragma once
// Failures as values. A small stand-in for std::expected, which the front end's
// standard library (Emscripten's libc++) does not have.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo::core {

template <class E>
struct Err {
  E error;
};

template <class E>
Err<std::decay_t<E>> err(E&& e) {
  // Decaying means a reference or array argument stores a plain value, e.g. err(x) with x an int&
  // yields Err<int>.
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

// Holds either a value or an error. Index-based storage so that T and E may be
// the same type.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Lets Err<const char*> convert into a Result whose E is std::string.
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    // Without asserts, std::get on the wrong index throws std::bad_variant_access.
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    // The fallback is converted to T only on failure; on success the stored value is copied.
    return ok() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-constructed Result<void, E> is a success.
  Result() = default;
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : error_(std::move(e.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & {
    assert(!ok());
    return *error_;
  }
  const E& error() const& {
    assert(!ok());
    return *error_;
  }
  E&& error() && {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
};

}  // namespace zuvo::core
