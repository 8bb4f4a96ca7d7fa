#pragma once
// The typed view of an extension interface request, chosen by its method.
// Every variant keeps the whole request it came from.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zuvo/pi_protocol/rpc_message.hpp"
#include "zuvo/pi_protocol/untrusted_content.hpp"

namespace zuvo::pi_protocol {

enum class NotifyType { Info, Warning, Error, Other };
enum class WidgetPlacement { AboveEditor, BelowEditor, Other };

struct ExtensionUiProjection {
  // "select", "confirm", "input", "editor": answered by the user through the page.
  struct Dialog {
    ExtensionUiRequest request;
  };
  struct Notify {
    ExtensionUiRequest request;
    std::string message;
    NotifyType notify_type;
  };
  struct SetStatus {
    ExtensionUiRequest request;
    std::string status_key;
    std::optional<std::string> status_text;
  };
  struct SetWidget {
    ExtensionUiRequest request;
    std::string widget_key;
    std::optional<std::vector<UntrustedContent>> widget_lines;
    WidgetPlacement placement;
  };
  struct SetTitle {
    ExtensionUiRequest request;
    std::string title;
  };
  struct SetEditorText {
    ExtensionUiRequest request;
    std::string text;
  };
  // An unknown method, or a request lacking a required member or holding it
  // with the wrong type.
  struct Unsupported {
    ExtensionUiRequest request;
  };

  using Variant =
      std::variant<Dialog, Notify, SetStatus, SetWidget, SetTitle, SetEditorText, Unsupported>;

  Variant variant;

  const ExtensionUiRequest& request() const;
};

}  // namespace zuvo::pi_protocol
