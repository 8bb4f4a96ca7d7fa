#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::workspace {

// One decoded message of the Pi output channel, as far as the stream reads it.
struct StreamItem {
  enum class Type {
    response,
    event,
    unknown_event,
    extension_ui_request,
    protocol_error,
    process_exited
  };

  std::string epoch;
  std::uint64_t sequence = 0;
  Type type = Type::response;
  // For event and unknown_event: the event object, its "type" included.
  nlohmann::json event;
  // For protocol_error.
  bool terminal = false;
};

}  // namespace zuvo::desktop_ui::workspace
