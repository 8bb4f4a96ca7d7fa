#pragma once
// Drives the command dispatcher the way the shell does, without a window:
// register states, send (name, JSON arguments, window label), await the reply.
// Command tests of every host module use it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zuvo/desktop_host/command.hpp"
#include "zuvo/desktop_host/dispatcher.hpp"
#include "zuvo/desktop_host/invocation.hpp"
#include "zuvo/desktop_host/state_registry.hpp"

namespace zuvo::desktop_host::testing {

// Generous bound on how long a test waits for a reply or a channel message; it
// only limits how long a broken test hangs, a passing one never waits for it.
inline constexpr std::chrono::seconds kReplyTimeout{30};

// A page-side channel that keeps what it was sent and can be closed as if its
// page had gone.
class RecordingChannel final : public ChannelSink {
 public:
  bool send(std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    messages_.push_back(std::move(json_text));
    arrived_.notify_all();
    return true;
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // The first `count` messages once they have arrived, or what arrived within
  // the timeout.
  std::vector<std::string> wait_for(std::size_t count) const {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, kReplyTimeout, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<std::string> messages_;
  bool closed_ = false;
};

// The reply of one call as the page would see it.
struct PendingReply {
  bool handled = false;
  std::shared_future<CommandReply> reply;
  std::shared_ptr<std::atomic<int>> resolve_count;
  // Ready once the dispatcher has dropped every copy of the resolver: from then
  // on no further reply can come.
  std::shared_future<void> released;

  // Waits for the reply; a call that was not handled or did not answer within
  // the timeout fails the test and gives an empty failure.
  CommandReply get() const {
    if (!handled) {
      ADD_FAILURE() << "the dispatcher did not handle the call";
      return {};
    }
    if (reply.wait_for(kReplyTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "no reply within " << kReplyTimeout.count() << " s";
      return {};
    }
    return reply.get();
  }

  // How often the resolver was called, counted once the dispatcher can no
  // longer call it (a task may still hold it after its first reply). -1, and a
  // test failure, when it is still held after the timeout.
  int final_reply_count() const {
    if (released.wait_for(kReplyTimeout) != std::future_status::ready) {
      ADD_FAILURE() << "the resolver was still held after " << kReplyTimeout.count() << " s";
      return -1;
    }
    return resolve_count->load();
  }

  bool ready() const {
    return handled && reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

class CommandHarness {
 public:
  // Dispatches through `table`, or through the host's own table when empty.
  explicit CommandHarness(std::span<const Command> table = {}) : table_(table) {}

  StateRegistry& states() { return states_; }

  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> state) {
    EXPECT_TRUE(states_.manage(state));
    return state;
  }

  // The argument value by which the page hands `channel` to a command.
  nlohmann::json channel_argument(std::shared_ptr<ChannelSink> channel) {
    std::lock_guard lock(mutex_);
    channels_.push_back(std::move(channel));
    return nlohmann::json{{"__zuvoChannel", channels_.size() - 1}};
  }

  PendingReply send(std::string command, nlohmann::json arguments = nlohmann::json::object(),
                    std::string window_label = "main") {
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    Invocation invocation;
    invocation.command = std::move(command);
    invocation.arguments = std::move(arguments);
    invocation.window_label = std::move(window_label);
    invocation.open_channel = [this](const nlohmann::json& value) { return open_channel(value); };
    auto released = std::make_shared<std::promise<void>>();
    // The deleter runs when the last copy of the resolver is destroyed.
    std::shared_ptr<void> resolver_alive(nullptr, [released](void*) { released->set_value(); });
    invocation.resolve = [promise, count, resolver_alive](CommandReply reply) {
      if (count->fetch_add(1) == 0) promise->set_value(std::move(reply));
    };
    resolver_alive.reset();
    PendingReply pending;
    pending.reply = promise->get_future().share();
    pending.resolve_count = count;
    pending.released = released->get_future().share();
    pending.handled = table_.empty() ? dispatch(states_, std::move(invocation))
                                     : dispatch_in(table_, states_, std::move(invocation));
    return pending;
  }

  CommandReply call(std::string command, nlohmann::json arguments = nlohmann::json::object(),
                    std::string window_label = "main") {
    return send(std::move(command), std::move(arguments), std::move(window_label)).get();
  }

 private:
  std::shared_ptr<ChannelSink> open_channel(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) return nullptr;
    auto id = value.find("__zuvoChannel");
    if (id == value.end() || !id->is_number_unsigned()) return nullptr;
    std::lock_guard lock(mutex_);
    auto index = id->get<std::size_t>();
    return index < channels_.size() ? channels_[index] : nullptr;
  }

  std::span<const Command> table_;
  StateRegistry states_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<ChannelSink>> channels_;
};

// A reply that must be a shell error: a JSON string, not a HostError object.
inline ::testing::AssertionResult IsShellError(const CommandReply& reply) {
  if (reply.ok) return ::testing::AssertionFailure() << "succeeded with " << reply.json;
  auto value = nlohmann::json::parse(reply.json, nullptr, false);
  if (!value.is_string()) return ::testing::AssertionFailure() << "error is " << reply.json;
  return ::testing::AssertionSuccess();
}

}  // namespace zuvo::desktop_host::testing
