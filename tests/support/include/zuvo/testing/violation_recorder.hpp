#pragma once
// A page script, injected before any other, that keeps every content-security-policy violation
// the page meets in window.__violations ("<directive> <blocked URI>"), for window tests to read.

namespace zuvo::testing {

inline constexpr const char* kViolationRecorder = R"JS(
window.__violations = [];
document.addEventListener("securitypolicyviolation", (event) => {
  window.__violations.push(event.violatedDirective + " " + event.blockedURI);
});
)JS";

}  // namespace zuvo::testing
