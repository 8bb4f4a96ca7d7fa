#include "zuvo/desktop_host/command.hpp"

namespace zuvo::desktop_host {

namespace {

std::string quoted_json_string(std::string_view text) {
  std::string out;
  if (core::append_json_string(text, out).ok()) return out;
  // Only reachable with text that is not UTF-8; every text here is built from
  // table names and reader messages, which are.
  return "\"invalid error text\"";
}

std::string_view describe(core::JsonWriteError error) {
  switch (error) {
    case core::JsonWriteError::InvalidUtf8:
      return "a string is not valid UTF-8";
    case core::JsonWriteError::Unrepresentable:
      break;
  }
  return "a value cannot be written as JSON text";
}

}  // namespace

namespace shell_errors {

std::string missing_state(std::string_view command, std::string_view state) {
  return "command " + std::string(command) + ": application state " + std::string(state) +
         " is not registered";
}

std::string missing_argument(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + ": missing argument `" + std::string(key) + "`";
}

std::string invalid_argument(std::string_view command, std::string_view key,
                             std::string_view reason) {
  return "command " + std::string(command) + ": invalid argument `" + std::string(key) +
         "`: " + std::string(reason);
}

std::string unwritable_result(std::string_view command, core::JsonWriteError error) {
  return "command " + std::string(command) +
         ": result cannot be written as JSON: " + std::string(describe(error));
}

}  // namespace shell_errors

HostError internal_failure_error() {
  return HostError::make(HostErrorCode::InternalError, "桌面 Host 发生内部错误，请稍后重试。",
                         true);
}

ReplyOnce::ReplyOnce(std::string_view command, Resolver resolve)
    : command_(command), resolve_(std::move(resolve)) {}

ReplyOnce::ReplyOnce(ReplyOnce&& other) noexcept
    : command_(std::move(other.command_)), resolve_(std::exchange(other.resolve_, std::nullopt)) {}

ReplyOnce::~ReplyOnce() {
  // A task dropped before it ran, or a body that left without answering: the
  // page's call must still settle, or it would wait forever.
  if (resolve_) internal_failure();
}

void ReplyOnce::answer(CommandReply reply) {
  auto resolve = std::exchange(resolve_, std::nullopt);
  if (!resolve || !*resolve) return;
  try {
    (*resolve)(std::move(reply));
  } catch (...) {
    // The resolver belongs to the shell; its failure must not unwind into a
    // task or the main loop, and there is nobody left to tell.
  }
}

void ReplyOnce::shell_error(std::string_view text) {
  answer(CommandReply{false, quoted_json_string(text)});
}

void ReplyOnce::host_error(const HostError& error) {
  auto text = error.to_json_text();
  if (!text.ok()) return shell_error(shell_errors::unwritable_result(command_, text.error()));
  answer(CommandReply{false, std::move(text).value()});
}

void ReplyOnce::internal_failure() { host_error(internal_failure_error()); }

bool dispatch_in(std::span<const Command> table, StateRegistry& states, Invocation invocation) {
  for (const Command& command : table) {
    // Exact bytes: no case folding, no trimming, no prefixes.
    if (command.row().name == invocation.command) {
      command.run(states, std::move(invocation));
      return true;
    }
  }
  return false;
}

}  // namespace zuvo::desktop_host
