/*
 * token() reads the start token from Starting, Ready or Stopping and yields none for Stopped.
 * carries() is true only when a token is held and equals the one asked for. next_start_token
 * saturates: last = max returns max again instead of wrapping to 0.
 */
#include "app/pi_run_state.hpp"

#include <limits>

namespace zuvo::desktop_ui::app {

std::optional<std::uint64_t> PiRunState::token() const {
  if (const auto* s = get_if<Starting>()) return s->token;
  if (const auto* s = get_if<Ready>()) return s->token;
  if (const auto* s = get_if<Stopping>()) return s->token;
  return std::nullopt;
}

bool PiRunState::carries(std::uint64_t wanted) const {
  const auto held = token();
  return held.has_value() && *held == wanted;
}

std::uint64_t next_start_token(std::uint64_t last) {
  return last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1;
}

}  // namespace zuvo::desktop_ui::app
