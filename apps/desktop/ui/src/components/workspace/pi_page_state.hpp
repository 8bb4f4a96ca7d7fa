#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/pi_run_state.hpp"
#include "app/stream_entry.hpp"
#include "app/stream_guard.hpp"
#include "host/records.hpp"

namespace zuvo::desktop_ui::workspace {

// The application-state fields that the Pi controls and the output stream read
// and write. The rules run against this interface so that the same code moves
// the reactive application state in the page and a plain record in tests.
// Entries are changed by operations, not replaced as a list, so a streamed
// reply costs one small change per delta however long it grows.
// Used on the page's script thread only.
class PiPageState {
 public:
  virtual ~PiPageState() = default;

  virtual app::PiRunState run_state() const = 0;
  virtual void set_run_state(app::PiRunState state) = 0;

  virtual std::uint64_t last_start_token() const = 0;
  virtual void set_last_start_token(std::uint64_t token) = 0;

  virtual app::StreamGuard guard() const = 0;
  virtual void set_guard(app::StreamGuard guard) = 0;

  // The project of the last start whose trust decision the host accepted.
  virtual void set_project(host::ProjectDto project) = 0;

  virtual void set_host_error(std::optional<std::string> text) = 0;

  // Sets the "piStatus" text of the host snapshot ("connected" or
  // "notConnected"), but only while the host state is Ready.
  virtual void set_pi_status(std::string_view status) = 0;

  // The newest entry's kind and text; the view lasts until the next change.
  virtual std::optional<app::StreamEntryKind> last_entry_kind() const = 0;
  virtual std::string_view last_entry_text() const = 0;
  // Appends an entry with the next entry id.
  virtual void append_entry(app::StreamEntryKind kind, std::string text) = 0;
  // Changes the newest entry's text; called only when there is one.
  virtual void append_to_last_entry(std::string_view delta) = 0;
  virtual void replace_last_entry_text(std::string text) = 0;
};

}  // namespace zuvo::desktop_ui::workspace
