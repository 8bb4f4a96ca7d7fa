/*
 * Converts adapter output into DTOs and writes them as JSON text. to_dto moves each adapter
 * variant into its DTO counterpart. write_json builds the nesting from the inside out: inner
 * content is written first, then spliced in verbatim with raw(), giving {epoch, sequence,
 * output:{type, data}}. Each object's success is decided by its writer's finish(), and an inner
 * failure is passed up unchanged in place of any outer object. Keys appear in the order the writer
 * calls are made.
 */
#include "zuvo/desktop_host/pi/output_records.hpp"

#include <utility>

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using core::JsonWriteError;
using core::OrderedObjectWriter;
using WriteResult = core::Result<std::string, JsonWriteError>;

// Runs fill against a writer over a fresh string; the text is returned only when finish()
// succeeds, otherwise its JsonWriteError is.
template <class Fill>
WriteResult object(Fill fill) {
  std::string out;
  OrderedObjectWriter writer(out);
  fill(writer);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

// A missing exit code is written as an explicit JSON null, so the "code" key is present in both
// cases.
void optional_code(OrderedObjectWriter& writer, const std::optional<std::int32_t>& code) {
  if (code) {
    writer.signed_integer("code", *code);
  } else {
    writer.null("code");
  }
}

WriteResult write_reason(const ExitReasonDto& reason) {
  struct Visit {
    WriteResult operator()(const ExitReasonDto::Exited& r) const {
      return object([&](OrderedObjectWriter& w) {
        w.string("kind", "exited");
        optional_code(w, r.code);
        w.boolean("success", r.success);
      });
    }
    WriteResult operator()(const ExitReasonDto::Shutdown& r) const {
      return object([&](OrderedObjectWriter& w) {
        w.string("kind", "shutdown");
        optional_code(w, r.code);
      });
    }
    WriteResult operator()(const ExitReasonDto::ProtocolFailed& r) const {
      return object([&](OrderedObjectWriter& w) {
        w.string("kind", "protocolFailed").string("diagnostic", r.diagnostic);
      });
    }
  };
  return std::visit(Visit{}, reason.value);
}

// The tag and the content text of one output.
struct Tagged {
  std::string_view tag;
  // Holds either the content JSON or the error from writing it; write_json checks it before
  // building the wrapper.
  WriteResult data;
};

Tagged tagged(const PiOutputDto& output) {
  struct Visit {
    Tagged operator()(const PiOutputDto::Response& o) const {
      return {"response", pi_protocol::write_json(o.envelope)};
    }
    Tagged operator()(const PiOutputDto::Event& o) const {
      return {"event", pi_protocol::write_json(o.envelope)};
    }
    Tagged operator()(const PiOutputDto::UnknownEvent& o) const {
      return {"unknown_event", pi_protocol::write_json(o.envelope)};
    }
    Tagged operator()(const PiOutputDto::ExtensionUiRequest& o) const {
      return {"extension_ui_request", pi_protocol::write_json(o.request)};
    }
    Tagged operator()(const PiOutputDto::ProtocolError& o) const {
      return {"protocol_error", object([&](OrderedObjectWriter& w) {
                w.string("diagnostic", o.diagnostic).boolean("terminal", o.terminal);
              })};
    }
    Tagged operator()(const PiOutputDto::ProcessExited& o) const {
      // The reason is written first, so a failure there is returned under the process_exited tag
      // without building the outer object.
      auto reason = write_reason(o.reason);
      if (!reason.ok()) return {"process_exited", std::move(reason)};
      return {"process_exited", object([&](OrderedObjectWriter& w) {
                w.raw("reason", reason.value());
                // The stderr object reports only whether text was captured and whether it was cut
                // off, never the text itself.
                w.raw("stderr", *object([&](OrderedObjectWriter& s) {
                        s.boolean("available", o.stderr_snapshot.available)
                            .boolean("truncated", o.stderr_snapshot.truncated);
                      }));
              })};
    }
  };
  return std::visit(Visit{}, output.value);
}

// Takes the reason by value so the diagnostic string can be moved out instead of copied.
ExitReasonDto to_dto(pi_adapter::ExitReason reason) {
  struct Visit {
    ExitReasonDto operator()(pi_adapter::ExitReason::Exited& r) const {
      return {ExitReasonDto::Exited{r.code, r.success}};
    }
    ExitReasonDto operator()(pi_adapter::ExitReason::Shutdown& r) const {
      return {ExitReasonDto::Shutdown{r.code}};
    }
    ExitReasonDto operator()(pi_adapter::ExitReason::ProtocolFailed& r) const {
      return {ExitReasonDto::ProtocolFailed{std::move(r.diagnostic)}};
    }
  };
  return std::visit(Visit{}, reason.value);
}

PiOutputDto to_dto(pi_adapter::PiOutput output) {
  using O = pi_adapter::PiOutput;
  struct Visit {
    PiOutputDto operator()(O::Response& o) const {
      return {PiOutputDto::Response{std::move(o.envelope)}};
    }
    PiOutputDto operator()(O::Event& o) const {
      return {PiOutputDto::Event{std::move(o.envelope)}};
    }
    PiOutputDto operator()(O::UnknownEvent& o) const {
      return {PiOutputDto::UnknownEvent{std::move(o.envelope)}};
    }
    PiOutputDto operator()(O::ExtensionUiRequest& o) const {
      // The UI request is taken from the projection's request() rather than moved out of the
      // output.
      return {PiOutputDto::ExtensionUiRequest{o.projection.request()}};
    }
    PiOutputDto operator()(O::ProtocolError& o) const {
      return {PiOutputDto::ProtocolError{std::move(o.diagnostic), o.terminal}};
    }
    PiOutputDto operator()(O::ProcessExited& o) const {
      // Only the presence of stderr text crosses into the DTO: an empty capture gives
      // available=false, and the text itself is dropped here.
      return {PiOutputDto::ProcessExited{
          to_dto(std::move(o.reason)),
          StderrSnapshotDto{!o.stderr_snapshot.text.empty(), o.stderr_snapshot.truncated}}};
    }
  };
  return std::visit(Visit{}, output.value);
}

}  // namespace

// Keeps the epoch and sequence as they are and converts only the payload.
SequencedOutputDto to_dto(pi_adapter::SequencedOutput item) {
  return {std::move(item.epoch), item.sequence, to_dto(std::move(item.output))};
}

WriteResult write_json(const PiOutputDto& output) {
  Tagged t = tagged(output);
  // A failed content write returns before the wrapper is started.
  ZUVO_TRY(const std::string data, std::move(t.data));
  return object([&](OrderedObjectWriter& w) { w.string("type", t.tag).raw("data", data); });
}

WriteResult write_json(const SequencedOutputDto& message) {
  ZUVO_TRY(const std::string output, write_json(message.output));
  return object([&](OrderedObjectWriter& w) {
    w.string("epoch", message.epoch)
        .unsigned_integer("sequence", message.sequence)
        .raw("output", output);
  });
}

WriteResult write_json(const PiStartResponse& response) {
  return object([&](OrderedObjectWriter& w) { w.string("processEpoch", response.process_epoch); });
}

WriteResult write_json(const PiProbeResponse& response) {
  return object([&](OrderedObjectWriter& w) {
    // The executable path is written in its native() form.
    w.string("executable", response.executable.native()).string("version", response.version);
  });
}

WriteResult write_json(const PiStopResponse& response) {
  return object([&](OrderedObjectWriter& w) { w.boolean("stopped", response.stopped); });
}

}  // namespace zuvo::desktop_host::pi
