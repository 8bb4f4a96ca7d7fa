#pragma once
// What the host writes to the page for Pi: the messages of the output channel
// that pi_start opens, and the results of pi_start, pi_probe and pi_stop. The
// member names, tags and member order are the whole contract with the page:
// every record is compact JSON, optional values are written as null and never
// left out. Pi's own records inside keep their wire form.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/sequenced_output.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::desktop_host::pi {

// Whether Pi wrote anything to standard error and whether it was cut; the
// text itself never reaches the page.
struct StderrSnapshotDto {
  bool available = false;
  bool truncated = false;
  friend bool operator==(const StderrSnapshotDto&, const StderrSnapshotDto&) = default;
};

// Written as one object whose first member "kind" names the variant.
struct ExitReasonDto {
  // "exited": Pi ended by itself.
  struct Exited {
    std::optional<std::int32_t> code;
    bool success = false;
    friend bool operator==(const Exited&, const Exited&) = default;
  };
  // "shutdown": Pi ended after the host asked it to.
  struct Shutdown {
    std::optional<std::int32_t> code;
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
  };
  // "protocolFailed": the adapter's English diagnostic.
  struct ProtocolFailed {
    std::string diagnostic;
    friend bool operator==(const ProtocolFailed&, const ProtocolFailed&) = default;
  };

  std::variant<Exited, Shutdown, ProtocolFailed> value;
  friend bool operator==(const ExitReasonDto&, const ExitReasonDto&) = default;
};

// {"type": tag, "data": content}.
struct PiOutputDto {
  struct Response {
    pi_protocol::ResponseEnvelope envelope;
  };
  struct Event {
    pi_protocol::EventEnvelope envelope;
  };
  struct UnknownEvent {
    pi_protocol::EventEnvelope envelope;
  };
  struct ExtensionUiRequest {
    pi_protocol::ExtensionUiRequest request;
  };
  struct ProtocolError {
    std::string diagnostic;
    bool terminal = false;
  };
  struct ProcessExited {
    ExitReasonDto reason;
    StderrSnapshotDto stderr_snapshot;
  };

  std::variant<Response, Event, UnknownEvent, ExtensionUiRequest, ProtocolError, ProcessExited>
      value;

  bool is_process_exited() const { return std::holds_alternative<ProcessExited>(value); }
};

// One message of the Pi output channel.
struct SequencedOutputDto {
  // The process epoch, the same text pi_start answered as "processEpoch".
  std::string epoch;
  // 1 for a process's first item, one more for each next.
  std::uint64_t sequence = 0;
  PiOutputDto output;
};

struct PiStartResponse {
  std::string process_epoch;
};

struct PiProbeResponse {
  std::filesystem::path executable;
  std::string version;
};

// Made only for a stop that succeeded.
struct PiStopResponse {
  bool stopped = true;
};

// The page's record of one item of the adapter's output queue. The typed view
// of an interface request is dropped (the page gets the request as Pi sent it),
// and of standard error only whether text exists and whether it was cut.
SequencedOutputDto to_dto(pi_adapter::SequencedOutput item);

// Compact JSON text of each record. A Pi text or a path that is not valid
// UTF-8 cannot be written; nothing else fails.
core::Result<std::string, core::JsonWriteError> write_json(const SequencedOutputDto& message);
core::Result<std::string, core::JsonWriteError> write_json(const PiOutputDto& output);
core::Result<std::string, core::JsonWriteError> write_json(const PiStartResponse& response);
core::Result<std::string, core::JsonWriteError> write_json(const PiProbeResponse& response);
core::Result<std::string, core::JsonWriteError> write_json(const PiStopResponse& response);

}  // namespace zuvo::desktop_host::pi
