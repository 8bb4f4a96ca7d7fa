#include "zuvo/desktop_host/pi/commands.hpp"

#include <optional>
#include <utility>

#include "zuvo/core/try.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/desktop_host/pi/error_mapping.hpp"
#include "zuvo/desktop_host/pi/output_pump.hpp"
#include "zuvo/desktop_host/pi/session_file.hpp"
#include "zuvo/desktop_host/pi/short_text.hpp"
#include "zuvo/pi_adapter/discovery.hpp"
#include "zuvo/pi_adapter/launch_config.hpp"
#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/pi_adapter/probe.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using boost::asio::awaitable;
using pi_adapter::AdapterError;
using pi_protocol::Command;
using pi_protocol::ResponseEnvelope;
using Reply = CommandResult<ResponseEnvelope>;

core::Result<std::filesystem::path, AdapterError> chosen_executable(
    const std::optional<std::filesystem::path>& given) {
  if (given) return *given;
  return pi_adapter::discover_executable();
}

pi_adapter::PiLaunchConfig launch_config(const PiStartRequest& request,
                                         std::filesystem::path executable) {
  pi_adapter::PiLaunchConfig config;
  config.executable = std::move(executable);
  config.workspace = request.workspace;
  config.profile_dir = request.profile_dir;
  if (const auto* directory = std::get_if<PiSessionConfig::Directory>(&request.session.value)) {
    // Passed to Pi unchanged: Pi makes and owns its session folder.
    config.startup.session =
        pi_adapter::PiSessionMode{pi_adapter::PiSessionMode::Directory{directory->path}};
  } else {
    config.startup.session = pi_adapter::PiSessionMode{pi_adapter::PiSessionMode::NoSession{}};
  }
  config.startup.no_approve = !request.project_trusted;
  return config;
}

// The start after the claim; every failure path has released the claim.
awaitable<CommandResult<PiStartResponse>> start_claimed(std::shared_ptr<PiRuntime> runtime,
                                                        std::uint64_t generation,
                                                        PiStartRequest request,
                                                        std::shared_ptr<ChannelSink> channel) {
  auto executable = chosen_executable(request.executable);
  // A given path that does not exist is a Pi that cannot be found, as in the
  // probe, not a bad workspace: check it before the start canonicalises it.
  if (executable.ok()) executable = pi_adapter::canonical_executable(executable.value());
  if (!executable.ok()) {
    co_await runtime->release_start(generation);
    const AdapterError& error = executable.error();
    co_return core::err(error.is<AdapterError::Io>() ? map_probe_error(error)
                                                     : map_start_error(error));
  }

  auto started =
      pi_adapter::PiAdapter::start(launch_config(request, std::move(executable).value()));
  if (!started.ok()) {
    co_await runtime->release_start(generation);
    co_return core::err(map_start_error(started.error()));
  }
  pi_adapter::PiAdapter adapter = std::move(started).value();
  auto [stop_sender, stop_receiver] = runtime::OneShot<StopRequest>::create();
  pi_adapter::PiClient client = adapter.client();
  auto installed = co_await runtime->install(generation, std::move(client), std::move(stop_sender));
  if (!installed.ok()) {
    // Dropping the adapter kills Pi at once. A graceful shutdown would need
    // someone to drain its output queue meanwhile, and this Pi was never
    // announced to the page.
    { pi_adapter::PiAdapter unwanted = std::move(adapter); }
    co_await runtime->release_start(generation);
    co_return core::err(std::move(installed).error());
  }
  PiStartResponse response{adapter.epoch()};
  // On the adapter's strand, the pump takes Pi's items on the thread that read them. Nobody
  // joins it: the handle is dropped and the task runs on.
  const runtime::Executor strand = adapter.executor();
  (void)runtime::spawn_on(strand, pump_process(std::move(runtime), generation, std::move(adapter),
                                               std::move(stop_receiver), std::move(channel)));
  co_return response;
}

awaitable<Reply> send_to_pi(std::shared_ptr<PiRuntime> runtime, Command command) {
  ZUVO_CO_TRY(pi_adapter::PiClient client, co_await runtime->client());
  auto response = co_await client.send(std::move(command));
  if (!response.ok()) co_return core::err(map_transport_error(response.error()));
  co_return std::move(response).value();
}

// A stop handed to the running process's output pump.
struct StopRequested {
  std::uint64_t generation = 0;
  pid_t pid = 0;
  // None when the pump had ended without taking the request: Pi had ended by
  // itself and its last item was already out.
  std::optional<runtime::OneShot<StopResult>::Receiver> reply;
};

awaitable<core::Result<StopRequested, HostError>> request_stop(std::shared_ptr<PiRuntime> runtime) {
  ZUVO_CO_TRY(PiRuntime::Stopping stopping, co_await runtime->begin_stop());
  StopRequested requested{stopping.generation, stopping.process.client.pid(), {}};
  auto [reply_sender, reply_receiver] = runtime::OneShot<StopResult>::create();
  auto sent = std::move(stopping.process.stop).send(StopRequest{std::move(reply_sender)});
  if (sent.ok()) requested.reply.emplace(std::move(reply_receiver));
  co_return std::move(requested);
}

