#pragma once
// Host calls whose answers outlive the page that made them. The Pi flows move
// the application state, which stays when the user leaves the workspace page,
// so their answers must not be tied to the page's scope as invoke_command's
// are. Each answer runs in one batch on the page's runtime, which lives as
// long as the page itself; it creates no nodes or effects.
//
// Thread: the page's script thread.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/host_port.hpp"
#include "host/invoke.hpp"
#include "reactive/runtime.hpp"

namespace zuvo::desktop_ui::workspace {

template <class T>
void invoke_lasting(reactive::Runtime& rt, host::HostPort& port, std::string command,
                    std::optional<nlohmann::json> request,
                    std::function<void(host::Reply<T>)> done) {
  std::optional<std::string> args = host::argument_text(request);
  if (!args) {
    rt.batch([&] { done(core::err(std::string(host::kFallbackMessage))); });
    return;
  }
  reactive::Runtime* runtime = &rt;
  port.invoke_json(std::move(command), std::move(*args),
                   [runtime, done = std::move(done)](std::optional<std::string> envelope) {
                     runtime->batch([&] { done(host::decode_reply<T>(envelope)); });
                   });
}

// pi_start through the snippet's channel; each channel message goes to
// on_message in a batch of its own.
void start_pi_lasting(reactive::Runtime& rt, host::HostPort& port, const nlohmann::json& request,
                      std::function<void(std::string)> on_message,
                      std::function<void(host::Reply<host::PiStartResponse>)> done);

}  // namespace zuvo::desktop_ui::workspace
