/*
 * Captures Pi's stderr as redacted text under a byte cap. push splits bytes into lines. A complete
 * line is decoded lossily, replaced by the marker if it contains a keyword such as "token", and
 * appended as far as the cap allows. A line longer than kStderrOverlongLine becomes a fixed
 * replacement, and its rest is skipped up to its newline. The unfinished last line waits in
 * pending_; snapshot adds it redacted to a copy, leaving the buffer unchanged.
 */
#include "zuvo/pi_adapter/stderr_buffer.hpp"

#include <algorithm>
#include <array>

#include "zuvo/core/utf8.hpp"

namespace zuvo::pi_adapter {
namespace {

constexpr std::array<std::string_view, 7> kKeywords = {
    "authorization", "api_key", "api-key", "apikey", "token", "password", "secret"};

constexpr std::string_view kOverlongReplacement = "[REDACTED]\n";

bool is_suspicious(std::string_view line) {
  std::string lowered(line);
  // Only A to Z: lower-casing other letters could change byte lengths and the
  // keywords are plain ASCII anyway.
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::any_of(kKeywords.begin(), kKeywords.end(), [&](std::string_view keyword) {
    return lowered.find(keyword) != std::string::npos;
  });
}

std::size_t room_left(const std::string& text, std::size_t limit) {
  // Saturates at zero when the text already fills the cap, so the subtraction cannot wrap.
  return text.size() < limit ? limit - text.size() : 0;
}

// Appends as much of `line` as fits under `limit`, never splitting a character;
// gives false when part of the line was left out.
bool append_within_cap(std::string& text, std::string_view line, std::size_t limit) {
  std::size_t cut = std::min(room_left(text, limit), line.size());
  // Backs the cut up to a character's first byte. Example: line "aé" (61 C3 A9) with room 2 gives
  // cut 2, where A9 is a continuation byte, so cut becomes 1; "a" is appended and false is
  // returned.
  while (cut > 0 && cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  text.append(line.substr(0, cut));
  return cut == line.size();
}

std::string redact_pending(std::string_view pending) {
  return redact_lines(core::decode_utf8_lossy(pending));
}

}  // namespace

std::string redact_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::size_t len = newline == std::string_view::npos ? text.size() : newline + 1;
    const std::string_view piece = text.substr(0, len);
    if (is_suspicious(piece)) {
      out.append(kRedactedMarker);
      // The redacted line keeps its newline, so the next line still starts on its own.
      if (piece.back() == '\n') out.push_back('\n');
    } else {
      out.append(piece);
    }
    text.remove_prefix(len);
  }
  return out;
}

void StderrBuffer::push(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t newline = bytes.find('\n');
    if (discarding_) {
      // A chunk with no newline lies wholly inside the skipped line and is dropped; discarding_
      // carries the skipping over to the next push.
      if (newline == std::string_view::npos) return;
      bytes.remove_prefix(newline + 1);
      discarding_ = false;
      continue;
    }
    const std::size_t line_bytes = newline == std::string_view::npos ? bytes.size() : newline;
    // pending_ never grows past kStderrOverlongLine, because a line that would exceed it takes the
    // branch below, so this cannot wrap.
    const std::size_t line_room = kStderrOverlongLine - pending_.size();
    if (line_bytes > line_room) {
      // The byte after the room makes the line over-long; its rest up to the
      // line end is skipped by the discarding branch.
      bytes.remove_prefix(line_room + 1);
      pending_.clear();
      truncated_ = true;
      discarding_ = true;
      const std::size_t room = room_left(text_, limit_);
      // Only as much of the replacement as the cap allows is added; it is ASCII, so any cut is a
      // whole character.
      text_.append(kOverlongReplacement.substr(0, std::min(room, kOverlongReplacement.size())));
      continue;
    }
    if (newline == std::string_view::npos) {
      pending_.append(bytes);
      return;
    }
    pending_.append(bytes.substr(0, newline + 1));
    bytes.remove_prefix(newline + 1);
    flush_pending();
  }
}

void StderrBuffer::flush_pending() {
  if (pending_.empty()) return;
  const std::string line = redact_pending(pending_);
  pending_.clear();
  // A line cut by the cap marks the capture truncated; later lines only fit if room remains.
  if (!append_within_cap(text_, line, limit_)) truncated_ = true;
}

StderrSnapshot StderrBuffer::snapshot() const {
  StderrSnapshot snap{text_, truncated_};
  // The unfinished line is redacted onto the copy, so its text is seen now and pending_ stays
  // ready for the rest of the line.
  if (!pending_.empty() && !append_within_cap(snap.text, redact_pending(pending_), limit_)) {
    snap.truncated = true;
  }
  return snap;
}

StderrSnapshot redact_and_limit(std::string_view text, std::size_t limit) {
  // A one-off buffer: the snapshot includes a last line that has no newline.
  StderrBuffer buffer(limit);
  buffer.push(text);
  return buffer.snapshot();
}

}  // namespace zuvo::pi_adapter
