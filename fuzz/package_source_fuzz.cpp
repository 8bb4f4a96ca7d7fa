// Package source texts from plans and requests: a source that is accepted is
// kept byte for byte, reads again as itself, and never carries a part that a
// package tool could take for an option.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "zuvo/package_manager/canonical_source.hpp"

namespace plan = zuvo::package_manager::plan;

namespace {

bool starts_with_dash(std::string_view part) { return !part.empty() && part.front() == '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = plan::CanonicalSource::parse(text);
  if (!parsed) return 0;
  ZUVO_FUZZ_CHECK(parsed->text() == text);
  auto again = plan::CanonicalSource::parse(parsed->text());
  ZUVO_FUZZ_CHECK(again.ok() && *again == *parsed);

  const std::string_view identity = parsed->identity();
  ZUVO_FUZZ_CHECK(std::string_view(text).find(identity) != std::string_view::npos);
  const std::string_view rest = std::string_view(text).substr(4);
  const std::string_view reference = rest.substr(rest.rfind('@') + 1);
  ZUVO_FUZZ_CHECK(!starts_with_dash(reference));
  if (text.rfind("git:", 0) == 0) {
    ZUVO_FUZZ_CHECK(!starts_with_dash(rest));  // the host
  } else {
    // "npm:" then the name, or "@" scope "/" name: a package tool is handed the name (which
    // begins with "@" when scoped), so neither it nor the scope may read as an option.
    const std::string_view name = identity;
    ZUVO_FUZZ_CHECK(!starts_with_dash(name));
    if (!name.empty() && name.front() == '@') ZUVO_FUZZ_CHECK(!starts_with_dash(name.substr(1)));
  }
  return 0;
}
