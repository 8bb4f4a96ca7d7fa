#pragma once
// How a supervised Pi process ended, as told in its last output item.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zuvo/core/sum_type.hpp"

namespace zuvo::pi_adapter {

struct ExitReasonCases {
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
};

struct ExitReason : core::SumType<ExitReasonCases> {
  using SumType::SumType;
};

// English text for diagnostics and test messages.
std::string describe(const ExitReason& reason);

}  // namespace zuvo::pi_adapter
