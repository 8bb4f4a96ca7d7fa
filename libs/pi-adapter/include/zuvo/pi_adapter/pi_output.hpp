#pragma once
// One output of a Pi process: a line Pi wrote, classified, or the process's end.

#include <string>
#include <variant>

#include "zuvo/core/sum_type.hpp"
#include "zuvo/pi_adapter/exit_reason.hpp"
#include "zuvo/pi_adapter/stderr_buffer.hpp"
#include "zuvo/pi_protocol/extension_ui_projection.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::pi_adapter {

struct PiOutputCases {
  // Pi's answer to a command; forwarded whether or not a request waited for it.
  struct Response {
    pi_protocol::ResponseEnvelope envelope;
  };
  // An event of a known kind.
  struct Event {
    pi_protocol::EventEnvelope envelope;
  };
  // An event whose kind is Unknown.
  struct UnknownEvent {
    pi_protocol::EventEnvelope envelope;
  };
  // An interface request of one of Pi's extensions, in its typed view.
  struct ExtensionUiRequest {
    pi_protocol::ExtensionUiProjection projection;
  };
  // A line that could not be read; `terminal` when the reader stops after it.
  struct ProtocolError {
    std::string diagnostic;
    bool terminal = false;
  };
  // The process ended; always the last item of a process that ends under supervision.
  // (Named so because `stderr` is a macro of the C library.)
  struct ProcessExited {
    ExitReason reason;
    StderrSnapshot stderr_snapshot;
  };

  using Variant =
      std::variant<Response, Event, UnknownEvent, ExtensionUiRequest, ProtocolError, ProcessExited>;
};

struct PiOutput : core::SumType<PiOutputCases> {
  using SumType::SumType;
};

}  // namespace zuvo::pi_adapter
