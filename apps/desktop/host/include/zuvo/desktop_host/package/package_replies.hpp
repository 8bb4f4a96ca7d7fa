#pragma once
// The records package commands write to the page, each as compact JSON with
// its members in the order listed here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/result.hpp"
#include "zuvo/core/rfc3339.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/package_manager/package_scope.hpp"
#include "zuvo/package_manager/package_snapshot.hpp"

namespace zuvo::desktop_host::package {

inline constexpr std::uint16_t kPackageEventSchemaVersion = 1;

// "source", "scope" ("user" or "project"), "filtered", "installedPath" (null when none).
struct PackageSnapshotEntryDto {
  std::string source;
  package_manager::plan::PackageScope scope = package_manager::plan::PackageScope::User;
  bool filtered = false;
  std::optional<std::string> installed_path;

  friend bool operator==(const PackageSnapshotEntryDto&, const PackageSnapshotEntryDto&) = default;
};

// "profileId", "piVersion", "entries" (in listing order).
struct PackageReconcileResponse {
  std::string profile_id;
  // The whole version text of the probed Pi.
  std::string pi_version;
  std::vector<PackageSnapshotEntryDto> entries;

  friend bool operator==(const PackageReconcileResponse&,
                         const PackageReconcileResponse&) = default;
};

enum class OperationStage { Queued, Running, Succeeded, Failed };
std::string_view wire_name(OperationStage stage);

// "operationId", "acceptedAt" (UTC, "Z"), "initialStage" (always "queued").
struct OperationAccepted {
  std::string operation_id;
  core::UtcDateTime accepted_at;
  OperationStage initial_stage = OperationStage::Queued;
};

// "schemaVersion", "operationId", "sequence", "stage", "messageCode",
// "terminal", then "snapshot" or "error" only when present.
struct PackageOperationEvent {
  std::uint16_t schema_version = kPackageEventSchemaVersion;
  std::string operation_id;
  std::uint64_t sequence = 0;
  OperationStage stage = OperationStage::Running;
  std::string message_code;
  bool terminal = false;
  std::optional<PackageReconcileResponse> snapshot;
  std::optional<HostError> error;
};

// The reply listing `snapshot` of profile `profile_id` under Pi `version`.
PackageReconcileResponse snapshot_response(
    std::string profile_id, std::string version,
    const package_manager::snapshot::PackageSnapshot& snapshot);

core::Result<std::string, core::JsonWriteError> write_json(const PackageReconcileResponse& reply);
core::Result<std::string, core::JsonWriteError> write_json(const OperationAccepted& reply);
core::Result<std::string, core::JsonWriteError> write_json(const PackageOperationEvent& event);

}  // namespace zuvo::desktop_host::package
