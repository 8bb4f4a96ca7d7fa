// A stand-in for the Pi executable. It logs how it was started and acts out the scenario named in
// ZUVO_FAKE_PI_SCENARIO (see fake_common.hpp for actions and logs).
//
// Scenario members:
//   "version": {"actions": [...], "stdout": "1.0.0\n", "stderr": "", "exit_code": 0}
//       for "--version": actions first, then the texts, then the exit code.
//   "rpc": {
//     "on_start": [...]            actions before the first command is read
//     "commands": {"<type>": [...], "*": [...]}
//                                  actions for a received command line by its "type" ("*" for any
//                                  other); a type with no entry gets {"type":"response","id":<its
//                                  id>,"command":<type>,"success":true} (a line that is not JSON
//                                  gets no answer)
//     "stop_reading_after": n      after n command lines stop reading stdin, stay alive
//     "stop_reading_after_bytes": n
//                                  read exactly n bytes of stdin first, log
//                                  {"stopped_reading_after_bytes": n}, then stay alive unread
//     "exit_after": n              after n command lines exit with "exit_code" (default 0)
//     "on_eof": [...]              actions when stdin ends
//     "ignore_eof": true           stay alive when stdin ends (else exit with "eof_exit_code")
//   }
//   A Pi deaf to both the end of its input and SIGTERM, which only a kill ends:
//     {"rpc": {"on_start": [{"ignore_signal": 15}], "ignore_eof": true}}
//   An answer streamed as Pi streams it (see fake_common.hpp), which stops when stdin ends:
//     {"rpc": {"commands": {"prompt": [{"response": {}}, {"answer_stream": {"count": 5000}}]}}}
//   "packages": {
//     "state_dir": "/dir"          installed packages live in /dir/packages.json
//     "list"|"install"|"remove": {"gate": "/file", "actions": [...], "stdout": "...",
//                                 "stderr": "...", "exit_code": n}
//                                  a gate waits for the file to exist; "stdout" replaces the
//                                  generated output; without "exit_code" the verb's own result
//   }
// Each received command line is logged as {"received": <the parsed line>, "raw": <the line's
// text without its line feed>} (or {"received_raw": text} when it is not JSON), and the end of
// stdin as {"stdin": "eof"}.

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include "fake_common.hpp"

