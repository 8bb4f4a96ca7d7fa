/*
 * Builds the fixed HostError values for package commands, each with its own code, message and
 * retry flag, and translates runner errors into them. Only command_not_run, command_failed and
 * state_unverified are retryable.
 */
#include "zuvo/desktop_host/package/package_errors.hpp"

namespace zuvo::desktop_host::package {

using package_manager::runner::PackageManagerError;

HostError pi_not_found() {
  return HostError::make(HostErrorCode::PiNotFound, "未找到可执行的官方 Pi。", false);
}

HostError version_unverified() {
  return HostError::make(HostErrorCode::PiVersionUnverified, "无法验证官方 Pi 版本。", false);
}

HostError install_disabled() {
  return HostError::make(HostErrorCode::PackageInstallDisabled,
                         "安装功能尚未配置生产签名信任根，当前保持禁用。", false);
}

HostError rejected_plan() {
  return HostError::make(HostErrorCode::PackagePlanRejected,
                         "安装计划签名、时效、配置、来源、摘要、风险或兼容性校验失败。", false);
}

// Shares PackagePlanRejected with rejected_plan. wire_name sends this code, like the disabled,
// confirmation and command-failure codes, as PACKAGE_INSTALL_FAILED.
HostError incompatible() {
  return HostError::make(HostErrorCode::PackagePlanRejected, "安装计划与当前 Pi 版本或平台不兼容。",
                         false);
}

HostError confirmation_required() {
  return HostError::make(HostErrorCode::PackageConfirmationRequired,
                         "必须逐项确认当前计划、来源、摘要和风险后才能执行。", false);
}

HostError source_changed() {
  return HostError::make(HostErrorCode::PackageSourceChanged,
                         "本机 Package 来源与已确认计划不一致，操作已阻止。", false);
}

HostError command_not_run() {
  return HostError::make(HostErrorCode::PackageCommandFailed, "无法执行官方 Pi Package 命令。",
                         true);
}

HostError command_failed() {
  return HostError::make(HostErrorCode::PackageCommandFailed,
                         "官方 Pi Package 命令执行失败，未报告成功。", true);
}

HostError state_unverified() {
  return HostError::make(HostErrorCode::PackageReconcileRequired,
                         "官方 Pi list 未能完成对账，安装状态待核对。", true);
}

// Plan errors become rejected_plan, snapshot errors become state_unverified, and an absent or
// conflicting source becomes source_changed. Any other runner error is reported as the command not
// running, which is retryable.
HostError map_package_error(const PackageManagerError& error) {
  if (error.is<PackageManagerError::Plan>()) return rejected_plan();
  if (error.is<PackageManagerError::Snapshot>()) return state_unverified();
  if (error.is<PackageManagerError::SourceAbsent>() ||
      error.is<PackageManagerError::SourceConflict>()) {
    return source_changed();
  }
  return command_not_run();
}

}  // namespace zuvo::desktop_host::package
