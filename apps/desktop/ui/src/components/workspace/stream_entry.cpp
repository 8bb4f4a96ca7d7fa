/*
 * Maps each stream entry kind to its CSS class and visible label, and steps entry ids.
 */
#include "components/workspace/stream_entry.hpp"

#include <limits>

namespace zuvo::desktop_ui::workspace {

std::string_view entry_class(StreamEntryKind kind) {
  switch (kind) {
    case StreamEntryKind::user:
      return "stream-message message-user";
    case StreamEntryKind::agent:
      return "stream-message message-agent";
    case StreamEntryKind::tool:
      return "stream-message message-tool";
    case StreamEntryKind::notice:
      return "stream-message message-notice";
    case StreamEntryKind::error:
      return "stream-message message-error";
  }
  // Reached only for a value outside the enumerators; such a value gets the base class here and an
  // empty label in entry_label.
  return "stream-message";
}

std::string_view entry_label(StreamEntryKind kind) {
  switch (kind) {
    case StreamEntryKind::user:
      return "你";
    case StreamEntryKind::agent:
      return "Pi";
    case StreamEntryKind::tool:
      return "工具";
    case StreamEntryKind::notice:
      return "状态";
    case StreamEntryKind::error:
      return "错误";
  }
  return "";
}

std::uint64_t next_entry_id(std::uint64_t last) {
  // The id stops at the largest value instead of wrapping to 0, so from then on every new entry
  // gets that same id.
  return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
}

}  // namespace zuvo::desktop_ui::workspace
