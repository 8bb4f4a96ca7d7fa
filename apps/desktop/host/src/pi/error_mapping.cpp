/*
 * Turns adapter failures from the probe, start and transport stages into HostError values, each
 * with a code, a Chinese user message and a boolean third argument. Each stage has its own table,
 * so one AdapterError kind can map differently: Io means Pi was not found when probing, but a bad
 * directory when starting. Any kind a table does not list falls through to InternalError with the
 * flag true.
 */
#include "zuvo/desktop_host/pi/error_mapping.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using pi_adapter::AdapterError;
using pi_adapter::RequestError;

// Shared by the probe and start mappings, so a missing or non-executable Pi reads the same in
// both.
constexpr std::string_view kNotFound = "未找到可执行的 Pi，请安装 Pi 或提供有效路径。";
// Shared by Closed and by a request that ended with Exited.
constexpr std::string_view kProcessExited = "Pi 已退出，当前操作未能完成。";

}  // namespace

HostError map_probe_error(const AdapterError& error) {
  if (error.is<AdapterError::NotFound>() || error.is<AdapterError::NotExecutable>() ||
      error.is<AdapterError::Io>()) {
    return HostError::make(HostErrorCode::PiNotFound, kNotFound, false);
  }
  if (error.is<AdapterError::ProbeTimedOut>() || error.is<AdapterError::ProbeFailed>() ||
      error.is<AdapterError::EmptyVersion>()) {
    return HostError::make(HostErrorCode::PiVersionUnverified,
                           "无法验证 Pi 的真实版本，请检查该程序是否可正常运行。", false);
  }
  return HostError::make(HostErrorCode::InternalError, "探测 Pi 时发生内部错误，请稍后重试。",
                         true);
}

HostError map_start_error(const AdapterError& error) {
  if (error.is<AdapterError::NotFound>() || error.is<AdapterError::NotExecutable>()) {
    return HostError::make(HostErrorCode::PiNotFound, kNotFound, false);
  }
  if (error.is<AdapterError::InvalidConfig>() || error.is<AdapterError::Io>()) {
    return HostError::make(HostErrorCode::InternalError,
                           "工作区、配置目录或会话目录无效，请检查启动配置。", false);
  }
  // A failed spawn or a missing pipe is reported as the process having exited, with the flag true,
  // unlike the configuration errors above, which pass false.
  if (error.is<AdapterError::Spawn>() || error.is<AdapterError::MissingPipe>()) {
    return HostError::make(HostErrorCode::PiProcessExited,
                           "Pi 未能正常启动，请检查安装与目录配置。", true);
  }
  return HostError::make(HostErrorCode::InternalError, "启动 Pi 时发生内部错误，请稍后重试。",
                         true);
}

HostError map_transport_error(const AdapterError& error) {
  if (error.is<AdapterError::Closed>()) {
    return HostError::make(HostErrorCode::PiProcessExited, kProcessExited, true);
  }
  // Only the Exited and Protocol request errors get their own codes; any other request error
  // reaches the generic InternalError below.
  if (const auto* request = error.get_if<AdapterError::Request>()) {
    if (request->error.is<RequestError::Exited>()) {
      return HostError::make(HostErrorCode::PiProcessExited, kProcessExited, true);
    }
    if (request->error.is<RequestError::Protocol>()) {
      return HostError::make(HostErrorCode::PiProtocolFailed,
                             "与 Pi 的通信协议已中断，请重新启动 Pi。", true);
    }
  }
  return HostError::make(HostErrorCode::InternalError, "与 Pi 通信时发生内部错误，请稍后重试。",
                         true);
}

}  // namespace zuvo::desktop_host::pi
