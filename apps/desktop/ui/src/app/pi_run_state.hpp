#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zuvo/core/sum_type.hpp"

namespace zuvo::desktop_ui::app {

// The page's view of the Pi process. Every variant but Stopped carries the
// token of the start attempt it belongs to, so replies and channel messages
// of an older attempt can be told apart and dropped.
// Owned by the page's script thread.
struct PiRunStateCases {
  struct Stopped {
    bool operator==(const Stopped&) const = default;
  };
  struct Starting {
    std::uint64_t token = 0;
    bool operator==(const Starting&) const = default;
  };
  struct Ready {
    // True when Pi may take a new prompt.
    bool idle = false;
    bool abort_requested = false;
    std::string epoch;
    std::uint64_t token = 0;
    bool operator==(const Ready&) const = default;
  };
  struct Stopping {
    bool idle = false;
    std::string epoch;
    std::uint64_t token = 0;
    bool operator==(const Stopping&) const = default;
  };

  using Variant = std::variant<Stopped, Starting, Ready, Stopping>;
};

struct PiRunState : core::SumType<PiRunStateCases> {
  using SumType::SumType;
  PiRunState() : SumType(Stopped{}) {}

  // The start token carried by the state; none while Stopped.
  std::optional<std::uint64_t> token() const;
  // True while the state carries exactly this start token.
  bool carries(std::uint64_t token) const;
};

// A new start token: one more than the last, stuck at the largest value
// rather than wrapping back to a token an old attempt may still hold.
std::uint64_t next_start_token(std::uint64_t last);

}  // namespace zuvo::desktop_ui::app
