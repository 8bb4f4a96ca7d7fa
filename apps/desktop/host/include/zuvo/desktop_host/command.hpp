#pragma once
// How one named command is taken apart and answered: its state from the
// registry, its "request" read by the record's strict reader, its "channel"
// opened, then the body run on the calling thread or as a detached task, and
// exactly one reply. The command table is built from these pieces; tests build
// small tables of their own to exercise the rules without the real bodies.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/state_registry.hpp"

namespace zuvo::desktop_host {

enum class CommandMode : std::uint8_t {
  MainThread,  // runs to its end on the thread that dispatched it
  Task,        // runs as a detached task on the task runtime
};

// Marks a command that takes no application state.
struct NoState {};
// Marks a command that reads no "request" argument.
struct NoRequest {};

// The name by which a state type is named in the table and in the state error.
// Each application-state type declares `static constexpr std::string_view
// kStateName`.
template <class State>
constexpr std::string_view state_name() {
  if constexpr (std::is_same_v<State, NoState>) {
    return {};
  } else {
    return State::kStateName;
  }
}

// The static facts of one row of a command table.
struct CommandRow {
  std::string_view name;
  CommandMode mode = CommandMode::Task;
  // Type and name of the application state the command takes; none when empty.
  std::optional<std::type_index> state;
  std::string_view state_name;
  bool takes_request = false;
  bool takes_channel = false;
};

// What a body receives: everything the dispatcher extracted before it ran.
template <class State, class Request>
struct CommandInput {
  std::shared_ptr<State> state;  // null for NoState
  Request request;
  std::shared_ptr<ChannelSink> channel;  // null unless the command takes "channel"
};

// What a body answers: its result record, or the HostError shown to the user.
// The dispatcher writes the record with `write_json(const Reply&)`, found by
// argument-dependent lookup or in zuvo::core for nlohmann values.
template <class Reply>
using CommandResult = core::Result<Reply, HostError>;

template <class Request>
using RequestReader = core::Result<Request, core::RecordError> (*)(const nlohmann::json&);

// The plain-text errors that come before a body runs or after it answered.
// They are written as JSON strings: the page shows its own fallback for them.
namespace shell_errors {
std::string missing_state(std::string_view command, std::string_view state);
std::string missing_argument(std::string_view command, std::string_view key);
std::string invalid_argument(std::string_view command, std::string_view key,
                             std::string_view reason);
std::string unwritable_result(std::string_view command, core::JsonWriteError error);
}  // namespace shell_errors

// Holds the resolver of one call and makes sure it is called exactly once:
// with the first answer given, or, if the holder is destroyed unanswered (a
// body that threw, a task dropped before it ran), with the internal error.
// Move-only; used by one thread at a time.
class ReplyOnce {
 public:
  ReplyOnce(std::string_view command, Resolver resolve);
  // The moved-from holder no longer answers.
  ReplyOnce(ReplyOnce&& other) noexcept;
  ReplyOnce& operator=(ReplyOnce&&) = delete;
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce();

  void answer(CommandReply reply);
  void shell_error(std::string_view text);
  void host_error(const HostError& error);
  // Answers with a HostError that says the host failed internally.
  void internal_failure();

  template <class Reply>
  void result(const CommandResult<Reply>& result) {
    if (!result.ok()) return host_error(result.error());
    using core::write_json;
    auto text = write_json(result.value());
    if (!text.ok()) return shell_error(shell_errors::unwritable_result(command_, text.error()));
    answer(CommandReply{true, std::move(text).value()});
  }

 private:
  std::string command_;
  std::optional<Resolver> resolve_;
};

// The HostError answered when a body threw or its task ended without an answer.
HostError internal_failure_error();

// One row of a command table.
class Command {
 public:
  using Handler = std::function<void(const CommandRow&, StateRegistry&, Invocation)>;

  Command(CommandRow row, Handler handler) : row_(row), handler_(std::move(handler)) {}

  const CommandRow& row() const { return row_; }
  void run(StateRegistry& states, Invocation invocation) const {
    handler_(row_, states, std::move(invocation));
  }

