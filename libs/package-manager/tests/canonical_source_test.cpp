/*
 * Tests CanonicalSource::parse against tables of accepted and refused texts, then tests
 * source_identity on arbitrary text and the byte-wise comparison of parsed sources. Each table row
 * carries a name that SCOPED_TRACE attaches to any failure, so one loop covers many cases and
 * still shows which row broke.
 */
#include "zuvo/package_manager/canonical_source.hpp"

#include <gtest/gtest.h>

namespace zuvo::package_manager::plan {
namespace {

using E = PlanValidationError;

// A row of the accepting table: text must parse, keep its text unchanged and report identity as
// its identity.
struct AcceptCase {
  const char* name;
  std::string text;
  std::string identity;
};

TEST(CanonicalSource, AcceptsCanonicalNpmAndGitSources) {
  // An accepted npm source is npm: plus a lower-case, optionally scoped name of up to 214 bytes,
  // then a full major.minor.patch version with optional pre-release or build parts. An accepted
  // git source is git: plus a dotted lower-case host, an owner and a repository, then @ and a
  // reference that may contain slashes or non-ASCII bytes.
  const AcceptCase cases[] = {
      {"scoped_npm", "npm:@scope/tool@1.2.3", "@scope/tool"},
      {"unscoped_npm", "npm:tool@1.2.3", "tool"},
      {"npm_allowed_bytes", "npm:a-b.c_d~e@0.0.1", "a-b.c_d~e"},
      {"npm_pre_release", "npm:tool@1.0.0-rc.1", "tool"},
      {"npm_build_metadata", "npm:tool@1.0.0+build.7", "tool"},
      {"npm_name_214_bytes", "npm:" + std::string(214, 'n') + "@1.0.0", std::string(214, 'n')},
      {"git_branch", "git:github.com/owner/repo1@main", "github.com/owner/repo1"},
      {"git_reference_with_slashes", "git:github.com/owner/repo@refs/tags/1.0",
       "github.com/owner/repo"},
      {"git_owner_case_kept", "git:git.example-host.org/Owner_1/Repo.Name@v1.0",
       "git.example-host.org/Owner_1/Repo.Name"},
      {"git_reference_non_ascii", "git:github.com/o/r@r\xc3\xa9lease", "github.com/o/r"},
      {"git_dash_inside_host_and_reference", "git:my-host.example.org/-o/r@topic-1",
       "my-host.example.org/-o/r"},
      {"git_repository_gitx", "git:github.com/o/r.gitx@main", "github.com/o/r.gitx"},
  };
  for (const AcceptCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = CanonicalSource::parse(c.text);
    // ASSERT_TRUE ends the whole test at the first row that fails to parse, so source-> is never
    // reached on an error.
    ASSERT_TRUE(source.ok());
    EXPECT_EQ(source->text(), c.text);
    EXPECT_EQ(source->identity(), c.identity);
  }
}

// A row of the refusing table: the exact PlanValidationError that parse is expected to return.
struct RefuseCase {
  const char* name;
  std::string text;
  PlanValidationError expected;
};

TEST(CanonicalSource, RefusesSourcesOutsideTheCanonicalForms) {
  // Three error kinds appear. UnsupportedSource carries the whole input and covers anything not
  // starting with the exact lower-case npm: or git: prefix. InvalidNpmSource covers a bad name or
  // version, and InvalidGitSource covers a bad host, path or reference. Several rows cover text
  // beginning with a dash, such as --global or -f, which is refused in names, scopes, hosts and
  // references.
  const RefuseCase cases[] = {
      {"other_scheme", "svn:host/o/r@1", E::UnsupportedSource{"svn:host/o/r@1"}},
      {"three_bytes", "npm", E::UnsupportedSource{"npm"}},
      {"empty", "", E::UnsupportedSource{""}},
      {"upper_case_prefix", "NPM:tool@1.2.3", E::UnsupportedSource{"NPM:tool@1.2.3"}},
      {"leading_space", " npm:tool@1.2.3", E::UnsupportedSource{" npm:tool@1.2.3"}},
      {"npm_prefix_only", "npm:", E::InvalidNpmSource{}},
      {"npm_version_missing", "npm:tool", E::InvalidNpmSource{}},
      {"npm_version_empty", "npm:tool@", E::InvalidNpmSource{}},
      {"npm_version_without_patch", "npm:tool@1.2", E::InvalidNpmSource{}},
      {"npm_version_with_v", "npm:tool@v1.2.3", E::InvalidNpmSource{}},
      {"npm_version_range", "npm:tool@^1.2.3", E::InvalidNpmSource{}},
      {"npm_version_leading_zero", "npm:tool@1.02.3", E::InvalidNpmSource{}},
      {"npm_name_upper_case", "npm:Tool@1.2.3", E::InvalidNpmSource{}},
      {"npm_name_215_bytes", "npm:" + std::string(215, 'n') + "@1.0.0", E::InvalidNpmSource{}},
      {"npm_scope_without_slash", "npm:@scope@1.2.3", E::InvalidNpmSource{}},
      {"npm_empty_scope", "npm:@/tool@1.2.3", E::InvalidNpmSource{}},
      {"npm_empty_package", "npm:@scope/@1.2.3", E::InvalidNpmSource{}},
      {"npm_second_slash", "npm:@scope/tool/x@1.2.3", E::InvalidNpmSource{}},
      {"npm_dot_dot_package", "npm:@scope/..@1.2.3", E::InvalidNpmSource{}},
      {"npm_unscoped_slash", "npm:a/b@1.2.3", E::InvalidNpmSource{}},
      {"npm_dot_name", "npm:.@1.2.3", E::InvalidNpmSource{}},
      {"npm_option_like_space", "npm:tool --global@1.2.3", E::InvalidNpmSource{}},
      {"npm_non_ascii", "npm:t\xc3\xb6ol@1.2.3", E::InvalidNpmSource{}},
      {"npm_empty_name", "npm:@1.2.3", E::InvalidNpmSource{}},
      {"npm_name_long_option", "npm:--global@1.0.0", E::InvalidNpmSource{}},
      {"npm_name_short_option", "npm:-g@1.0.0", E::InvalidNpmSource{}},
      {"npm_scope_leading_dash", "npm:@-g/tool@1.0.0", E::InvalidNpmSource{}},
      {"git_no_at", "git:github.com/o/r", E::InvalidGitSource{}},
      {"git_host_without_dot", "git:localhost/o/r@main", E::InvalidGitSource{}},
      {"git_host_upper_case", "git:GitHub.com/o/r@main", E::InvalidGitSource{}},
      {"git_host_leading_dot", "git:.github.com/o/r@main", E::InvalidGitSource{}},
      {"git_host_trailing_dot", "git:github.com./o/r@main", E::InvalidGitSource{}},
      {"git_host_with_port", "git:github.com:22/o/r@main", E::InvalidGitSource{}},
      {"git_host_leading_dash", "git:-oproxy.example.org/o/r@main", E::InvalidGitSource{}},
      {"git_repository_dot_git", "git:github.com/o/r.git@main", E::InvalidGitSource{}},
      {"git_repository_dot_git_mixed_case", "git:github.com/o/r.GiT@main", E::InvalidGitSource{}},
      {"git_two_parts", "git:github.com/o@main", E::InvalidGitSource{}},
      {"git_four_parts", "git:github.com/o/r/x@main", E::InvalidGitSource{}},
      {"git_empty_owner", "git:github.com//r@main", E::InvalidGitSource{}},
      {"git_dot_dot_owner", "git:github.com/../r@main", E::InvalidGitSource{}},
      {"git_two_at_signs", "git:github.com/o/r@x@main", E::InvalidGitSource{}},
      {"ref_empty", "git:github.com/o/r@", E::InvalidGitSource{}},
      {"ref_lock", "git:github.com/o/r@topic.lock", E::InvalidGitSource{}},
      {"ref_lock_upper_case", "git:github.com/o/r@topic.LOCK", E::InvalidGitSource{}},
      {"ref_dot_dot", "git:github.com/o/r@a..b", E::InvalidGitSource{}},
      {"ref_double_slash", "git:github.com/o/r@a//b", E::InvalidGitSource{}},
      {"ref_leading_slash", "git:github.com/o/r@/main", E::InvalidGitSource{}},
      {"ref_trailing_slash", "git:github.com/o/r@main/", E::InvalidGitSource{}},
      {"ref_trailing_dot", "git:github.com/o/r@main.", E::InvalidGitSource{}},
      {"ref_space", "git:github.com/o/r@my branch", E::InvalidGitSource{}},
      {"ref_tilde", "git:github.com/o/r@main~1", E::InvalidGitSource{}},
      {"ref_caret", "git:github.com/o/r@main^", E::InvalidGitSource{}},
      {"ref_colon", "git:github.com/o/r@a:b", E::InvalidGitSource{}},
      {"ref_question_mark", "git:github.com/o/r@a?", E::InvalidGitSource{}},
      {"ref_bracket", "git:github.com/o/r@a[1]", E::InvalidGitSource{}},
      {"ref_backslash", "git:github.com/o/r@a\\b", E::InvalidGitSource{}},
      {"ref_star", "git:github.com/o/r@v*", E::InvalidGitSource{}},
      {"ref_delete_byte", "git:github.com/o/r@a\x7f", E::InvalidGitSource{}},
      {"ref_tab", "git:github.com/o/r@a\tb", E::InvalidGitSource{}},
      {"ref_option_like", "git:github.com/o/r@--upload-pack=x", E::InvalidGitSource{}},
      {"ref_leading_dash", "git:github.com/o/r@-f", E::InvalidGitSource{}},
      {"git_double_at_leaves_empty_reference", "git:github.com/o/r@@", E::InvalidGitSource{}},
  };
  for (const RefuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = CanonicalSource::parse(c.text);
    ASSERT_FALSE(source.ok());
    // Errors are compared by value, so UnsupportedSource must carry the input text exactly.
    EXPECT_EQ(source.error(), c.expected);
  }
}

// source_identity needs no valid source. It strips a leading npm: or git: prefix and cuts at the
// last @, and text without @ is returned whole.
TEST(CanonicalSource, IdentityOfAnyTextIsWhatStandsBeforeItsLastAt) {
  EXPECT_EQ(source_identity("npm:@scope/tool@1.2.3"), "@scope/tool");
  EXPECT_EQ(source_identity("git:github.com/o/r@refs/x"), "github.com/o/r");
  EXPECT_EQ(source_identity("npm:tool"), "tool");
  EXPECT_EQ(source_identity("./local/path@2"), "./local/path");
  EXPECT_EQ(source_identity("https://example.org/x.tgz"), "https://example.org/x.tgz");
}

TEST(CanonicalSource, OrdersAndComparesByteForByte) {
  // Only the owner's case differs. Both parse, the sources and their identities differ, and 'O'
  // sorts before 'o' in byte order.
  auto a = CanonicalSource::parse("git:github.com/Owner/r@main");
  auto b = CanonicalSource::parse("git:github.com/owner/r@main");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_NE(a->identity(), b->identity());
  EXPECT_LT(*a, *b);
}

}  // namespace
}  // namespace zuvo::package_manager::plan
