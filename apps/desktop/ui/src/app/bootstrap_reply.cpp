#include "app/bootstrap_reply.hpp"

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::app {

BootstrapView bootstrap_view(std::string_view envelope) {
  const BootstrapView unreadable{true, std::string(k_unreadable_reply_message)};
  // No exceptions: the page build cannot catch them, and a reply the page
  // cannot read is an ordinary outcome.
  const auto reply = nlohmann::json::parse(envelope, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) return unreadable;
  const auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean()) return unreadable;

  if (ok->get<bool>()) {
    const auto value = reply.find("value");
    if (value == reply.end() || value->is_null()) return unreadable;
    return {false, value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  const auto error = reply.find("error");
  if (error == reply.end() || !error->is_object()) return unreadable;
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return unreadable;
  return {true, message->get<std::string>()};
}

}  // namespace zuvo::desktop_ui::app
