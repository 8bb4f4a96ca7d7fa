#pragma once
// A command harness with the host's states over a fresh database, plus the
// few steps the store, workspace, git and support-bundle tests share.

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "host_states.hpp"
#include "zuvo/desktop_host/store/desktop_store.hpp"

namespace zuvo::desktop_host::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    register_host_states(harness_, database_folder_);
    store_ = harness_.states().try_get<store::DesktopStore>();
    ASSERT_NE(store_, nullptr);
  }

  // The reply's JSON value; fails the test when the call did not succeed.
  nlohmann::json ok(const CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.json;
    return nlohmann::json::parse(reply.json, nullptr, false);
  }

  // The HostError's message; fails the test unless the call answered one.
  std::string error_message(const CommandReply& reply) {
    EXPECT_FALSE(reply.ok) << reply.json;
    auto value = nlohmann::json::parse(reply.json, nullptr, false);
    if (!value.is_object() || !value.contains("message")) {
      ADD_FAILURE() << "not a HostError: " << reply.json;
      return {};
    }
    EXPECT_EQ(value["code"], "INTERNAL_ERROR");
    return value["message"].get<std::string>();
  }

  // Opens `directory` as a project and answers its id.
  std::string open_project(const std::filesystem::path& directory) {
    auto project = ok(harness_.call("project_open", {{"request", {{"path", directory.string()}}}}));
    return project.value("id", std::string());
  }

  // Leaves the store lock poisoned, as a holder that failed half-way would.
  void poison_store_lock() {
    try {
      auto guard = store_->lock();
      ASSERT_TRUE(guard.ok());
      throw std::runtime_error("database work failed half-way");
    } catch (const std::runtime_error&) {
    }
  }

  TempFolder database_folder_;
  TempFolder work_;
  CommandHarness harness_;
  std::shared_ptr<store::DesktopStore> store_;
};

}  // namespace zuvo::desktop_host::testing
