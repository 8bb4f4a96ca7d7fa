/*
 * Turns the adapter's two error sums into English diagnostic text by visiting the active case of
 * each. The AdapterError text reuses the RequestError text for a failed request, so the same
 * failure reads the same wherever it is reported. Both describers share one helper for an exit
 * code that may be absent.
 */
#include "zuvo/pi_adapter/adapter_error.hpp"

#include <type_traits>

namespace zuvo::pi_adapter {
namespace {

// An absent code is how Pi's end by a signal is carried, so code 2 gives "2" and no code gives
// "none (ended by a signal)"; ProbeFailed uses the same wording.
std::string code_text(const std::optional<std::int32_t>& code) {
  return code ? std::to_string(*code) : std::string("none (ended by a signal)");
}

}  // namespace

// Each case maps to one fixed sentence, with the exit code or diagnostic appended where the case
// carries one: Exited with code 1 reads "Pi exited with code 1".
std::string describe(const RequestError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, RequestError::Exited>) {
          return "Pi exited with code " + code_text(e.code);
        } else if constexpr (std::is_same_v<T, RequestError::Protocol>) {
          return "Pi protocol failed: " + e.diagnostic;
        } else if constexpr (std::is_same_v<T, RequestError::WriteFailed>) {
          return "the request could not be written to Pi";
        } else {
          // Dropped is the only one of RequestError's four cases left for this branch.
          return "the response channel was dropped";
        }
      },
      error.value);
}

std::string describe(const AdapterError& error) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, AdapterError::InvalidConfig>) {
          return "invalid Pi configuration: " + e.message;
        } else if constexpr (std::is_same_v<T, AdapterError::NotFound>) {
          return "Pi executable not found on the search path";
        } else if constexpr (std::is_same_v<T, AdapterError::NotExecutable>) {
          return "not an executable file: " + e.path.string();
        } else if constexpr (std::is_same_v<T, AdapterError::Io>) {
          return "cannot read " + e.path.string() + ": " + e.error.message();
        } else if constexpr (std::is_same_v<T, AdapterError::Spawn>) {
          return "cannot run Pi: " + e.error.message();
        } else if constexpr (std::is_same_v<T, AdapterError::MissingPipe>) {
          return "Pi's " + e.stream + " is not piped";
        } else if constexpr (std::is_same_v<T, AdapterError::Encode>) {
          return "cannot encode the command: " + e.message;
        } else if constexpr (std::is_same_v<T, AdapterError::Closed>) {
          return "the Pi process is closed";
        } else if constexpr (std::is_same_v<T, AdapterError::Request>) {
          // A failed request carries its RequestError, whose own text is returned unchanged, e.g.
          // "the request could not be written to Pi".
          return describe(e.error);
        } else if constexpr (std::is_same_v<T, AdapterError::ProbeTimedOut>) {
          return "the Pi version probe timed out";
        } else if constexpr (std::is_same_v<T, AdapterError::ProbeFailed>) {
          return "the Pi version probe failed with exit code " + code_text(e.code);
        } else if constexpr (std::is_same_v<T, AdapterError::EmptyVersion>) {
          return "Pi printed no version";
        } else {
          // This branch takes every AdapterError case not tested above, and each such case must
          // carry a `message` for this to compile.
          return "the Pi supervisor failed: " + e.message;
        }
      },
      error.value);
}

}  // namespace zuvo::pi_adapter
