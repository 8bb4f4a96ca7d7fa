#pragma once
// Shared by the fake programs: the invocation record, the log, and the scenario actions.
//
// Environment of every fake:
//   ZUVO_FAKE_SCENARIO  path of a JSON scenario file (absent: default behaviour)
//   ZUVO_FAKE_LOG       path of a JSON-lines log; each start appends one invocation record, and
//                       the fake pi appends one record per command line it receives
// The fake pi also reads ZUVO_FAKE_PI_SCENARIO / ZUVO_FAKE_PI_LOG and the fake git
// ZUVO_FAKE_GIT_SCENARIO / ZUVO_FAKE_GIT_LOG first, so one test can drive both at once.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace fake {

struct Invocation {
  nlohmann::json record;  // what the start looked like, before the fake opened anything
};

// Must run first in main: it lists the open descriptors.
Invocation describe_invocation(const char* program, int argc, char** argv);

void open_files(const char* scenario_env, const char* log_env);
// Adds "env" to an invocation record: the variables every record shows (null when unset) and
// those the scenario lists in "log_env".
void add_logged_env(nlohmann::json& record);
const nlohmann::json& scenario();
void log_record(const nlohmann::json& record);

// The command an action runs for (the fake pi's current command line).
struct Context {
  nlohmann::json command;  // parsed command line, or null
  // Whether the fake's standard input has ended; a long action looks at it
  // between steps, as a program with an event loop would. None: never.
  std::function<bool()> input_ended;
};

// Runs the actions of an array in order. Actions (one member each):
//   {"line": <json>}              write the value as one compact JSON line on stdout
//   {"response": {...}}           a response line for the current command: "type", "id",
//                                 "command", "success": true, then the given members
//                                 ("echo": true gives "data": the command as received)
//   {"raw": "text"}               write text to stdout as is (partial or broken lines)
//   {"raw_hex": "ff fe 0a"}       write bytes to stdout (invalid UTF-8)
//   {"stderr": "text"}            write text to stderr
//   {"repeat": {"stream": "stdout"|"stderr", "text": "x", "count": n}}
//   {"sleep_ms": n}
//   {"exit": code}                exit at once with the code
//   {"signal": n}                 raise signal n (9 = kill)
//   {"close_stdout": true}        close stdout and keep running
//   {"hang": true}                wait forever (ignores the end of stdin)
//   {"grandchild": true}          start a grandchild that keeps stdout and stderr open and waits
//                                 forever; its pid is logged as {"grandchild": pid}
//   {"detached": "group"|"session", "on_term": "exit"|"ignore"|"linger", "linger_ms": n}
//                                 start a process in a process group, or a session, of its own
//                                 with its standard streams on the null device, as Pi starts its
//                                 tools; its pid is logged as {"detached": pid, "kind": ...} once
//                                 it is in place. On SIGTERM it logs {"tool_ended": its pid,
//                                 "signal": 15, "sender": the sender's pid} and exits: at once,
//                                 or n ms later (default 1000) with "linger"; with "ignore" it
//                                 takes no notice
//   {"group_member": "child"|"stranger"}
//                                 start a process in the fake's own process group that blocks
//                                 SIGTERM (one sent to the group stays pending) and waits for
//                                 ever: the fake's child, or with "stranger" the child of a
//                                 holder process in a group of its own, so that it does not come
//                                 back to the fake's parent when the fake ends. Logs
//                                 {"group_member": pid, "pgid": group, "holder": pid (stranger)}
//   {"flood": <json>}             write the value as a compact JSON line over and over, as fast
//                                 as stdout takes it, until a write fails (which ends the fake)
//   {"end_tools": true}           end the processes "detached" started as Pi ends its tools:
//                                 SIGTERM to each one's group, without waiting for them; logs
//                                 {"told_tools_to_end": [pids]}
//   {"end_tools_on_signal": true, "handler_ms": n}
//                                 from now on SIGTERM or SIGHUP make the fake log
//                                 {"signal": n, "sender": pid}, act as "end_tools" (n ms later;
//                                 default 0) and exit with 128 + n, as Pi does
//   {"wait_file": "/path"}        wait until the file exists (a gate a test can release)
//   {"numbered": {"count": n, "type": "tick"}}
//                                 write n event lines {"type":<type>,"n":1} ...
//                                 {"type":<type>,"n":n}
//   {"close_stdin": true}         close stdin and keep running
//   {"log": <json>}               append the value to the log as one record
//   {"ignore_signal": n}          ignore signal n from now on (15: a program deaf to SIGTERM)
//   {"answer_stream": {"count": n, "delta": "text", "tool_every": k}}
//                                 an answer as Pi streams it: message_start, n message_update
//                                 events and message_end. Like Pi's, each update's "message" and
//                                 its event's "partial" both carry the whole message so far; every
//                                 k-th update (default 10, 0: none) is a tool-call delta that
//                                 leaves the text as it was, the others a text delta of "delta".
//                                 Between updates it looks at Context::input_ended: once stdin
//                                 has ended it writes no more, and the rest of the actions are
//                                 skipped. Logs {"streamed": updates written}.
// Returns false when an action cut the list short.
bool run_actions(const nlohmann::json& actions, const Context& context);

void write_stdout(const std::string& bytes);
void write_stderr(const std::string& bytes);
[[noreturn]] void hang_forever();

}  // namespace fake
