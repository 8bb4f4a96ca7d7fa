/*
 * Gives the Pi page-state interface a plain record with public fields. Each getter returns its
 * field and each setter overwrites it, so tests can build a state directly and compare fields
 * after the workspace handlers have run. Appended entries take ids from app::next_entry_id,
 * counted from last_entry_id. The PrintTo overloads let gtest show run states, guards and entries
 * readably when a comparison fails.
 */
#pragma once
// A plain record behind the Pi page-state interface, so the workspace and
// stream rules can be driven and inspected without the reactive state.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "components/workspace/pi_page_state.hpp"
#include "components/workspace/workspace_texts.hpp"

namespace zuvo::desktop_ui::workspace::testing {

// Tests read and assign the fields directly, while the handlers reach them only through these
// overrides.
struct PlainPiPageState final : PiPageState {
  app::PiRunState run;
  std::uint64_t last_token = 0;
  app::StreamGuard stream_guard;
  std::optional<std::string> host_error;
  std::optional<host::ProjectDto> project;
  // None while the host state is not Ready: the status is then left alone.
  std::optional<std::string> pi_status;
  std::vector<app::StreamEntry> entries;
  // Starts at 0; the tables expect the first appended entry to get id 1 from app::next_entry_id.
  std::uint64_t last_entry_id = 0;

  app::PiRunState run_state() const override { return run; }
  void set_run_state(app::PiRunState state) override { run = std::move(state); }
  std::uint64_t last_start_token() const override { return last_token; }
  void set_last_start_token(std::uint64_t token) override { last_token = token; }
  app::StreamGuard guard() const override { return stream_guard; }
  void set_guard(app::StreamGuard guard) override { stream_guard = std::move(guard); }
  void set_project(host::ProjectDto opened) override { project = std::move(opened); }
  void set_host_error(std::optional<std::string> text) override { host_error = std::move(text); }
  void set_pi_status(std::string_view status) override {
    // A record whose pi_status was never given a value ignores status changes; page() sets one so
    // the tests can observe them.
    if (pi_status) pi_status = std::string(status);
  }
  std::optional<app::StreamEntryKind> last_entry_kind() const override {
    // Empty entries give nullopt, telling the handlers there is no last entry to extend or
    // replace.
    if (entries.empty()) return std::nullopt;
    return entries.back().kind;
  }
  std::string_view last_entry_text() const override {
    return entries.empty() ? std::string_view() : std::string_view(entries.back().text);
  }
  void append_entry(app::StreamEntryKind kind, std::string text) override {
    // The id counter advances on every append, so ids keep growing even across different entry
    // kinds.
    last_entry_id = app::next_entry_id(last_entry_id);
    entries.push_back(app::StreamEntry{last_entry_id, std::move(text), kind});
  }
  void append_to_last_entry(std::string_view delta) override { entries.back().append_text(delta); }
  void replace_last_entry_text(std::string text) override {
    entries.back().replace_text(std::move(text));
  }
};

}  // namespace zuvo::desktop_ui::workspace::testing

namespace zuvo::desktop_ui::app {

// Readable failure output for the tables.
inline void PrintTo(const PiRunState& run, std::ostream* os) {
  // Each alternative is tested separately; a run state holds one of them, so exactly one text is
  // printed.
  if (run.is<PiRunState::Stopped>()) *os << "Stopped";
  if (const auto* s = run.get_if<PiRunState::Starting>()) *os << "Starting{" << s->token << "}";
  if (const auto* r = run.get_if<PiRunState::Ready>()) {
    *os << "Ready{idle=" << r->idle << ", abort=" << r->abort_requested << ", " << r->epoch << ", "
        << r->token << "}";
  }
  if (const auto* s = run.get_if<PiRunState::Stopping>()) {
    *os << "Stopping{idle=" << s->idle << ", " << s->epoch << ", " << s->token << "}";
  }
}

// An absent epoch prints as "-" and an absent blocked reason as "open".
inline void PrintTo(const StreamGuard& guard, std::ostream* os) {
  *os << "Guard{" << guard.expected_sequence << ", " << guard.epoch.value_or("-") << ", "
      << guard.blocked_reason.value_or("open") << "}";
}

// The kind is shown through texts::entry_label, the same label the page uses.
inline void PrintTo(const StreamEntry& entry, std::ostream* os) {
  *os << "Entry{" << entry.id << ", " << workspace::texts::entry_label(entry.kind) << ", "
      << entry.text << "}";
}

}  // namespace zuvo::desktop_ui::app
