#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zuvo::desktop_ui::app {

enum class StreamEntryKind { user, agent, tool, notice, error };

// One readable entry of the conversation stream. `id` keys the rendered list;
// entries are only ever appended, and only the newest agent entry's text changes.
struct StreamEntry {
  std::uint64_t id = 0;
  std::string text;
  StreamEntryKind kind = StreamEntryKind::notice;
  // How often the text was replaced whole. A view that has drawn part of the
  // text appends only what is new while this stays the same; a replacement
  // may share no prefix with what was drawn, so it is drawn anew.
  std::uint64_t rewrites = 0;

  void append_text(std::string_view delta) { text += delta; }
  void replace_text(std::string whole) {
    text = std::move(whole);
    ++rewrites;
  }

  bool operator==(const StreamEntry&) const = default;
};

// The id of the next entry: one more than the last, stuck at the largest value.
std::uint64_t next_entry_id(std::uint64_t last);

}  // namespace zuvo::desktop_ui::app
