#include "host/invoke.hpp"

#include "zuvo/core/utf8.hpp"

namespace zuvo::desktop_ui::host {
namespace {

// nlohmann's writer throws on text that is not UTF-8, and the page cannot
// catch: every text is checked before writing.
bool writable(const nlohmann::json& value) {
  if (value.is_string()) return core::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!core::is_valid_utf8(key) || !writable(member)) return false;
    }
    return true;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!writable(element)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> argument_text(const std::optional<nlohmann::json>& request) {
  if (!request) return std::string("{}");
  if (!writable(*request)) return std::nullopt;
  nlohmann::json args = nlohmann::json::object();
  args["request"] = *request;
  return args.dump();
}

void start_pi(HostPort& port, ReplyTarget target, const nlohmann::json& request,
              std::function<void(std::string)> on_message,
              std::function<void(Reply<PiStartResponse>)> done) {
  std::optional<std::string> args = argument_text(request);
  if (!args) {
    target.run([&] { done(core::err(std::string(kFallbackMessage))); });
    return;
  }
  port.start_pi(
      std::move(*args),
      [&port, target, on_message = std::move(on_message)](std::string message) {
        target.run([&] { on_message(std::move(message)); });
        // Also when the target dropped it: handled is handled, and the host
        // must not wait for it.
        port.acknowledge_message();
      },
      [target, done = std::move(done)](std::optional<std::string> envelope) {
        target.run([&] { done(decode_reply<PiStartResponse>(envelope)); });
      });
}

}  // namespace zuvo::desktop_ui::host
