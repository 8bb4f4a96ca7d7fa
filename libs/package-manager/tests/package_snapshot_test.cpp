/*
 * Tests that PackageSnapshot::parse turns list-command output into scoped entries in listed order.
 * Any line outside a fixed grammar is refused with a typed error that carries the 1-based line
 * number and a fixed message. Parsed or hand-built snapshots are then checked through two views.
 * source_projection is a sorted copy that keeps duplicates. managed_source_state compares one
 * CanonicalSource against the entries of the same identity in one scope. Each table-driven test
 * wraps its case in SCOPED_TRACE, so a failure names the case.
 */
#include "zuvo/package_manager/package_snapshot.hpp"

#include <gtest/gtest.h>

namespace zuvo::package_manager::snapshot {
namespace {

using plan::CanonicalSource;
constexpr auto kUser = PackageScope::User;
constexpr auto kProject = PackageScope::Project;

// Builds an expected entry with the argument order used across the tables (source, scope,
// filtered, path), while the aggregate stores source, path, scope, filtered. The defaults give an
// unfiltered entry with no installed path.
PackageSnapshotEntry entry(std::string source, PackageScope scope, bool filtered = false,
                           std::optional<std::string> path = std::nullopt) {
  return PackageSnapshotEntry{std::move(source), std::move(path), scope, filtered};
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<PackageSnapshotEntry> entries;
};

// These cases pin the accepted grammar. A header line 'User packages:' or 'Project packages:' may
// come in either order. Entries are indented by exactly two spaces, and the rest of the line is
// kept verbatim. At most one path line, indented four spaces, may follow an entry directly, again
// kept verbatim after the indent. A trailing ' (filtered)' sets the flag and is stripped. A bare
// '(filtered)' lacks the leading space, so it stays a plain entry. LF and CRLF both end lines, and
// the final line end is optional. A lone 'No packages installed.' may have blank lines and spaces
// around it and yields no entries.
TEST(PackageSnapshotParse, ReadsTheListGrammar) {
  const ParseCase cases[] = {
      {"no_packages", "No packages installed.\n", {}},
      {"no_packages_with_blank_lines_and_spaces", "\n\n  No packages installed.  \r\n\n", {}},
      {"no_packages_without_line_end", "No packages installed.", {}},
      {"user_entry_with_path",
       "User packages:\n  npm:tool@1.2.3\n    /home/u/.pi/npm/tool\n",
       {entry("npm:tool@1.2.3", kUser, false, "/home/u/.pi/npm/tool")}},
      {"both_scopes_in_list_order",
       "User packages:\n  npm:b@1.0.0\n  npm:a@1.0.0\n\nProject packages:\n  git:h.org/o/r@main\n",
       {entry("npm:b@1.0.0", kUser), entry("npm:a@1.0.0", kUser),
        entry("git:h.org/o/r@main", kProject)}},
      {"project_before_user",
       "Project packages:\n  p\nUser packages:\n  u\n",
       {entry("p", kProject), entry("u", kUser)}},
      {"filtered_entry",
       "User packages:\n  npm:tool@1.2.3 (filtered)\n",
       {entry("npm:tool@1.2.3", kUser, true)}},
      {"filtered_entry_with_path",
       "User packages:\n  x (filtered)\n    /p\n",
       {entry("x", kUser, true, "/p")}},
      {"short_entry_never_filtered",
       "User packages:\n  (filtered)\n",
       {entry("(filtered)", kUser)}},
      {"crlf_line_ends",
       "User packages:\r\n  npm:tool@1.2.3\r\n    /p\r\n",
       {entry("npm:tool@1.2.3", kUser, false, "/p")}},
      {"last_line_without_line_end",
       "User packages:\n  npm:tool@1.2.3",
       {entry("npm:tool@1.2.3", kUser)}},
      {"entry_text_kept_verbatim",
       "User packages:\n   not a source \n",
       {entry(" not a source ", kUser)}},
      {"path_text_kept_verbatim",
       "User packages:\n  x\n      /deep path \n",
       {entry("x", kUser, false, "  /deep path ")}},
      {"non_ascii_entry",
       "User packages:\n  npm:t\xc3\xb6ol@1.0.0\n",
       {entry("npm:t\xc3\xb6ol@1.0.0", kUser)}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = PackageSnapshot::parse(c.text);
    // A failed ASSERT returns from the whole test body, so later cases are skipped. The streamed
    // message shows why parsing refused.
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    // The whole vector is compared, so order, scope, filtered flag and installed path must all
    // match.
    EXPECT_EQ(parsed->entries(), c.entries);
  }
}

struct RefuseCase {
  const char* name;
  std::string text;
  SnapshotError error;
  const char* message;
};

TEST(PackageSnapshotParse, RefusesOutputOutsideTheGrammar) {
  using E = SnapshotError;
  const RefuseCase cases[] = {
      {"empty", "", {E::Empty}, "pi list output contained no package entries"},
      {"only_line_ends", "\n\r\n", {E::Empty}, "pi list output contained no package entries"},
      {"a_line_of_one_space", " \n", {E::UnexpectedLine, 1}, "unexpected pi list output at line 1"},
      {"headers_only",
       "User packages:\nProject packages:\n",
       {E::Empty},
       "pi list output contained no package entries"},
      {"no_packages_then_more",
       "No packages installed.\nUser packages:\n  x\n",
       {E::UnexpectedLine, 1},
       "unexpected pi list output at line 1"},
      {"entry_before_header",
       "\n  npm:tool@1.2.3\n",
       {E::UnexpectedLine, 2},
       "unexpected pi list output at line 2"},
      {"header_with_trailing_space",
       "User packages: \n  x\n",
       {E::UnexpectedLine, 1},
       "unexpected pi list output at line 1"},
      {"path_after_header",
       "User packages:\n    /p\n",
       {E::UnexpectedLine, 2},
       "unexpected pi list output at line 2"},
      {"path_after_empty_line",
       "User packages:\n  x\n\n    /p\n",
       {E::UnexpectedLine, 4},
       "unexpected pi list output at line 4"},
      {"second_path_line",
       "User packages:\n  x\n    /p\n    /q\n",
       {E::UnexpectedLine, 4},
       "unexpected pi list output at line 4"},
      {"path_of_four_spaces_only",
       "User packages:\n  x\n    \n",
       {E::UnexpectedLine, 3},
       "unexpected pi list output at line 3"},
      {"filtered_mark_only",
       "User packages:\n   (filtered)\n",
       {E::UnexpectedLine, 2},
       "unexpected pi list output at line 2"},
      {"one_space_indent",
       "User packages:\n x\n",
       {E::UnexpectedLine, 2},
       "unexpected pi list output at line 2"},
      {"tab_indent",
       "User packages:\n\tx\n",
       {E::UnexpectedLine, 2},
       "unexpected pi list output at line 2"},
      {"crlf_counts_lines",
       "User packages:\r\n  x\r\nWarning: slow\r\n",
       {E::UnexpectedLine, 3},
       "unexpected pi list output at line 3"},
      {"lone_carriage_return_is_not_a_line_end",
       "User packages:\r  x\n",
       {E::UnexpectedLine, 1},
       "unexpected pi list output at line 1"},
      {"not_utf8",
       "User packages:\n  npm:t\xff@1.0.0\n",
       {E::NotUtf8},
       "pi list output is not UTF-8"},
      {"truncated_utf8", "User packages:\n  x\xc3", {E::NotUtf8}, "pi list output is not UTF-8"},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = PackageSnapshot::parse(c.text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.error);
    EXPECT_EQ(parsed.error().message(), c.message);
  }
  // Truncated and Failed never come from parsing text, so they are built directly to pin their
  // messages. The runner tests produce them from a capped stream and from an unsuccessful exit.
  EXPECT_EQ(SnapshotError{SnapshotError::Truncated}.message(), "pi list output was truncated");
  EXPECT_EQ(SnapshotError{SnapshotError::Failed}.message(), "pi list did not exit successfully");
}

TEST(PackageSnapshot, ProjectionSortsByScopeSourceBytesAndFilteredAndKeepsDuplicates) {
  const PackageSnapshot snapshot({
      entry("npm:b@1.0.0", kProject),
      entry("npm:b@1.0.0", kUser, true, "/p"),
      entry("npm:B@1.0.0", kUser),
      entry("npm:b@1.0.0", kUser),
      entry("npm:\xc3\xa4@1.0.0", kUser),
      entry("npm:b@1.0.0", kUser),
  });
  const SourceProjection expected = {
      {kUser, "npm:B@1.0.0", false},        {kUser, "npm:b@1.0.0", false},
      {kUser, "npm:b@1.0.0", false},        {kUser, "npm:b@1.0.0", true},
      {kUser, "npm:\xc3\xa4@1.0.0", false},  // bytes above 0x7F sort after ASCII
      {kProject, "npm:b@1.0.0", false},
  };
  EXPECT_EQ(snapshot.source_projection(), expected);
}

struct StateCase {
  const char* name;
  std::vector<PackageSnapshotEntry> entries;
  std::string source;
  PackageScope scope;
  ManagedSourceState state;
};

TEST(PackageSnapshot, ManagedSourceStateComparesEntriesOfTheSameIdentityInTheScope) {
  using S = ManagedSourceState;
  const StateCase cases[] = {
      {"empty", {}, "npm:tool@1.0.0", kUser, {S::Absent, {}}},
      {"exact", {entry("npm:tool@1.0.0", kUser)}, "npm:tool@1.0.0", kUser, {S::Exact, {}}},
      {"exact_filtered_counts",
       {entry("npm:tool@1.0.0", kUser, true)},
       "npm:tool@1.0.0",
       kUser,
       {S::Exact, {}}},
      {"other_version",
       {entry("npm:tool@2.0.0", kUser)},
       "npm:tool@1.0.0",
       kUser,
       {S::Conflict, {"npm:tool@2.0.0"}}},
      {"same_source_twice",
       {entry("npm:tool@1.0.0", kUser), entry("npm:tool@1.0.0", kUser)},
       "npm:tool@1.0.0",
       kUser,
       {S::Conflict, {"npm:tool@1.0.0", "npm:tool@1.0.0"}}},
      {"two_versions_in_list_order",
       {entry("npm:tool@2.0.0", kUser), entry("npm:other@1.0.0", kUser),
        entry("npm:tool@1.0.0", kUser)},
       "npm:tool@1.0.0",
       kUser,
       {S::Conflict, {"npm:tool@2.0.0", "npm:tool@1.0.0"}}},
      {"other_scope_only",
       {entry("npm:tool@1.0.0", kProject)},
       "npm:tool@1.0.0",
       kUser,
       {S::Absent, {}}},
      {"invalid_listed_text_never_matches",
       {entry("npm:tool@1.0", kUser), entry("npm:Tool@1.0.0", kUser)},
       "npm:tool@1.0.0",
       kUser,
       {S::Absent, {}}},
      {"git_reference_differs",
       {entry("git:h.org/o/r@main", kProject)},
       "git:h.org/o/r@v1",
       kProject,
       {S::Conflict, {"git:h.org/o/r@main"}}},
      {"git_owner_case_is_another_package",
       {entry("git:h.org/O/r@main", kUser)},
       "git:h.org/o/r@main",
       kUser,
       {S::Absent, {}}},
  };
  for (const StateCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = CanonicalSource::parse(c.source);
    // Guards the dereference of source on the next line, since every asked source in the table
    // must parse.
    ASSERT_TRUE(source.ok());
    EXPECT_EQ(PackageSnapshot(c.entries).managed_source_state(*source, c.scope), c.state);
  }
}

}  // namespace
}  // namespace zuvo::package_manager::snapshot
