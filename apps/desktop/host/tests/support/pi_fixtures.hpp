#pragma once
// What the host's Pi tests share: running a coroutine on the task runtime from
// a test, and the fake pi acting out a scenario with its log.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "host_states.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/runtime/runtime.hpp"

namespace zuvo::desktop_host {

// Readable failures in test output.
inline void PrintTo(const HostError& error, std::ostream* os) {
  *os << wire_name(error.code) << " \"" << error.message << "\" retryable=" << error.retryable;
}

}  // namespace zuvo::desktop_host

namespace zuvo::desktop_host::testing {

// Runs `work` as a task on the runtime and blocks the test until it ends.
template <class T>
T run_on_runtime(boost::asio::awaitable<T> work) {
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
  return future.get();
}

// Sets an environment variable for the test's lifetime. Set variables only
// while no child is being started: a start reads the environment.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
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

// The fake pi acting out `scenario`; its log holds one record per start and
// one per command line it received.
class FakePi {
 public:
  explicit FakePi(const nlohmann::json& scenario)
      : scenario_file_(write(folder_.path() / "scenario.json", scenario.dump())),
        log_file_(folder_.path() / "log.jsonl"),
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

  // The log records of the command lines Pi received ("received", "raw"), in order.
  std::vector<nlohmann::json> received_records() const {
    std::vector<nlohmann::json> records;
    for (const auto& record : log()) {
      if (record.is_object() && record.contains("received")) records.push_back(record);
    }
    return records;
  }

  // The command lines Pi received, in order.
  std::vector<nlohmann::json> received() const {
    std::vector<nlohmann::json> lines;
    for (const auto& record : log()) {
      if (record.is_object() && record.contains("received")) lines.push_back(record.at("received"));
    }
    return lines;
  }

 private:
  static std::filesystem::path write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text;
    return file;
  }

  TempFolder folder_;
  std::filesystem::path scenario_file_;
  std::filesystem::path log_file_;
  ScopedEnv scenario_env_;
  ScopedEnv log_env_;
};

// A page channel that can hold the pump inside one send: the message for which
// `hold` is true stays in send() until release() (it is then kept), so a test
// can act while the pump is known to be busy there.
class GatedChannel final : public ChannelSink {
 public:
  explicit GatedChannel(std::function<bool(const std::string&)> hold) : hold_(std::move(hold)) {}

  bool send(std::string json_text) override {
    std::unique_lock lock(mutex_);
    if (!released_ && hold_(json_text)) {
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
      holding_ = false;
    }
    messages_.push_back(std::move(json_text));
    changed_.notify_all();
    return true;
  }

  // True once a send is held; false after the timeout.
  bool wait_until_holding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kReplyTimeout, [&] { return holding_; });
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::function<bool(const std::string&)> hold_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool holding_ = false;
  bool released_ = false;
};

// Waits until `done` holds, looking again after each short pause; false after
// the timeout. For states that announce themselves in no other way.
template <class Done>
bool eventually(Done done) {
  const auto give_up = std::chrono::steady_clock::now() + kReplyTimeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace zuvo::desktop_host::testing
