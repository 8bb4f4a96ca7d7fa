#pragma once
// Builders of Pi output items for the workspace and stream tests.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "components/workspace/stream_item.hpp"

namespace zuvo::desktop_ui::workspace::testing {

inline constexpr const char* k_epoch = "0190f0aa-0000-7000-8000-000000000001";
inline constexpr const char* k_other_epoch = "0190f0aa-0000-7000-8000-000000000002";

inline StreamItem event_item(std::uint64_t sequence, nlohmann::json event,
                             std::string epoch = k_epoch) {
  StreamItem item;
  item.epoch = std::move(epoch);
  item.sequence = sequence;
  item.type = StreamItem::Type::event;
  item.event = std::move(event);
  return item;
}

// An event that leaves one visible tool entry naming `name`, so a test can see
// which items were accepted.
inline StreamItem marker_item(std::uint64_t sequence, std::string name,
                              std::string epoch = k_epoch) {
  return event_item(sequence, {{"type", "tool_execution_start"}, {"toolName", std::move(name)}},
                    std::move(epoch));
}

inline StreamItem typed_item(std::uint64_t sequence, StreamItem::Type type,
                             std::string epoch = k_epoch) {
  StreamItem item;
  item.epoch = std::move(epoch);
  item.sequence = sequence;
  item.type = type;
  return item;
}

inline StreamItem protocol_error_item(std::uint64_t sequence, bool terminal) {
  StreamItem item = typed_item(sequence, StreamItem::Type::protocol_error);
  item.terminal = terminal;
  return item;
}

inline StreamItem exited_item(std::uint64_t sequence, std::string epoch = k_epoch) {
  return typed_item(sequence, StreamItem::Type::process_exited, std::move(epoch));
}

}  // namespace zuvo::desktop_ui::workspace::testing
