#pragma once
// The content security policy that governs every page of the window.

#include <span>
#include <string>
#include <vector>

namespace zuvo::desktop_shell {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order they are written; the text joins them with "; " and
// carries no trailing separator.
class ContentSecurityPolicy {
 public:
  ContentSecurityPolicy() = default;
  explicit ContentSecurityPolicy(std::vector<PolicyDirective> directives);

  const std::vector<PolicyDirective>& directives() const { return directives_; }

  // The same policy with `sources` appended to script-src, in the given order.
  // A policy without script-src gets none: a new script-src would narrow what
  // default-src allowed.
  ContentSecurityPolicy with_script_sources(std::span<const std::string> sources) const;

  std::string text() const;

 private:
  std::vector<PolicyDirective> directives_;
};

}  // namespace zuvo::desktop_shell
