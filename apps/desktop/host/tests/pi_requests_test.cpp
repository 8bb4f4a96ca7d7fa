// Reading the page's Pi request records, and the command each control request
// becomes.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zuvo/desktop_host/pi/control_request.hpp"
#include "zuvo/desktop_host/pi/requests.hpp"

namespace zuvo::desktop_host::pi {
namespace {

using nlohmann::json;

// PiStartRequest::read needs a workspace and a session. Executable and profileDir are optional and
// may be null, but projectTrusted, when present, must be a boolean; null is refused. Unknown
// members and the array form are refused. The session mode is matched case-sensitively. "noSave"
// ignores its other members, while "directory" requires a path and refuses extra members.
TEST(PiStartRequestRead, Table) {
  const json session = {{"mode", "noSave"}};
  struct Case {
    const char* name;
    json request;
    bool accepted;
  };
  const Case cases[] = {
      {"minimal", {{"workspace", "/w"}, {"session", session}}, true},
      {"every member",
       {{"executable", "/p"},
        {"workspace", "/w"},
        {"profileDir", "/d"},
        {"projectTrusted", true},
        {"session", session}},
       true},
      {"nulls for optional texts",
       {{"executable", nullptr},
        {"workspace", "/w"},
        {"profileDir", nullptr},
        {"session", session}},
       true},
      {"projectTrusted null",
       {{"workspace", "/w"}, {"projectTrusted", nullptr}, {"session", session}},
       false},
      {"projectTrusted as text",
       {{"workspace", "/w"}, {"projectTrusted", "true"}, {"session", session}},
       false},
      {"no workspace", {{"session", session}}, false},
      {"no session", {{"workspace", "/w"}}, false},
      {"unknown member", {{"workspace", "/w"}, {"session", session}, {"x", 1}}, false},
      {"noSave ignores other members",
       {{"workspace", "/w"}, {"session", {{"mode", "noSave"}, {"path", "/x"}}}},
       true},
      {"directory",
       {{"workspace", "/w"}, {"session", {{"mode", "directory"}, {"path", "/s"}}}},
       true},
      {"directory without path",
       {{"workspace", "/w"}, {"session", {{"mode", "directory"}}}},
       false},
      {"directory with an extra member",
       {{"workspace", "/w"}, {"session", {{"mode", "directory"}, {"path", "/x"}, {"keep", true}}}},
       false},
      {"mode in other case", {{"workspace", "/w"}, {"session", {{"mode", "NoSave"}}}}, false},
      {"no mode", {{"workspace", "/w"}, {"session", json::object()}}, false},
      {"positional form", json::array({nullptr, "/w", nullptr, false, session}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PiStartRequest::read(c.request).ok(), c.accepted);
  }
  // A full request fills the members in the order executable, workspace, profileDir,
  // projectTrusted, session, with a directory session holding its path.
  auto full = PiStartRequest::read({{"executable", "/p"},
                                    {"workspace", "/w"},
                                    {"profileDir", "/d"},
                                    {"projectTrusted", true},
                                    {"session", {{"mode", "directory"}, {"path", "/s"}}}});
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(*full, (PiStartRequest{"/p", "/w", "/d", true, {PiSessionConfig::Directory{"/s"}}}));
  auto minimal = PiStartRequest::read({{"workspace", "/w"}, {"session", session}});
  ASSERT_TRUE(minimal.ok());
  // Absent optional texts become nullopt, and an absent projectTrusted becomes false. A
  // default-constructed session config compares equal to one read from {"mode":"noSave"}.
  EXPECT_EQ(*minimal, (PiStartRequest{std::nullopt, "/w", std::nullopt, false, {}}));
}

// For probe requests, executable is optional, null is the same as absent, and any other type or
// member name is refused. For prompt requests, the message is required, must not be null, and is
// kept untrimmed. An images member is refused even when it is an empty array.
TEST(PiProbeAndPromptRequestRead, Table) {
  EXPECT_EQ(*PiProbeRequest::read(json::object()), PiProbeRequest{});
  EXPECT_EQ(*PiProbeRequest::read({{"executable", nullptr}}), PiProbeRequest{});
  EXPECT_EQ(*PiProbeRequest::read({{"executable", "/p"}}), PiProbeRequest{"/p"});
  EXPECT_FALSE(PiProbeRequest::read({{"executable", 1}}).ok());
  EXPECT_FALSE(PiProbeRequest::read({{"path", "/p"}}).ok());
  EXPECT_EQ(*PiPromptRequest::read({{"message", " hi "}}), PiPromptRequest{" hi "});
  EXPECT_FALSE(PiPromptRequest::read({{"message", "hi"}, {"images", json::array()}}).ok());
  EXPECT_FALSE(PiPromptRequest::read(json::object()).ok());
  EXPECT_FALSE(PiPromptRequest::read({{"message", nullptr}}).ok());
}

// The command line a control request becomes, without the request id.
std::string line_of(const json& request) {
  // A refusal is returned as text starting with "refused: " plus its message. An unexpected
  // refusal then shows its reason in the mismatch output instead of stopping the test.
  auto read = PiControlRequest::read(request);
  if (!read.ok()) return "refused: " + read.error().message;
  // The request id is not part of the command written here, so each expected line holds only the
  // command's own members.
  return *pi_protocol::command_json(to_command(std::move(read).value()));
}

// Every control request must become its exact command line. Request members are spelled in
// snake_case and become camelCase in the command, for example model_id becomes modelId and
// session_path becomes sessionPath. A null optional member is left out, as if it were absent.
// clone_session becomes the command type "clone". Enumerated values such as "xhigh" or
// "one-at-a-time" pass through unchanged.
TEST(PiControlRequestRead, EveryVariantBecomesItsCommand) {
  struct Case {
    json request;
    std::string line;
  };
  const Case cases[] = {
      {{{"type", "get_state"}}, R"({"type":"get_state"})"},
      {{{"type", "get_messages"}}, R"({"type":"get_messages"})"},
      {{{"type", "new_session"}}, R"({"type":"new_session"})"},
      {{{"type", "new_session"}, {"parent_session", nullptr}}, R"({"type":"new_session"})"},
      {{{"type", "new_session"}, {"parent_session", "/s/a.jsonl"}},
       R"({"type":"new_session","parentSession":"/s/a.jsonl"})"},
      {{{"type", "get_available_models"}}, R"({"type":"get_available_models"})"},
      {{{"type", "set_model"}, {"provider", "p"}, {"model_id", "m"}},
       R"({"type":"set_model","provider":"p","modelId":"m"})"},
      {{{"type", "get_available_thinking_levels"}}, R"({"type":"get_available_thinking_levels"})"},
      {{{"type", "set_thinking_level"}, {"level", "xhigh"}},
       R"({"type":"set_thinking_level","level":"xhigh"})"},
      {{{"type", "set_steering_mode"}, {"mode", "one-at-a-time"}},
       R"({"type":"set_steering_mode","mode":"one-at-a-time"})"},
      {{{"type", "set_follow_up_mode"}, {"mode", "all"}},
       R"({"type":"set_follow_up_mode","mode":"all"})"},
      {{{"type", "get_session_stats"}}, R"({"type":"get_session_stats"})"},
      {{{"type", "switch_session"}, {"session_path", "/s/b.jsonl"}},
       R"({"type":"switch_session","sessionPath":"/s/b.jsonl"})"},
      {{{"type", "fork"}, {"entry_id", "e1"}}, R"({"type":"fork","entryId":"e1"})"},
      {{{"type", "clone_session"}}, R"({"type":"clone"})"},
      {{{"type", "get_fork_messages"}}, R"({"type":"get_fork_messages"})"},
      {{{"type", "get_entries"}}, R"({"type":"get_entries"})"},
      {{{"type", "get_entries"}, {"since", nullptr}}, R"({"type":"get_entries"})"},
      {{{"type", "get_entries"}, {"since", "c"}}, R"({"type":"get_entries","since":"c"})"},
      {{{"type", "get_tree"}}, R"({"type":"get_tree"})"},
      {{{"type", "get_last_assistant_text"}}, R"({"type":"get_last_assistant_text"})"},
      {{{"type", "set_session_name"}, {"name", "n"}}, R"({"type":"set_session_name","name":"n"})"},
  };
  // The trace shows the request's JSON, since the cases carry no names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    EXPECT_EQ(line_of(c.request), c.line);
  }
}

// A request is refused when it uses a command's own type name such as "clone", or names prompt or
// steer. It is also refused when type names or enumerated values are in the wrong case or
// spelling, or when a member is unknown or spelled in camelCase. So are requests with a missing or
// null required member, a member of the wrong JSON type, a missing or non-text type, or a body
// that is not an object.
TEST(PiControlRequestRead, RefusesWhatNoVariantDefines) {
  const json refused[] = {
      {{"type", "clone"}},
      {{"type", "prompt"}, {"message", "x"}},
      {{"type", "steer"}, {"message", "x"}},
      {{"type", "GET_STATE"}},
      {{"type", "get_state"}, {"verbose", true}},
      {{"type", "set_model"}, {"provider", "p"}, {"modelId", "m"}},
      {{"type", "set_model"}, {"provider", "p"}},
      {{"type", "set_thinking_level"}, {"level", "High"}},
      {{"type", "set_thinking_level"}},
      {{"type", "set_steering_mode"}, {"mode", "one_at_a_time"}},
      {{"type", "switch_session"}},
      {{"type", "switch_session"}, {"session_path", nullptr}},
      {{"type", "fork"}, {"entry_id", 5}},
      {{"type", "get_entries"}, {"since", 1}},
      {{"since", "c"}},
      {{"type", 1}},
      json::array({"get_state"}),
  };
  for (const auto& request : refused) {
    SCOPED_TRACE(request.dump());
    EXPECT_FALSE(PiControlRequest::read(request).ok());
  }
}

}  // namespace
}  // namespace zuvo::desktop_host::pi
