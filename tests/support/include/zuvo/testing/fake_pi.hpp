#pragma once
// The fake pi (tests/fakes/fake_pi.cpp) acting out one scenario, with its log.
//
// The fake reads its scenario and log file from its environment. Those settings reach it through
// the environment of the child alone: `executable()` is a launcher that sets them and then execs
// the fake (same pid and process group), so the test program's own environment, which the
// runtime reads on its threads, is never changed.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_programs.hpp"
#include "zuvo/testing/temp_folder.hpp"

namespace zuvo::testing {

// Writes an executable script at `launcher` that starts `program` with its arguments and with
// `env` added to its environment. The file is opened with close-on-exec, so no child started
// meanwhile keeps it open for writing (an exec of a file open for writing fails).
inline bool write_launcher(const std::filesystem::path& launcher,
                           const std::filesystem::path& program,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  std::string script = "#!/bin/sh\n";
  for (const auto& [name, value] : env) script += "export " + name + "=" + quoted(value) + "\n";
  script += "exec " + quoted(program.string()) + " \"$@\"\n";
  const int fd = ::open(launcher.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < script.size()) {
    const ssize_t n = ::write(fd, script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == script.size();
}

class FakePi {
 public:
  // How long wait_for_log() waits: only a broken test reaches it.
  static constexpr std::chrono::seconds kLogWaitLimit{20};

  // `scenario` as fake_pi.cpp documents it; its package verbs keep their state in state_dir().
  explicit FakePi(nlohmann::json scenario = nlohmann::json::object()) {
    std::filesystem::create_directories(state_dir());
    if (scenario.is_object()) scenario["packages"]["state_dir"] = state_dir().string();
    std::ofstream(scenario_file()) << scenario.dump();
    EXPECT_TRUE(write_launcher(executable(), program(),
                               {{"ZUVO_FAKE_PI_SCENARIO", scenario_file().string()},
                                {"ZUVO_FAKE_PI_LOG", log_file().string()}}));
  }

  // The fake itself, without any scenario or log: for tests about finding or naming a program.
  static std::filesystem::path program() { return ZUVO_FAKE_PI; }
  // What a test starts as Pi: the fake with this scenario and log.
  std::filesystem::path executable() const { return folder_ / "pi"; }
  const TempFolder& folder() const { return folder_; }
  std::filesystem::path state_dir() const { return folder_ / "state"; }

  // Writes the packages the fake lists, e.g. {"user": [{"source": ...}], "project": []}.
  void set_packages(const nlohmann::json& packages) const {
    std::ofstream(state_dir() / "packages.json") << packages.dump();
  }

  // One record per start and one per command line received, in the order they were logged.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> records;
    std::ifstream in(log_file());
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
    for (const auto& record : received_records()) lines.push_back(record.at("received"));
    return lines;
  }

  // The argument vectors of every start, in the order the starts were logged.
  std::vector<std::vector<std::string>> argvs() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& record : log()) {
      if (record.is_object() && record.contains("argv")) {
        out.push_back(record.at("argv").get<std::vector<std::string>>());
      }
    }
    return out;
  }

  // Waits until `ready` holds for the log (the fake logs as it acts); false after the limit.
  bool wait_for_log(const std::function<bool(const std::vector<nlohmann::json>&)>& ready) const {
    const auto until = std::chrono::steady_clock::now() + kLogWaitLimit;
    while (std::chrono::steady_clock::now() < until) {
      if (ready(log())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Waits until `ready` holds for the argument vectors; false after the limit.
  bool wait_for_argvs(
      const std::function<bool(const std::vector<std::vector<std::string>>&)>& ready) const {
    return wait_for_log([&](const std::vector<nlohmann::json>&) { return ready(argvs()); });
  }

 private:
  std::filesystem::path scenario_file() const { return folder_ / "scenario.json"; }
  std::filesystem::path log_file() const { return folder_ / "log.jsonl"; }

  TempFolder folder_;
};

}  // namespace zuvo::testing
