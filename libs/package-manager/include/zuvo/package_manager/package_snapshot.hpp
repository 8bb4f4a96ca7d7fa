#pragma once
// What `pi list` printed, read into entries. The grammar is strict: any line
// that is not a scope header, an entry, an entry's installed path or empty
// makes the whole listing unusable, so a changed or garbled output of Pi is
// never taken for the profile's real state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/result.hpp"
#include "zuvo/package_manager/canonical_source.hpp"
#include "zuvo/package_manager/package_scope.hpp"
#include "zuvo/package_manager/snapshot_error.hpp"

namespace zuvo::package_manager::snapshot {

using plan::PackageScope;

struct PackageSnapshotEntry {
  // Verbatim from the listing, without the " (filtered)" mark.
  std::string source;
  std::optional<std::string> installed_path;
  PackageScope scope = PackageScope::User;
  bool filtered = false;

  friend bool operator==(const PackageSnapshotEntry&, const PackageSnapshotEntry&) = default;
};

// One element of a source projection: the part of an entry that package
// changes are compared on (installed paths take no part).
struct SourceTriple {
  PackageScope scope = PackageScope::User;
  std::string source;
  bool filtered = false;

  // Scope (User first), then source bytes, then filtered (false first).
  friend auto operator<=>(const SourceTriple&, const SourceTriple&) = default;
  friend bool operator==(const SourceTriple&, const SourceTriple&) = default;
};

// Sorted; duplicates stay.
using SourceProjection = std::vector<SourceTriple>;

// The state of one source in one scope of a listing.
struct ManagedSourceState {
  enum Kind {
    Absent,    // no entry of that package identity
    Exact,     // exactly one entry of that identity, byte-equal to the source
    Conflict,  // anything else; `sources` holds every entry of that identity
  };

  Kind kind = Absent;
  // The source texts of the entries of that identity, in list order (Conflict only).
  std::vector<std::string> sources;

  friend bool operator==(const ManagedSourceState&, const ManagedSourceState&) = default;
};

class PackageSnapshot {
 public:
  PackageSnapshot() = default;
  explicit PackageSnapshot(std::vector<PackageSnapshotEntry> entries)
      : entries_(std::move(entries)) {}

  // Reads `pi list` output. Empty only for Pi's own empty-list sentence.
  static core::Result<PackageSnapshot, SnapshotError> parse(std::string_view bytes);

  // In the order `pi list` printed them.
  const std::vector<PackageSnapshotEntry>& entries() const { return entries_; }

  SourceProjection source_projection() const;

  // Only entries of `scope` whose text is itself a canonical source of the same
  // identity as `source` are counted; others never match.
  ManagedSourceState managed_source_state(const plan::CanonicalSource& source,
                                          PackageScope scope) const;

  friend bool operator==(const PackageSnapshot&, const PackageSnapshot&) = default;

 private:
  std::vector<PackageSnapshotEntry> entries_;
};

}  // namespace zuvo::package_manager::snapshot
