#pragma once
// What a request waiting for Pi's response receives when no response comes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zuvo/core/sum_type.hpp"

namespace zuvo::pi_adapter {

struct RequestErrorCases {
  // Pi ended without a protocol failure (also after a shutdown). The code is
  // absent when a signal ended Pi.
  struct Exited {
    std::optional<std::int32_t> code;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  // Pi ended after a protocol failure; carries the supervisor's English diagnostic.
  struct Protocol {
    std::string diagnostic;
    friend bool operator==(const Protocol&, const Protocol&) = default;
  };
  // The request's line could not be written to Pi's standard input.
  struct WriteFailed {
    friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
  };
  // The response channel was dropped without an answer.
  struct Dropped {
    friend bool operator==(const Dropped&, const Dropped&) = default;
  };

  using Variant = std::variant<Exited, Protocol, WriteFailed, Dropped>;
};

struct RequestError : core::SumType<RequestErrorCases> {
  using SumType::SumType;
};

// English text for diagnostics; never shown to the user as is.
std::string describe(const RequestError& error);

}  // namespace zuvo::pi_adapter
