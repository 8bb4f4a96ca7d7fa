/*
 * Tests pin the exact text the package layer produces for runner failures, install-plan checks,
 * page requests and replies. Each test walks a table of cases under SCOPED_TRACE, so a failing row
 * reports its own name. Rows compare whole serialized output or whole error values rather than
 * single fields. A changed sentence, retry flag or member order therefore fails the test directly.
 * The reply test also pins the order in which record members are written, so reordering fields in
 * the record types breaks it.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zuvo/desktop_host/package/package_errors.hpp"
#include "zuvo/desktop_host/package/package_replies.hpp"
#include "zuvo/desktop_host/package/package_requests.hpp"
#include "zuvo/desktop_host/package/plan_checks.hpp"
#include "zuvo/market_domain/install_plan.hpp"

namespace zuvo::desktop_host::package {
namespace {

using nlohmann::json;
using package_manager::runner::PackageManagerError;

// One row of the mapping table: the runner error fed in, plus the code, sentence and retry flag
// the page must see.
struct MappingCase {
  const char* name;
  PackageManagerError error;
  const char* code;
  const char* message;
  bool retryable;
};

TEST(PackageErrors, EveryPackageManagerErrorMapsToOneFixedSentence) {
  // Shared by rows that must read the same sentence, so a wording change needs one edit.
  constexpr const char* kRejected = "安装计划签名、时效、配置、来源、摘要、风险或兼容性校验失败。";
  constexpr const char* kNotRun = "无法执行官方 Pi Package 命令。";
  // The rows show the grouping: every process failure (empty executable, spawn, missing pipe,
  // wait, read, reader task) reads kNotRun and is retryable. Absent and conflicting sources both
  // read as a changed source and are not retryable. A plan failure reads kRejected. An unfinished
  // snapshot asks for reconciliation and is retryable.
  const MappingCase cases[] = {
      {"plan",
       PackageManagerError::Plan{package_manager::plan::PlanValidationError::SourceUnchanged{}},
       "PACKAGE_INSTALL_FAILED", kRejected, false},
      {"snapshot", PackageManagerError::Snapshot{"pi list output was truncated"},
       "PACKAGE_RECONCILE_REQUIRED", "官方 Pi list 未能完成对账，安装状态待核对。", true},
      {"source_absent", PackageManagerError::SourceAbsent{"npm:a@1.0.0"}, "PACKAGE_SOURCE_CHANGED",
       "本机 Package 来源与已确认计划不一致，操作已阻止。", false},
      {"source_conflict", PackageManagerError::SourceConflict{"npm:a@1.0.0", {"npm:a@2.0.0"}},
       "PACKAGE_SOURCE_CHANGED", "本机 Package 来源与已确认计划不一致，操作已阻止。", false},
      {"empty_executable", PackageManagerError::EmptyExecutable{}, "PACKAGE_INSTALL_FAILED",
       kNotRun, true},
      {"spawn",
       PackageManagerError::Spawn{"/x/pi",
                                  std::make_error_code(std::errc::no_such_file_or_directory)},
       "PACKAGE_INSTALL_FAILED", kNotRun, true},
      {"missing_pipe", PackageManagerError::MissingPipe{"stdout"}, "PACKAGE_INSTALL_FAILED",
       kNotRun, true},
      {"wait", PackageManagerError::Wait{std::make_error_code(std::errc::interrupted)},
       "PACKAGE_INSTALL_FAILED", kNotRun, true},
      {"read", PackageManagerError::Read{"stderr", std::make_error_code(std::errc::io_error)},
       "PACKAGE_INSTALL_FAILED", kNotRun, true},
      {"reader_task", PackageManagerError::ReaderTask{"stdout", "boom"}, "PACKAGE_INSTALL_FAILED",
       kNotRun, true},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each payload in the row, such as the path "/x/pi" or an errc value, differs, yet the
    // expected text has only code, message and retryable.
    const HostError error = map_package_error(c.error);
    // Payloads (paths, system errors, sources) never reach the page.
    EXPECT_EQ(error.to_json_text().value(),
              json({{"code", c.code}, {"message", c.message}, {"retryable", c.retryable}}).dump());
  }
}

// Leaves every other plan member default, so only the compatibility value differs between rows.
market_domain::install_plan::InstallPlan plan_with_compatibility(json compatibility) {
  market_domain::install_plan::InstallPlan plan;
  plan.compatibility = std::move(compatibility);
  return plan;
}

struct CompatibilityCase {
  const char* name;
  json compatibility;
  const char* version;
  // Holds the exact sentence expected, not a code.
  std::optional<const char*> error;  // none: compatible
};

TEST(PlanChecks, CompatibilityReadsThePolicyThePiVersionAndThePlatform) {
  const char* rejected = "安装计划签名、时效、配置、来源、摘要、风险或兼容性校验失败。";
  const char* incompatible = "安装计划与当前 Pi 版本或平台不兼容。";
  const json darwin = {{"pi", ">=1.0.0"}, {"platform", "darwin"}};
  // Two outcomes are kept apart: a readable plan that does not fit gives `incompatible`, and an
  // unreadable one gives `rejected`. "pi version unknown" and "" have no version and are rejected.
  // "1.4.2 (build 7)" and "vv2.0.0" still yield a version. A pre-release such as 1.5.0-rc.1 fails
  // ">=1.0.0". Platform text is compared case-sensitively ("macOS" fails). An extra "os" member, a
  // missing or non-text platform, an array and null are all rejected.
  const CompatibilityCase cases[] = {
      {"darwin_at_least_1", darwin, "1.4.2", std::nullopt},
      {"any", {{"pi", "^1.2"}, {"platform", "any"}}, "pi 1.4.2", std::nullopt},
      {"macos", {{"pi", "1.4.2"}, {"platform", "macos"}}, "1.4.2", std::nullopt},
      {"version_words_from_the_end", darwin, "1.4.2 (build 7)", std::nullopt},
      {"leading_vs_stripped", {{"pi", "=2.0.0"}, {"platform", "any"}}, "vv2.0.0", std::nullopt},
      {"range_of_comparators", {{"pi", ">=1.0, <2"}, {"platform", "any"}}, "1.9.9", std::nullopt},
      {"version_too_old", {{"pi", ">=1.5.0"}, {"platform", "any"}}, "1.4.2", incompatible},
      {"pre_release_outside_its_triple",
       {{"pi", ">=1.0.0"}, {"platform", "any"}},
       "1.5.0-rc.1",
       incompatible},
      {"platform_case_matters", {{"pi", ">=1.0.0"}, {"platform", "macOS"}}, "1.4.2", incompatible},
      {"platform_linux", {{"pi", ">=1.0.0"}, {"platform", "linux"}}, "1.4.2", incompatible},
      {"no_version_word", darwin, "pi version unknown", rejected},
      {"empty_version_text", darwin, "", rejected},
      {"requirement_unreadable", {{"pi", "latest"}, {"platform", "any"}}, "1.4.2", rejected},
      {"extra_member", {{"pi", ">=1.0.0"}, {"platform", "any"}, {"os", "x"}}, "1.4.2", rejected},
      {"missing_platform", {{"pi", ">=1.0.0"}}, "1.4.2", rejected},
      {"platform_not_text", {{"pi", ">=1.0.0"}, {"platform", 1}}, "1.4.2", rejected},
      {"not_an_object", json::array({">=1.0.0", "any"}), "1.4.2", rejected},
      {"null", nullptr, "1.4.2", rejected},
  };
  for (const CompatibilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The version is handed over as raw text, such as "pi 1.4.2", not as a parsed value.
    auto checked = validate_compatibility(plan_with_compatibility(c.compatibility), c.version);
    if (!c.error) {
      // Streams the error message so an unexpected refusal shows its reason.
      EXPECT_TRUE(checked.ok()) << checked.error().message;
    } else {
      // ASSERT rather than EXPECT, so error() is never read from a successful result.
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().message, *c.error);
      // Both failure kinds carry PackagePlanRejected; only the message tells incompatible from
      // unreadable.
      EXPECT_EQ(checked.error().code, HostErrorCode::PackagePlanRejected);
    }
  }
}

TEST(PlanChecks, ConfirmationMustRepeatEveryConfirmedTextExactly) {
  market_domain::install_plan::InstallPlan plan;
  plan.id = "plan-1";
  plan.source = "npm:tool@1.0.0";
  // Well-formed digests of full length, so each failure below comes from the one changed field
  // alone.
  plan.digest = "sha256:" + std::string(64, 'a');
  plan.risk.disclosure_digest = "sha256:" + std::string(64, 'b');
  // Repeats the plan's four texts, leaves the optional member unset and sets accepted to true;
  // this baseline must pass before any fault is tried.
  const PackageConfirmation good{
      plan.id, plan.source, plan.digest, plan.risk.disclosure_digest, std::nullopt, true};
  EXPECT_TRUE(validate_confirmation(plan, good).ok());
  // Each fault edits one field of a fresh copy. The comparison is exact: one letter's case, one
  // trailing space, one last character, or a digest moved into the wrong field.
  const std::vector<std::pair<const char*, std::function<void(PackageConfirmation&)>>> faults = {
      {"not_accepted", [](auto& c) { c.accepted = false; }},
      {"plan_id_case", [](auto& c) { c.plan_id = "Plan-1"; }},
      {"source_trailing_space", [](auto& c) { c.source += " "; }},
      {"digest", [](auto& c) { c.digest.back() = 'c'; }},
      {"disclosure_digest", [](auto& c) { c.disclosure_digest = c.digest; }},
  };
  for (const auto& [name, fault] : faults) {
    SCOPED_TRACE(name);
    PackageConfirmation confirmation = good;
    fault(confirmation);
    auto checked = validate_confirmation(plan, confirmation);
    ASSERT_FALSE(checked.ok());
    // Every fault yields the same confirmation_required() error, so the reply does not say which
    // field differed.
    EXPECT_EQ(checked.error(), confirmation_required());
  }
}

TEST(PackageRequests, ProfileSelectorIsReadStrictly) {
  struct Case {
    const char* name;
    json value;
    bool accepted;
  };
  // The rows show the rules. Member order does not matter. A null project_trusted is accepted but
  // text "true" is not. kind is case-sensitive and required. isolated needs profile_directory and
  // shared must not have one. A camelCase member name is refused. id must be text.
  const Case cases[] = {
      {"shared", {{"kind", "shared"}, {"id", "main"}, {"working_directory", "/w"}}, true},
      {"kind_last", {{"working_directory", "/w"}, {"id", "main"}, {"kind", "shared"}}, true},
      {"trusted_null",
       {{"kind", "shared"}, {"id", "m"}, {"working_directory", "/w"}, {"project_trusted", nullptr}},
       true},
      {"isolated",
       {{"kind", "isolated"},
        {"id", "m"},
        {"working_directory", "/w"},
        {"profile_directory", "/p"}},
       true},
      {"no_kind", {{"id", "main"}, {"working_directory", "/w"}}, false},
      {"kind_capitalised",
       {{"kind", "Shared"}, {"id", "main"}, {"working_directory", "/w"}},
       false},
      {"shared_with_profile_directory",
       {{"kind", "shared"}, {"id", "m"}, {"working_directory", "/w"}, {"profile_directory", "/p"}},
       false},
      {"isolated_without_profile_directory",
       {{"kind", "isolated"}, {"id", "m"}, {"working_directory", "/w"}},
       false},
      {"camel_case_member", {{"kind", "shared"}, {"id", "m"}, {"workingDirectory", "/w"}}, false},
      {"trusted_as_text",
       {{"kind", "shared"}, {"id", "m"}, {"working_directory", "/w"}, {"project_trusted", "true"}},
       false},
      {"id_not_text", {{"kind", "shared"}, {"id", 1}, {"working_directory", "/w"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_package_profile_request(c.value).ok(), c.accepted);
  }
  // Rereads the first row, which has no project_trusted, to check that it defaults to false.
  auto shared = read_package_profile_request(cases[0].value);
  ASSERT_TRUE(shared.ok());
  EXPECT_FALSE(shared->project_trusted);
}

TEST(PackageReplies, RecordsAreWrittenWithTheirMembersInOrder) {
  // The user section's entry is marked "(filtered)" and has an indented installed path on the next
  // line; the project entry has neither.
  const auto snapshot = package_manager::snapshot::PackageSnapshot::parse(
                            "User packages:\n  npm:b@1.0.0 (filtered)\n    /p/b\nProject "
                            "packages:\n  npm:a@1.0.0\n")
                            .value();
  const auto reply = snapshot_response("main", "pi 1.4.2", snapshot);
  // Members come out in a fixed order. A missing installed path is written as null rather than
  // left out.
  EXPECT_EQ(
      write_json(reply).value(),
      R"({"profileId":"main","piVersion":"pi 1.4.2","entries":[)"
      R"({"source":"npm:b@1.0.0","scope":"user","filtered":true,"installedPath":"/p/b"},)"
      R"({"source":"npm:a@1.0.0","scope":"project","filtered":false,"installedPath":null}]})");
  // An empty snapshot still writes "entries" as an empty array.
  EXPECT_EQ(write_json(snapshot_response("main", "1.0.0", {})).value(),
            R"({"profileId":"main","piVersion":"1.0.0","entries":[]})");

  const OperationAccepted accepted{
      "op_x", core::parse_rfc3339("2026-12-12T22:20:00.250+08:00").value(), OperationStage::Queued};
  // The +08:00 offset is taken off, so 22:20:00.250 local becomes 14:20:00.250Z; milliseconds are
  // kept.
  EXPECT_EQ(
      write_json(accepted).value(),
      R"({"operationId":"op_x","acceptedAt":"2026-12-12T14:20:00.250Z","initialStage":"queued"})");

  PackageOperationEvent failed;
  failed.operation_id = "op_x";
  failed.sequence = 2;
  failed.stage = OperationStage::Failed;
  failed.message_code = "package.remove.failed";
  failed.terminal = true;
  failed.error = source_changed();
  // schemaVersion 1 is written first though the test never sets it. The nested error uses the same
  // three-member form as map_package_error.
  EXPECT_EQ(
      write_json(failed).value(),
      R"({"schemaVersion":1,"operationId":"op_x","sequence":2,"stage":"failed",)"
      R"("messageCode":"package.remove.failed","terminal":true,"error":{"code":)"
      R"("PACKAGE_SOURCE_CHANGED","message":"本机 Package 来源与已确认计划不一致，操作已阻止。",)"
      R"("retryable":false}})");
}

}  // namespace
}  // namespace zuvo::desktop_host::package
