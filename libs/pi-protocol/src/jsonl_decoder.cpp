#include "zuvo/pi_protocol/jsonl_decoder.hpp"

#include <algorithm>
#include <cstring>

#include "zuvo/core/json_reader.hpp"
#include "zuvo/core/utf8.hpp"

namespace zuvo::pi_protocol {

std::string FrameDecodeError::message() const {
  switch (kind) {
    case Kind::InvalidUtf8:
      return "frame is not valid UTF-8: " + detail;
    case Kind::InvalidJson:
      return "frame is not valid JSON: " + detail;
    case Kind::NotAnObject:
      return "frame JSON must be an object";
    case Kind::MissingType:
      return "frame JSON object is missing the `type` field";
    case Kind::TypeNotAString:
      return "frame JSON `type` field must be a string";
    case Kind::InvalidShape:
      return "frame envelope has an invalid shape: " + detail;
  }
  return {};
}

std::string FramingError::message() const {
  if (kind == Kind::DecoderFailed) return "decoder is in the failed state after a framing error";
  return "frame exceeds the configured " + std::to_string(limit) + "-byte limit (observed " +
         std::to_string(observed) + " bytes)";
}

DecodedFrame decode_frame(std::string_view frame) {
  using Kind = FrameDecodeError::Kind;
  auto json = core::read_json(frame);
  if (!json) {
    // The reader refuses ill-formed UTF-8 wherever it stands, so a frame that parses is valid
    // UTF-8 and only a refused one needs the separate pass that tells the two failures apart.
    if (auto utf8 = core::validate_utf8(frame); !utf8) {
      return core::err(FrameDecodeError{Kind::InvalidUtf8, utf8.error().describe()});
    }
    return core::err(FrameDecodeError{Kind::InvalidJson, std::move(json).error().message});
  }
  auto message = classify_rpc_message(std::move(json).value());
  if (message) return std::move(message).value();
  auto shape = std::move(message).error();
  switch (shape.kind) {
    case MessageShapeError::Kind::NotAnObject:
      return core::err(FrameDecodeError{Kind::NotAnObject, {}});
    case MessageShapeError::Kind::MissingType:
      return core::err(FrameDecodeError{Kind::MissingType, {}});
    case MessageShapeError::Kind::TypeNotAString:
      return core::err(FrameDecodeError{Kind::TypeNotAString, {}});
    case MessageShapeError::Kind::InvalidShape:
      break;
  }
  return core::err(FrameDecodeError{Kind::InvalidShape, std::move(shape.detail)});
}

namespace {
// Room for the frames of a typical read without growing the vector, kept under glibc's 1 KiB
// boundary of small requests: a larger request first merges the allocator's cache of small freed
// blocks, which the next line's parse would have reused, and the decoding slowed by a twentieth.
constexpr std::size_t kSmallRequestBytes = 1000;
constexpr std::size_t kFramesPerPush =
    std::max<std::size_t>(1, kSmallRequestBytes / sizeof(DecodedFrame));
}  // namespace

JsonlDecoder::JsonlDecoder(std::size_t max_frame_size) : max_frame_size_(max_frame_size) {}

bool JsonlDecoder::too_large(std::size_t n, char last) const {
  // A trailing carriage return is not part of the frame, so it may take the
  // line one byte past the maximum.
  return n > max_frame_size_ && !(n == max_frame_size_ + 1 && last == '\r');
}

core::Result<std::vector<DecodedFrame>, FramingError> JsonlDecoder::push(std::string_view chunk) {
  if (failed_) return core::err(FramingError{FramingError::Kind::DecoderFailed});
  const auto fail = [this](std::size_t observed) {
    buffer_.clear();
    failed_ = true;
    return core::err(FramingError{FramingError::Kind::FrameTooLarge, max_frame_size_, observed});
  };

  std::vector<DecodedFrame> frames;
  // Growing the vector from one would move every decoded frame several times.
  frames.reserve(kFramesPerPush);
  std::size_t pos = 0;
  while (pos < chunk.size()) {
    const void* found = std::memchr(chunk.data() + pos, '\n', chunk.size() - pos);
    if (found == nullptr) break;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - chunk.data());
    const std::string_view part = chunk.substr(pos, end - pos);
    const std::size_t n = buffer_.size() + part.size();
    const char last = !part.empty() ? part.back() : (buffer_.empty() ? '\0' : buffer_.back());
    if (too_large(n, last)) return fail(n);
    // A line that lies whole inside the chunk is decoded in place; only a line
    // split across chunks is gathered in the buffer, and only once.
    std::string_view line = part;
    if (!buffer_.empty()) {
      buffer_.append(part);
      line = buffer_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    frames.push_back(decode_frame(line));
    buffer_.clear();
    pos = end + 1;
  }

  const std::string_view rest = chunk.substr(pos);
  if (!rest.empty()) {
    const std::size_t n = buffer_.size() + rest.size();
    if (too_large(n, rest.back())) return fail(n);
    buffer_.append(rest);
  }
  return frames;
}

}  // namespace zuvo::pi_protocol
