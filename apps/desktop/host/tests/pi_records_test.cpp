// The Pi module's values without a running Pi: output records written for the
// page, the short-text and session-file checks, and the error mapping.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/pi_fixtures.hpp"
#include "zuvo/desktop_host/pi/error_mapping.hpp"
#include "zuvo/desktop_host/pi/output_records.hpp"
#include "zuvo/desktop_host/pi/session_file.hpp"
#include "zuvo/desktop_host/pi/short_text.hpp"

namespace zuvo::desktop_host::pi {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_on_runtime;
using testing::TempFolder;

// Parses one frame line and classifies it into an RPC message variant. A classification failure is
// recorded as a test failure that shows the offending line, so a bad fixture is easy to spot.
pi_protocol::RpcMessage message(std::string_view line) {
  auto classified = pi_protocol::classify_rpc_message(json::parse(line));
  EXPECT_TRUE(classified.ok()) << line;
  return std::move(classified).value();
}

// Takes one alternative out of the classified variant. std::get throws std::bad_variant_access
// when the line classifies as another kind, so each fixture line must match the record type
// requested.
template <class Record>
Record record(std::string_view line) {
  return std::get<Record>(message(line));
}

// Fixed epoch text put into every sequenced record. The expected text splices it in between quotes
// verbatim, so it must hold nothing that JSON would escape.
constexpr std::string_view kEpoch = "0190a8b4-5c1e-7d2a-8f00-1234567890ab";

// Every output variant, wrapped in a SequencedOutputDto, must serialise to exactly the expected
// bytes. For responses, the named members come first in the order type, id, command, success,
// data, error, and the remaining members follow sorted by key. Nested objects are sorted too, and
// non-ASCII text such as é stays raw UTF-8. A null id, data or error is dropped, but nulls inside
// data or inside extra members are kept.
TEST(PiOutputRecords, EveryVariantIsWrittenExactly) {
  using O = PiOutputDto;
  using R = ExitReasonDto;
  // One row per variant: a trace name, the output to write, and the exact JSON expected under the
  // "output" member.
  struct Case {
    const char* name;
    PiOutputDto output;
    std::string output_json;
  };
  // The events keep type first and sort the other members. Extension interface requests put type,
  // id and method first and keep a null extra. In process_exited, an "exited" reason carries code
  // and success, a "shutdown" reason carries only code, and "protocolFailed" carries a diagnostic.
  // The stderr block is always written with both available and truncated.
  const Case cases[] = {
      {"response re-written: named members first, extras sorted, nulls dropped",
       {O::Response{record<pi_protocol::ResponseEnvelope>(
           R"({"zeta":1,"error":null,"success":true,"type":"response","id":"r1","alpha":{"b":2,"a":[1,2]},"data":{"y":null,"x":"é"},"command":"get_state"})")}},
       R"({"type":"response","data":{"type":"response","id":"r1","command":"get_state","success":true,"data":{"x":"é","y":null},"alpha":{"a":[1,2],"b":2},"zeta":1}})"},
      {"response without id, data or error",
       {O::Response{record<pi_protocol::ResponseEnvelope>(
           R"({"type":"response","id":null,"command":"abort","success":false,"data":null,"error":"busy"})")}},
       R"({"type":"response","data":{"type":"response","command":"abort","success":false,"error":"busy"}})"},
      {"known event",
       {O::Event{
           record<pi_protocol::EventEnvelope>(R"({"zeta":1,"type":"agent_start","alpha":2})")}},
       R"({"type":"event","data":{"type":"agent_start","alpha":2,"zeta":1}})"},
      {"unknown event",
       {O::UnknownEvent{record<pi_protocol::EventEnvelope>(R"({"type":"agent_started","n":1.5})")}},
       R"({"type":"unknown_event","data":{"type":"agent_started","n":1.5}})"},
      {"interface request of an unknown method, other members kept",
       {O::ExtensionUiRequest{record<pi_protocol::ExtensionUiRequest>(
           R"({"method":"frobnicate","type":"extension_ui_request","id":"u1","timeout":5,"b":null})")}},
       R"({"type":"extension_ui_request","data":{"type":"extension_ui_request","id":"u1","method":"frobnicate","b":null,"timeout":5}})"},
      {"protocol error",
       {O::ProtocolError{"frame JSON must be an object", false}},
       R"({"type":"protocol_error","data":{"diagnostic":"frame JSON must be an object","terminal":false}})"},
      {"exited with code 0, nothing on standard error",
       {O::ProcessExited{R{R::Exited{0, true}}, {false, false}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"exited","code":0,"success":true},"stderr":{"available":false,"truncated":false}}})"},
      {"exited with a negative code",
       {O::ProcessExited{R{R::Exited{-2, false}}, {true, false}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"exited","code":-2,"success":false},"stderr":{"available":true,"truncated":false}}})"},
      {"exited with a null code (a signal)",
       {O::ProcessExited{R{R::Exited{std::nullopt, false}}, {true, true}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"exited","code":null,"success":false},"stderr":{"available":true,"truncated":true}}})"},
      {"shut down and killed without a code",
       {O::ProcessExited{R{R::Shutdown{std::nullopt}}, {false, false}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"shutdown","code":null},"stderr":{"available":false,"truncated":false}}})"},
      {"shut down with code 0",
       {O::ProcessExited{R{R::Shutdown{0}}, {false, false}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"shutdown","code":0},"stderr":{"available":false,"truncated":false}}})"},
      {"protocol failure",
       {O::ProcessExited{R{R::ProtocolFailed{"stdout ended with 3 unterminated frame bytes"}},
                         {false, false}}},
       R"({"type":"process_exited","data":{"reason":{"kind":"protocolFailed","diagnostic":"stdout ended with 3 unterminated frame bytes"},"stderr":{"available":false,"truncated":false}}})"},
  };
  // Sequence numbers start at 1 and rise by one per case, so the third case must be written with
  // "sequence":3.
  std::uint64_t sequence = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++sequence;
    SequencedOutputDto dto{std::string(kEpoch), sequence, c.output};
    auto text = write_json(dto);
    ASSERT_TRUE(text.ok());
    // The record is expected as epoch, sequence, output in that order, with the sequence as a bare
    // JSON number rather than text.
    EXPECT_EQ(*text, R"({"epoch":")" + std::string(kEpoch) + R"(","sequence":)" +
                         std::to_string(sequence) + R"(,"output":)" + c.output_json + "}");
  }
}

