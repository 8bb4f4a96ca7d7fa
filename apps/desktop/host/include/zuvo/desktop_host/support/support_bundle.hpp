#pragma once
// The support bundle: a small JSON file of diagnostic facts (host version,
// build platform, five database counts) written into a folder the user chose.
// It carries no paths, names, Pi output or logs.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/strict_record.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/desktop_host/host_snapshot.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"
#include "zuvo/desktop_host/store/store_records.hpp"

namespace zuvo::desktop_host::support {

inline constexpr std::string_view kSupportBundleFileName = "zuvo-support-bundle-v1.json";
inline constexpr std::size_t kMaxSupportBundleBytes = 65'536;

struct SupportBundleCreateRequest {
  std::string target_directory;
};

core::Result<SupportBundleCreateRequest, core::RecordError> read_support_bundle_create_request(
    const nlohmann::json& value);

struct SupportBundleCreateResponse {
  bool created = true;
  std::uint64_t byte_count = 0;
};

// "created", "byteCount".
core::Result<std::string, core::JsonWriteError> write_json(
    const SupportBundleCreateResponse& reply);

struct SupportBundleDto {
  std::uint16_t schema_version = 1;
  std::string_view zuvo_version = kZuvoVersion;
  PlatformSnapshot platform = PlatformSnapshot::current();
  store::DiagnosticSummaryDto diagnostics;  // only five of its values are written
};

// The indented form: one member per line, two spaces per level, no line end
// after the closing brace.
std::string write_indented(const SupportBundleDto& bundle);

// The system calls that put the bytes on disk; tests replace them to make a
// write or flush fail half-way.
struct BundleFileCalls {
  ssize_t (*write)(int fd, const void* bytes, std::size_t count);
  int (*fsync)(int fd);
};
BundleFileCalls system_file_calls();

// Writes the bundle into the canonical target directory. The text goes to a
// new private temporary file there first, is flushed, and only then linked to
// its final name, so a failed write never leaves a partial bundle under that
// name; an existing bundle is never replaced ("目标目录中已存在同名支持包，请移走后重试。").
// The store lock is held only while the diagnostics are read.
core::Result<SupportBundleCreateResponse, HostError> create_support_bundle(
    store::DesktopStore& store, const SupportBundleCreateRequest& request,
    BundleFileCalls calls = system_file_calls());

}  // namespace zuvo::desktop_host::support
