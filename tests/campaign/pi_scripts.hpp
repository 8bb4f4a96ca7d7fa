#pragma once
// Seeded scripts for the fake pi, shared by the misbehaviour campaigns: one seed gives one script
// (exits at a random point, a partial last line, stalls, floods, invalid UTF-8, a closed stdin or
// stdout, a grandchild holding the pipes, replies duplicated, missing, late or for no request),
// and a scratch folder per run holds it with a launcher of its own.
//
// The generator's draws are part of every recorded seed: change them only knowing that old
// failing seeds then replay other scripts.

#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_programs.hpp"

namespace zuvo::campaign {

class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::mt19937_64 engine_;
};

inline nlohmann::json event_line(Dice& dice) {
  using nlohmann::json;
  static const std::vector<json> events = {
      {{"type", "agent_start"}},
      {{"type", "message_update"},
       {"assistantMessageEvent", {{"type", "text_delta"}, {"delta", "你好, world"}}}},
      {{"type", "tool_execution_start"}, {"toolCallId", "t1"}, {"toolName", "bash"}},
      {{"type", "some_future_event"}, {"n", 1}},
      {{"type", "extension_ui_request"}, {"id", "ui-1"}, {"method", "notify"}, {"message", "hi"}},
      {{"type", "response"}, {"id", "not-a-request"}, {"command", "prompt"}, {"success", true}},
      {{"type", "agent_end"}, {"messages", json::array()}},
  };
  return {{"line", dice.pick(events)}};
}

// One misbehaviour or ordinary output; `may_end` allows those that end or freeze the process.
inline nlohmann::json action(Dice& dice, bool may_end) {
  const int roll = dice.between(0, may_end ? 15 : 9);
  switch (roll) {
    case 0:
    case 1:
    case 2:
      return event_line(dice);
    case 3:
      return {
          {"numbered", {{"count", dice.pick(std::vector<int>{5, 300, 2000})}, {"type", "tick"}}}};
    case 4:
      return {{"sleep_ms", dice.between(0, 30)}};
    case 5:
      return {{"stderr", "api_key=sk-secret-123 warning\n"}};
    case 6:
      return {{"raw", "{\"type\":\"message_upd"}};  // a line cut short
    case 7:
      return {{"raw_hex", "ff fe 0a"}};  // invalid UTF-8
    case 8:
      return {{"raw", "not json\n"}};
    case 9:
      return {{"grandchild", true}};
    case 10:
      return {{"close_stdout", true}};
    case 11:
      return {{"close_stdin", true}};
    case 12:
      return {{"exit", dice.pick(std::vector<int>{0, 3})}};
    case 13:
      return {{"signal", 9}};
    case 14:
      return {{"hang", true}};
    default:
      return {{"raw", "{\"type\":\"tail\""}};  // partial last line, then on
  }
}

inline nlohmann::json actions(Dice& dice, int most, bool may_end) {
  nlohmann::json out = nlohmann::json::array();
  for (int i = dice.between(0, most); i > 0; --i) out.push_back(action(dice, may_end));
  return out;
}

inline nlohmann::json reply(Dice& dice) {
  nlohmann::json out = actions(dice, 2, false);
  const int kind = dice.between(0, 9);
  if (kind <= 6) out.push_back({{"response", nlohmann::json::object()}});
  if (kind == 7) {  // the same id answered twice
    out.push_back({{"response", nlohmann::json::object()}});
    out.push_back({{"response", {{"success", false}, {"error", "again"}}}});
  }
  // 8 and 9: no answer at all
  for (const nlohmann::json& a : actions(dice, 1, dice.chance(15))) out.push_back(a);
  return out;
}

// The fake pi's scenario for one seed.
inline nlohmann::json make_scenario(Dice& dice) {
  nlohmann::json rpc = {
      {"on_start", actions(dice, 3, dice.chance(20))},
      {"commands", {{"prompt", reply(dice)}, {"abort", reply(dice)}, {"*", reply(dice)}}}};
  if (dice.chance(15)) rpc["ignore_eof"] = true;
  if (dice.chance(10)) rpc["exit_after"] = dice.between(1, 3);
  if (dice.chance(5)) rpc["stop_reading_after"] = dice.between(0, 2);
  if (dice.chance(20)) rpc["on_eof"] = actions(dice, 2, true);
  rpc["eof_exit_code"] = dice.pick(std::vector<int>{0, 0, 5});
  return {{"rpc", rpc}};
}

