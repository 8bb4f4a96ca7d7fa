#pragma once
// One output of a Pi process: a line Pi wrote, classified, or the process's end.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "zuvo/pi_adapter/exit_reason.hpp"
#include "zuvo/pi_adapter/stderr_buffer.hpp"
#include "zuvo/pi_protocol/extension_ui_projection.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::pi_adapter {

struct PiOutput {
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
  Variant value;

  template <class T>
  requires(!std::is_same_v<std::decay_t<T>, PiOutput> && std::is_constructible_v<Variant, T&&>)
      PiOutput(T&& v)
      : value(std::forward<T>(v)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

}  // namespace zuvo::pi_adapter
