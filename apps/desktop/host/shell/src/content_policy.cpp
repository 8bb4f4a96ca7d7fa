/*
 * Holds a content security policy as an ordered list of directives and renders it as header text;
 * with_script_sources returns an extended copy and leaves the stored policy as it was.
 */
#include "zuvo/desktop_shell/content_policy.hpp"

#include <utility>

namespace zuvo::desktop_shell {

ContentSecurityPolicy::ContentSecurityPolicy(std::vector<PolicyDirective> directives)
    : directives_(std::move(directives)) {}

ContentSecurityPolicy ContentSecurityPolicy::with_script_sources(
    std::span<const std::string> sources) const {
  ContentSecurityPolicy out = *this;
  for (PolicyDirective& directive : out.directives_) {
    if (directive.name == "script-src") {
      directive.sources.insert(directive.sources.end(), sources.begin(), sources.end());
    }
  }
  return out;
}

std::string ContentSecurityPolicy::text() const {
  std::string out;
  for (const PolicyDirective& directive : directives_) {
    // Directives are joined by "; " and sources by single spaces, so {script-src: 'self', x}
    // renders as "script-src 'self' x".
    if (!out.empty()) out += "; ";
    out += directive.name;
    for (const std::string& source : directive.sources) {
      out += ' ';
      out += source;
    }
  }
  return out;
}

}  // namespace zuvo::desktop_shell
