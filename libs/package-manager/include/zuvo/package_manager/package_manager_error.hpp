#pragma once
// Why the runner could not do what it was asked. No variant carries user text:
// the host maps each one to a sentence of its own, and the payloads serve
// diagnostics only.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "zuvo/core/sum_type.hpp"
#include "zuvo/package_manager/plan_validation_error.hpp"

namespace zuvo::package_manager::runner {

struct PackageManagerErrorCases {
  // A plan was refused for the profile now that its lock is held.
  struct Plan {
    plan::PlanValidationError error;
    friend bool operator==(const Plan&, const Plan&) = default;
  };
  // A runner was built with an empty executable path.
  struct EmptyExecutable {
    friend bool operator==(const EmptyExecutable&, const EmptyExecutable&) = default;
  };
  // The authoritative listing was unusable; the SnapshotError's message.
  struct Snapshot {
    std::string message;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
  };
  // The profile does not list the required source in the required scope.
  struct SourceAbsent {
    std::string source;
    friend bool operator==(const SourceAbsent&, const SourceAbsent&) = default;
  };
  // The profile lists the package under other or several sources.
  struct SourceConflict {
    std::string source;
    std::vector<std::string> found;
    friend bool operator==(const SourceConflict&, const SourceConflict&) = default;
  };
  // The child could not be started.
  struct Spawn {
    std::filesystem::path program;
    std::error_code error;
    friend bool operator==(const Spawn&, const Spawn&) = default;
  };
  // "stdout" or "stderr" was not piped.
  struct MissingPipe {
    std::string stream;
    friend bool operator==(const MissingPipe&, const MissingPipe&) = default;
  };
  // Waiting for the child's exit failed.
  struct Wait {
    std::error_code error;
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  // Reading "stdout" or "stderr" failed.
  struct Read {
    std::string stream;
    std::error_code error;
    friend bool operator==(const Read&, const Read&) = default;
  };
  // The reader task of "stdout" or "stderr" ended abnormally; its failure text.
  struct ReaderTask {
    std::string stream;
    std::string message;
    friend bool operator==(const ReaderTask&, const ReaderTask&) = default;
  };

  // The child had not ended within its time limit (carried here); its
  // process group was killed and reaped, and what it printed was dropped.
  struct TimedOut {
    std::chrono::milliseconds limit;
    friend bool operator==(const TimedOut&, const TimedOut&) = default;
  };

  using Variant = std::variant<Plan, EmptyExecutable, Snapshot, SourceAbsent, SourceConflict, Spawn,
                               MissingPipe, Wait, Read, ReaderTask, TimedOut>;
};

struct PackageManagerError : core::SumType<PackageManagerErrorCases> {
  using SumType::SumType;
};

// English text for diagnostics and test messages; never shown to the user.
std::string describe(const PackageManagerError& error);

}  // namespace zuvo::package_manager::runner
