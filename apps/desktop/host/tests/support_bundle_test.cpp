/*
 * Tests the support_bundle_create command end to end through the StoreFixture harness, writing
 * into a fresh target directory made in SetUp. The tests check the exact indented bundle text, its
 * byte count and 0600 mode, and that only the final file is ever left in the target. They also
 * check refusal when something already sits under the bundle name, including a link or a file that
 * appears mid-write, and the target path rules. Failed writes and flushes are injected by building
 * a one-command table whose handler passes replacement BundleFileCalls, with the fixture's store_
 * managed by that harness.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/store_fixture.hpp"
#include "zuvo/desktop_host/support/support_bundle.hpp"

namespace zuvo::desktop_host::support {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The exact messages error_message must return. The write-failure message is answered with
// retryable true, and the already-exists message with retryable false.
constexpr std::string_view kWriteFailed = "写入支持包失败，请检查目标目录后重试。";
constexpr std::string_view kExists = "目标目录中已存在同名支持包，请移走后重试。";

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entry names in directory order, which is unspecified, so tests compare the whole list only when
// it has a single entry.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

class SupportBundle : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // The target is a subdirectory of work_, so a test can open work_ itself as a project and the
    // bundle still lands in its own directory.
    target_ = work_.path() / "target";
    fs::create_directory(target_);
  }

  CommandReply create(const std::string& target) {
    return harness_.call("support_bundle_create", {{"request", {{"targetDirectory", target}}}});
  }

  fs::path bundle() const { return target_ / "zuvo-support-bundle-v1.json"; }

  fs::path target_;
};

// projectCount is 1 because of the open_project call, and the other counts are 0 on the fresh
// database. Masking st_mode with 07777 drops the file-type bits, so 0600 means owner read and
// write only.
TEST_F(SupportBundle, WritesTheIndentedFactsPrivatelyAndAnswersTheirSize) {
  open_project(work_.path());
  auto reply = create(target_.string());
  ASSERT_TRUE(reply.ok) << reply.json;

  const std::string text = read_file(bundle());
  EXPECT_EQ(text,
            "{\n"
            "  \"schemaVersion\": 1,\n"
            "  \"zuvoVersion\": \"0.1.0\",\n"
            "  \"platform\": {\n"
            "    \"os\": \"linux\",\n"
            "    \"arch\": \"x86_64\",\n"
            "    \"family\": \"unix\"\n"
            "  },\n"
            "  \"diagnostics\": {\n"
            "    \"databaseSchemaVersion\": 2,\n"
            "    \"projectCount\": 1,\n"
            "    \"workspaceCount\": 0,\n"
            "    \"activeSessionCount\": 0,\n"
            "    \"archivedSessionCount\": 0\n"
            "  }\n"
            "}");
  EXPECT_EQ(reply.json,
            R"({"created":true,"byteCount":)" + std::to_string(fs::file_size(bundle())) + "}");
  struct stat info {};
  ASSERT_EQ(::stat(bundle().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(target_), std::vector<std::string>{"zuvo-support-bundle-v1.json"})
      << "no temporary file is left behind";
}

TEST_F(SupportBundle, ASecondCallAnswersExistsAndLeavesTheFirstFileAsItWas) {
  ASSERT_TRUE(create(target_.string()).ok);
  const std::string first = read_file(bundle());
  // Changing the counts means any rewrite would change the text, so identical bytes afterwards
  // show that the first file was untouched.
  open_project(work_.path());  // the counts differ now

  auto again = create(target_.string());
  EXPECT_EQ(error_message(again), kExists);
  EXPECT_EQ(json::parse(again.json)["retryable"], false);
  EXPECT_EQ(read_file(bundle()), first);
  EXPECT_EQ(names_in(target_).size(), 1u);
}

TEST_F(SupportBundle, ALinkUnderTheBundleNameIsNeverFollowed) {
  const fs::path elsewhere = work_.path() / "elsewhere.json";
  // A dangling link sits under the bundle name; the command must answer exists and must never
  // create the link's target.
  fs::create_symlink(elsewhere, bundle());
  EXPECT_EQ(error_message(create(target_.string())), kExists);
  EXPECT_FALSE(fs::exists(elsewhere));
}

// Writes the first 10 bytes, then fails as a full disk would.
ssize_t write_then_fail(int fd, const void* bytes, std::size_t count) {
  // The count lives across calls on this thread. A 25-byte request writes 10, and the next call
  // sees 10, fails with ENOSPC and resets to 0 so later writers start over.
  static thread_local std::size_t written = 0;
  if (written >= 10) {
    written = 0;
    errno = ENOSPC;
    return -1;
  }
  const std::size_t now = std::min<std::size_t>(count, 10 - written);
  written += now;
  return ::write(fd, bytes, now);
}

int fsync_fails(int) {
  errno = EIO;
  return -1;
}

TEST_F(SupportBundle, AFailedWriteOrFlushLeavesNoFileUnderTheFinalName) {
  struct Case {
    const char* name;
    BundleFileCalls calls;
  };
  // Each case replaces exactly one of the two calls, write first and fsync second, with a failing
  // one.
  const Case cases[] = {
      {"write fails half-way", {&write_then_fail, &::fsync}},
      {"flush fails", {&::write, &fsync_fails}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A one-command table lets this harness reach create_support_bundle with the injected calls
    // while sharing the fixture's store.
    const Command table[] = {make_command<store::DesktopStore, SupportBundleCreateRequest>(
        "support_bundle_create",
        [calls = c.calls](CommandInput<store::DesktopStore, SupportBundleCreateRequest> input) {
          return create_support_bundle(*input.state, input.request, calls);
        },
        {.read_request = &read_support_bundle_create_request})};
    testing::CommandHarness harness(table);
    harness.manage(store_);
    auto reply = harness.call("support_bundle_create",
                              {{"request", {{"targetDirectory", target_.string()}}}});
    EXPECT_EQ(error_message(reply), kWriteFailed);
    EXPECT_EQ(json::parse(reply.json)["retryable"], true);
    // Neither failure may leave anything behind, and the final create through the fixture harness
    // shows that a retry then succeeds.
    EXPECT_TRUE(fs::is_empty(target_)) << "neither the bundle nor a temporary file is left";
  }
  // Nothing stands in the way of the retry.
  EXPECT_TRUE(create(target_.string()).ok);
}

// Flushes the temporary file, then puts another bundle under the final name beside it, as a second
// call finishing first would.
int fsync_then_another_bundle_appears(int fd) {
  // The real flush runs first. Then /proc/self/fd resolves the open descriptor to the temporary
  // file's path, which is Linux-specific, so a rival file can be placed beside it under the final
  // name.
  const int flushed = ::fsync(fd);
  const fs::path temporary = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
  if (fs::is_regular_file(temporary)) {
    std::ofstream(temporary.parent_path() / "zuvo-support-bundle-v1.json") << "theirs";
  }
  return flushed;
}

TEST_F(SupportBundle, ABundleThatAppearsDuringTheWriteAnswersExistsAndIsKept) {
  const Command table[] = {make_command<store::DesktopStore, SupportBundleCreateRequest>(
      "support_bundle_create",
      [](CommandInput<store::DesktopStore, SupportBundleCreateRequest> input) {
        return create_support_bundle(*input.state, input.request,
                                     {&::write, &fsync_then_another_bundle_appears});
      },
      {.read_request = &read_support_bundle_create_request})};
  testing::CommandHarness harness(table);
  harness.manage(store_);
  auto reply =
      harness.call("support_bundle_create", {{"request", {{"targetDirectory", target_.string()}}}});
  // The rival's bytes "theirs" must survive, the reply must be exists, and the temporary file must
  // be removed.
  EXPECT_EQ(error_message(reply), kExists);
  EXPECT_EQ(json::parse(reply.json)["retryable"], false);
  EXPECT_EQ(read_file(bundle()), "theirs");
  EXPECT_EQ(names_in(target_), std::vector<std::string>{"zuvo-support-bundle-v1.json"})
      << "no temporary file is left behind";
}

TEST_F(SupportBundle, TargetsAreCanonicalisedAndMustBeDirectories) {
  std::ofstream(work_.path() / "file") << "x";
  fs::create_directory_symlink(target_, work_.path() / "link");
  struct Case {
    const char* name;
    std::string target;
    std::string_view message;  // empty: written into `written_to`
    fs::path written_to = {};
  };
  // A missing path, an empty path, and a path through a regular file all fail as unreadable, while
  // a plain file gets its own message. A link to a directory is resolved, so the bundle is written
  // into target_ as a real file, not a link.
  const Case cases[] = {
      {"missing", (work_.path() / "missing").string(),
       "支持包目标目录不存在或无法读取，请重新选择目录。"},
      {"empty", "", "支持包目标目录不存在或无法读取，请重新选择目录。"},
      {"regular file", (work_.path() / "file").string(), "支持包只能写入已存在的目标目录。"},
      {"a file used as a folder", (work_.path() / "file" / ".").string(),
       "支持包目标目录不存在或无法读取，请重新选择目录。"},
      {"link to a directory", (work_.path() / "link").string(), "", target_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = create(c.target);
    if (c.message.empty()) {
      EXPECT_TRUE(reply.ok) << reply.json;
      EXPECT_TRUE(fs::exists(c.written_to / "zuvo-support-bundle-v1.json"));
      EXPECT_FALSE(fs::is_symlink(c.written_to / "zuvo-support-bundle-v1.json"));
    } else {
      EXPECT_EQ(error_message(reply), c.message);
      EXPECT_EQ(json::parse(reply.json)["retryable"], false);
    }
  }
}

TEST_F(SupportBundle, ARelativeTargetIsResolvedFromTheWorkingDirectory) {
  // The working directory is restored before any assertion, so a failing test does not leave it
  // changed. The relative "target" resolves to work_/target, which is target_.
  const fs::path previous = fs::current_path();
  fs::current_path(work_.path());
  auto reply = create("target");
  fs::current_path(previous);
  EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_TRUE(fs::exists(bundle()));
}

}  // namespace
}  // namespace zuvo::desktop_host::support
