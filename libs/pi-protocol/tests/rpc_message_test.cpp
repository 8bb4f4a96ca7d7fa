/*
 * Checks classify_rpc_message, which sorts a parsed JSON value into a ResponseEnvelope,
 * EventEnvelope or ExtensionUiRequest by its exact type text, or refuses it with a
 * MessageShapeError kind. Also checks write_json, which writes a record back with its named
 * members first and the remaining members sorted. The case-sensitive lookups event_kind_from_type
 * and extension_ui_method_from_wire, and the typed accessors on ExtensionUiRequest, are covered
 * too. Every input is parsed by core::read_json first, so the cases test shape and never JSON
 * syntax.
 */
#include "zuvo/pi_protocol/rpc_message.hpp"

#include <gtest/gtest.h>

#include "zuvo/core/json_reader.hpp"

namespace zuvo::pi_protocol {
namespace {

using Json = nlohmann::json;
using ShapeKind = MessageShapeError::Kind;

// Parses and then classifies; only shape problems, never syntax errors, reach classify_rpc_message
// through this helper.
core::Result<RpcMessage, MessageShapeError> classify(std::string_view text) {
  return classify_rpc_message(core::read_json(text).value());
}

// Expected outcome for a case: one of the three records, or one of the four MessageShapeError
// kinds, with Invalid standing for InvalidShape.
enum class Expect { Response, Event, UiRequest, NotAnObject, MissingType, TypeNotAString, Invalid };

// Only the exact lowercase type texts response and extension_ui_request select the typed records;
// any other string type, even Response, is an event. A response needs a string command and a
// boolean success, and its id and error must be strings when present. A UI request needs a string
// id and a string method.
TEST(ClassifyRpcMessage, ChoosesTheRecordOrRefusesTheShape) {
  const struct {
    const char* name;
    const char* text;
    Expect expect;
  } cases[] = {
      {"response", R"({"type":"response","id":"r1","command":"prompt","success":true})",
       Expect::Response},
      {"response_without_id", R"({"type":"response","command":"abort","success":false})",
       Expect::Response},
      {"response_capital_r_is_event", R"({"type":"Response","command":"x","success":true})",
       Expect::Event},
      {"response_success_string", R"({"type":"response","command":"p","success":"true"})",
       Expect::Invalid},
      {"response_success_null", R"({"type":"response","command":"p","success":null})",
       Expect::Invalid},
      {"response_missing_success", R"({"type":"response","command":"p"})", Expect::Invalid},
      {"response_missing_command", R"({"type":"response","success":true})", Expect::Invalid},
      {"response_command_not_text", R"({"type":"response","command":1,"success":true})",
       Expect::Invalid},
      {"response_numeric_id", R"({"type":"response","id":7,"command":"p","success":true})",
       Expect::Invalid},
      {"response_error_not_text", R"({"type":"response","command":"p","success":false,"error":{}})",
       Expect::Invalid},
      {"ui_request", R"({"type":"extension_ui_request","id":"u","method":"notify"})",
       Expect::UiRequest},
      {"ui_request_without_id",
       R"({"type":"extension_ui_request","method":"notify","message":"m"})", Expect::Invalid},
      {"ui_request_null_id", R"({"type":"extension_ui_request","id":null,"method":"x"})",
       Expect::Invalid},
      {"ui_request_method_not_text", R"({"type":"extension_ui_request","id":"u","method":3})",
       Expect::Invalid},
      {"ui_request_without_method", R"({"type":"extension_ui_request","id":"u"})", Expect::Invalid},
      {"known_event", R"({"type":"agent_start"})", Expect::Event},
      {"unknown_event", R"({"type":"anything","x":1})", Expect::Event},
      {"array", "[1,2]", Expect::NotAnObject},
      {"string", R"("response")", Expect::NotAnObject},
      {"missing_type", R"({"kind":"x"})", Expect::MissingType},
      {"type_number", R"({"type":1})", Expect::TypeNotAString},
      {"type_null", R"({"type":null})", Expect::TypeNotAString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = classify(c.text);
    switch (c.expect) {
      case Expect::Response:
        EXPECT_TRUE(m.ok() && std::holds_alternative<ResponseEnvelope>(*m));
        break;
      case Expect::Event:
        EXPECT_TRUE(m.ok() && std::holds_alternative<EventEnvelope>(*m));
        break;
      case Expect::UiRequest:
        EXPECT_TRUE(m.ok() && std::holds_alternative<ExtensionUiRequest>(*m));
        break;
      case Expect::NotAnObject:
        EXPECT_EQ(m.error().kind, ShapeKind::NotAnObject);
        break;
      case Expect::MissingType:
        EXPECT_EQ(m.error().kind, ShapeKind::MissingType);
        break;
      case Expect::TypeNotAString:
        EXPECT_EQ(m.error().kind, ShapeKind::TypeNotAString);
        break;
      case Expect::Invalid:
        ASSERT_FALSE(m.ok());
        EXPECT_EQ(m.error().kind, ShapeKind::InvalidShape);
        // InvalidShape also carries a non-empty detail describing what was wrong.
        EXPECT_FALSE(m.error().detail.empty());
        break;
    }
  }
}

// Named members go into typed fields, with a null id and null data read as absent. Every other
// member is kept in extra as a JSON object.
TEST(ResponseEnvelope, ReadsNamedMembersAndKeepsTheRest) {
  const auto m = classify(
      R"({"type":"response","id":null,"command":"abort","success":false,"error":"busy","data":null,"extra":[1]})");
  const auto& r = std::get<ResponseEnvelope>(m.value());
  EXPECT_EQ(r.id, std::nullopt);
  EXPECT_EQ(r.command, "abort");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.data, std::nullopt);
  EXPECT_EQ(r.error, "busy");
  EXPECT_EQ(r.extra, Json::parse(R"({"extra":[1]})"));
}

TEST(WriteBack, NamedMembersFirstThenSortedRestWithNullsDropped) {
  const struct {
    const char* name;
    const char* in;
    const char* out;
  } cases[] = {
      {"response_round_trip", R"({"type":"response","id":"r1","command":"prompt","success":true})",
       R"({"type":"response","id":"r1","command":"prompt","success":true})"},
      {"response_nulls_dropped",
       R"({"type":"response","id":null,"command":"abort","success":false,"error":"busy","data":null})",
       R"({"type":"response","command":"abort","success":false,"error":"busy"})"},
      {"response_data_and_extra",
       R"({"zz":0,"error":null,"data":{"b":[{"y":1,"x":2}],"a":1.50},"success":true,"command":"get_state","type":"response","aa":"\u00e9\n"})",
       R"({"type":"response","command":"get_state","success":true,"data":{"a":1.5,"b":[{"x":2,"y":1}]},"aa":"é\n","zz":0})"},
      {"event_nested_sorted", R"({"type":"agent_start","zeta":1,"alpha":{"b":2,"a":1}})",
       R"({"type":"agent_start","alpha":{"a":1,"b":2},"zeta":1})"},
      {"event_keeps_nulls_in_extra", R"({ "type" : "x", "id" : null, "v" : 1e2 })",
       R"({"type":"x","id":null,"v":100.0})"},
      {"ui_request_order",
       R"({"timeout":5,"method":"select","id":"u1","type":"extension_ui_request","options":["a"]})",
       R"({"type":"extension_ui_request","id":"u1","method":"select","options":["a"],"timeout":5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = classify(c.in);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(write_json(*m).value(), c.out);
  }
}

// The extra here repeats type and command, but only the named values are written, so no key
// appears twice, and a null data is left out just as a read one is.
TEST(WriteBack, HandBuiltResponseNeverWritesNullDataOrDuplicateNames) {
  ResponseEnvelope r;
  r.type = "response";
  r.command = "c";
  r.success = true;
  r.data = Json(nullptr);
  r.extra = Json::parse(R"({"type":"shadow","command":"shadow","z":1})");
  EXPECT_EQ(write_json(r).value(), R"({"type":"response","command":"c","success":true,"z":1})");
  // Invalid UTF-8 in an extra string makes write_json return an error instead of writing the text.
  r.extra["bad"] = "\xFF";
  EXPECT_FALSE(write_json(r).ok());
}

// Lookup is by exact text: near names, a different case, the response type and the empty string
// all map to Unknown.
TEST(EventKind, ExactCaseSensitiveMatch) {
  const struct {
    const char* type;
    EventKind kind;
  } cases[] = {
      {"agent_start", EventKind::AgentStart},
      {"agent_settled", EventKind::AgentSettled},
      {"message_update", EventKind::MessageUpdate},
      {"bash_execution_update", EventKind::BashExecutionUpdate},
      {"queue_update", EventKind::QueueUpdate},
      {"summarization_retry_attempt_start", EventKind::SummarizationRetryAttemptStart},
      {"summarization_retry_finished", EventKind::SummarizationRetryFinished},
      {"extension_error", EventKind::ExtensionError},
      {"agent_started", EventKind::Unknown},
      {"tool_execution", EventKind::Unknown},
      {"Agent_start", EventKind::Unknown},
      {"response", EventKind::Unknown},
      {"", EventKind::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(event_kind_from_type(c.type), c.kind);
  }
  // kind() on an EventEnvelope gives the same result as the lookup, e.g. turn_end maps to TurnEnd.
  EXPECT_EQ(std::get<EventEnvelope>(classify(R"({"type":"turn_end"})").value()).kind(),
            EventKind::TurnEnd);
}

TEST(ExtensionUiMethod, ExactCaseSensitiveMatch) {
  EXPECT_EQ(extension_ui_method_from_wire("select"), ExtensionUiMethod::Select);
  EXPECT_EQ(extension_ui_method_from_wire("setStatus"), ExtensionUiMethod::SetStatus);
  EXPECT_EQ(extension_ui_method_from_wire("set_editor_text"), ExtensionUiMethod::SetEditorText);
  EXPECT_EQ(extension_ui_method_from_wire("setstatus"), ExtensionUiMethod::Unknown);
  EXPECT_EQ(extension_ui_method_from_wire("setEditorText"), ExtensionUiMethod::Unknown);
}

// Builds a select request with id u plus the given extra member text, for the accessor tests
// below. It assumes the text classifies as an ExtensionUiRequest.
ExtensionUiRequest ui_request(std::string_view extra_members) {
  std::string text = R"({"type":"extension_ui_request","id":"u","method":"select")";
  if (!extra_members.empty()) text += "," + std::string(extra_members);
  text += "}";
  return std::get<ExtensionUiRequest>(classify(text).value());
}

// timeout_ms accepts only JSON integers without a fraction or exponent, from 0 up to
// 18446744073709551615. One more than that, a float spelling, a negative number, a string, null or
// no timeout member all give no timeout.
TEST(ExtensionUiRequest, TimeoutOnlyForPlainUnsignedIntegers) {
  const struct {
    const char* member;
    std::optional<std::uint64_t> timeout;
  } cases[] = {
      {R"("timeout":0)", 0u},
      {R"("timeout":1500)", 1500u},
      {R"("timeout":18446744073709551615)", 18446744073709551615ull},
      {R"("timeout":18446744073709551616)", std::nullopt},
      {R"("timeout":1500.0)", std::nullopt},
      {R"("timeout":1.5e3)", std::nullopt},
      {R"("timeout":1e3)", std::nullopt},
      {R"("timeout":-1)", std::nullopt},
      {R"("timeout":"1500")", std::nullopt},
      {R"("timeout":null)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(ui_request(c.member).timeout_ms(), c.timeout);
  }
}

// select_options returns the list only when options is an array whose elements are all strings. An
// empty array gives an empty list, which is distinct from no options.
TEST(ExtensionUiRequest, OptionsOnlyWhenEveryElementIsText) {
  using Options = std::optional<std::vector<std::string>>;
  const struct {
    const char* member;
    Options options;
  } cases[] = {
      {R"("options":[])", std::vector<std::string>{}},
      {R"("options":["a","b"])", std::vector<std::string>{"a", "b"}},
      {R"("options":["a",1])", std::nullopt},
      {R"("options":"a")", std::nullopt},
      {R"("options":null)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(ui_request(c.member).select_options(), c.options);
  }
}

}  // namespace
}  // namespace zuvo::pi_protocol
