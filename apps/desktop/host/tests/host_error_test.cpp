/*
 * Checks how HostError becomes JSON: the wire name of each HostErrorCode, the exact text from
 * to_json_text and from to_json_value().dump(), the invalid_request shortcut, and a message that
 * is not UTF-8, which comes back as an error value and is not thrown. Expected texts are compared
 * byte for byte. The member order (code, message, retryable) and the unescaped non-ASCII
 * characters are part of what is checked.
 */
#include "zuvo/desktop_host/host_error.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zuvo::desktop_host {
namespace {

TEST(HostErrorTest, EveryCodeHasItsWireName) {
  struct Case {
    HostErrorCode code;
    std::string_view wire;
  };
  // Several codes share one wire name. The disabled, rejected, confirmation-required and
  // command-failed package errors are all written as PACKAGE_INSTALL_FAILED, so the wire text
  // alone cannot tell them apart.
  const Case cases[] = {
      {HostErrorCode::PiNotFound, "PI_NOT_FOUND"},
      {HostErrorCode::PiVersionUnverified, "PI_VERSION_UNVERIFIED"},
      {HostErrorCode::PiProtocolFailed, "PI_PROTOCOL_FAILED"},
      {HostErrorCode::PiProcessExited, "PI_PROCESS_EXITED"},
      {HostErrorCode::PackageInstallDisabled, "PACKAGE_INSTALL_FAILED"},
      {HostErrorCode::PackagePlanRejected, "PACKAGE_INSTALL_FAILED"},
      {HostErrorCode::PackageConfirmationRequired, "PACKAGE_INSTALL_FAILED"},
      {HostErrorCode::PackageSourceChanged, "PACKAGE_SOURCE_CHANGED"},
      {HostErrorCode::PackageCommandFailed, "PACKAGE_INSTALL_FAILED"},
      {HostErrorCode::PackageReconcileRequired, "PACKAGE_RECONCILE_REQUIRED"},
      {HostErrorCode::InternalError, "INTERNAL_ERROR"},
  };
  for (const auto& c : cases) {
    // The code's integer value names the failing case, since the enum has no printable name here.
    SCOPED_TRACE(static_cast<int>(c.code));
    EXPECT_EQ(wire_name(c.code), c.wire);
    // The message ends in a non-ASCII character to show that it passes through unchanged next to
    // every code.
    auto text = HostError::make(c.code, "m。", false).to_json_text();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text,
              R"({"code":")" + std::string(c.wire) + R"(","message":"m。","retryable":false})");
  }
}

TEST(HostErrorTest, BothWrittenFormsKeepMemberOrderAndRawChineseText) {
  struct Case {
    const char* name;
    HostError error;
    std::string expected;
  };
  // The third case expects the quote and the newline to be escaped as \" and \n, while the first
  // case keeps its non-ASCII text raw.
  const Case cases[] = {
      {"chinese text is not escaped",
       HostError::make(HostErrorCode::InternalError, "本地数据操作失败，请重试并保留诊断信息。",
                       true),
       R"({"code":"INTERNAL_ERROR","message":"本地数据操作失败，请重试并保留诊断信息。","retryable":true})"},
      {"empty message is kept", HostError::make(HostErrorCode::PiNotFound, "", false),
       R"({"code":"PI_NOT_FOUND","message":"","retryable":false})"},
      {"quotes and control characters are escaped",
       HostError::make(HostErrorCode::PiProtocolFailed, "a\"b\n", true),
       R"({"code":"PI_PROTOCOL_FAILED","message":"a\"b\n","retryable":true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = c.error.to_json_text();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.expected);
    // Both writers must give identical text, so a change to either one's escaping or member order
    // breaks this check.
    EXPECT_EQ(c.error.to_json_value().dump(), c.expected);
  }
}

TEST(HostErrorTest, InvalidRequestIsAnInternalErrorThatIsNotRetryable) {
  // Relies on HostError equality comparing code, message and retryable.
  EXPECT_EQ(HostError::invalid_request("会话文件路径无效。"),
            HostError::make(HostErrorCode::InternalError, "会话文件路径无效。", false));
}

TEST(HostErrorTest, MessageThatIsNotUtf8IsReportedNotThrown) {
  // A lone 0xff byte cannot begin a UTF-8 sequence, so writing must fail with InvalidUtf8.
  auto text = HostError::make(HostErrorCode::InternalError, "\xff", true).to_json_text();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), core::JsonWriteError::InvalidUtf8);
}

}  // namespace
}  // namespace zuvo::desktop_host
