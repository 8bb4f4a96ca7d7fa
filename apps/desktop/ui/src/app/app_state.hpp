#pragma once
// AppState: the one application state every page shares, made once by the
// shell's start routine (components/shell/start.hpp) and handed to each page
// through PageContext.
// Read with `.get()` inside effects and bindings so the view follows it;
// write with `.set()` from handlers and host replies.
//
//   ctx.state.host_error.set("…");                       // shows the alert
//   if (ctx.state.bridge_mode.get() == BridgeMode::Desktop) …
//   ctx.state.run_state.set(app::PiRunState::Stopped{});
//
// Its signals have no owner: they live as long as the page.
// Thread: the page's script thread.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/pi_run_state.hpp"
#include "app/stream_entry.hpp"
#include "app/stream_guard.hpp"
#include "host/records.hpp"
#include "reactive/runtime.hpp"
#include "zuvo/core/sum_type.hpp"

namespace zuvo::desktop_ui::app {

enum class BridgeMode { Undecided, BrowserPreview, Desktop };

// Result of Pi discovery.
struct PiProbeStateCases {
  struct NotProbed {
    bool operator==(const NotProbed&) const = default;
  };
  struct Probing {
    bool operator==(const Probing&) const = default;
  };
  struct Probed {
    host::PiProbeResponse response;
    bool operator==(const Probed&) const = default;
  };
  struct Preview {
    bool operator==(const Preview&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<NotProbed, Probing, Probed, Preview, Failed>;
};

struct PiProbeState : core::SumType<PiProbeStateCases> {
  using SumType::SumType;
  PiProbeState() : SumType(NotProbed{}) {}
};

// The host's self-description.
struct HostStateCases {
  struct NotStarted {
    bool operator==(const NotStarted&) const = default;
  };
  struct Loading {
    bool operator==(const Loading&) const = default;
  };
  struct Ready {
    host::HostSnapshot snapshot;
    bool operator==(const Ready&) const = default;
  };
  struct Preview {
    bool operator==(const Preview&) const = default;
  };
  // No data: the message went to host_error.
  struct Failed {
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<NotStarted, Loading, Ready, Preview, Failed>;
};

struct HostState : core::SumType<HostStateCases> {
  using SumType::SumType;
  HostState() : SumType(NotStarted{}) {}
};

struct AppState {
  explicit AppState(reactive::Runtime& rt);

  reactive::Signal<PiProbeState> pi_probe;
  reactive::Signal<HostState> host;
  // Shown by the host-error alert while it holds a text.
  reactive::Signal<std::optional<std::string>> host_error;
  // Decided once by the start routine.
  reactive::Signal<BridgeMode> bridge_mode;
  reactive::Signal<std::optional<host::ProjectDto>> project;
  // The page's Pi lifecycle (workspace page).
  reactive::Signal<PiRunState> run_state;
  reactive::Signal<std::uint64_t> last_start_token;
  // The Pi output stream guard: expected sequence (1), epoch, blocked reason.
  reactive::Signal<StreamGuard> stream_guard;
  reactive::Signal<std::uint64_t> last_entry_id;
  reactive::Signal<std::vector<StreamEntry>> entries;
};

}  // namespace zuvo::desktop_ui::app
