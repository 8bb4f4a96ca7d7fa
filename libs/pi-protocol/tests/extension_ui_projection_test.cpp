/*
 * Checks ExtensionUiRequest::project, which turns a classified extension_ui_request into one
 * ExtensionUiProjection variant. The variant is chosen by the method text and by the JSON types of
 * the request's members. The project helper builds the request text, parses it with
 * core::read_json, classifies it and then projects it, so every case runs the whole read path. The
 * cases fix the chosen variant index, the defaults used when optional members are absent or of the
 * wrong type, and that every variant keeps the original request.
 */
#include "zuvo/pi_protocol/extension_ui_projection.hpp"

#include <gtest/gtest.h>

#include "zuvo/core/json_reader.hpp"

namespace zuvo::pi_protocol {
namespace {

using P = ExtensionUiProjection;

// Builds a request with id u and the given method, adding extra_members as raw member text after a
// comma. For example, ("notify", "\"message\":\"m\"") gives
// {"type":"extension_ui_request","id":"u","method":"notify","message":"m"}. std::get throws
// std::bad_variant_access if the text classifies as anything other than an ExtensionUiRequest.
ExtensionUiProjection project(std::string_view method, std::string_view extra_members) {
  std::string text =
      R"({"type":"extension_ui_request","id":"u","method":")" + std::string(method) + "\"";
  if (!extra_members.empty()) text += "," + std::string(extra_members);
  text += "}";
  auto message = classify_rpc_message(core::read_json(text).value());
  return std::get<ExtensionUiRequest>(std::move(message).value()).project();
}

// Index 6 is the fallback both for unknown methods and for known methods whose required member is
// missing or has the wrong type. Index 0 takes select, confirm, input and editor whatever their
// members, so select with a numeric options still lands there. Method matching is case-sensitive
// and mixes naming styles: setStatus, but set_editor_text.
TEST(ExtensionUiProjection, ChoosesTheVariantByMethodAndMemberTypes) {
  const struct {
    const char* name;
    const char* method;
    const char* members;
    std::size_t variant;
  } cases[] = {
      {"select", "select", R"("options":5)", 0},
      {"confirm", "confirm", "", 0},
      {"input", "input", "", 0},
      {"editor", "editor", "", 0},
      {"notify", "notify", R"("message":"m")", 1},
      {"notify_without_message", "notify", "", 6},
      {"notify_message_not_text", "notify", R"("message":1)", 6},
      {"set_status", "setStatus", R"("statusKey":"k")", 2},
      {"set_status_without_key", "setStatus", R"("statusText":"t")", 6},
      {"set_widget", "setWidget", R"("widgetKey":"k")", 3},
      {"set_widget_lines_text", "setWidget", R"("widgetKey":"k","widgetLines":"x")", 6},
      {"set_widget_lines_mixed", "setWidget", R"("widgetKey":"k","widgetLines":["a",1])", 6},
      {"set_widget_without_key", "setWidget", R"("widgetLines":["a"])", 6},
      {"set_title", "setTitle", R"("title":"t")", 4},
      {"set_title_null", "setTitle", R"("title":null)", 6},
      {"set_editor_text", "set_editor_text", R"("text":"t")", 5},
      {"set_editor_text_camel_case", "setEditorText", R"("text":"t")", 6},
      {"lower_case_set_status", "setstatus", R"("statusKey":"k")", 6},
      {"unknown", "shout", "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = project(c.method, c.members);
    EXPECT_EQ(p.variant.index(), c.variant);
    // Every variant keeps the whole request.
    EXPECT_EQ(p.request().id, "u");
    EXPECT_EQ(p.request().method_text, c.method);
  }
}

// An absent or non-string notifyType defaults to Info. Any string other than the three exact
// lowercase names maps to Other, including "Error".
TEST(ExtensionUiProjection, NotifyType) {
  const struct {
    const char* members;
    NotifyType type;
  } cases[] = {
      {R"("message":"m")", NotifyType::Info},
      {R"("message":"m","notifyType":"info")", NotifyType::Info},
      {R"("message":"m","notifyType":"warning")", NotifyType::Warning},
      {R"("message":"m","notifyType":"error")", NotifyType::Error},
      {R"("message":"m","notifyType":"fatal")", NotifyType::Other},
      {R"("message":"m","notifyType":"Error")", NotifyType::Other},
      {R"("message":"m","notifyType":5)", NotifyType::Info},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    const auto p = project("notify", c.members);
    const auto& notify = std::get<P::Notify>(p.variant);
    EXPECT_EQ(notify.message, "m");
    EXPECT_EQ(notify.notify_type, c.type);
  }
}

// A non-string statusText still yields SetStatus, with status_text empty rather than the request
// being refused.
TEST(ExtensionUiProjection, StatusTextOnlyWhenText) {
  const auto with_text = project("setStatus", R"("statusKey":"k","statusText":"busy")");
  EXPECT_EQ(std::get<P::SetStatus>(with_text.variant).status_key, "k");
  EXPECT_EQ(std::get<P::SetStatus>(with_text.variant).status_text, "busy");
  const auto cleared = project("setStatus", R"("statusKey":"k","statusText":3)");
  EXPECT_EQ(std::get<P::SetStatus>(cleared.variant).status_text, std::nullopt);
}

// A null widgetLines means no lines, and placement defaults to AboveEditor. Line contents, markup
// and empty strings included, are carried unchanged as UntrustedContent.
TEST(ExtensionUiProjection, WidgetLinesAndPlacement) {
  const auto none = project("setWidget", R"("widgetKey":"k","widgetLines":null)");
  const auto& w0 = std::get<P::SetWidget>(none.variant);
  EXPECT_EQ(w0.widget_key, "k");
  EXPECT_EQ(w0.widget_lines, std::nullopt);
  EXPECT_EQ(w0.placement, WidgetPlacement::AboveEditor);

  const auto lines =
      project("setWidget",
              R"("widgetKey":"k","widgetLines":["<b>a</b>",""],"widgetPlacement":"belowEditor")");
  const auto& w1 = std::get<P::SetWidget>(lines.variant);
  ASSERT_TRUE(w1.widget_lines.has_value());
  EXPECT_EQ(*w1.widget_lines,
            (std::vector<UntrustedContent>{UntrustedContent("<b>a</b>"), UntrustedContent("")}));
  EXPECT_EQ(w1.placement, WidgetPlacement::BelowEditor);

  const struct {
    const char* placement;
    WidgetPlacement expected;
  } placements[] = {
      {R"("widgetPlacement":"aboveEditor")", WidgetPlacement::AboveEditor},
      {R"("widgetPlacement":"BelowEditor")", WidgetPlacement::Other},
      {R"("widgetPlacement":1)", WidgetPlacement::AboveEditor},
  };
  // A non-string placement falls back to the default, but an unknown string, even one that differs
  // only in case, maps to Other.
  for (const auto& c : placements) {
    SCOPED_TRACE(c.placement);
    const auto p = project("setWidget", std::string(R"("widgetKey":"k",)") + c.placement);
    EXPECT_EQ(std::get<P::SetWidget>(p.variant).placement, c.expected);
  }
}

TEST(ExtensionUiProjection, TitleAndEditorText) {
  EXPECT_EQ(std::get<P::SetTitle>(project("setTitle", R"("title":"T")").variant).title, "T");
  EXPECT_EQ(std::get<P::SetEditorText>(project("set_editor_text", R"("text":"x")").variant).text,
            "x");
}

}  // namespace
}  // namespace zuvo::pi_protocol