// The start reply names the epoch "processEpoch". The stop reply is a constant object. The probe
// reply escapes quotes inside the executable path.
TEST(PiOutputRecords, CommandResultsAreWrittenExactly) {
  EXPECT_EQ(*write_json(PiStartResponse{std::string(kEpoch)}),
            R"({"processEpoch":")" + std::string(kEpoch) + R"("})");
  EXPECT_EQ(*write_json(PiStopResponse{}), R"({"stopped":true})");
  EXPECT_EQ(*write_json(PiProbeResponse{"/opt/pi \"x\"/bin/pi", "pi 1.2.3"}),
            R"({"executable":"/opt/pi \"x\"/bin/pi","version":"pi 1.2.3"})");
  // A path that is not UTF-8 cannot be written; the command then answers the
  // shell's error instead of a reply with a broken path.
  EXPECT_FALSE(write_json(PiProbeResponse{"/opt/\xff/pi", "1"}).ok());
}

// validate_short_text trims blanks at both ends, including U+3000, and then accepts 1 to 200
// Unicode scalars. It counts scalars, not bytes, so 600 bytes of three-byte characters still pass.
// Inner blanks are left as they are.
TEST(ValidateShortText, Table) {
  // 200 copies of a three-byte UTF-8 character, 600 bytes in all, to show that the limit counts
  // characters rather than bytes.
  const std::string chinese_200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "会";
    return s;
  }();
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> accepted;  // none: refused
  };
  // "200 after trimming" shows that trimming happens before counting: 2 leading and 2 trailing
  // blanks around 200 letters are removed, and the text is accepted.
  const Case cases[] = {
      {"200 scalars", std::string(200, 'a'), std::string(200, 'a')},
      {"201 scalars", std::string(201, 'a'), std::nullopt},
      {"200 after trimming", "  " + std::string(200, 'b') + "\t\n", std::string(200, 'b')},
      {"200 Chinese characters (600 bytes)", chinese_200, chinese_200},
      {"201 Chinese characters", chinese_200 + "会", std::nullopt},
      {"empty", "", std::nullopt},
      {"blanks only", " \t\r\n", std::nullopt},
      {"only U+3000", "\xE3\x80\x80", std::nullopt},
      {"U+3000 around a word is trimmed", "\xE3\x80\x80name\xE3\x80\x80", "name"},
      {"inner blanks kept", " a  b ", "a  b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the field label; in the refusal checked below, the message begins
    // with that label.
    auto checked = validate_short_text(c.text, "会话名称");
    if (c.accepted) {
      ASSERT_TRUE(checked.ok());
      EXPECT_EQ(*checked, *c.accepted);
    } else {
      ASSERT_FALSE(checked.ok());
      // Every refusal is the same error: InternalError, not retryable, with one message whether
      // the text was empty, blank only or too long.
      EXPECT_EQ(checked.error(), HostError::make(HostErrorCode::InternalError,
                                                 "会话名称不能为空且不能超过 200 个字符。", false));
    }
  }
}

