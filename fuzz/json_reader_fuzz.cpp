// The guarded JSON reader on any bytes: it never crashes, its messages are
// valid UTF-8 within their cap, and whatever it accepts the writer can write
// back and the reader reads again to the same value. nlohmann's own parser is
// the judge of what is JSON: the reader's fast path and the reader as a whole
// accept only what nlohmann accepts and build the same value, and refuse as a
// syntax error nothing that nlohmann accepts.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/json_writer.hpp"
#include "zuvo/core/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto judged = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (auto direct = zuvo::core::detail::read_json_directly(text)) {
    ZUVO_FUZZ_CHECK(!judged.is_discarded() && direct->dump() == judged.dump());
  }
  auto read = zuvo::core::read_json(text);
  if (!read) {
    if (read.error().kind == zuvo::core::JsonReadErrorKind::Syntax) {
      ZUVO_FUZZ_CHECK(judged.is_discarded());
    }
    const auto& message = read.error().message;
    ZUVO_FUZZ_CHECK(message.size() <= zuvo::core::kJsonMessageMaxBytes);
    ZUVO_FUZZ_CHECK(zuvo::core::is_valid_utf8(message));
    return 0;
  }
  ZUVO_FUZZ_CHECK(!judged.is_discarded() && read->dump() == judged.dump());
  auto written = zuvo::core::write_json(*read);
  ZUVO_FUZZ_CHECK(written.ok());
  auto again = zuvo::core::read_json(*written);
  ZUVO_FUZZ_CHECK(again.ok());
  ZUVO_FUZZ_CHECK(*again == *read);
  auto rewritten = zuvo::core::write_json(*again);
  ZUVO_FUZZ_CHECK(rewritten.ok() && *rewritten == *written);
  return 0;
}
