#include "zuvo/pi_adapter/probe.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>

#include "test_support.hpp"

namespace zuvo::pi_adapter {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakePi;
using testing::run_on_runtime;
using testing::TempDir;
using ProbeResult = core::Result<PiProbeOutcome, AdapterError>;

std::string show(const ProbeResult& r) {
  return r.ok() ? "ok " + r.value().version : describe(r.error());
}

ProbeResult probe(const fs::path& executable) {
  return run_on_runtime(probe_version(executable, kProbeTimeLimit));
}

TEST(ProbeVersion, OutcomeTable) {
  std::string long_line = "a";
  for (int i = 0; i < 2500; ++i) long_line += "\xC3\xA9";  // 5,001 bytes of whole characters
  std::string ff_3000;
  for (int i = 0; i < 3000; ++i) ff_3000 += "ff ";
  struct Case {
    const char* name;
    json version;  // the fake's "--version" behaviour
    ProbeResult expected;
  };
  const Case cases[] = {
      {"padded text trimmed", {{"stdout", "  1.2.3\n"}}, PiProbeOutcome{{}, "1.2.3"}},
      {"only a line end", {{"stdout", "\n"}}, core::err(AdapterError::EmptyVersion{})},
      {"unicode white space only",
       {{"stdout", "\xE3\x80\x80\t\n"}},
       core::err(AdapterError::EmptyVersion{})},
      {"exit code 2 with redacted stderr",
       {{"stdout", ""}, {"stderr", "Authorization: Bearer x\nfine\n"}, {"exit_code", 2}},
       core::err(AdapterError::ProbeFailed{2, "[REDACTED]\nfine\n"})},
      {"version printed but exit 1",
       {{"stdout", "1.0.0\n"}, {"exit_code", 1}},
       core::err(AdapterError::ProbeFailed{1, ""})},
      {"killed by a signal",
       {{"actions", {{{"stderr", "dying\n"}}, {{"signal", 9}}}}},
       core::err(AdapterError::ProbeFailed{std::nullopt, "dying\n"})},
      {"token redacted", {{"stdout", "pi 1.0 token\n"}}, PiProbeOutcome{{}, "[REDACTED]"}},
      {"5,000-byte line cut at a character boundary",
       {{"stdout", long_line + "\n"}},
       PiProbeOutcome{{}, long_line.substr(0, 4095)}},
      // Redaction measures the decoded text: 9,000 bytes of U+FFFD.
      {"3,000 bytes of 0xFF are an over-long line once decoded",
       {{"actions", {{{"raw_hex", ff_3000}}}}, {"stdout", ""}},
       PiProbeOutcome{{}, "[REDACTED]"}},
      // The pipe is read 4,096 bytes at a time, so the "é" after this 4,095-byte
      // first line arrives in two reads; it must still be one character.
      {"character cut by a read boundary",
       {{"stdout", "token" + std::string(4089, 'x') + "\n\xC3\xA9\n"}},
       PiProbeOutcome{{}, "[REDACTED]\n\xC3\xA9"}},
      {"output ending inside a character",
       {{"actions", {{{"raw_hex", "31 2e 30 20 e3 80"}}}}, {"stdout", ""}},
       PiProbeOutcome{{}, "1.0 \xEF\xBF\xBD"}},
      {"over-long line without line end",
       {{"stdout", std::string(9000, 'x')}},
       PiProbeOutcome{{}, "[REDACTED]"}},
      {"stderr of a success is ignored",
       {{"stdout", "v2\n"}, {"stderr", "warning\n"}},
       PiProbeOutcome{{}, "v2"}},
      // Both pipes are read at once: a child that fills standard error before
      // printing its version must not stall on a full pipe.
      {"much standard error first",
       {{"actions", {{{"repeat", {{"stream", "stderr"}, {"text", "e"}, {"count", 1000000}}}}}},
        {"stdout", "2.0.0\n"}},
       PiProbeOutcome{{}, "2.0.0"}},
  };
  for (const auto& c : cases) {
    FakePi fake(json{{"version", c.version}});
    ProbeResult expected = c.expected;
    if (expected.ok()) expected.value().executable = fs::canonical(fake.executable());
    const ProbeResult got = probe(fake.executable());
    EXPECT_EQ(show(got), show(expected)) << c.name;
    if (got.ok() && expected.ok()) {
      EXPECT_EQ(got.value(), expected.value()) << c.name;
    } else if (!got.ok() && !expected.ok()) {
      EXPECT_EQ(got.error(), expected.error()) << c.name;
    }
  }
}

TEST(ProbeVersion, RefusesNonExecutableBeforeStarting) {
  TempDir tmp;
  const fs::path file = tmp.write("pi", "#!/bin/sh\necho 1\n", testing::kPlain);
  const ProbeResult got = probe(file);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), AdapterError(AdapterError::NotExecutable{file}));
}

// The slow case of the suite: the limit is the real five seconds.
TEST(ProbeVersion, TimesOutAtTheLimitAndLeavesNoProcess) {
  FakePi fake(json{{"version", {{"actions", {{{"sleep_ms", 10000}}}}}}});
  const auto start = std::chrono::steady_clock::now();
  const ProbeResult got = probe(fake.executable());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(show(got), show(core::err(AdapterError::ProbeTimedOut{})));
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::milliseconds(9000));

  const auto log = fake.log();
  ASSERT_FALSE(log.empty());
  const pid_t pid = log.front().value("pid", 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

// The output is complete only when both pipes close. A child that exits while a
// process it started keeps them open still gets its answer at the limit; the
// probe must not wait on pipes that may never close.
TEST(ProbeVersion, OutputHeldOpenAfterTheExitEndsAtTheLimit) {
  FakePi fake(json{{"version", {{"actions", {{{"grandchild", true}}}}, {"stdout", "1.0.0\n"}}}});
  const ProbeResult got =
      run_on_runtime(probe_version(fake.executable(), std::chrono::milliseconds(1000)));

  bool grandchild_started = false;
  for (const auto& record : fake.log()) {
    if (!record.contains("grandchild")) continue;
    grandchild_started = true;
    ::kill(record.at("grandchild").get<pid_t>(), SIGKILL);
  }
  EXPECT_TRUE(grandchild_started);
  EXPECT_EQ(show(got), show(core::err(AdapterError::ProbeTimedOut{})));
}

}  // namespace
}  // namespace zuvo::pi_adapter
