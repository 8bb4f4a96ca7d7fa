#pragma once
// The Pi lifecycle: whether a Pi process is starting, running or stopping, and
// the generation of that process.

#include <cstdint>

#include "zuvo/core/result.hpp"
#include "zuvo/desktop_host/host_error.hpp"

namespace zuvo::desktop_host::pi {

enum class LifecyclePhase : std::uint8_t { Idle = 0, Starting = 1, Running = 2, Stopping = 3 };

// A plain value; the owner guards it with its own lock.
class LifecycleCoordinator {
 public:
  LifecycleCoordinator() = default;
  static LifecycleCoordinator idle() { return {}; }
  static LifecycleCoordinator starting(std::uint64_t generation) {
    return {LifecyclePhase::Starting, generation};
  }
  static LifecycleCoordinator running(std::uint64_t generation) {
    return {LifecyclePhase::Running, generation};
  }
  static LifecycleCoordinator stopping(std::uint64_t generation) {
    return {LifecyclePhase::Stopping, generation};
  }

  LifecyclePhase phase() const { return phase_; }
  // The generation of the process; 0 while Idle.
  std::uint64_t generation() const { return generation_; }

  // Running or Stopping: a process exists that the page is connected to.
  bool is_connected() const {
    return phase_ == LifecyclePhase::Running || phase_ == LifecyclePhase::Stopping;
  }

  // The generation of the running process, or the refusal for every command
  // that needs one.
  core::Result<std::uint64_t, HostError> running_generation() const;

  friend bool operator==(const LifecycleCoordinator&, const LifecycleCoordinator&) = default;

 private:
  LifecycleCoordinator(LifecyclePhase phase, std::uint64_t generation)
      : phase_(phase), generation_(generation) {}

  LifecyclePhase phase_ = LifecyclePhase::Idle;
  std::uint64_t generation_ = 0;
};

}  // namespace zuvo::desktop_host::pi