// canonical_session resolves links and ".." parts, then accepts only an existing regular file
// whose extension is exactly lowercase ".jsonl". The check applies to the resolved target. So
// "link", which has no extension, is accepted because it points at s.jsonl, while "to-text.jsonl"
// is refused because it points at a .txt file. A missing path, a wrong kind of path and a
// non-UTF-8 canonical path each get their own invalid_request message.
TEST(CanonicalSession, Table) {
  TempFolder folder;
  // The root is made canonical first, so the expected paths compare equal to canonical_session's
  // output even if the temporary folder sits under a link.
  const fs::path root = fs::canonical(folder.path());
  // Writes a small file under root and returns its full path.
  auto touch = [&](const std::string& name) {
    std::ofstream(root / name) << "{}\n";
    return root / name;
  };
  const fs::path session = touch("s.jsonl");
  touch("X.JSONL");
  touch("notes.txt");
  // A name that is only ".jsonl" counts as a hidden file with no extension, so it is refused.
  touch(".jsonl");
  // A file name holding a byte that is not valid UTF-8. The filesystem accepts the name, but the
  // UTF-8 check on the canonical path refuses it.
  touch("\xff.jsonl");
  // A directory with a session-file name, so the extension alone does not decide acceptance.
  fs::create_directory(root / "x.jsonl");
  fs::create_symlink(root / "notes.txt", root / "to-text.jsonl");
  fs::create_symlink(root / "s.jsonl", root / "link");

  const std::string missing = "会话文件不存在或无法读取。";
  const std::string wrong = "只能选择已存在的官方 Pi JSONL 会话文件。";
  struct Case {
    const char* name;
    std::string path;
    std::string expected;  // the canonical path, or the refusal
    bool accepted;
  };
  // In the "relative parts resolved" case, the path goes through the x.jsonl directory and then
  // "..", so it resolves back to s.jsonl.
  const Case cases[] = {
      {"existing .jsonl file", (root / "s.jsonl").string(), session.string(), true},
      {"relative parts resolved", (root / "x.jsonl" / ".." / "s.jsonl").string(), session.string(),
       true},
      {"link to a .jsonl file gives its target", (root / "link").string(), session.string(), true},
      {"missing file", (root / "gone.jsonl").string(), missing, false},
      {"directory named x.jsonl", (root / "x.jsonl").string(), wrong, false},
      {"extension in capitals", (root / "X.JSONL").string(), wrong, false},
      {"link named .jsonl to a .txt file", (root / "to-text.jsonl").string(), wrong, false},
      {"a file named .jsonl has no extension", (root / ".jsonl").string(), wrong, false},
      {"text file", (root / "notes.txt").string(), wrong, false},
      {"canonical path not UTF-8", (root / "\xff.jsonl").string(), "会话文件路径不是有效 UTF-8。",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check's result is obtained through run_on_runtime from the test support, and is then
    // inspected directly.
    auto checked = run_on_runtime(canonical_session(c.path));
    if (c.accepted) {
      ASSERT_TRUE(checked.ok()) << checked.error().message;
      EXPECT_EQ(*checked, c.expected);
    } else {
      // If a path is accepted when a refusal was expected, the accepted path is printed with the
      // failure.
      ASSERT_FALSE(checked.ok()) << *checked;
      EXPECT_EQ(checked.error(), HostError::invalid_request(c.expected));
    }
  }
  // When no session path is given, the result is a success holding nullopt rather than an error.
  auto none = run_on_runtime(canonical_optional_session(std::nullopt));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
}

// One adapter error maps to three host errors, depending on the phase: probing, starting, or
// talking to a running Pi. NotFound and NotExecutable mean "not found" both when probing and when
// starting. Io is "not found" while probing but "bad directories" on start. In the transport
// phase, only Closed and a request Exited become "exited", and only a request Protocol becomes
// "protocol". Every other adapter error becomes the internal transport error.
TEST(PiErrorMapping, Table) {
  using A = pi_adapter::AdapterError;
  using Q = pi_adapter::RequestError;
  using C = HostErrorCode;
  // The host messages are fixed texts, so neither the path nor the system error code of Io or
  // Spawn appears in what the page receives.
  const auto io = A{A::Io{"/x", std::make_error_code(std::errc::no_such_file_or_directory)}};
  const auto spawn = A{A::Spawn{std::make_error_code(std::errc::permission_denied)}};
  // Only not_found, unverified and bad_dirs are not retryable; every other host error in this
  // table is retryable.
  const HostError not_found =
      HostError::make(C::PiNotFound, "未找到可执行的 Pi，请安装 Pi 或提供有效路径。", false);
  const HostError unverified = HostError::make(
      C::PiVersionUnverified, "无法验证 Pi 的真实版本，请检查该程序是否可正常运行。", false);
  const HostError probe_internal =
      HostError::make(C::InternalError, "探测 Pi 时发生内部错误，请稍后重试。", true);
  const HostError bad_dirs =
      HostError::make(C::InternalError, "工作区、配置目录或会话目录无效，请检查启动配置。", false);
  const HostError no_start =
      HostError::make(C::PiProcessExited, "Pi 未能正常启动，请检查安装与目录配置。", true);
  const HostError start_internal =
      HostError::make(C::InternalError, "启动 Pi 时发生内部错误，请稍后重试。", true);
  const HostError exited =
      HostError::make(C::PiProcessExited, "Pi 已退出，当前操作未能完成。", true);
  const HostError protocol =
      HostError::make(C::PiProtocolFailed, "与 Pi 的通信协议已中断，请重新启动 Pi。", true);
  const HostError transport =
      HostError::make(C::InternalError, "与 Pi 通信时发生内部错误，请稍后重试。", true);

  struct Case {
    const char* name;
    A error;
    HostError probe;
    HostError start;
    HostError transport;
  };
  // A request Exited maps the same way with or without an exit code.
  const Case cases[] = {
      {"NotFound", A::NotFound{}, not_found, not_found, transport},
      {"NotExecutable", A::NotExecutable{"/x"}, not_found, not_found, transport},
      {"Io", io, not_found, bad_dirs, transport},
      {"InvalidConfig", A::InvalidConfig{"not a directory: /x"}, probe_internal, bad_dirs,
       transport},
      {"Spawn", spawn, probe_internal, no_start, transport},
      {"MissingPipe", A::MissingPipe{"stdout"}, probe_internal, no_start, transport},
      {"ProbeTimedOut", A::ProbeTimedOut{}, unverified, start_internal, transport},
      {"ProbeFailed", A::ProbeFailed{2, "x"}, unverified, start_internal, transport},
      {"EmptyVersion", A::EmptyVersion{}, unverified, start_internal, transport},
      {"Encode", A::Encode{"bad"}, probe_internal, start_internal, transport},
      {"Join", A::Join{"cancelled"}, probe_internal, start_internal, transport},
      {"Closed", A::Closed{}, probe_internal, start_internal, exited},
      {"Request Exited", A::Request{Q::Exited{0}}, probe_internal, start_internal, exited},
      {"Request Exited without code", A::Request{Q::Exited{std::nullopt}}, probe_internal,
       start_internal, exited},
      {"Request Protocol", A::Request{Q::Protocol{"x"}}, probe_internal, start_internal, protocol},
      {"Request WriteFailed", A::Request{Q::WriteFailed{}}, probe_internal, start_internal,
       transport},
      {"Request Dropped", A::Request{Q::Dropped{}}, probe_internal, start_internal, transport},
  };
  // Each case runs all three mappers on the same adapter error, so every row fixes the full
  // mapping for one variant.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(map_probe_error(c.error), c.probe);
    EXPECT_EQ(map_start_error(c.error), c.start);
    EXPECT_EQ(map_transport_error(c.error), c.transport);
  }
}

}  // namespace
}  // namespace zuvo::desktop_host::pi
