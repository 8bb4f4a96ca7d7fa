#pragma once
// Running the adapter against the fake pi: start, read every item, stop.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.hpp"
#include "zuvo/pi_adapter/pi_adapter.hpp"
#include "zuvo/runtime/task.hpp"

namespace zuvo::pi_adapter {
inline void PrintTo(const ExitReason& reason, std::ostream* os) { *os << describe(reason); }
}  // namespace zuvo::pi_adapter

namespace zuvo::pi_adapter::testing {

using Response = core::Result<pi_protocol::ResponseEnvelope, AdapterError>;

// Everything the owner saw of one process.
struct Ended {
  std::vector<SequencedOutput> items;
  std::optional<core::Result<void, AdapterError>> shutdown;  // when one was asked for
};

// Reads every item until the queue ends; with `stop`, asks for a shutdown first and keeps
// reading while it runs, as the owner must.
inline boost::asio::awaitable<Ended> read_to_end(std::shared_ptr<PiAdapter> adapter, bool stop) {
  Ended out;
  std::optional<runtime::Task<core::Result<void, AdapterError>>> stopping;
  if (stop) stopping = runtime::spawn(adapter->shutdown());
  while (auto item = co_await adapter->events().recv()) out.items.push_back(std::move(*item));
  if (stopping) {
    auto joined = co_await stopping->join();
    if (joined) out.shutdown.emplace(std::move(*joined));
  }
  co_return out;
}

// A launch configuration for the fake pi in a scratch workspace.
class FakeProcess {
 public:
  explicit FakeProcess(const nlohmann::json& scenario) : fake_(scenario) {
    config_.executable = fake_.executable();
    config_.workspace = workspace_.path();
  }

  PiLaunchConfig& config() { return config_; }
  const FakePi& fake() const { return fake_; }

  std::shared_ptr<PiAdapter> start() {
    auto adapter = PiAdapter::start(config_);
    if (!adapter) throw std::runtime_error("start failed: " + describe(adapter.error()));
    return std::make_shared<PiAdapter>(std::move(*adapter));
  }

  // Waits until the fake has logged a record with `member` (the fake logs as it acts).
  nlohmann::json await_log(const std::string& member,
                           std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& record : fake_.log()) {
        if (record.is_object() && record.contains(member)) return record;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error("the fake never logged " + member);
  }

  // The pid of the fake's grandchild, once logged.
  pid_t grandchild() const { return await_log("grandchild")["grandchild"].get<pid_t>(); }

 private:
  FakePi fake_;
  TempDir workspace_;
  PiLaunchConfig config_;
};

inline pi_protocol::Command get_state() {
  return pi_protocol::Command{std::nullopt, pi_protocol::Command::GetState{}};
}

}  // namespace zuvo::pi_adapter::testing
