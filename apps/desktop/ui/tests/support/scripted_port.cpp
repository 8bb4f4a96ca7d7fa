/*
 * Records each host call the page makes in calls_ and runs its handlers only when the test asks.
 * invoke_json and start_pi append calls, pending finds a waiting one, and reply, its two wrappers
 * and push_message call the stored handlers. The answered flag lets a call's reply run once, while
 * a pi_start channel can receive any number of messages, before or after its reply.
 */
#include "support/scripted_port.hpp"

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::host {

void ScriptedPort::invoke_json(std::string command, std::string args_json, ReplyHandler on_reply) {
  // Stored with no message handler, so push_message on this index returns false.
  calls_.push_back(Call{std::move(command), std::move(args_json), false, std::move(on_reply), {}});
}

void ScriptedPort::start_pi(std::string args_json, MessageHandler on_message,
                            ReplyHandler on_reply) {
  calls_.push_back(
      Call{"pi_start", std::move(args_json), false, std::move(on_reply), std::move(on_message)});
}

// Scans from the oldest call, so when two calls of one command wait, the earlier index is
// returned.
std::optional<std::size_t> ScriptedPort::pending(std::string_view command) const {
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    if (!calls_[i].answered && calls_[i].command == command) return i;
  }
  return std::nullopt;
}

bool ScriptedPort::reply(std::size_t index, std::optional<std::string> envelope) {
  if (index >= calls_.size() || calls_[index].answered) return false;
  calls_[index].answered = true;
  // Copied out: the handler may make new calls, which grow calls_.
  ReplyHandler handler = calls_[index].on_reply;
  if (handler) handler(std::move(envelope));
  return true;
}

bool ScriptedPort::reply_value(std::size_t index, const std::string& value_json) {
  // value_json is spliced in as raw text without escaping, so it must already be a valid JSON
  // value.
  return reply(index, R"({"ok":true,"value":)" + value_json + "}");
}

bool ScriptedPort::reply_error(std::size_t index, const std::string& message) {
  // Built through nlohmann::json so the message text is escaped inside the envelope.
  nlohmann::json envelope = {{"ok", false}, {"error", {{"message", message}}}};
  return reply(index, envelope.dump());
}

bool ScriptedPort::push_message(std::size_t index, std::string message_json) {
  // answered is not checked, so messages can be pushed both before and after the pi_start reply.
  if (index >= calls_.size() || !calls_[index].on_message) return false;
  // Copied for the same reason as in reply: the handler may grow calls_.
  MessageHandler handler = calls_[index].on_message;
  handler(std::move(message_json));
  return true;
}

}  // namespace zuvo::desktop_ui::host
