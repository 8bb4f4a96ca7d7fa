#pragma once
// What a package change should have done to a profile's listing, and what the
// listing after it showed. Every outcome is kept: the caller decides from it
// whether the change may be reported as done.

#include <optional>
#include <string>
#include <variant>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/canonical_source.hpp"
#include "zuvo/package_manager/command_outcome.hpp"
#include "zuvo/package_manager/package_manager_error.hpp"
#include "zuvo/package_manager/package_scope.hpp"
#include "zuvo/package_manager/package_snapshot.hpp"

namespace zuvo::package_manager::runner {

// The change a mutation is expected to make to the source projection.
struct ExpectedChange {
  enum Kind {
    Install,  // add the source
    Replace,  // `previous_source` gives way to the source
    Remove,   // drop the source
  };

  Kind kind = Install;
  // Replace only.
  std::string previous_source;

  static ExpectedChange install() { return {Install, {}}; }
  static ExpectedChange replace(std::string previous) { return {Replace, std::move(previous)}; }
  static ExpectedChange remove() { return {Remove, {}}; }
};

// The before projection with `change` applied to `source` in `scope`, sorted.
// Install adds the source unfiltered unless that scope lists it already;
// Replace keeps each replaced entry's filtered flag; Remove drops every entry
// of that source in that scope, filtered or not.
snapshot::SourceProjection expected_projection(const snapshot::PackageSnapshot& before,
                                               const plan::CanonicalSource& source,
                                               plan::PackageScope scope,
                                               const ExpectedChange& change);

// A `pi list` run and what its standard output read as.
struct PackageListOutcome {
  CommandOutcome outcome;
  core::Result<snapshot::PackageSnapshot, snapshot::SnapshotError> snapshot;
};

// The mutation command's outcome, or why it could not run.
using MutationOutcome = core::Result<CommandOutcome, PackageManagerError>;

enum class ReconcileVerdict {
  // The listing is what the change should give; or the command did not succeed
  // and the listing is as before.
  Confirmed,
  // The command did not succeed (or did not run), yet the listing changed.
  ChangedWithoutSuccess,
  // The command succeeded, yet the listing is not what it should give.
  SuccessNotReflected,
};

// The listing after the change.
struct ReconcileOutcome {
  // A readable listing and its verdict.
  struct Reconciled {
    PackageListOutcome listing;
    ReconcileVerdict verdict;
  };
  // No usable listing: why the listing could not run, or the listing whose
  // output was unusable (its snapshot holds the SnapshotError).
  struct Unverified {
    std::variant<PackageManagerError, PackageListOutcome> cause;
  };

  std::variant<Reconciled, Unverified> value;
};

struct MaintenanceOutcome {
  ReconcileOutcome reconcile;
  // The listing the caller read before the change, handed back.
  snapshot::PackageSnapshot before;
  MutationOutcome mutation;
};

}  // namespace zuvo::package_manager::runner
