#include "components/workspace/stream_handler.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "components/workspace/stream_admission.hpp"
#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace {

using app::PiRunState;
using app::StreamEntryKind;
using app::StreamGuard;

namespace {

using nlohmann::json;

// Blocking sets the reason and shows the same text in the alert.
void block(PiPageState& state, std::string text) {
  StreamGuard guard = state.guard();
  block_stream(guard, text);
  state.set_guard(std::move(guard));
  state.set_host_error(std::move(text));
}

void show_error(PiPageState& state, std::string_view text) {
  state.set_host_error(std::string(text));
  state.append_entry(StreamEntryKind::error, std::string(text));
}

// The member's string value, or none when it is missing or not a string.
const std::string* string_member(const json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return nullptr;
  return &found->get_ref<const std::string&>();
}

// The "text" strings of the content's text parts, joined without separators.
// Content that is not an array (a plain string included) gives no text.
std::string message_text(const json& message) {
  std::string text;
  const auto content = message.find("content");
  if (content == message.end() || !content->is_array()) return text;
  for (const json& part : *content) {
    const std::string* type = string_member(part, "type");
    if (type == nullptr || *type != "text") continue;
    if (const std::string* part_text = string_member(part, "text")) text += *part_text;
  }
  return text;
}

// A streamed word of the answer. Pi also streams tool-call arguments as
// deltas; those are JSON text, not words of the answer, and are not pasted in.
const std::string* answer_delta(const json& event) {
  const auto update = event.find("assistantMessageEvent");
  if (update == event.end() || !update->is_object()) return nullptr;
  const std::string* type = string_member(*update, "type");
  if (type == nullptr || *type != "text_delta") return nullptr;
  const std::string* delta = string_member(*update, "delta");
  if (delta == nullptr || delta->empty()) return nullptr;
  return delta;
}

enum class MessageMode { whole_text, delta };

void handle_message(PiPageState& state, const json& event, MessageMode mode) {
  const auto message = event.find("message");
  if (message == event.end() || !message->is_object()) return;
  const std::string* role = string_member(*message, "role");
  if (role == nullptr) return;

  if (*role == "user") {
    // The page shows the user's prompt only through Pi's echo, and the echo
    // comes at least twice (start and end): show it once.
    std::string text = message_text(*message);
    if (text.empty()) return;
    if (state.last_entry_kind() == StreamEntryKind::user && state.last_entry_text() == text) return;
    state.append_entry(StreamEntryKind::user, std::move(text));
    return;
  }
  if (*role != "assistant") return;

  const bool last_is_agent = state.last_entry_kind() == StreamEntryKind::agent;
  if (mode == MessageMode::delta) {
    if (const std::string* delta = answer_delta(event)) {
      if (last_is_agent) {
        state.append_to_last_entry(*delta);
      } else {
        state.append_entry(StreamEntryKind::agent, *delta);
      }
      return;
    }
  }
  std::string text = message_text(*message);
  if (text.empty()) return;
  if (last_is_agent) {
    // Pi repeats the whole text in every update, tool-call and thinking
    // deltas included: the same text again must not redraw the answer.
    if (state.last_entry_text() == text) return;
    state.replace_last_entry_text(std::move(text));
  } else {
    state.append_entry(StreamEntryKind::agent, std::move(text));
  }
}

std::string_view tool_name(const json& event) {
  const std::string* name = string_member(event, "toolName");
  return name != nullptr ? std::string_view(*name) : texts::unnamed_tool;
}

void handle_process_exited(PiPageState& state) {
  state.set_run_state(PiRunState::Stopped{});
  state.set_pi_status("notConnected");
  show_error(state, texts::process_exited);
}

}  // namespace

bool output_is_current(const PiRunState& state, std::uint64_t token) {
  return state.carries(token);
}

void handle_output_message(PiPageState& state, std::uint64_t token, std::string_view text) {
  if (!output_is_current(state.run_state(), token)) return;
  auto item = host::decode_sequenced_output(text);
  if (!item) return block(state, std::string(texts::unreadable_event));
  handle_output_item(state, item.value());
}

void handle_output_item(PiPageState& state, const host::SequencedOutputDto& item) {
  using Output = host::PiOutputDto;
  const auto& output = item.output.output;
  StreamGuard guard = state.guard();
  const GuardVerdict verdict = admit_item(guard, item.epoch, item.sequence);
  switch (verdict) {
    case GuardVerdict::drop_stale:
      return;
    case GuardVerdict::drop_blocked:
    case GuardVerdict::block:
      if (verdict == GuardVerdict::block) state.set_guard(guard);
      // The block stops what Pi says, not the news that Pi is gone: the host
      // ends Pi after a protocol error, and without its exit the page would
      // wait for a process that no longer runs, with no way to start another.
      if (std::holds_alternative<Output::ProcessExited>(output))
        return handle_process_exited(state);
      state.set_host_error(*guard.blocked_reason);
      return;
    case GuardVerdict::accept:
      state.set_guard(std::move(guard));
      break;
  }

  if (const auto* event = std::get_if<Output::Event>(&output)) {
    handle_event(state, event->event.members);
  } else if (const auto* unknown = std::get_if<Output::UnknownEvent>(&output)) {
    handle_event(state, unknown->event.members);
  } else if (const auto* error = std::get_if<Output::ProtocolError>(&output)) {
    // The diagnostic is the adapter's English text: not for the user.
    const std::string_view text =
        error->terminal ? texts::protocol_error_terminal : texts::protocol_error;
    block(state, std::string(text));
    state.append_entry(StreamEntryKind::error, std::string(text));
  } else if (std::holds_alternative<Output::ProcessExited>(output)) {
    handle_process_exited(state);
  }
  // Responses repeat what the calls that asked for them return; interface
  // requests are never answered by the page.
}

void handle_event(PiPageState& state, const json& event) {
  const std::string* type = string_member(event, "type");
  if (type == nullptr) return;

  if (*type == "message_start" || *type == "message_end") {
    handle_message(state, event, MessageMode::whole_text);
  } else if (*type == "message_update") {
    handle_message(state, event, MessageMode::delta);
  } else if (*type == "tool_execution_start") {
    state.append_entry(StreamEntryKind::tool, texts::tool_started(tool_name(event)));
  } else if (*type == "tool_execution_end") {
    const auto is_error = event.find("isError");
    // Only the JSON value true counts; the string "true" is not a failure flag.
    const bool failed = is_error != event.end() && is_error->is_boolean() && is_error->get<bool>();
    state.append_entry(StreamEntryKind::tool, texts::tool_ended(failed, tool_name(event)));
  } else if (*type == "agent_settled") {
    PiRunState run = state.run_state();
    if (auto* ready = run.get_if<PiRunState::Ready>()) {
      ready->idle = true;
      ready->abort_requested = false;
      state.set_run_state(std::move(run));
    }
    state.append_entry(StreamEntryKind::notice, std::string(texts::settled_notice));
  } else if (*type == "extension_error") {
    show_error(state, texts::extension_error);
  }
}

}  // namespace zuvo::desktop_ui::workspace
