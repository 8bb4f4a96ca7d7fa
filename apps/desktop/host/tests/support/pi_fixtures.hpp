#pragma once
// What the host's Pi tests share besides the common test support: a page channel
// that holds the pump inside one send, and waiting for a state nothing announces.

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

#include "host_states.hpp"
#include "zuvo/desktop_host/host_error.hpp"
#include "zuvo/runtime/runtime.hpp"
#include "zuvo/testing/fake_pi.hpp"
#include "zuvo/testing/run_on_runtime.hpp"
#include "zuvo/testing/scoped_env.hpp"

namespace zuvo::desktop_host {

// Readable failures in test output.
inline void PrintTo(const HostError& error, std::ostream* os) {
  *os << wire_name(error.code) << " \"" << error.message << "\" retryable=" << error.retryable;
}

}  // namespace zuvo::desktop_host

namespace zuvo::desktop_host::testing {

using zuvo::testing::FakePi;
using zuvo::testing::run_on_runtime;
using zuvo::testing::ScopedEnv;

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
