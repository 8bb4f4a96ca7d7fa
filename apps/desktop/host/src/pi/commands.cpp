#include "zuvo/desktop_host/pi/commands.hpp"

#include <optional>
#include <utility>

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
  auto client = co_await runtime->client();
  if (!client.ok()) co_return core::err(std::move(client).error());
  auto response = co_await client.value().send(std::move(command));
  if (!response.ok()) co_return core::err(map_transport_error(response.error()));
  co_return std::move(response).value();
}

// The checked texts and paths put back into the request, or the first refusal.
awaitable<core::Result<PiControlRequest, HostError>> checked(PiControlRequest request) {
  using R = PiControlRequest;
  if (auto* r = std::get_if<R::NewSession>(&request.value)) {
    auto path = co_await canonical_optional_session(std::move(r->parent_session));
    if (!path.ok()) co_return core::err(std::move(path).error());
    r->parent_session = std::move(path).value();
  } else if (auto* r = std::get_if<R::SetModel>(&request.value)) {
    auto provider = validate_short_text(r->provider, "模型提供方");
    if (!provider.ok()) co_return core::err(std::move(provider).error());
    auto model_id = validate_short_text(r->model_id, "模型标识");
    if (!model_id.ok()) co_return core::err(std::move(model_id).error());
    r->provider = std::move(provider).value();
    r->model_id = std::move(model_id).value();
  } else if (auto* r = std::get_if<R::SwitchSession>(&request.value)) {
    auto path = co_await canonical_session(std::move(r->session_path));
    if (!path.ok()) co_return core::err(std::move(path).error());
    r->session_path = std::move(path).value();
  } else if (auto* r = std::get_if<R::Fork>(&request.value)) {
    auto entry_id = validate_short_text(r->entry_id, "分支条目标识");
    if (!entry_id.ok()) co_return core::err(std::move(entry_id).error());
    r->entry_id = std::move(entry_id).value();
  } else if (auto* r = std::get_if<R::GetEntries>(&request.value)) {
    if (r->since) {
      auto since = validate_short_text(*r->since, "会话游标");
      if (!since.ok()) co_return core::err(std::move(since).error());
      r->since = std::move(since).value();
    }
  } else if (auto* r = std::get_if<R::SetSessionName>(&request.value)) {
    auto name = validate_short_text(r->name, "会话名称");
    if (!name.ok()) co_return core::err(std::move(name).error());
    r->name = std::move(name).value();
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
  auto generation = co_await input.state->claim();
  if (!generation.ok()) co_return core::err(std::move(generation).error());
  std::optional<CommandResult<PiStartResponse>> result;
  try {
    result.emplace(co_await start_claimed(input.state, generation.value(), std::move(input.request),
                                          std::move(input.channel)));
  } catch (...) {
    // Left unanswered below: the claim must not stay behind for ever.
  }
  if (result) co_return std::move(*result);
  co_await input.state->release_start(generation.value());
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
  auto request = co_await checked(std::move(input.request));
  if (!request.ok()) co_return core::err(std::move(request).error());
  Command command = to_command(std::move(request).value());
  co_return co_await send_to_pi(std::move(input.state), std::move(command));
}

awaitable<CommandResult<PiStopResponse>> stop(CommandInput<PiRuntime, NoRequest> input) {
  auto stopping = co_await input.state->begin_stop();
  if (!stopping.ok()) co_return core::err(std::move(stopping).error());
  const std::uint64_t generation = stopping.value().generation;
  auto [reply_sender, reply_receiver] = runtime::OneShot<StopResult>::create();
  auto sent = std::move(stopping.value().process.stop).send(StopRequest{std::move(reply_sender)});
  if (sent.ok()) {
    auto outcome = co_await reply_receiver.recv();
    if (outcome.ok()) {
      if (!outcome.value().ok()) co_return core::err(std::move(outcome.value()).error());
      co_return PiStopResponse{};
    }
  }
  // The pump ended without taking the request: Pi had ended by itself and the
  // pump had already sent its last item. Pi is gone, so the stop is answered
  // as done once the lifecycle is surely Idle.
  co_await input.state->finish(generation);
  co_return PiStopResponse{};
}

}  // namespace zuvo::desktop_host::pi
