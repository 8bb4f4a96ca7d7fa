#pragma once
// How a supervised Pi process ended, as told in its last output item.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuvo::pi_adapter {

struct ExitReason {
  // Pi ended by itself, without a shutdown request and without a protocol failure. The code is
  // absent when a signal ended Pi (or its exit could not be waited for); `success` is true only
  // for a normal exit with code 0.
  struct Exited {
    std::optional<std::int32_t> code;
    bool success = false;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  // Pi ended after a shutdown request (or after every sender of commands was gone), without a
  // protocol failure.
  struct Shutdown {
    std::optional<std::int32_t> code;
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };
  // The last protocol-failure diagnostic the supervisor recorded (English text).
  struct ProtocolFailed {
    std::string diagnostic;
    friend bool operator==(const ProtocolFailed&, const ProtocolFailed&) = default;
  };

  using Variant = std::variant<Exited, Shutdown, ProtocolFailed>;
  Variant value;

  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, ExitReason> && std::is_constructible_v<Variant, T&&>)
      ExitReason(T&& v)
      : value(std::forward<T>(v)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const ExitReason&, const ExitReason&) = default;
};

// English text for diagnostics and test messages.
std::string describe(const ExitReason& reason);

}  // namespace zuvo::pi_adapter
