#pragma once

#include <string>
#include <utility>

namespace zuvo::pi_protocol {

// A text received from Pi, kept apart from the host's own texts by its type so
// that it is only ever shown as text. It neither transforms nor checks it.
class UntrustedContent {
 public:
  explicit UntrustedContent(std::string text) : text_(std::move(text)) {}

  const std::string& text() const { return text_; }

  friend bool operator==(const UntrustedContent&, const UntrustedContent&) = default;

 private:
  std::string text_;
};

}  // namespace zuvo::pi_protocol
