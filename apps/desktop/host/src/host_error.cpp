#include "zuvo/desktop_host/host_error.hpp"

#include "zuvo/core/try.hpp"

namespace zuvo::desktop_host {

std::string_view wire_name(HostErrorCode code) {
  switch (code) {
    case HostErrorCode::PiNotFound:
      return "PI_NOT_FOUND";
    case HostErrorCode::PiVersionUnverified:
      return "PI_VERSION_UNVERIFIED";
    case HostErrorCode::PiProtocolFailed:
      return "PI_PROTOCOL_FAILED";
    case HostErrorCode::PiProcessExited:
      return "PI_PROCESS_EXITED";
    case HostErrorCode::PackageInstallDisabled:
    case HostErrorCode::PackagePlanRejected:
    case HostErrorCode::PackageConfirmationRequired:
    case HostErrorCode::PackageCommandFailed:
      return "PACKAGE_INSTALL_FAILED";
    case HostErrorCode::PackageSourceChanged:
      return "PACKAGE_SOURCE_CHANGED";
    case HostErrorCode::PackageReconcileRequired:
      return "PACKAGE_RECONCILE_REQUIRED";
    case HostErrorCode::InternalError:
      return "INTERNAL_ERROR";
  }
  return "INTERNAL_ERROR";
}

HostError HostError::make(HostErrorCode code, std::string_view message, bool retryable) {
  return HostError{code, std::string(message), retryable};
}

HostError HostError::invalid_request(std::string_view message) {
  return make(HostErrorCode::InternalError, message, false);
}

nlohmann::json HostError::to_json_value() const {
  // An nlohmann value keeps object members in byte order of their names and
  // cannot hold any other order; for these three that is the wire order. The
  // text the page receives is written by to_json_text's ordered writer.
  return nlohmann::json{{"code", wire_name(code)}, {"message", message}, {"retryable", retryable}};
}

core::Result<std::string, core::JsonWriteError> HostError::to_json_text() const {
  std::string out;
  core::OrderedObjectWriter writer(out);
  writer.string("code", wire_name(code)).string("message", message).boolean("retryable", retryable);
  ZUVO_TRY_VOID(writer.finish());
  return out;
}

}  // namespace zuvo::desktop_host
