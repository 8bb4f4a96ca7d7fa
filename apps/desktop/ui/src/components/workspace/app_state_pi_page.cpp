/*
 * Gives the Pi page logic getters and setters over AppState's signals. The constructor copies the
 * signal handles; getters read with peek, so they never subscribe the effect that calls them,
 * while setters go through set or update and notify whatever is bound. The stream entries are
 * edited in place through update rather than copied and replaced.
 */
#include "components/workspace/app_state_pi_page.hpp"

#include <utility>

namespace zuvo::desktop_ui::workspace {

using app::PiRunState;
using app::StreamEntry;
using app::StreamEntryKind;
using app::StreamGuard;

AppStatePiPage::AppStatePiPage(reactive::Runtime& rt, const app::AppState& state)
    : rt_(&rt),
      host_(state.host),
      host_error_(state.host_error),
      project_(state.project),
      run_state_(state.run_state),
      last_start_token_(state.last_start_token),
      guard_(state.stream_guard),
      last_entry_id_(state.last_entry_id),
      entries_(state.entries) {}

PiRunState AppStatePiPage::run_state() const { return run_state_.peek(); }
void AppStatePiPage::set_run_state(PiRunState state) { run_state_.set(std::move(state)); }

std::uint64_t AppStatePiPage::last_start_token() const { return last_start_token_.peek(); }
void AppStatePiPage::set_last_start_token(std::uint64_t token) { last_start_token_.set(token); }

StreamGuard AppStatePiPage::guard() const { return guard_.peek(); }
void AppStatePiPage::set_guard(StreamGuard guard) { guard_.set(std::move(guard)); }

void AppStatePiPage::set_project(host::ProjectDto project) { project_.set(std::move(project)); }

void AppStatePiPage::set_host_error(std::optional<std::string> text) {
  host_error_.set(std::move(text));
}

// Changes one field by copying the host state, editing the copy and setting it back; when the host
// is not Ready the call does nothing.
void AppStatePiPage::set_pi_status(std::string_view status) {
  app::HostState host = host_.peek();
  auto* ready = std::get_if<app::HostState::Ready>(&host.value);
  if (ready == nullptr) return;
  ready->snapshot.pi_status = std::string(status);
  host_.set(std::move(host));
}

const StreamEntry* AppStatePiPage::last_entry() const {
  // By reference and untracked: copying every entry's text on each streamed
  // delta would cost the whole conversation every time.
  const StreamEntry* last = nullptr;
  rt_->untrack([&] {
    entries_.with([&](const std::vector<StreamEntry>& entries) {
      // The returned pointer points into the entries vector, so last_entry_kind and
      // last_entry_text read through it right away, before any append or edit below changes the
      // list.
      if (!entries.empty()) last = &entries.back();
    });
  });
  return last;
}

std::optional<StreamEntryKind> AppStatePiPage::last_entry_kind() const {
  const StreamEntry* last = last_entry();
  if (last == nullptr) return std::nullopt;
  return last->kind;
}

std::string_view AppStatePiPage::last_entry_text() const {
  const StreamEntry* last = last_entry();
  return last == nullptr ? std::string_view() : std::string_view(last->text);
}

void AppStatePiPage::append_entry(StreamEntryKind kind, std::string text) {
  // The new id comes from the stored last id and is stored back before the entry goes in, so
  // consecutive appends get consecutive ids from next_entry_id.
  const std::uint64_t id = app::next_entry_id(last_entry_id_.peek());
  last_entry_id_.set(id);
  // update edits the vector in place, so appending does not copy the entries already there.
  entries_.update([&](std::vector<StreamEntry>& entries) {
    entries.push_back(StreamEntry{id, std::move(text), kind});
  });
}

void AppStatePiPage::append_to_last_entry(std::string_view delta) {
  entries_.update([&](std::vector<StreamEntry>& entries) {
    // With no entries the delta is dropped rather than starting a new entry.
    if (!entries.empty()) entries.back().append_text(delta);
  });
}

void AppStatePiPage::replace_last_entry_text(std::string text) {
  entries_.update([&](std::vector<StreamEntry>& entries) {
    // On an empty list the replacement text is dropped in the same way.
    if (!entries.empty()) entries.back().replace_text(std::move(text));
  });
}

}  // namespace zuvo::desktop_ui::workspace
