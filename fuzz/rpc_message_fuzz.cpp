// Pi's lines through the classifier and back out: whatever is classified is
// written back as JSON that classifies to the same record and writes to the
// same bytes, with "type" first, so the page sees one stable text per line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = zuvo::core::read_json(text);
  if (!value) return 0;
  auto message = zuvo::pi_protocol::classify_rpc_message(std::move(*value));
  if (!message) return 0;
  auto written = zuvo::pi_protocol::write_json(*message);
  ZUVO_FUZZ_CHECK(written.ok());
  ZUVO_FUZZ_CHECK(written->rfind("{\"type\":", 0) == 0);

  auto reread = zuvo::core::read_json(*written);
  ZUVO_FUZZ_CHECK(reread.ok());
  auto again = zuvo::pi_protocol::classify_rpc_message(std::move(*reread));
  ZUVO_FUZZ_CHECK(again.ok());
  ZUVO_FUZZ_CHECK(again->index() == message->index());
  auto rewritten = zuvo::pi_protocol::write_json(*again);
  ZUVO_FUZZ_CHECK(rewritten.ok() && *rewritten == *written);
  return 0;
}
