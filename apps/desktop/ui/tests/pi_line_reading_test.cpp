// A Pi line the host accepts reaches the page readable: read by the host's own line decoder,
// wrapped by the host's own record writer, read by the page's reader and handled by its stream.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "components/workspace/pi_controls.hpp"
#include "components/workspace/stream_handler.hpp"
#include "components/workspace/workspace_texts.hpp"
#include "host/invoke.hpp"
#include "host/records.hpp"
#include "workspace_stream_items.hpp"
#include "workspace_test_state.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/desktop_host/pi/output_records.hpp"
#include "zuvo/pi_adapter/launch_config.hpp"
#include "zuvo/pi_adapter/sequenced_output.hpp"
#include "zuvo/pi_protocol/jsonl_decoder.hpp"

namespace zuvo::desktop_ui::workspace {
namespace {

using testing::k_epoch;
using testing::PlainPiPageState;

// A line of Pi's whose members are `head` and then `member` holding arrays nested so deep that
// the whole line nests `depth` levels (its own object being the first).
std::string line_nested(std::size_t depth, const std::string& head, const std::string& member) {
  const std::size_t arrays = depth - 1;
  return "{" + head + ",\"" + member + "\":" + std::string(arrays, '[') + std::string(arrays, ']') +
         "}";
}

// What the host's decoder makes of one line of Pi's standard output.
pi_protocol::DecodedFrame host_decodes(const std::string& line) {
  pi_protocol::JsonlDecoder decoder(pi_adapter::PiLaunchConfig{}.max_frame_size);
  auto frames = decoder.push(line + "\n");
  EXPECT_TRUE(frames.ok());
  EXPECT_EQ(frames->size(), 1u);
  return std::move(frames->front());
}

// The output item the adapter makes of a decoded line, as its standard-output reader does.
pi_adapter::PiOutput output_of(pi_protocol::RpcMessage message) {
  using pi_adapter::PiOutput;
  if (auto* response = std::get_if<pi_protocol::ResponseEnvelope>(&message)) {
    return PiOutput::Response{std::move(*response)};
  }
  if (auto* event = std::get_if<pi_protocol::EventEnvelope>(&message)) {
    if (event->kind() == pi_protocol::EventKind::Unknown) {
      return PiOutput::UnknownEvent{std::move(*event)};
    }
    return PiOutput::Event{std::move(*event)};
  }
  return PiOutput::ExtensionUiRequest{
      std::get<pi_protocol::ExtensionUiRequest>(std::move(message)).project()};
}

// The line as the page holds it after decoding the channel message.
nlohmann::json held_by_page(const host::PiOutputDto& output) {
  using O = host::PiOutputDto;
  if (const auto* r = std::get_if<O::Response>(&output.output)) return r->data;
  if (const auto* e = std::get_if<O::Event>(&output.output)) return e->event.members;
  if (const auto* u = std::get_if<O::UnknownEvent>(&output.output)) return u->event.members;
  if (const auto* q = std::get_if<O::ExtensionUiRequest>(&output.output)) return q->data;
  return nullptr;
}

TEST(PiLineReading, ALineAtTheHostsDeepestNestingReachesThePageReadable) {
  struct Case {
    const char* name;
    std::string head;  // the line's members before the deep one
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"unknown event", R"("type":"x")", {}},
      {"tool start",
       R"("type":"tool_execution_start","toolName":"深")",
       {texts::tool_started("深")}},
      {"response", R"("type":"response","command":"prompt","success":true)", {}},
      {"extension request", R"("type":"extension_ui_request","id":"q1","method":"select")", {}},
  };
  const std::size_t deepest = core::kJsonMaxDepth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host's limit is where the test says it is: one level more is refused.
    const auto deeper = host_decodes(line_nested(deepest + 1, c.head, "a"));
    ASSERT_FALSE(deeper.ok());
    EXPECT_EQ(deeper.error().kind, pi_protocol::FrameDecodeError::Kind::InvalidJson);

    const std::string line = line_nested(deepest, c.head, "a");
    auto decoded = host_decodes(line);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    const auto record = desktop_host::pi::write_json(desktop_host::pi::to_dto(
        pi_adapter::SequencedOutput{k_epoch, 1, output_of(std::move(decoded).value())}));
    ASSERT_TRUE(record.ok());

    const auto message = host::decode_sequenced_output(*record);
    ASSERT_TRUE(message.ok()) << message.error().what;
    EXPECT_EQ(held_by_page(message->output), core::read_json(line).value());

    PlainPiPageState state;
    ASSERT_TRUE(begin_start(state, true, "/w", false));
    handle_output_message(state, 1, *record);
    EXPECT_EQ(state.stream_guard.blocked_reason, std::nullopt);
    EXPECT_EQ(state.host_error, std::nullopt);
    EXPECT_EQ(state.stream_guard.expected_sequence, 2u);
    std::vector<std::string> entries;
    for (const app::StreamEntry& entry : state.entries) entries.push_back(entry.text);
    EXPECT_EQ(entries, c.entries);
  }
}

// pi_prompt, pi_abort and pi_command answer with Pi's response line, which the snippet's reply
// envelope puts one level deeper.
TEST(PiLineReading, AResponseAtTheHostsDeepestNestingIsReadableAsACommandReply) {
  const std::string line = line_nested(
      core::kJsonMaxDepth, R"("type":"response","command":"prompt","success":true)", "data");
  auto decoded = host_decodes(line);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  const auto written =
      pi_protocol::write_json(std::get<pi_protocol::ResponseEnvelope>(std::move(decoded).value()));
  ASSERT_TRUE(written.ok());
  const auto reply =
      host::decode_reply<host::CommandResponse>(R"({"ok":true,"value":)" + *written + "}");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->success);
  EXPECT_EQ(reply->data, core::read_json(line)->at("data"));
}

}  // namespace
}  // namespace zuvo::desktop_ui::workspace
