// Install-plan documents from outside: reading never crashes, and the bytes a
// signature covers depend only on the plan's values, never on how the
// document orders its members or spaces its text.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/json_writer.hpp"
#include "zuvo/market_domain/install_plan.hpp"
#include "zuvo/market_domain/plan_verifier.hpp"
#include "zuvo/market_domain/signing_bytes.hpp"

namespace plan = zuvo::market_domain::install_plan;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zuvo::core::read_json(text);
  if (!value) return 0;
  auto read = plan::read_install_plan(*value);
  if (!read) return 0;
  (void)plan::parse_signature(read->signature);
  auto bytes = plan::signing_bytes(*read);
  auto same = plan::signing_bytes(*read);
  ZUVO_FUZZ_CHECK(bytes.ok() == same.ok());
  if (!bytes) return 0;
  ZUVO_FUZZ_CHECK(*bytes == *same);

  // The same document rewritten with members in byte order and no spaces.
  auto rewritten = zuvo::core::write_json(*value);
  ZUVO_FUZZ_CHECK(rewritten.ok());
  auto reparsed = zuvo::core::read_json(*rewritten);
  ZUVO_FUZZ_CHECK(reparsed.ok());
  auto reread = plan::read_install_plan(*reparsed);
  ZUVO_FUZZ_CHECK(reread.ok());
  auto rebytes = plan::signing_bytes(*reread);
  ZUVO_FUZZ_CHECK(rebytes.ok() && *rebytes == *bytes);
  return 0;
}
