/*
 * Gives the generation of the running Pi process, or an error that tells an idle host apart from
 * one still starting or stopping.
 */
#include "zuvo/desktop_host/pi/lifecycle.hpp"

namespace zuvo::desktop_host::pi {

core::Result<std::uint64_t, HostError> LifecycleCoordinator::running_generation() const {
  switch (phase_) {
    case LifecyclePhase::Running:
      return generation_;
    case LifecyclePhase::Idle:
      return core::err(
          HostError::make(HostErrorCode::PiProtocolFailed, "Pi 尚未启动，无法执行此操作。", false));
    case LifecyclePhase::Starting:
    case LifecyclePhase::Stopping:
      // Starting and Stopping share the busy message below.
      break;
  }
  return core::err(HostError::make(HostErrorCode::PiProtocolFailed,
                                   "已有 Pi 进程正在启动或运行，请先停止当前进程。", false));
}

}  // namespace zuvo::desktop_host::pi
