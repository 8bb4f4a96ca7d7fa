/*
 * Starts Pi through the host port with callbacks that hold only a runtime pointer and their own
 * functions, so each channel message and the final reply run in their own batch whenever they
 * arrive.
 */
#include "components/workspace/lasting_call.hpp"

namespace zuvo::desktop_ui::workspace {

void start_pi_lasting(reactive::Runtime& rt, host::HostPort& port, const nlohmann::json& request,
                      std::function<void(std::string)> on_message,
                      std::function<void(host::Reply<host::PiStartResponse>)> done) {
  std::optional<std::string> args = host::argument_text(request);
  // A request with no argument text fails at once, still inside a batch, with the fallback
  // message, and start_pi is never called.
  if (!args) {
    rt.batch([&] { done(core::err(std::string(host::kFallbackMessage))); });
    return;
  }
  reactive::Runtime* runtime = &rt;
  port.start_pi(
      std::move(*args),
      [runtime, on_message = std::move(on_message)](std::string message) {
        runtime->batch([&] { on_message(std::move(message)); });
      },
      [runtime, done = std::move(done)](std::optional<std::string> envelope) {
        runtime->batch([&] { done(host::decode_reply<host::PiStartResponse>(envelope)); });
      });
}

}  // namespace zuvo::desktop_ui::workspace
