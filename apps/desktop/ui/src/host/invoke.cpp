#include "host/invoke.hpp"

namespace zuvo::desktop_ui::host {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const std::uint32_t min = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// nlohmann's writer throws on text that is not UTF-8, and the page cannot
// catch: every text is checked before writing.
bool writable(const nlohmann::json& value) {
  if (value.is_string()) return valid_utf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (!valid_utf8(key) || !writable(member)) return false;
    }
    return true;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (!writable(element)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> argument_text(const std::optional<nlohmann::json>& request) {
  if (!request) return std::string("{}");
  if (!writable(*request)) return std::nullopt;
  nlohmann::json args = nlohmann::json::object();
  args["request"] = *request;
  return args.dump();
}

void start_pi(HostPort& port, reactive::AliveToken token, const nlohmann::json& request,
              std::function<void(std::string)> on_message,
              std::function<void(Reply<PiStartResponse>)> done) {
  std::optional<std::string> args = argument_text(request);
  if (!args) {
    token.run([&] { done(core::err(std::string(kFallbackMessage))); });
    return;
  }
  port.start_pi(
      std::move(*args),
      [token, on_message = std::move(on_message)](std::string message) {
        token.run([&] { on_message(std::move(message)); });
      },
      [token, done = std::move(done)](std::optional<std::string> envelope) {
        token.run([&] { done(decode_reply<PiStartResponse>(envelope)); });
      });
}

}  // namespace zuvo::desktop_ui::host