 private:
  CommandRow row_;
  Handler handler_;
};

// Runs `invocation` with the row of `table` whose name equals the command name
// byte for byte. False, without calling the resolver, when no row matches.
bool dispatch_in(std::span<const Command> table, StateRegistry& states, Invocation invocation);

namespace detail {

// Starts `task` on the process-wide task runtime and forgets it.
void spawn_command_task(boost::asio::awaitable<void> task);

template <class T>
struct AwaitableTraits : std::false_type {};
template <class T>
struct AwaitableTraits<boost::asio::awaitable<T>> : std::true_type {
  using value_type = T;
};

// Takes the state, the request and the channel out of `invocation`, answering
// the matching shell error through `reply` on the first failure.
template <class State, class Request>
std::optional<CommandInput<State, Request>> extract_input(const CommandRow& row,
                                                          RequestReader<Request> read_request,
                                                          StateRegistry& states,
                                                          Invocation& invocation,
                                                          ReplyOnce& reply) {
  CommandInput<State, Request> input{};
  if constexpr (!std::is_same_v<State, NoState>) {
    input.state = states.try_get<State>();
    if (input.state == nullptr) {
      reply.shell_error(shell_errors::missing_state(row.name, row.state_name));
      return std::nullopt;
    }
  }
  const nlohmann::json& args = invocation.arguments;
  auto find = [&](std::string_view key) -> const nlohmann::json* {
    if (!args.is_object()) return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
  };
  if constexpr (!std::is_same_v<Request, NoRequest>) {
    const nlohmann::json* value = find("request");
    if (value == nullptr) {
      reply.shell_error(shell_errors::missing_argument(row.name, "request"));
      return std::nullopt;
    }
    auto request = read_request(*value);
    if (!request.ok()) {
      reply.shell_error(
          shell_errors::invalid_argument(row.name, "request", request.error().message));
      return std::nullopt;
    }
    input.request = std::move(request).value();
  }
  if (row.takes_channel) {
    const nlohmann::json* value = find("channel");
    if (value == nullptr) {
      reply.shell_error(shell_errors::missing_argument(row.name, "channel"));
      return std::nullopt;
    }
    try {
      if (invocation.open_channel) input.channel = invocation.open_channel(*value);
    } catch (...) {
      // The shell's own lookup failed: the value is as good as no channel.
      input.channel = nullptr;
    }
    if (input.channel == nullptr) {
      reply.shell_error(shell_errors::invalid_argument(row.name, "channel", "not a channel"));
      return std::nullopt;
    }
  }
  return input;
}

template <class Body, class Input>
boost::asio::awaitable<void> run_task_body(Body body, Input input, ReplyOnce reply) {
  try {
    auto result = co_await body(std::move(input));
    reply.result(result);
  } catch (...) {
    reply.internal_failure();
  }
}

}  // namespace detail

// How a command reads its arguments.
template <class Request = NoRequest>
struct CommandArguments {
  // The strict reader of the "request" record; required unless Request is NoRequest.
  RequestReader<Request> read_request = nullptr;
  bool takes_channel = false;
};

// A table row for a body taking CommandInput<State, Request> and answering a
// CommandResult (main thread) or an awaitable of one (task). The mode follows
// from the body's type, so a row cannot claim a mode its body does not have.
// Task bodies must not hold references to anything but their input.
template <class State, class Request = NoRequest, class Body>
Command make_command(std::string_view name, Body body, CommandArguments<Request> arguments = {}) {
  using Input = CommandInput<State, Request>;
  static_assert(std::is_invocable_v<Body, Input>, "body must take CommandInput<State, Request>");
  using Returned = std::invoke_result_t<Body, Input>;
  constexpr bool is_task = detail::AwaitableTraits<Returned>::value;

  CommandRow row;
  row.name = name;
  row.mode = is_task ? CommandMode::Task : CommandMode::MainThread;
  if constexpr (!std::is_same_v<State, NoState>) row.state = std::type_index(typeid(State));
  row.state_name = state_name<State>();
  row.takes_request = !std::is_same_v<Request, NoRequest>;
  row.takes_channel = arguments.takes_channel;

  auto read_request = arguments.read_request;
  return Command(row, [body, read_request](const CommandRow& row, StateRegistry& states,
                                           Invocation invocation) {
    ReplyOnce reply(row.name, std::move(invocation.resolve));
    auto input =
        detail::extract_input<State, Request>(row, read_request, states, invocation, reply);
    if (!input) return;
    if constexpr (is_task) {
      detail::spawn_command_task(detail::run_task_body(body, std::move(*input), std::move(reply)));
    } else {
      try {
        reply.result(body(std::move(*input)));
      } catch (...) {
        reply.internal_failure();
      }
    }
  });
}

}  // namespace zuvo::desktop_host
