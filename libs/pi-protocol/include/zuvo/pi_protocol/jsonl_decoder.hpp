#pragma once
// Cuts Pi's standard output into lines and decodes each into an RpcMessage.
// One decoder per Pi process, used by one task at a time.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "zuvo/core/result.hpp"
#include "zuvo/pi_protocol/rpc_message.hpp"

namespace zuvo::pi_protocol {

// The failure of one line; the decoder goes on with the next.
struct FrameDecodeError {
  enum class Kind {
    InvalidUtf8,
    InvalidJson,
    NotAnObject,
    MissingType,
    TypeNotAString,
    InvalidShape
  };
  Kind kind;
  // UTF-8 description, JSON reader message or record reader message; empty for
  // the kinds whose text is fixed.
  std::string detail;

  // "frame is not valid UTF-8: {detail}", "frame is not valid JSON: {detail}",
  // "frame JSON must be an object", "frame JSON object is missing the `type` field",
  // "frame JSON `type` field must be a string",
  // "frame envelope has an invalid shape: {detail}".
  std::string message() const;
};

// The failure of the stream; the decoder refuses all input after it.
struct FramingError {
  enum class Kind { FrameTooLarge, DecoderFailed };
  Kind kind;
  std::size_t limit = 0;     // FrameTooLarge only
  std::size_t observed = 0;  // FrameTooLarge only

  // "frame exceeds the configured {limit}-byte limit (observed {observed} bytes)" or
  // "decoder is in the failed state after a framing error".
  std::string message() const;
};

using DecodedFrame = core::Result<RpcMessage, FrameDecodeError>;

// Decodes one frame (a line without its terminator and carriage return):
// UTF-8 check, guarded JSON parse, classification.
DecodedFrame decode_frame(std::string_view frame);

class JsonlDecoder {
 public:
  // `max_frame_size` must be greater than zero.
  explicit JsonlDecoder(std::size_t max_frame_size);

  // Decodes every line that `chunk` completes, in stream order. A line longer
  // than the maximum (one trailing carriage return may exceed it by one byte)
  // fails the stream at once, drops the lines already decoded from this chunk,
  // and leaves the decoder failed for good.
  core::Result<std::vector<DecodedFrame>, FramingError> push(std::string_view chunk);

  // Bytes held for the line not yet terminated; never decoded unless a line
  // feed follows.
  std::size_t buffered_len() const { return buffer_.size(); }
  std::size_t max_frame_size() const { return max_frame_size_; }
  bool failed() const { return failed_; }

 private:
  // Refuses a line of `n` bytes so far whose last byte is `last`.
  bool too_large(std::size_t n, char last) const;

  std::string buffer_;
  std::size_t max_frame_size_;
  bool failed_ = false;
};

}  // namespace zuvo::pi_protocol
