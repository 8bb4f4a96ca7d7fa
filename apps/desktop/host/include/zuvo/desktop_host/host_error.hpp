#pragma once
// The one error record of the command surface. Internal error values of the
// libraries carry no user text; each command turns them into a HostError at its
// boundary, with a fixed Simplified-Chinese sentence chosen there.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"

namespace zuvo::desktop_host {

// Values 4, 5, 6 and 8 share the wire name "PACKAGE_INSTALL_FAILED": the page
// cannot and need not tell them apart.
enum class HostErrorCode : std::uint8_t {
  PiNotFound = 0,
  PiVersionUnverified = 1,
  PiProtocolFailed = 2,
  PiProcessExited = 3,
  PackageInstallDisabled = 4,
  PackagePlanRejected = 5,
  PackageConfirmationRequired = 6,
  PackageSourceChanged = 7,
  PackageCommandFailed = 8,
  PackageReconcileRequired = 9,
  InternalError = 10,
};

// "PI_NOT_FOUND", ..., "INTERNAL_ERROR".
std::string_view wire_name(HostErrorCode code);

// Made where a failure is detected and returned by value.
struct HostError {
  HostErrorCode code = HostErrorCode::InternalError;
  // A complete sentence for the user, ending in "。".
  std::string message;
  // True when the same call may succeed later without a change of input.
  bool retryable = false;

  static HostError make(HostErrorCode code, std::string_view message, bool retryable);
  // A refused request value: InternalError, not retryable.
  static HostError invalid_request(std::string_view message);

  // The wire form {"code":…,"message":…,"retryable":…}, members in that order.
  nlohmann::json to_json_value() const;
  // The same as compact text; fails only when the message is not valid UTF-8.
  core::Result<std::string, core::JsonWriteError> to_json_text() const;

  friend bool operator==(const HostError&, const HostError&) = default;
};

}  // namespace zuvo::desktop_host
