#pragma once
// The configuration of one Pi start in RPC mode and the options that follow
// "--mode" "rpc" on Pi's command line.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"

namespace zuvo::pi_adapter {

// Where Pi keeps its session.
struct PiSessionMode {
  // Pi keeps no session files.
  struct NoSession {
    friend bool operator==(const NoSession&, const NoSession&) = default;
  };
  // Pi keeps its session files in this folder, passed to Pi unchanged.
  struct Directory {
    std::filesystem::path path;
    friend bool operator==(const Directory&, const Directory&) = default;
  };

  std::variant<NoSession, Directory> value;

  friend bool operator==(const PiSessionMode&, const PiSessionMode&) = default;
};

struct PiStartupOptions {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> name;
  std::optional<PiSessionMode> session;
  // True when the project is not trusted.
  bool no_approve = false;
};

// The defaults are the values the host uses for every start.
struct PiLaunchConfig {
  std::filesystem::path executable;
  // Pi's working directory.
  std::filesystem::path workspace;
  // Exported to Pi as PI_CODING_AGENT_DIR when present.
  std::optional<std::filesystem::path> profile_dir;
  PiStartupOptions startup;
  // How long Pi may take to exit after a shutdown request before it is killed; it is sent
  // SIGTERM, on which it ends its own tools, once half of it has passed.
  std::chrono::milliseconds shutdown_grace{2000};
  // Capacity of each of the process's three bounded queues.
  std::size_t event_capacity = 256;
  // Byte limit of one line from Pi.
  std::size_t max_frame_size = 16 * 1024 * 1024;
  // Consecutive undecodable lines at which a decode error becomes terminal.
  std::size_t malformed_frame_limit = 3;
  // Byte cap of Pi's captured standard-error text.
  std::size_t stderr_limit = 65536;
};

// Refuses the values that would make a process unable to run; paths are
// checked later, by canonicalisation.
core::Result<void, AdapterError> validate_config(const PiLaunchConfig& config);

// Pi's options after "--mode" "rpc", each option and its value a separate argument.
std::vector<std::string> startup_argv(const PiStartupOptions& options);

}  // namespace zuvo::pi_adapter
