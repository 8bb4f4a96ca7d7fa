#pragma once
// Helpers for the runner's tests: a temporary folder, the fake pi acting out a
// scenario with its log, and a way to run a coroutine from a test.

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "fake_support.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::package_manager::testing {

// Bounds how long a broken test hangs; a passing one never waits for it.
inline constexpr std::chrono::seconds kTestTimeout{20};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zuvo-pm-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or with no value unsets) an environment variable until the test ends.
// Only change the environment while no child is being started.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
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

using FakeSettings = fake::Settings;

// The fake pi with one scenario and its log of invocations.
class FakePi {
 public:
  explicit FakePi(const nlohmann::json& scenario,
                  FakeSettings settings = FakeSettings::ProcessEnvironment)
      : scenario_file_(write_scenario(dir_, scenario)), log_file_(dir_ / "log.jsonl") {
    EXPECT_TRUE(fake::write_launcher(launcher(), program(),
                                     {{"ZUVO_FAKE_PI_SCENARIO", scenario_file_.string()},
                                      {"ZUVO_FAKE_PI_LOG", log_file_.string()}}));
    if (settings == FakeSettings::ProcessEnvironment) {
      scenario_env_.emplace("ZUVO_FAKE_PI_SCENARIO", scenario_file_.string());
      log_env_.emplace("ZUVO_FAKE_PI_LOG", log_file_.string());
    }
  }

  static std::filesystem::path program() { return ZUVO_FAKE_PI; }
  // A program that starts the fake with this scenario and log.
  std::filesystem::path launcher() const { return dir_ / "pi"; }
  const TempDir& dir() const { return dir_; }

  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(log_file_);
    for (std::string line; std::getline(in, line);) {
      records.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return records;
  }

  // The argument vectors of every start, in the order the starts were logged.
  std::vector<std::vector<std::string>> argvs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& record : log()) {
      if (record.contains("argv")) out.push_back(record.at("argv").get<std::vector<std::string>>());
    }
    return out;
  }

  // Waits until `ready` holds for the log; false after the timeout.
  bool wait_for_log(const std::function<bool(const std::vector<nlohmann::json>&)>& ready) const {
    const auto until = std::chrono::steady_clock::now() + kTestTimeout;
    while (std::chrono::steady_clock::now() < until) {
      if (ready(log())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  static std::filesystem::path write_scenario(const TempDir& dir, const nlohmann::json& scenario) {
    const auto file = dir / "scenario.json";
    std::ofstream(file) << scenario.dump();
    return file;
  }

  TempDir dir_;
  std::filesystem::path scenario_file_;
  std::filesystem::path log_file_;
  std::optional<ScopedEnv> scenario_env_;
  std::optional<ScopedEnv> log_env_;
};

// Runs `work` on the task runtime.
template <class T>
std::future<T> start(boost::asio::awaitable<T> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  runtime::spawn_detached([](boost::asio::awaitable<T> w,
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
  return future;
}

// Runs `work` on the task runtime and blocks until it ends; a hang fails the
// test with an exception instead of hanging the suite.
template <class T>
T block_on(boost::asio::awaitable<T> work) {
  auto future = start(std::move(work));
  if (future.wait_for(kTestTimeout) != std::future_status::ready) {
    throw std::runtime_error("coroutine did not finish in time");
  }
  return future.get();
}

}  // namespace zuvo::package_manager::testing
