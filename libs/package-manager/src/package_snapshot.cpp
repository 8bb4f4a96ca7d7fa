/*
 * Parses the text printed by "pi list" into scoped package entries and answers questions about
 * them. parse walks the output line by line. A header sets the scope for the two-space-indented
 * entries that follow it, and a four-space-indented line directly after an entry gives that
 * entry's installed path. source_projection reduces the entries to sorted (scope, source,
 * filtered) triples for comparison. managed_source_state matches entries by source identity within
 * one scope.
 */
#include "zuvo/package_manager/package_snapshot.hpp"

#include <algorithm>

#include "zuvo/core/utf8.hpp"

namespace zuvo::package_manager::snapshot {

namespace {

using core::err;

// Apart from surrounding white space, this is the only text that counts as a valid empty listing.
constexpr std::string_view kNoPackages = "No packages installed.";
constexpr std::string_view kUserHeader = "User packages:";
constexpr std::string_view kProjectHeader = "Project packages:";
constexpr std::string_view kEntryIndent = "  ";
// Path lines are tested before entry lines, because every path line also starts with the two-space
// entry indent.
constexpr std::string_view kPathIndent = "    ";
constexpr std::string_view kFilteredMark = " (filtered)";

SnapshotError unexpected(std::size_t line) { return {SnapshotError::UnexpectedLine, line}; }

}  // namespace

std::string SnapshotError::message() const {
  switch (kind) {
    case Truncated:
      return "pi list output was truncated";
    case Failed:
      return "pi list did not exit successfully";
    case NotUtf8:
      return "pi list output is not UTF-8";
    case UnexpectedLine:
      return "unexpected pi list output at line " + std::to_string(line);
    case Empty:
      return "pi list output contained no package entries";
  }
  return "pi list output was not usable";
}

core::Result<PackageSnapshot, SnapshotError> PackageSnapshot::parse(std::string_view text) {
  if (!core::is_valid_utf8(text)) return err(SnapshotError{SnapshotError::NotUtf8});
  // This exact listing yields an empty snapshot, whereas any other output without entries fails as
  // Empty further down.
  if (core::trim_unicode_white_space(text) == kNoPackages) return PackageSnapshot();

  std::vector<PackageSnapshotEntry> entries;
  std::optional<PackageScope> scope;
  bool after_entry = false;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line;
    if (end == std::string_view::npos) {
      line = text.substr(start);
      start = text.size();
    } else {
      line = text.substr(start, end - start);
      // A trailing CR is stripped only when a newline follows it, so a final line with no newline
      // keeps its CR.
      if (line.ends_with('\r')) line.remove_suffix(1);
      start = end + 1;
    }
    ++number;
    // after_entry is true only for the line right after an entry. exchange clears it, so a path
    // line that follows a blank line or a header is refused.
    const bool was_entry = std::exchange(after_entry, false);

    if (line == kUserHeader) {
      scope = PackageScope::User;
    } else if (line == kProjectHeader) {
      scope = PackageScope::Project;
    } else if (line.empty()) {
      continue;
    } else if (line.starts_with(kPathIndent)) {
      const std::string_view path = line.substr(kPathIndent.size());
      // entries.back() is reached only when was_entry holds, so entries is never empty at this
      // point.
      if (!was_entry || path.empty()) return err(unexpected(number));
      entries.back().installed_path = std::string(path);
    } else if (line.starts_with(kEntryIndent)) {
      if (!scope) return err(unexpected(number));
      std::string_view source = line.substr(kEntryIndent.size());
      const bool filtered = source.ends_with(kFilteredMark);
      if (filtered) source.remove_suffix(kFilteredMark.size());
      if (source.empty()) return err(unexpected(number));
      entries.push_back(PackageSnapshotEntry{std::string(source), std::nullopt, *scope, filtered});
      after_entry = true;
    } else {
      return err(unexpected(number));
    }
  }
  if (entries.empty()) return err(SnapshotError{SnapshotError::Empty});
  return PackageSnapshot(std::move(entries));
}

SourceProjection PackageSnapshot::source_projection() const {
  SourceProjection projection;
  projection.reserve(entries_.size());
  for (const PackageSnapshotEntry& entry : entries_) {
    projection.push_back(SourceTriple{entry.scope, entry.source, entry.filtered});
  }
  // Sorting by SourceTriple's ordering makes two projections of the same listing compare equal,
  // whatever order pi printed the entries in.
  std::stable_sort(projection.begin(), projection.end());
  return projection;
}

ManagedSourceState PackageSnapshot::managed_source_state(const plan::CanonicalSource& source,
                                                         PackageScope scope) const {
  std::vector<std::string> selected;
  for (const PackageSnapshotEntry& entry : entries_) {
    if (entry.scope != scope) continue;
    auto listed = plan::CanonicalSource::parse(entry.source);
    // Entries that do not parse as canonical sources are skipped, as are entries with another
    // identity.
    if (!listed.ok() || listed->identity() != source.identity()) continue;
    selected.push_back(entry.source);
  }
  if (selected.empty()) return {ManagedSourceState::Absent, {}};
  // Exact needs exactly one same-identity entry whose text is identical. Two such entries, or one
  // at another version, give a Conflict that lists what was found.
  if (selected.size() == 1 && selected.front() == source.text()) {
    return {ManagedSourceState::Exact, {}};
  }
  return {ManagedSourceState::Conflict, std::move(selected)};
}

}  // namespace zuvo::package_manager::snapshot
