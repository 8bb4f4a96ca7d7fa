#pragma once
// Builders of Pi output channel messages (JSON text, as the snippet hands
// them to the page) for the workspace and stream tests.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace zuvo::desktop_ui::workspace::testing {

inline constexpr const char* k_epoch = "0190f0aa-0000-7000-8000-000000000001";
inline constexpr const char* k_other_epoch = "0190f0aa-0000-7000-8000-000000000002";

inline std::string output_message(std::uint64_t sequence, const char* type, nlohmann::json data,
                                  const std::string& epoch = k_epoch) {
  return nlohmann::json{{"epoch", epoch},
                        {"sequence", sequence},
                        {"output", {{"type", type}, {"data", std::move(data)}}}}
      .dump();
}

inline std::string event_message(std::uint64_t sequence, nlohmann::json event,
                                 const std::string& epoch = k_epoch) {
  return output_message(sequence, "event", std::move(event), epoch);
}

// An event that leaves one visible tool entry naming `name`, so a test can see
// which items were accepted.
inline std::string marker_message(std::uint64_t sequence, const std::string& name,
                                  const std::string& epoch = k_epoch) {
  return event_message(sequence, {{"type", "tool_execution_start"}, {"toolName", name}}, epoch);
}

inline std::string protocol_error_message(std::uint64_t sequence, bool terminal) {
  return output_message(sequence, "protocol_error",
                        {{"diagnostic", "invalid JSON at line 1"}, {"terminal", terminal}});
}

inline std::string exited_message(std::uint64_t sequence, const std::string& epoch = k_epoch) {
  return output_message(sequence, "process_exited",
                        {{"reason", {{"kind", "shutdown"}, {"code", nullptr}}},
                         {"stderr", {{"available", false}, {"truncated", false}}}},
                        epoch);
}

}  // namespace zuvo::desktop_ui::workspace::testing