namespace {

using nlohmann::json;

json member(const json& object, const char* name) {
  if (!object.is_object()) return json::object();
  auto it = object.find(name);
  return it == object.end() ? json::object() : *it;
}

int version() {
  const json v = member(fake::scenario(), "version");
  fake::run_actions(v.value("actions", json::array()), {});
  fake::write_stdout(v.value("stdout", std::string("1.0.0\n")));
  fake::write_stderr(v.value("stderr", std::string()));
  return v.value("exit_code", 0);
}

// What a look at stdin during a long action took from it: bytes of later command lines, and
// whether stdin has ended.
std::string g_read_ahead;
bool g_input_ended = false;

// Whether stdin has ended, looked at without waiting (as Pi's event loop notices its input
// closing while it streams an answer).
bool input_ended() {
  if (g_input_ended) return true;
  pollfd ready{0, POLLIN, 0};
  if (::poll(&ready, 1, 0) != 1) return false;
  char buffer[4096];
  const ssize_t n = ::read(0, buffer, sizeof buffer);
  if (n > 0) {
    g_read_ahead.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    g_input_ended = true;
  }
  return g_input_ended;
}

// Reads one line from stdin without stdio buffering, so nothing is read past what is handled.
bool read_line(std::string& line) {
  line.clear();
  char c;
  for (;;) {
    if (!g_read_ahead.empty()) {
      c = g_read_ahead.front();
      g_read_ahead.erase(0, 1);
      if (c == '\n') return true;
      line.push_back(c);
      continue;
    }
    if (g_input_ended) return !line.empty();
    const ssize_t n = ::read(0, &c, 1);
    if (n == 1) {
      if (c == '\n') return true;
      line.push_back(c);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return !line.empty();
  }
}

int rpc() {
  const json s = member(fake::scenario(), "rpc");
  const json commands = member(s, "commands");
  fake::run_actions(s.value("on_start", json::array()), {});
  if (const long bytes = s.value("stop_reading_after_bytes", -1L); bytes >= 0) {
    std::string taken;
    char c;
    while (static_cast<long>(taken.size()) < bytes) {
      const ssize_t n = ::read(0, &c, 1);
      if (n == 1) {
        taken.push_back(c);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    fake::log_record({{"stopped_reading_after_bytes", taken.size()}});
    fake::hang_forever();
  }
  const long stop_after = s.value("stop_reading_after", -1L);
  const long exit_after = s.value("exit_after", -1L);
  long handled = 0;
  std::string line;
  for (;;) {
    if (stop_after >= 0 && handled >= stop_after) fake::hang_forever();
    if (!read_line(line)) break;
    ++handled;
    fake::Context context;
    context.input_ended = input_ended;
    context.command = json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (context.command.is_discarded()) {
      context.command = nullptr;
      fake::log_record({{"received_raw", line}});
    } else {
      fake::log_record({{"received", context.command}, {"raw", line}});
    }
    std::string type;
    if (context.command.is_object() && context.command.contains("type") &&
        context.command["type"].is_string()) {
      type = context.command["type"].get<std::string>();
    }
    if (auto it = commands.find(type); it != commands.end()) {
      fake::run_actions(*it, context);
    } else if (auto any = commands.find("*"); any != commands.end()) {
      fake::run_actions(*any, context);
    } else if (!context.command.is_null()) {
      fake::run_actions(json::array({{{"response", json::object()}}}), context);
    }
    if (exit_after >= 0 && handled >= exit_after) return s.value("exit_code", 0);
  }
  fake::log_record({{"stdin", "eof"}});
  fake::run_actions(s.value("on_eof", json::array()), {});
  if (s.value("ignore_eof", false)) fake::hang_forever();
  return s.value("eof_exit_code", 0);
}

// The identity of a source: an npm source without its version, anything else as written.
std::string identity(const std::string& source) {
  const std::string npm = "npm:";
  if (source.rfind(npm, 0) == 0) {
    const auto at = source.rfind('@');
    if (at != std::string::npos && at > npm.size()) return source.substr(0, at);
  }
  return source;
}

json load_state(const std::string& dir) {
  json state = {{"user", json::array()}, {"project", json::array()}};
  if (dir.empty()) return state;
  std::ifstream in(dir + "/packages.json");
  if (!in) return state;
  json read = json::parse(in, nullptr, false);
  return read.is_object() ? read : state;
}

void save_state(const std::string& dir, const json& state) {
  if (dir.empty()) return;
  std::ofstream out(dir + "/packages.json", std::ios::trunc);
  out << state.dump(2) << "\n";
}

std::string render_list(const json& state) {
  std::string out;
  const std::pair<const char*, const char*> scopes[] = {{"user", "User packages:"},
                                                        {"project", "Project packages:"}};
  for (const auto& [key, header] : scopes) {
    const json entries = state.value(key, json::array());
    if (entries.empty()) continue;
    out += std::string(header) + "\n";
    for (const auto& e : entries) {
      out += "  " + e.value("source", std::string()) + "\n";
      if (e.contains("path")) out += "    " + e.at("path").get<std::string>() + "\n";
    }
  }
  return out.empty() ? "No packages installed.\n" : out;
}

int packages(const std::vector<std::string>& args) {
  const json p = member(fake::scenario(), "packages");
  const std::string& verb = args[0];
  const json script = member(p, verb.c_str());
  if (script.contains("gate")) {
    fake::run_actions(json::array({{{"wait_file", script.at("gate")}}}), {});
  }
  fake::run_actions(script.value("actions", json::array()), {});

  const std::string dir = p.value("state_dir", std::string());
  json state = load_state(dir);
  int code = 0;
  std::string out;
  std::string err;
  std::vector<std::string> operands;
  bool project = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-l") {
      project = true;
    } else if (args[i] != "--approve" && args[i] != "--no-approve") {
      operands.push_back(args[i]);
    }
  }
  if (verb == "list") {
    out = render_list(state);
  } else if (operands.size() != 1) {
    err = "fake pi: " + verb + " takes one source\n";
    code = 2;
  } else {
    json& entries = state[project ? "project" : "user"];
    const std::string& source = operands[0];
    json kept = json::array();
    bool found = false;
    for (const auto& e : entries) {
      const std::string existing = e.value("source", std::string());
      const bool same =
          verb == "install" ? identity(existing) == identity(source) : existing == source;
      if (same) {
        found = true;
      } else {
        kept.push_back(e);
      }
    }
    if (verb == "install") {
      kept.push_back({{"source", source}});
      out = "Installed " + source + "\n";
    } else if (found) {
      out = "Removed " + source + "\n";
    } else {
      err = "fake pi: not installed: " + source + "\n";
      code = 1;
    }
    entries = kept;
    if (code == 0) save_state(dir, state);
  }
  fake::write_stdout(script.value("stdout", out));
  fake::write_stderr(script.value("stderr", err));
  return script.value("exit_code", code);
}

}  // namespace

int main(int argc, char** argv) {
  fake::Invocation invocation = fake::describe_invocation("pi", argc, argv);
  fake::open_files("ZUVO_FAKE_PI_SCENARIO", "ZUVO_FAKE_PI_LOG");
  fake::add_logged_env(invocation.record);
  fake::log_record(invocation.record);

  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") return version();
  if (args.size() >= 2 && args[0] == "--mode" && args[1] == "rpc") return rpc();
  if (!args.empty() && (args[0] == "list" || args[0] == "install" || args[0] == "remove")) {
    return packages(args);
  }
  fake::write_stderr("fake pi: unknown arguments\n");
  return 64;
}
