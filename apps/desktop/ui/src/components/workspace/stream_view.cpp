#include "components/workspace/stream_view.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/parts/page_parts.hpp"
#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace {

using app::StreamEntry;
using app::StreamEntryKind;

namespace {

// What the list is keyed and built by; an entry's text is drawn by its row.
struct RowKey {
  std::uint64_t id = 0;
  StreamEntryKind kind = StreamEntryKind::notice;
  bool operator==(const RowKey&) const = default;
};

constexpr parts::EmptyStateText k_no_entries{
    "准备从哪里开始？", "选择本地项目后，可以使用官方 Pi 开始会话。也可以先浏览插件或能力。"};

// The entry's classes in the stream, e.g. "stream-message message-user".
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
  return "stream-message";
}

struct Drawn {
  std::size_t length = 0;
  std::uint64_t rewrites = 0;
  bool any = false;
  std::vector<dom::Node> runs;    // after the paragraph's first run, owned here
  std::size_t last_run_size = 0;  // bytes in the last run
  bool waiting = false;           // a paced draw is due when the interval ends
  bool gone = false;              // the row was disposed
};

// The longest prefix of `text` of at most `limit` bytes that ends between two characters.
std::size_t whole_characters(std::string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

// Draws the newest entry once at once, and while it keeps changing at most once per interval
// (`draw` gives whether it changed the page). The interval starts again after every draw, so a
// flood ends with one draw of all it brought.
void pace(dom::Dom* dom, std::shared_ptr<Drawn> drawn, std::function<bool()> draw) {
  drawn->waiting = true;
  dom->after(kStreamDrawInterval, [dom, drawn, draw = std::move(draw)] {
    drawn->waiting = false;
    if (drawn->gone) return;
    if (draw()) pace(dom, drawn, draw);
  });
}

// Draws one entry's text into `paragraph`, whose only child is `first_run`.
// Only the newest entry can still change, so a row follows the entries only
// while it is the newest; once a newer one exists it draws a last time and
// then waits for nothing.
void entry_text(dom::Ui& ui, const app::AppState& state, std::uint64_t id,
                reactive::Signal<std::size_t> index, dom::Node stream, dom::Node paragraph,
                dom::Node first_run) {
  auto drawn = std::make_shared<Drawn>();
  dom::Dom* dom = &ui.dom();
  reactive::Runtime* rt = &ui.runtime();
  const auto drop_runs = [dom, drawn] {
    for (const dom::Node run : drawn->runs) {
      dom->remove(run);
      dom->release(run);
    }
    drawn->runs.clear();
  };
  rt->on_cleanup([drawn, drop_runs] {
    drawn->gone = true;
    drop_runs();
  });
  // What comes together after a paced wait is cut into runs of about kTextRunBytes, between
  // characters, like the deltas one at a time.
  const auto append = [dom, drawn, paragraph, first_run](std::string_view piece) {
    while (!piece.empty()) {
      const std::size_t room =
          drawn->last_run_size < kTextRunBytes ? kTextRunBytes - drawn->last_run_size : 0;
      std::size_t take = whole_characters(piece, room);
      if (take > 0) {
        dom->append_data(drawn->runs.empty() ? first_run : drawn->runs.back(),
                         piece.substr(0, take));
        drawn->last_run_size += take;
      } else {
        take = std::max<std::size_t>(whole_characters(piece, kTextRunBytes), 1);
        const dom::Node run = dom->create_text(piece.substr(0, take));
        dom->insert_before(paragraph, run, dom::Node{});
        drawn->runs.push_back(run);
        drawn->last_run_size = take;
      }
      piece.remove_prefix(take);
    }
  };
  const auto rewrite = [dom, drawn, first_run, drop_runs](std::string_view whole) {
    drop_runs();
    dom->set_text(first_run, whole);
    drawn->last_run_size = whole.size();
  };
  const auto entries = state.entries;
  const auto last_entry_id = state.last_entry_id;
  const auto run_state = state.run_state;
  // Draws what the page does not show yet; gives whether there was any.
  const auto draw = [=](bool follow) {
    bool changed = false;
    entries.with([&](const std::vector<StreamEntry>& all) {
      std::size_t at = index.peek();
      if (at >= all.size() || all[at].id != id) return;
      const StreamEntry& entry = all[at];
      if (drawn->any && entry.rewrites == drawn->rewrites && entry.text.size() >= drawn->length) {
        if (entry.text.size() == drawn->length) return;
        append(std::string_view(entry.text).substr(drawn->length));
      } else {
        rewrite(entry.text);
      }
      drawn->length = entry.text.size();
      drawn->rewrites = entry.rewrites;
      drawn->any = true;
      changed = true;
      if (follow) dom->scroll_to_end(stream);
    });
    return changed;
  };
  // A paced draw that comes while a stop is on its way leaves the rest to the stop's end.
  const auto paced_draw = [=] {
    if (run_state.peek().is<app::PiRunState::Stopping>()) return false;
    bool changed = false;
    rt->untrack([&] { changed = draw(last_entry_id.peek() == id); });
    return changed;
  };
  rt->effect([=] {
    const bool newest = last_entry_id.get() == id;
    if (!newest) {
      rt->untrack([&] { draw(false); });
      return;
    }
    // After a click on 停止, Pi may still have a flood of output on its way; laying out and
    // painting it would keep the page from showing the stop. It is kept in the entries and
    // drawn at once when the stop has ended, however it ended.
    if (run_state.get().is<app::PiRunState::Stopping>()) return;
    entries.with([](const std::vector<StreamEntry>&) {});  // follows every change
    if (drawn->waiting) return;
    bool changed = false;
    rt->untrack([&] { changed = draw(true); });
    if (changed) pace(dom, drawn, paced_draw);
  });
}

}  // namespace

void stream_entries_view(dom::Ui& ui, const app::AppState& state, dom::Place place) {
  const auto entries = state.entries;
  const auto last_entry_id = state.last_entry_id;
  reactive::Runtime* rt = &ui.runtime();
  dom::Ui* u = &ui;
  const app::AppState* s = &state;
  const dom::Node stream = place.parent;
  ui.show(
      place, [last_entry_id] { return last_entry_id.get() != 0; },
      [=](dom::Place at) {
        u->keyed_list<RowKey, std::uint64_t>(
            at,
            [=] {
              // Rows change only when an entry is appended; a streamed
              // delta must not rebuild the list.
              last_entry_id.get();
              std::vector<RowKey> keys;
              rt->untrack([&] {
                entries.with([&](const std::vector<StreamEntry>& all) {
                  keys.reserve(all.size());
                  for (const StreamEntry& e : all) keys.push_back({e.id, e.kind});
                });
              });
              return keys;
            },
            [](const RowKey& key) { return key.id; },
            [=](reactive::Signal<RowKey> row, reactive::Signal<std::size_t> index,
                dom::Place row_at) {
              const RowKey key = row.peek();
              const dom::Node article = u->element(row_at, "article", entry_class(key.kind));
              const dom::Node label = u->element({article}, "span");
              u->text({label}, texts::entry_label(key.kind));
              const dom::Node paragraph = u->element({article}, "p");
              const dom::Node first_run = u->text({paragraph}, std::string_view{});
              entry_text(*u, *s, key.id, index, stream, paragraph, first_run);
              return article;
            });
      },
      // The stream around it is already a live region.
      [u](dom::Place at) {
        parts::build_empty_state(*u, at, k_no_entries, "workspace-empty", /*live=*/false);
      });
}

}  // namespace zuvo::desktop_ui::workspace
