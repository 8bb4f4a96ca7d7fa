#pragma once
// Helpers shared by the adapter's tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "zuvo/pi_adapter/adapter_error.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter {

// Readable failure messages in test output.
inline void PrintTo(const AdapterError& error, std::ostream* os) { *os << describe(error); }
inline void PrintTo(const RequestError& error, std::ostream* os) { *os << describe(error); }

}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter::testing {

// A fresh directory under the system's temporary folder, removed with everything in it.

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zuvo-pi-adapter-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = std::filesystem::canonical(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file (creating its folders) with the given mode.
  std::filesystem::path write(std::string_view name, std::string_view content,
                              std::filesystem::perms mode) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, mode);
    return file;
  }
  std::filesystem::path mkdir(std::string_view name) const {
    const auto dir = path_ / name;
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path path_;
};

inline constexpr auto kExecutable = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kPlain = static_cast<std::filesystem::perms>(0644);

// How long a test waits for work it runs on the runtime: far beyond any passing run, so only a
// hang reaches it, and that hang then fails its own test instead of stalling the suite.
inline constexpr std::chrono::seconds kRuntimeWaitLimit{120};

// Kills the children of this process with their process groups, so that the Pi a hung test
// left running does not outlive it. A child is read from /proc while it is not yet reaped, so
// its number still names it.
inline void kill_children() {
  const pid_t self = ::getpid();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // After the command name in parentheses come the state and the parent's process id.
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (!(fields >> state >> parent) || parent != self) continue;
    const pid_t child = static_cast<pid_t>(std::stol(name));
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
  }
}

// Runs `work` as a task on the runtime and blocks the test until it ends. Past
// kRuntimeWaitLimit the work is cancelled, the children are killed and the test fails by name.
template <class T>
T run_on_runtime(boost::asio::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  const runtime::Task<void> task =
      runtime::spawn([](boost::asio::awaitable<T> w,
                        std::shared_ptr<std::promise<T>> p) -> boost::asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(w);
            p->set_value();
          } else {
            p->set_value(co_await std::move(w));
          }
        } catch (...) {
          p->set_exception(std::current_exception());
        }
      }(std::move(work), promise));
  if (future.wait_for(kRuntimeWaitLimit) != std::future_status::ready) {
    task.cancel();
    kill_children();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    throw std::runtime_error(std::string(test ? test->name() : "a test") + " waited more than " +
                             std::to_string(kRuntimeWaitLimit.count()) +
                             " s for its work on the runtime");
  }
  return future.get();
}

// Restores an environment variable when the test ends. Only set variables while
// no child is being started: the runtime reads the environment when it spawns.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name) {
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The fake pi program acting out one scenario, with its log of invocations
// and received commands.
class FakePi {
 public:
  explicit FakePi(const nlohmann::json& scenario)
      : scenario_file_(dir_.write("scenario.json", scenario.dump(), kPlain)),
        log_file_(dir_ / "log.jsonl"),
        scenario_env_("ZUVO_FAKE_PI_SCENARIO", scenario_file_.string()),
        log_env_("ZUVO_FAKE_PI_LOG", log_file_.string()) {}

  static std::filesystem::path program() { return ZUVO_FAKE_PI; }

  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(log_file_);
    for (std::string line; std::getline(in, line);) {
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return records;
  }

 private:
  TempDir dir_;
  std::filesystem::path scenario_file_;
  std::filesystem::path log_file_;
  ScopedEnv scenario_env_;
  ScopedEnv log_env_;
};

}  // namespace zuvo::pi_adapter::testing