// A folder of one run, removed with everything in it.
struct Scratch {
  std::filesystem::path dir;
  explicit Scratch(std::uint64_t seed) {
    std::string tmpl = (std::filesystem::temp_directory_path() /
                        ("zuvo-campaign-" + std::to_string(seed) + "-XXXXXX"))
                           .string();
    if (::mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// The fake reads its script from the environment, so each run starts it through a launcher
// that names the script and the log beside the launcher's own name. Runs write no executable of
// their own: a file being written while another run starts a child stays open for writing in
// that child until it closes its descriptors, and starting the file then fails (ETXTBSY). The
// one launcher is written by the first call, which the warm-up run makes before any child is
// started; each run links it into its folder.
inline const std::filesystem::path& shared_launcher() {
  static const Scratch folder(0);
  static const std::filesystem::path launcher = [] {
    const auto file = folder.dir / "pi";
    std::ofstream(file) << "#!/bin/sh\n"
                        << "here=\"${0%/*}\"\n"
                        << "ZUVO_FAKE_PI_SCENARIO=\"$here/scenario.json\" "
                        << "ZUVO_FAKE_PI_LOG=\"$here/log.jsonl\" exec '" << ZUVO_FAKE_PI
                        << "' \"$@\"\n";
    std::filesystem::permissions(file, std::filesystem::perms(0755));
    return file;
  }();
  return launcher;
}

// The run's launcher, beside its script; the fake logs to log.jsonl there.
inline std::filesystem::path write_launcher(const Scratch& scratch,
                                            const nlohmann::json& scenario) {
  std::ofstream(scratch.dir / "scenario.json") << scenario.dump();
  const auto launcher = scratch.dir / "pi";
  // A hard link, not a symbolic one: the host starts the canonical path, and the launcher must
  // still find the run's folder from it.
  std::filesystem::create_hard_link(shared_launcher(), launcher);
  return launcher;
}

// The fake's log records of one run.
inline std::vector<nlohmann::json> log_records(const Scratch& scratch) {
  std::vector<nlohmann::json> records;
  std::ifstream log(scratch.dir / "log.jsonl");
  for (std::string line; std::getline(log, line);) {
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object()) records.push_back(record);
  }
  return records;
}

// One answer a caller got from Pi: the type of the command it sent and the answer's id.
struct Answered {
  std::string type;
  std::string id;
};

// Every answer from Pi must reach the caller whose command Pi read, and only that one: "" when
// each answer's id is that of a command line of the same type in the fake's log, and no two
// callers got the same one.
inline std::string misdelivered(const Scratch& scratch, const std::vector<Answered>& answers) {
  std::map<std::string, std::string> received;  // id -> type of each command line Pi read
  for (const nlohmann::json& record : log_records(scratch)) {
    const nlohmann::json line = record.value("received", nlohmann::json());
    if (line.is_object() && line.contains("id") && line["id"].is_string() &&
        line.contains("type") && line["type"].is_string()) {
      received[line["id"].get<std::string>()] = line["type"].get<std::string>();
    }
  }
  std::set<std::string> seen;
  for (const Answered& answer : answers) {
    const auto sent = received.find(answer.id);
    if (sent == received.end() || sent->second != answer.type || !seen.insert(answer.id).second) {
      return "the caller of a " + answer.type + " got the answer with id \"" + answer.id +
             "\", which answers another command";
    }
  }
  return {};
}

// Kills what a script left behind on purpose (grandchildren outlive a Pi that exits by itself).
inline void kill_grandchildren(const Scratch& scratch) {
  for (const nlohmann::json& record : log_records(scratch)) {
    if (record.contains("grandchild") && record["grandchild"].is_number_integer()) {
      ::kill(record["grandchild"].get<pid_t>(), SIGKILL);
    }
  }
}

}  // namespace zuvo::campaign
