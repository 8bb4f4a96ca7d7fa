#pragma once
// SnippetPort: HostPort over the page snippet's three functions. Browser only
// (snippet_port_web.cpp); the process has one, made by the start routine.
//
// Thread: the page's script thread.

#include "host/host_port.hpp"

namespace zuvo::desktop_ui::host {

class SnippetPort final : public HostPort {
 public:
  bool has_shell() override;
  void invoke_json(std::string command, std::string args_json, ReplyHandler on_reply) override;
  void start_pi(std::string args_json, MessageHandler on_message, ReplyHandler on_reply) override;
  void acknowledge_message() override;
};

}  // namespace zuvo::desktop_ui::host
