/*
 * Chains the host calls of each Pi flow. A start opens the project, records the trust decision and
 * then launches Pi with an output callback; before each next call, every reply is checked against
 * the start attempt's token. Stop, abort and send first ask the page state through begin_stop,
 * begin_abort or begin_send, make one host call only when it agrees, and pass the reply or the
 * error to the matching state function. Every callback holds its own copy of the flows value or of
 * the shared state pointer, so a reply that comes after the page is gone still updates the
 * application's state.
 */
#include "components/workspace/workspace_flows.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "components/workspace/pi_controls.hpp"
#include "components/workspace/stream_handler.hpp"
#include "host/invoke.hpp"

namespace zuvo::desktop_ui::workspace {

using nlohmann::json;

WorkspaceFlows::WorkspaceFlows(std::shared_ptr<PiPageState> state, host::HostPort& port,
                               reactive::Runtime& rt)
    : state_(std::move(state)), port_(&port), rt_(&rt) {}

void WorkspaceFlows::start(bool desktop_bridge, std::string_view path_text, bool trusted) const {
  // An empty attempt means begin_start refused the click, and no host call is made.
  auto attempt = begin_start(*state_, desktop_bridge, path_text, trusted);
  if (!attempt) return;
  open_project(attempt->token, std::move(attempt->path), attempt->trusted);
}

void WorkspaceFlows::open_project(std::uint64_t token, std::string path, bool trusted) const {
  host::invoke_command<host::ProjectDto>(
      *port_, *rt_, "project_open", json{{"path", std::move(path)}},
      [flows = *this, token, trusted](host::Reply<host::ProjectDto> reply) {
        // Each step goes on only while its attempt is current, so a superseded
        // attempt never stores its project or starts a second Pi.
        if (!start_is_current(*flows.state_, token)) return;
        // A failed open goes to start_failed with the same token, and the chain stops here.
        if (!reply) return start_failed(*flows.state_, token, std::move(reply).error());
        flows.set_trust(token, std::move(reply).value(), trusted);
      });
}

void WorkspaceFlows::set_trust(std::uint64_t token, host::ProjectDto project, bool trusted) const {
  // The trust call uses the id the host returned in the open reply, not the typed path.
  json request = {{"decision", trusted ? "trusted" : "untrusted"}, {"projectId", project.id}};
  host::invoke_command<host::ProjectDto>(
      *port_, *rt_, "project_set_trust", std::move(request),
      [flows = *this, token, trusted,
       project = std::move(project)](host::Reply<host::ProjectDto> reply) {
        if (!start_is_current(*flows.state_, token)) return;
        if (!reply) return start_failed(*flows.state_, token, std::move(reply).error());
        // Stored only now: a project whose trust decision failed is not the
        // opened project.
        flows.state_->set_project(project);
        flows.start_pi(token, project, trusted);
      });
}

void WorkspaceFlows::start_pi(std::uint64_t token, const host::ProjectDto& project,
                              bool trusted) const {
  // Pi is started in the project's canonical path as returned by the host, not in the text the
  // user typed; executable and profileDir are sent as explicit nulls, and the session mode is
  // noSave.
  const json request = {{"executable", nullptr},
                        {"profileDir", nullptr},
                        {"projectTrusted", trusted},
                        {"session", {{"mode", "noSave"}}},
                        {"workspace", project.canonical_path}};
  host::start_pi(
      *port_, *rt_, request,
      [state = state_, token](std::string message) {
        // Every output message keeps the token of the attempt that started it, so
        // handle_output_message can drop output from an older or stopped process.
        handle_output_message(*state, token, message);
      },
      [state = state_, token](host::Reply<host::PiStartResponse> reply) {
        if (!reply) return start_failed(*state, token, std::move(reply).error());
        // start_replied receives the process epoch from the reply together with the token it
        // belongs to.
        start_replied(*state, token, reply.value().process_epoch);
      });
}

void WorkspaceFlows::stop() const {
  // When begin_stop refuses, pi_stop is never sent.
  if (!begin_stop(*state_)) return;
  host::invoke_command<host::AnyValue>(*port_, *rt_, "pi_stop", std::nullopt,
                                       [state = state_](host::Reply<host::AnyValue> reply) {
                                         if (reply) return stop_succeeded(*state);
                                         stop_failed(*state, std::move(reply).error());
                                       });
}

void WorkspaceFlows::abort() const {
  if (!begin_abort(*state_)) return;
  host::invoke_command<host::CommandResponse>(
      *port_, *rt_, "pi_abort", std::nullopt,
      [state = state_](host::Reply<host::CommandResponse> reply) {
        // A delivered reply can still report success as false; abort_replied gets that flag, while
        // errors go to abort_failed.
        if (reply) return abort_replied(*state, reply.value().success);
        abort_failed(*state, std::move(reply).error());
      });
}

void WorkspaceFlows::send(std::string_view composer_text, reactive::AliveToken page_alive,
                          std::function<void()> on_accepted) const {
  auto message = begin_send(*state_, composer_text);
  if (!message) return;
  host::invoke_command<host::CommandResponse>(
      *port_, *rt_, "pi_prompt", json{{"message", std::move(*message)}},
      [state = state_, page_alive = std::move(page_alive),
       on_accepted = std::move(on_accepted)](host::Reply<host::CommandResponse> reply) {
        if (!reply) return prompt_failed(*state, std::move(reply).error());
        // on_accepted runs only when prompt_replied returns true and a callback was given, and
        // even then only through page_alive.
        if (prompt_replied(*state, reply.value().success) && on_accepted) {
          page_alive.run(on_accepted);
        }
      });
}

}  // namespace zuvo::desktop_ui::workspace
