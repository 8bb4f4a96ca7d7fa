/*
 * Checks how the page reads host JSON, using one test per function. decode_reply turns an envelope
 * into a record or one message; decode_sequenced_output reads Pi channel messages into a variant
 * of output kinds. read_page_json enforces limits on nesting, NUL bytes, byte-order marks,
 * duplicate members and trailing text, and argument_text writes call arguments. Reply cases go
 * through as<T>, which decodes with T's record and reduces a success to a summary string, so one
 * table can cover snapshots, projects, commands, probes and package lists. In every reply case a
 * failure is either the host's own message or kFallbackMessage.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "host/invoke.hpp"
#include "host/page_json.hpp"
#include "host/records.hpp"
#include "zuvo/core/try.hpp"

namespace zuvo::desktop_ui::host {
namespace {

// Held as a std::string so case tables can store it and compare it with Reply::error().
const std::string kFallback(kFallbackMessage);

// One reply envelope decoded with a command's record, and what the caller gets.
struct ReplyCase {
  const char* name;
  // Decodes an envelope as one record type and turns a success into summary text, so cases of
  // different types share one table.
  std::function<Reply<std::string>(const std::string&)> decode;
  std::string envelope;
  // Whether decoding should succeed; this decides if expected is compared with the value or with
  // the error.
  bool ok;
  std::string expected;  // a summary of the value, or the message
};

// Wraps decode_reply<T> so a failed decode comes back as the Reply's error, as the message cases
// show. Otherwise show turns the record into text.
template <class T>
std::function<Reply<std::string>(const std::string&)> as(
    std::function<std::string(const T&)> show) {
  return [show](const std::string& text) -> Reply<std::string> {
    ZUVO_TRY(const T value, decode_reply<T>(text));
    return show(value);
  };
}

// The summary is schema version, zuvo_version and pi_status; platform is left out because the
// record does not expose it here.
const auto snapshot = as<HostSnapshot>([](const HostSnapshot& s) {
  return std::to_string(s.schema_version) + " " + s.zuvo_version + " " + s.pi_status;
});
const auto project = as<ProjectDto>([](const ProjectDto& p) {
  return p.display_name + " " +
         (p.last_opened_at ? std::to_string(*p.last_opened_at) : std::string("never"));
});
// Gives "success" or "refused", then data dumped compactly and the error text, each added only
// when present.
const auto command = as<CommandResponse>([](const CommandResponse& c) {
  return std::string(c.success ? "success" : "refused") + (c.data ? " " + c.data->dump() : "") +
         (c.error ? " " + *c.error : "");
});
const auto probe =
    as<PiProbeResponse>([](const PiProbeResponse& p) { return p.version + " " + p.executable; });
const auto packages = as<PackageReconcileDto>([](const PackageReconcileDto& p) {
  std::string text = p.pi_version;
  for (const PackageEntryDto& entry : p.entries) text += " " + entry.source;
  return text;
});

// A complete, valid snapshot that the cases use directly or edit through snapshot_with.
constexpr const char* kSnapshot =
    R"({"schemaVersion":1,"zuvoVersion":"0.1.0","platform":{"os":"linux"},)"
    R"("runtimeStatus":"ready","piStatus":"notConnected","cloudStatus":"notConnected"})";

// Splices raw text in as the value of a success envelope without parsing it.
std::string with_value(const std::string& value) { return R"({"ok":true,"value":)" + value + "}"; }
// An empty json removes the member; anything else replaces it with the parsed value. So
// ("piStatus", "") drops piStatus and ("schemaVersion", "65536") sets a value that is out of
// range.
std::string snapshot_with(const std::string& member, const std::string& json) {
  nlohmann::json s = nlohmann::json::parse(kSnapshot);
  if (json.empty()) {
    s.erase(member);
  } else {
    s[member] = nlohmann::json::parse(json);
  }
  return with_value(s.dump());
}

TEST(PageDecoder, ReplyEnvelopesBecomeARecordOrOneMessage) {
  // schemaVersion accepts 65535 but refuses 65536, -1, 1.0 and a string. Unknown members are
  // ignored, yet a duplicate member fails even inside the unread platform object, and a duplicate
  // ok fails too. Only trailing white space may follow the envelope; a byte-order mark or a NUL
  // fails. Success ignores an error member. A host message is kept byte for byte. lastOpenedAt may
  // be null or absent, both shown as never, but must fit a signed 64-bit integer. One bad package
  // entry fails the whole list.
  const ReplyCase cases[] = {
      {"snapshot decodes, platform unread", snapshot, with_value(kSnapshot), true,
       "1 0.1.0 notConnected"},
      {"value null", snapshot, R"({"ok":true,"value":null})", false, kFallback},
      {"value absent", snapshot, R"({"ok":true})", false, kFallback},
      {"success ignores a well-formed error", snapshot,
       R"({"ok":true,"value":)" + std::string(kSnapshot) + R"(,"error":{"message":"x"}})", true,
       "1 0.1.0 notConnected"},
      {"schemaVersion 65535 is the largest", snapshot, snapshot_with("schemaVersion", "65535"),
       true, "65535 0.1.0 notConnected"},
      {"schemaVersion 65536", snapshot, snapshot_with("schemaVersion", "65536"), false, kFallback},
      {"schemaVersion -1", snapshot, snapshot_with("schemaVersion", "-1"), false, kFallback},
      {"schemaVersion 1.0 is not an integer", snapshot, snapshot_with("schemaVersion", "1.0"),
       false, kFallback},
      {"schemaVersion as text", snapshot, snapshot_with("schemaVersion", R"("1")"), false,
       kFallback},
      {"missing piStatus", snapshot, snapshot_with("piStatus", ""), false, kFallback},
      {"extra member", snapshot, snapshot_with("somethingNew", "[1,2]"), true,
       "1 0.1.0 notConnected"},
      {"duplicate member", snapshot,
       R"({"ok":true,"value":{"schemaVersion":1,"schemaVersion":1,"zuvoVersion":"0.1.0",)"
       R"("runtimeStatus":"ready","piStatus":"p","cloudStatus":"c"}})",
       false, kFallback},
      {"duplicate member in an unread part", snapshot,
       R"({"ok":true,"value":{"schemaVersion":1,"zuvoVersion":"0.1.0","platform":{"os":"a",)"
       R"("os":"b"},"runtimeStatus":"ready","piStatus":"p","cloudStatus":"c"}})",
       false, kFallback},
      {"duplicate ok", snapshot, R"({"ok":false,"ok":true,"value":)" + std::string(kSnapshot) + "}",
       false, kFallback},
      {"trailing text", snapshot, with_value(kSnapshot) + " x", false, kFallback},
      {"trailing second value", snapshot, with_value(kSnapshot) + "{}", false, kFallback},
      {"trailing white space", snapshot, with_value(kSnapshot) + " \t\r\n", true,
       "1 0.1.0 notConnected"},
      {"byte-order mark", snapshot, "\xEF\xBB\xBF" + with_value(kSnapshot), false, kFallback},
      {"NUL and text after the value", snapshot,
       with_value(kSnapshot) + std::string("\0garbage", 8), false, kFallback},
      {"not JSON", snapshot, "undefined", false, kFallback},
      {"ok not a boolean", snapshot, R"({"ok":"true","value":)" + std::string(kSnapshot) + "}",
       false, kFallback},
      {"ok false with the host's message", snapshot,
       R"({"ok":false,"error":{"message":"未找到 Pi 可执行文件。"}})", false,
       "未找到 Pi 可执行文件。"},
      {"ok false keeps the message byte for byte", snapshot,
       R"({"ok":false,"error":{"message":"  两端空白 "}})", false, "  两端空白 "},
      {"ok false without error", snapshot, R"({"ok":false})", false, kFallback},
      {"ok false with error null", snapshot, R"({"ok":false,"error":null})", false, kFallback},
      {"ok false with a numeric message", snapshot, R"({"ok":false,"error":{"message":5}})", false,
       kFallback},
      {"lastOpenedAt present", project,
       with_value(R"({"id":"p1","canonicalPath":"/w","displayName":"项目","lastOpenedAt":-5})"),
       true, "项目 -5"},
      {"lastOpenedAt null", project,
       with_value(R"({"id":"p1","canonicalPath":"/w","displayName":"项目","lastOpenedAt":null})"),
       true, "项目 never"},
      {"lastOpenedAt absent", project,
       with_value(R"({"id":"p1","canonicalPath":"/w","displayName":"项目"})"), true, "项目 never"},
      {"lastOpenedAt beyond signed 64 bits", project,
       with_value(R"({"id":"p1","canonicalPath":"/w","displayName":"项目",)"
                  R"("lastOpenedAt":9223372036854775808})"),
       false, kFallback},
      {"missing displayName", project, with_value(R"({"id":"p1","canonicalPath":"/w"})"), false,
       kFallback},
      {"command data held unchanged", command,
       with_value(R"({"success":true,"data":{"b":[1,{"c":null}]}})"), true,
       R"(success {"b":[1,{"c":null}]})"},
      {"command refusal with error", command, with_value(R"({"success":false,"error":"busy"})"),
       true, "refused busy"},
      {"command without success", command, with_value(R"({"data":1})"), false, kFallback},
      {"probe", probe, with_value(R"({"executable":"/usr/bin/pi","version":"0.9.1"})"), true,
       "0.9.1 /usr/bin/pi"},
      {"package entries in order", packages,
       with_value(R"({"piVersion":"1","entries":[{"source":"npm:a"},{"source":"git:b"}]})"), true,
       "1 npm:a git:b"},
      {"one unreadable package entry fails the whole list", packages,
       with_value(R"({"piVersion":"1","entries":[{"source":"npm:a"},{"source":5}]})"), false,
       kFallback},
      {"package entries not an array", packages,
       with_value(R"({"piVersion":"1","entries":{"source":"npm:a"}})"), false, kFallback},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply<std::string> got = c.decode(c.envelope);
    // ASSERT ends the case on a mismatch, so the next line never dereferences a failed reply or
    // reads the error of a successful one.
    ASSERT_EQ(got.ok(), c.ok);
    EXPECT_EQ(c.ok ? *got : got.error(), c.expected);
  }
}

TEST(PageDecoder, AReplyThatIsNotTextGivesTheFallback) {
  // nullopt stands for a reply that carried no text, and it maps to the fallback message.
  const auto reply = decode_reply<HostSnapshot>(std::nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), kFallback);
}

TEST(PageDecoder, PiOutputStreamRecords) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string kind;
  };
  // Wraps an output object in a sequenced message with a fixed epoch and sequence 7.
  const auto msg = [](const std::string& output) {
    return R"({"epoch":"018f","sequence":7,"output":)" + output + "}";
  };
  // Response data is kept unread, and an event needs data.type whatever the member order. An
  // unknown_event keeps its type. protocol_error needs both diagnostic and terminal, and
  // process_exited needs stderr besides reason. An unknown output type fails. Sequence refuses -1
  // but accepts the largest unsigned 64-bit value.
  const Case cases[] = {
      {"response held unread", msg(R"({"type":"response","data":{"anything":[1]}})"), true,
       "response"},
      {"event, data before type", msg(R"({"data":{"type":"agent_start","x":1},"type":"event"})"),
       true, "event agent_start"},
      {"unknown event", msg(R"({"type":"unknown_event","data":{"type":"later_thing"}})"), true,
       "unknown_event later_thing"},
      {"event without its type", msg(R"({"type":"event","data":{"x":1}})"), false, ""},
      {"extension request", msg(R"({"type":"extension_ui_request","data":{"id":"1"}})"), true,
       "extension_ui_request"},
      {"protocol error",
       msg(R"({"type":"protocol_error","data":{"diagnostic":"bad","terminal":true}})"), true,
       "protocol_error bad terminal"},
      {"protocol error without terminal",
       msg(R"({"type":"protocol_error","data":{"diagnostic":"bad"}})"), false, ""},
      {"process exited",
       msg(R"({"type":"process_exited","data":{"reason":{"kind":"exited","code":0,)"
           R"("success":true},"stderr":{"available":false,"truncated":false}}})"),
       true, "process_exited exited"},
      {"process exited without stderr",
       msg(R"({"type":"process_exited","data":{"reason":{"kind":"shutdown","code":null}}})"), false,
       ""},
      {"unknown output type", msg(R"({"type":"telemetry","data":{}})"), false, ""},
      {"negative sequence", R"({"epoch":"e","sequence":-1,"output":{"type":"response","data":1}})",
       false, ""},
      {"largest sequence",
       R"({"epoch":"e","sequence":18446744073709551615,"output":{"type":"response","data":1}})",
       true, "response"},
      {"duplicate data", msg(R"({"type":"response","data":1,"data":2})"), false, ""},
      {"NUL and text after the message",
       msg(R"({"type":"response","data":1})") + std::string("\0garbage", 8), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_sequenced_output(c.text);
    // On an unexpected failure, the decoder's own error text is printed to explain it.
    ASSERT_EQ(decoded.ok(), c.ok) << (decoded.ok() ? "" : decoded.error().what);
    if (!c.ok) continue;
    // Maps each variant alternative to a kind string. ProtocolError adds " terminal" only when
    // terminal is true, and ProcessExited reads reason.kind.
    std::string kind = std::visit(
        [](const auto& v) -> std::string {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, PiOutputDto::Response>) return "response";
          if constexpr (std::is_same_v<V, PiOutputDto::Event>) return "event " + v.event.type;
          if constexpr (std::is_same_v<V, PiOutputDto::UnknownEvent>) {
            return "unknown_event " + v.event.type;
          }
          if constexpr (std::is_same_v<V, PiOutputDto::ExtensionUiRequest>) {
            return "extension_ui_request";
          }
          if constexpr (std::is_same_v<V, PiOutputDto::ProtocolError>) {
            return "protocol_error " + v.diagnostic + (v.terminal ? " terminal" : "");
          }
          if constexpr (std::is_same_v<V, PiOutputDto::ProcessExited>) {
            // The template keyword is needed because v's type depends on the generic lambda's
            // parameter.
            return "process_exited " + v.reason.at("kind").template get<std::string>();
          }
          return "";
        },
        decoded->output.output);
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(PageDecoder, EventKeepsEveryMemberForTheStream) {
  const auto decoded = decode_sequenced_output(
      R"({"epoch":"e","sequence":1,"output":{"type":"event","data":{"type":"message_update",)"
      R"("assistantMessageEvent":{"type":"text_delta","delta":"你好"}}}})");
  ASSERT_TRUE(decoded.ok());
  const auto& event = std::get<PiOutputDto::Event>(decoded->output.output).event;
  // The event keeps members beyond its type, including nested ones, so the streamed delta text can
  // be read from it.
  EXPECT_EQ(event.members.at("assistantMessageEvent").at("delta"), "你好");
}

// Builds depth levels of empty arrays: nested_arrays(3) gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// What the page's reader takes and refuses, whatever record the text was meant to be.
TEST(PageDecoder, TheReaderTakesOneValueWithinItsLimits) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    std::optional<PageJsonError> error;  // none: the text reads
  };
  const Case cases[] = {
      {"nesting at the limit", nested_arrays(kPageJsonMaxDepth), std::nullopt},
      {"one level deeper", nested_arrays(kPageJsonMaxDepth + 1), PageJsonError::TooDeep},
      {"a million levels", nested_arrays(1'000'000), PageJsonError::TooDeep},
      {"NUL after the value", "{\"a\":1}\0garbage"s, PageJsonError::NulByte},
      {"NUL at the end", "{\"a\":1}\0"s, PageJsonError::NulByte},
      {"NUL in the white space after the value", "{\"a\":1} \0 "s, PageJsonError::NulByte},
      {"NUL inside a text", "{\"a\":\"x\0y\"}"s, PageJsonError::NulByte},
      {"NUL alone", "\0"s, PageJsonError::NulByte},
      {"escaped NUL inside a text", R"({"a":"x\u0000y"})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", PageJsonError::ByteOrderMark},
      {"member named twice", R"({"a":1,"a":1})", PageJsonError::DuplicateMember},
      {"text after the value", "{} x", PageJsonError::Syntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_page_json(c.text);
    // Reading must succeed exactly when no error is expected, and the error kind is compared only
    // when one is.
    ASSERT_EQ(read.ok(), !c.error.has_value());
    if (c.error) {
      EXPECT_EQ(read.error(), *c.error);
    }
  }
}

TEST(PageDecoder, ArgumentTextIsEmptyObjectOrRequest) {
  // No argument gives an empty object; any argument is wrapped under request.
  EXPECT_EQ(argument_text(std::nullopt), "{}");
  EXPECT_EQ(argument_text(nlohmann::json{{"executable", nullptr}}),
            R"({"request":{"executable":null}})");
  // Not UTF-8: refused here instead of throwing inside the writer.
  EXPECT_FALSE(argument_text(nlohmann::json{{"path", std::string("\xC3\x28")}}).has_value());
  // An invalid byte in a member name is refused just like one in a value.
  EXPECT_FALSE(argument_text(nlohmann::json{{std::string("\xFF"), 1}}).has_value());
  // A three-byte sequence cut short after two bytes also yields no text.
  EXPECT_FALSE(argument_text(nlohmann::json{{"p", std::string("\xE4\xBD")}}).has_value());
}

}  // namespace
}  // namespace zuvo::desktop_ui::host
