#pragma once
// ScriptedPort: the host as a native test plays it. Every call is recorded
// and waits until the test answers it, so a test can check what the page
// shows while a call is outstanding and can answer in any order.
//
//   host::ScriptedPort port;                 // has_shell() true unless set_shell(false)
//   ... page starts, sends app_bootstrap ...
//   port.calls()[0].command == "app_bootstrap"; port.calls()[0].args_json == "{}"
//   port.reply_value(0, R"({"schemaVersion":1,...})");   // {"ok":true,"value":...}
//   port.reply_error(1, "未找到 Pi。");                    // {"ok":false,"error":{...}}
//   port.reply(2, "raw envelope text");                   // or std::nullopt: rejected
//   port.push_message(3, R"({"epoch":...})");             // pi_start channel message
//   port.acknowledged() == 1                               // handled, so acknowledged
//
// Thread: the test's thread.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/host_port.hpp"

namespace zuvo::desktop_ui::host {

class ScriptedPort final : public HostPort {
 public:
  struct Call {
    std::string command;
    std::string args_json;
    bool answered = false;
    ReplyHandler on_reply;
    MessageHandler on_message;  // pi_start only
  };

  bool has_shell() override { return shell_; }
  void set_shell(bool present) { shell_ = present; }
  void invoke_json(std::string command, std::string args_json, ReplyHandler on_reply) override;
  void start_pi(std::string args_json, MessageHandler on_message, ReplyHandler on_reply) override;
  void acknowledge_message() override { ++acknowledged_; }

  const std::vector<Call>& calls() const { return calls_; }
  // How many channel messages the page has acknowledged.
  std::size_t acknowledged() const { return acknowledged_; }
  // Index of the first unanswered call of this command, if any.
  std::optional<std::size_t> pending(std::string_view command) const;

  // Each answers call `index` once; a second answer is ignored (returns false).
  bool reply(std::size_t index, std::optional<std::string> envelope);
  bool reply_value(std::size_t index, const std::string& value_json);
  bool reply_error(std::size_t index, const std::string& message);
  bool push_message(std::size_t index, std::string message_json);

 private:
  std::vector<Call> calls_;
  bool shell_ = true;
  std::size_t acknowledged_ = 0;
};

}  // namespace zuvo::desktop_ui::host