// The checked texts and paths put back into the request, or the first refusal.
awaitable<core::Result<PiControlRequest, HostError>> checked(PiControlRequest request) {
  using R = PiControlRequest;
  if (auto* r = std::get_if<R::NewSession>(&request.value)) {
    ZUVO_CO_TRY(r->parent_session,
                co_await canonical_optional_session(std::move(r->parent_session)));
  } else if (auto* r = std::get_if<R::SetModel>(&request.value)) {
    ZUVO_CO_TRY(r->provider, validate_short_text(r->provider, "模型提供方"));
    ZUVO_CO_TRY(r->model_id, validate_short_text(r->model_id, "模型标识"));
  } else if (auto* r = std::get_if<R::SwitchSession>(&request.value)) {
    ZUVO_CO_TRY(r->session_path, co_await canonical_session(std::move(r->session_path)));
  } else if (auto* r = std::get_if<R::Fork>(&request.value)) {
    ZUVO_CO_TRY(r->entry_id, validate_short_text(r->entry_id, "分支条目标识"));
  } else if (auto* r = std::get_if<R::GetEntries>(&request.value)) {
    if (r->since) {
      ZUVO_CO_TRY(r->since, validate_short_text(*r->since, "会话游标"));
    }
  } else if (auto* r = std::get_if<R::SetSessionName>(&request.value)) {
    ZUVO_CO_TRY(r->name, validate_short_text(r->name, "会话名称"));
  }
  co_return std::move(request);
}

}  // namespace

awaitable<CommandResult<PiProbeResponse>> probe(CommandInput<NoState, PiProbeRequest> input) {
  auto executable = chosen_executable(input.request.executable);
  if (!executable.ok()) co_return core::err(map_probe_error(executable.error()));
  auto probed = co_await pi_adapter::probe_version(std::move(executable).value(),
                                                   pi_adapter::kProbeTimeLimit);
  if (!probed.ok()) co_return core::err(map_probe_error(probed.error()));
  co_return PiProbeResponse{std::move(probed.value().executable),
                            std::move(probed.value().version)};
}

awaitable<CommandResult<PiStartResponse>> start(CommandInput<PiRuntime, PiStartRequest> input) {
  ZUVO_CO_TRY(const std::uint64_t generation, co_await input.state->claim());
  std::optional<CommandResult<PiStartResponse>> result;
  try {
    result.emplace(co_await start_claimed(input.state, generation, std::move(input.request),
                                          std::move(input.channel)));
  } catch (...) {
    // Left unanswered below: the claim must not stay behind for ever.
  }
  if (result) co_return std::move(*result);
  co_await input.state->release_start(generation);
  co_return core::err(internal_failure_error());
}

// Commands are built as named values before they are awaited: g++ 12 destroys
// a brace-initialised temporary of a co_await expression twice.

awaitable<Reply> prompt(CommandInput<PiRuntime, PiPromptRequest> input) {
  if (core::trim_unicode_white_space(input.request.message).empty()) {
    co_return core::err(HostError::invalid_request("消息不能为空。"));
  }
  Command command{std::nullopt,
                  Command::Prompt{std::move(input.request.message), {}, std::nullopt}};
  co_return co_await send_to_pi(std::move(input.state), std::move(command));
}

awaitable<Reply> abort(CommandInput<PiRuntime, NoRequest> input) {
  Command command{std::nullopt, Command::Abort{}};
  co_return co_await send_to_pi(std::move(input.state), std::move(command));
}

awaitable<Reply> control(CommandInput<PiRuntime, PiControlRequest> input) {
  ZUVO_CO_TRY(PiControlRequest request, co_await checked(std::move(input.request)));
  Command command = to_command(std::move(request));
  co_return co_await send_to_pi(std::move(input.state), std::move(command));
}

awaitable<CommandResult<PiStopResponse>> stop(CommandInput<PiRuntime, NoRequest> input) {
  ZUVO_CO_TRY(StopRequested requested, co_await request_stop(input.state));
  if (requested.reply) {
    auto outcome = co_await requested.reply->recv();
    if (outcome.ok()) {
      ZUVO_CO_TRY_VOID(std::move(outcome).value());
      co_return PiStopResponse{};
    }
  }
  // The pump ended without taking the request: Pi had ended by itself and the
  // pump had already sent its last item. Pi is gone, so the stop is answered
  // as done once the lifecycle is surely Idle.
  co_await input.state->finish(requested.generation);
  co_return PiStopResponse{};
}

awaitable<std::optional<ExitStop>> stop_for_exit(std::shared_ptr<PiRuntime> runtime) {
  auto requested = co_await request_stop(runtime);
  if (!requested.ok()) co_return std::nullopt;
  ExitStop stop{requested.value().pid, std::nullopt};
  if (requested.value().reply) stop.done.emplace(std::move(*requested.value().reply));
  co_return std::move(stop);
}

}  // namespace zuvo::desktop_host::pi
