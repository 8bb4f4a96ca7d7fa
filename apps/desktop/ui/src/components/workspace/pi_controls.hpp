#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "components/workspace/pi_page_state.hpp"

// The state rules of the Pi controls: start, stop, abort and sending a prompt.
// A click changes the state at once and says whether its host call is to be
// made; each reply or failure of that call is applied by the matching function
// against the state it finds when it arrives, so late answers stay harmless.
namespace zuvo::desktop_ui::workspace {

// What one start attempt sends, fixed at the click.
struct StartAttempt {
  std::uint64_t token = 0;
  // The project path text trimmed of white space at both ends.
  std::string path;
  bool trusted = false;

  bool operator==(const StartAttempt&) const = default;
};

// Start click: only from Stopped and only in the desktop shell. Takes a new
// token, resets the stream guard and clears the alert.
std::optional<StartAttempt> begin_start(PiPageState& state, bool desktop_bridge,
                                        std::string_view path_text, bool trusted);
// True while the attempt's replies may still act: the state is Starting with
// its token. Every step of the start checks this before it goes on.
bool start_is_current(const PiPageState& state, std::uint64_t token);
// A failure of any start step; dropped unless the attempt is current.
void start_failed(PiPageState& state, std::uint64_t token, std::string text);
// The pi_start reply; dropped unless the attempt is current.
void start_replied(PiPageState& state, std::uint64_t token, std::string_view epoch);

// Stop click: only from Ready.
bool begin_stop(PiPageState& state);
void stop_succeeded(PiPageState& state);
// A failed stop returns to Ready, unless the host answered that it runs no Pi:
// then the page is Stopped.
void stop_failed(PiPageState& state, std::string text);

// Abort click: only from Ready without an abort under way.
bool begin_abort(PiPageState& state);
// The pi_abort reply's "success".
void abort_replied(PiPageState& state, bool success);
void abort_failed(PiPageState& state, std::string text);

// Send (Enter or the send button): gives the trimmed text to send, or none
// when nothing is to be sent (empty text, or Pi not ready for a prompt).
std::optional<std::string> begin_send(PiPageState& state, std::string_view composer_text);
// The pi_prompt reply's "success"; true when the composer is to be emptied.
bool prompt_replied(PiPageState& state, bool success);
void prompt_failed(PiPageState& state, std::string text);

}  // namespace zuvo::desktop_ui::workspace
