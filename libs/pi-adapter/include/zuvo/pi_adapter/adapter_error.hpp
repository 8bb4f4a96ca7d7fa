#pragma once
// The one error type of every fallible adapter operation. Variants carry no
// user-visible text: the host picks the sentence for each variant.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "zuvo/core/sum_type.hpp"
#include "zuvo/pi_adapter/request_error.hpp"

namespace zuvo::pi_adapter {

struct AdapterErrorCases {
  // The launch configuration or a directory was refused; English text.
  struct InvalidConfig {
    std::string message;
    friend bool operator==(const InvalidConfig&, const InvalidConfig&) = default;
  };
  // No search path, or no usable candidate on it.
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // The canonical path is not a regular file with an execute bit.
  struct NotExecutable {
    std::filesystem::path path;
    friend bool operator==(const NotExecutable&, const NotExecutable&) = default;
  };
  // A path could not be canonicalised or its metadata could not be read.
  struct Io {
    std::filesystem::path path;
    std::error_code error;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // A child could not be started, or waiting for the probe's child failed.
  struct Spawn {
    std::error_code error;
    friend bool operator==(const Spawn&, const Spawn&) = default;
  };
  // A piped stream of the started child is missing: "stdin", "stdout" or "stderr".
  struct MissingPipe {
    std::string stream;
    friend bool operator==(const MissingPipe&, const MissingPipe&) = default;
  };
  // A command could not be written as JSON; the writer's message.
  struct Encode {
    std::string message;
    friend bool operator==(const Encode&, const Encode&) = default;
  };
  // The process is closed.
  struct Closed {
    friend bool operator==(const Closed&, const Closed&) = default;
  };
  // A request failed while waiting for Pi.
  struct Request {
    RequestError error;
    friend bool operator==(const Request&, const Request&) = default;
  };
  // The version probe's time limit passed.
  struct ProbeTimedOut {
    friend bool operator==(const ProbeTimedOut&, const ProbeTimedOut&) = default;
  };
  // The version probe's child did not exit normally with code 0. The code is
  // absent when a signal ended it; the text is its redacted standard error.
  struct ProbeFailed {
    std::optional<std::int32_t> code;
    std::string stderr_text;
    friend bool operator==(const ProbeFailed&, const ProbeFailed&) = default;
  };
  // The version probe printed nothing but white space.
  struct EmptyVersion {
    friend bool operator==(const EmptyVersion&, const EmptyVersion&) = default;
  };
  // The supervisor task ended abnormally or was cancelled; its failure text.
  struct Join {
    std::string message;
    friend bool operator==(const Join&, const Join&) = default;
  };

  using Variant =
      std::variant<InvalidConfig, NotFound, NotExecutable, Io, Spawn, MissingPipe, Encode, Closed,
                   Request, ProbeTimedOut, ProbeFailed, EmptyVersion, Join>;
};

struct AdapterError : core::SumType<AdapterErrorCases> {
  using SumType::SumType;
};

// English text for diagnostics and test messages; never shown to the user as is.
std::string describe(const AdapterError& error);

}  // namespace zuvo::pi_adapter
