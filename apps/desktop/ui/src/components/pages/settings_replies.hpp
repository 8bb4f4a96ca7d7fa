#pragma once
// What the settings page reads of its host calls. A call ends either with the
// decoded reply or with the message text to show in place of it.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zuvo/core/result.hpp"

namespace zuvo::desktop_ui::pages {

template <class T>
using CallOutcome = core::Result<T, std::string>;

// Pi's answer to one pi_command: "success", and "data" and "error" when Pi sent them.
struct PiCommandReply {
  bool success = false;
  std::optional<nlohmann::json> data;
  std::optional<std::string> error;
};

// The answer of package_reconcile: the Pi version and each entry's source, in reply order.
struct PackageReconcileReply {
  std::string pi_version;
  std::vector<std::string> sources;
};

}  // namespace zuvo::desktop_ui::pages
