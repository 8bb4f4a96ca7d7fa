#pragma once
// invoke_command: the page's typed call to one host command.
//
//   host::invoke_command<host::ProjectDto>(
//       ctx.host, scope.alive_token(), "project_open", nlohmann::json{{"path", path}},
//       [=](host::Reply<host::ProjectDto> reply) {
//         if (reply) project.set(*reply); else state.host_error.set(reply.error());
//       });
//
// - `request` nullopt sends "{}"; otherwise {"request": request}.
// - The callback gets the decoded record or the one sentence to show: the
//   host's own message on a failed command, "桌面 Host 调用失败，请重试。" for a
//   shell refusal (from the snippet), and kFallbackMessage for anything the
//   page cannot read.
// - It runs where the ReplyTarget says, inside a batch: under a scope while
//   that scope lives (a reply for a page the user has left is dropped), or on
//   the runtime for as long as the page exists (ReplyTarget below).
// - Nothing is retried and there is no time limit.
//
// start_pi is the same for pi_start, with on_message receiving each channel
// message (use decode_sequenced_output) at the same target, each in a batch
// of its own; each message is acknowledged to the host once its batch is
// over (the port's lifetime must cover the channel's).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/host_port.hpp"
#include "host/page_json.hpp"
#include "host/records.hpp"
#include "reactive/runtime.hpp"
#include "reactive/scope.hpp"
#include "zuvo/core/result.hpp"

namespace zuvo::desktop_ui::host {

inline constexpr std::string_view kFallbackMessage = "无法连接桌面 Host，请重新打开青禾。";

template <class T>
using Reply = core::Result<T, std::string>;

// The argument text of a call: "{}" or {"request": ...}; nullopt when it
// cannot be written (a text that is not valid UTF-8).
std::optional<std::string> argument_text(const std::optional<nlohmann::json>& request);

// Reads the reply envelope with the command's record as "value".
template <class T>
Reply<T> decode_reply(const std::optional<std::string>& envelope) {
  const std::string fallback(kFallbackMessage);
  if (!envelope) return core::err(fallback);
  auto json = read_page_json(*envelope);
  if (!json || !json->is_object()) return core::err(fallback);
  const auto ok = json->find("ok");
  if (ok == json->end() || !ok->is_boolean()) return core::err(fallback);
  const auto value = json->find("value");
  const auto error = json->find("error");
  // Both members are read as the envelope's record: a malformed one fails
  // the reply even when the other decides the outcome.
  std::optional<T> decoded;
  if (value != json->end() && !value->is_null()) {
    auto record = decode<T>(*value);
    if (!record) return core::err(fallback);
    decoded = std::move(record).value();
  }
  std::optional<WireError> wire_error;
  if (error != json->end() && !error->is_null()) {
    auto e = decode<WireError>(*error);
    if (!e) return core::err(fallback);
    wire_error = std::move(e).value();
  }
  if (ok->get<bool>()) {
    if (!decoded) return core::err(fallback);
    return std::move(*decoded);
  }
  if (!wire_error) return core::err(fallback);
  return core::err(std::move(wire_error->message));
}

// Where a reply runs. A page's own reads answer under the page's scope
// (an AliveToken). The Pi flows move the application state, which stays when
// the user leaves the page, so their replies run on the runtime itself, which
// lives as long as the page; such a reply must create no nodes or effects.
class ReplyTarget {
 public:
  // Implicit, so that a call names just the token or the runtime.
  ReplyTarget(reactive::AliveToken scope) : scope_(std::move(scope)) {}
  ReplyTarget(reactive::Runtime& rt) : rt_(&rt) {}

  template <class F>
  void run(F&& fn) const {
    if (rt_ != nullptr) {
      rt_->batch([&] { fn(); });
    } else {
      scope_.run(std::forward<F>(fn));
    }
  }

 private:
  reactive::AliveToken scope_;
  reactive::Runtime* rt_ = nullptr;
};

template <class T>
void invoke_command(HostPort& port, ReplyTarget target, std::string_view command,
                    std::optional<nlohmann::json> request, std::function<void(Reply<T>)> done) {
  std::optional<std::string> args = argument_text(request);
  if (!args) {
    target.run([&] { done(core::err(std::string(kFallbackMessage))); });
    return;
  }
  port.invoke_json(std::string(command), std::move(*args),
                   [target, done = std::move(done)](std::optional<std::string> envelope) {
                     target.run([&] { done(decode_reply<T>(envelope)); });
                   });
}

void start_pi(HostPort& port, ReplyTarget target, const nlohmann::json& request,
              std::function<void(std::string)> on_message,
              std::function<void(Reply<PiStartResponse>)> done);

}  // namespace zuvo::desktop_ui::host
