// `pi list` output as Pi may print it: reading never crashes, line ends do not matter (the same
// listing with CRLF reads the same), and what is accepted keeps each entry's text exactly.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "zuvo/core/utf8.hpp"
#include "zuvo/package_manager/package_snapshot.hpp"

namespace snapshot = zuvo::package_manager::snapshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto parsed = snapshot::PackageSnapshot::parse(bytes);
  if (parsed) {
    for (const auto& entry : parsed->entries()) {
      ZUVO_FUZZ_CHECK(!entry.source.empty());
      ZUVO_FUZZ_CHECK(zuvo::core::is_valid_utf8(entry.source));
    }
    const auto projection = parsed->source_projection();
    ZUVO_FUZZ_CHECK(projection.size() == parsed->entries().size());
    for (std::size_t i = 1; i < projection.size(); ++i)
      ZUVO_FUZZ_CHECK(!(projection[i] < projection[i - 1]));
  }

  if (bytes.find('\r') != std::string_view::npos) return 0;
  std::string crlf;
  for (char c : bytes) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  auto again = snapshot::PackageSnapshot::parse(crlf);
  ZUVO_FUZZ_CHECK(again.ok() == parsed.ok());
  if (parsed) {
    ZUVO_FUZZ_CHECK(*again == *parsed);
  } else {
    ZUVO_FUZZ_CHECK(again.error() == parsed.error());
  }
  return 0;
}
