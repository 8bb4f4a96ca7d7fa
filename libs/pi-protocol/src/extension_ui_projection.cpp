/*
 * Sorts an extension interface request into the typed view for its method, reading that method's
 * members from extra and moving the whole request into the chosen alternative. Dialog methods pass
 * through untouched; every other known method needs its key text member, and a missing or non-text
 * one yields Unsupported, as does an unknown method. Optional members fall back: an absent or
 * non-text notifyType or widgetPlacement takes its default, and unrecognised texts become Other.
 * project consumes the request.
 */
#include "zuvo/pi_protocol/extension_ui_projection.hpp"

namespace zuvo::pi_protocol {
namespace {

using Json = nlohmann::json;
using Projection = ExtensionUiProjection;

// The member as text, or none when absent or of another type.
std::optional<std::string> text_member(const Json& extra, std::string_view name) {
  const auto it = extra.find(name);
  if (it == extra.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

NotifyType notify_type(const Json& extra) {
  const auto t = text_member(extra, "notifyType");
  // For example, "debug" gives Other, while a numeric notifyType counts as absent and gives Info.
  if (!t || *t == "info") return NotifyType::Info;
  if (*t == "warning") return NotifyType::Warning;
  if (*t == "error") return NotifyType::Error;
  return NotifyType::Other;
}

WidgetPlacement widget_placement(const Json& extra) {
  const auto p = text_member(extra, "widgetPlacement");
  if (!p || *p == "aboveEditor") return WidgetPlacement::AboveEditor;
  if (*p == "belowEditor") return WidgetPlacement::BelowEditor;
  return WidgetPlacement::Other;
}

Projection project_widget(ExtensionUiRequest&& request) {
  auto key = text_member(request.extra, "widgetKey");
  if (!key) return {Projection::Unsupported{std::move(request)}};
  std::optional<std::vector<UntrustedContent>> lines;
  const auto it = request.extra.find("widgetLines");
  // A null widgetLines is treated like an absent one and leaves lines as none, which differs from
  // an empty array, which gives an empty list.
  if (it != request.extra.end() && !it->is_null()) {
    if (!it->is_array()) return {Projection::Unsupported{std::move(request)}};
    lines.emplace();
    lines->reserve(it->size());
    for (const auto& line : *it) {
      // A single non-text element refuses the whole request; request has not been moved yet, so it
      // is still whole here.
      if (!line.is_string()) return {Projection::Unsupported{std::move(request)}};
      lines->emplace_back(line.get<std::string>());
    }
  }
  // Placement is read into a local so that extra is consulted before request is moved into the
  // result.
  const WidgetPlacement placement = widget_placement(request.extra);
  return {Projection::SetWidget{std::move(request), std::move(*key), std::move(lines), placement}};
}

}  // namespace

ExtensionUiProjection ExtensionUiRequest::project() && {
  switch (method()) {
    case ExtensionUiMethod::Select:
    case ExtensionUiMethod::Confirm:
    case ExtensionUiMethod::Input:
    case ExtensionUiMethod::Editor:
      return {Projection::Dialog{std::move(*this)}};
    case ExtensionUiMethod::Notify: {
      auto message = text_member(extra, "message");
      // break leads to Unsupported below, and nothing has been moved out of *this yet.
      if (!message) break;
      const NotifyType type = notify_type(extra);
      return {Projection::Notify{std::move(*this), std::move(*message), type}};
    }
    case ExtensionUiMethod::SetStatus: {
      auto key = text_member(extra, "statusKey");
      if (!key) break;
      auto status_text = text_member(extra, "statusText");
      return {Projection::SetStatus{std::move(*this), std::move(*key), std::move(status_text)}};
    }
    case ExtensionUiMethod::SetWidget:
      return project_widget(std::move(*this));
    case ExtensionUiMethod::SetTitle: {
      auto title = text_member(extra, "title");
      if (!title) break;
      return {Projection::SetTitle{std::move(*this), std::move(*title)}};
    }
    case ExtensionUiMethod::SetEditorText: {
      auto text = text_member(extra, "text");
      if (!text) break;
      return {Projection::SetEditorText{std::move(*this), std::move(*text)}};
    }
    case ExtensionUiMethod::Unknown:
      break;
  }
  return {Projection::Unsupported{std::move(*this)}};
}

const ExtensionUiRequest& ExtensionUiProjection::request() const {
  // Every alternative has a member named request, so the one generic lambda serves them all.
  return std::visit([](const auto& v) -> const ExtensionUiRequest& { return v.request; }, variant);
}

}  // namespace zuvo::pi_protocol
