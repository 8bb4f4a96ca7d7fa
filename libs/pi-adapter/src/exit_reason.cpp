/*
 * Gives English text for why Pi ended, checking Exited and then Shutdown; any other reason is read
 * as ProtocolFailed and shows its diagnostic.
 */
#include "zuvo/pi_adapter/exit_reason.hpp"

namespace zuvo::pi_adapter {
namespace {

// Yields "code 3" for a code and "no code (ended by a signal)" when a signal ended Pi.
std::string code_text(const std::optional<std::int32_t>& code) {
  return code ? "code " + std::to_string(*code) : std::string("no code (ended by a signal)");
}

}  // namespace

std::string describe(const ExitReason& reason) {
  if (const auto* e = reason.get_if<ExitReason::Exited>())
    return "Pi exited with " + code_text(e->code);
  if (const auto* s = reason.get_if<ExitReason::Shutdown>()) {
    return "Pi was shut down and ended with " + code_text(s->code);
  }
  return "Pi protocol failed: " + reason.get_if<ExitReason::ProtocolFailed>()->diagnostic;
}

}  // namespace zuvo::pi_adapter
